/*
 * Paces and prints a job's progress on standard error and adds up its frames' figures. start()
 * decides once whether standard error is a terminal, and that answer then sets both the interval
 * in lineDue() and how showLine() prints. lineDue() and showSummary() restart the same timer, so
 * either one pushes the next progress line back.
 */
#include "src/app/job_progress.h"

#include <unistd.h>

#include <cstdio>

#include "platform/os/status_line.h"
#include "sdkutils/log/log.h"

namespace kestrix {

namespace {
constexpr int64_t kTerminalProgressMs = 250;
constexpr int64_t kLogProgressMs = 5000;
}  // namespace

void JobProgress::start() {
    m_onTerminal = ::isatty(STDERR_FILENO) == 1;
    m_pacing.restart(1);
    m_framesCounted = 0;
    m_samples = 0;
    m_rays = 0;
    m_renderSeconds = m_saveSeconds = 0.0;
}

bool JobProgress::lineDue() {
    // Reaching the interval exactly counts as due: away from a terminal, 4999 ms is refused and
    // 5000 ms accepted.
    if (m_pacing.elapsed(1) < (m_onTerminal ? kTerminalProgressMs : kLogProgressMs)) return false;
    m_pacing.restart(1);
    return true;
}

void JobProgress::showLine(const std::string& line) {
    if (m_onTerminal) {
        kxos::showStatusLine(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void JobProgress::closeLine() { kxos::clearStatusLine(); }

void JobProgress::showSummary(const std::string& line) {
    closeLine();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    logInfo("%s", line.c_str());
    m_pacing.restart(1);
}

void JobProgress::countFrame(const RenderFigures& frame) {
    ++m_framesCounted;
    m_samples += frame.samples;
    // A sum of -1 sticks: after 1000 and -1, a frame of 5 still leaves -1.
    m_rays = m_rays < 0 || frame.rays < 0 ? -1 : m_rays + frame.rays;
    m_renderSeconds += frame.renderSeconds;
    m_saveSeconds += frame.saveSeconds;
}

RenderFigures JobProgress::sums() const {
    RenderFigures total;
    total.samples = m_samples;
    total.rays = m_rays;
    total.renderSeconds = m_renderSeconds;
    total.saveSeconds = m_saveSeconds;
    return total;
}

}  // namespace kestrix
