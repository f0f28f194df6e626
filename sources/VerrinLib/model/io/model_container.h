// A model is one stored document: a descriptor (content type and version) and named, typed
// streams, each written by one serializer and read by one deserializer. A concrete container
// (a folder of XML files, a binary container) supplies back ends; callers hold ModelReader and
// ModelWriter handles over them. Features add streams of their own and decorate every
// serializer and deserializer the container makes.
//
// States: closed, open for reading (one live reader back end shared by every ModelReader) or
// open for writing (one live writer back end). The back ends live as long as the handles that
// hold them; the container keeps weak pointers only. Nothing here is synchronized: a container,
// its handles and its features belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/utility/task_progress.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class Entity;
class ISerializer;
class IDeserializer;
class ModelReader;
class ModelWriter;

namespace Detail {

struct ModelDescriptor {
    Io::ContentType contentType;
    int32_t version = 0;
};

class IModelReaderBackend;
class IModelWriterBackend;
class ModelContainerFeatureList;

// Values the features of one initialization run share, one per type (the type-definition
// features share one catalog through it). Lives for one run only.
class VERRIN_API ModelContainerFeatureContextData : public Noncopyable {
public:
    ModelContainerFeatureContextData() = default;
    ~ModelContainerFeatureContextData();

    // The value stored under T, or a new one from make (a default T without it), stored first.
    template <class T>
    T getOrCreate() {
        return getOrCreate<T>([] { return T(); });
    }
    template <class T, class Make>
    T getOrCreate(Make&& make) {
        if (void* found = find(TypeIndex::of<T>())) return *static_cast<T*>(found);
        T* value = new (allocate(sizeof(T), alignof(T))) T(make());
        insert(TypeIndex::of<T>(), value, [](void* p) noexcept { static_cast<T*>(p)->~T(); });
        return *value;
    }

    int32_t size() const noexcept { return m_entries.size(); }

private:
    struct Entry {
        TypeIndex key;
        void* value;
        void (*destroy)(void*) noexcept;
    };
    void* find(TypeIndex key) const;
    static void* allocate(std::size_t size, std::size_t alignment);
    // Takes ownership of value (allocated by allocate); keeps insertion order up to 12
    // entries, sorted by type name from the 13th on.
    void insert(TypeIndex key, void* value, void (*destroy)(void*) noexcept);

    Array<Entry> m_entries;
};

// The pluggable part of a container: extra streams, decorations, entity creators and filters.
// A feature serves one opening at a time; initialization sets its per-opening state and
// finalization drops it.
class VERRIN_API IModelContainerFeature : public Polymorphic, public Noncopyable {
public:
    // A class name in, maybe a new entity of that class out; unengaged: not handled here.
    using EntityCreator = Function<Optional<EntityHolder<Entity>>(StringView className)>;
    // An entity about to be saved in, maybe the entity to save in its place out.
    using EntityFilter = Function<Optional<EntityHolder<const Entity>>(const EntityHolder<const Entity>&)>;

    ~IModelContainerFeature() override;

    // Unique among features; compared exactly.
    virtual StringView getName() const = 0;
    // A reader must support this feature to read a model written with it.
    virtual bool isRequired() const = 0;
    // True when the feature became active; false leaves it pending for the next pass.
    virtual bool initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                                   ModelContainerFeatureContextData& context) = 0;
    virtual void finalizeReading(IModelReaderBackend& backend);
    virtual bool initializeWriting(IModelWriterBackend& backend, const ModelContainerFeatureList& list,
                                   ModelContainerFeatureContextData& context) = 0;
    virtual void finalizeWriting(IModelWriterBackend& backend);
    // True when the feature installs a decoration of that interface type.
    virtual bool hasDecoration(TypeIndex type) const = 0;
    virtual void decorateReader(IDeserializer& deserializer) const;
    virtual void decorateWriter(ISerializer& serializer) const;
    virtual EntityCreator getEntityCreator() const;
    virtual EntityFilter getEntityFilter() const;
};

// Features in order of addition, and those whose initialization succeeded in order of success.
// Copies share the feature objects.
class VERRIN_API ModelContainerFeatureList {
public:
    using RequiredFeatures = FlatSet<String, HeteroOperatorLess>;
    using EntityCreator = Function<EntityHolder<Entity>(StringView className)>;
    using EntityFilter = Function<EntityHolder<const Entity>(const EntityHolder<const Entity>&)>;

