#include "src/live_link/live_link_servers.h"

#include <cstring>

#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/error_code.h"
#include "src/import/tsscene_loader.h"
#include "src/live_link/live_link_conversions.h"
#include "src/live_link/live_link_receiver.h"
#include "src/scene/scene.h"

namespace nebx {

LiveLinkServers::LiveLinkServers(TsUtils::PluginManager* pluginManager)
    : m_pluginRenderer(std::make_unique<TsUtils::ZelkPluginRenderer>()), m_mirror(pluginManager) {
    m_receiver = std::make_unique<TamiroZelkDistributedRenderer>(*m_mirror.getZelkScene());
    m_mirror.setDistRend(m_receiver.get());
    m_pluginRenderer->init(pluginManager);
}

LiveLinkServers::~LiveLinkServers() { m_mirror.setDistRend(nullptr); }

void LiveLinkServers::markChangesApplied() { m_receiver->markChangesApplied(); }

void LiveLinkServers::setPluginMaterial(TsUtils::ZelkPlugin* plugin, int32_t materialIndex) {
    m_receiver->recordMaterial(plugin, materialIndex);
}

TsUtils::ZelkPlugin* LiveLinkServers::pluginOfInstance(int32_t instanceId) {
    if (!m_receiver->active()) return nullptr;
    LiveLinkRecord* r = m_receiver->recordOfInstance(instanceId);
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
    s.changesIncomplete = r.active() && !r.changeComplete() && r.appliedEndIndex() < r.endIndex();
    return s;
}

TsUtils::ErrorCode LiveLinkServers::loadMirror(Scene& scene, Scene::LoadTempData& ctx) {
    if (ctx.asset) ctx.asset->liveLinkObject = static_cast<LiveLinkReceiver*>(m_receiver.get());
    TssceneLoad load(ctx, liveLinkConverters(sceneConverters(scene)));
    TsUtils::ZelkScene& mirror = *m_mirror.getZelkScene();
    loadTsscene(scene, load, *mirror.pluginManager(), "", nullptr, nullptr);
    m_receiver->markChangesApplied();
    return TsUtils::ErrorCode();
}

}  // namespace nebx
