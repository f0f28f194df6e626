// The Camera tab's "Current camera options" (camera_options_panel.cpp), their ties to the
// scene's camera values (camera_bindings.cpp) and the camera panel of the lister below them
// (camera_groups_panel.cpp).
#pragma once

#include <QWidget>
#include <memory>

#include "src/renderer/physical_camera_lens.h"
#include "src/ui/widgets/spin_box.h"

class AppProps;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class SceneProps;

namespace kestrix {

class CameraPanelHost;
class TamiroAdvSettingButton;
class AppWindowHost;
class TamiroCameraGroupsList;
class TamiroColorButton;
class TamiroComboBox;
class TamiroGroupBox;
class TamiroQMainWindow;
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

// The options' widgets, made once; a rebuild lays them out anew.
struct CameraOptionWidgets {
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
    QLabel *isoLabel = nullptr, *fNumberLabel = nullptr, *shutterLabel = nullptr,
           *exposureValueLabel = nullptr;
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
};

// The current camera's options in eight sections over the scene's camera values, with the field
// of view and the focal length kept consistent through the lens model. The sections' pop-ups
// are the window's tool windows; the resolution section holds the window's resolution controls.
class CameraOptionsPanel : public QWidget {
    Q_OBJECT

public:
    CameraOptionsPanel(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps,
                       SceneProps* sceneProps);
    ~CameraOptionsPanel() override;

    CameraOptionWidgets& widgets() { return m_widgets; }
    // Lays the sections out anew from the section table (for the camera type, the modes and the
    // pop-up preference); widgetsExist false makes them first.
    void rebuild(bool widgetsExist);
    // Ties the fields to the scene's camera properties, once.
    void connectOptions();
    void closeGroupPopups();
    // Moves a camera group pop-up below any open one it overlaps, 6 px apart.
    void stackPopup(TamiroToolDialog* popup);
    void onAdvCamParamsDialogs();
    void onUseFoV(bool use);
    void onExposureModeUpdate(int mode);

    // ---- The camera panel of the lister (camera_groups_panel.cpp)
    // The panel in the lister's grid at row 2; createGroup adds a group to it.
    void buildGroupsList(QGridLayout* layout, QPushButton* createGroup);
    TamiroCameraGroupsList* groupsList() const { return m_groupsList; }
    // The scene state chosen in the header of the group at that position, -1 for none.
    int cameraIndexForGroup(int group) const;

private:
    // Makes every section's widgets from the panel's tables, lays out the group boxes whose
    // rows do not follow a mode, and ties the groups' buttons and pop-ups.
    void makeWidgets();
    void placeGroup(QGridLayout* grid, int& row, TamiroToolDialog* popup, QWidget* group,
                    QPushButton* button);
    void onGroupButton(int group);
    // The derived half of the field-of-view / focal-length pair, from the scene's values with
    // one of them replaced.
    void deriveFocalLength(const char* changed, double value);
    void deriveFov(const char* changed, double value);
    // A perspective camera turning orthographic takes the width that keeps its framing, with the
    // type as one history entry; false (nothing written) when the view gives no width or the
    // scene refuses a value.
    bool switchToOrthographicKeepingTheFraming(const QVariant& type);

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    SceneProps* m_sceneProps;
    CameraOptionWidgets m_widgets;
    bool m_connected = false;
    std::unique_ptr<CameraPanelHost> m_cameraPanelHost;
    TamiroCameraGroupsList* m_groupsList = nullptr;
};

// The camera panel's lens, from the scene's camera values: lengths in scene units.
PhysicalCameraSetup physicalCameraSetupFromSceneProps(const SceneProps& props);

}  // namespace kestrix
