// LiveLinkServers: what the live link keeps beside the renderer's scene: the mirror, the
// receiver over it and the plugin renderer a server renders through, with the receiver
// operations the scene and the material code reach through it, and both servers: the first
// protocol's through the transport plug-in on the live-link port P, the second's on P + 1.
// Everything here runs on the GUI thread; the start and the stop are called without the
// receiver's live-link lock, every other operation with it held.
#pragma once

#include <cstdint>
#include <memory>

#include "src/live_link/live_link_scene.h"

namespace TsUtils {
class ErrorCode;
class PluginManager;
class ZelkPlugin;
}  // namespace TsUtils

namespace nebx {

class Scene;
class TamiroZelkDistributedRenderer;
class TamiroZelkPluginRenderer;
class LiveLink2Manager;
class LiveLinkExtraRoutes;
class ObjectMoveSender;

// What the application reads of the live link, under its lock.
struct LiveLinkState {
    bool running = false;
    int32_t port = 0;
    bool active = false;
    bool newSceneReady = false;      // an activation is pending, the scene was sent and is complete
    bool changesIncomplete = false;  // changes arrived whose set is not complete yet
    bool changesWaiting = false;     // the host's messages reached a server, not yet the receiver
    int64_t changesEnd = 0;          // the end index of the last change buffer received
};

class LiveLinkServers {
public:
    explicit LiveLinkServers(TsUtils::PluginManager* pluginManager);
    ~LiveLinkServers();
    LiveLinkServers(const LiveLinkServers&) = delete;
    LiveLinkServers& operator=(const LiveLinkServers&) = delete;

    TamiroZelkDistributedRenderer& receiver() { return *m_receiver; }
    LiveLinkZelkScene& mirror() { return m_mirror; }
    TamiroZelkPluginRenderer& pluginRenderer() { return *m_pluginRenderer; }

    void markChangesApplied();
    // The plugin's material index: its second index (kind 3) for a "LightMesh", else its
    // index (kind 5).
    void setPluginMaterial(TsUtils::ZelkPlugin* plugin, int32_t materialIndex);
    // While the receiver is active: the mirror's plugin whose record holds the instance.
    TsUtils::ZelkPlugin* pluginOfInstance(int32_t instanceId);
    void removePluginRecord(TsUtils::ZelkPlugin* plugin);
    LiveLinkState state();

    // Starts both servers on port and port + 1, or restarts them on a new port; nothing when
    // they run on that port already or a client is connected. Either server may start without
    // the other. It decides under the live-link lock and stops and joins the servers after
    // releasing it: their threads take the lock, so the caller must not hold it.
    void startLiveLinkServers(int32_t port);
    // Stops both unless a client is connected; called without the lock, as above.
    void stopLiveLinkServers();
    // Both servers listen on every interface instead of the loopback addresses, from the next start.
    void setAllInterfaces(bool all) { m_allInterfaces = all; }
    // For a render job that asked for the live link: a port that cannot be listened on is told
    // in one warning, as the job goes on without that server, rather than in errors.
    void setOptional(bool optional) { m_optional = optional; }
    // The routes of the server whose port P + 1 may be: when it is, the second server answers
    // them on that port while that server yields it. Set from the next start; null detaches
    // them at once (a route under way has ended when this returns), so that the routes' owner
    // may go.
    void setExtraRoutes(LiveLinkExtraRoutes* routes);
    // The second server holds the routes' port and answers them.
    bool sharesRoutesPort() const { return m_sharing; }
    // 0 not running, 1 no client, 2 a client on the first protocol, 3 on the second.
    int32_t connectionState();
    // The port of the state: the second server's for state 3.
    int32_t shownPort();
    LiveLink2Manager& secondServer() { return *m_second; }
    // The viewport's object moves to a second-protocol client, for Scene::edits().
    ObjectMoveSender& moveSender() { return *m_moveSender; }

    // The live-link load: the scene converts the mirror's plugins (a load without a path),
    // recording them in the receiver, which then counts the scene as caught up.
    TsUtils::ErrorCode loadMirror(Scene& scene, Scene::LoadTempData& ctx);

private:
    std::unique_ptr<TamiroZelkPluginRenderer> m_pluginRenderer;
    std::unique_ptr<TamiroZelkDistributedRenderer> m_receiver;
    std::unique_ptr<LiveLink2Manager> m_second;
    std::unique_ptr<ObjectMoveSender> m_moveSender;
    bool m_running = false;
    bool m_allInterfaces = false;
    bool m_optional = false;
    LiveLinkExtraRoutes* m_routes = nullptr;
    bool m_sharing = false;
    int32_t m_port = 0;
    LiveLinkZelkScene m_mirror;
};

}  // namespace nebx
