/*
 * Implements the features that add type definitions, metadata, entities, path handling and handle
 * resolution to a stored model. The list calls an initialize method pass after pass; a feature
 * returns false while something it depends on is not active yet, or when an active feature already
 * installs the same decoration, so activation order follows these tests as well as the order of
 * addition. On reading, a feature with its own stream loads it during initialization; on writing
 * it only prepares a saver or catalog there and writes the stream in finalizeWriting. Finalization
 * runs in reverse activation order, and the stream order depends on that. The type-definition
 * features meet in one catalog, passed through the context data of the run.
 */
#include "sources/VerrinLib/model/io/model_container_features.h"

#include <utility>

#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition_loader.h"
#include "sources/VerrinLib/model/entities/entity_serialization.h"
#include "sources/VerrinLib/utility/opaque_handle.h"
#include "sources/VerrinLib/utility/task_progress.h"

namespace Verrin::ModelContainerFeature {

using DataObjects::ITypeDefinitionLoader;
using DataObjects::ITypeDefinitionSaver;
using DataObjects::TypeCatalog;

namespace {

// The type-definition features of one run share one catalog.
SharedPtr<TypeCatalog> sharedCatalog(ModelContainerFeatureContextData& context) {
    // The entry is keyed by the SharedPtr type, so the first caller creates the catalog and later
    // ones in the run get a pointer to the same object. The context dies with the run; after that
    // the catalog lives through the features' m_catalog.
    return context.getOrCreate<SharedPtr<TypeCatalog>>([] { return makeSharedPtr<TypeCatalog>(); });
}

// The content type must match too: a stream at the right path with another type counts as absent,
// and the feature stays pending.
bool hasFeatureStream(const IModelReaderBackend& backend, const Io::Path& path, const Io::ContentType& type) {
    return backend.hasStream(path, Optional<Io::ContentType>(type));
}

// The entities are read and written only after the type definitions and metadata they use.
bool entityFeaturesWaiting(const ModelContainerFeatureList& list) {
    // Pending means added but not active, so a feature nobody added holds nothing back. The
    // literals must equal what the getName methods return, or the wait silently ends.
    return list.hasPendingFeature(u"TypeDefinitions") || list.hasPendingFeature(u"TypeMetadata") ||
           list.hasPendingFeature(u"InlineEntityReferences");
}

}  // namespace

// ---- TypeDefinitions

TypeDefinitions::TypeDefinitions() = default;
TypeDefinitions::~TypeDefinitions() = default;
// entityFeaturesWaiting looks this name up, and a stored model's required names are matched
// against it exactly.
StringView TypeDefinitions::getName() const { return u"TypeDefinitions"; }
bool TypeDefinitions::isRequired() const { return true; }

// Both tests come before any member is set, so a refused attempt leaves no state and can be
// repeated on the next pass.
bool TypeDefinitions::initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                                        ModelContainerFeatureContextData& context) {
    const Detail::ModelStreamNames& names = Detail::modelStreamNames();
    if (list.hasDecoration<ITypeDefinitionLoader>()) return false;
    if (!hasFeatureStream(backend, names.typeDefinitionsPath, names.typeDefinitionsType)) return false;
    m_catalog = sharedCatalog(context);
    // The lambda captures a local copy, so the function passed to the back end holds its own share
    // of the catalog and does not need this object.
    SharedPtr<TypeCatalog> catalog = m_catalog;
    // This feature is not active yet, so its own loader is not installed on this stream; the
    // definitions are read straight into the catalog.
    backend.deserializeFromStream(
        names.typeDefinitionsPath, names.typeDefinitionsType,
        [catalog](IDeserializer& d) { catalog->deserializeDefinitions(d, TaskProgress()); });
    // Made once the catalog is filled. After the true below, the list hands this loader to the
    // deserializer of each stream opened later, including those of features that activate after
    // this one.
    m_loader = makeSharedPtr<DataObjects::TypeDefinitionLoader>(m_catalog);
    return true;
}

void TypeDefinitions::finalizeReading(IModelReaderBackend&) {
    m_loader = nullptr;
    m_catalog = nullptr;
}

// No stream is touched here: the definitions can be written only when the other streams have shown
// which types they use.
bool TypeDefinitions::initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList& list,
                                        ModelContainerFeatureContextData& context) {
    if (list.hasDecoration<ITypeDefinitionSaver>()) return false;
    m_catalog = sharedCatalog(context);
    m_saver = makeSharedPtr<DataObjects::TypeDefinitionSaver>(m_catalog);
    return true;
}

