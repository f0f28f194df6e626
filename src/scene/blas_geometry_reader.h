// Reads the triangles of a bottom-level structure back on the CPU, geometry after
// geometry, through the first device's upload copies.
#pragma once

#include <cstdint>

namespace nebx {

class BLASWrapper;
class BLASGeometry;

class BLASGeometryReader {
public:
    explicit BLASGeometryReader(const BLASWrapper* blas) : m_blas(blas) {}
    ~BLASGeometryReader() { unmap(); }
    BLASGeometryReader(const BLASGeometryReader&) = delete;
    BLASGeometryReader& operator=(const BLASGeometryReader&) = delete;

    // Moves to the next geometry of the structure's map and maps its copies; false after
    // the last one (nothing stays mapped then).
    bool next();

    // The triangles of every geometry the reader visits, without mapping anything.
    static int64_t totalTriangleCount(const BLASWrapper* blas);

    int32_t floatsPerVertex = 0;
    bool hasNormals = false;
    int32_t hasDefaultUVs = 0;
    int32_t numDefaultUVDims = 0;
    int32_t triangleCount = 0;
    int32_t vertexCount = 0;
    const float* vertices = nullptr;     // floatsPerVertex floats per vertex, position first
    const int32_t* triangles = nullptr;  // three vertex ids per triangle

private:
    void unmap();

    const BLASWrapper* m_blas;
    uint32_t m_slot = 0;
    bool m_started = false;
    const BLASGeometry* m_current = nullptr;
};

}  // namespace nebx
