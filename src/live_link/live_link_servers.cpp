/*
 * Runs the live link's two servers side by side, the transport plug-in's on a port P and the
 * second on P + 1, over one receiver and one mirror scene. The constructor wires these together
 * and a start then opens the ports. Whether to start or stop is decided under the receiver's lock,
 * while the servers are torn down with it released. loadMirror turns the mirror into the
 * application's scene, and the state queries answer from the receiver, the second server and the
 * flags the last start or stop left.
 */
#include "src/live_link/live_link_servers.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/dr_listen.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "platform/os/process.h"
#include "sdkutils/log/log.h"
#include "src/live_link/live_link2_manager.h"
#include "src/live_link/live_link_routes.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "sdkutils/base/error_code.h"
#include "src/import/tsscene_loader.h"
#include "src/live_link/live_link_conversions.h"
#include "src/live_link/live_link_plugin_renderer.h"
#include "src/live_link/live_link_receiver.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_operations.h"

namespace nebx {

namespace {

// The second server's session as the scene's object edits reach it.
class SecondProtocolMoves final : public ObjectMoveSender {
public:
    explicit SecondProtocolMoves(LiveLink2Manager& server) : m_server(server) {}
    bool serverRunning() override { return m_server.isSessionActive(); }
    bool sendObjectMoved(const char* name, const float translation[3]) override {
        return m_server.sendObjectManipulation(name, translation);
    }

private:
    LiveLink2Manager& m_server;
};

// The interface that leads back to the plugin renderer; it is the renderer's own.
class PluginRendererInterface final : public TsUtils::PluginInterface {
public:
    explicit PluginRendererInterface(TsUtils::PluginBase& renderer) : m_renderer(renderer) {}
    uint64_t getInterfaceID() override { return kPluginRendererInterfaceID; }
    TsUtils::PluginBase* getPlugin() override { return &m_renderer; }
    const char* getInterfaceName() override { return "EXT_PLUGIN_RENDERER"; }
    // The renderer's constructor makes this object with new, so it may delete itself here; nothing
    // may touch it after this call.
    void releaseThis() override { delete this; }

private:
    TsUtils::PluginBase& m_renderer;
};

}  // namespace

TamiroZelkPluginRenderer::TamiroZelkPluginRenderer() { addInterface(new PluginRendererInterface(*this), 1); }

TamiroZelkPluginRenderer::~TamiroZelkPluginRenderer() = default;

// The live-link flag is raised only after the base class has initialised; a failed init leaves it
// as it was.
bool TamiroZelkPluginRenderer::init(TsUtils::PluginManager* pluginManager) {
    const bool ok = ZelkPluginRenderer::init(pluginManager);
    if (ok) m_liveLink.store(1);
    return ok;
}

// The live-link interface is a member of the renderer, so the returned pointer lives as long as
// the renderer and must not be deleted. Other ids go to the base class.
TsUtils::PluginInterface* TamiroZelkPluginRenderer::newInterface(uint64_t id) {
    if (id == kLiveLinkInterfaceID) return &m_liveLinkInterface;
    return ZelkPluginRenderer::newInterface(id);
}

// The order matters: the receiver is built over the mirror's scene, the mirror then learns of its
// receiver, and the second server and the move sender come last because each is built from what
// precedes it.
LiveLinkServers::LiveLinkServers(TsUtils::PluginManager* pluginManager)
    : m_pluginRenderer(std::make_unique<TamiroZelkPluginRenderer>()), m_mirror(pluginManager) {
    m_receiver = std::make_unique<TamiroZelkDistributedRenderer>(*m_mirror.getZelkScene());
    m_mirror.setDistRend(m_receiver.get());
    m_pluginRenderer->init(pluginManager);
    m_second = std::make_unique<LiveLink2Manager>(m_receiver.get(), kestrix::globalLogHandler());
    m_moveSender = std::make_unique<SecondProtocolMoves>(*m_second);
}

// The servers go first, while the receiver they were given still exists. The move sender holds a
// reference to the second server and so goes before it.
LiveLinkServers::~LiveLinkServers() {
    if (m_running) TsUtils::doneServer();
    m_moveSender.reset();
    m_second.reset();
    m_mirror.setDistRend(nullptr);
}

namespace {

// The transport plug-in's folder beside the running program.
std::string transportFolder() {
    std::string path;
    if (!kxos::processExecutablePath(int32_t(getpid()), path)) return std::string();
    // Cuts after the last slash: /opt/app/render gives /opt/app/plugins/zelk_dr1. Without a slash
    // find_last_of returns npos, npos + 1 wraps to 0, and the result is the relative
    // plugins/zelk_dr1.
    return path.substr(0, path.find_last_of('/') + 1) + "plugins/zelk_dr1";
}

}  // namespace

void LiveLinkServers::startLiveLinkServers(int32_t port) {
    bool restart = false;
    {
        // m_port is 0 after a start in which the first server failed, so asking for the same port
        // again passes this test and restarts both, which gives the first server another try.
        const std::lock_guard<TamiroZelkDistributedRenderer> hold(*m_receiver);
        // A connected client would be cut off by a restart.
        if ((m_running && m_port == port) || m_receiver->active()) return;
        restart = m_running;
    }
    // The lock was released at the closing brace above: the server threads take it too, and
    // waiting for them while holding it would deadlock.
    if (restart) {
        TsUtils::doneServer();
        m_second->destroy();
    }
    // The routes' server gives up its port while the second server answers for it.
    const bool share = m_routes && port + 1 <= 65535 && m_routes->routesPort() == port + 1;
    // Only a change of sharing touches the routes' server: a port yielded at the last start and
    // shared again stays yielded. With port 8000 and routes on 8001 share is true; a move to port
    // 9000 makes it false and gives 8001 back.
    if (m_sharing && !share) m_routes->resumePort();
    if (share && !m_sharing) m_routes->yieldPort();
    m_sharing = false;
    const kestrix::LogHandler& log = kestrix::globalLogHandler();
    // The transport reads it when its server starts.
    TsUtils::setDRListenAllInterfaces(m_allInterfaces);
    TsUtils::loadDR1LibEx(transportFolder().c_str());
    const TsUtils::ErrorCode first =
        TsUtils::initServer(m_pluginRenderer.get(), m_receiver.get(), port, nullptr, 0);
    if (first.isError()) {
        if (!m_optional)
            kestrix::LogHandler::error(log, "Error starting live link server: %s", first.toString().c_str());
        // The plug-in's server runs on after a failed listen; its threads must not outlive it.
        TsUtils::doneServer();
    } else
        kestrix::LogHandler::info(log, "Started live link server on port %d", port);
    Morvek::Err err;
    const bool second = m_second->start(
        err, port + 1,
        m_allInterfaces ? LiveLink2Manager::Interfaces::All : LiveLink2Manager::Interfaces::Loopback,
        share ? m_routes : nullptr);
    // The routes' server yielded its port for a server that did not come up, so it takes the port
    // back.
    if (share && !second) m_routes->resumePort();
    m_sharing = share && second;
    if (second) kestrix::LogHandler::info(log, "Started live link 2 server on port %d", port + 1);
    if (m_sharing)
        kestrix::LogHandler::info(log, "The live link 2 server also answers the command server on port %d",
                                  port + 1);
    else if (!second && !m_optional)
        kestrix::LogHandler::error(log, "Error starting live link 2 server: %s", err.getErrMsg());
    if (m_optional && (first.isError() || !second)) {
        // One text covers either failure or both. With port 8000, a failure of the second server
        // alone gives "port 8001 (reason", and of both "ports 8000 and 8001 (reason; reason"; the
        // closing parenthesis is in the format below.
        std::string refused =
            first.isError() && !second
                ? "ports " + std::to_string(port) + " and " + std::to_string(port + 1) + " ("
                : "port " + std::to_string(second ? port : port + 1) + " (";
        if (first.isError()) refused += first.toString().c_str();
        if (first.isError() && !second) refused += "; ";
        if (!second) refused += err.getErrMsg();
        kestrix::LogHandler::warning(log, "The live link cannot listen on %s): the job renders without %s.",
                                     refused.c_str(),
                                     first.isError() && !second ? "it" : "the live link on that port");
    }
    if (!first.isError() && second)
        kestrix::LogHandler::info(log,
                                  m_allInterfaces
                                      ? "Live link servers listen on all interfaces (ports %d and %d)"
                                      : "Live link servers listen on the loopback address only (ports "
                                        "%d and %d)",
                                  port, port + 1);
    else if (!first.isError() || second)
        kestrix::LogHandler::info(log,
                                  m_allInterfaces
                                      ? "Live link servers listen on all interfaces (port %d only)"
                                      : "Live link servers listen on the loopback address only "
                                        "(port %d only)",
                                  second ? port + 1 : port);
    // A restart has torn down the servers of the old port: only what started here runs.
    const std::lock_guard<TamiroZelkDistributedRenderer> hold(*m_receiver);
    // m_port speaks for the first server alone, m_running for either: if only the second started,
    // m_running is true and m_port is 0.
    m_port = first.isError() ? 0 : port;
    m_running = !first.isError() || second;
}

void LiveLinkServers::stopLiveLinkServers() {
    {
        const std::lock_guard<TamiroZelkDistributedRenderer> hold(*m_receiver);
        if (!m_running || m_receiver->active()) return;
    }
    TsUtils::doneServer();
    m_second->destroy();
    // This follows the second server's destroy, which has to let go of the port before the routes'
    // server can listen on it again.
    if (m_sharing) m_routes->resumePort();
    m_sharing = false;
    const std::lock_guard<TamiroZelkDistributedRenderer> hold(*m_receiver);
    m_running = false;
    m_port = 0;
}

void LiveLinkServers::setExtraRoutes(LiveLinkExtraRoutes* routes) {
    // m_sharing has to fall with the routes: left true, the next start or stop would call
    // resumePort through a null pointer.
    if (!routes) {
        m_second->detachRoutes();
        m_sharing = false;
    }
    m_routes = routes;
}

int32_t LiveLinkServers::connectionState() {
    if (!m_running) return 0;
    if (!m_receiver->active()) return 1;
    return m_second->isSessionActive() ? 3 : 2;
}

int32_t LiveLinkServers::shownPort() { return connectionState() == 3 ? m_second->secondPort() : m_port; }

void LiveLinkServers::markChangesApplied() { m_receiver->markChangesApplied(); }

void LiveLinkServers::setPluginMaterial(TsUtils::ZelkPlugin* plugin, int32_t materialIndex) {
    m_receiver->recordMaterial(plugin, materialIndex);
}

TsUtils::ZelkPlugin* LiveLinkServers::pluginOfInstance(int32_t instanceId) {
    if (!m_receiver->active()) return nullptr;
    LiveLinkRecord* r = m_receiver->recordOfInstance(instanceId);
    // The record keeps the plugin's id rather than a pointer, so the mirror is searched at each
    // call.
    return r ? m_receiver->mirror().findPlugin(r->pluginId) : nullptr;
}

void LiveLinkServers::removePluginRecord(TsUtils::ZelkPlugin* plugin) {
    m_receiver->removePluginRecord(plugin);
}

LiveLinkState LiveLinkServers::state() {
    LiveLinkState s;
    s.running = m_running;
    s.port = m_port;
    TamiroZelkDistributedRenderer& r = *m_receiver;
    s.active = r.active();
    s.newSceneReady = r.active() && r.activationPending() && r.sceneSent() && r.changeComplete();
    // True while received changes reach past the applied ones: in an unfinished set, 40 applied
    // with an end of 55 gives true, 55 of 55 gives false.
    s.changesIncomplete = r.active() && !r.changeComplete() && r.appliedEndIndex() < r.endIndex();
    s.changesWaiting = r.active() && m_second->messagesWaiting();
    s.changesEnd = r.active() ? r.endIndex() : 0;
    return s;
}

TsUtils::ErrorCode LiveLinkServers::loadMirror(Scene& scene, Scene::LoadTempData& ctx) {
    // The conversions record what each plugin made (the parts of a material under their own
    // indices) as those of the later edits do: the context took its owner from the asset
    // before the asset named the receiver.
    if (ctx.asset) ctx.asset->liveLinkObject = static_cast<LiveLinkReceiver*>(m_receiver.get());
    ctx.liveLinkOwner = ctx.asset ? ctx.asset->liveLinkObject : nullptr;
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    TsUtils::ZelkScene& mirror = *m_mirror.getZelkScene();
    // The scene is made again whole: what the records said of the last load no longer holds.
    m_receiver->forgetRecords();
    loadTsscene(scene, load, *mirror.pluginManager(), "", nullptr, nullptr);
    // Both calls come after the load, since they mark what the mirror holds now as loaded and
    // applied; state then measures later changes against that mark.
    m_receiver->noteUnitsLoaded();
    m_receiver->markChangesApplied();
    return TsUtils::ErrorCode();
}

}  // namespace nebx
