/*
 * Turns a light's image file name into the file to load for one frame, and reports whether that
 * name varies with time. Plugin parameters are first read into an ImageSequenceParams, which the
 * other functions only read. A name then passes through up to three rewrites in order: digits to a
 * frame tag, a list file to one of its entries, and tags to the frame number. Choosing an entry
 * from a list by time is separate arithmetic that touches no files.
 */
#include "src/lights/image_sequence.h"

#include <climits>
#include <cstdio>
#include <string>

#include "sdkutils/base/files.h"
#include "sdkutils/bitmaps/image_file_list.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/path_resolver.h"

namespace nebx {

// Leaves currentFrame untouched, so the caller has to set it: list timing and the frame fallback
// both depend on it.
void readImageSequenceParams(ImageSequenceParams& params, TsUtils::ZelkPlugin* plugin) {
    params.frameSequence = getPluginParamInt(plugin, findPluginParamIndex(plugin, "frame_sequence")) != 0;
    params.frameNumber = getPluginParamInt(plugin, findPluginParamIndex(plugin, "frame_number"));
    params.frameOffset = getPluginParamInt(plugin, findPluginParamIndex(plugin, "frame_offset"));
    params.listStartFrame = getPluginParamInt(plugin, findPluginParamIndex(plugin, "ifl_start_frame"));
    params.listPlaybackRate = getPluginParamFloat(plugin, findPluginParamIndex(plugin, "ifl_playback_rate"));
    params.listEndCondition = getPluginParamInt(plugin, findPluginParamIndex(plugin, "ifl_end_condition"));
}

// Maps the current frame to an index in 0..n-1, with each entry lasting p steps of scaled time.
// Returns -1 for a non-positive n or p, which also keeps the divisions below from dividing by
// zero, or for an unknown end condition.
int32_t imageListEntry(const ImageSequenceParams& params, int32_t n, int32_t p) {
    if (n <= 0 || p <= 0 || params.listEndCondition < 0 || params.listEndCondition > 2) return -1;
    // Widening before the subtraction avoids 32-bit overflow; the cast drops the fraction towards
    // zero.
    const int64_t t = static_cast<int64_t>(double(int64_t(params.currentFrame) - params.listStartFrame) *
                                           double(params.listPlaybackRate));
    const int64_t span = int64_t(n) * p;
    int64_t m = t % span;
    // The remainder takes the sign of t, so it is shifted into 0..span-1 for times before the
    // start.
    if (m < 0) m += span;
    const int32_t entry = int32_t(m / p);
    switch (params.listEndCondition) {
        case 0:
            return entry;
        case 1: {
            // Floor division, so that frames before the start mirror too.
            int64_t q = t / span;
            if (t % span != 0 && t < 0) --q;
            // Odd passes run backwards. With n=3 and p=2, t=7 gives entry 0 on pass 1, hence index
            // 2; t=-1 gives entry 2 on pass -1, hence index 0.
            return (q % 2 != 0) ? n - 1 - entry : entry;
        }
        default:
            // Holds the first entry before the start and the last one after the end.
            if (t <= 0) return 0;
            if (t < span) return int32_t(t / p);
            return n - 1;
    }
}

namespace {

constexpr const char* kFrameTag = "<frameNum>";

// The last run of digits of the file part (before its extension) becomes the frame tag;
// width is the run's length, 0 when the name has none.
std::string tagFrameNumber(const std::string& name, int& width) {
    width = 0;
    const size_t slash = name.find_last_of("/\\");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.find_last_of('.');
    // A dot in a directory name is not an extension.
    if (dot == std::string::npos || dot < start) dot = name.size();
    size_t end = dot;
    while (end > start && !(name[end - 1] >= '0' && name[end - 1] <= '9')) --end;
    size_t begin = end;
    while (begin > start && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    if (begin == end) return name;
    width = int(end - begin);
    // For example, "a2_0012b.png" becomes "a2_<frameNum>b.png" with width 4.
    return name.substr(0, begin) + kFrameTag + name.substr(end);
}

}  // namespace

bool resolveImageSequenceFrame(const PathResolver* resolver, TsUtils::CharString& fileName,
                               const ImageSequenceParams& params) {
    std::string working(fileName.c_str(), fileName.length());
    bool animated = false;
    int width = 0;
    if (params.frameSequence) {
        working = tagFrameNumber(working, width);
        animated = working.find(kFrameTag) != std::string::npos;
    }
    if (resolver && TsUtils::isImageFileListName(working.c_str())) {
        const TsUtils::CharString listPath = resolver->resolvePath(working.c_str());
        working.assign(listPath.c_str(), listPath.length());
        if (const TsUtils::ImageFileList* list = resolver->getImageFileList(listPath.c_str(), params)) {
            animated = true;
            if (const char* entry = TsUtils::getImageFileListEntry(*list, params.currentFrame))
                working = entry;
        }
    }
    // Checked again because a list entry may itself carry the tag.
    const bool tagged = working.find(kFrameTag) != std::string::npos;
    animated = animated || tagged;
    const int32_t frame = imageSequenceFrame(params);
    const TsUtils::CharString expanded = TsUtils::expandFrameNumber(working.c_str(), frame);
    if (std::string(expanded.c_str(), expanded.length()) != working) {
        animated = true;
        working.assign(expanded.c_str(), expanded.length());
    }
    // The frame tag takes the frame, as wide as the number it stands for.
    char number[32];
    // Width is a minimum: frame 7 at width 4 gives 0007, while 12345 keeps all its digits.
    std::snprintf(number, sizeof number, "%0*d", width, frame);
    for (size_t at = working.find(kFrameTag); at != std::string::npos; at = working.find(kFrameTag, at))
        working.replace(at, std::char_traits<char>::length(kFrameTag), number);
    fileName = TsUtils::CharString(working.data(), working.size());
    return animated;
}

int32_t imageSequenceFrame(const ImageSequenceParams& params) {
    // Unsigned addition wraps where signed overflow would be undefined. A sum of INT_MIN selects
    // the current frame.
    const int32_t frame = int32_t(uint32_t(params.frameOffset) + uint32_t(params.frameNumber));
    return frame == INT_MIN ? params.currentFrame : frame;
}

}  // namespace nebx
