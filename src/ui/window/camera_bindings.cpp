// Ties the camera option fields to the scene's camera values: each field writes its value
// through the undo history and shows the value whenever it changes, and the field of view
// and focal length derive each other.
#include <QCheckBox>
#include <QPushButton>
#include <QVariant>
#include <cmath>

#include "src/app/app_window_host.h"
#include "src/editing/scene_prop_change_action.h"
#include "src/preferences/scene_props.h"
#include "src/scene/camera_lens.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

using Updating = bool (SceneProps::*)() const;

// A user's edit of one field into its property: not while the property itself is announcing
// (the change came from it) nor while all values are re-announced.
struct FieldWriter {
    AppWindowHost* app;
    SceneProps* props;
    void operator()(const char* name, Updating updating, const QVariant& value, bool camera = false) const {
        if (props->isEmittingAll() || (props->*updating)()) return;
        if (app)
            app->setPropertyWithUndo(QByteArray(name), value, camera);
        else
            props->setProperty(name, value);
    }
};

template <typename Box, typename T>
void showValue(Box* box, T value) {
    const QSignalBlocker block(box);
    box->setValue(value);
}

void showChecked(QCheckBox* box, bool on) {
    if (box->isChecked() == on) return;
    // Shown like a click, so that the rules between fields follow, but not written back.
    box->setChecked(on);
}

constexpr double kPi = 3.141592653589793;

}  // namespace

void CameraOptionsPanel::deriveFocalLength(const char* changed, double value) {
    if (!m_sceneProps) return;
    PhysicalCameraSetup setup = physicalCameraSetupFromSceneProps(*m_sceneProps);
    const double scale = m_sceneProps->renderMetersScale();
    const QByteArray name(changed);
    double fovDegrees = m_sceneProps->camFov();
    if (name == "camFov")
        fovDegrees = value;
    else if (name == "camFilmGateMM")
        setup.filmGate = lensMmToSceneUnits(value, scale);
    else if (name == "camZoomFactor")
        setup.zoom = float(value);
    else if (name == "camVertTilt")
        setup.vertTilt = float(value);
    else if (name == "camHorTilt")
        setup.horTilt = float(value);
    else if (name == "camVertShift")
        setup.vertShift = float(value);
    else if (name == "camHorShift")
        setup.horShift = float(value);
    else if (name == "camFocusDistance")
        setup.focusDistance = float(value);
    const std::optional<float> focal = definedFocalLengthForFov(float(fovDegrees * kPi / 180.0), setup);
    if (!focal) return;  // undefined lens: the old focal length stays
    const float mm = *focal * float(scale) * 1000.0f;
    if (std::isfinite(mm)) m_sceneProps->setCamFocalLengthMM(mm);
}

void CameraOptionsPanel::deriveFov(const char* changed, double value) {
    if (!m_sceneProps) return;
    PhysicalCameraSetup setup = physicalCameraSetupFromSceneProps(*m_sceneProps);
    const double scale = m_sceneProps->renderMetersScale();
    const QByteArray name(changed);
    if (name == "camFocalLengthMM")
        setup.focalLength = lensMmToSceneUnits(value, scale);
    else if (name == "camFilmGateMM")
        setup.filmGate = lensMmToSceneUnits(value, scale);
    else if (name == "camFocusDistance")
        setup.focusDistance = float(value);
    const std::optional<float> angle = definedFov(setup);
    if (!angle) return;  // undefined lens: the old field of view stays
    m_sceneProps->setCamFov(*angle * 180.0f / 3.1415927f);
}

