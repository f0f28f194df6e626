// The window's tool option panels: the Move, Rotate and Scale panels, the snap, pivot and
// place-lights panels, and the grid overlay panel, with the events of the buttons that open
// them. Only the window's panel sources and their tests include this.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include "src/ui/widgets/spin_box.h"

class AppProps;
class QCheckBox;
class QComboBox;
class QEvent;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kestrix {

class AppWindowHost;
class RendererCore;
class TamiroAdvSettingButton;
class TamiroColorButton;
class TamiroQMainWindow;
class TamiroToolDialog;
class TransformPanel;
struct ManipulatorValues;

// The grid overlay's settings when the window has no application to hold them.
struct GridOverlayValues {
    bool enabled = false, flipHorizontally = false, flipVertically = false;
    int type = 0, lineWidth = 5;
    float color[3] = {0, 0, 0};
};

struct ToolPanelWidgets {
    // 0 Move, 1 Rotate, 2 Scale.
    TransformPanel* transform[3] = {};
    // (-1, -1) until the user placed a transform or pivot panel.
    QPoint panelPosition{-1, -1};
    int selectedCount = 0;

    // Snap panel: Translate, Rotate, Scale, Vertex; the three step fields.
    TamiroToolDialog* snapPanel = nullptr;
    QCheckBox* snapChecks[4] = {};
    TamiroDoubleSpinBox* snapSteps[3] = {};

    // Pivot panel.
    TamiroToolDialog* pivotPanel = nullptr;
    QGroupBox* pivotGroup = nullptr;
    QPushButton* pivotButtons[3] = {};  // bottom centre, centre, reset
    TamiroAdvSettingButton* pivotMovement = nullptr;
    QLabel* pivotLabels[3] = {};
    TamiroDoubleSpinBox* pivotFields[3] = {};
    QPushButton* boundButtons[3][3] = {};  // [axis][minimum, centre, maximum]
    QLabel* pivotNoSelection = nullptr;

    // Place-lights panel.
    TamiroToolDialog* placeLightsPanel = nullptr;
    QComboBox* lightType = nullptr;
    QComboBox* orientMode = nullptr;
    TamiroDoubleSpinBox* lightDistance = nullptr;
    TamiroDoubleSpinBox* lightRotation = nullptr;
    QCheckBox* lightSnap = nullptr;
    TamiroDoubleSpinBox* lightSnapDistance = nullptr;

    // Grid overlay panel.
    TamiroToolDialog* gridPanel = nullptr;
    QComboBox* gridType = nullptr;
    QPushButton* flipHorizontal = nullptr;
    QPushButton* flipVertical = nullptr;
    TamiroColorButton* gridColor = nullptr;
    TamiroIntSpinBox* gridWidth = nullptr;
    GridOverlayValues ownGrid;
};

// Builds the panels once, hidden, as the window's tool windows, and keeps them in step with the
// tools, the snap switches, the selection's manipulator and the length unit. Not a widget: the
// panels are top-level tool windows of the window. It filters the events of the tool buttons,
// the pivot fields and the place-lights panel; the window hands it those of the settings
// pop-ups and the grid overlay button.
class ToolOptionPanels : public QObject {
    Q_OBJECT

public:
    ToolOptionPanels(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps);
    ~ToolOptionPanels() override;

    ToolPanelWidgets& widgets() { return m_widgets; }
    const ToolPanelWidgets& widgets() const { return m_widgets; }
    // The grid overlay without an application goes to the core.
    void setCore(RendererCore* core) { m_core = core; }
    // All of them, hidden; once the tool bars and the settings pop-ups exist.
    void build();
    QPoint panelPosition() const { return m_widgets.panelPosition; }

    // An open transform or pivot panel follows the tool (ids as the window's tool choice); the
    // place-lights panel shows only while a light is placed (7).
    void followTool(int tool);
    // The panels' fields from the manipulator of that many selected objects.
    void showManipulator(int selected, const ManipulatorValues& values, bool localSpace);
    // The length fields' unit suffix and the light distances for a metres-per-unit scale.
    void setMetersScale(double metersScale);

    void setSnapEnabled(bool on);
    bool snapEnabled() const { return m_snapEnabled; }
    void toggleSnap();
    void onGridOverlayToggled(bool on);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createSnapPanel();
    void createPivotPanel();
    void createPlaceLightsPanel();
    void buildGridOverlayPanel();
    void swapOpenToolPanel(int tool);
    void setSnapTranslation(bool on);
    void setSnapRotation(bool on);
    void setSnapScale(bool on);

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    RendererCore* m_core = nullptr;
    ToolPanelWidgets m_widgets;
    bool m_snapEnabled = false;
};

// "No objects selected", centred, expanding; the caller owns it.
QLabel* createNoSelectionLabel();

// The length unit shown after length fields for a metres-per-unit scale; empty when none fits.
QString unitSuffixForScale(double metersScale);

}  // namespace kestrix
