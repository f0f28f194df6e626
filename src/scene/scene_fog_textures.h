// The environment fog's texture inputs as the scene keeps them: two shading graphs of the
// hub's graph manager (the import makes and frees them; the scene only holds them) and the
// local result slots of the inputs in them.
#pragma once

#include <cstdint>

namespace nebx {

class ShadingGraph;

struct SceneFogTextures {
    ShadingGraph* densityGraph = nullptr;  // density and transparency
    ShadingGraph* colorGraph = nullptr;    // colour, emission and emission multiplier
    // Result slots, -1 for an input the fog does not have.
    int32_t density = -1, transparency = -1, color = -1, emission = -1, emissionMult = -1;

    bool empty() const { return !densityGraph && !colorGraph; }
};

}  // namespace nebx
