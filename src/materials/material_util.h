// Small helpers that several material sources share, one definition for all of them.
#pragma once

#include <cstdint>
#include <cstring>

#include "src/materials/shading_graph.h"

namespace nebx::material_util {

// The plugin type name is exactly name.
inline bool is(const char* type, const char* name) { return std::strcmp(type, name) == 0; }

inline bool isEmpty(const char* s) { return !s || !*s; }

// The graph can be uploaded: no cycle, fits its records and has a node.
inline bool usable(const ShadingGraph* g) { return !g->cycle && !g->cannotFit && g->nodes.count() > 0; }

// A node parameter's value as a float or an int, for reading and writing.
inline float& F(ShadingNodeParam& p) { return p.v.f[0]; }
inline int32_t& I(ShadingNodeParam& p) { return p.v.i; }

// What a material's graphs are built with: its load and animation, its channels, and the
// manager's names and textures.
template <class Manager, class Material>
ShadingGraphBuildContext graphBuildContext(Manager& manager, Material& material,
                                           const MaterialLoadContext& context,
                                           const AnimationContext* animation) {
    ShadingGraphBuildContext build;
    build.loadContext = &context;
    build.animation = animation;
    build.names = &manager.ownNames;
    build.channels = &material.channels;
    build.textures = manager.textureManager;
    return build;
}

}  // namespace nebx::material_util
