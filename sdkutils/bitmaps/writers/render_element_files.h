// The per-element route of the image writer: every render element of a pixel source into
// a file of its own, named after the element, and the naming rule itself.
#pragma once

#include <cstdint>
#include <string>

#include "sdkutils/base/error_code.h"

namespace TsUtils {

class PixelBufferInterface;
struct ChannelInfo;

// Saves the elements of the source (or only its selected channel) through SaveImageFile_pb;
// every element is tried and the result is the first failure. Folders that element names
// need are created.
ErrorCode SaveRenderElementFiles(const char* fileName, PixelBufferInterface* source, int32_t formatIndex,
                                 int32_t frame, char separator, int32_t frameDigits, bool elementFolders,
                                 int32_t flags, bool nameMainImage, float pixelAspect);

// The file name of one element from the output file name: "<reName>" replaced, or the
// element's name inserted before the extension (and as a folder with elementFolders),
// then the frame number. folder, when given, tells whether the name holds a folder that
// may need creating.
std::string renderElementFileName(const char* fileName, const ChannelInfo& channel, char separator,
                                  bool wantFrame, int32_t frame, int32_t frameDigits, bool elementFolders,
                                  bool nameMainImage, bool* folder = nullptr);

// The same name cut to size; true when it holds a folder.
bool makeRenderElementFileName(const char* fileName, const ChannelInfo& channel, char separator,
                               bool wantFrame, int32_t frame, int32_t frameDigits, char* buffer, int32_t size,
                               bool elementFolders, bool nameMainImage);

}  // namespace TsUtils
