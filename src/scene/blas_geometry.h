// One geometry of a bottom-level structure: welded, interleaved vertices, the triangle
// list, extra UV sets, per-face data, optional neighbour data for subdivision, its bounds
// and the 208-byte constant block the shaders read, each array in a GeometryBuffer.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/gpu/memory_report.h"
#include "src/scene/geometry_buffer.h"
#include "src/scene/hlsl_geometry_data.h"
#include "src/scene_types/transform.h"

namespace softgpu {
class Device;
template <class T>
class Ref;
}  // namespace softgpu

namespace nebx {

class Device;
struct GeomDesc;

enum GeometryBufferKind : int32_t {
    kBufferVertices = 0,
    kBufferTriangles = 1,
    kBufferTangents = 2,
    kBufferConstants = 3,
    kBufferFaceMtlIds = 4,
    kBufferConnectedComponents = 5,
    kBufferElementData = 6,
    kBufferEdgeVisibility = 7,
    kBufferNeighborData = 8,
    kBufferSubdividedVertices = 9,
    kBufferSubdividedTriangles = 10,
    kBufferUVSet0 = 11,
    kGeometryBufferCount = 19,
};
inline constexpr int32_t kMaxUVSets = 8;
inline constexpr uint32_t kNeighborSeam = 0x20000000u;
inline constexpr uint32_t kNeighborFaceMask = 0x1FFFFFFFu;

// The debug-name suffix of each kind (null for the kinds that are never uploaded here).
const char* geometryBufferSuffix(int32_t kind);

class BLASGeometry {
public:
    // Fills the geometry from the input and uploads its buffers to every device.
    // faceCount > 0 and a valid positions channel are the caller's checks. area grows by
    // the triangles' surface. notFirst: the structure held geometries before, so
    // this one is never subdivided. False when an upload copy could not be allocated.
    static bool build(BLASGeometry& geometry, const TsUtils::Table<Device*>& devices, uint32_t blasId,
                      uint32_t geometryIndex, const GeomDesc& input, float& area, bool notFirst);

    // Drops the neighbour data and subdivision, and uploads the constant block again.
    bool disableSubdivision(const TsUtils::Table<Device*>& devices);
    bool uploadConstants(const TsUtils::Table<Device*>& devices);

    // The allocation figures of the first device's upload copies.
    MemoryUsage getMemoryUsage(const softgpu::Ref<softgpu::Device>& device) const;

    TsUtils::CharString name;
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    Transform transform;
    HLSLConstGeometryData constants{};
    GeometryBuffer buffers[kGeometryBufferCount];
    int32_t vertexStride = 0;
    // For kept triangle n, the input face it came from (empty when every face was kept).
    TsUtils::Table<int32_t> keptFaces{-1};
    // Set under the structure's lock while another thread builds the geometry: a second
    // geometry arriving meanwhile asks the builder to drop its subdivision when done.
    bool building = false;
    bool dropSubdivision = false;
};

}  // namespace nebx
