// The window's two side panels: the left one with the Camera, Color and Render tabs, the right
// one with Environment, Lights, Objects, Materials and States, each a page stack beside a
// vertical tab bar. It owns the stacks, bars and tabs and the few widgets of their own (the
// render tab's Basic/Advanced switch, the camera lister's buttons, the material container);
// the tabs' contents come from their own panels.
#pragma once

#include <QObject>

class QAction;
class QGridLayout;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;

namespace kestrix {

class AppWindowHost;
class CameraOptionsPanel;
class TamiroRolloutButton;
class TamiroSideBar;
class TamiroTab;

class SideTabs : public QObject {
    Q_OBJECT

public:
    // Makes the two stacks in central with their eight tabs; the bars come with buildSideBars.
    explicit SideTabs(QWidget* central);

    // The Camera tab: the rollout over options, then the camera lister, whose create button
    // calls app and whose bar carries recordCamera (when there is one).
    void buildCameraTab(CameraOptionsPanel* options, AppWindowHost* app, QAction* recordCamera);
    // The other tabs' titles and the render tab's Basic/Advanced switch.
    void buildHeaders();
    // The Materials tab's container the material editor fills.
    void buildMaterialContainer();
    // The tab bars in central's grid, docking their panels into dock when pinned.
    void buildSideBars(QWidget* central, QGridLayout* dock, QGridLayout* centralGrid);

    QStackedWidget* leftStack() const { return m_leftStack; }
    QStackedWidget* rightStack() const { return m_rightStack; }
    TamiroSideBar* leftSideBar() const { return m_leftSideBar; }
    TamiroSideBar* rightSideBar() const { return m_rightSideBar; }
    TamiroTab* cameraTab() const { return m_cameraTab; }
    TamiroTab* colorTab() const { return m_colorTab; }
    TamiroTab* renderTab() const { return m_renderTab; }
    TamiroTab* environmentTab() const { return m_environmentTab; }
    TamiroTab* lightsTab() const { return m_lightsTab; }
    TamiroTab* objectsTab() const { return m_objectsTab; }
    TamiroTab* materialsTab() const { return m_materialsTab; }
    TamiroTab* statesTab() const { return m_statesTab; }

    // The button folding the current camera's options away.
    TamiroRolloutButton* cameraRollout() const { return m_cameraRollout; }
    QGroupBox* cameraLister() const { return m_cameraLister; }
    QPushButton* createCamera() const { return m_createCamera; }
    QPushButton* createCameraGroup() const { return m_createCameraGroup; }

    QRadioButton* renderModeBasic() const { return m_renderModeBasic; }
    QRadioButton* renderModeAdvanced() const { return m_renderModeAdvanced; }

    QWidget* materialContainer() const { return m_materialContainer; }
    QGridLayout* materialLayout() const { return m_materialLayout; }

    // Takes the Lights tab's first page's next free row.
    int takeLightsRow() { return m_lightsNextRow++; }
    // Lets the next free row start at least at row.
    void reserveLightsRows(int row);

private:
    void buildCameraLister(CameraOptionsPanel* options, AppWindowHost* app, QAction* recordCamera);

    QStackedWidget* m_leftStack = nullptr;
    QStackedWidget* m_rightStack = nullptr;
    TamiroSideBar* m_leftSideBar = nullptr;
    TamiroSideBar* m_rightSideBar = nullptr;
    TamiroTab* m_cameraTab = nullptr;
    TamiroTab* m_colorTab = nullptr;
    TamiroTab* m_renderTab = nullptr;
    TamiroTab* m_environmentTab = nullptr;
    TamiroTab* m_lightsTab = nullptr;
    TamiroTab* m_objectsTab = nullptr;
    TamiroTab* m_materialsTab = nullptr;
    TamiroTab* m_statesTab = nullptr;

    TamiroRolloutButton* m_cameraRollout = nullptr;
    QGroupBox* m_cameraLister = nullptr;
    QPushButton* m_createCamera = nullptr;
    QPushButton* m_createCameraGroup = nullptr;

    QRadioButton* m_renderModeBasic = nullptr;
    QRadioButton* m_renderModeAdvanced = nullptr;

    QWidget* m_materialContainer = nullptr;
    QGridLayout* m_materialLayout = nullptr;

    // The next free row of the Lights tab's first page.
    int m_lightsNextRow = 0;
};

}  // namespace kestrix
