/*
 * Looks up a content hash that was stored as text inside an EXR or TIFF file, without decoding
 * pixels. The EXR path first gathers the string attributes of the header and then picks one by
 * precedence, while the TIFF path asks the TIFF library for the image description. Free text from
 * both formats goes through the same marker search, whereas a dedicated EXR attribute is copied as
 * it stands. A failure is answered with 0 and no reason.
 */
#include "sdkutils/bitmaps/image_hash.h"

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/bitmaps/exr/exr_header_check.h"
#include "sdkutils/bitmaps/readers/tiff_support.h"

namespace TsUtils {

namespace {

struct ExrStringAttribute {
    std::string name;
    std::string value;
};

// The string attributes of an EXR file's first header, read directly: every attribute's
// stated size is checked against the file, and values of other types are stepped over by
// their size, so that no bogus size or malformed value can make the reading allocate or
// lose its place. False when the file is not an EXR file or its header is broken.
bool readExrStringAttributes(const char* fileName, std::vector<ExrStringAttribute>& out) {
    ExrHeaderReader reader;
    if (reader.start(fileName) != ExrHeaderReader::Start::kStarted) return false;
    const int32_t version = reader.version();
    // The low byte of the version must be 2 and the bits above it may hold known flags only: a
    // plain 2 passes, a 3 does not.
    if (reader.magic() != kExrMagic || (version & 0xff) != 2 || (version & ~0xff & ~kExrKnownFlags) != 0)
        return false;
    FILE* f = reader.file();
    std::string name, type;
    for (;;) {
        int32_t size = 0;
        const ExrHeaderReader::Next next = reader.next(name, type, size);
        if (next == ExrHeaderReader::Next::kEndOfHeader) return true;
        if (next != ExrHeaderReader::Next::kAttribute || type.empty()) return false;
        if (type == "string") {
            std::string value(static_cast<size_t>(size), '\0');
            // A size of 0 skips the read but still records the attribute, so an empty value counts
            // as present in later lookups.
            if (size > 0 && std::fread(value.data(), 1, value.size(), f) != value.size()) return false;
            out.push_back({name, std::move(value)});
        } else if (std::fseek(f, size, SEEK_CUR) != 0) {
            return false;
        }
    }
}

int copyValue(const std::string& value, char* buffer, int length) {
    boundedStrCopy(buffer, value.c_str(), length);
    return 1;
}

// The result points into the vector and lives as long as its element. The first of several equal
// names wins.
const std::string* findAttribute(const std::vector<ExrStringAttribute>& attributes, const char* name) {
    for (const ExrStringAttribute& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

}  // namespace

int readEXRFileHash(const char* fileName, char* buffer, int length) {
    // A full hash takes 40 characters and a terminator, so 41 bytes are the least accepted.
    if (!fileName || !buffer || length <= 40) return 0;
    std::vector<ExrStringAttribute> attributes;
    if (!readExrStringAttributes(fileName, attributes)) return 0;
    // This attribute is decisive once present: without a marker in it the answer is 0, and the
    // names below are not tried.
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
    // The library owns the description, so it must be searched before TIFFClose.
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description)
        found = findHashInText(description, buffer, length);
    TIFFClose(tif);
    return found;
}

int findHashInText(const char* text, char* buffer, int length) {
    if (!text || !buffer || length <= 0) return 0;
    static const char kMarker[] = "SHA-1=";
    const char* found = nullptr;
    for (const char* p = std::strstr(text, kMarker); p; p = std::strstr(p + 1, kMarker)) found = p;
    if (!found) return 0;
    // sizeof counts the terminator too: 7 - 1 = 6 characters to skip.
    const char* hash = found + sizeof kMarker - 1;
    int n = 0;
    while (hash[n] && n < 40 && n < length - 1) {
        buffer[n] = hash[n];
        ++n;
    }
    buffer[n] = '\0';
    return 1;
}

const Table<CharString>& exrHashAttributeNames() {
    static const Table<CharString> names = [] {
        Table<CharString> t;
        if (const char* value = std::getenv("ZELK_EXR_HASH_ATTRIBUTES")) {
            const char* start = value;
            // The terminator acts as a last separator, so the final name is added too; "a;;b"
            // gives "a" and "b".
            for (const char* p = value;; ++p) {
                if (*p == ';' || *p == '\0') {
                    if (p > start) t.add(CharString(start, static_cast<size_t>(p - start)));
                    if (*p == '\0') break;
                    start = p + 1;
                }
            }
        }
        return t;
    }();
    return names;
}

}  // namespace TsUtils
