/*
 * Opens a model container for reading or writing through a back end and lets pluggable features
 * take part in both. ModelContainer creates and initializes the back end but tracks it through
 * weak references, so it stays open only while something else, such as a ModelReader or
 * ModelWriter, owns it. Features are activated in passes, sharing objects through a context keyed
 * by type, and are finalized in the reverse order of activation. The handles forward stream calls
 * to the back end, count progress, and close the back end when the last of them is finalized.
 */
#include "sources/VerrinLib/model/io/model_container.h"

#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/string/string_builder.h"

namespace Verrin {

namespace Detail {

// ---- Context data

namespace {
// Up to this many entries a lookup compares keys in insertion order; beyond, the entries are
// sorted by type name and searched by halves.
constexpr int32_t kContextLinearEntries = 12;

// g++ marks names compared by address with a leading '*'; the order is over the name itself.
const char* contextKeyName(TypeIndex t) {
    const char* name = t.info().name();
    return name[0] == '*' ? name + 1 : name;
}

// Two names are compared as text, so the order depends on the spelling and not on where the type
// information lies in memory. find() and insert() must both use this order, or the search by
// halves misses entries.
bool contextKeyLess(TypeIndex a, TypeIndex b) {
    return std::strcmp(contextKeyName(a), contextKeyName(b)) < 0;
}
}  // namespace

// Each value is destroyed through its own function before its memory is freed. Up to 12 entries go
// in reverse order of insertion; once the list is sorted, they go in reverse order of name.
ModelContainerFeatureContextData::~ModelContainerFeatureContextData() {
    for (int32_t i = m_entries.size(); i-- > 0;) {
        m_entries[i].destroy(m_entries[i].value);
        verrinFreeNonNull(m_entries[i].value);
    }
}

void* ModelContainerFeatureContextData::allocate(std::size_t size, std::size_t alignment) {
    return verrinMalloc(size, alignment);
}

// Returns null when no value is stored under the key. The list size alone selects the search, so
// it must match the point at which insert() starts to sort.
void* ModelContainerFeatureContextData::find(TypeIndex key) const {
    if (m_entries.size() <= kContextLinearEntries) {
        for (const Entry& e : m_entries)
            if (e.key == key) return e.value;
        return nullptr;
    }
    // Finds the first entry whose name is not less than the key's. With 13 entries the first probe
    // is index 6; if that name is less, the search goes on in 7 to 12, otherwise in 0 to 5. The
    // result may be one past the end or another type, hence the two checks on return.
    int32_t lo = 0, hi = m_entries.size();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (contextKeyLess(m_entries[mid].key, key))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_entries.size() && m_entries[lo].key == key ? m_entries[lo].value : nullptr;
}

// Takes ownership of the value, whose memory must come from allocate() because the destructor
// frees it. Duplicate keys are not rejected: the earlier entry stays in front, both unsorted and
// sorted, so find() keeps returning it. Sorting swaps only the entries, so pointers to the values
// remain valid.
void ModelContainerFeatureContextData::insert(TypeIndex key, void* value, void (*destroy)(void*) noexcept) {
    m_entries.add(Entry{key, value, destroy});
    const int32_t n = m_entries.size();
    if (n <= kContextLinearEntries) return;
    if (n == kContextLinearEntries + 1) {
        // The 13th entry: sort them all once by name (insertion sort keeps it stable).
        for (int32_t i = 1; i < n; ++i)
            for (int32_t j = i; j > 0 && contextKeyLess(m_entries[j].key, m_entries[j - 1].key); --j)
                std::swap(m_entries[j], m_entries[j - 1]);
        return;
    }
    // All entries but the last are in order already, so only the new one moves left, until the
    // name before it is not greater.
    for (int32_t j = n - 1; j > 0 && contextKeyLess(m_entries[j].key, m_entries[j - 1].key); --j)
        std::swap(m_entries[j], m_entries[j - 1]);
}

// ---- The feature interface's defaults

IModelContainerFeature::~IModelContainerFeature() = default;
// A feature that overrides none of these takes no part in the step. An empty creator or filter
// tests false and is left out when the compound functions are built.
void IModelContainerFeature::finalizeReading(IModelReaderBackend&) {}
void IModelContainerFeature::finalizeWriting(IModelWriterBackend&) {}
void IModelContainerFeature::decorateReader(IDeserializer&) const {}
void IModelContainerFeature::decorateWriter(ISerializer&) const {}
IModelContainerFeature::EntityCreator IModelContainerFeature::getEntityCreator() const { return {}; }
IModelContainerFeature::EntityFilter IModelContainerFeature::getEntityFilter() const { return {}; }

IModelReaderBackend::~IModelReaderBackend() = default;
IModelWriterBackend::~IModelWriterBackend() = default;

// ---- The feature list

ModelContainerFeatureList::ModelContainerFeatureList() = default;
ModelContainerFeatureList::ModelContainerFeatureList(const ModelContainerFeatureList&) = default;
ModelContainerFeatureList::ModelContainerFeatureList(ModelContainerFeatureList&&) noexcept = default;
ModelContainerFeatureList& ModelContainerFeatureList::operator=(const ModelContainerFeatureList&) = default;
ModelContainerFeatureList& ModelContainerFeatureList::operator=(ModelContainerFeatureList&&) noexcept =
    default;
ModelContainerFeatureList::~ModelContainerFeatureList() = default;

void ModelContainerFeatureList::addFeature(SharedPtr<IModelContainerFeature> feature) {
    m_features.add(std::move(feature));
}

// Offers every feature to the step again and again until all are active or a whole pass activates
// none. With A waiting for B and B waiting for C, added in that order, the first pass activates C,
// the second B and the third A. A step may thus run several times for one feature, and one that
// returns false must leave the feature fit for another try.
template <class Step>
void ModelContainerFeatureList::runInitialization(Step&& step) {
    // The context lives for one initialization only; whatever features put there for each other is
    // destroyed when this function returns.
    ModelContainerFeatureContextData context;
    // Works on a copy, so the registered features are still there the next time the container is
    // opened.
    Array<SharedPtr<IModelContainerFeature>> pending = m_features;
    while (pending.size() > 0) {
        Array<SharedPtr<IModelContainerFeature>> waiting;
        for (SharedPtr<IModelContainerFeature>& feature : pending) {
            // Activated at once, so later features of this pass see it.
            if (step(*feature, context))
                m_activeFeatures.add(feature);
            else
                waiting.add(feature);
        }
        // Nothing became active in this pass, so another one would go round forever. The features
        // left over stay inactive, which is no error at this point.
        if (waiting.size() == pending.size()) break;
        pending = std::move(waiting);
    }
}

// The set is passed by value and serves as a checklist: names of active features are struck off,
// and anything left makes the call throw. If "a" and "b" are required and only "a" became active,
// the message names "b". Registered features that stay inactive but are not required go
// unreported.
void ModelContainerFeatureList::initializeReading(IModelReaderBackend& backend, RequiredFeatures required) {
    runInitialization([&](IModelContainerFeature& f, ModelContainerFeatureContextData& context) {
        return f.initializeReading(backend, *this, context);
    });
    for (const SharedPtr<IModelContainerFeature>& f : m_activeFeatures) required.erase(f->getName());
    if (!required.empty()) {
        String message(u"The required container feature ");
        message << required[0].view().quoted() << " is not supported.";
        throw Exception(message);
    }
}

// Returns the names of the features that are both active and required, the same kind of set that
// initializeReading() checks against.
ModelContainerFeatureList::RequiredFeatures ModelContainerFeatureList::initializeWriting(
    IModelWriterBackend& backend) {
    runInitialization([&](IModelContainerFeature& f, ModelContainerFeatureContextData& context) {
        return f.initializeWriting(backend, *this, context);
    });
    RequiredFeatures names;
    for (const SharedPtr<IModelContainerFeature>& f : m_activeFeatures)
        if (f->isRequired()) names.insert(String(f->getName()));
    return names;
}

// Runs from the last activated feature to the first, so a feature that waited for another is
// finalized while that other is still active. Each one leaves the list before its call; if the
// call throws, it is not finalized a second time, and a further call goes on with the rest.
void ModelContainerFeatureList::finalizeReading(IModelReaderBackend& backend) {
    while (m_activeFeatures.size() > 0) {
        SharedPtr<IModelContainerFeature> f = std::move(m_activeFeatures.last());
        m_activeFeatures.removeAt(m_activeFeatures.size() - 1);
        f->finalizeReading(backend);
    }
}

// Follows the same reverse order as finalizeReading(). A feature no longer finds itself through
// hasActiveFeature() during its own call, but still finds those activated before it.
void ModelContainerFeatureList::finalizeWriting(IModelWriterBackend& backend) {
    while (m_activeFeatures.size() > 0) {
        SharedPtr<IModelContainerFeature> f = std::move(m_activeFeatures.last());
        m_activeFeatures.removeAt(m_activeFeatures.size() - 1);
        f->finalizeWriting(backend);
    }
}

// Decorations are applied in the order of activation, so a feature that waited for another
// decorates after it.
void ModelContainerFeatureList::decorateReader(IDeserializer& deserializer) const {
    for (const SharedPtr<IModelContainerFeature>& f : m_activeFeatures) f->decorateReader(deserializer);
}

void ModelContainerFeatureList::decorateWriter(ISerializer& serializer) const {
    for (const SharedPtr<IModelContainerFeature>& f : m_activeFeatures) f->decorateWriter(serializer);
}

bool ModelContainerFeatureList::hasActiveFeature(StringView name) const {
    for (const SharedPtr<IModelContainerFeature>& f : m_activeFeatures)
        if (f->getName() == name) return true;
    return false;
}

// True for a feature that is registered but not active now. During initialization this lets a
// feature tell one worth waiting for from one that was never added. A feature that could not be
// activated still counts as pending.
bool ModelContainerFeatureList::hasPendingFeature(StringView name) const {
    for (const SharedPtr<IModelContainerFeature>& f : m_features)
        if (f->getName() == name) return !hasActiveFeature(name);
    return false;
}

bool ModelContainerFeatureList::hasDecoration(TypeIndex type) const {
    for (const SharedPtr<IModelContainerFeature>& f : m_activeFeatures)
        if (f->hasDecoration(type)) return true;
    return false;
}

// Gathers the creators of the features active at the time of the call; later activations do not
// change the returned function. The first creator to give a value decides, even if the holder
// inside is null, and the class name lookup of Entity is used only when none does.
ModelContainerFeatureList::EntityCreator ModelContainerFeatureList::getCompoundEntityCreator() const {
    Array<IModelContainerFeature::EntityCreator> creators;
    for (const SharedPtr<IModelContainerFeature>& f : m_activeFeatures)
        if (IModelContainerFeature::EntityCreator c = f->getEntityCreator()) creators.add(std::move(c));
    return [creators = std::move(creators)](StringView className) -> EntityHolder<Entity> {
        for (const IModelContainerFeature::EntityCreator& c : creators) {
            Optional<EntityHolder<Entity>> made = c(className);
            if (made.hasValue()) return std::move(*made);
        }
        return Entity::makeEntityByClassName<Entity>(className);
    };
}

// Filters are alternatives and not a chain: the first replacement is returned as it is and is not
// passed to the filters after it. Without a replacement the entity comes back unchanged.
ModelContainerFeatureList::EntityFilter ModelContainerFeatureList::getCompoundEntityFilter() const {
    Array<IModelContainerFeature::EntityFilter> filters;
    for (const SharedPtr<IModelContainerFeature>& f : m_activeFeatures)
        if (IModelContainerFeature::EntityFilter c = f->getEntityFilter()) filters.add(std::move(c));
    return [filters =
                std::move(filters)](const EntityHolder<const Entity>& entity) -> EntityHolder<const Entity> {
        for (const IModelContainerFeature::EntityFilter& c : filters) {
            Optional<EntityHolder<const Entity>> replaced = c(entity);
            if (replaced.hasValue()) return std::move(*replaced);
        }
        return entity;
    };
}

}  // namespace Detail

// ---- The container

ModelContainer::ModelContainer() = default;
ModelContainer::~ModelContainer() = default;

void ModelContainer::addFeature(SharedPtr<Detail::IModelContainerFeature> feature) {
    m_features.addFeature(std::move(feature));
}

// Several readers share one back end, while a reader and a writer exclude each other.
SharedPtr<Detail::IModelReaderBackend> ModelContainer::getReaderBackend() {
    if (SharedPtr<Detail::IModelReaderBackend> open = m_reader.lock()) return open;
    if (!m_writer.expired()) throw Exception(u"The container is opened for writing!");
    SharedPtr<Detail::IModelReaderBackend> backend = createReaderBackend();
    backend->initialize(m_features);
    // Remembered only after initialize() has succeeded; if that throws, the container still counts
    // as closed.
    m_reader = backend;
    return backend;
}

// A writer needs the container for itself, so unlike getReaderBackend() this never hands out a
// back end that is already open.
SharedPtr<Detail::IModelWriterBackend> ModelContainer::getWriterBackend(Detail::ModelDescriptor descriptor) {
    if (!m_reader.expired()) throw Exception(u"The container is opened for reading!");
    if (!m_writer.expired()) throw Exception(u"The container is already opened for writing!");
    SharedPtr<Detail::IModelWriterBackend> backend = createWriterBackend();
    backend->initialize(m_features, std::move(descriptor));
    m_writer = backend;
    return backend;
}

ModelReader ModelContainer::openForReading(const Io::ContentType& contentType, int32_t minimumVersion,
                                           int32_t maximumVersion, TaskProgress progress) {
    SharedPtr<Detail::IModelReaderBackend> backend = getReaderBackend();
    const Detail::ModelDescriptor& stored = backend->getModelDescriptor();
    if (!(stored.contentType == contentType)) {
        String message(u"Unexpected model content type ");
        message << stored.contentType.str().view().quoted()
                << ". Expected: " << contentType.str().view().quoted() << ".";
        throw Exception(message);
    }
    // Both bounds are inclusive: with 2 and 4, versions 2, 3 and 4 pass and 5 throws. On a throw
    // the local reference is dropped, so a rejected call does not keep the container open.
    if (stored.version < minimumVersion || stored.version > maximumVersion) {
        String message(u"Unexpected model version ");
        message << Str::toDecimal(stored.version).view().quoted() << ".";
        throw Exception(message);
    }
    return ModelReader(std::move(backend), std::move(progress));
}

ModelReader ModelContainer::openForReading(const Io::ContentType& contentType, int32_t version,
                                           TaskProgress progress) {
    return openForReading(contentType, version, version, std::move(progress));
}

// Accepts any content type and version; the caller can ask the returned reader for both.
ModelReader ModelContainer::openForReading(TaskProgress progress) {
    return ModelReader(getReaderBackend(), std::move(progress));
}

ModelWriter ModelContainer::openForWriting(const Io::ContentType& contentType, int32_t version,
                                           TaskProgress progress) {
    return ModelWriter(getWriterBackend(Detail::ModelDescriptor{contentType, version}), std::move(progress));
}

bool ModelContainer::isOpenForReading() const { return !m_reader.expired(); }
bool ModelContainer::isOpenForWriting() const { return !m_writer.expired(); }

// ---- The handles

namespace {
// A handle finalized or moved from holds no back end.
template <class Backend>
Backend& heldBackend(const SharedPtr<Backend>& held, const char16_t* closed) {
    if (!held) throw Exception(closed);
    return *held;
}

constexpr const char16_t* kReaderClosed = u"The model reader is closed.";
constexpr const char16_t* kWriterClosed = u"The model writer is closed.";

// The last holder closes the back end; earlier ones only let go of it.
template <class Backend>
void finalizeModelHandle(SharedPtr<Backend>& held) {
    // Moving the reference out first closes the handle even if finalize() throws, and makes a
    // second call do nothing. With two readers on one back end, the first sees a count of 2 and
    // only lets go; the second sees 1 and finalizes.
    SharedPtr<Backend> backend = std::move(held);
    if (backend && backend.useCount() == 1) backend->finalize();
}
}  // namespace

ModelReader::ModelReader(SharedPtr<Detail::IModelReaderBackend> backend, TaskProgress progress)
    : m_backend(std::move(backend)), m_progress(std::move(progress)) {
    // The task size is set only if the back end knows its number of streams; each stream read then
    // counts as one step. The back end must not be null here.
    const Optional<int64_t> count = m_backend->getStreamCount();
    if (count.hasValue()) m_progress.setTaskSize(*count);
}

ModelReader::ModelReader(ModelReader&&) noexcept = default;
ModelReader& ModelReader::operator=(ModelReader&& o) noexcept {
    if (this != &o) {
        m_backend = std::move(o.m_backend);
        m_progress = std::move(o.m_progress);
    }
    return *this;
}

// A destructor that lets an exception out ends the program, so failures are caught and logged
// here. While another exception is unwinding the stack, the back end is released without being
// finalized.
ModelReader::~ModelReader() {
    if (m_backend && std::uncaught_exceptions() == 0) {
        try {
            finalize();
        } catch (...) {
            // A reader's close has nothing the caller could lose; the store is released anyway,
            // and the failure is told in development.
            DebugLogger(String(u"model/io/model_container.cpp"), __LINE__,
                        String(u"Verrin::ModelReader::~ModelReader"), String(u"model"))
                << u"Closing the model reader failed:" << Detail::currentExceptionText();
        }
    }
}

void ModelReader::deserializeFromStream(const Io::Path& path, const Io::ContentType& contentType,
                                        StreamFunction function) {
    heldBackend(m_backend, kReaderClosed).deserializeFromStream(path, contentType, std::move(function));
    // Reached only if reading the stream did not throw, so a failed stream does not count as
    // progress.
    m_progress.advance(1);
}

bool ModelReader::hasStream(const Io::Path& path, const Optional<Io::ContentType>& contentType) const {
    return heldBackend(m_backend, kReaderClosed).hasStream(path, contentType);
}

int32_t ModelReader::getVersion() const {
    return heldBackend(m_backend, kReaderClosed).getModelDescriptor().version;
}
Io::ContentType ModelReader::getContentType() const {
    return heldBackend(m_backend, kReaderClosed).getModelDescriptor().contentType;
}
ArrayView<const std::byte> ModelReader::getPreviewData() const {
    return heldBackend(m_backend, kReaderClosed).getPreviewData();
}
void ModelReader::finalize() { finalizeModelHandle(m_backend); }

ModelWriter::ModelWriter(SharedPtr<Detail::IModelWriterBackend> backend, TaskProgress progress)
    : m_backend(std::move(backend)), m_progress(std::move(progress)) {}

ModelWriter::ModelWriter(ModelWriter&&) noexcept = default;
// Not noexcept, since finalizing the current model can throw. In that case the other writer has
// not been touched and keeps its back end. The check for self-assignment prevents a writer from
// finalizing its own model and ending up closed.
ModelWriter& ModelWriter::operator=(ModelWriter&& o) {
    if (this != &o) {
        // The model held so far is finalized as the destructor would, not dropped unwritten.
        if (m_backend && std::uncaught_exceptions() == 0) finalize();
        m_backend = std::move(o.m_backend);
        m_progress = std::move(o.m_progress);
    }
    return *this;
}

// Allowed to throw, so that a failure to complete the model reaches the caller. During unwinding
// finalize() is skipped: a second exception leaving the destructor would end the program, and the
// model may be incomplete.
ModelWriter::~ModelWriter() noexcept(false) {
    if (m_backend && std::uncaught_exceptions() == 0) finalize();
}

void ModelWriter::serializeToStream(const Io::Path& path, const Io::ContentType& contentType,
                                    StreamFunction function) {
    heldBackend(m_backend, kWriterClosed).serializeToStream(path, contentType, std::move(function));
    m_progress.advance(1);
}

void ModelWriter::setPreviewData(Array<std::byte> bytes) {
    heldBackend(m_backend, kWriterClosed).setPreviewData(std::move(bytes));
}
// Closes this handle; later calls to serializeToStream() or setPreviewData() throw, while
// finalizing again or destroying the writer does nothing more.
void ModelWriter::finalize() { finalizeModelHandle(m_backend); }

}  // namespace Verrin
