// The records of the geometry objects through which a host describes scene geometry to maps:
// triangles with their edge visibility, hair strands with their vertices, and particles.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/io/serialization.h"

namespace Verrin::Brevik {

class TriangleObject {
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
};

class HairObject {
public:
    // Two integers that the host renderer fills and reads.
    struct Strand {
        int32_t first = -1;
        int32_t second = 0;
    };
    struct alignas(16) PositionAndRadius {
        float x = 0, y = 0, z = 0, radius = 0;
    };
};

class ParticleObject {
public:
    // Four floats that the host renderer fills and reads.
    struct alignas(16) Particle {
        float x = 0, y = 0, z = 0, w = 0;
    };
};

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
