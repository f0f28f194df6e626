/*
 * Keeps a block of bytes behind a data source that callers can read, replace through a stream and
 * serialize. The bytes are the "data" property of the source's data object; an observer added in
 * the constructor raises the version and drops the cached hash when that property changes. Readers
 * take a share of the current array, while a writer collects its own bytes and stores them as a
 * new array on flush and at its end. One recursive mutex guards this state, because these calls
 * nest. The class name is empty until registerMemoryDataSourceClass has run.
 */
#include "sources/VerrinLib/model/memory_data_source.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/io_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/base64.h"
#include "sources/VerrinLib/utility/byte_hash.h"

namespace Verrin {

namespace {

// Stands for a null buffer in the text form. Parentheses are outside the base 64 alphabet, so no
// encoded bytes can produce this text; an empty array gives the empty string instead.
const char16_t* const kNoData = u"(null)";

// Keeps null and empty apart in both forms: -1 against 0 as the binary size, "(null)" against ""
// as text.
void saveBuffer(ISerializer& s, const MemoryDataSource::Buffer& buffer) {
    const Array<uint8_t>* bytes = buffer.bytes.get();
    if (auto* saver = s.getDecorator<IBinaryDataSaver>()) {
        saver->serializeSize(bytes ? bytes->size() : -1);
        if (bytes) saver->serializeData(bytes->data(), bytes->size());
        return;
    }
    const String text = bytes ? encodeBase64(bytes->data(), bytes->size()) : String(kNoData);
    s.serialize(nullptr, text);
}

// Assigns the buffer as the last step of each path, so an exception from the loader or the decoder
// leaves the caller's buffer as it was.
void loadBuffer(IDeserializer& d, MemoryDataSource::Buffer& buffer) {
    if (auto* loader = d.getDecorator<IBinaryDataLoader>()) {
        const int64_t count = loader->deserializeSize();
        if (count < 0) {
            buffer.bytes = nullptr;
            return;
        }
        // The count comes from the file: the array's count is 32 bits, and a larger one would
        // have the loader fill a smaller block than it writes.
        if (count > INT32_MAX) throw Exception(u"Binary data block is too large.");
        // Comes before the allocation, so a count that the loader rejects by throwing costs no
        // memory.
        loader->sanitizeSize(count);
        auto bytes = makeSharedPtr<Array<uint8_t>>(static_cast<int32_t>(count));
        if (count > 0) loader->deserializeData(bytes->data(), count);
        buffer.bytes = std::move(bytes);
        return;
    }
    String text;
    d.deserialize(nullptr, text);
    // Has to be tested before decoding, since the marker is not base 64 and the decoder would
    // reject it.
    if (text.view() == kNoData) {
        buffer.bytes = nullptr;
        return;
    }
    buffer.bytes = makeSharedPtr<Array<uint8_t>>(decodeBase64(text));
}

using Lock = std::lock_guard<RecursiveMutex>;

// Filled by registerMemoryDataSourceClass and returned by getClassName.
StringView s_className;

// Must stay equal to the name given to Data::data: the observer compares against it, and getBuffer
// and setBuffer find the property by it.
const char16_t* const kDataProperty = u"data";

}  // namespace

// A visitor without a serializer must carry a deserializer, which is dereferenced without a
// further test.
void defineSerialization(SerializationVisitor visitor, MemoryDataSource::Buffer& buffer) {
    if (visitor.serializer)
        saveBuffer(*visitor.serializer, buffer);
    else
        loadBuffer(*visitor.deserializer, buffer);
}

bool DataObjects::Detail::registerMemoryBufferValueType() {
    return registerValueTypeByCanonicalName<MemoryDataSource::Buffer>();
}

struct MemoryDataSource::Data {
    DataObjects::DataObject<Data> group;
    DataObjects::Property<Buffer> data{u"data"};
    DataObjects::Property<Io::ContentType> contentType{u"contentType"};
};

// Holds a share of the bytes it reads: replacing the source's data leaves them alive.
class MemoryDataSource::WrappedInputStream final : public Io::MemoryInputStream {
public:
    // The bytes must not be null, as the body dereferences them; openForReading checks this first.
    // A null array is an error there, an empty one is a valid stream of length 0.
    explicit WrappedInputStream(SharedPtr<const Array<uint8_t>> bytes) : m_bytes(std::move(bytes)) {
        // An empty array has no block: its own address stands in, at the end at once.
        set(m_bytes->size() > 0 ? static_cast<const void*>(m_bytes->data()) : m_bytes.get(), m_bytes->size());
    }

private:
    SharedPtr<const Array<uint8_t>> m_bytes;
};

// Collects writes in the base class, so the source shows nothing of them until a flush or the end
// of the stream. It refers to the source weakly: an open stream does not keep the source alive,
// and once the source is gone its bytes are dropped silently.
class MemoryDataSource::WrappedOutputStream final : public Io::ArrayOutputStream {
public:
    WrappedOutputStream(WeakEntityHolder<Entity> source, Optional<Io::ContentType> contentType)
        : m_source(std::move(source)), m_contentType(std::move(contentType)) {}
    // Stores what was written. An exception must not leave a destructor: a failed store keeps
    // the previous data and is noted in the development log; the stream still ends.
    ~WrappedOutputStream() override {
        // Declared before the lock, so the mutex is released first and the source, if this was its
        // last holder, goes afterwards.
        const EntityHolder<Entity> entity = m_source.lock();
        if (!entity) return;
        auto& source = static_cast<MemoryDataSource&>(*entity);
        const Lock lock(source.m_mutex);
        try {
            flush();
        } catch (...) {
            if (isDevelopmentEnviro())
                DebugLogger(String(u"model/memory_data_source.cpp"), __LINE__,
                            String(u"~WrappedOutputStream"), String())
                    << u"The written bytes could not be stored; the memory source keeps its data.";
        }
        // Cleared after the store and under the same lock, so openForWriting cannot admit a new
        // stream before this one's bytes are in place. It is also reached when the store failed;
        // otherwise the source would refuse writers from then on.
        source.m_hasOutputStream = false;
    }

