// JobProgress: the running job's speed lines on standard error and the sums a sequence's
// summary reports. The progress line is limited to a few a second on a terminal, where it is
// updated in place, and to one every few seconds elsewhere.
#pragma once

#include <cstdint>
#include <string>

#include "sdkutils/base/timers_locks.h"
#include "src/app/render_report.h"

namespace kestrix {

class JobProgress {
public:
    // A job begins: the pacing starts from now and the sums are zero.
    void start();

    // Whether a progress line is due; when it is, the next one is a full interval away.
    bool lineDue();
    // The progress line: in place of the last on a terminal, a line of its own elsewhere.
    void showLine(const std::string& line);
    // Clears a progress line left on the terminal.
    void closeLine();
    // A summary line, on standard error and in the log; the next progress line comes a full
    // interval after it.
    void showSummary(const std::string& line);

    // A frame's clock starts: `tracedRays` is the process's count of traced rays now.
    void startFrame(uint64_t tracedRays) { m_raysAtFrameStart = tracedRays; }
    // The rays traced since the frame's clock started, given the count now.
    int64_t frameRays(uint64_t tracedRays) const {
        return tracedRays >= m_raysAtFrameStart ? static_cast<int64_t>(tracedRays - m_raysAtFrameStart) : 0;
    }

    // A written sequence frame: its samples, rays, render and save seconds count into the sums.
    void countFrame(const RenderFigures& frame);
    int framesCounted() const { return m_framesCounted; }
    // The sums of the counted frames: samples, rays (unknown when a frame's were), render and
    // save seconds; the rest as defaults.
    RenderFigures sums() const;

private:
    bool m_onTerminal = false;
    TsUtils::HighResTimer m_pacing;
    int m_framesCounted = 0;
    int64_t m_samples = 0;
    int64_t m_rays = 0;  // below 0 once a counted frame had no count
    uint64_t m_raysAtFrameStart = 0;
    double m_renderSeconds = 0.0;
    double m_saveSeconds = 0.0;
};

}  // namespace kestrix
