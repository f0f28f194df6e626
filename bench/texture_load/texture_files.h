// The files of the texture_load benchmark and its plain decode loop. Kept apart from the
// texture manager's side: the image sinks and the manager's headers each bring a colour type
// of their own under one name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxbench {

enum class TextureKind { PngRgb, PngRgba, ExrHalf, ExrFloat };

struct TextureFile {
    std::string path;
    TextureKind kind;
};

// "8-bit RGB PNG", ...
const char* textureKindName(TextureKind kind);

// Writes every file, size x size, with the repository's savers on a few threads; each file
// has content of its own. False with the reason.
bool writeTextureFiles(const std::vector<TextureFile>& files, int32_t size, std::string& why);

// LoadImageFile over the files one after another on this thread, into the texture manager's
// pixel buffers of each file's depth; the seconds of the loop, or false with the reason (a
// file that did not decode, or decoded to another size).
bool decodeTextureFiles(const std::vector<TextureFile>& files, int32_t size, double& seconds,
                        std::string& why);

}  // namespace kxbench
