/*
 * Decodes the index of a pack into a map from name to entry and serves the entries as streams.
 * Both constructors run load(), which finds the index through the length at the pack's end and
 * walks its records in order. The index holds neither offsets nor keystream states, so load()
 * derives both by adding up the stored sizes of the records before. openForReading() passes them
 * to a PackFileInputStream over a source of its own and inflates the result where the entry asks
 * for it. Queries only look at the finished map.
 */
#include "sources/VerrinLib/io/pack_file_vfs.h"

#include <algorithm>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/deflate_stream.h"
#include "sources/VerrinLib/io/pack_file_vfs_scrambling.h"
#include "sources/VerrinLib/io/text_stream.h"
#include "sources/VerrinLib/string/formatting.h"

namespace Verrin {

namespace {

using Io::Path;
using Io::SeekableBinaryInputStream;

const char16_t kLoadFailed[] = u"Could not load object from the stream.";

// A little-endian value of N bytes, or empty when the stream ends first.
template <class T>
Optional<T> readLittleEndian(Io::BinaryInputStream& in) {
    unsigned char bytes[sizeof(T)];
    if (in.read(bytes, sizeof(T)) != static_cast<int64_t>(sizeof(T))) return nullOptional;
    uint64_t value = 0;
    // Going from the last byte to the first makes the result independent of the machine's byte
    // order: 21 85 54 36 gives 0x36548521.
    for (size_t i = sizeof(T); i-- > 0;) value = (value << 8) | bytes[i];
    return static_cast<T>(value);
}

template <class T>
T requireLittleEndian(Io::BinaryInputStream& in) {
    const Optional<T> value = readLittleEndian<T>(in);
    if (!value) throw Exception(kLoadFailed);
    return *value;
}

// Gives an empty block a non-null address; it is passed with size 0, so the byte itself is never
// content.
const std::byte kNoPackBytes{};

}  // namespace

PackFileInputStream::PackFileInputStream(AutoPtr<SeekableBinaryInputStream> inner, uint64_t start,
                                         int64_t size, uint64_t initialState)
    : m_inner(std::move(inner)),
      m_start(start),
      m_size(size),
      m_initialState(initialState),
      m_state(initialState) {
    // readImpl() reads from wherever the inner stream stands, so it has to stand at the start of
    // the range before the first read.
    m_inner->seekg(static_cast<int64_t>(m_start), Io::SeekOrigin::Begin);
}

PackFileInputStream::~PackFileInputStream() = default;

// Requests are cut to the range: at position 299 of 300, asking for 7 bytes gives 1 and marks the
// end. The keystream steps only over bytes that arrived, which keeps m_state equal to the initial
// state advanced m_position times.
int64_t PackFileInputStream::readImpl(void* destination, int64_t count) {
    int64_t k = std::min(m_size - m_position, count);
    if (k > 0) k = m_inner->read(destination, k);
    k = std::max<int64_t>(k, 0);
    m_position += k;
    // A read that exactly reaches the end does not set the flag; the next one, which comes up
    // short, does.
    if (k < count) m_atEnd = true;
    Io::Detail::scramblePackBytes(m_state, static_cast<unsigned char*>(destination), k);
    return k;
}

void PackFileInputStream::seekgImpl(int64_t offset, Io::SeekOrigin origin) {
    int64_t target = 0;
    switch (origin) {
        case Io::SeekOrigin::Begin:
            target = offset;
            break;
        case Io::SeekOrigin::Current:
            target = m_position + offset;
            break;
        case Io::SeekOrigin::End:
            target = m_size + offset;
            break;
        default:
            Verrin::Detail::throwStopException("io\\PackFileVfs", 54);
    }
    // The position just after the last byte is allowed. The check precedes every change, so a
    // refused seek leaves position, keystream and end flag alone.
    if (target < 0 || target > m_size) throw Exception(u"Error seeking packed file stream");
    m_position = target;
    m_inner->seekg(static_cast<int64_t>(m_start) + target, Io::SeekOrigin::Begin);
    // States are only ever stepped forwards, so even a short step back has to start again from the
    // initial state.
    m_state = Io::Detail::advancePackState(m_initialState, target);
    m_atEnd = false;
}

PackFileVfs::PackFileVfs(const Io::Path& pack) : ArchiveVfs(pack) { load(); }

PackFileVfs::PackFileVfs(ArrayView<const std::byte> bytes) : ArchiveVfs(bytes) { load(); }

PackFileVfs::~PackFileVfs() = default;

AutoPtr<SeekableBinaryInputStream> PackFileVfs::openSource() const {
    if (const Path* path = source().getIf<Path>())
        return AutoPtr<SeekableBinaryInputStream>(makeAutoPtr<Io::FileInputStream>(*path).release());
    const ArrayView<const std::byte>& bytes = *source().getIf<ArrayView<const std::byte>>();
    return AutoPtr<SeekableBinaryInputStream>(
        makeAutoPtr<Io::MemoryInputStream>(bytes.size() > 0 ? bytes.data() : &kNoPackBytes, bytes.size())
            .release());
}

// Every value of the index is checked before it is used: the sizes drive the keystream
// stepping and the allocations, the offsets the reads.
void PackFileVfs::load() {
    AutoPtr<SeekableBinaryInputStream> in = openSource();
    if (requireLittleEndian<uint32_t>(*in) != Io::Detail::kPackGuard)
        throw Exception(String(u"checkGuard() failed. Guard: ") + Str::toDecimal(Io::Detail::kPackGuard));
    m_seed = requireLittleEndian<uint32_t>(*in);
    in->seekg(-8, Io::SeekOrigin::End);
    m_indexLength = requireLittleEndian<int64_t>(*in);
    // Reading the trailer left the stream at the end, so its position is the length of the pack.
    const int64_t length = in->tellg();
    // The 16 bytes are header and trailer. Passing this check means that m_indexOffset is at least
    // 8.
    if (m_indexLength < 0 || m_indexLength > length - 16) throw Exception(kLoadFailed);
    // A 60-byte pack with a 39-byte index has it at 60 - 39 - 8 = 13, straight after 5 bytes of
    // entry data.
    m_indexOffset = length - m_indexLength - 8;
    in.reset();
    // A pack without entries has no deflated block at all, so there is nothing to inflate.
    if (m_indexLength == 0) return;

    // The index and the first entry both start from this state; the index does not continue the
    // keystream of the entries.
    const uint64_t initial = Io::Detail::initialPackState(m_seed);
    Io::DeflateInputStream index(AutoPtr<Io::BinaryInputStream>(
        makeAutoPtr<PackFileInputStream>(openSource(), static_cast<uint64_t>(m_indexOffset), m_indexLength,
                                         initial)
            .release()));
    int64_t offset = 8;
    uint64_t state = initial;
    int64_t number = 0;
    // Names end with a zero byte. The loop stops when no further name can be read.
    while (Optional<String> name = Io::readLineUtf8(index, 0)) {
        const int64_t storedSize = requireLittleEndian<int64_t>(index);
        const int64_t contentSize = requireLittleEndian<int64_t>(index);
        const uint8_t compressed = requireLittleEndian<uint8_t>(index);
        // Comparing with the space left, instead of adding to offset, cannot overflow on a huge
        // size. offset never passes m_indexOffset, so the difference is not negative.
        if (storedSize < 0 || contentSize < 0 || storedSize > m_indexOffset - offset)
            throw Exception(kLoadFailed);
        // find() looks up the same generic form, so both sides must convert alike.
        String path = Path(std::move(*name)).genericStr();
        Entry& entry = m_entries[path];
        // A repeated name replaces the earlier entry, but the earlier record still counts in
        // offset, state and number.
        entry = Entry{std::move(path), storedSize, contentSize, offset, state, number, compressed != 0};
        // After a first entry of 5 bytes, the second starts at offset 13 with a state 5 steps on.
        state = Io::Detail::advancePackState(state, storedSize);
        offset += storedSize;
        ++number;
    }
}

// Looks at the guard alone, so load() may still refuse a file accepted here. A file that is too
// short or cannot be opened gives false, not an exception.
bool PackFileVfs::isPackFile(const Io::Path& path) {
    try {
        Io::FileInputStream in(path);
        const Optional<uint32_t> guard = readLittleEndian<uint32_t>(in);
        return guard && *guard == Io::Detail::kPackGuard;
    } catch (const Exception&) {
        return false;
    }
}

const PackFileVfs::Entry* PackFileVfs::find(const Io::Path& path) const {
    const auto it = m_entries.find(path.genericStr());
    // The pointer leads into m_entries and stays good because nothing changes the map after
    // load().
    return it == m_entries.end() ? nullptr : &it->second;
}

bool PackFileVfs::fileExists(const Io::Path& path) const { return find(path) != nullptr; }

Optional<Io::FileId> PackFileVfs::fileId(const Io::Path& path) {
    const Entry* entry = find(path);
    if (!entry) return nullOptional;
    return Io::FileId::createPseudoId(static_cast<uint64_t>(entry->number), getVfsId());
}

Optional<int64_t> PackFileVfs::fileSize(const Io::Path& path) {
    const Entry* entry = find(path);
    if (!entry) return nullOptional;
    // This is the size the index claims; for a deflated entry it is put to the test only when the
    // entry is opened.
    return entry->contentSize;
}

Stack<Io::Path> PackFileVfs::getFiles(const Io::Path& directory, Flags<Io::GetFiles> flags,
                                      ArrayView<const String> patterns) {
    const Io::Detail::ArchiveListing listing(directory, flags, patterns);
    Stack<Path> found;
    for (const auto& item : m_entries) {
        const Path path(item.first);
        if (listing.placed(path) && listing.matches(path.extension())) found.add(path);
    }
    return found;
}

AutoPtr<SeekableBinaryInputStream> PackFileVfs::openForReading(const Io::Path& path) {
    const Entry* entry = find(path);
    if (!entry) throw Exception::fileAccess(path);
    AutoPtr<PackFileInputStream> stored = makeAutoPtr<PackFileInputStream>(
        openSource(), static_cast<uint64_t>(entry->dataOffset), entry->storedSize, entry->keyState);
    if (!entry->compressed) return AutoPtr<SeekableBinaryInputStream>(stored.release());
    // A content shorter than recorded is damage, never a block with an unwritten tail.
    Io::DeflateInputStream inflated{AutoPtr<Io::BinaryInputStream>(stored.release())};
    Optional<Array<std::byte>> content = Io::Detail::readExactly(inflated, entry->contentSize);
    if (!content) throw Exception(u"Error while uncompressing data");
    return AutoPtr<SeekableBinaryInputStream>(
        makeAutoPtr<Io::ArrayInputStream>(std::move(*content)).release());
}

}  // namespace Verrin
