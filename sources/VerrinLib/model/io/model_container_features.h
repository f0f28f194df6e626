// The features a model container can run. TypeDefinitions and EntityReferences are added by
// every back end after the caller's features, so every stored model carries the type
// definitions and the entities its streams reference; callers add the others.
//
// The feature streams: ".type-definitions", ".type-metadata" and ".entity-data". Written at
// finalization in reverse activation order (".entity-data" first, while the type-definition
// saver still records the entities' types), read during the opening in activation order.
#pragma once

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/model/io/model_container.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
class EntityReferenceLoader;
class EntityReferenceSaver;
class OpaqueHandleResolver;
namespace DataObjects {
class TypeCatalog;
class TypeDefinitionLoader;
class TypeDefinitionSaver;
}  // namespace DataObjects
namespace Io {
enum class PathFormat : int32_t;
class PathSerializationFormat;
class AbsolutePathResolver;
class RelativePathResolver;
class AssetCollector;
}  // namespace Io
}  // namespace Verrin

namespace Verrin::Detail {

// Made once while the library loads.
struct ModelStreamNames {
    Io::Path entityDataPath;
    Io::Path typeDefinitionsPath;
    Io::Path typeMetadataPath;
    Io::Path modelDescriptorPath;
    Io::ContentType entityDataType;
    Io::ContentType typeDefinitionsType;
    Io::ContentType typeMetadataType;
    Io::ContentType modelDescriptorType;
};
VERRIN_API const ModelStreamNames& modelStreamNames();

}  // namespace Verrin::Detail

namespace Verrin::ModelContainerFeature {

using Detail::IModelContainerFeature;
using Detail::IModelReaderBackend;
using Detail::IModelWriterBackend;
using Detail::ModelContainerFeatureContextData;
using Detail::ModelContainerFeatureList;

// Stores the type definitions the model's streams reference (".type-definitions"); reading
// resolves type references through them.
class VERRIN_API TypeDefinitions final : public IModelContainerFeature {
public:
    TypeDefinitions();
    ~TypeDefinitions() override;

private:
    StringView getName() const override;
    bool isRequired() const override;
    bool initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    void finalizeReading(IModelReaderBackend& backend) override;
    bool initializeWriting(IModelWriterBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    void finalizeWriting(IModelWriterBackend& backend) override;
    bool hasDecoration(TypeIndex type) const override;
    void decorateReader(IDeserializer& deserializer) const override;
    void decorateWriter(ISerializer& serializer) const override;

    SharedPtr<DataObjects::TypeCatalog> m_catalog;
    SharedPtr<DataObjects::TypeDefinitionLoader> m_loader;
    SharedPtr<DataObjects::TypeDefinitionSaver> m_saver;
};

// The user data of the stored types (".type-metadata"), beside TypeDefinitions' catalog.
class VERRIN_API TypeMetadata final : public IModelContainerFeature {
public:
    TypeMetadata();
    ~TypeMetadata() override;

private:
    StringView getName() const override;
    bool isRequired() const override;
    bool initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    void finalizeReading(IModelReaderBackend& backend) override;
    bool initializeWriting(IModelWriterBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    void finalizeWriting(IModelWriterBackend& backend) override;
    bool hasDecoration(TypeIndex type) const override;

    SharedPtr<DataObjects::TypeCatalog> m_catalog;
};

// The entities the streams reference, all in ".entity-data", read during the opening.
class VERRIN_API EntityReferences final : public IModelContainerFeature {
public:
    EntityReferences();
    ~EntityReferences() override;

private:
    StringView getName() const override;
    bool isRequired() const override;
    bool initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    void finalizeReading(IModelReaderBackend& backend) override;
    bool initializeWriting(IModelWriterBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    void finalizeWriting(IModelWriterBackend& backend) override;
    bool hasDecoration(TypeIndex type) const override;
    void decorateReader(IDeserializer& deserializer) const override;
    void decorateWriter(ISerializer& serializer) const override;

    SharedPtr<EntityReferenceLoader> m_loader;
    SharedPtr<EntityReferenceSaver> m_saver;
};

// Entities stored inside each stream that references them; keeps EntityReferences out.
class VERRIN_API InlineEntityReferences final : public IModelContainerFeature {
public:
    InlineEntityReferences();
    ~InlineEntityReferences() override;

private:
    StringView getName() const override;
    bool isRequired() const override;
    bool initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    void finalizeReading(IModelReaderBackend& backend) override;
    bool initializeWriting(IModelWriterBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    void finalizeWriting(IModelWriterBackend& backend) override;
    bool hasDecoration(TypeIndex type) const override;
    void decorateReader(IDeserializer& deserializer) const override;
    void decorateWriter(ISerializer& serializer) const override;

    ModelContainerFeatureList::EntityCreator m_creator;
    ModelContainerFeatureList::EntityFilter m_filter;
};

// Paths written in one text form.
class VERRIN_API PathSerializationFormat final : public IModelContainerFeature {
public:
    explicit PathSerializationFormat(Io::PathFormat format);
    ~PathSerializationFormat() override;

private:
    StringView getName() const override;
    bool isRequired() const override;
    bool initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    bool initializeWriting(IModelWriterBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    bool hasDecoration(TypeIndex type) const override;
    void decorateReader(IDeserializer& deserializer) const override;
    void decorateWriter(ISerializer& serializer) const override;

    SharedPtr<Io::PathSerializationFormat> m_format;
};

// Paths stored relative to a base folder and read back absolute against it.
class VERRIN_API ResolveRelativePaths final : public IModelContainerFeature {
public:
    explicit ResolveRelativePaths(const Io::Path& baseFolder);
    ~ResolveRelativePaths() override;

private:
    StringView getName() const override;
    bool isRequired() const override;
    bool initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    bool initializeWriting(IModelWriterBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    bool hasDecoration(TypeIndex type) const override;
    void decorateReader(IDeserializer& deserializer) const override;
    void decorateWriter(ISerializer& serializer) const override;

    SharedPtr<Io::AbsolutePathResolver> m_absoluteResolver;
    SharedPtr<Io::RelativePathResolver> m_relativeResolver;
};

// Copies the files a written model names into the target folder (writing only).
class VERRIN_API CollectAssets final : public IModelContainerFeature {
public:
    explicit CollectAssets(SharedPtr<Io::AssetCollector> collector);
    ~CollectAssets() override;

private:
    StringView getName() const override;
    bool isRequired() const override;
    bool initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    bool initializeWriting(IModelWriterBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    bool hasDecoration(TypeIndex type) const override;
    void decorateWriter(ISerializer& serializer) const override;

    SharedPtr<Io::AssetCollector> m_collector;
};

// Opaque handles resolved to entities while the model is written (writing only).
class VERRIN_API ResolveOpaqueHandles final : public IModelContainerFeature {
public:
    explicit ResolveOpaqueHandles(SharedPtr<OpaqueHandleResolver> resolver);
    ~ResolveOpaqueHandles() override;

private:
    StringView getName() const override;
    bool isRequired() const override;
    bool initializeReading(IModelReaderBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    bool initializeWriting(IModelWriterBackend& backend, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData& context) override;
    bool hasDecoration(TypeIndex type) const override;
    void decorateWriter(ISerializer& serializer) const override;

    SharedPtr<OpaqueHandleResolver> m_resolver;
};

// The two features every back end appends after the caller's: TypeDefinitions, then
// EntityReferences.
VERRIN_API void addDefaultFeatures(ModelContainerFeatureList& list);

}  // namespace Verrin::ModelContainerFeature
