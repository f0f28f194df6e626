// LiveLinkServers: what the live link keeps beside the renderer's scene: the mirror, the
// receiver over it and the plugin renderer a server renders through, with the receiver
// operations the scene and the material code reach through it. The servers themselves
// (their start, stop and connection state) are not part of it yet: running stays false.
// Everything here runs on the GUI thread with the receiver's live-link lock held.
#pragma once

#include <cstdint>
#include <memory>

#include "src/live_link/live_link_scene.h"

namespace TsUtils {
class ErrorCode;
class PluginManager;
class ZelkPlugin;
class ZelkPluginRenderer;
}  // namespace TsUtils

namespace nebx {

class Scene;
class TamiroZelkDistributedRenderer;

// What the application reads of the live link, under its lock.
struct LiveLinkState {
    bool running = false;
    int32_t port = 0;
    bool active = false;
    bool newSceneReady = false;      // an activation is pending, the scene was sent and is complete
    bool changesIncomplete = false;  // changes arrived whose set is not complete yet
};

class LiveLinkServers {
public:
    explicit LiveLinkServers(TsUtils::PluginManager* pluginManager);
    ~LiveLinkServers();
    LiveLinkServers(const LiveLinkServers&) = delete;
    LiveLinkServers& operator=(const LiveLinkServers&) = delete;

    TamiroZelkDistributedRenderer& receiver() { return *m_receiver; }
    LiveLinkZelkScene& mirror() { return m_mirror; }
    TsUtils::ZelkPluginRenderer& pluginRenderer() { return *m_pluginRenderer; }

    void markChangesApplied();
    // The plugin's material index: its second index (kind 3) for a "LightMesh", else its
    // index (kind 5).
    void setPluginMaterial(TsUtils::ZelkPlugin* plugin, int32_t materialIndex);
    // While the receiver is active: the mirror's plugin whose record holds the instance.
    TsUtils::ZelkPlugin* pluginOfInstance(int32_t instanceId);
    void removePluginRecord(TsUtils::ZelkPlugin* plugin);
    LiveLinkState state();

    // The live-link load: the scene converts the mirror's plugins (a load without a path),
    // recording them in the receiver, which then counts the scene as caught up.
    TsUtils::ErrorCode loadMirror(Scene& scene, Scene::LoadTempData& ctx);

private:
    std::unique_ptr<TsUtils::ZelkPluginRenderer> m_pluginRenderer;
    std::unique_ptr<TamiroZelkDistributedRenderer> m_receiver;
    bool m_running = false;
    int32_t m_port = 0;
    LiveLinkZelkScene m_mirror;
};

}  // namespace nebx
