// The widgets of the window's two side panels, kept in one record that the window owns and
// every panel builder reaches them through.
#pragma once

#include <QString>

#include "src/renderer/physical_camera_lens.h"
#include "src/ui/widgets/spin_box.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolBar;
class QWidget;
class SceneProps;

namespace kestrix {

class TamiroAdvSettingButton;
class TamiroColorButton;
class TamiroComboBox;
class TamiroGroupBox;
class TamiroRolloutButton;
class TamiroSideBar;
class TamiroTab;
class TamiroToolDialog;

// The camera option sections that open as groups, in the order their buttons close.
enum CameraGroupId {
    kResolutionGroup,
    kLensGroup,
    kExposureGroup,
    kDepthOfFieldGroup,
    kMotionBlurGroup,
    kTiltShiftGroup,
    kClippingGroup,
    kCameraGroupCount
};

struct CameraGroup {
    TamiroGroupBox* box = nullptr;
    TamiroToolDialog* popup = nullptr;
    TamiroAdvSettingButton* button = nullptr;
};

// Camera type codes of the type box and of camType.
inline constexpr int kPerspectiveCamera = 0;
inline constexpr int kOrthographicCamera = 5;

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
    QWidget* cameraOptions = nullptr;
    CameraGroup groups[kCameraGroupCount];

    QLabel* presetLabel = nullptr;
    QLabel* cameraTypeLabel = nullptr;
    TamiroComboBox* cameraType = nullptr;
    QLabel* orthWidthLabel = nullptr;
    TamiroDoubleSpinBox* orthWidth = nullptr;

    QLabel* lensModeLabel = nullptr;
    TamiroComboBox* lensMode = nullptr;
    QLabel *fovLabel = nullptr, *focalLengthLabel = nullptr, *filmGateLabel = nullptr, *zoomLabel = nullptr;
    TamiroDoubleSpinBox *fov = nullptr, *focalLength = nullptr, *filmGate = nullptr, *zoom = nullptr;

    QLabel* exposureModeLabel = nullptr;
    TamiroComboBox* exposureMode = nullptr;
    QLabel *isoLabel = nullptr, *fNumberLabel = nullptr, *shutterLabel = nullptr, *exposureValueLabel = nullptr;
    TamiroDoubleSpinBox *iso = nullptr, *fNumber = nullptr, *shutter = nullptr, *exposureValue = nullptr;
    QLabel* whiteBalanceLabel = nullptr;
    TamiroColorButton* whiteBalance = nullptr;

    QCheckBox* motionBlur = nullptr;
    QLabel* exposureTimeLabel = nullptr;
    TamiroDoubleSpinBox* exposureTime = nullptr;

    QCheckBox* depthOfField = nullptr;
    QLabel* focusDistanceLabel = nullptr;
    TamiroDoubleSpinBox* focusDistance = nullptr;
    QCheckBox* apertureOverride = nullptr;
    TamiroDoubleSpinBox* aperture = nullptr;
    QLabel *centerBiasLabel = nullptr, *anisotropyLabel = nullptr, *rotationLabel = nullptr;
    TamiroDoubleSpinBox *centerBias = nullptr, *anisotropy = nullptr, *rotation = nullptr;
    QCheckBox* blades = nullptr;
    TamiroIntSpinBox* sides = nullptr;

    QCheckBox* tiltCorrection = nullptr;
    QLabel *verticalTitle = nullptr, *horizontalTitle = nullptr, *tiltLabel = nullptr, *shiftLabel = nullptr;
    TamiroDoubleSpinBox *vertTilt = nullptr, *horTilt = nullptr, *vertShift = nullptr, *horShift = nullptr;

    QCheckBox* clipping = nullptr;
    QLabel *clipNearLabel = nullptr, *clipFarLabel = nullptr;
    TamiroDoubleSpinBox *clipNear = nullptr, *clipFar = nullptr;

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

// The camera panel's lens, from the scene's camera values: lengths in scene units.
PhysicalCameraSetup physicalCameraSetupFromSceneProps(const SceneProps& props);

}  // namespace kestrix
