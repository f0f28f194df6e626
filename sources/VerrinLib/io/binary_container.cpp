/*
 * Stores numbered data streams in one file behind a fixed-size header. Writers append content at
 * the end of the data and then record its offset and size in the stream's record set; finalizing
 * appends an index of those record sets, then the index's own record set, and rewrites the header
 * to point at it. Reading follows the same chain backwards. The streams and lists handed out share
 * one Impl with the container, whose recursive mutex guards file positions and bookkeeping. A
 * container has to be finalized for its index to be written.
 */
#include "sources/VerrinLib/io/binary_container.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/deflate_stream.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/thread/locks.h"

namespace Verrin {

namespace {

// The fields take 48 bytes (8 + 2 + 2 + 4 + four times 8); the other 208 are filler. Content
// cannot start before this offset.
constexpr int64_t kHeaderSize = 256;
constexpr int64_t kBufferSize = 4096;

[[noreturn]] void containerCorrupted() { throw Exception(u"The container appears to be corrupted."); }
[[noreturn]] void notOpenForReading() { throw Exception(u"The container is not open for reading."); }
[[noreturn]] void notOpenForWriting() { throw Exception(u"The container is not open for writing."); }

String quotedDescription(const BinaryContainer::DataStream& stream) {
    return stream.getDescription().view().quoted();
}

// Where blocks must end: at the preview, else the XMP block, else the end, and never beyond the
// end, so that an offset of a damaged header cannot make room for a block that is not there.
int64_t contentLimit(const BinaryContainer::Header& h, int64_t size) {
    return std::min(size, h.previewOffset > 0 ? h.previewOffset : h.xmpOffset > 0 ? h.xmpOffset : size);
}

// An empty block is valid only at offset 0. For the rest, the size is compared with limit -
// offset, because offset + size could overflow on damaged input. With limit 1000 and offset 900, a
// size of 100 fits and 101 does not.
bool blockOutside(int64_t offset, int64_t size, int64_t limit) {
    if (size < 0) return true;
    if (size == 0) return offset != 0;
    return offset < kHeaderSize || offset > limit || size > limit - offset;
}

}  // namespace

using Compression = BinaryContainer::Compression;
using DataStream = BinaryContainer::DataStream;

// ---- Records

BinaryContainer::StreamRecord::~StreamRecord() = default;

void BinaryContainer::ContentBlockRecord::serialize(ISerializer& s) const {
    s.serializeObject("block", [&] {
        s.serialize("offset", offset);
        s.serialize("size", size);
    });
}

void BinaryContainer::ContentBlockRecord::deserialize(IDeserializer& d) {
    d.deserializeObject("block", [&] {
        d.deserialize("offset", offset);
        d.deserialize("size", size);
    });
    // blockOutside() accepts an empty block only at offset 0, so an offset stored with no bytes is
    // cleared.
    if (size == 0) offset = 0;
}

void BinaryContainer::CompressionRecord::serialize(ISerializer& s) const {
    s.serializeObject("compression", [&] {
        s.serialize("method", static_cast<uint8_t>(method));
        s.serialize("size", uncompressedSize);
    });
}

void BinaryContainer::CompressionRecord::deserialize(IDeserializer& d) {
    uint8_t m = 0;
    d.deserializeObject("compression", [&] {
        d.deserialize("method", m);
        d.deserialize("size", uncompressedSize);
    });
    // The value is not checked here. A method that is not known is reported when the stream is
    // opened, so the rest of the index stays readable.
    method = static_cast<Compression>(m);
}

void BinaryContainer::NameRecord::serialize(ISerializer& s) const { s.serialize("name", name.genericStr()); }

void BinaryContainer::NameRecord::deserialize(IDeserializer& d) {
    String text;
    d.deserialize("name", text);
    name = Io::Path(std::move(text));
}

void BinaryContainer::ContentTypeRecord::serialize(ISerializer& s) const {
    s.serialize("type", contentType.str());
}

void BinaryContainer::ContentTypeRecord::deserialize(IDeserializer& d) {
    String text;
    d.deserialize("type", text);
    contentType = Io::ContentType(std::move(text));
}

void BinaryContainer::ContentVersionRecord::serialize(ISerializer& s) const {
    s.serialize("version", version);
}

void BinaryContainer::ContentVersionRecord::deserialize(IDeserializer& d) {
    d.deserialize("version", version);
}

// Writes the bytes back as they were read, one per list element, so a record whose id has no type
// here survives a rewrite of the index.
void BinaryContainer::UnknownRecord::serialize(ISerializer& s) const {
    s.enterList("bytes", bytes.size());
    for (std::byte b : bytes) s.serializeUnsigned(static_cast<uint8_t>(b), 1);
    s.endGroup("bytes", GroupType::List);
}

void BinaryContainer::UnknownRecord::deserialize(IDeserializer& d) {
    const int64_t count = d.enterList("bytes");
    // The binary reader bounds the count by the bytes that may follow; an unknown count is no
    // byte list of this encoding.
    if (count < 0 || count > INT32_MAX) throw Exception(u"The binary stream is corrupted.");
    bytes.clear();
    for (int64_t i = 0; i < count; ++i) bytes.add(static_cast<std::byte>(d.deserializeUnsigned(1)));
    d.endGroup("bytes", GroupType::List);
}

// ---- Record sets

BinaryContainer::StreamHeader::~StreamHeader() = default;

// Binary search for the first entry whose id is not below the given one, or the entry count if
// there is none. It needs m_records sorted by id. With ids 2, 5, 9, looking for 6 gives index 2,
// which is also where 6 would be inserted.
int32_t BinaryContainer::StreamHeader::lowerBound(uint16_t id) const {
    int32_t lo = 0, hi = m_records.size();
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (m_records[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Null when the id is absent. The set keeps ownership of the record.
BinaryContainer::StreamRecord* BinaryContainer::StreamHeader::getRecord(uint16_t id) const {
    const int32_t i = lowerBound(id);
    return i < m_records.size() && m_records[i].id == id ? m_records[i].record.get() : nullptr;
}

// An id occurs at most once. If it is present already, the existing record is returned and the new
// one is dropped, so of two equal ids in a file the first wins. Inserting at the lower bound keeps
// the order that the search depends on.
BinaryContainer::StreamRecord* BinaryContainer::StreamHeader::addRecord(uint16_t id,
                                                                        AutoPtr<StreamRecord> record) {
    const int32_t i = lowerBound(id);
    if (i < m_records.size() && m_records[i].id == id) return m_records[i].record.get();
    return m_records.insert(i, Entry{id, std::move(record)}).record.get();
}

bool BinaryContainer::StreamHeader::removeRecord(uint16_t id) {
    const int32_t i = lowerBound(id);
    if (i >= m_records.size() || m_records[i].id != id) return false;
    m_records.removeAt(i);
    return true;
}

namespace {

// Builds a T and hands its ownership to a pointer of the base type B.
template <class B, class T, class... A>
AutoPtr<B> makeOwned(A&&... args) {
    return AutoPtr<B>(makeAutoPtr<T>(std::forward<A>(args)...).release());
}

// Chooses the record type from the stored id. recordOf() casts without a check, so an id and its
// type here must match the kId of that class. The fallback keeps the id, which the class alone
// could not supply.
AutoPtr<BinaryContainer::StreamRecord> makeRecord(uint16_t id) {
    using C = BinaryContainer;
    switch (id) {
        case C::ContentBlockRecord::kId:
            return makeOwned<C::StreamRecord, C::ContentBlockRecord>();
        case C::CompressionRecord::kId:
            return makeOwned<C::StreamRecord, C::CompressionRecord>();
        case C::NameRecord::kId:
            return makeOwned<C::StreamRecord, C::NameRecord>();
        case C::ContentTypeRecord::kId:
            return makeOwned<C::StreamRecord, C::ContentTypeRecord>();
        case C::ContentVersionRecord::kId:
            return makeOwned<C::StreamRecord, C::ContentVersionRecord>();
        default:
            return makeOwned<C::StreamRecord, C::UnknownRecord>(id);
    }
}

template <class R>
R* recordOf(const BinaryContainer::StreamHeader& h) {
    return static_cast<R*>(h.getRecord(R::kId));
}

// Returns the record of type R, adding an empty one if needed. A new record is built on each call,
// and addRecord() discards it when the id exists.
template <class R>
R& ensureRecord(BinaryContainer::StreamHeader& h) {
    return *static_cast<R*>(h.addRecord(R::kId, makeOwned<BinaryContainer::StreamRecord, R>()));
}

}  // namespace

void BinaryContainer::StreamHeader::serialize(ISerializer& s) const {
    s.enterList("records", m_records.size());
    // The id goes ahead of the record's fields because the reader needs it to choose the type.
    // Entries are written in ascending id.
    for (const Entry& e : m_records) {
        s.serialize("id", e.id);
        e.record->serialize(s);
    }
    s.endGroup("records", GroupType::List);
}

void BinaryContainer::StreamHeader::deserialize(IDeserializer& d) {
    m_records.clear();
    const int64_t count = d.enterList("records");
    Detail::inGroup(d, "records", GroupType::List, [&] {
        // A negative count means the list's length was not stored, so reading goes on until the
        // end of the list is met.
        for (int64_t i = 0; count < 0 ? !d.isEndOfList(nullptr) : i < count; ++i) {
            uint16_t id = 0;
            d.deserialize("id", id);
            AutoPtr<StreamRecord> record = makeRecord(id);
            record->deserialize(d);
            addRecord(id, std::move(record));
        }
    });
}

// ---- Container state

struct BinaryContainer::Impl : EnableSharedFromThis<Impl> {
    AutoPtr<Io::SeekableBinaryInputStream> input;
    AutoPtr<Io::SeekableBinaryOutputStream> output;
    Io::ReplacingFileOutputStream* replacing = nullptr;  // output, when it saves a path
    // Recursive because locked methods call one another: finalize() reaches writeAt() through
    // writeWaiting().
    mutable RecursiveMutex mutex;
    int64_t size = 0;  // read: the input's length; written: the end of data
    // Container offsets count from where the stream stood when it was opened, so a container may
    // begin in the middle of a larger stream.
    int64_t inputStart = 0;
    int64_t outputStart = 0;
    // Where the input stands after the last read, or -1 if that is not known, which forces a seek.
    // lastWritten does the same for the output.
    int64_t lastRead = -1;
    int64_t lastWritten = -1;
    // Streams with an open writer; a stream may appear here once.
    Array<DataStream*> writing;
    // The one writer that appends straight to the output. Its range grows at the end of the data,
    // so while it is set other writers collect their bytes in memory.
    DataStream* direct = nullptr;
    struct Waiting {
        SharedPtr<DataStream> stream;
        Array<std::byte> bytes;
    };
    // Finished contents that could not be appended because a direct writer held the end of the
    // file.
    Array<Waiting> waiting;
    Header header;
    bool headerDirty = false;
    // Stream number 0. Its content is the list of the other streams' record sets.
    SharedPtr<DataStream> index;
    SharedPtr<DataStreamList> list;
    Array<std::byte> preview;
    Array<std::byte> xmp;

    using Lock = std::lock_guard<RecursiveMutex>;

    int64_t readAt(int64_t offset, void* to, int64_t n) {
        Lock lock(mutex);
        if (!input) notOpenForReading();
        const int64_t at = inputStart + offset;
        if (at != lastRead) input->seekg(at, Io::SeekOrigin::Begin);
        // Cleared before the read, so that an exception leaves the position marked as unknown and
        // the next read seeks.
        lastRead = -1;
        const int64_t got = input->read(to, n);
        lastRead = at + got;
        return got;
    }

    void writeAt(int64_t offset, const void* from, int64_t n) {
        Lock lock(mutex);
        if (!output) notOpenForWriting();
        if (n <= 0) return;
        const int64_t at = outputStart + offset;
        if (at != lastWritten) output->seekp(at, Io::SeekOrigin::Begin);
        lastWritten = -1;
        output->write(from, n);
        lastWritten = at + n;
        // Overwriting the header at offset 0 leaves the size as it is; an append moves it on, so
        // size stays the place for the next block.
        size = std::max(size, offset + n);
        if (input) {
            // The reader of the same file must see these bytes: nothing stays buffered, and its
            // next read seeks, which drops what its own buffer holds.
            output->flush();
            lastRead = -1;
        }
    }

    // Fills the array with exactly n bytes or reports corruption. The upper bound comes from the
    // 32-bit count of the array, and n of zero or less gives an empty one.
    void readExactly(int64_t offset, Array<std::byte>& to, int64_t n) {
        to.clear();
        if (n <= 0) return;
        if (n > INT32_MAX) containerCorrupted();
        to.reserve(static_cast<int32_t>(n));
        for (int64_t i = 0; i < n; ++i) to.emplace();
        if (readAt(offset, to.data(), n) != n) containerCorrupted();
    }

    void openInput() {
        inputStart = input->tellg();
        // Seeks to the end to learn the length, then goes back to the start.
        input->seekg(0, Io::SeekOrigin::End);
        size = input->tellg() - inputStart;
        input->seekg(inputStart, Io::SeekOrigin::Begin);
        lastRead = inputStart;
        uint8_t bytes[kHeaderSize];
        const int64_t got = readAt(0, bytes, kHeaderSize);
        Io::MemoryInputStream in(bytes, got);
        BinaryDeserializer d(in, got);
        Header h;
        d.deserializeData(h.magic, 8);
        h.version = static_cast<uint16_t>(d.deserializeUnsigned(2));
        h.reserved1 = static_cast<uint16_t>(d.deserializeUnsigned(2));
        h.reserved2 = static_cast<uint32_t>(d.deserializeUnsigned(4));
        h.indexOffset = d.deserializeInt(8);
        h.indexSize = d.deserializeInt(8);
        h.previewOffset = d.deserializeInt(8);
        h.xmpOffset = d.deserializeInt(8);
        uint8_t reserved[kHeaderSize - 48];
        d.deserializeData(reserved, sizeof reserved);
        if (std::memcmp(h.magic, Header().magic, 8) != 0)
            throw Exception(u"This is not the container you are looking for.");
        if (h.version != 1) throw Exception(u"Unknown version of the container.");
        // Taken from the offsets as stored, before the preview and XMP offsets are tidied below.
        const int64_t limit = contentLimit(h, size);
        const bool badIndex = h.indexSize < 0 || (h.indexSize == 0 && h.indexOffset != 0) ||
                              (h.indexSize > 0 && blockOutside(h.indexOffset, h.indexSize, limit));
        if (badIndex) containerCorrupted();
        const int64_t indexEnd = h.indexOffset + h.indexSize;
        // A preview offset that overlaps the index or lies beyond the end is treated as no preview
        // instead of failing the whole container. The XMP offset below is handled likewise and
        // must not precede the preview.
        if (h.previewOffset != 0 && (h.previewOffset < indexEnd || h.previewOffset > size))
            h.previewOffset = 0;
        if (h.xmpOffset != 0 && (h.xmpOffset < std::max(indexEnd, h.previewOffset) || h.xmpOffset > size))
            h.xmpOffset = 0;
        header = h;
        headerDirty = false;
        // The blocks have no stored size: each ends where the next begins. With a size of 1000, a
        // preview at 700 and XMP at 900, the preview has 200 bytes and the XMP 100.
        if (h.xmpOffset > 0) readExactly(h.xmpOffset, xmp, size - h.xmpOffset);
        if (h.previewOffset > 0)
            readExactly(h.previewOffset, preview, (h.xmpOffset > 0 ? h.xmpOffset : size) - h.previewOffset);
    }

    void openOutput() {
        outputStart = output->tellp();
        lastWritten = outputStart;
        // With an input the header read from the file is kept. Otherwise a fresh header is written
        // at once, which moves size to 256, so that the first content lands behind it.
        if (!input) {
            header = Header();
            headerDirty = true;
            size = 0;
            writeHeader();
        }
    }

    void writeHeader() {
        // The offset is taken before writeAt() moves size on. With size 5000 and a preview of 300
        // bytes, the preview is at 5000 and the XMP at 5300. openInput() relies on this order.
        header.previewOffset = preview.size() > 0 ? size : 0;
        if (preview.size() > 0) writeAt(size, preview.data(), preview.size());
        header.xmpOffset = xmp.size() > 0 ? size : 0;
        if (xmp.size() > 0) writeAt(size, xmp.data(), xmp.size());
        Io::ArrayOutputStream bytes;
        {
            BinarySerializer s(bytes);
            s.serializeData(header.magic, 8);
            s.serializeUnsigned(header.version, 2);
            s.serializeUnsigned(header.reserved1, 2);
            s.serializeUnsigned(header.reserved2, 4);
            s.serializeInt(header.indexOffset, 8);
            s.serializeInt(header.indexSize, 8);
            s.serializeInt(header.previewOffset, 8);
            s.serializeInt(header.xmpOffset, 8);
            uint8_t reserved[kHeaderSize - 48];
            std::memset(reserved, 0xff, sizeof reserved);
            s.serializeData(reserved, sizeof reserved);
        }
        // The header goes out last, after the blocks it points to. When a file is edited in place,
        // its old header still points at the old index until this write.
        writeAt(0, bytes.data().data(), bytes.data().size());
        headerDirty = false;
    }

    // Waiting contents go out in ascending stream number, so that equal work writes equal bytes.
    void writeWaiting() {
        Lock lock(mutex);
        // Appending while a direct writer is open would land inside the range it is still
        // extending, so the contents wait until it has left.
        if (direct || waiting.empty()) return;
        std::sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
            return a.stream->getNumber() < b.stream->getNumber();
        });
        Array<Waiting> all = std::move(waiting);
        waiting = Array<Waiting>();
        for (Waiting& w : all) {
            auto& block = ensureRecord<ContentBlockRecord>(w.stream->header());
            // Empty content gets offset 0, the one offset blockOutside() allows for it. The block
            // record is changed only after the bytes have been written.
            const int64_t at = w.bytes.size() > 0 ? size : 0;
            writeAt(at, w.bytes.data(), w.bytes.size());
            block.offset = at;
            block.size = w.bytes.size();
        }
    }

    void readIndex() {
        // Reading takes two steps: the header locates the record set of the index stream, and that
        // record set locates the content holding the streams' own record sets.
        index = makeSharedPtr<DataStream>(sharedFromThis(), 0);
        {
            Array<std::byte> bytes;
            readExactly(header.indexOffset, bytes, header.indexSize);
            // A memory stream needs an address even for no bytes.
            Io::MemoryInputStream in(bytes.size() > 0 ? static_cast<const void*>(bytes.data()) : &bytes,
                                     bytes.size());
            BinaryDeserializer d(in, bytes.size());
            index->header().deserialize(d);
        }
        AutoPtr<Io::BinaryInputStream> in = index->openForReading();
        BinaryDeserializer d(*in, index->getSize());
        const uint64_t first = d.deserializeUnsigned(8);
        // Number 0 belongs to the index stream, so the listed streams cannot start there.
        if (first == 0) containerCorrupted();
        SharedPtr<DataStreamList> streams =
            makeSharedPtr<DataStreamList>(sharedFromThis(), static_cast<int64_t>(first));
        const int64_t count = d.enterList("streams");
        Detail::inGroup(d, "streams", GroupType::List, [&] {
            for (int64_t i = 0; count < 0 ? !d.isEndOfList(nullptr) : i < count; ++i) {
                // Numbers are not stored per stream; they follow from the position. With first = 1
                // the third stream gets number 3.
                auto stream = makeSharedPtr<DataStream>(sharedFromThis(), static_cast<int64_t>(first + i));
                stream->header().deserialize(d);
                streams->m_streams.add(std::move(stream));
            }
        });
        // Set once the whole index has been read, so after a failure getDataStreamList() finds no
        // list and tries again.
        list = std::move(streams);
    }

    void finalize() {
        Lock lock(mutex);
        if (!writing.empty())
            throw Exception(u"Stream " + quotedDescription(*writing[0]) + u" is still open for writing.");
        // A container written without ever asking for its list still gets an index, with no
        // streams in it.
        if (!input && !list) list = makeSharedPtr<DataStreamList>(sharedFromThis(), 1);
        if (output) {
            // Must come before the index is written, because this is what gives the waiting
            // streams their offsets and sizes.
            writeWaiting();
            if (list) {
                if (!index) index = makeSharedPtr<DataStream>(sharedFromThis(), 0);
                // The index is written like an ordinary stream, so it goes through the same
                // buffering and block bookkeeping.
                AutoPtr<FrontendOutputStream> out = index->openForWriting();
                {
                    BinarySerializer s(*out);
                    s.serializeUnsigned(static_cast<uint64_t>(list->m_firstNumber), 8);
                    s.enterList("streams", list->m_streams.size());
                    for (const SharedPtr<DataStream>& stream : list->m_streams) stream->header().serialize(s);
                    s.endGroup("streams", GroupType::List);
                }
                // Closed explicitly: this sets the index's own block record, which is serialized
                // next, and lets errors through that the destructor would just log.
                out->close();
            }
            if (index) {
                // Points at the record set of the index stream, not at its content, which was
                // written just before.
                header.indexOffset = size;
                Io::ArrayOutputStream bytes;
                {
                    BinarySerializer s(bytes);
                    index->header().serialize(s);
                }
                writeAt(size, bytes.data().data(), bytes.data().size());
                header.indexSize = bytes.data().size();
                writeHeader();
            } else if (headerDirty) {
                // No index was loaded, so just the preview or XMP changed; the stored index offset
                // stays in use.
                writeHeader();
            }
            output->flush();
            // The new file takes the place of the old one only after everything has been written
            // and flushed.
            if (replacing) replacing->commit();
        }
        close();
    }

    // Without finalizing: a path being saved keeps its previous file.
    void close() noexcept {
        Lock lock(mutex);
        // Streams and lists hold shared pointers to this Impl, and it holds them. Dropping them
        // here breaks that cycle; without it the memory would never be released.
        index = SharedPtr<DataStream>();
        list = SharedPtr<DataStreamList>();
        waiting.clear();
        input.reset();
        // An output that replaces a file is not flushed, since without commit() its content is not
        // meant to be kept.
        if (output && !replacing) {
            try {
                output->flush();
            } catch (const std::exception& e) {
                Io::logDroppedStreamError("BinaryContainer::close", e.what());
            }
        }
        replacing = nullptr;
        output.reset();
    }
};

// ---- Content streams

namespace {

// A window of the container file.
class BackendInputStream : public Io::BinaryInputStream {
public:
    // Shares ownership of the Impl, so the stream may outlive the container object. Once the
    // container is closed, reading throws because the input is gone.
    BackendInputStream(SharedPtr<BinaryContainer::Impl> container, int64_t offset, int64_t size)
        : m_container(std::move(container)), m_offset(offset), m_size(size) {}

    int64_t readImpl(void* destination, int64_t size) override {
        const int64_t n = std::min(size, m_size - m_position);
        // After one short read the stream counts as ended, so a truncated file gives fewer bytes
        // instead of repeated attempts.
        if (n <= 0 || m_short) return 0;
        const int64_t got = m_container->readAt(m_offset + m_position, destination, n);
        m_position += got;
        if (got < n) m_short = true;
        return got;
    }
    bool eofImpl() override { return m_short || m_position >= m_size; }

private:
    SharedPtr<BinaryContainer::Impl> m_container;
    int64_t m_offset;
    int64_t m_size;
    int64_t m_position = 0;
    bool m_short = false;
};

// Adds buffering and stops at the size recorded for the stream, even if the stream beneath could
// deliver more. It ends earlier if that one runs out.
class FrontendInputStream : public Io::BufferedInputStream {
public:
    FrontendInputStream(AutoPtr<Io::BinaryInputStream> inner, int64_t size)
        : BufferedInputStream(kBufferSize), m_inner(std::move(inner)), m_remaining(size) {}

protected:
    int64_t readUnbuffered(void* destination, int64_t size) override {
        const int64_t n = std::min(size, m_remaining);
        if (n <= 0) return 0;
        const int64_t got = m_inner->read(destination, n);
        m_remaining -= got;
        return got;
    }
    bool eofUnbuffered() override { return m_remaining <= 0 || m_inner->eof(); }

private:
    AutoPtr<Io::BinaryInputStream> m_inner;
    int64_t m_remaining;
};

}  // namespace

class BinaryContainer::BackendOutputStream : public Io::BinaryOutputStream {
public:
    BackendOutputStream(SharedPtr<Impl> container, SharedPtr<DataStream> stream)
        : m_container(std::move(container)), m_stream(std::move(stream)) {
        Impl& c = *m_container;
        Impl::Lock lock(c.mutex);
        DataStream* s = m_stream.get();
        // Two writers on one stream would compete for its block record.
        if (std::find(c.writing.begin(), c.writing.end(), s) != c.writing.end())
            throw Exception(u"Stream " + quotedDescription(*s) + u" is already open for writing.");
        c.writing.add(s);
        // The first writer to arrive claims the end of the file and writes straight there. Any
        // other one collects its bytes in m_memory until finish().
        if (!c.direct) {
            c.direct = s;
            m_direct = true;
            m_start = c.size;
        }
    }
    // Unfinished: the stream keeps its previous content.
    ~BackendOutputStream() override {
        if (!m_finished) leave();
    }

    void writeImpl(const void* source, int64_t size) override {
        if (m_direct)
            m_container->writeAt(m_start + m_written, source, size);
        else
            m_memory.write(source, size);
        m_written += size;
    }

    void finish() {
        Impl& c = *m_container;
        Impl::Lock lock(c.mutex);
        // Set first, so that the destructor does not leave a second time.
        m_finished = true;
        leave();
        if (m_direct) {
            // The record is switched to the new range only now. Bytes written by an abandoned
            // stream are not referred to by any record.
            auto& block = ensureRecord<ContentBlockRecord>(m_stream->header());
            block.offset = m_written > 0 ? m_start : 0;
            block.size = m_written;
            return;
        }
        const ArrayView<const std::byte> bytes = m_memory.data();
        Array<std::byte> content;
        content.reserve(static_cast<int32_t>(bytes.size()));
        for (std::byte b : bytes) content.add(b);
        // A stream has at most one waiting entry: writing it again before the first content went
        // out replaces that content.
        for (Impl::Waiting& w : c.waiting)
            if (w.stream == m_stream) {
                w.bytes = std::move(content);
                return;
            }
        c.waiting.add(Impl::Waiting{m_stream, std::move(content)});
    }

private:
    // Frees the stream for another writer and, if this one was direct, the end of the file. It
    // runs from the destructor too, so it must not throw.
    void leave() noexcept {
        Impl& c = *m_container;
        Impl::Lock lock(c.mutex);
        for (int32_t i = 0; i < c.writing.size(); ++i)
            if (c.writing[i] == m_stream.get()) {
                c.writing.removeAt(i);
                break;
            }
        if (m_direct && c.direct == m_stream.get()) c.direct = nullptr;
    }

    SharedPtr<Impl> m_container;
    SharedPtr<DataStream> m_stream;
    bool m_direct = false;
    bool m_finished = false;
    int64_t m_start = 0;
    int64_t m_written = 0;
    Io::ArrayOutputStream m_memory;
};

BinaryContainer::FrontendOutputStream::FrontendOutputStream(SharedPtr<DataStream> stream,
                                                            AutoPtr<BackendOutputStream> backend,
                                                            AutoPtr<Io::BinaryOutputStream> deflate)
    : BufferedOutputStream(kBufferSize),
      m_stream(std::move(stream)),
      m_backend(std::move(backend)),
      m_deflate(std::move(deflate)) {}

// Going out of scope completes the stream just as close() does, but an error is logged because a
// destructor cannot pass it on. Call close() to see failures.
BinaryContainer::FrontendOutputStream::~FrontendOutputStream() {
    if (m_closed) return;
    try {
        close();
    } catch (const std::exception& e) {
        Io::logDroppedStreamError("BinaryContainer::FrontendOutputStream::~FrontendOutputStream", e.what());
    }
}

void BinaryContainer::FrontendOutputStream::close() {
    if (m_closed) return;
    try {
        // The buffer has to go out before m_closed is set, as writeUnbuffered() refuses a closed
        // stream.
        flushBuffer();
        m_closed = true;
        if (auto* compression = recordOf<CompressionRecord>(m_stream->header()))
            compression->uncompressedSize = m_written;
        // Closing the compressor pushes its last bytes into the backend, so this must precede
        // finish(), which records the compressed size.
        if (m_deflate) static_cast<Io::DeflateOutputStream&>(*m_deflate).close();
        m_backend->finish();
    } catch (...) {
        m_closed = true;
        // The compressor writes into the backend through a reference, so it is destroyed first.
        // The backend then goes without finish() having completed, and its destructor gives up its
        // place among the writers.
        m_deflate.reset();
        m_backend.reset();
        throw;
    }
    m_deflate.reset();
    m_backend.reset();
}

void BinaryContainer::FrontendOutputStream::writeUnbuffered(const void* source, int64_t size) {
    if (m_closed) throw Exception(u"The stream is closed.");
    (m_deflate ? *m_deflate : static_cast<Io::BinaryOutputStream&>(*m_backend)).write(source, size);
    // Counts bytes before compression; close() stores the total as the uncompressed size.
    m_written += size;
}

void BinaryContainer::FrontendOutputStream::flushUnbuffered() {}

// ---- Streams

DataStream::DataStream(SharedPtr<Impl> container, int64_t number)
    : m_container(std::move(container)), m_number(number) {}

DataStream::~DataStream() = default;

Optional<Io::Path> DataStream::getName() const {
    if (const auto* r = recordOf<NameRecord>(m_header)) return r->name;
    return {};
}

// The name if there is one, else the number: stream 3 without a name is "#3". Used in error
// messages.
String DataStream::getDescription() const {
    if (const auto* r = recordOf<NameRecord>(m_header)) return r->name.genericStr();
    return String(u"#") + Str::toDecimal(m_number);
}

// The size after decompression. Without a compression record it is the same as the size of the
// stored block.
int64_t DataStream::getSize() const {
    if (const auto* c = recordOf<CompressionRecord>(m_header)) return c->uncompressedSize;
    return getCompressedSize();
}

int64_t DataStream::getCompressedSize() const {
    const auto* b = recordOf<ContentBlockRecord>(m_header);
    return b ? b->size : 0;
}

Compression DataStream::getCompression() const {
    const auto* c = recordOf<CompressionRecord>(m_header);
    return c ? c->method : Compression::None;
}

Optional<Io::ContentType> DataStream::getContentType() const {
    if (const auto* r = recordOf<ContentTypeRecord>(m_header)) return r->contentType;
    return {};
}

Optional<int> DataStream::getContentVersion() const {
    if (const auto* r = recordOf<ContentVersionRecord>(m_header)) return r->version;
    return {};
}

void DataStream::setContentType(const Io::ContentType& type) {
    ensureRecord<ContentTypeRecord>(m_header).contentType = type;
}

void DataStream::setContentVersion(int version) {
    ensureRecord<ContentVersionRecord>(m_header).version = version;
}

AutoPtr<Io::BinaryInputStream> DataStream::openForReading() {
    Impl& c = *m_container;
    Impl::Lock lock(c.mutex);
    if (!c.input) notOpenForReading();
    for (int32_t i = 0; i < m_header.recordCount(); ++i) {
        const StreamRecord& r = m_header.recordAt(i);
        // The id of an unknown record tells how much it matters: below 0x4000 the content cannot
        // be read without understanding it, from there on it can be ignored for reading.
        if (!r.isKnown() && r.getId() < 0x4000)
            throw Exception(u"Unable to read the stream " + quotedDescription(*this) + u".");
    }
    // Gives waiting content its place in the file, so that the block record read below refers to
    // it.
    if (c.output) c.writeWaiting();
    int64_t offset = 0, size = 0;
    if (const auto* block = recordOf<ContentBlockRecord>(m_header)) {
        offset = block->offset;
        size = block->size;
        if (blockOutside(offset, size, contentLimit(c.header, c.size))) containerCorrupted();
    }
    // Builds the chain from the file outwards: a window on the stored block, a decompressor if
    // needed, then the buffer that limits the reader to the stream's size.
    AutoPtr<Io::BinaryInputStream> inner(
        makeAutoPtr<BackendInputStream>(m_container, offset, size).release());
    switch (getCompression()) {
        case Compression::None:
            break;
        case Compression::Deflate:
            inner = AutoPtr<Io::BinaryInputStream>(
                makeAutoPtr<Io::DeflateInputStream>(std::move(inner)).release());
            break;
        default:
            throw Exception(u"Unknown compression type for stream " + quotedDescription(*this) + u".");
    }
    return AutoPtr<Io::BinaryInputStream>(
        makeAutoPtr<FrontendInputStream>(std::move(inner), getSize()).release());
}

// Without an argument the stream keeps the compression it has. Passing None removes the
// compression record.
AutoPtr<BinaryContainer::FrontendOutputStream> DataStream::openForWriting(Optional<Compression> compression) {
    Impl& c = *m_container;
    Impl::Lock lock(c.mutex);
    if (!c.output) notOpenForWriting();
    // Ids are collected first and removed afterwards, because removing a record during the loop
    // would shift the indexes.
    Array<uint16_t> dropped;
    for (int32_t i = 0; i < m_header.recordCount(); ++i) {
        const StreamRecord& r = m_header.recordAt(i);
        if (r.isKnown()) continue;
        if (r.getId() >= 0xC000)
            throw Exception(u"Unable to write the stream " + quotedDescription(*this) + u".");
        // Unknown ids from 0xC000 forbid writing. Of the others, those with bit 0x4000 are kept
        // and the rest dropped, as they may not fit the new content: 0x5000 stays, 0x9000 goes.
        if (!(r.getId() & 0x4000)) dropped.add(r.getId());
    }
    for (uint16_t id : dropped) m_header.removeRecord(id);
    // Done before the new writer is created, since that one may claim the end of the file.
    c.writeWaiting();
    // The writer needs shared ownership of this stream, so the owning pointer is looked up in the
    // container. A stream that is no longer in its list cannot be written.
    SharedPtr<DataStream> self = m_number == 0 ? c.index : SharedPtr<DataStream>();
    if (!self)
        for (const SharedPtr<DataStream>& s : c.list->m_streams)
            if (s.get() == this) self = s;
    if (!self) notOpenForWriting();
    // Created before the compression record is touched: if the stream is already being written,
    // this throws and the record stays as it was.
    auto backend = makeAutoPtr<BackendOutputStream>(m_container, self);
    if (compression) {
        if (*compression == Compression::None)
            m_header.removeRecord(CompressionRecord::kId);
        else
            ensureRecord<CompressionRecord>(m_header).method = *compression;
    }
    AutoPtr<Io::BinaryOutputStream> deflate;
    switch (getCompression()) {
        case Compression::None:
            // Without the record getSize() falls back to the size of the block.
            m_header.removeRecord(CompressionRecord::kId);
            break;
        case Compression::Deflate:
            // The compressor gets a forwarder to the backend, not the backend itself, because
            // FrontendOutputStream owns that and calls finish() on it.
            deflate = AutoPtr<Io::BinaryOutputStream>(
                makeAutoPtr<Io::DeflateOutputStream>(
                    AutoPtr<Io::BinaryOutputStream>(
                        makeAutoPtr<Io::ForwardingBinaryOutputStream>(*backend).release()))
                    .release());
            break;
        default:
            throw Exception(u"Unknown compression type for stream " + quotedDescription(*this) + u".");
    }
    return makeAutoPtr<FrontendOutputStream>(self, std::move(backend), std::move(deflate));
}

// ---- Stream lists

BinaryContainer::DataStreamList::DataStreamList(SharedPtr<Impl> container, int64_t firstNumber)
    : m_container(std::move(container)), m_firstNumber(firstNumber) {}

BinaryContainer::DataStreamList::~DataStreamList() = default;

// The new number follows the last one, which keeps number minus first number equal to the index;
// getStream() depends on that.
SharedPtr<DataStream> BinaryContainer::DataStreamList::addStream() {
    Impl::Lock lock(m_container->mutex);
    return m_streams.add(makeSharedPtr<DataStream>(m_container, m_firstNumber + m_streams.size()));
}

// Names are unique through this method: an existing stream of that name is returned instead of a
// second one being added.
SharedPtr<DataStream> BinaryContainer::DataStreamList::addStream(const Io::Path& name) {
    Impl::Lock lock(m_container->mutex);
    if (SharedPtr<DataStream> existing = getStream(name)) return existing;
    SharedPtr<DataStream> stream = addStream();
    ensureRecord<NameRecord>(stream->header()).name = name;
    return stream;
}

// Searches the list in order; null if no stream has this name.
SharedPtr<DataStream> BinaryContainer::DataStreamList::getStream(const Io::Path& name) const {
    Impl::Lock lock(m_container->mutex);
    for (const SharedPtr<DataStream>& s : m_streams) {
        const auto* r = recordOf<NameRecord>(s->header());
        if (r && r->name == name) return s;
    }
    return {};
}

SharedPtr<DataStream> BinaryContainer::DataStreamList::getStream(uint64_t number) const {
    Impl::Lock lock(m_container->mutex);
    const uint64_t first = static_cast<uint64_t>(m_firstNumber);
    // The first comparison keeps the unsigned subtraction from wrapping. With first = 5 and three
    // streams, 5 to 7 are found, while 8 - 5 = 3 is out of range.
    if (number < first || number - first >= static_cast<uint64_t>(m_streams.size())) return {};
    return m_streams[static_cast<int32_t>(number - first)];
}

int32_t BinaryContainer::DataStreamList::size() const {
    Impl::Lock lock(m_container->mutex);
    return m_streams.size();
}

SharedPtr<DataStream> BinaryContainer::DataStreamList::at(int32_t i) const {
    Impl::Lock lock(m_container->mutex);
    return m_streams[i];
}

// ---- The container

BinaryContainer::BinaryContainer(const Io::Path& path, Open mode) : m_impl(makeSharedPtr<Impl>()) {
    Impl& c = *m_impl;
    switch (mode) {
        case Open::Read:
            c.input =
                AutoPtr<Io::SeekableBinaryInputStream>(makeAutoPtr<Io::FileInputStream>(path).release());
            c.openInput();
            break;
        case Open::Write: {
            auto out = makeAutoPtr<Io::ReplacingFileOutputStream>(path);
            // A plain pointer beside the owning one, needed because commit() is called on this
            // type. close() clears it together with the output.
            c.replacing = out.get();
            c.output = AutoPtr<Io::SeekableBinaryOutputStream>(out.release());
            c.openOutput();
            break;
        }
        case Open::ReadWrite:
            c.input =
                AutoPtr<Io::SeekableBinaryInputStream>(makeAutoPtr<Io::FileInputStream>(path).release());
            // The input comes first: openOutput() sees it and keeps the header and size just read
            // instead of starting an empty container.
            c.openInput();
            c.output = AutoPtr<Io::SeekableBinaryOutputStream>(
                makeAutoPtr<Io::FileOutputStream>(path, Io::FileOutputStream::Open::InPlace).release());
            c.output->seekp(0, Io::SeekOrigin::Begin);
            c.openOutput();
            break;
        default:
            Detail::throwStopException("sources/VerrinLib/io/BinaryContainer", 118);
    }
}

BinaryContainer::BinaryContainer(AutoPtr<Io::SeekableBinaryInputStream> input)
    : m_impl(makeSharedPtr<Impl>()) {
    m_impl->input = std::move(input);
    m_impl->openInput();
}

BinaryContainer::BinaryContainer(AutoPtr<Io::SeekableBinaryOutputStream> output)
    : m_impl(makeSharedPtr<Impl>()) {
    m_impl->output = std::move(output);
    m_impl->openOutput();
}

// Does not finalize. Streams added since the container was opened are missing from the index if
// finalize() was not called.
BinaryContainer::~BinaryContainer() { m_impl->close(); }

void BinaryContainer::finalize() {
    try {
        m_impl->finalize();
    } catch (...) {
        // A stream still being written keeps the container open; anything else closes it.
        Impl::Lock lock(m_impl->mutex);
        if (m_impl->writing.empty()) m_impl->close();
        throw;
    }
}

bool BinaryContainer::isOpenForReading() const {
    Impl::Lock lock(m_impl->mutex);
    return static_cast<bool>(m_impl->input);
}

bool BinaryContainer::isOpenForWriting() const {
    Impl::Lock lock(m_impl->mutex);
    return static_cast<bool>(m_impl->output);
}

const BinaryContainer::Header& BinaryContainer::getHeader() const { return m_impl->header; }

// Loads the index on first use, so opening a container reads just its header, preview and XMP. A
// container that is only written starts with an empty list whose first number is 1.
SharedPtr<BinaryContainer::DataStreamList> BinaryContainer::getDataStreamList() const {
    Impl& c = *m_impl;
    Impl::Lock lock(c.mutex);
    if (!c.list) {
        if (c.input)
            c.readIndex();
        else
            c.list = makeSharedPtr<DataStreamList>(m_impl, 1);
    }
    return c.list;
}

// The view points into the container's own array, so it is valid until setPreviewImage() replaces
// the bytes or the container goes away.
ArrayView<const std::byte> BinaryContainer::getPreviewImage() const {
    return {m_impl->preview.data(), m_impl->preview.size()};
}

ArrayView<const std::byte> BinaryContainer::getXmpMetadata() const {
    return {m_impl->xmp.data(), m_impl->xmp.size()};
}

void BinaryContainer::setPreviewImage(Array<std::byte> bytes) {
    Impl::Lock lock(m_impl->mutex);
    m_impl->preview = std::move(bytes);
    // Marks the header for rewriting, so that finalize() saves the change even when the index was
    // never loaded. The bytes are written then, not here.
    m_impl->headerDirty = true;
}

void BinaryContainer::setXmpMetadata(Array<std::byte> bytes) {
    Impl::Lock lock(m_impl->mutex);
    m_impl->xmp = std::move(bytes);
    m_impl->headerDirty = true;
}

// ---- The stream's own version record stands for the format version of what it holds

namespace {

// Puts the version into the stream's record set if the serializer is decorated with a stream.
// False tells the caller that no stream was there to take it.
bool writeStreamVersion(ISerializer& s, int32_t version) {
    auto* stream = s.getDecorator<DataStream>();
    if (!stream) return false;
    stream->setContentVersion(version);
    return true;
}

bool readStreamVersion(IDeserializer& d, int32_t& version) {
    const auto* stream = d.getDecorator<DataStream>();
    if (!stream) return false;
    const Optional<int> stored = stream->getContentVersion();
    // A stream without a version record counts as version 0.
    version = stored.hasValue() ? *stored : 0;
    return true;
}

// The constructor registers the two functions during static initialisation, before they are needed
// by any serializer created later.
const struct StreamVersionBranch {
    StreamVersionBranch() {
        addSerializationBranch({0, &writeStreamVersion, &readStreamVersion, nullptr, nullptr});
    }
} streamVersionBranch;

}  // namespace

}  // namespace Verrin
