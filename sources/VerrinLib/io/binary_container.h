// A file (or seekable byte stream) of numbered, optionally named, typed and deflate-compressed
// data streams, with an optional preview image and XMP block. A 256-byte header points at an
// index stored as a stream of its own; each stream is described by a sorted set of typed
// records whose id bits tell old readers and writers what to do with records they do not know.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/buffered_stream.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin {

class ISerializer;
class IDeserializer;

class VERRIN_API BinaryContainer {
public:
    enum class Open : int32_t { Read = 0, Write = 1, ReadWrite = 2 };
    enum class Compression : uint8_t { None = 0, Deflate = 1 };

    struct Header {
        uint8_t magic[8] = {0x7a, 0x61, 0x6e, 0x74, 0x6f, 0x00, 0xff, 0x00};
        uint16_t version = 1;
        uint16_t reserved1 = 0;
        uint32_t reserved2 = 0;
        int64_t indexOffset = 0;
        int64_t indexSize = 0;
        int64_t previewOffset = 0;
        int64_t xmpOffset = 0;
    };

    class VERRIN_API StreamRecord : public Polymorphic {
    public:
        StreamRecord() = default;
        StreamRecord(const StreamRecord&) = delete;
        StreamRecord& operator=(const StreamRecord&) = delete;
        ~StreamRecord() override;
        virtual bool isKnown() const { return true; }
        virtual uint16_t getId() const = 0;
        virtual void serialize(ISerializer& s) const = 0;
        virtual void deserialize(IDeserializer& d) = 0;
    };

    class VERRIN_API ContentBlockRecord : public StreamRecord {
    public:
        static constexpr uint16_t kId = 0x0001;
        uint16_t getId() const override { return kId; }
        void serialize(ISerializer& s) const override;
        void deserialize(IDeserializer& d) override;
        int64_t offset = 0;
        int64_t size = 0;
    };

    class VERRIN_API CompressionRecord : public StreamRecord {
    public:
        static constexpr uint16_t kId = 0x0002;
        uint16_t getId() const override { return kId; }
        void serialize(ISerializer& s) const override;
        void deserialize(IDeserializer& d) override;
        Compression method = Compression::None;
        int64_t uncompressedSize = 0;
    };

    class VERRIN_API NameRecord : public StreamRecord {
    public:
        static constexpr uint16_t kId = 0x4001;
        uint16_t getId() const override { return kId; }
        void serialize(ISerializer& s) const override;
        void deserialize(IDeserializer& d) override;
        Io::Path name;
    };

    class VERRIN_API ContentTypeRecord : public StreamRecord {
    public:
        static constexpr uint16_t kId = 0x8001;
        uint16_t getId() const override { return kId; }
        void serialize(ISerializer& s) const override;
        void deserialize(IDeserializer& d) override;
        Io::ContentType contentType;
    };

    class VERRIN_API ContentVersionRecord : public StreamRecord {
    public:
        static constexpr uint16_t kId = 0x8002;
        uint16_t getId() const override { return kId; }
        void serialize(ISerializer& s) const override;
        void deserialize(IDeserializer& d) override;
        int32_t version = 0;
    };

    // A record of a newer writer: its payload is kept as the bytes of a byte list.
    class VERRIN_API UnknownRecord : public StreamRecord {
    public:
        explicit UnknownRecord(uint16_t id) : m_id(id) {}
        bool isKnown() const override { return false; }
        uint16_t getId() const override { return m_id; }
        void serialize(ISerializer& s) const override;
        void deserialize(IDeserializer& d) override;
        Array<std::byte> bytes;

    private:
        uint16_t m_id;
    };

    // At most one record per id, in ascending id order.
    class VERRIN_API StreamHeader {
    public:
        StreamHeader() = default;
        StreamHeader(const StreamHeader&) = delete;
        StreamHeader& operator=(const StreamHeader&) = delete;
        ~StreamHeader();

        StreamRecord* getRecord(uint16_t id) const;
        // A record already present under the id stays, and is returned.
        StreamRecord* addRecord(uint16_t id, AutoPtr<StreamRecord> record);
        bool removeRecord(uint16_t id);
        int32_t recordCount() const { return m_records.size(); }
        StreamRecord& recordAt(int32_t i) const { return *m_records[i].record; }

        void serialize(ISerializer& s) const;
        void deserialize(IDeserializer& d);

