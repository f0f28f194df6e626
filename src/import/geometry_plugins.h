// A node's geometry plugin to the bottom-level structure that holds it: the walk through
// wrappers ("mesh" parameters) to a GeomStaticMesh, which is read by a background task, or to
// a GeomMeshFile, which goes to the proxy loader with its animation settings (the frame the
// file is read at), axis flip and scale. Also the subdivision level a geometry asks for.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene/proxy_loading.h"
#include "src/scene/scene.h"
#include "src/scene_types/transform.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class BLASWrapper;

// The error code of a geometry that is absent and wants no message.
inline constexpr int32_t kGeometryAbsent = -102;

// The request of one geometry load.
struct LoadGeometryResult {
    explicit LoadGeometryResult(TsUtils::Table<BLASWrapper*>& table) : blases(&table) {}
    // The load's BLAS table; new structures are appended.
    TsUtils::Table<BLASWrapper*>* blases;
    // Set when the geometry changes with time: a file name that follows the frame, or a
    // proxy file of several frames.
    uint8_t animated = 0;
    // Set when the proxy file's name is a frame pattern (each frame a file of its own).
    uint8_t framePattern = 0;
    // Errors of the proxy loader; kGeometryAbsent for an absent geometry.
    TsUtils::ErrorCode error;
    // When set, every geometry plugin used is added.
    TsUtils::PtrHashSet* usedPlugins = nullptr;
    // The load context of the node conversion, when there is one.
    Scene::LoadTempData* load = nullptr;
};

// The BLAS of a geometry plugin at the time, or null (no plugin, a wrapper without mesh, a
// type that is neither a static mesh nor a proxy file). geometryTransform receives the proxy
// file's axis flip and scale (the identity otherwise).
BLASWrapper* loadGeometryPlugin(Scene& scene, TsUtils::ZelkPlugin* geometry, double time,
                                LoadedAssetRef asset, LoadGeometryResult& request,
                                Transform& geometryTransform);

// The subdivision level (0 to 5) a geometry asks for; explicitLevel (may be null) is set when
// the level comes from the geometry's own settings rather than the scene's default.
int32_t getSubdivisionLevel(Scene& scene, TsUtils::ZelkPlugin* geometry, bool* explicitLevel = nullptr);

// The plugin a wrapper names in "mesh", followed until a GeomStaticMesh or GeomMeshFile or a
// plugin without "mesh"; null when a "mesh" names no plugin.
TsUtils::ZelkPlugin* followMeshChain(TsUtils::ZelkPlugin* geometry);

// The proxy file's settings at the frame and the frame of the file to load; animated is set
// when the file's frame follows the time.
GeomMeshFileParams readGeomMeshFileParams(TsUtils::ZelkPlugin* meshFile, double frame);
int32_t proxyFileFrame(const GeomMeshFileParams& params, uint8_t& animated);

// The axis flip ("flip_axis" 1 or 2) and "scale" of a proxy file.
Transform proxyFileTransform(TsUtils::ZelkPlugin* meshFile);

}  // namespace nebx
