// Undoable edits: every edit of the application is an Action that can be redone and undone;
// MultiAction makes several of them one history entry.
#pragma once

#include <cstdint>
#include <vector>

namespace nebx {

class Action {
public:
    // Set by an action during its first redo when the edit changed nothing: pushing it then
    // destroys it instead of recording it.
    static constexpr uint32_t kDiscard = 4;

    Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;
    virtual ~Action() = default;

    // Both return 0 on success.
    virtual int redo() = 0;
    virtual int undo() { return 1; }
    // Offered a newer, already executed action: 0 when this one has absorbed its effect (the
    // caller then destroys the newer one). Overrides check the newer action's type first.
    virtual int merge(const Action* newer) {
        (void)newer;
        return 1;
    }
    // The display name of the Undo/Redo captions (UTF-8, owned by the action), or null.
    virtual const char* name() const { return nullptr; }

    uint32_t flags = 0;
};

// Owns its members from construction on. Redo runs them first to last, undo last to first;
// every member runs, and the result is the first non-zero one.
class MultiAction final : public Action {
public:
    // name: the entry's caption (a static string), or null.
    MultiAction(Action* const* actions, int32_t count, const char* name = nullptr);
    ~MultiAction() override;

    int redo() override;
    int undo() override;
    int32_t count() const { return int32_t(m_actions.size()); }
    const char* name() const override { return m_name; }

private:
    std::vector<Action*> m_actions;
    const char* m_name;
};

}  // namespace nebx
