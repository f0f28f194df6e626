// The Ogawa container: a little-endian tree of groups and data blocks behind a 16-byte header
// ("Ogawa", a frozen byte that is 0xff once the writer closed the file, the version 1, then the
// offset of the root group). A group is a 64-bit child count and that many 64-bit references;
// the top bit of a reference marks a data block, the rest is its offset, and 0 (or the data bit
// alone) is an empty group (or empty data). A data block is a 64-bit size and its bytes.
//
// The reader checks every offset, count and size against the file, so a cut or forged file
// reads as an error (kxabc::Exception), never past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kxabc {

// A reference to a group or data block.
struct OgawaRef {
    static constexpr uint64_t kDataBit = 0x8000000000000000ull;
    uint64_t raw = 0;

    bool isData() const { return (raw & kDataBit) != 0; }
    bool isGroup() const { return !isData(); }
    uint64_t offset() const { return raw & ~kDataBit; }
    // The empty group or the empty data block.
    bool isEmpty() const { return offset() == 0; }
};

// The bytes of a file or of a buffer in memory, read at absolute positions.
class OgawaSource {
public:
    virtual ~OgawaSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly n bytes at position, or throws.
    virtual void read(uint64_t position, void* out, size_t n) const = 0;
};

// Opens a file for reading (throws when it cannot be opened).
std::shared_ptr<OgawaSource> openOgawaFile(const std::string& path);
// Copies the bytes.
std::shared_ptr<OgawaSource> ogawaMemorySource(const void* data, size_t size);

class OgawaReader {
public:
    // Reads and checks the header; throws on a file that is not a closed Ogawa file.
    explicit OgawaReader(std::shared_ptr<OgawaSource> source);

    OgawaRef root() const { return m_root; }
    uint16_t version() const { return m_version; }
    uint64_t fileSize() const { return m_source->size(); }

    // The children of a group; empty for the empty group. Throws for a data reference or a
    // group that does not fit the file.
    std::vector<OgawaRef> group(OgawaRef ref) const;
    // The size of a data block (0 for the empty block).
    uint64_t dataSize(OgawaRef ref) const;
    // The bytes of a data block from offset within it; throws when they are not all there.
    void readData(OgawaRef ref, uint64_t offset, void* out, size_t n) const;
    std::vector<uint8_t> data(OgawaRef ref) const;

    // True when the first bytes of a file say Ogawa (closed or not).
    static bool looksLikeOgawa(const OgawaSource& source);

private:
    std::shared_ptr<OgawaSource> m_source;
    OgawaRef m_root;
    uint16_t m_version = 0;
};

// Writes an Ogawa file front to back: children before the groups that hold them, the root
// group last, then the header with the frozen byte.
class OgawaWriter {
public:
    // Opens (creates or truncates) the file; throws when it cannot.
    explicit OgawaWriter(const std::string& path);
    ~OgawaWriter();
    OgawaWriter(const OgawaWriter&) = delete;
    OgawaWriter& operator=(const OgawaWriter&) = delete;

    OgawaRef writeData(const void* bytes, size_t size);
    // Two parts written as one block (a sample's key and its bytes).
    OgawaRef writeData(const void* head, size_t headSize, const void* bytes, size_t size);
    OgawaRef writeGroup(const std::vector<OgawaRef>& children);
    // Writes the header with the root and closes the file; throws on a failed write.
    void close(OgawaRef root);

private:
    void write(const void* bytes, size_t size);
    int m_fd = -1;
    uint64_t m_position = 0;
};

}  // namespace kxabc
