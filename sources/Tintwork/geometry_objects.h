// The geometry objects through which a host describes scene geometry to maps: a triangle mesh,
// hair strands, a sphere and particles, each an entity whose geometry lives in its data object
// as lists of plain records. The host fills them; the library reads the meshes' triangles, edge
// visibility and first snapshot, and the rest is the host's.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin::Brevik {

class TINTWORK_API IGeometryObject : public Entity {
public:
    // Triangle 0, Hair 1, Sphere 2, Particle 4; nothing answers 3.
    virtual int32_t getGeometryType() const = 0;

protected:
    IGeometryObject() = default;
};

// Shared by meshes, hair and particles.
struct TINTWORK_API MaterialIds {
    DataObjects::DataObject<MaterialIds> group;
    DataObjects::Property<int32_t> single;
    DataObjects::ListProperty<int32_t> perPrimitive;
    MaterialIds();
};

class TINTWORK_API TriangleObject final : public IGeometryObject {
public:
    // The vertex indices of the three corners into a snapshot's vertices, then their normal
    // indices into its normals; -1 names none.
    struct Triangle {
        StaticArray<int32_t, 3> vertexIndices{{-1, -1, -1}};
        StaticArray<int32_t, 3> normalIndices{{-1, -1, -1}};
    };
    // With corners A, B, C: bit 0 edge B-C, bit 1 edge C-A, bit 2 edge A-B visible.
    struct EdgeVisibility {
        uint8_t flags = 7;
    };
    // Vertex positions and normals at one motion-blur sample.
    struct TINTWORK_API MbSnapshot {
        DataObjects::DataObject<MbSnapshot> group;
        DataObjects::ListProperty<CompressedPos> vertices;
        DataObjects::ListProperty<CompressedNormal> normals;
        MbSnapshot();
    };
    // UVW coordinates and index triples into them.
    struct TINTWORK_API MappingChannel {
        DataObjects::DataObject<MappingChannel> group;
        DataObjects::ListProperty<CompressedPos> vertices;
        DataObjects::ListProperty<StaticArray<int32_t, 3>> indices;
        MappingChannel();
    };
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::ListProperty<MbSnapshot> mbSnapshots;
        DataObjects::ListProperty<MappingChannel> mappingChannels;
        DataObjects::ListProperty<Triangle> triangles;
        // Empty: every edge visible; else one entry per triangle, by primitive id.
        DataObjects::ListProperty<EdgeVisibility> edgeVisibility;
        DataObjects::ListProperty<uint32_t> smoothingGroups;
        DataObjects::Property<MaterialIds> materialIds;
        DataObjects::Property<bool> useRealWorldScale;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    int32_t getGeometryType() const override { return 0; }
};

class TINTWORK_API HairObject final : public IGeometryObject {
public:
    // Two integers that the host renderer fills and reads.
    struct Strand {
        int32_t first = -1;
        int32_t second = 0;
    };
    struct alignas(16) PositionAndRadius {
        float x = 0, y = 0, z = 0, radius = 0;
    };
    struct TINTWORK_API MbSnapshot {
        DataObjects::DataObject<MbSnapshot> group;
        DataObjects::ListProperty<PositionAndRadius> vertices;
        MbSnapshot();
    };
    struct TINTWORK_API MappingChannel {
        DataObjects::DataObject<MappingChannel> group;
        DataObjects::ListProperty<CompressedPos> vertices;
        DataObjects::ListProperty<int32_t> firstVertexIndices;
        MappingChannel();
    };
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::ListProperty<MbSnapshot> mbSnapshots;
        DataObjects::ListProperty<Strand> strands;
        DataObjects::ListProperty<MappingChannel> mappingChannels;
        DataObjects::Property<bool> planeOnly;
        DataObjects::Property<MaterialIds> materialIds;
        DataObjects::Property<bool> useRealWorldScale;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    int32_t getGeometryType() const override { return 1; }
};

// Without a data object.
class TINTWORK_API SphereObject final : public IGeometryObject {
public:
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    int32_t getGeometryType() const override { return 2; }
};

class TINTWORK_API ParticleObject final : public IGeometryObject {
public:
    // Stored by the names "sphere", "cellular", "point".
    enum class ShadingMode : int32_t { Sphere = 0, Cellular = 1, Point = 2 };
    // Four floats that the host renderer fills and reads.
    struct alignas(16) Particle {
        float x = 0, y = 0, z = 0, w = 0;
    };
    struct TINTWORK_API MbSnapshot {
        DataObjects::DataObject<MbSnapshot> group;
        DataObjects::ListProperty<Particle> particles;
        MbSnapshot();
    };
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::ListProperty<MbSnapshot> mbSnapshots;
        DataObjects::Property<ShadingMode> shadingMode;
        DataObjects::Property<float> pressureVariation;
        DataObjects::Property<MaterialIds> materialIds;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    int32_t getGeometryType() const override { return 4; }
};

TINTWORK_API EnumItems getEnumItems(ParticleObject::ShadingMode);

static_assert(sizeof(TriangleObject::Triangle) == 24 && sizeof(TriangleObject::EdgeVisibility) == 1);
static_assert(sizeof(HairObject::Strand) == 8 && sizeof(HairObject::PositionAndRadius) == 16);
static_assert(sizeof(ParticleObject::Particle) == 16);

// The two index triples, unnamed.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, TriangleObject::Triangle& value);
// The byte, unnamed.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, TriangleObject::EdgeVisibility& value);
// The two integers, unnamed.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, HairObject::Strand& value);
// One unnamed four-float vector.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, HairObject::PositionAndRadius& value);
TINTWORK_API void defineSerialization(SerializationVisitor visitor, ParticleObject::Particle& value);

}  // namespace Verrin::Brevik
