// Image sequences of bitmap textures: the sequence settings a bitmap plugin carries, and the
// entry of an image file list that a frame shows.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "src/scene_types/image_sequence_params.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class PathResolver;

// Every field but the current frame; a null plugin or a missing parameter reads as 0.
void readImageSequenceParams(ImageSequenceParams& params, TsUtils::ZelkPlugin* plugin);

// The entry of a list of entryCount entries, each shown framesPerEntry frames, for the
// params' current frame; -1 for an empty list or an unknown end condition.
int32_t imageListEntry(const ImageSequenceParams& params, int32_t entryCount, int32_t framesPerEntry = 1);

// Replaces the file name by the file of the frame the params show; true when the file changes
// with the frame (a frame number, a frame tag or counter in the name, an image file list).
// A list is found and read through the resolver, which keeps it; without a resolver, or when
// the list cannot be read, its path stands as a plain file name.
bool resolveImageSequenceFrame(const PathResolver* resolver, TsUtils::CharString& fileName,
                               const ImageSequenceParams& params);

// The frame a sequence shows: offset + number, or offset + the current frame when the number
// is unset (INT_MIN).
int32_t imageSequenceFrame(const ImageSequenceParams& params);

}  // namespace nebx
