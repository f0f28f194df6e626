/*
 * Reads and writes the container as bytes and references, without knowing what the blocks mean.
 * OgawaReader checks the header of its source, a file or a copied buffer, and then measures each
 * reference it is given against the source's size before it reads there. OgawaWriter appends, and
 * its write functions return the reference that the parent group needs, so children have to be
 * written first. Its close comes last and puts the root and the frozen byte in the header; the
 * reader refuses a file without that byte.
 */
#include "platform/alembic/ogawa.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/alembic/abc_error.h"

namespace kxabc {

namespace {

constexpr uint8_t kMagic[5] = {'O', 'g', 'a', 'w', 'a'};
constexpr uint8_t kFrozen = 0xff;
constexpr uint16_t kVersion = 1;
constexpr uint64_t kHeaderSize = 16;

uint64_t readU64(const uint8_t* p) {
    // p need not be aligned for a 64-bit read, so the bytes are copied.
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The 64-bit count or size that opens the group or data block at offset at; throws outside
// when those 8 bytes are not inside the file after its header.
uint64_t leadingCount(const OgawaSource& source, uint64_t at, const char* outside) {
    const uint64_t size = source.size();
    // The tests are in this order because size - at would wrap around for an offset past the end.
    // In a file of 100 bytes the offset 92 passes and 93 fails.
    if (at < kHeaderSize || at > size || size - at < 8) fail(outside);
    uint8_t bytes[8];
    source.read(at, bytes, 8);
    return readU64(bytes);
}

class FileSource : public OgawaSource {
public:
    explicit FileSource(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) fail("cannot open \"" + path + "\": " + std::strerror(errno));
        struct stat st;
        // The descriptor is closed by hand on failure, since the destructor does not run for an
        // object whose constructor throws. Directories and pipes are refused: they have no fixed
        // length to check offsets against.
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            fail("\"" + path + "\" is not a readable file");
        }
        m_size = static_cast<uint64_t>(st.st_size);
    }
    ~FileSource() override { ::close(m_fd); }

    uint64_t size() const override { return m_size; }
    void read(uint64_t position, void* out, size_t n) const override {
        // Compared by subtraction, because position + n could wrap around and pass.
        if (position > m_size || n > m_size - position) fail("read past the end of the file");
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            // pread can return less than was asked, so the loop goes on from where it stopped. It
            // takes its own position and leaves the file's alone, so reads do not disturb each
            // other.
            const ssize_t got = ::pread(m_fd, p, n, static_cast<off_t>(position));
            if (got < 0 && errno == EINTR) continue;
            // Zero is the end of the file, which is still possible here when the file was cut
            // after its size was taken.
            if (got <= 0) fail("the file ended early or could not be read");
            p += got;
            n -= static_cast<size_t>(got);
            position += static_cast<uint64_t>(got);
        }
    }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

class MemorySource : public OgawaSource {
public:
    MemorySource(const void* data, size_t size)
        : m_bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
    uint64_t size() const override { return m_bytes.size(); }
    void read(uint64_t position, void* out, size_t n) const override {
        if (position > m_bytes.size() || n > m_bytes.size() - position) fail("read past the end of the data");
        // An empty vector may have a null data pointer, which memcpy must not get even for 0
        // bytes.
        if (n) std::memcpy(out, m_bytes.data() + position, n);
    }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

std::shared_ptr<OgawaSource> openOgawaFile(const std::string& path) {
    return std::make_shared<FileSource>(path);
}

std::shared_ptr<OgawaSource> ogawaMemorySource(const void* data, size_t size) {
    return std::make_shared<MemorySource>(data, size);
}

bool OgawaReader::looksLikeOgawa(const OgawaSource& source) {
    // A short source gives false here, where read would throw.
    if (source.size() < kHeaderSize) return false;
    uint8_t head[5];
    source.read(0, head, 5);
    return std::memcmp(head, kMagic, 5) == 0;
}

OgawaReader::OgawaReader(std::shared_ptr<OgawaSource> source) : m_source(std::move(source)) {
    if (m_source->size() < kHeaderSize) fail("not an Ogawa file: too short");
    uint8_t head[kHeaderSize];
    m_source->read(0, head, kHeaderSize);
    if (std::memcmp(head, kMagic, 5) != 0) fail("not an Ogawa file");
    // A writer that did not finish leaves the frozen byte clear and its offsets unreliable.
    if (head[5] != kFrozen) fail("the Ogawa file was not closed by its writer");
    // The version has its high byte first, unlike the 64-bit numbers: the bytes 0, 1 give 1.
    m_version = static_cast<uint16_t>((head[6] << 8) | head[7]);
    if (m_version != kVersion) fail("unsupported Ogawa version " + std::to_string(m_version));
    // Only the data bit is tested here; whether the root lies inside the file is found out when
    // group() reads it.
    m_root.raw = readU64(head + 8);
    if (m_root.isData()) fail("the Ogawa root is not a group");
}

std::vector<OgawaRef> OgawaReader::group(OgawaRef ref) const {
    if (ref.isData()) fail("a group was expected, a data block found");
    if (ref.isEmpty()) return {};
    const uint64_t at = ref.offset();
    const uint64_t count = leadingCount(*m_source, at, "an Ogawa group lies outside the file");
    const uint64_t size = m_source->size();
    // Dividing the room keeps count * 8 from overflowing and bounds the vectors below by the
    // file's size. A group at offset 16 of a 100-byte file can hold (100 - 16 - 8) / 8 = 9
    // children.
    if (count > (size - at - 8) / 8) fail("an Ogawa group holds more children than the file has room for");
    std::vector<OgawaRef> children(count);
    if (count) {
        std::vector<uint8_t> raw(count * 8);
        m_source->read(at + 8, raw.data(), raw.size());
        for (uint64_t i = 0; i < count; ++i) children[i].raw = readU64(raw.data() + i * 8);
    }
    return children;
}

uint64_t OgawaReader::dataSize(OgawaRef ref) const {
    if (ref.isGroup()) fail("a data block was expected, a group found");
    if (ref.isEmpty()) return 0;
    const uint64_t at = ref.offset();
    const uint64_t n = leadingCount(*m_source, at, "an Ogawa data block lies outside the file");
    const uint64_t size = m_source->size();
    // The subtraction cannot wrap, because leadingCount has made sure that the 8 bytes at the
    // offset are in the file.
    if (n > size - at - 8) fail("an Ogawa data block runs past the end of the file");
    return n;
}

void OgawaReader::readData(OgawaRef ref, uint64_t offset, void* out, size_t n) const {
    const uint64_t total = dataSize(ref);
    if (offset > total || n > total - offset) fail("a read past the end of an Ogawa data block");
    // The bytes start 8 past the reference, behind the size. An empty block has no place in the
    // file, so nothing is read for it.
    if (n) m_source->read(ref.offset() + 8 + offset, out, n);
}

std::vector<uint8_t> OgawaReader::data(OgawaRef ref) const {
    std::vector<uint8_t> bytes(dataSize(ref));
    if (!bytes.empty()) m_source->read(ref.offset() + 8, bytes.data(), bytes.size());
    return bytes;
}

OgawaWriter::OgawaWriter(const std::string& path) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) fail("cannot create \"" + path + "\": " + std::strerror(errno));
    // The header is written again at close, frozen.
    uint8_t head[kHeaderSize] = {'O', 'g', 'a', 'w', 'a', 0, 0, 1};
    // This moves m_position to 16, so no block or group ever starts at offset 0, which means empty
    // in a reference.
    write(head, kHeaderSize);
}