    // Lets an exception from the store reach the caller, unlike the destructor. The stream stays
    // open, and a later flush stores the whole content again, not just the newly written part.
    void flush() override {
        const EntityHolder<Entity> entity = m_source.lock();
        if (!entity) return;
        auto& source = static_cast<MemoryDataSource&>(*entity);
        const Lock lock(source.m_mutex);
        storeInto(source);
    }

private:
    // Copies into a fresh array, so the stream can go on writing without touching what readers
    // hold. The new array also makes the Buffer unequal to the previous one, even for the same
    // bytes, because equality goes by identity.
    void storeInto(MemoryDataSource& source) {
        const ArrayView<const std::byte> written = data();
        auto bytes = makeSharedPtr<Array<uint8_t>>(static_cast<int32_t>(written.size()));
        if (written.size() > 0)
            std::memcpy(bytes->data(), written.data(), static_cast<std::size_t>(written.size()));
        Buffer buffer{std::move(bytes)};
        source.setBuffer(buffer);
        // Follows the data, so a refused buffer leaves the old content type in place too.
        source.setContentTypeOfData(m_contentType);
    }

    WeakEntityHolder<Entity> m_source;
    Optional<Io::ContentType> m_contentType;
};

EntityHolder<MemoryDataSource> MemoryDataSource::create() {
    return Entity::construct<MemoryDataSource>(dataOfGroup(TypeIndex::of<Data>()));
}

EntityHolder<MemoryDataSource> MemoryDataSource::create(Array<uint8_t> bytes,
                                                        const Optional<Io::ContentType>& contentType) {
    return Entity::construct<MemoryDataSource>(dataOfGroup(TypeIndex::of<Data>()), std::move(bytes),
                                               contentType);
}

// Counting in an observer rather than in setBuffer also catches changes to "data" that reach the
// data object by another way.
MemoryDataSource::MemoryDataSource() {
    // Lives as long as the source's data object: the lifetime is let go, not ended.
    if (GenericDataObject* object = getData())
        object
            ->addObserver(Function<void(const ObservedProperty&)>([this](const ObservedProperty& o) {
                // Changes of other properties, such as "contentType", leave the version and the
                // hash alone.
                if (o.current.getName().view() != kDataProperty) return;
                // setBuffer already holds this mutex when its change is reported here on the same
                // thread, which is why the mutex has to be recursive.
                const Lock lock(m_mutex);
                ++m_version;
                m_hashValid = false;
            }))
            .release();
}

// Delegates first, so the observer is in place when setBuffer runs and the initial bytes count as
// version 1.
MemoryDataSource::MemoryDataSource(Array<uint8_t> bytes, const Optional<Io::ContentType>& contentType)
    : MemoryDataSource() {
    setBuffer(Buffer{makeSharedPtr<Array<uint8_t>>(std::move(bytes))});
    setContentTypeOfData(contentType);
}

MemoryDataSource::~MemoryDataSource() = default;

StringView MemoryDataSource::getClassName() const { return s_className; }

EntityHolder<Entity> MemoryDataSource::createInstance() const { return EntityHolder<Entity>(create()); }

Optional<String> MemoryDataSource::getName() const { return {}; }

// Adds the address and size in a development environment alone, so the text is not a stable key.
String MemoryDataSource::getDescription() const {
    String text(u"memory buffer");
    if (!isDevelopmentEnviro()) return text;
    const Lock lock(m_mutex);
    const Buffer buffer = getBuffer();
    if (!buffer.bytes) return text << u" (invalid)";
    SimpleTextSerializer address;
    address.serializePtr(buffer.bytes->data());
    return text << u" (base: " << address.getResult() << u", size: " << Str::toDecimal(buffer.bytes->size())
                << u")";
}

// The stream gets its own share of the array, so the lock is needed just while the share is taken,
// not while reading.
AutoPtr<Io::SeekableBinaryInputStream> MemoryDataSource::openForReading() const {
    const Lock lock(m_mutex);
    Buffer buffer = getBuffer();
    if (!buffer.bytes) throw Exception(u"Unable to read from undefined memory source.");
    return AutoPtr<Io::SeekableBinaryInputStream>(
        makeAutoPtr<WrappedInputStream>(std::move(buffer.bytes)).release());
}

AutoPtr<Io::SeekableBinaryOutputStream> MemoryDataSource::openForWriting(
    const Optional<Io::ContentType>& contentType) {
    const Lock lock(m_mutex);
    if (m_hasOutputStream) throw Exception(u"Another output stream already exists.");
    auto stream = makeAutoPtr<WrappedOutputStream>(weakSelf, contentType);
    // Set once the stream exists: if building it throws, the source does not stay blocked by a
    // stream that never was.
    m_hasOutputStream = true;
    return AutoPtr<Io::SeekableBinaryOutputStream>(stream.release());
}

Optional<int64_t> MemoryDataSource::getSize() const {
    const Lock lock(m_mutex);
    const Buffer buffer = getBuffer();
    if (!buffer.bytes) return {};
    return int64_t(buffer.bytes->size());
}

// Empty without data. A source created with bytes gives 1, and 2 after one more store.
Optional<Io::TimeStamp> MemoryDataSource::getTimeStamp() const {
    const Lock lock(m_mutex);
    if (!getBuffer().bytes) return {};
    return Io::TimeStamp{static_cast<uint64_t>(m_version)};
}

// Derives the key from the content, so sources with equal bytes share a key. The hash is computed
// on the first call after a change and then reused; no data counts as hash 0.
Io::FileId MemoryDataSource::getCacheKey() const {
    const Lock lock(m_mutex);
    if (!m_hashValid) {
        const Buffer buffer = getBuffer();
        m_hash = buffer.bytes ? hashBytes(reinterpret_cast<const char*>(buffer.bytes->data()),
                                          static_cast<std::size_t>(buffer.bytes->size()))
                              : 0;
        m_hashValid = true;
    }
    return Io::FileId::createPseudoId(m_hash, {});
}

// Returns a share, not a copy of the bytes, and a null Buffer if there is no data object. Callers
// that already hold the mutex may call it.
MemoryDataSource::Buffer MemoryDataSource::getBuffer() const {
    const Lock lock(m_mutex);
    Buffer buffer;
    if (const GenericDataObject* object = getData())
        object->visitProperty(String(kDataProperty),
                              [&](const GenericProperty& p) { buffer = p.getValueAs<Buffer>(); });
    return buffer;
}

int32_t MemoryDataSource::getVersion() const {
    const Lock lock(m_mutex);
    return m_version;
}

void MemoryDataSource::setBuffer(const Buffer& buffer) {
    const Lock lock(m_mutex);
    getData()->mutateProperty(String(kDataProperty), [&](GenericProperty& p) { p.setValue(buffer); });
}

// The other entity must be a MemoryDataSource, as the cast is unchecked. Whether an output stream
// is open is not copied, since such a stream belongs to the other source.
void MemoryDataSource::copyStateFrom(const Entity& other) {
    const auto& source = static_cast<const MemoryDataSource&>(other);
    const Lock lock(source.m_mutex);
    IDataSource::copyStateFrom(other);
    const Lock own(m_mutex);
    // Assigned after the base class has copied, so whatever the observer counted meanwhile is
    // overwritten and the version and hash match those of the source.
    m_version = source.m_version;
    m_hash = source.m_hash;
    m_hashValid = source.m_hashValid;
}

void Detail::registerMemoryDataSourceClass() {
    // Being a local static, the group is registered on the first call and not again.
    static const DataObjects::GroupRegistration<MemoryDataSource::Data> s_data;
    s_className = EntityClassRegistration<MemoryDataSource>::registerConcrete(
        [] { return EntityHolder<Entity>(MemoryDataSource::create()); });
}

}  // namespace Verrin