    ModelContainerFeatureList();
    ModelContainerFeatureList(const ModelContainerFeatureList&);
    ModelContainerFeatureList(ModelContainerFeatureList&&) noexcept;
    ModelContainerFeatureList& operator=(const ModelContainerFeatureList&);
    ModelContainerFeatureList& operator=(ModelContainerFeatureList&&) noexcept;
    ~ModelContainerFeatureList();

    void addFeature(SharedPtr<IModelContainerFeature> feature);

    // Passes until one activates nothing, then: every required name that did not become
    // active fails with "The required container feature "N" is not supported.".
    void initializeReading(IModelReaderBackend& backend, RequiredFeatures required);
    // Passes as for reading; the names of the active required features.
    RequiredFeatures initializeWriting(IModelWriterBackend& backend);
    // Last activated first; each is removed before it runs, so one that throws is not run again.
    void finalizeReading(IModelReaderBackend& backend);
    void finalizeWriting(IModelWriterBackend& backend);

    void decorateReader(IDeserializer& deserializer) const;
    void decorateWriter(ISerializer& serializer) const;

    bool hasActiveFeature(StringView name) const;
    // Added, and not active under that name.
    bool hasPendingFeature(StringView name) const;
    bool hasDecoration(TypeIndex type) const;
    template <class I>
    bool hasDecoration() const {
        return hasDecoration(TypeIndex::of<I>());
    }

    // The active features' creators in activation order, then creation by class name through
    // the entity database. Stays valid after the features are finalized.
    EntityCreator getCompoundEntityCreator() const;
    // The active features' filters in order; the entity itself when none answers.
    EntityFilter getCompoundEntityFilter() const;

    const Array<SharedPtr<IModelContainerFeature>>& features() const { return m_features; }
    const Array<SharedPtr<IModelContainerFeature>>& activeFeatures() const { return m_activeFeatures; }

private:
    template <class Step>
    void runInitialization(Step&& step);

    Array<SharedPtr<IModelContainerFeature>> m_features;
    Array<SharedPtr<IModelContainerFeature>> m_activeFeatures;
};

class VERRIN_API IModelReaderBackend : public Polymorphic {
public:
    using StreamFunction = Function<void(IDeserializer&)>;

    // Releases everything without finalizing.
    ~IModelReaderBackend() override;
    // Once, right after creation: opens the store, reads the descriptor, initializes the
    // features for reading.
    virtual void initialize(ModelContainerFeatureList features) = 0;
    // Once, by the last handle: finalizes the features and closes the store.
    virtual void finalize() = 0;
    virtual const ModelDescriptor& getModelDescriptor() const = 0;
    virtual Optional<int64_t> getStreamCount() const = 0;
    // With a content type: only a stream whose type equals it ignoring case.
    virtual bool hasStream(const Io::Path& path, const Optional<Io::ContentType>& contentType) const = 0;
    // Runs the function with a deserializer over the stream, decorated by the active features.
    virtual void deserializeFromStream(const Io::Path& path, const Io::ContentType& contentType,
                                       StreamFunction function) = 0;
    // Empty when none is stored.
    virtual ArrayView<const std::byte> getPreviewData() const = 0;
};

class VERRIN_API IModelWriterBackend : public Polymorphic {
public:
    using StreamFunction = Function<void(ISerializer&)>;

    // Releases everything without finalizing: an abandoned writer leaves no descriptor.
    ~IModelWriterBackend() override;
    // Once, right after creation: creates the store, initializes the features for writing,
    // keeps the descriptor.
    virtual void initialize(ModelContainerFeatureList features, ModelDescriptor descriptor) = 0;
    // Once, by the writer: the features write their streams, then the descriptor is written and
    // the store closed.
    virtual void finalize() = 0;
    // Creates the stream and runs the function with a serializer over it, decorated by the
    // active features.
    virtual void serializeToStream(const Io::Path& path, const Io::ContentType& contentType,
                                   StreamFunction function) = 0;
    // A back end may discard them.
    virtual void setPreviewData(Array<std::byte> bytes) = 0;
};

}  // namespace Detail

// The abstract store of one model.
class VERRIN_API ModelContainer : public Polymorphic, public Noncopyable {
public:
    ModelContainer();
    // Open handles stay usable.
    ~ModelContainer() override;

