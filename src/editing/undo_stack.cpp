/*
 * Applied actions lie below m_index in one deque and undone ones from it upwards, so undo and redo
 * just move the index, while push cuts the undone tail before adding. The saved position is
 * shifted or given up as entries leave, which lets isModified compare two numbers.
 */
#include "src/editing/undo_stack.h"

#include "src/editing/action.h"

namespace nebx {

UndoStack::UndoStack(int32_t capacity) : m_capacity(capacity < 1 ? 1 : capacity) {}

UndoStack::~UndoStack() { clear(); }

bool UndoStack::push(Action* action) {
    if (!action) return false;
    if (action->flags & Action::kDiscard) {
        delete action;
        return false;
    }
    // The undone tail goes before the capacity check, so an applied action is dropped only when
    // applied ones alone fill the history.
    truncateRedo();
    if (count() >= m_capacity) {
        delete m_actions.front();
        m_actions.pop_front();
        --m_index;
        // A saved position of 0 becomes the new bottom; a saved bottom leaves the history.
        if (m_savedIndex >= 0)
            --m_savedIndex;
        else
            m_savedIndex = kSavedStateGone;
    }
    m_actions.push_back(action);
    ++m_index;
    return true;
}

bool UndoStack::mergeIntoNewest(Action* action) {
    if (m_index <= 0 || m_actions[size_t(m_index - 1)]->merge(action) != 0) return false;
    delete action;
    return true;
}

bool UndoStack::truncateRedo() {
    const int32_t n = count() - m_index;
    for (int32_t i = 0; i < n; ++i) {
        delete m_actions.back();
        m_actions.pop_back();
    }
    m_index = count();
    // Saved at 2 with one action left, the position is lost; -1 stays, as the bottom survives a
    // truncation.
    if (m_savedIndex >= count()) m_savedIndex = kSavedStateGone;
    return n > 0;
}

void UndoStack::clear(bool savedStateGone) {
    for (Action* a : m_actions) delete a;
    m_actions.clear();
    m_index = 0;
    m_savedIndex = savedStateGone ? kSavedStateGone : -1;
}

void UndoStack::undo() {
    if (m_index <= 0) return;
    m_actions[size_t(m_index - 1)]->undo();
    --m_index;
}

void UndoStack::redo() {
    if (m_index >= count()) return;
    m_actions[size_t(m_index)]->redo();
    ++m_index;
}

bool UndoStack::isModified() const {
    // Saved with three applied gives 2, and index 3 equals 2 + 1: unmodified.
    return m_index < 0 || m_savedIndex == kSavedStateGone || m_index != m_savedIndex + 1;
}

QString UndoStack::nameAt(int32_t i) const {
    if (i < 0 || i >= count()) return QString();
    const char* name = m_actions[size_t(i)]->name();
    return name ? QString::fromUtf8(name) : QStringLiteral(" ");
}

QString UndoStack::undoName() const { return nameAt(m_index - 1); }
QString UndoStack::redoName() const { return nameAt(m_index); }

}  // namespace nebx
