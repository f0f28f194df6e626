// Checks of an EXR file's headers that OpenEXR makes only after it has allocated by them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace TsUtils {

// The number every EXR file starts with, and the flags of the version word after it.
inline constexpr int32_t kExrMagic = 20000630;
inline constexpr int32_t kExrTiledFlag = 0x200, kExrLongNamesFlag = 0x400, kExrNonImageFlag = 0x800,
                         kExrMultiPartFlag = 0x1000;
inline constexpr int32_t kExrKnownFlags =
    kExrTiledFlag | kExrLongNamesFlag | kExrNonImageFlag | kExrMultiPartFlag;

// Reads an EXR file's headers attribute by attribute, without trusting them: every stated
// value size is checked against the file before anything reads or allocates by it.
class ExrHeaderReader {
public:
    ExrHeaderReader() = default;
    ~ExrHeaderReader();
    ExrHeaderReader(const ExrHeaderReader&) = delete;
    ExrHeaderReader& operator=(const ExrHeaderReader&) = delete;

    enum class Start { kNotOpened, kNoEnd, kTooShort, kStarted };
    // Opens the file, finds its size and reads the magic number and the version.
    Start start(const char* fileName);
    int32_t magic() const { return m_magic; }
    int32_t version() const { return m_version; }
    long fileSize() const { return m_fileSize; }
    FILE* file() const { return m_file; }

    enum class Next { kAttribute, kEndOfHeader, kBroken, kTooLarge };
    // The next attribute's name, type and value size, its value next in the file; the empty
    // name that ends a header gives kEndOfHeader. A name too long for the version, a file
    // that ends first (kBroken) or a value larger than the rest of the file (kTooLarge) stop
    // the reading.
    Next next(std::string& name, std::string& type, int32_t& size);

private:
    FILE* m_file = nullptr;
    long m_fileSize = -1;
    int32_t m_magic = 0, m_version = 0;
};

// False, with the reason, when a header states attribute sizes beyond the file, more
// chunks than the file can list, chunks of more than 256 MiB of pixels, or more decoded
// pixels (in one chunk, or in all parts and levels together) than the file's bytes can
// expand to by its compression; those reasons name the file and the sizes. Files that are
// no EXR files, or that cannot be opened, pass: OpenEXR reports those itself. withChunks:
// before pixels are decoded, every chunk the offset table of a single-part image finds is
// checked too: its stored size against the file and against the pixels its place in the data
// window holds, and the sizes inside PIZ and DWA data against the same bounds.
bool checkExrHeaders(const char* fileName, std::string* problem, bool withChunks = false);

}  // namespace TsUtils