// Runs after the features activated later have written their streams. With all three active in the
// order TypeDefinitions, TypeMetadata, EntityReferences, the streams are written as entity data,
// metadata, definitions, so types first met in the entities still reach the catalog.
void TypeDefinitions::finalizeWriting(IModelWriterBackend& backend) {
    const Detail::ModelStreamNames& names = Detail::modelStreamNames();
    SharedPtr<TypeCatalog> catalog = m_catalog;
    backend.serializeToStream(
        names.typeDefinitionsPath, names.typeDefinitionsType,
        [catalog](ISerializer& s) { catalog->serializeDefinitions(s, TaskProgress()); });
    m_saver = nullptr;
    m_catalog = nullptr;
}

// Answers for both directions whatever is open, and does not look at m_loader or m_saver. Through
// the list this is what keeps a second provider out and lets TypeMetadata in.
bool TypeDefinitions::hasDecoration(TypeIndex type) const {
    return type == TypeIndex::of<ITypeDefinitionLoader>() || type == TypeIndex::of<ITypeDefinitionSaver>();
}

void TypeDefinitions::decorateReader(IDeserializer& deserializer) const { deserializer.addContext(m_loader); }
void TypeDefinitions::decorateWriter(ISerializer& serializer) const { serializer.addContext(m_saver); }

// ---- TypeMetadata

TypeMetadata::TypeMetadata() = default;
TypeMetadata::~TypeMetadata() = default;
StringView TypeMetadata::getName() const { return u"TypeMetadata"; }
// Metadata only adds to the definitions: a reader without it still reads the model.
bool TypeMetadata::isRequired() const { return false; }

// The reverse of the test in TypeDefinitions: this one needs the loader to be there. Added before
// TypeDefinitions, it returns false at first and succeeds on a later pass, when the catalog
// already holds the definitions the metadata belongs to.
bool TypeMetadata::initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                                     ModelContainerFeatureContextData& context) {
    const Detail::ModelStreamNames& names = Detail::modelStreamNames();
    if (!list.hasDecoration<ITypeDefinitionLoader>()) return false;
    if (!hasFeatureStream(backend, names.typeMetadataPath, names.typeMetadataType)) return false;
    m_catalog = sharedCatalog(context);
    SharedPtr<TypeCatalog> catalog = m_catalog;
    backend.deserializeFromStream(
        names.typeMetadataPath, names.typeMetadataType,
        [catalog](IDeserializer& d) { catalog->deserializeMetadata(d, TaskProgress()); });
    return true;
}

// Drops only this feature's share; TypeDefinitions is finalized later and still holds the catalog.
void TypeMetadata::finalizeReading(IModelReaderBackend&) { m_catalog = nullptr; }

// Taking the catalog now matters because the context data is gone by the time finalizeWriting
// needs it.
bool TypeMetadata::initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList& list,
                                     ModelContainerFeatureContextData& context) {
    if (!list.hasDecoration<ITypeDefinitionSaver>()) return false;
    m_catalog = sharedCatalog(context);
    return true;
}

// TypeDefinitions activated earlier, so it is still active here and its saver decorates this
// stream as well.
void TypeMetadata::finalizeWriting(IModelWriterBackend& backend) {
    const Detail::ModelStreamNames& names = Detail::modelStreamNames();
    SharedPtr<TypeCatalog> catalog = m_catalog;
    backend.serializeToStream(names.typeMetadataPath, names.typeMetadataType,
                              [catalog](ISerializer& s) { catalog->serializeMetadata(s, TaskProgress()); });
    m_catalog = nullptr;
}

// It installs nothing, so it blocks no other feature and inherits the empty-handed role in
// decorating.
bool TypeMetadata::hasDecoration(TypeIndex) const { return false; }

// ---- EntityReferences

EntityReferences::EntityReferences() = default;
EntityReferences::~EntityReferences() = default;
StringView EntityReferences::getName() const { return u"EntityReferences"; }
bool EntityReferences::isRequired() const { return true; }

bool EntityReferences::initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                                         ModelContainerFeatureContextData&) {
    const Detail::ModelStreamNames& names = Detail::modelStreamNames();
    // The entity stream is read at once, so the type features must be active first. A pending
    // InlineEntityReferences also gets its turn first: once active it provides the loader
    // decoration, and this feature then stays out for the whole opening.
    if (entityFeaturesWaiting(list) || list.hasDecoration<IEntityReferenceLoader>()) return false;
    if (!hasFeatureStream(backend, names.entityDataPath, names.entityDataType)) return false;
    // The creator is composed from the features active at this moment, another reason to activate
    // late.
    m_loader = makeSharedPtr<EntityReferenceLoader>(list.getCompoundEntityCreator());
    SharedPtr<EntityReferenceLoader> loader = m_loader;
    // Not active yet, so the list does not install the loader on this stream: it does so itself.
    backend.deserializeFromStream(names.entityDataPath, names.entityDataType, [loader](IDeserializer& d) {
        d.addContext(loader);
        loader->deserializeReferencedEntities(d, TaskProgress());
    });
    return true;
}

