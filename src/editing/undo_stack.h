// A bounded history of executed actions (the scene's and the camera's), which also tells
// whether the state it has reached is the one last saved.
#pragma once

#include <QString>
#include <cstdint>
#include <deque>

namespace nebx {

class Action;

class UndoStack {
public:
    // savedIndex when the saved state has left the history (dropped as the oldest, or
    // truncated as undone): every state is then modified.
    static constexpr int32_t kSavedStateGone = -2;

    explicit UndoStack(int32_t capacity);
    ~UndoStack();
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;

    // Records an executed action and takes ownership of it in every case; false (and the
    // action destroyed, nothing else changed) when it carries Action::kDiscard.
    bool push(Action* action);
    // Offers an executed action (not null) to the newest applied one: true when that absorbed it,
    // and the action is destroyed; false, the action untouched, when it stands on its own (or
    // nothing applied is left to absorb it).
    bool mergeIntoNewest(Action* action);
    // Destroys the undone actions; true when there were any.
    bool truncateRedo();
    // Forgets every action. After an edit that cannot be undone (a deletion) the saved state is
    // gone with them: pass true, and every state reads modified until the next save.
    void clear(bool savedStateGone = false);
    void undo();
    void redo();
    void markSaved() { m_savedIndex = m_index - 1; }
    // After an edit the history does not hold (a saved camera, the timeline): its actions stay,
    // and every state reads modified until the next save.
    void forgetSavedState() { m_savedIndex = kSavedStateGone; }
    bool isModified() const;

    // The caption names: empty when there is nothing to undo (redo), " " for an unnamed action.
    QString undoName() const;
    QString redoName() const;

    int32_t index() const { return m_index; }
    int32_t count() const { return int32_t(m_actions.size()); }
    int32_t capacity() const { return m_capacity; }
    // The position of the newest applied action when last saved; -1 the bottom of the stack.
    int32_t savedIndex() const { return m_savedIndex; }
    Action* action(int32_t i) const { return m_actions[size_t(i)]; }

private:
    QString nameAt(int32_t i) const;

    std::deque<Action*> m_actions;
    int32_t m_index = 0;
    int32_t m_savedIndex = -1;
    const int32_t m_capacity;
};

}  // namespace nebx
