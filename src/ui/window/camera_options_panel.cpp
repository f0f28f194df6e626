// The Camera tab's "Current camera options": eight sections over the scene's camera values,
// with the field of view and the focal length kept consistent through the lens model.
#include "src/ui/window/camera_options_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "src/app/app_window_host.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/cameras/camera_panel_host.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_util.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {

PhysicalCameraSetup physicalCameraSetupFromSceneProps(const SceneProps& p) {
    PhysicalCameraSetup s;
    const double scale = p.renderMetersScale();
    s.filmGate = lensMmToSceneUnits(p.camFilmGateMM(), scale);
    s.focalLength = lensMmToSceneUnits(p.camFocalLengthMM(), scale);
    s.zoom = float(p.camZoomFactor());
    s.focusDistance = float(p.camFocusDistance());
    s.vertTilt = float(p.camVertTilt());
    s.horTilt = float(p.camHorTilt());
    s.horShift = float(p.camHorShift());
    s.vertShift = float(p.camVertShift());
    return s;
}

namespace {

QIcon optionIcon(const char* name) { return QIcon(QStringLiteral(":/res/icons/") + QLatin1String(name)); }

TamiroDoubleSpinBox* doubleBox(double lo, double hi, double step, const QString& prefix, const QString& suffix) {
    auto* box = new TamiroDoubleSpinBox();
    box->setLocale(QLocale::c());
    box->setDecimals(3);
    box->setAlignment(Qt::AlignRight);
    box->setKeyboardTracking(false);
    box->setRange(lo, hi);
    box->setSingleStep(step);
    box->setPrefix(prefix);
    box->setSuffix(suffix);
    return box;
}

TamiroIntSpinBox* intBox(int lo, int hi, const QString& suffix) {
    auto* box = new TamiroIntSpinBox();
    box->setLocale(QLocale::c());
    box->setAlignment(Qt::AlignRight);
    box->setKeyboardTracking(false);
    box->setRange(lo, hi);
    box->setSuffix(suffix);
    return box;
}

// A fresh grid for a group box, its old one (and nothing of its widgets) gone.
QGridLayout* renewGroupLayout(QWidget* box) {
    delete box->layout();
    auto* layout = new TamiroGroupBoxLayout(box);
    layout->setContentsMargins(10, 35, 10, 10);
    return layout;
}

// A mode box as narrow as the panel needs: its longest item does not widen the column.
TamiroComboBox* modeBox() {
    auto* box = new TamiroComboBox(nullptr);
    // As wide as its longest entry with its icon, so that "Field of view" is not cut at either font.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

}  // namespace

CameraOptionsPanel::CameraOptionsPanel(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps,
                                       SceneProps* sceneProps)
    : m_window(window), m_app(app), m_appProps(appProps), m_sceneProps(sceneProps) {
    setObjectName(QStringLiteral("cameraOptions"));
}

CameraOptionsPanel::~CameraOptionsPanel() = default;

void CameraOptionsPanel::rebuild(bool widgetsExist) {
    delete layout();
    auto* grid = new QGridLayout(this);
    grid->setSpacing(8);
    grid->setHorizontalSpacing(2);
    grid->setContentsMargins(10, 0, 10, 10);
    int row = 0;
    buildResolutionGroup(row, widgetsExist);
    buildCameraTypeRows(row, widgetsExist);
    buildLensGroup(row, widgetsExist);
    buildExposureGroup(row, widgetsExist);
    buildMotionBlurGroup(row, widgetsExist);
    buildDepthOfFieldGroup(row, widgetsExist);
    buildTiltShiftGroup(row, widgetsExist);
    buildClippingGroup(row, widgetsExist);
}

namespace {
const char* const kGroupTitles[kCameraGroupCount] = {"Resolution",         "Sensor && Lens", "Exposure", "Depth of Field",
                                                     "Motion Blur (Post)", "Tilt && Shift",  "Clipping"};
const char* const kButtonNames[kCameraGroupCount] = {"Resolution",  "Sensor & Lens", "Exposure",       "Depth of Field",
                                                     "Motion Blur", "Tilt & Shift",  "Clipping planes"};
}  // namespace

void CameraOptionsPanel::placeGroup(QGridLayout* grid, int& row, TamiroToolDialog* popup, QWidget* group,
                                    QPushButton* button) {
    auto* box = static_cast<TamiroGroupBox*>(group);
    if (m_appProps && m_appProps->advCamParamsDialogs()) {
        delete popup->layout();
        auto* layout = new QVBoxLayout(popup);
        layout->addWidget(box);
        box->show();
        box->setTitleVisible(true);
        box->layout()->setContentsMargins(10, 35, 10, 10);
    } else {
        ++row;
        grid->addWidget(box, row, 0, 1, 3);
        box->setVisible(button->isChecked());
        box->setTitleVisible(false);
        box->layout()->setContentsMargins(19, 0, 0, 0);
    }
    if (!button->isChecked()) popup->hide();
}

namespace {
// Makes a section's group box, pop-up and advanced-settings button.
void makeGroup(CameraGroup& g, int id, QWidget* window) {
    g.box = new TamiroGroupBox(QCoreApplication::translate("TamiroQMainWindow", kGroupTitles[id]));
    g.box->savedTitle = g.box->title();
    g.popup = new TamiroToolDialog(true, true, window);
    g.popup->setObjectName(QStringLiteral("cameraGroupPopup%1").arg(id));
    g.button = new TamiroAdvSettingButton(QCoreApplication::translate("TamiroQMainWindow", kButtonNames[id]), nullptr);
}
}  // namespace

void CameraOptionsPanel::buildResolutionGroup(int& row, bool exist) {
    CameraOptionWidgets& w = m_widgets;
    CameraGroup& g = w.groups[kResolutionGroup];
    auto* grid = static_cast<QGridLayout*>(layout());
    if (!exist) {
        makeGroup(g, kResolutionGroup, &m_window);
        w.presetLabel = new QLabel(trw("Resolution preset"));
        renewGroupLayout(g.box)->addWidget(m_window.viewport().resolutionWidget(), 0, 0);
    }
    grid->addWidget(w.presetLabel, row, 0);
    grid->addWidget(m_window.viewport().resolutionPresetBox(), row, 1);
    grid->addWidget(g.button, row, 2);
    placeGroup(grid, row, g.popup, g.box, g.button);
}

void CameraOptionsPanel::buildCameraTypeRows(int& row, bool exist) {
    CameraOptionWidgets& w = m_widgets;
    auto* grid = static_cast<QGridLayout*>(layout());
    if (!exist) {
        w.cameraTypeLabel = new QLabel(trw("Camera type"));
        w.cameraType = modeBox();
        w.cameraType->addItem(optionIcon("camera_perspective_icon.svg"), trw("Perspective"), kPerspectiveCamera);
        w.cameraType->addItem(optionIcon("objects.svg"), trw("Orthographic"), kOrthographicCamera);
        w.cameraType->setCurrentIndex(0);
        w.orthWidthLabel = new QLabel(trw("Orth. width"));
        w.orthWidth = doubleBox(0.001, 1000000, 1, QString(), QString());
    }
    ++row;
    grid->addWidget(w.cameraTypeLabel, row, 0);
    grid->addWidget(w.cameraType, row, 1, 1, 2);
    ++row;
    grid->addWidget(w.orthWidthLabel, row, 0);
    grid->addWidget(w.orthWidth, row, 1, 1, 2);
    const bool ortho = w.cameraType->currentData().toInt() == kOrthographicCamera;
    w.orthWidthLabel->setVisible(ortho);
    w.orthWidth->setVisible(ortho);
}

namespace {
bool orthographic(const CameraOptionWidgets& w) { return w.cameraType->currentData().toInt() == kOrthographicCamera; }
}  // namespace

void CameraOptionsPanel::buildLensGroup(int& row, bool exist) {
    CameraOptionWidgets& w = m_widgets;
    CameraGroup& g = w.groups[kLensGroup];
    auto* grid = static_cast<QGridLayout*>(layout());
    if (!exist) {
        makeGroup(g, kLensGroup, &m_window);
        w.lensModeLabel = new QLabel(trw("Lens mode"));
        w.lensMode = modeBox();
        w.lensMode->addItem(optionIcon("focal_length_icon.svg"), trw("Focal length"), 0);
        w.lensMode->addItem(optionIcon("fov_icon.svg"), trw("Field of view"), 1);
        if (m_sceneProps) w.lensMode->setCurrentIndex(m_sceneProps->camUseFov() ? 1 : 0);
        w.fovLabel = new QLabel(trw("Field of view"));
        w.fov = doubleBox(0.001, 140, 0.1, QString(), kDegrees);
        w.focalLengthLabel = new QLabel(trw("Focal length"));
        w.focalLength = doubleBox(0.001, 9999, 0.1, QString(), QStringLiteral(" mm"));
        w.filmGateLabel = new QLabel(trw("Film gate"));
        w.filmGate = doubleBox(0.001, 1000000, double(0.05f), QString(), QStringLiteral(" mm"));
        w.zoomLabel = new QLabel(trw("Zoom factor"));
        w.zoom = doubleBox(0.001, 1000000, 0.01, QString(), QStringLiteral("x"));
    }
    QWidget* lensWidgets[] = {g.box, w.lensModeLabel, w.lensMode, w.fovLabel, w.fov, w.focalLengthLabel,
                              w.focalLength, g.button};
    if (orthographic(w)) {
        for (QWidget* x : lensWidgets) x->hide();
        g.popup->hide();
        return;
    }
    const bool useFov = w.lensMode->currentIndex() == 1;
    ++row;
    grid->addWidget(w.lensModeLabel, row, 0);
    grid->addWidget(w.lensMode, row, 1);
    grid->addWidget(g.button, row, 2);
    ++row;
    QLabel* headLabel = useFov ? w.fovLabel : w.focalLengthLabel;
    QWidget* headBox = useFov ? static_cast<QWidget*>(w.fov) : w.focalLength;
    grid->addWidget(headLabel, row, 0);
    grid->addWidget(headBox, row, 1, 1, 2);
    QGridLayout* inner = renewGroupLayout(g.box);
    inner->addWidget(useFov ? w.focalLengthLabel : w.fovLabel, 0, 0);
    inner->addWidget(useFov ? static_cast<QWidget*>(w.focalLength) : w.fov, 0, 1);
    inner->addWidget(w.filmGateLabel, 1, 0);
    inner->addWidget(w.filmGate, 1, 1);
    inner->addWidget(w.zoomLabel, 2, 0);
    inner->addWidget(w.zoom, 2, 1);
    w.lensModeLabel->show();
    w.lensMode->show();
    g.button->show();
    onUseFoV(useFov);
    placeGroup(grid, row, g.popup, g.box, g.button);
}

void CameraOptionsPanel::onUseFoV(bool use) {
    CameraOptionWidgets& w = m_widgets;
    w.fovLabel->setVisible(use);
    w.fov->setVisible(use);
    w.focalLengthLabel->setVisible(!use);
    w.focalLength->setVisible(!use);
}

void CameraOptionsPanel::buildExposureGroup(int& row, bool exist) {
    CameraOptionWidgets& w = m_widgets;
    CameraGroup& g = w.groups[kExposureGroup];
    auto* grid = static_cast<QGridLayout*>(layout());
    if (!exist) {
        makeGroup(g, kExposureGroup, &m_window);
        w.exposureModeLabel = new QLabel(trw("Exposure mode"));
        w.exposureMode = modeBox();
        w.exposureMode->addItem(optionIcon("none_icon.svg"), trw("None"), 0);
        w.exposureMode->addItem(optionIcon("exposure_physical_icon.svg"), trw("Physical "), 1);
        w.exposureMode->addItem(optionIcon("exposure_icon.svg"), trw("Value"), 2);
        w.isoLabel = new QLabel(trw("Film speed (ISO)"));
        w.iso = doubleBox(1, 1000000, 1, QString(), QString());
        w.fNumberLabel = new QLabel(trw("F-Number"));
        w.fNumber = doubleBox(0.001, 1000000, 0.025, QStringLiteral("f "), QString());
        w.shutterLabel = new QLabel(trw("Shutter speed"));
        w.shutter = doubleBox(0.001, 1000000, 1, QStringLiteral("1/"), QString());
        w.exposureValueLabel = new QLabel(trw("Exposure value"));
        w.exposureValue = doubleBox(-1000, 1000, 0.025, QString(), QString());
        w.whiteBalanceLabel = new QLabel(trw("White balance"));
        w.whiteBalance = new TamiroColorButton(nullptr);
        if (m_sceneProps) selectData(w.exposureMode, m_sceneProps->camExposureMode());
    }
    const bool physical = w.exposureMode->currentIndex() == 1;
    ++row;
    grid->addWidget(w.exposureModeLabel, row, 0);
    grid->addWidget(w.exposureMode, row, 1);
    grid->addWidget(g.button, row, 2);
    ++row;
    grid->addWidget(physical ? w.isoLabel : w.exposureValueLabel, row, 0);
    grid->addWidget(physical ? static_cast<QWidget*>(w.iso) : w.exposureValue, row, 1, 1, 2);
    QGridLayout* inner = renewGroupLayout(g.box);
    inner->addWidget(physical ? w.exposureValueLabel : w.isoLabel, 0, 0);
    inner->addWidget(physical ? static_cast<QWidget*>(w.exposureValue) : w.iso, 0, 1);
    inner->addWidget(w.fNumberLabel, 1, 0);
    inner->addWidget(w.fNumber, 1, 1);
    inner->addWidget(w.shutterLabel, 2, 0);
    inner->addWidget(w.shutter, 2, 1);
    placeGroup(grid, row, g.popup, g.box, g.button);
    ++row;
    grid->addWidget(w.whiteBalanceLabel, row, 0);
    grid->addWidget(w.whiteBalance, row, 2, Qt::AlignRight);
    if (!exist) onExposureModeUpdate(m_sceneProps ? m_sceneProps->camExposureMode() : 0);
}

void CameraOptionsPanel::onExposureModeUpdate(int mode) {
    CameraOptionWidgets& w = m_widgets;
    w.exposureValueLabel->setVisible(mode == 2);
    w.exposureValue->setVisible(mode == 2);
    for (QWidget* x : {static_cast<QWidget*>(w.isoLabel), static_cast<QWidget*>(w.iso),
                       static_cast<QWidget*>(w.shutterLabel), static_cast<QWidget*>(w.shutter)})
        x->setVisible(mode == 1);
    w.whiteBalanceLabel->setVisible(mode != 0);
    w.whiteBalance->setVisible(mode != 0);
}

void CameraOptionsPanel::buildMotionBlurGroup(int& row, bool exist) {
    CameraOptionWidgets& w = m_widgets;
    CameraGroup& g = w.groups[kMotionBlurGroup];
    auto* grid = static_cast<QGridLayout*>(layout());
    if (!exist) {
        makeGroup(g, kMotionBlurGroup, &m_window);
        w.motionBlur = new QCheckBox(trw("Motion blur (Post)"));
        w.motionBlur->setTristate(true);
        w.exposureTimeLabel = new QLabel(trw("Exposure time"));
        w.exposureTime = doubleBox(0.001, 0.1, 1, QString(), QStringLiteral(" s"));
        QGridLayout* inner = renewGroupLayout(g.box);
        inner->addWidget(w.exposureTimeLabel, 0, 0);
        inner->addWidget(w.exposureTime, 0, 1);
        g.button->hide();
    }
    ++row;
    grid->addWidget(w.motionBlur, row, 0);
    grid->addWidget(g.button, row, 2);
    placeGroup(grid, row, g.popup, g.box, g.button);
}

void CameraOptionsPanel::buildDepthOfFieldGroup(int& row, bool exist) {
    CameraOptionWidgets& w = m_widgets;
    CameraGroup& g = w.groups[kDepthOfFieldGroup];
    auto* grid = static_cast<QGridLayout*>(layout());
    if (!exist) {
        makeGroup(g, kDepthOfFieldGroup, &m_window);
        w.depthOfField = new QCheckBox(trw("Depth of field"));
        w.focusDistanceLabel = new QLabel(trw("Focus distance"));
        w.focusDistance = doubleBox(0, 10000, 1, QString(), QString());
        for (QWidget* x : {static_cast<QWidget*>(w.focusDistanceLabel), static_cast<QWidget*>(w.focusDistance)})
            x->setToolTip(trw("Ctrl+Alt+LB click to change in viewport."));
        w.apertureOverride = new QCheckBox(trw("Aperture size"));
        w.aperture = doubleBox(0, 200, 0.2, QString(), QStringLiteral(" mm"));
        w.aperture->hide();
        w.centerBiasLabel = new QLabel(trw("Center bias"));
        w.centerBias = doubleBox(-1, 1, 0.001, QString(), QString());
        w.anisotropyLabel = new QLabel(trw("Anisotropy"));
        w.anisotropy = doubleBox(-0.9, 0.9, 0.001, QString(), QString());
        w.anisotropy->setValue(0);
        w.blades = new QCheckBox(trw("Blades"));
        w.blades->setChecked(false);
        w.sides = intBox(2, 12, QStringLiteral(" sides"));
        w.sides->hide();
        w.rotationLabel = new QLabel(trw("Rotation"));
        w.rotation = doubleBox(0, 360, 0.5, QString(), kDegrees);
        w.rotationLabel->hide();
        w.rotation->hide();
        QGridLayout* inner = renewGroupLayout(g.box);
        inner->addWidget(w.focusDistanceLabel, 0, 0);
        inner->addWidget(w.focusDistance, 0, 1);
        inner->addWidget(w.apertureOverride, 1, 0);
        inner->addWidget(w.aperture, 1, 1);
        inner->addWidget(w.centerBiasLabel, 2, 0);
        inner->addWidget(w.centerBias, 2, 1);
        inner->addWidget(w.anisotropyLabel, 3, 0);
        inner->addWidget(w.anisotropy, 3, 1);
        inner->addWidget(w.blades, 4, 0);
        inner->addWidget(w.sides, 4, 1);
        auto* nested = new QGridLayout();
        nested->setContentsMargins(19, 0, 0, 0);
        nested->addWidget(w.rotationLabel, 0, 0);
        nested->addWidget(w.rotation, 0, 1);
        inner->addLayout(nested, 5, 0, 1, 2);
    }
    const bool ortho = orthographic(w);
    w.depthOfField->setVisible(!ortho);
    g.button->setVisible(!ortho);
    if (ortho) {
        g.box->hide();
        g.popup->hide();
        return;
    }
    ++row;
    grid->addWidget(w.depthOfField, row, 0);
    grid->addWidget(g.button, row, 2);
    placeGroup(grid, row, g.popup, g.box, g.button);
}

void CameraOptionsPanel::buildTiltShiftGroup(int& row, bool exist) {
    CameraOptionWidgets& w = m_widgets;
    CameraGroup& g = w.groups[kTiltShiftGroup];
    auto* grid = static_cast<QGridLayout*>(layout());
    if (!exist) {
        makeGroup(g, kTiltShiftGroup, &m_window);
        w.tiltCorrection = new QCheckBox(trw("Automatic vertical tilt correction"));
        w.verticalTitle = new QLabel(trw("Vertical"));
        w.horizontalTitle = new QLabel(trw("Horizontal"));
        w.verticalTitle->setAlignment(Qt::AlignCenter);
        w.horizontalTitle->setAlignment(Qt::AlignCenter);
        w.tiltLabel = new QLabel(trw("Tilt"));
        w.shiftLabel = new QLabel(trw("Shift"));
        w.vertTilt = doubleBox(-1000, 1000, 0.01, QString(), QString());
        w.horTilt = doubleBox(-1000, 1000, 0.01, QString(), QString());
        w.vertShift = doubleBox(-1000, 1000, 0.01, QString(), QString());
        w.horShift = doubleBox(-1000, 1000, 0.01, QString(), QString());
        QGridLayout* inner = renewGroupLayout(g.box);
        inner->addWidget(w.verticalTitle, 1, 1);
        inner->addWidget(w.horizontalTitle, 1, 2);
        inner->setColumnStretch(1, 50);
        inner->setColumnStretch(2, 50);
        inner->addWidget(w.tiltLabel, 2, 0);
        inner->addWidget(w.vertTilt, 2, 1);
        inner->addWidget(w.horTilt, 2, 2);
        inner->addWidget(w.shiftLabel, 3, 0);
        inner->addWidget(w.vertShift, 3, 1);
        inner->addWidget(w.horShift, 3, 2);
    }
    const bool ortho = orthographic(w);
    w.tiltCorrection->setVisible(!ortho);
    g.button->setVisible(!ortho);
    if (ortho) {
        g.box->hide();
        g.popup->hide();
        return;
    }
    ++row;
    grid->addWidget(w.tiltCorrection, row, 0, 1, 2);
    grid->addWidget(g.button, row, 2);
    placeGroup(grid, row, g.popup, g.box, g.button);
}

void CameraOptionsPanel::buildClippingGroup(int& row, bool exist) {
    CameraOptionWidgets& w = m_widgets;
    CameraGroup& g = w.groups[kClippingGroup];
    auto* grid = static_cast<QGridLayout*>(layout());
    if (!exist) {
        makeGroup(g, kClippingGroup, &m_window);
        w.clipping = new QCheckBox(trw("Camera clipping"));
        w.clipNearLabel = new QLabel(trw("Near"));
        w.clipFarLabel = new QLabel(trw("Far"));
        w.clipNear = doubleBox(0, 999999995904.0, 1, QString(), QString());
        w.clipFar = doubleBox(0, 999999995904.0, 1, QString(), QString());
        QGridLayout* inner = renewGroupLayout(g.box);
        inner->addWidget(w.clipNearLabel, 0, 0);
        inner->addWidget(w.clipNear, 0, 1);
        inner->addWidget(w.clipFarLabel, 1, 0);
        inner->addWidget(w.clipFar, 1, 1);
        g.button->hide();
        for (int id = 0; id < kCameraGroupCount; ++id) {
            CameraGroup& each = w.groups[id];
            connect(each.button, &QPushButton::clicked, this, [this, id] { onGroupButton(id); });
            // A pop-up closed by itself (Escape, focus) leaves its group closed. The pop-ups are
            // the window's: the button may be gone when the window's teardown hides them.
            connect(each.popup, &TamiroToolDialog::tamiroToolDialogHidden, this,
                    [props = m_appProps, button = QPointer<TamiroAdvSettingButton>(each.button)] {
                        if (button && props && props->advCamParamsDialogs() && button->isChecked()) {
                            const QSignalBlocker block(button.data());
                            button->setChecked(false);
                        }
                    });
        }
        if (m_appProps)
            connect(m_appProps, &AppProps::advCamParamsDialogsChanged, this, &CameraOptionsPanel::onAdvCamParamsDialogs);
    }
    ++row;
    grid->addWidget(w.clipping, row, 0, 1, 2);
    grid->addWidget(g.button, row, 2);
    placeGroup(grid, row, g.popup, g.box, g.button);
}

void CameraOptionsPanel::onGroupButton(int id) {
    CameraGroup& g = m_widgets.groups[id];
    if (m_appProps && m_appProps->advCamParamsDialogs()) {
        if (g.popup->isHidden()) {
            g.box->show();
            g.popup->show();
            g.popup->activateWindow();
            const QPoint corner = g.button->mapToGlobal(QPoint(g.button->width() + 4, 0));
            g.popup->move(corner);
            stackPopup(g.popup);
        } else {
            g.popup->hide();
        }
        return;
    }
    g.box->setVisible(g.box->isHidden());
}

void CameraOptionsPanel::stackPopup(TamiroToolDialog* popup) {
    const CameraOptionWidgets& w = m_widgets;
    const TamiroToolDialog* candidates[] = {w.groups[kResolutionGroup].popup,   w.groups[kLensGroup].popup,
                                            w.groups[kExposureGroup].popup,     w.groups[kDepthOfFieldGroup].popup,
                                            w.groups[kTiltShiftGroup].popup,    w.groups[kClippingGroup].popup};
    // Each move goes strictly down, so the walk ends; the bound guards against a pathological
    // arrangement all the same.
    for (int pass = 0; pass < 64; ++pass) {
        bool moved = false;
        for (const TamiroToolDialog* other : candidates) {
            if (other == popup || !other->isVisible()) continue;
            if (!other->frameGeometry().intersects(popup->frameGeometry())) continue;
            popup->move(popup->frameGeometry().left(), other->frameGeometry().bottom() + 6);
            moved = true;
            break;
        }
        if (!moved) return;
    }
}

void CameraOptionsPanel::closeGroupPopups() {
    for (CameraGroup& g : m_widgets.groups)
        if (g.button->isChecked()) g.button->click();
}

void CameraOptionsPanel::onAdvCamParamsDialogs() {
    closeGroupPopups();
    rebuild(true);
}

}  // namespace kestrix