void EntityReferences::finalizeReading(IModelReaderBackend&) { m_loader = nullptr; }

// Waits as for reading, which places this feature after the type features in activation order and
// so before them in finalization.
bool EntityReferences::initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList& list,
                                         ModelContainerFeatureContextData&) {
    if (entityFeaturesWaiting(list) || list.hasDecoration<IEntityReferenceSaver>()) return false;
    m_saver = makeSharedPtr<EntityReferenceSaver>(list.getCompoundEntityFilter());
    return true;
}

// The entities can be written only now, when the saver has seen the references made by the model's
// streams. The type-definition saver is still active and records the types used here.
void EntityReferences::finalizeWriting(IModelWriterBackend& backend) {
    const Detail::ModelStreamNames& names = Detail::modelStreamNames();
    SharedPtr<EntityReferenceSaver> saver = m_saver;
    // This feature has left the active list: the saver is installed by hand.
    backend.serializeToStream(names.entityDataPath, names.entityDataType, [saver](ISerializer& s) {
        // Installed before the entities are written, so references met inside them go to the same
        // saver.
        s.addContext(saver);
        saver->serializeReferencedEntities(s, TaskProgress());
    });
    m_saver = nullptr;
}

// InlineEntityReferences claims the same two types, so whichever activates first excludes the
// other.
bool EntityReferences::hasDecoration(TypeIndex type) const {
    return type == TypeIndex::of<IEntityReferenceLoader>() || type == TypeIndex::of<IEntityReferenceSaver>();
}

void EntityReferences::decorateReader(IDeserializer& deserializer) const {
    deserializer.addContext(m_loader);
}
void EntityReferences::decorateWriter(ISerializer& serializer) const { serializer.addContext(m_saver); }

// ---- InlineEntityReferences

InlineEntityReferences::InlineEntityReferences() = default;
InlineEntityReferences::~InlineEntityReferences() = default;
StringView InlineEntityReferences::getName() const { return u"InlineEntityReferences"; }
// The entities live inside the streams: a reader without this feature cannot resolve them.
bool InlineEntityReferences::isRequired() const { return true; }

// There is no stream to look for, since the entities sit inside the streams that use them. Both
// entity features are required, so a model must be read with the one it was written with.
bool InlineEntityReferences::initializeReading(IModelReaderBackend&, const ModelContainerFeatureList& list,
                                               ModelContainerFeatureContextData&) {
    if (list.hasDecoration<IEntityReferenceLoader>()) return false;
    m_creator = list.getCompoundEntityCreator();
    return true;
}

// Empties the function, releasing whatever the compound creator captured.
void InlineEntityReferences::finalizeReading(IModelReaderBackend&) { m_creator = nullptr; }

bool InlineEntityReferences::initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList& list,
                                               ModelContainerFeatureContextData&) {
    if (list.hasDecoration<IEntityReferenceSaver>()) return false;
    m_filter = list.getCompoundEntityFilter();
    return true;
}

void InlineEntityReferences::finalizeWriting(IModelWriterBackend&) { m_filter = nullptr; }

bool InlineEntityReferences::hasDecoration(TypeIndex type) const {
    return type == TypeIndex::of<IEntityReferenceLoader>() || type == TypeIndex::of<IEntityReferenceSaver>();
}

// Each stream gets a new loader, unlike EntityReferences with its single shared one, because each
// stream carries its own entities.
void InlineEntityReferences::decorateReader(IDeserializer& deserializer) const {
    deserializer.addContext(makeSharedPtr<InlineEntityReferenceLoader>(m_creator));
}

void InlineEntityReferences::decorateWriter(ISerializer& serializer) const {
    serializer.addContext(makeSharedPtr<InlineEntityReferenceSaver>(m_filter));
}

// ---- PathSerializationFormat

PathSerializationFormat::PathSerializationFormat(Io::PathFormat format)
    : m_format(makeSharedPtr<Io::PathSerializationFormat>(format)) {}
PathSerializationFormat::~PathSerializationFormat() = default;
StringView PathSerializationFormat::getName() const { return u"PathSerializationFormat"; }
bool PathSerializationFormat::isRequired() const { return false; }

// There is no per-opening state to set: m_format is made in the constructor and reused by later
// openings, so no finalize method is overridden. If another active feature already installs a path
// loader, this one stays pending, which is no error as it is not required.
bool PathSerializationFormat::initializeReading(IModelReaderBackend&, const ModelContainerFeatureList& list,
                                                ModelContainerFeatureContextData&) {
    return !list.hasDecoration<Io::IPathLoader>();
}

bool PathSerializationFormat::initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList& list,
                                                ModelContainerFeatureContextData&) {
    return !list.hasDecoration<Io::IPathSaver>();
}

bool PathSerializationFormat::hasDecoration(TypeIndex type) const {
    return type == TypeIndex::of<Io::IPathLoader>() || type == TypeIndex::of<Io::IPathSaver>();
}

