// The round-edges map's per-mesh edge tables: built the first time a shading point on a
// triangle mesh asks, then answering, for a point and a radius in the mesh's own space, the
// shading normal bent towards both sides of every hard edge within the radius. One cache
// belongs to one prepared map and only grows; any number of threads query it at once.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "sources/Tintwork/shade_context.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/thread/locks.h"

namespace Verrin {

class TINTWORK_API GeometryEdgeCache {
public:
    struct Answer {
        Dir normal;  // object space; unspecified when not found
        bool found = false;
    };
    // Limits of one search; its working arrays live on the stack.
    static constexpr int kMaxQueuedTriangles = 500;
    static constexpr int kMaxVisitedEdges = 500;
    static constexpr int kMaxPoppedTriangles = 1000;

    GeometryEdgeCache();
    ~GeometryEdgeCache();
    GeometryEdgeCache(const GeometryEdgeCache&) = delete;
    GeometryEdgeCache& operator=(const GeometryEdgeCache&) = delete;

    // Not found for no geometry, geometry that is not a usable triangle mesh (remembered for that
    // geometry) and a primitive id outside the mesh's triangles.
    Answer find(const IShadeContext& context, float radius) const;

    // A snapshot's packed normal as a direction.
    static Dir decodeNormal(const CompressedNormal& packed) noexcept;

    // How many records were made (one per geometry, null ones included), and how many of them
    // hold a table (for tests).
    std::pair<int, int> entryCounts() const;

    struct MeshEdges;

private:
    const MeshEdges* recordFor(const IShadeContext& context) const;

    mutable ReaderWriterLock m_lock;
    // Owned records in creation order, null ones included.
    mutable std::vector<std::unique_ptr<MeshEdges>> m_records;
    // Sorted by the geometry's address; unique keys. An entry holds its geometry alive, so the
    // record's views stay valid and no other geometry can come to live at that address.
    struct Entry {
        const void* key;
        EntityHolder<Entity> geometry;
        const MeshEdges* record;
    };
    mutable std::vector<Entry> m_index;
};

}  // namespace Verrin
