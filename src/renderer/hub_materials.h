// The hub's material manager and the texture pins it is given until the texture manager
// of the lights and textures exists.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"

namespace nebx {

class Device;
class MaterialManager;
class ShadingGraphManager;
class StringTable;
class TexturePins;

class HubMaterials {
public:
    HubMaterials(const TsUtils::Table<Device*>& devices, StringTable* names, ShadingGraphManager* graphs);
    ~HubMaterials();
    HubMaterials(const HubMaterials&) = delete;
    HubMaterials& operator=(const HubMaterials&) = delete;

    TexturePins* texturePins;
    MaterialManager* manager;
};

}  // namespace nebx
