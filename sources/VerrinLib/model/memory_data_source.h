// Bytes held in memory as a data source. The bytes live in a shared, constant array; a property
// of this type holds a share of it, so replacing the data never touches what a reader holds.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/data_source.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct SerializationVisitor;

class VERRIN_API MemoryDataSource : public IDataSource {
public:
    // Null: no data. Equal only when both share one array: comparing bytes would cost a pass
    // over them on every property write.
    struct Buffer {
        SharedPtr<const Array<uint8_t>> bytes;

        bool operator==(const Buffer& o) const noexcept { return bytes.get() == o.bytes.get(); }
    };
    // The group: "data" (Buffer), "contentType".
    struct Data;
    class WrappedInputStream;
    class WrappedOutputStream;

    static EntityHolder<MemoryDataSource> create();
    // Takes the bytes over.
    static EntityHolder<MemoryDataSource> create(Array<uint8_t> bytes,
                                                 const Optional<Io::ContentType>& contentType = {});

    // Use create: the constructors run inside the entity construction protocol.
    MemoryDataSource();
    MemoryDataSource(Array<uint8_t> bytes, const Optional<Io::ContentType>& contentType);
    ~MemoryDataSource() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    Optional<String> getName() const override;
    String getDescription() const override;
    AutoPtr<Io::SeekableBinaryInputStream> openForReading() const override;
    // One stream at a time: its flush and its end store what was written as the new data.
    AutoPtr<Io::SeekableBinaryOutputStream> openForWriting(
        const Optional<Io::ContentType>& contentType) override;
    Optional<int64_t> getSize() const override;
    // The version: the count of changes of the data.
    Optional<Io::TimeStamp> getTimeStamp() const override;
    Io::FileId getCacheKey() const override;

    Buffer getBuffer() const;
    int32_t getVersion() const;

protected:
    void copyStateFrom(const Entity& other) override;

private:
    friend class WrappedOutputStream;

    void setBuffer(const Buffer& buffer);

    // Guards the fields below and this class's reads and writes of "data".
    mutable RecursiveMutex m_mutex;
    bool m_hasOutputStream = false;
    int32_t m_version = 0;
    mutable uint64_t m_hash = 0;
    mutable bool m_hashValid = false;
};

// With a binary-data saver or loader the byte count (-1 for none) and the bytes; otherwise one
// string, the bytes in base 64 or "(null)" for none. A failed read keeps the buffer unchanged.
VERRIN_API void defineSerialization(SerializationVisitor visitor, MemoryDataSource::Buffer& buffer);

namespace Detail {
void registerMemoryDataSourceClass();
}  // namespace Detail

}  // namespace Verrin