    private:
        struct Entry {
            uint16_t id;
            AutoPtr<StreamRecord> record;
        };
        int32_t lowerBound(uint16_t id) const;
        Array<Entry> m_records;
    };

    struct Impl;
    class BackendOutputStream;
    class FrontendOutputStream;

    class VERRIN_API DataStream {
    public:
        DataStream(SharedPtr<Impl> container, int64_t number);
        ~DataStream();
        DataStream(const DataStream&) = delete;
        DataStream& operator=(const DataStream&) = delete;

        int64_t getNumber() const { return m_number; }
        Optional<Io::Path> getName() const;
        String getDescription() const;
        int64_t getSize() const;
        int64_t getCompressedSize() const;
        Compression getCompression() const;
        Optional<Io::ContentType> getContentType() const;
        Optional<int> getContentVersion() const;
        void setContentType(const Io::ContentType& type);
        void setContentVersion(int version);

        StreamHeader& header() { return m_header; }
        const StreamHeader& header() const { return m_header; }

        AutoPtr<Io::BinaryInputStream> openForReading();
        // Replaces the content once the returned stream is closed; close() reports what a
        // destructor could only log.
        AutoPtr<FrontendOutputStream> openForWriting(Optional<Compression> compression = {});

    private:
        friend struct Impl;
        SharedPtr<Impl> m_container;
        int64_t m_number;
        StreamHeader m_header;
    };

    class VERRIN_API DataStreamList {
    public:
        DataStreamList(SharedPtr<Impl> container, int64_t firstNumber);
        ~DataStreamList();
        DataStreamList(const DataStreamList&) = delete;
        DataStreamList& operator=(const DataStreamList&) = delete;

        SharedPtr<DataStream> addStream();
        SharedPtr<DataStream> addStream(const Io::Path& name);
        SharedPtr<DataStream> getStream(const Io::Path& name) const;
        SharedPtr<DataStream> getStream(uint64_t number) const;
        int64_t getFirstStreamNumber() const { return m_firstNumber; }
        int32_t size() const;
        SharedPtr<DataStream> at(int32_t i) const;

    private:
        friend struct Impl;
        friend class DataStream;
        SharedPtr<Impl> m_container;
        int64_t m_firstNumber;
        Array<SharedPtr<DataStream>> m_streams;
    };

    // The buffered front of a stream being written.
    class VERRIN_API FrontendOutputStream : public Io::BufferedOutputStream {
    public:
        // deflate, when set, compresses into the back end.
        FrontendOutputStream(SharedPtr<DataStream> stream, AutoPtr<BackendOutputStream> backend,
                             AutoPtr<Io::BinaryOutputStream> deflate);
        // Completes like close, but swallows errors (logged in development).
        ~FrontendOutputStream() override;
        // Flushes, finishes compression and hands the content to the container. Throws on a
        // file or compression error; the stream is closed afterwards either way.
        void close();

    protected:
        void writeUnbuffered(const void* source, int64_t size) override;
        void flushUnbuffered() override;

    private:
        SharedPtr<DataStream> m_stream;
        AutoPtr<BackendOutputStream> m_backend;
        AutoPtr<Io::BinaryOutputStream> m_deflate;
        int64_t m_written = 0;
        bool m_closed = false;
    };

    // Open::Write on a path writes a temporary beside it that finalize puts in its place.
    BinaryContainer(const Io::Path& path, Open mode);
    explicit BinaryContainer(AutoPtr<Io::SeekableBinaryInputStream> input);
    explicit BinaryContainer(AutoPtr<Io::SeekableBinaryOutputStream> output);
    // Closes without finalizing: a container written to a path leaves the previous file.
    ~BinaryContainer();
    BinaryContainer(const BinaryContainer&) = delete;
    BinaryContainer& operator=(const BinaryContainer&) = delete;

    // Throws while a stream is still open for writing.
    void finalize();
    bool isOpenForReading() const;
    bool isOpenForWriting() const;
    const Header& getHeader() const;
    SharedPtr<DataStreamList> getDataStreamList() const;
    ArrayView<const std::byte> getPreviewImage() const;
    ArrayView<const std::byte> getXmpMetadata() const;
    void setPreviewImage(Array<std::byte> bytes);
    void setXmpMetadata(Array<std::byte> bytes);

private:
    SharedPtr<Impl> m_impl;
};

}  // namespace Verrin
