// The window's row of three tool bars: tools (select, transform, snap and space), creation and
// settings. The bars write the application's preferences or call its slots, and follow the
// preferences back, so that a change made elsewhere shows on them.
#pragma once

#include <QList>
#include <QMap>
#include <QWidget>

class AppProps;
class QAction;
class QMenu;
class QToolBar;
class QToolButton;

namespace kestrix {

class AppWindowHost;
class TamiroQMainWindow;

class ToolBars : public QWidget {
    Q_OBJECT

public:
    // The tool and creation bars; the settings bar and the tool group come with finish(),
    // once the window's settings pop-ups (which take the focus pick) exist.
    ToolBars(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps);
    void finish();

    // The entries that carry a command's key, by command id (the window keeps the keys).
    const QMap<int, QAction*>& commandActions() const { return m_commandActions; }
    // The action of a tool id (Select Group for 1 with group selection), null for others.
    QAction* toolAction(int tool) const;
    // 1 Select, 2 Move, 3 Rotate, 4 Scale, 5 Move Pivot, 8 Pick Focus, 0 Select Group.
    const QMap<int, QAction*>& toolActions() const { return m_toolActions; }
    QToolBar* toolToolBar() const { return m_toolToolBar; }
    QToolBar* creationToolBar() const { return m_creationToolBar; }
    QToolBar* settingsToolBar() const { return m_settingsToolBar; }
    QToolButton* selectButton() const { return m_selectButton; }
    QAction* snapAction() const { return m_snapAction; }
    QAction* spaceToggle() const { return m_spaceToggle; }
    QAction* snapSeparator() const { return m_snapSeparator; }
    QMenu* lightMenu() const { return m_lightMenu; }
    // Camera, navigation and render settings, in bar order; the window ties them to its pop-ups.
    const QList<QAction*>& settingsActions() const { return m_settingsActions; }
    void toggleSpace();
    void showSpace(bool local);

private:
    void buildToolToolBar();
    void buildSelectActions();
    void buildSpaceToggle();
    void buildCreationToolBar();
    void buildLightButton();
    void addLightTypeEntry(const char* iconName, const char* text, int lightType, bool disc);
    void buildSettingsToolBar();
    // Snap and space show with the transformation tools.
    void showToolOptions(int tool);
    void onToolGroupSelectChanged(bool group);

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    QMap<int, QAction*> m_commandActions;
    QMap<int, QAction*> m_toolActions;
    QToolBar* m_toolToolBar = nullptr;
    QToolBar* m_creationToolBar = nullptr;
    QToolBar* m_settingsToolBar = nullptr;
    QToolButton* m_selectButton = nullptr;
    QAction* m_snapAction = nullptr;
    QAction* m_spaceToggle = nullptr;
    QAction* m_snapSeparator = nullptr;
    QMenu* m_lightMenu = nullptr;
    QList<QAction*> m_settingsActions;
};

}  // namespace kestrix
