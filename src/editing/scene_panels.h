// Bringing the main window's scene panels up to date after the scene's content changed: the
// object tree (registering each object in the application's per-object records), the light
// panels and the material browser.
#pragma once

#include <cstdint>

namespace nebx {

class EditingHost;
class Property;
class TamiroCore;

// The object's "enabled" property (lights have one); null for other objects.
Property* objectEnabledProperty(TamiroCore* core, int32_t id);
// The material the object's instance shows: its scene or built-in material, the scene's
// default for any other reference, kInvalidMaterialIndex for a locked reference or an object
// without an instance.
int32_t objectMaterial(TamiroCore* core, int32_t id);

class ScenePanels {
public:
    ScenePanels(TamiroCore* core, EditingHost& host) : m_core(core), m_host(host) {}

    // Registers the object and its whole subtree (each record: its material as direct and
    // subtree material, flags 1, plus 2 when visible) and adds them to the object tree panel.
    // Returns how many objects were registered.
    int32_t fillObjectTree(int32_t id);
    void createLightsUI();
    // Lists every live material of the scene; the categories 0 to 27 are counted.
    void refreshMaterialBrowser();

private:
    TamiroCore* m_core;
    EditingHost& m_host;
};

}  // namespace nebx
