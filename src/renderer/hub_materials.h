// The hub's material manager behind an opaque record: code that sees the scene's own
// material record type (under the same name) can still create, hold and free it. Code
// that uses the manager includes src/renderer/hub_material_manager.h.
#pragma once

#include "sdkutils/base/table.h"

namespace nebx {

class Device;
class ShadingGraphManager;
class StringTable;
class TexturePins;
struct HubMaterials;

HubMaterials* newHubMaterials(const TsUtils::Table<Device*>& devices, StringTable* names,
                              TexturePins* textures, ShadingGraphManager* graphs);
void deleteHubMaterials(HubMaterials* materials);

}  // namespace nebx
