// Image file lists: ".ifl" text files naming the images of an animated texture, one a line
// with an optional repeat count, which may include further lists; and the image a frame
// shows. Lists come from scenes: names, repeat counts, the number of entries and the depth
// of includes are bounded, and a list included twice (or itself) is read once.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

class ProgressCallback;
class PStream;

struct ImageFileList {
    int32_t framesPerEntry = 1;
    int32_t startFrame = 0;
    float playbackRate = 1.0f;
    int32_t endCondition = 0;  // 0 loop, 1 ping-pong, 2 hold; others show nothing
    bool loaded = false;
    char fileName[1024] = {};  // the list of the last load
    // Both grow by doubling: lists from scenes may be long.
    Table<int32_t> order{-1};     // per shown position, an index into names
    Table<CharString> names{-1};  // each image file once
};

constexpr int32_t kImageFileListMaxRepeat = 1000;
// A list whose entries (repeats counted) or include depth would pass these fails to load.
constexpr int32_t kImageFileListMaxEntries = 1 << 20;
constexpr int32_t kImageFileListMaxDepth = 32;

void initImageFileList(ImageFileList& list);
void destroyImageFileList(ImageFileList& list);
// Empties a loaded list.
void clearImageFileList(ImageFileList& list);
// Reads the list file (the top level from stream when one is given, which stays open). The
// same name as the last load answers that load's result without reading.
bool loadImageFileList(ImageFileList& list, const char* fileName, ProgressCallback* progress = nullptr,
                       PStream* stream = nullptr);
// The image to show at a frame, or null; position (may be null) gets its index in order.
const char* getImageFileListEntry(const ImageFileList& list, int32_t frame, int32_t* position = nullptr);
// True when the text after the last '.' starts with "ifl" in any case.
bool isImageFileListName(const char* fileName);

}  // namespace TsUtils