    // Takes part in every later opening, after the features added before it.
    void addFeature(SharedPtr<Detail::IModelContainerFeature> feature);
    template <class F, class... Args>
    void addFeature(Args&&... args) {
        addFeature(SharedPtr<Detail::IModelContainerFeature>(makeSharedPtr<F>(std::forward<Args>(args)...)));
    }

    // Checks the stored descriptor: "Unexpected model content type "S". Expected: "R"." and
    // "Unexpected model version "V".".
    ModelReader openForReading(const Io::ContentType& contentType, int32_t minimumVersion,
                               int32_t maximumVersion, TaskProgress progress);
    ModelReader openForReading(const Io::ContentType& contentType, int32_t version, TaskProgress progress);
    // No check of the descriptor.
    ModelReader openForReading(TaskProgress progress);
    ModelWriter openForWriting(const Io::ContentType& contentType, int32_t version, TaskProgress progress);

    bool isOpenForReading() const;
    bool isOpenForWriting() const;

protected:
    const Detail::ModelContainerFeatureList& features() const { return m_features; }

private:
    virtual SharedPtr<Detail::IModelReaderBackend> createReaderBackend() = 0;
    virtual SharedPtr<Detail::IModelWriterBackend> createWriterBackend() = 0;

    SharedPtr<Detail::IModelReaderBackend> getReaderBackend();
    SharedPtr<Detail::IModelWriterBackend> getWriterBackend(Detail::ModelDescriptor descriptor);

    Detail::ModelContainerFeatureList m_features;
    WeakPtr<Detail::IModelReaderBackend> m_reader;
    WeakPtr<Detail::IModelWriterBackend> m_writer;
};

// A handle that reads streams of an open model; several may share one back end, and the last
// one finalized closes it. Movable, not copyable. Finalized or moved from, its calls throw
// "The model reader is closed.".
class VERRIN_API ModelReader : public NoncopyableMovable {
public:
    using StreamFunction = Detail::IModelReaderBackend::StreamFunction;

    ModelReader(ModelReader&&) noexcept;
    ModelReader& operator=(ModelReader&&) noexcept;
    // Finalizes unless an exception is propagating.
    ~ModelReader();

    // Then advances the progress by one.
    void deserializeFromStream(const Io::Path& path, const Io::ContentType& contentType,
                               StreamFunction function);
    bool hasStream(const Io::Path& path, const Optional<Io::ContentType>& contentType = {}) const;
    int32_t getVersion() const;
    Io::ContentType getContentType() const;
    // Lives as long as the back end.
    ArrayView<const std::byte> getPreviewData() const;
    // Lets go of the back end, closing it when no other reader holds it. A second call does
    // nothing.
    void finalize();

private:
    friend class ModelContainer;
    ModelReader(SharedPtr<Detail::IModelReaderBackend> backend, TaskProgress progress);

    SharedPtr<Detail::IModelReaderBackend> m_backend;
    TaskProgress m_progress;
};

// The one handle that writes an open model. Movable, not copyable. Finalized or moved from,
// its calls throw "The model writer is closed.".
class VERRIN_API ModelWriter : public NoncopyableMovable {
public:
    using StreamFunction = Detail::IModelWriterBackend::StreamFunction;

    ModelWriter(ModelWriter&&) noexcept;
    // Finalizes the model held so far as the destructor would; a failure there leaves the
    // other writer untouched.
    ModelWriter& operator=(ModelWriter&&);
    // Finalizes unless an exception is propagating, and lets a failure of that finalization
    // (a full disk, a failed rename) reach the caller: hence noexcept(false). While unwinding
    // it only releases the back end, which leaves no descriptor. The library's own code calls
    // finalize itself and never relies on this.
    ~ModelWriter() noexcept(false);

    // Then advances the progress by one.
    void serializeToStream(const Io::Path& path, const Io::ContentType& contentType, StreamFunction function);
    void setPreviewData(Array<std::byte> bytes);
    // Writes the features' streams and the descriptor and closes the store. A second call does
    // nothing.
    void finalize();

private:
    friend class ModelContainer;
    ModelWriter(SharedPtr<Detail::IModelWriterBackend> backend, TaskProgress progress);

    SharedPtr<Detail::IModelWriterBackend> m_backend;
    TaskProgress m_progress;
};

}  // namespace Verrin