bool CameraOptionsPanel::switchToOrthographicKeepingTheFraming(const QVariant& type) {
    // The width the perspective view spans at the focus distance, which the navigation and the
    // framing keep at the target: the scene keeps its size there instead of shrinking to the
    // default width's dot.
    const double distance = m_sceneProps->camFocusDistance();
    const double fov = m_sceneProps->camFov();
    if (!(distance > 0.0) || !(fov > 0.0 && fov < 180.0)) return false;
    const double width = nebx::viewWidthAtDistance(fov * kPi / 180.0, distance);
    if (!std::isfinite(width) || !(width > 0.0)) return false;
    // One history entry, captioned as the type's: undo takes back both, so that a width typed
    // before the switch returns with the perspective view.
    const QMap<QString, QString>& labels = m_sceneProps->labels();
    nebx::Action* parts[2] = {new nebx::ScenePropChangeAction(m_sceneProps, "camOrthoWidth", width,
                                                              labels.value(QStringLiteral("camOrthoWidth"))),
                              new nebx::ScenePropChangeAction(m_sceneProps, "camType", type,
                                                              labels.value(QStringLiteral("camType")))};
    auto* action = new nebx::MultiAction(parts, 2, parts[1]->name());
    if (action->redo() != 0) {
        action->undo();
        delete action;
        return false;
    }
    if (m_app)
        m_app->pushUndoAction(action, false);
    else
        delete action;
    return true;
}

