#include "src/scene/scene_load_shares.h"

#include <algorithm>
#include <cstring>

namespace nebx {
namespace {

enum class Match { kStart, kEnd };

// The share of the whole a step starts and ends at (in kLoadSharesWhole); a step a load of that
// kind does not tell has none.
struct Share {
    int from = -1, to = -1;
};

// A load's steps in their order and their shares, as measured on large generated scenes: a
// height field of 2.9 million triangles with normals and texture coordinates as a tsscene, an
// OBJ and a glTF file, and 1500 meshes of 1800 triangles or 10000 of 128, one node each.
// A tsscene's parse takes a fifth, its nodes (their meshes' conversion) a third, the builds of
// one large mesh the rest. An interchange file's read takes from a quarter (a glTF file, whose
// reader tells only its text) to a half (an OBJ file, whose reader tells the bytes it read; the
// library's making of the meshes after the last byte holds the bar at the read's end), its
// post-processing little, the silent conversion of its meshes a quarter to two fifths, the
// builds the rest. Of many meshes the top-level build, the upload and the compaction take
// more: they keep a share after the builds. A step without a count holds its start until the
// next step begins.
struct Step {
    const char* text;
    Match match;
    Share tsscene, interchange;
};

constexpr Step kSteps[] = {
    {"Parsing scene", Match::kStart, {0, 180}, {}},
    {"Reading scene", Match::kStart, {}, {0, 400}},
    {"Post processing scene", Match::kStart, {}, {400, 420}},
    {"Creating plugins", Match::kStart, {180, 180}, {}},
    {"Loaded node", Match::kStart, {180, 480}, {}},
    {"Loaded instance", Match::kStart, {480, 490}, {}},
    {"Loaded animation frame", Match::kStart, {490, 500}, {}},
    {" vertices", Match::kEnd, {500, 500}, {}},  // the meshes read in the background
    {" loaded successfully.", Match::kEnd, {510, 510}, {700, 700}},
    {"Preparing geometry", Match::kStart, {510, 510}, {700, 700}},
    {"Building acceleration structures", Match::kStart, {530, 850}, {760, 930}},
    {"Compacting acceleration structures", Match::kStart, {850, 850}, {930, 930}},
    {"Preparing lights", Match::kStart, {900, 900}, {950, 950}},
    {"Preparing top-level acceleration structure", Match::kStart, {900, 900}, {950, 950}},
    {"Building top-level acceleration structure", Match::kStart, {900, 900}, {950, 950}},
    {"Uploading materials", Match::kStart, {980, 980}, {985, 985}},
    {"Loading textures", Match::kStart, {985, 985}, {990, 990}},
    {"Scene ready.", Match::kStart, {1000, 1000}, {1000, 1000}},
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
        // The load's first step tells its kind: an interchange file's begins with its read.
        if (m_kind == Kind::kUnknown) m_kind = step.tsscene.from < 0 ? Kind::kInterchange : Kind::kTsscene;
        const Share& share = m_kind == Kind::kInterchange ? step.interchange : step.tsscene;
        if (share.from < 0) break;
        const double part = total > 0 ? std::clamp(double(current) / double(total), 0.0, 1.0) : 0.0;
        const int at = share.from + int(part * double(share.to - share.from));
        m_whole = std::clamp(std::max(m_whole, at), 0, kLoadSharesWhole);
        break;
    }
    return m_whole;
}

}  // namespace nebx
