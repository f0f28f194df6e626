// How far a whole load is, from the steps it tells one by one: each step holds its share of a
// load's time (a scene file's and an interchange file's, known by the load's first step, share
// it out differently), a step that tells a count moves through its share, and within one load
// the figure never goes back (a step that comes again, or out of its turn, or that a load of
// its kind does not tell, holds it). Whoever
// hears of the load may answer a report by asking it to stop; the request holds until the next
// load begins.
#pragma once

#include <atomic>

namespace nebx {

constexpr int kLoadSharesWhole = 1000;

class SceneLoadShares {
public:
    // A load begins: the figure starts again from 0.
    void restart() {
        m_whole = 0;
        m_kind = Kind::kUnknown;
        m_stop.store(false, std::memory_order_relaxed);
    }
    // The whole load's figure (0 to kLoadSharesWhole) once the step named by text has told
    // current of total; a text of no known step keeps the figure.
    int tell(const char* text, int current, int total);
    int whole() const { return m_whole; }
    // A report was answered with a request to stop: the load ends at its next safe point.
    // Threads that read for the load (its mesh reads) ask too.
    void askStop() { m_stop.store(true, std::memory_order_relaxed); }
    bool stopAsked() const { return m_stop.load(std::memory_order_relaxed); }
    // stopAsked of the shares at user, for readers that take a function and its user.
    static bool stopAskedOf(void* shares) { return static_cast<const SceneLoadShares*>(shares)->stopAsked(); }

private:
    enum class Kind { kUnknown, kTsscene, kInterchange };
    int m_whole = 0;
    Kind m_kind = Kind::kUnknown;
    std::atomic<bool> m_stop{false};
};

}  // namespace nebx
