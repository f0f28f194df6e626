// The scene state a batch of offline render jobs returns to: the present scene captured as a
// temporary state named "CURRENT" after the existing states, kept off the undo history, and
// selected again and removed when the batch ends.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace nebx {

class SceneStateCreateAction;
class SceneStateHost;
class SceneStateManager;

class BatchSceneState {
public:
    BatchSceneState(SceneStateManager& manager, SceneStateHost* host);
    ~BatchSceneState();
    BatchSceneState(const BatchSceneState&) = delete;
    BatchSceneState& operator=(const BatchSceneState&) = delete;

    // Captures the present scene. A batch already running keeps the state it captured first
    // (false): that is still the scene to come back to.
    bool start();
    // Selects the captured state, which brings the scene back, and removes it; false when no
    // batch runs.
    bool end();
    bool active() const { return m_action != nullptr; }
    // Where the captured state stands in the list now: the index it was inserted at while that
    // still holds "CURRENT", else the first state of that name; -1 when none is left.
    int32_t capturedStateIndex() const;

private:
    SceneStateManager& m_manager;
    SceneStateHost* m_host;
    std::unique_ptr<SceneStateCreateAction> m_action;
};

}  // namespace nebx
