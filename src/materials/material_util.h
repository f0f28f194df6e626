// Small helpers that several material sources share, one definition for all of them.
#pragma once

#include <cstdint>
#include <cstring>

#include "src/materials/node_layouts.h"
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

// A node's parameter values by name within its type's layout; a name the type does not have
// reads and writes a blank value of this object's own.
class NodeParams {
public:
    NodeParams(const char* type, ShadingNodeParam* values) : m_values(values) {
        for (const NodeTypeLayout& layout : nodeTypeLayouts())
            if (std::strcmp(layout.name, type) == 0) m_layout = &layout;
    }
    ShadingNodeParam& operator[](const char* name) const {
        const int32_t i = index(name);
        return i >= 0 ? m_values[i] : m_none;
    }
    // The parameter's place in the layout, -1 when the type has none of the name.
    int32_t index(const char* name) const {
        if (m_layout)
            for (int32_t i = 0; i < m_layout->paramCount; ++i)
                if (std::strcmp(m_layout->params[i].name, name) == 0) return i;
        return -1;
    }

private:
    ShadingNodeParam* m_values;
    const NodeTypeLayout* m_layout = nullptr;
    mutable ShadingNodeParam m_none;
};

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
