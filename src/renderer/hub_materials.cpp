#include "src/renderer/hub_materials.h"

#include "src/renderer/hub_material_manager.h"

namespace nebx {

HubMaterials* newHubMaterials(const TsUtils::Table<Device*>& devices, StringTable* names,
                              TexturePins* textures, ShadingGraphManager* graphs) {
    auto* m = new HubMaterials;
    m->manager = new MaterialManager(devices, names, textures, graphs);
    return m;
}

void deleteHubMaterials(HubMaterials* materials) {
    if (!materials) return;
    delete materials->manager;
    delete materials;
}

}  // namespace nebx
