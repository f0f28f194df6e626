// nebx::LiveLinkZelkScene: the mirror of the host's scene, into which the receiver applies
// the change buffers. The executable exports it for modules that link it: its editing API
// changes the mirror directly and records each change in the receiver as a change buffer
// would, and it keeps the viewport's selection and hover highlight of live-link objects in
// step. Callers hold the live-link lock.
#pragma once

#include <cstdint>

#include "src/scene/live_sync.h"

namespace TsUtils {
class LocalPluginManager;
class Plugin;
class PluginManager;
class ZelkPlugin;
class ZelkPluginParameter;
class ZelkScene;
}  // namespace TsUtils

#define KESTRIX_EXPORT __attribute__((visibility("default")))

namespace nebx {

class GizmoManager;
class TamiroZelkDistributedRenderer;
class TLASWrapper;

// The instance mask bit of the selection highlight (all ray-kind masks stay within 0x7F).
inline constexpr uint32_t kLiveLinkHighlightBit = 0x80;

class KESTRIX_EXPORT LiveLinkZelkScene {
public:
    explicit LiveLinkZelkScene(TsUtils::PluginManager* pluginManager);
    ~LiveLinkZelkScene();
    LiveLinkZelkScene(const LiveLinkZelkScene&) = delete;
    LiveLinkZelkScene& operator=(const LiveLinkZelkScene&) = delete;

    TsUtils::ZelkScene* getZelkScene() const { return m_scene; }
    void setDistRend(TamiroZelkDistributedRenderer* receiver) { m_receiver = receiver; }
    // groups (may be null) names the instances of group records (kind 4).
    void setTLASWrapperAndGizmoManager(TLASWrapper* tlas, GizmoManager* gizmos,
                                       InstancerGroups* groups = nullptr);

    // A new plugin of the type first, named second (the create-by-names operation takes the
    // name first).
    TsUtils::ZelkPlugin* newPlugin(const char* first, const char* second);
    void setParameter(TsUtils::ZelkPlugin* plugin, TsUtils::ZelkPluginParameter* parameter);
    void deletePlugin(TsUtils::ZelkPlugin* plugin);
    void changeSelectionState(TsUtils::Plugin* plugin, bool selected);
    void setHovered(TsUtils::Plugin* plugin);
    void clearScene();

private:
    void syncSelectionAndHover(int64_t id);

    TsUtils::LocalPluginManager* m_pluginManager;
    TsUtils::ZelkScene* m_scene;
    TamiroZelkDistributedRenderer* m_receiver = nullptr;
    TLASWrapper* m_tlas = nullptr;
    GizmoManager* m_gizmos = nullptr;
    InstancerGroups* m_groups = nullptr;
};

}  // namespace nebx
