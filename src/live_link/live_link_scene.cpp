/*
 * Edits the mirrored scene directly and leaves the receiver the same trail for each edit: ids in
 * its new, changed, deleted and camera sets, then a direct-edit note. Selection and hover live in
 * the receiver too, and one shared routine turns them into instance mask bits and gizmo state. The
 * receiver pointer may be null, and then creation and parameter edits still reach the scene while
 * the other edits do nothing.
 */
#include "src/live_link/live_link_scene.h"

#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/live_link/live_link_receiver.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

LiveLinkZelkScene::LiveLinkZelkScene(TsUtils::PluginManager* pluginManager)
    : m_pluginManager(TsUtils::newLocalPluginManager(pluginManager)),
      m_scene(new TsUtils::ZelkScene(*m_pluginManager, nullptr, 0)) {}

LiveLinkZelkScene::~LiveLinkZelkScene() {
    // The scene is emptied and deleted before the plugin manager, because it was built on that
    // manager.
    m_scene->clear();
    delete m_scene;
    TsUtils::deletePluginManager(m_pluginManager);
}

void LiveLinkZelkScene::setTLASWrapperAndGizmoManager(TLASWrapper* tlas, GizmoManager* gizmos,
                                                      InstancerGroups* groups) {
    m_tlas = tlas;
    m_gizmos = gizmos;
    m_groups = groups;
}

// The create-by-names operation takes the name first, the type second.
TsUtils::ZelkPlugin* LiveLinkZelkScene::newPlugin(const char* first, const char* second) {
    TsUtils::ZelkPlugin* plugin = m_scene->createPluginByNames(second, first, 0);
    // Without a receiver the plugin is still created and returned, just not recorded.
    if (!m_receiver) return plugin;
    if (plugin) {
        m_receiver->newPlugins().insert(plugin->getPluginID());
        if (m_receiver->isCameraType(plugin)) {
            m_receiver->keepOneSettingsOutput(plugin);
            m_receiver->cameraPlugins().insert(plugin->getPluginID());
            m_receiver->setCamerasChanged();
        }
    }
    // Reached even when creation failed and plugin is null.
    m_receiver->noteDirectEdit();
    return plugin;
}

void LiveLinkZelkScene::setParameter(TsUtils::ZelkPlugin* plugin, TsUtils::ZelkPluginParameter* parameter) {
    if (!plugin) return;
    plugin->setParameter(parameter);
    if (!m_receiver) return;
    m_receiver->changedPlugins().insert(plugin->getPluginID());
    m_receiver->noteDirectEdit();
}

void LiveLinkZelkScene::deletePlugin(TsUtils::ZelkPlugin* plugin) {
    if (!plugin || !m_receiver) return;
    // The id and the camera test are taken while the plugin still exists; after the scene deletes
    // it, only the id is used.
    const uint64_t id = plugin->getPluginID();
    if (m_receiver->isCameraType(plugin)) {
        m_receiver->cameraPlugins().erase(id);
        m_receiver->setCamerasChanged();
    }
    // An id created or changed earlier leaves those sets, so it ends up only among the deleted
    // ones.
    m_receiver->newPlugins().erase(id);
    m_receiver->changedPlugins().erase(id);
    m_receiver->deletedPlugins().insert(id);
    m_scene->deletePlugin(id, true);
    m_receiver->selectedPlugins().erase(id);
    if (m_receiver->hoveredPlugin() == int64_t(id)) m_receiver->hoveredPlugin() = -1;
    m_receiver->noteDirectEdit();
}

void LiveLinkZelkScene::changeSelectionState(TsUtils::Plugin* plugin, bool selected) {
    if (!plugin || !m_receiver) return;
    const uint64_t id = plugin->getPluginID();
    if (selected)
        m_receiver->selectedPlugins().insert(id);
    else
        m_receiver->selectedPlugins().erase(id);
    syncSelectionAndHover(int64_t(id));
}

void LiveLinkZelkScene::setHovered(TsUtils::Plugin* plugin) {
    if (!m_receiver) return;
    const int64_t id = plugin ? int64_t(plugin->getPluginID()) : -1;
    const int64_t previous = m_receiver->hoveredPlugin();
    if (id == previous) return;
    // Stored before either sync, since the sync compares against it: moving from 5 to 9, the call
    // for 5 already sees it as not hovered and drops its highlight unless 5 is selected.
    m_receiver->hoveredPlugin() = id;
    if (previous != -1) syncSelectionAndHover(previous);
    if (id != -1) syncSelectionAndHover(id);
}

void LiveLinkZelkScene::clearScene() {
    if (m_receiver) m_receiver->clearSceneState();
}

void LiveLinkZelkScene::syncSelectionAndHover(int64_t id) {
    if (!m_tlas || !m_gizmos || !m_receiver) return;
    LiveLinkRecord* record = m_receiver->findRecord(uint64_t(id));
    if (!record) return;
    const bool hovered = m_receiver->hoveredPlugin() == id;
    // This set's find reports a missing id by returning capacity().
    const bool highlighted = hovered || m_receiver->selectedPlugins().find(uint64_t(id)) !=
                                            m_receiver->selectedPlugins().capacity();
    const int mode = highlighted ? 1 : 2;
    int32_t remembered = -1;
    if (record->kind == LiveLinkRecord::kNodeInstance) {
        m_tlas->updateInstanceMask(record->index, kLiveLinkHighlightBit, mode);
        remembered = record->index;
    } else if (record->kind == LiveLinkRecord::kGroup) {
        if (m_groups) {
            auto it = m_groups->members.find(record->index);
            if (it != m_groups->members.end())
                for (const InstancerGroupMember& m : it->second)
                    if (m.lightIndex < 0)
                        m_tlas->updateInstanceMask(m.instanceId, kLiveLinkHighlightBit, mode);
        }
    } else {
        return;
    }
    // Hovering instance 12 stores 12; when the hover leaves, 12 matches and resets to -1.
    // Selecting instance 7 meanwhile leaves the stored 12 alone. A group keeps remembered at -1,
    // so hovering it stores -1.
    if (hovered || remembered == m_gizmos->externalHover) {
        m_gizmos->dirty = 1;
        m_gizmos->externalHover = hovered ? remembered : -1;
    }
    m_gizmos->changed = 1;
}

}  // namespace nebx
