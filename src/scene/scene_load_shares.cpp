#include "src/scene/scene_load_shares.h"

#include <algorithm>
#include <cstring>

namespace nebx {
namespace {

enum class Match { kStart, kEnd };

// A load's steps in their order and the share of the whole each one starts and ends at, as
// measured on large generated scenes (1500 meshes of 1800 triangles, 10000 of 128, one node
// each): the bottom-level builds take a third or more, the top-level build, the upload of the
// geometry and the compaction a sixth each, the parse and the nodes the rest. A step without a
// count holds its start until the next step begins.
struct Step {
    const char* text;
    Match match;
    int from, to;  // in kLoadSharesWhole
};

constexpr Step kSteps[] = {
    {"Parsing scene", Match::kStart, 0, 100},
    // An interchange file's reading and post-processing tell one count between them.
    {"Reading scene", Match::kStart, 0, 100},
    {"Post processing scene", Match::kStart, 0, 100},
    {"Creating plugins", Match::kStart, 100, 100},
    {"Loaded node", Match::kStart, 100, 150},
    {"Loaded instance", Match::kStart, 150, 160},
    {"Loaded animation frame", Match::kStart, 160, 170},
    {" vertices", Match::kEnd, 170, 170},  // the meshes read in the background
    {" loaded successfully.", Match::kEnd, 180, 180},
    {"Preparing geometry", Match::kStart, 180, 180},
    {"Building acceleration structures", Match::kStart, 280, 620},
    {"Compacting acceleration structures", Match::kStart, 620, 620},
    {"Preparing lights", Match::kStart, 740, 740},
    {"Preparing top-level acceleration structure", Match::kStart, 740, 740},
    {"Building top-level acceleration structure", Match::kStart, 740, 740},
    {"Uploading materials", Match::kStart, 960, 960},
    {"Loading textures", Match::kStart, 965, 965},
    {"Scene ready.", Match::kStart, 1000, 1000},
};

bool matches(const Step& step, const char* text) {
    const size_t n = std::strlen(step.text), length = std::strlen(text);
    if (length < n) return false;
    return std::strncmp(step.match == Match::kStart ? text : text + length - n, step.text, n) == 0;
}

}  // namespace

int SceneLoadShares::tell(const char* text, int current, int total) {
    if (!text) return m_whole;
    for (const Step& step : kSteps) {
        if (!matches(step, text)) continue;
        const double part = total > 0 ? std::clamp(double(current) / double(total), 0.0, 1.0) : 0.0;
        const int at = step.from + int(part * double(step.to - step.from));
        m_whole = std::clamp(std::max(m_whole, at), 0, kLoadSharesWhole);
        break;
    }
    return m_whole;
}

}  // namespace nebx
