// Content hashes stored inside EXR and TIFF files by the writers that record them.
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/bitmaps/exr_header_check.h"
#include "sdkutils/bitmaps/image_reading.h"
#include "sdkutils/bitmaps/tiff_support.h"

namespace TsUtils {

namespace {

constexpr int32_t kExrMagic = 20000630;
constexpr int32_t kExrKnownFlags = 0x1e00;  // tiled, long names, non-image, multi-part

struct ExrStringAttribute {
    std::string name;
    std::string value;
};

// The string attributes of an EXR file's first header, read directly: every attribute's
// stated size is checked against the file, and values of other types are stepped over by
// their size, so that no bogus size or malformed value can make the reading allocate or
// lose its place. False when the file is not an EXR file or its header is broken.
bool readExrStringAttributes(const char* fileName, std::vector<ExrStringAttribute>& out) {
    FILE* f = openImageFile(fileName, "rb");
    if (!f) return false;
    bool ok = false;
    long fileSize = -1;
    uint8_t start[8];
    if (std::fseek(f, 0, SEEK_END) == 0) fileSize = std::ftell(f);
    if (fileSize > 8 && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(start, 1, 8, f) == 8) {
        int32_t magic, version;
        std::memcpy(&magic, start, 4);
        std::memcpy(&version, start + 4, 4);
        const int maxName = (version & 0x400) ? 255 : 31;
        if (magic == kExrMagic && (version & 0xff) == 2 && (version & ~0xff & ~kExrKnownFlags) == 0) {
            std::string name, type;
            for (;;) {
                if (!readExrName(f, name, maxName)) break;
                if (name.empty()) {  // the end of the header
                    ok = true;
                    break;
                }
                uint8_t sizeBytes[4];
                if (!readExrName(f, type, maxName) || type.empty() || std::fread(sizeBytes, 1, 4, f) != 4)
                    break;
                int32_t size;
                std::memcpy(&size, sizeBytes, 4);
                const long here = std::ftell(f);
                if (size < 0 || here < 0 || size > fileSize - here) break;
                if (type == "string") {
                    std::string value(static_cast<size_t>(size), '\0');
                    if (size > 0 && std::fread(value.data(), 1, value.size(), f) != value.size()) break;
                    out.push_back({name, std::move(value)});
                } else if (std::fseek(f, size, SEEK_CUR) != 0) {
                    break;
                }
            }
        }
    }
    std::fclose(f);
    return ok;
}

int copyValue(const std::string& value, char* buffer, int length) {
    boundedStrCopy(buffer, value.c_str(), length);
    return 1;
}

const std::string* findAttribute(const std::vector<ExrStringAttribute>& attributes, const char* name) {
    for (const ExrStringAttribute& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

}  // namespace

int readEXRFileHash(const char* fileName, char* buffer, int length) {
    if (!fileName || !buffer || length <= 40) return 0;
    std::vector<ExrStringAttribute> attributes;
    if (!readExrStringAttributes(fileName, attributes)) return 0;
    if (const std::string* comments = findAttribute(attributes, "comments"))
        return findHashInText(comments->c_str(), buffer, length);
    if (const std::string* sha = findAttribute(attributes, "oiio:SHA-1"))
        return copyValue(*sha, buffer, length);
    for (const CharString& name : exrHashAttributeNames())
        if (const std::string* value = findAttribute(attributes, name.c_str()))
            return copyValue(*value, buffer, length);
    return 0;
}

int readTIFFileHash(const char* fileName, char* buffer, int length) {
    if (!fileName || !buffer || length <= 40) return 0;
    initTiffLibrary();
    TIFF* tif = openTiffFile(fileName, "r");
    if (!tif) return 0;
    int found = 0;
    char* description = nullptr;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description)
        found = findHashInText(description, buffer, length);
    TIFFClose(tif);
    return found;
}

}  // namespace TsUtils
