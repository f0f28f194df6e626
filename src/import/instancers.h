// Instancer plugins into scene content: every instance record of an "Instancer" (and of an
// "Instancer2" reached as a node's geometry) places its node plugins with the record's
// transform, brought to time 0 by its velocity, as scene instances, lights, nested
// instancers or ray-server files. In an animated scene the instances follow keyed records (or
// the keyed node that places the instancer); lights and nested instancers stay as at time 0.
#pragma once

#include <cstdint>

#include "src/scene_types/transform.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class NodeConversion;
class Scene;
class ZelkPluginMap;
struct TssceneLoad;

// Instancers nested deeper than this are not expanded. An instancer of more records than the
// scene's instance limit (SceneImportState::instanceLimit) is skipped, and one whose nested
// instancers multiply beyond it places no more than the limit.
inline constexpr int32_t kMaxInstancerDepth = 16;

// Adds instancer kind bits to the scene's for as long as it lives: 2 inside an "Instancer2",
// 4 inside a ray-server file or a nested scene.
class InstancerScope {
public:
    InstancerScope(Scene& scene, uint8_t bits);
    ~InstancerScope();
    InstancerScope(const InstancerScope&) = delete;
    InstancerScope& operator=(const InstancerScope&) = delete;

private:
    Scene& m_scene;
    uint8_t m_saved;
};

// Every "Instancer" plugin of the load, with progress and timing.
void loadInstancers(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load);

// One instancer: parent (may be null) is applied after each instance's transform; index and
// count number the instancer among its siblings for the progress text. conversion places the
// nodes (the caller's, so that object paths stay known).
void loadInstancer(Scene& scene, TsUtils::ZelkPlugin* instancer, const Transform* parent, int32_t index,
                   int32_t count, TssceneLoad& load, NodeConversion& conversion);

// The progress numbers of instance m of n of instancer index of count, in 64 bits and scaled
// together so that both fit an int.
void instancerProgress(int64_t n, int64_t index, int64_t m, int64_t count, int32_t& current, int32_t& total);

// W = T + D x (-t0), per element: the matrix in single precision, the offset in double.
TsUtils::Transform instanceAtTimeZero(const TsUtils::Transform& T, const TsUtils::Transform& D, double t0);

}  // namespace nebx