void CameraOptionsPanel::connectOptions() {
    if (m_connected || !m_sceneProps) return;
    m_connected = true;
    CameraOptionWidgets& w = m_widgets;
    SceneProps* p = m_sceneProps;
    const FieldWriter write{m_app, p};

    // Double fields: the write first, the shown value from the property's signal.
#define KX_BIND_DOUBLE(box, n, camera)                                                        \
    showValue(box, p->n());                                                                   \
    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,                  \
            [write](double v) { write(#n, &SceneProps::n##Updating, QVariant(v), camera); }); \
    connect(p, &SceneProps::n##Changed, box, [b = box](double v) { showValue(b, v); });
    KX_BIND_DOUBLE(w.orthWidth, camOrthoWidth, false)
    KX_BIND_DOUBLE(w.fov, camFov, false)
    KX_BIND_DOUBLE(w.focalLength, camFocalLengthMM, false)
    KX_BIND_DOUBLE(w.filmGate, camFilmGateMM, false)
    KX_BIND_DOUBLE(w.zoom, camZoomFactor, false)
    KX_BIND_DOUBLE(w.iso, camISO, false)
    KX_BIND_DOUBLE(w.fNumber, camFNumber, false)
    KX_BIND_DOUBLE(w.shutter, camShutterSpeed, false)
    KX_BIND_DOUBLE(w.exposureValue, camExposureValue, false)
    KX_BIND_DOUBLE(w.focusDistance, camFocusDistance, false)
    KX_BIND_DOUBLE(w.aperture, camApertureSizeMM, false)
    KX_BIND_DOUBLE(w.centerBias, camDofCenterBias, false)
    KX_BIND_DOUBLE(w.anisotropy, camDofAniso, false)
    KX_BIND_DOUBLE(w.rotation, camDofRotation, false)
    KX_BIND_DOUBLE(w.vertTilt, camVertTilt, false)
    KX_BIND_DOUBLE(w.horTilt, camHorTilt, false)
    KX_BIND_DOUBLE(w.vertShift, camVertShift, false)
    KX_BIND_DOUBLE(w.horShift, camHorShift, false)
    KX_BIND_DOUBLE(w.clipNear, camClipNear, false)
    KX_BIND_DOUBLE(w.clipFar, camClipFar, false)
#undef KX_BIND_DOUBLE
    showValue(w.sides, p->camDofNumSides());
    connect(w.sides, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [write](int v) { write("camDofNumSides", &SceneProps::camDofNumSidesUpdating, QVariant(v)); });
    connect(p, &SceneProps::camDofNumSidesChanged, w.sides, [box = w.sides](int v) { showValue(box, v); });

    // The field of view and the focal length follow the values they derive from whoever sets
    // those (a field, undo and redo, the viewport's focus pick), so that an undone edit takes its
    // derived half with it; not while all values are re-announced, which hold both halves.
    const struct {
        void (SceneProps::*changed)(double);
        const char* name;
        bool inFovMode, inFocalMode;
    } lensInputs[] = {
        {&SceneProps::camFovChanged, "camFov", true, false},
        {&SceneProps::camFocalLengthMMChanged, "camFocalLengthMM", false, true},
        {&SceneProps::camFilmGateMMChanged, "camFilmGateMM", true, true},
        {&SceneProps::camZoomFactorChanged, "camZoomFactor", true, false},
        {&SceneProps::camVertTiltChanged, "camVertTilt", true, false},
        {&SceneProps::camHorTiltChanged, "camHorTilt", true, false},
        {&SceneProps::camVertShiftChanged, "camVertShift", true, false},
        {&SceneProps::camHorShiftChanged, "camHorShift", true, false},
        {&SceneProps::camFocusDistanceChanged, "camFocusDistance", true, true},
    };
    for (const auto& input : lensInputs) {
        const char* name = input.name;
        const bool inFovMode = input.inFovMode, inFocalMode = input.inFocalMode;
        connect(p, input.changed, this, [this, name, inFovMode, inFocalMode](double v) {
            if (m_sceneProps->isEmittingAll()) return;
            if (m_sceneProps->camUseFov()) {
                if (inFovMode) deriveFocalLength(name, v);
            } else if (inFocalMode) {
                deriveFov(name, v);
            }
        });
    }
    // The view box, hidden in focal-length mode, derives the length there too.
    connect(w.fov, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        if (!m_sceneProps->camUseFov()) deriveFocalLength("camFov", v);
    });

    // Combo boxes: type, lens mode, exposure mode.
    selectData(w.cameraType, p->camType());
    connect(w.cameraType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, write](int) {
        rebuild(true);
        const QVariant type = m_widgets.cameraType->currentData();
        if (type.toInt() == kOrthographicCamera && m_sceneProps->camType() == kPerspectiveCamera &&
            !m_sceneProps->isEmittingAll() && !m_sceneProps->camTypeUpdating() &&
            switchToOrthographicKeepingTheFraming(type))
            return;
        write("camType", &SceneProps::camTypeUpdating, type);
    });
    connect(p, &SceneProps::camTypeChanged, this, [this](int type) {
        selectData(m_widgets.cameraType, type);
        rebuild(true);
    });
    selectData(w.lensMode, p->camUseFov() ? 1 : 0);
    connect(w.lensMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, write](int index) {
        write("camUseFov", &SceneProps::camUseFovUpdating,
              QVariant(m_widgets.lensMode->itemData(index).toInt() == 1));
        onUseFoV(index == 1);
        rebuild(true);
    });
    connect(p, &SceneProps::camUseFovChanged, this, [this](bool use) {
        selectData(m_widgets.lensMode, use ? 1 : 0);
        onUseFoV(use);
        rebuild(true);
    });
    selectData(w.exposureMode, p->camExposureMode());
    onExposureModeUpdate(p->camExposureMode());
    connect(w.exposureMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, write](int index) {
                write("camExposureMode", &SceneProps::camExposureModeUpdating,
                      m_widgets.exposureMode->itemData(index));
                onExposureModeUpdate(index);
                rebuild(true);
            });
    connect(p, &SceneProps::camExposureModeChanged, this, [this](int mode) {
        selectData(m_widgets.exposureMode, mode);
        onExposureModeUpdate(mode);
        rebuild(true);
    });
    w.whiteBalance->setColor(p->camWhiteBalance());
    connect(w.whiteBalance, &TamiroColorButton::colorChanged, this, [write](QColor c) {
        write("camWhiteBalance", &SceneProps::camWhiteBalanceUpdating, QVariant(c));
    });
    connect(p, &SceneProps::camWhiteBalanceChanged, w.whiteBalance, [box = w.whiteBalance](QColor c) {
        const QSignalBlocker block(box);
        box->setColor(c);
    });

    // Check boxes, written on click; the rules between fields follow every toggle.
    const struct {
        QCheckBox* box;
        const char* name;
        Updating updating;
        bool (SceneProps::*getter)() const;
        void (SceneProps::*changed)(bool);
        bool camera;
    } checks[] = {
        {w.depthOfField, "camDof", &SceneProps::camDofUpdating, &SceneProps::camDof,
         &SceneProps::camDofChanged, false},
        {w.apertureOverride, "camApertureSizeOverride", &SceneProps::camApertureSizeOverrideUpdating,
         &SceneProps::camApertureSizeOverride, &SceneProps::camApertureSizeOverrideChanged, false},
        {w.tiltCorrection, "camVertTiltCorrection", &SceneProps::camVertTiltCorrectionUpdating,
         &SceneProps::camVertTiltCorrection, &SceneProps::camVertTiltCorrectionChanged, false},
    };
    connect(w.apertureOverride, &QCheckBox::toggled, w.aperture, &QWidget::setVisible);
    connect(w.blades, &QCheckBox::toggled, this, [this](bool on) {
        m_widgets.sides->setVisible(on);
        m_widgets.rotationLabel->setVisible(on);
        m_widgets.rotation->setVisible(on);
    });
    connect(w.tiltCorrection, &QCheckBox::toggled, w.vertTilt, &QWidget::setDisabled);
    // Fewer than 3 blades shape no polygon and the aperture renders round, as the box then shows;
    // turning the blades on makes at least the triangle the sides box shows.
    const auto showBlades = [box = w.blades, p] {
        showChecked(box, p->camDofPolygonal() && p->camDofNumSides() >= 3);
    };
    connect(w.blades, &QCheckBox::clicked, this, [write, p](bool on) {
        if (on && p->camDofNumSides() < 3)
            write("camDofNumSides", &SceneProps::camDofNumSidesUpdating, QVariant(3));
        write("camDofPolygonal", &SceneProps::camDofPolygonalUpdating, QVariant(on), true);
    });
    connect(p, &SceneProps::camDofPolygonalChanged, w.blades, showBlades);
    connect(p, &SceneProps::camDofNumSidesChanged, w.blades, showBlades);
    showBlades();
    for (const auto& c : checks) {
        QCheckBox* box = c.box;
        const char* name = c.name;
        const Updating updating = c.updating;
        const bool camera = c.camera;
        connect(box, &QCheckBox::clicked, this,
                [write, name, updating, camera](bool on) { write(name, updating, QVariant(on), camera); });
        connect(p, c.changed, box, [box](bool on) { showChecked(box, on); });
        showChecked(box, (p->*c.getter)());
    }

    // Clipping: switched directly, without undo.
    CameraGroup& clipGroup = w.groups[kClippingGroup];
    connect(w.clipping, &QCheckBox::toggled, this, [this, &clipGroup](bool on) {
        if (!m_sceneProps->camClipEnabledUpdating() && m_sceneProps->camClipEnabled() != on)
            m_sceneProps->setCamClipEnabled(on);
        clipGroup.button->setVisible(on);
        if (!on && clipGroup.button->isChecked()) clipGroup.button->click();
    });
    connect(p, &SceneProps::camClipEnabledChanged, w.clipping,
            [box = w.clipping](bool on) { showChecked(box, on); });
    showChecked(w.clipping, p->camClipEnabled());
    clipGroup.button->setVisible(w.clipping->isChecked());

    // Motion blur: its option lives with the renderer's post-processing settings.
    CameraGroup& blurGroup = w.groups[kMotionBlurGroup];
    connect(w.motionBlur, &QCheckBox::stateChanged, this, [&blurGroup](int state) {
        const bool on = state != Qt::Unchecked;
        blurGroup.button->setVisible(on);
        if (!on && blurGroup.button->isChecked()) blurGroup.button->click();
    });
}

}  // namespace kestrix
