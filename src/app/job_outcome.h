// JobOutcome: how the running job run is ending: whether its output could not be written,
// whether it could not finish at all, the background writer's failures since it began, and
// whether its end is closing the program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kestrix {

// The process's exit codes: 0 done, 1 start-up or a job step failed (scene, camera, frame
// range...), 2 command-line error, and this one when a render job could not render or write its
// output (refused target, buffers or textures that cannot be allocated, a broken frame, a failed
// write).
inline constexpr int kExitOutputNotWritten = 3;

class JobOutcome {
public:
    // The job could not render or write its output.
    void outputNotWritten() { m_outputFailed = true; }
    bool outputFailed() const { return m_outputFailed; }
    // The job cannot finish (its host went away).
    void cannotFinish() { m_cannotFinish = true; }
    // The output was written, but not as the job asked (its denoise failed).
    void stepFailed() { m_stepFailed = true; }
    // The most textures the devices could not hold at any frame of the job (a job begins with
    // none): its image lacks them.
    void noteRefusedTextures(int64_t refused) { m_refusedTextures = std::max(m_refusedTextures, refused); }
    int64_t takeRefusedTextures() { return std::exchange(m_refusedTextures, 0); }
    // The flags are read once, at the job's end, which clears them for the next.
    bool takeOutputFailed() { return std::exchange(m_outputFailed, false); }
    bool takeCannotFinish() { return std::exchange(m_cannotFinish, false); }
    bool takeStepFailed() { return std::exchange(m_stepFailed, false); }

    // A job begins with the writer's failed saves so far; those after count against it.
    void countSavesFrom(int64_t failedSaves) { m_failedSavesAtStart = failedSaves; }
    void stopCountingSaves() { m_failedSavesAtStart = -1; }
    bool backgroundSavesFailed(int64_t failedSavesNow) const {
        return m_failedSavesAtStart >= 0 && failedSavesNow > m_failedSavesAtStart;
    }

    // The finished job run ends the event loop, once: false when it already does.
    bool beginClosing() { return !std::exchange(m_closing, true); }
    bool closing() const { return m_closing; }

private:
    bool m_outputFailed = false;
    bool m_cannotFinish = false;
    bool m_stepFailed = false;
    int64_t m_failedSavesAtStart = -1;  // -1: no job counts
    int64_t m_refusedTextures = 0;
    bool m_closing = false;
};

}  // namespace kestrix
