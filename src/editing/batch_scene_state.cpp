#include "src/editing/batch_scene_state.h"

#include "sdkutils/log/log.h"
#include "src/editing/scene_state_actions.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/scene_state_manager.h"

namespace nebx {

BatchSceneState::BatchSceneState(SceneStateManager& manager, SceneStateHost* host)
    : m_manager(manager), m_host(host) {}

BatchSceneState::~BatchSceneState() = default;

bool BatchSceneState::start() {
    if (m_action) return false;
    TableOfModifiedMaterialAssignment assignments;
    if (m_host) m_host->collectModifiedMaterialAssignments(assignments);
    m_action = std::make_unique<SceneStateCreateAction>(m_host, &m_manager, int32_t(m_manager.states.size()),
                                                        QString::fromLatin1(kCurrentStateName), &assignments);
    m_action->redo();
    return true;
}

int32_t BatchSceneState::capturedStateIndex() const {
    if (!m_action) return -1;
    const QString name = QString::fromLatin1(kCurrentStateName);
    const int32_t index = m_action->index;
    // A user state of the same name may stand before it: the index decides while it holds.
    if (index >= 0 && index < int32_t(m_manager.states.size()) && m_manager.states[size_t(index)].name == name)
        return index;
    return m_manager.indexOfState(name);
}

bool BatchSceneState::end() {
    if (!m_action) return false;
    const int32_t index = capturedStateIndex();
    if (index >= 0) {
        m_manager.selectState(index);
        // The undo removes the state where it stands now.
        m_action->index = index;
        m_action->undo();
    } else {
        // Something removed the temporary state during the batch: undoing would delete
        // whichever state took its place.
        logWarning("The scene state captured for the batch is gone; the scene is left as the batch ended it");
    }
    m_action.reset();
    return true;
}

}  // namespace nebx
