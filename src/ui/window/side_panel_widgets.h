// The widgets of the window's two side panels, kept in one record that the window owns and
// every panel builder reaches them through.
#pragma once

#include <QString>

class QGridLayout;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolBar;
class QWidget;

namespace kestrix {

class TamiroRolloutButton;
class TamiroSideBar;
class TamiroTab;

struct SidePanelWidgets {
    QStackedWidget* leftStack = nullptr;
    QStackedWidget* rightStack = nullptr;
    TamiroSideBar* leftSideBar = nullptr;
    TamiroSideBar* rightSideBar = nullptr;
    TamiroTab* cameraTab = nullptr;
    TamiroTab* colorTab = nullptr;
    TamiroTab* renderTab = nullptr;
    TamiroTab* environmentTab = nullptr;
    TamiroTab* lightsTab = nullptr;
    TamiroTab* objectsTab = nullptr;
    TamiroTab* materialsTab = nullptr;
    TamiroTab* statesTab = nullptr;

    TamiroRolloutButton* cameraRollout = nullptr;

    QGroupBox* cameraLister = nullptr;
    QToolBar* cameraListerBar = nullptr;
    QPushButton* createCamera = nullptr;
    QPushButton* createCameraGroup = nullptr;

    QRadioButton* renderModeBasic = nullptr;
    QRadioButton* renderModeAdvanced = nullptr;

    QWidget* materialContainer = nullptr;
    QGridLayout* materialLayout = nullptr;

    // The next free row of the Lights tab's first page.
    int lightsNextRow = 0;
};

}  // namespace kestrix