OgawaWriter::~OgawaWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

// References are made from m_position, so whatever is appended has to go through here. It advances
// by what was really written, as a write can be partial.
void OgawaWriter::write(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t put = ::write(m_fd, p, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail(std::string("writing the Ogawa file failed: ") + std::strerror(errno));
        p += put;
        size -= static_cast<size_t>(put);
        m_position += static_cast<uint64_t>(put);
    }
}

OgawaRef OgawaWriter::writeData(const void* bytes, size_t size) { return writeData(nullptr, 0, bytes, size); }

OgawaRef OgawaWriter::writeData(const void* head, size_t headSize, const void* bytes, size_t size) {
    const uint64_t total = headSize + size;
    if (total == 0) return OgawaRef{OgawaRef::kDataBit};
    // Taken before write moves m_position on to the bytes after the size.
    OgawaRef ref{m_position | OgawaRef::kDataBit};
    write(&total, 8);
    if (headSize) write(head, headSize);
    if (size) write(bytes, size);
    return ref;
}

OgawaRef OgawaWriter::writeGroup(const std::vector<OgawaRef>& children) {
    if (children.empty()) return OgawaRef{0};
    OgawaRef ref{m_position};
    const uint64_t count = children.size();
    write(&count, 8);
    for (const OgawaRef& child : children) write(&child.raw, 8);
    return ref;
}

void OgawaWriter::close(OgawaRef root) {
    uint8_t head[kHeaderSize] = {'O', 'g', 'a', 'w', 'a', kFrozen, 0, 1};
    std::memcpy(head + 8, &root.raw, 8);
    // pwrite replaces the 16 bytes at the start in place, after the whole tree has been written.
    if (::pwrite(m_fd, head, kHeaderSize, 0) != static_cast<ssize_t>(kHeaderSize))
        fail(std::string("writing the Ogawa header failed: ") + std::strerror(errno));
    const int rc = ::close(m_fd);
    // Cleared before the result is tested, so the destructor does not close the descriptor a
    // second time when this throws.
    m_fd = -1;
    if (rc != 0) fail(std::string("closing the Ogawa file failed: ") + std::strerror(errno));
}

}  // namespace kxabc