// The same m_format object serves both directions.
void PathSerializationFormat::decorateReader(IDeserializer& deserializer) const {
    deserializer.addContext(m_format);
}
void PathSerializationFormat::decorateWriter(ISerializer& serializer) const {
    serializer.addContext(m_format);
}

// ---- ResolveRelativePaths

ResolveRelativePaths::ResolveRelativePaths(const Io::Path& baseFolder)
    : m_absoluteResolver(makeSharedPtr<Io::AbsolutePathResolver>(baseFolder)),
      m_relativeResolver(makeSharedPtr<Io::RelativePathResolver>(baseFolder)) {}
ResolveRelativePaths::~ResolveRelativePaths() = default;
StringView ResolveRelativePaths::getName() const { return u"ResolveRelativePaths"; }
bool ResolveRelativePaths::isRequired() const { return false; }

bool ResolveRelativePaths::initializeReading(IModelReaderBackend&, const ModelContainerFeatureList& list,
                                             ModelContainerFeatureContextData&) {
    return !list.hasDecoration<Io::IPathResolver>();
}

// Reading and writing share one interface type here, and CollectAssets claims it too: when that
// feature is already active, this one stays out of the writing.
bool ResolveRelativePaths::initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList& list,
                                             ModelContainerFeatureContextData&) {
    return !list.hasDecoration<Io::IPathResolver>();
}

bool ResolveRelativePaths::hasDecoration(TypeIndex type) const {
    return type == TypeIndex::of<Io::IPathResolver>();
}

// Reading turns stored paths absolute and writing makes them relative. With the base folder
// /models, /models/tex/a.png is stored as tex/a.png; read with the base /copy it becomes
// /copy/tex/a.png.
void ResolveRelativePaths::decorateReader(IDeserializer& deserializer) const {
    deserializer.addContext(m_absoluteResolver);
}

void ResolveRelativePaths::decorateWriter(ISerializer& serializer) const {
    serializer.addContext(m_relativeResolver);
}

// ---- CollectAssets

CollectAssets::CollectAssets(SharedPtr<Io::AssetCollector> collector) : m_collector(std::move(collector)) {}
CollectAssets::~CollectAssets() = default;
StringView CollectAssets::getName() const { return u"CollectAssets"; }
bool CollectAssets::isRequired() const { return false; }

// False on every pass keeps the feature pending for the whole opening, so it never decorates a
// reader. The passes still end, since they stop when nothing new activates.
bool CollectAssets::initializeReading(IModelReaderBackend&, const ModelContainerFeatureList&,
                                      ModelContainerFeatureContextData&) {
    return false;
}

bool CollectAssets::initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList&,
                                      ModelContainerFeatureContextData&) {
    return true;
}

bool CollectAssets::hasDecoration(TypeIndex type) const { return type == TypeIndex::of<Io::IPathResolver>(); }
// The collector comes from the constructor's caller and is kept across openings, so successive
// writings use the same object.
void CollectAssets::decorateWriter(ISerializer& serializer) const { serializer.addContext(m_collector); }

// ---- ResolveOpaqueHandles

ResolveOpaqueHandles::ResolveOpaqueHandles(SharedPtr<OpaqueHandleResolver> resolver)
    : m_resolver(std::move(resolver)) {}
ResolveOpaqueHandles::~ResolveOpaqueHandles() = default;
StringView ResolveOpaqueHandles::getName() const { return u"ResolveOpaqueHandles"; }
bool ResolveOpaqueHandles::isRequired() const { return false; }

// Never active for reading, as with CollectAssets; not being required, it does not make the
// opening fail.
bool ResolveOpaqueHandles::initializeReading(IModelReaderBackend&, const ModelContainerFeatureList&,
                                             ModelContainerFeatureContextData&) {
    return false;
}

bool ResolveOpaqueHandles::initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList&,
                                             ModelContainerFeatureContextData&) {
    return true;
}

// The key is the resolver class itself, not an interface, so a lookup must ask for exactly this
// type.
bool ResolveOpaqueHandles::hasDecoration(TypeIndex type) const {
    return type == TypeIndex::of<OpaqueHandleResolver>();
}

void ResolveOpaqueHandles::decorateWriter(ISerializer& serializer) const {
    serializer.addContext(m_resolver);
}

// Makes new feature objects on each call, so per-opening state is not shared between lists. The
// order gives the type definitions the first chance to activate, and coming after the caller's
// features lets an InlineEntityReferences added there take the place of EntityReferences.
void addDefaultFeatures(ModelContainerFeatureList& list) {
    list.addFeature(makeSharedPtr<TypeDefinitions>());
    list.addFeature(makeSharedPtr<EntityReferences>());
}

}  // namespace Verrin::ModelContainerFeature
