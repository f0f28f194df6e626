// The small chooser of a scene state that sits on each camera card and camera group header: a
// dark label with the linked state's name; a click applies that state and offers every state in
// a menu, and a pick applies it at once and is announced to the owner.
#pragma once

#include <QWidget>
#include <functional>

class QAction;
class QMenu;

namespace nebx {
class SceneStateManager;
}

namespace kestrix {

class TamiroClickableLabel;

class TamiroSceneStatesChooserWidget : public QWidget {
    Q_OBJECT

public:
    // ssIdx: the linked state's position in the manager's list, -1 for none; an index outside
    // the list shows "NONE". states may be null (no scene states to offer).
    TamiroSceneStatesChooserWidget(int ssIdx, nebx::SceneStateManager* states, QWidget* parent);

    TamiroClickableLabel* label() const { return m_label; }
    // Sets the linked index and shows its state's full name (or "NONE"), without a signal.
    void showState(int ssIdx);

    // Runs the menu at a global position and returns the picked entry (null: none). Tests
    // replace it, so that no menu loop runs under them.
    using MenuRunner = std::function<QAction*(QMenu* menu, const QPoint& globalPos)>;
    // Null restores QMenu::exec; returns the previous runner.
    static MenuRunner setMenuRunner(MenuRunner runner);

    // The linked state; owners read and set it directly.
    int stateIndex = -1;
    // Applies the state at an index: owners route it through the scene history. Unset, the
    // manager selects it directly.
    std::function<void(int)> applyState;

Q_SIGNALS:
    void sceneStateChanged(int ssIdx);

private:
    void onLabelClicked();
    void apply(int index);
    bool isState(int index) const;
    QString stateName(int index) const;

    TamiroClickableLabel* m_label = nullptr;
    nebx::SceneStateManager* m_states = nullptr;
};

}  // namespace kestrix
