// How far a whole load is, from the steps it tells one by one: each step holds a rough share
// of a load's time, a step that tells a count moves through its share, and within one load the
// figure never goes back (a step that comes again, or out of its turn, holds it).
#pragma once

namespace nebx {

constexpr int kLoadSharesWhole = 1000;

class SceneLoadShares {
public:
    // A load begins: the figure starts again from 0.
    void restart() { m_whole = 0; }
    // The whole load's figure (0 to kLoadSharesWhole) once the step named by text has told
    // current of total; a text of no known step keeps the figure.
    int tell(const char* text, int current, int total);
    int whole() const { return m_whole; }

private:
    int m_whole = 0;
};

}  // namespace nebx
