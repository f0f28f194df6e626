// The record behind HubMaterials: the hub's material manager.
#pragma once

#include "src/materials/material_manager.h"
#include "src/renderer/hub_materials.h"

namespace nebx {

struct HubMaterials {
    MaterialManager* manager = nullptr;
};

}  // namespace nebx
