#include "src/textures/image_sequence.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/os/text_escape.h"
#include "sdkutils/base/files.h"
#include "sdkutils/bitmaps/image_file_list.h"
#include "sdkutils/bitmaps/multi_file_names.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene_types/path_resolver.h"

namespace nebx {

void readImageSequenceParams(ImageSequenceParams& params, TsUtils::ZelkPlugin* plugin) {
    params.frameSequence = getPluginParamInt(plugin, findPluginParamIndex(plugin, "frame_sequence")) != 0;
    params.frameNumber = getPluginParamInt(plugin, findPluginParamIndex(plugin, "frame_number"));
    params.frameOffset = getPluginParamInt(plugin, findPluginParamIndex(plugin, "frame_offset"));
    params.listStartFrame = getPluginParamInt(plugin, findPluginParamIndex(plugin, "ifl_start_frame"));
    params.listPlaybackRate = getPluginParamFloat(plugin, findPluginParamIndex(plugin, "ifl_playback_rate"));
    params.listEndCondition = getPluginParamInt(plugin, findPluginParamIndex(plugin, "ifl_end_condition"));
}

int32_t imageListEntry(const ImageSequenceParams& params, int32_t n, int32_t p) {
    if (n <= 0 || p <= 0 || params.listEndCondition < 0 || params.listEndCondition > 2) return -1;
    const int64_t t = static_cast<int64_t>(double(int64_t(params.currentFrame) - params.listStartFrame) *
                                           double(params.listPlaybackRate));
    const int64_t span = int64_t(n) * p;
    int64_t m = t % span;
    if (m < 0) m += span;
    const int32_t entry = int32_t(m / p);
    switch (params.listEndCondition) {
        case 0:
            return entry;
        case 1: {
            // Floor division, so that frames before the start mirror too.
            int64_t q = t / span;
            if (t % span != 0 && t < 0) --q;
            return (q % 2 != 0) ? n - 1 - entry : entry;
        }
        default:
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
    if (dot == std::string::npos || dot < start) dot = name.size();
    size_t end = dot;
    while (end > start && !(name[end - 1] >= '0' && name[end - 1] <= '9')) --end;
    size_t begin = end;
    while (begin > start && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    if (begin == end) return name;
    width = int(end - begin);
    return name.substr(0, begin) + kFrameTag + name.substr(end);
}

// Every frame tag of the name (any case) as the frame, zero-padded to width digits.
std::string replaceFrameTags(const std::string& name, int32_t frame, int width) {
    char number[32];
    std::snprintf(number, sizeof number, "%0*d", width, frame);
    const size_t length = std::char_traits<char>::length(kFrameTag);
    std::string out;
    for (size_t i = 0; i < name.size();) {
        if (name.size() - i >= length && kxos::asciiCaseCompare(name.c_str() + i, kFrameTag, length) == 0) {
            out += number;
            i += length;
        } else {
            out += name[i++];
        }
    }
    return out;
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
    // The tags of the name; a frame tag animates it.
    const int32_t tags = TsUtils::getPathTagFlags(working.c_str());
    animated = animated || (tags & TsUtils::kTagFrame) != 0;
    const int32_t frame = imageSequenceFrame(params);
    const TsUtils::CharString expanded =
        expandFrameInPath(resolver, TsUtils::CharString(std::string_view(working)), frame);
    if (std::string(expanded.c_str(), expanded.length()) != working) {
        animated = true;
        working.assign(expanded.c_str(), expanded.length());
    }
    if (tags & TsUtils::kTileKindMask) {
        // Tile tags stay: the texture manager loads the set's tiles together. The frame tag
        // takes the frame, as wide as the number it replaced.
        if (tags & TsUtils::kTagFrame) working = replaceFrameTags(working, frame, width);
    } else if (tags) {
        // The frame tag takes the written form of the frame whose file exists, or, when there is none, the frame as wide as the number it replaced.
        TsUtils::BmpManager* bitmaps = resolver ? resolver->getBitmapManager() : nullptr;
        TsUtils::CharString final;
        bool frameFound = false;
        const bool frameTag = (tags & TsUtils::kTagFrame) != 0;
        if (TsUtils::resolveTaggedPath(final, working.c_str(), tags, 0, 0, bitmaps, frame, &frameFound) &&
            (frameFound || !frameTag)) {
            working.assign(final.c_str(), final.length());
        } else {
            working = replaceFrameTags(working, frame, width);
            if (TsUtils::resolveTaggedPath(final, working.c_str(), TsUtils::getPathTagFlags(working.c_str()),
                                           0, 0, nullptr, frame))
                working.assign(final.c_str(), final.length());
        }
    }
    fileName = TsUtils::CharString(working.data(), working.size());
    return animated;
}

int32_t imageSequenceFrame(const ImageSequenceParams& params) {
    // The offset shifts the current frame as it shifts a number given: added to the unset
    // number itself, it named a file of frame INT_MIN + offset.
    const int32_t base = params.frameNumber == INT_MIN ? params.currentFrame : params.frameNumber;
    return int32_t(uint32_t(params.frameOffset) + uint32_t(base));
}

}  // namespace nebx
