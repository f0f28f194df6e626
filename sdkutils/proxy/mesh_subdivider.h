// The mesh subdivider: refines a mesh view's polygons uniformly (Catmull-Clark, Loop or
// bilinear), refines each mapping channel as a topology of its own, carries velocities,
// material ids and creases along and writes the refined triangles back into the view.
#pragma once

#include <cstdint>

namespace TsUtils {

class MeshInfoSubdiv;
class ProgressCallback;
class ThreadManager;
struct SubdivisionSettings;

enum SubdivisionScheme : int32_t {
    kSubdivCatmullClark = 0,
    kSubdivLoop = 1,
    kSubdivBilinear = 2,
};

struct SubdivisionParams {
    MeshInfoSubdiv* mesh = nullptr;
    // A second view of the same topology, refined with the same refiner; may be null.
    MeshInfoSubdiv* secondMesh = nullptr;
    int32_t scheme = kSubdivCatmullClark;  // any other value: Catmull-Clark
    int32_t levels = 1;                    // the low four bits are used
    int32_t textureBoundaryMode = 0;       // 0 none, 1 pin texture seams, 2 pin texture boundaries
    int32_t pinBoundaries = 0;             // vertices with two boundary edges become sharp corners
    const char* objectName = nullptr;      // in messages
    ProgressCallback* progress = nullptr;  // receives the messages; null: none are shown
    int32_t smoothTextures = 0;            // 0: every texture vertex is a sharp corner
};

// The parameters that refine the mesh as the settings ask (voxel_subdivision.cpp).
SubdivisionParams subdivisionParams(const SubdivisionSettings& settings, MeshInfoSubdiv* mesh,
                                    ProgressCallback* progress, const char* objectName);

class MeshInfoSubdivider {
public:
    virtual ~MeshInfoSubdivider();
    // Without a thread manager one is made for the call.
    virtual void subdivide(ThreadManager* threads) = 0;
    virtual void setup(const SubdivisionParams& params) = 0;
};

// Null when memory runs out.
MeshInfoSubdivider* newMeshInfoSubdivider();

}  // namespace TsUtils
