// The widgets of the window's tool option panels: the Move, Rotate and Scale panels, the snap,
// pivot and place-lights panels, and the grid overlay panel. Only the window's panel sources
// and their tests include this.
#pragma once

#include <QPoint>
#include <QString>

#include "src/ui/widgets/spin_box.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kestrix {

class TamiroAdvSettingButton;
class TamiroColorButton;
class TamiroToolDialog;
class TransformPanel;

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

// "No objects selected", centred, expanding; the caller owns it.
QLabel* createNoSelectionLabel();

// The length unit shown after length fields for a metres-per-unit scale; empty when none fits.
QString unitSuffixForScale(double metersScale);

}  // namespace kestrix
