#include "src/renderer/hub_materials.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "src/materials/material_manager.h"
#include "src/materials/material_seams.h"

namespace nebx {

namespace {

// Pin counts of texture indices; no texture is loaded, so every index is unknown.
class PinCounts final : public TexturePins {
public:
    bool hasTexture(int32_t) const override { return false; }
    int32_t addPins(int32_t index, int32_t delta) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pins[index] += delta;
    }
    void markPinsChanged() override { m_changed.exchange(1); }
    void releaseTexture(int32_t index, bool pinned) override {
        if (pinned) addPins(index, -1);
    }

private:
    std::mutex m_mutex;
    std::unordered_map<int32_t, int32_t> m_pins;
    std::atomic<int32_t> m_changed{0};
};

}  // namespace

HubMaterials::HubMaterials(const TsUtils::Table<Device*>& devices, StringTable* names,
                           ShadingGraphManager* graphs)
    : texturePins(new PinCounts), manager(new MaterialManager(devices, names, texturePins, graphs)) {}

HubMaterials::~HubMaterials() {
    delete manager;
    delete texturePins;
}

}  // namespace nebx
