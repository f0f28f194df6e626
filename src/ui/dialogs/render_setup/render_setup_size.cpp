// The camera type, render size and aspect of the render setup: flat types with a free size and
// an optional locked aspect, fixed aspects for the cube layouts, aspects that follow the field
// of view for the spherical ones, and the size remembered per type.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QRadioButton>
#include <QToolButton>
#include <climits>
#include <cmath>

#include "src/animation/camera_config.h"
#include "src/ui/dialogs/render_setup/render_setup_ports.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/resolution_combo_box.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

// The integer part of a product, the smallest 32-bit integer when it does not fit.
int truncated(double v) {
    // The negated form also sends NaN to the early return, since NaN fails both comparisons.
    // Converting a double outside the range of int would be undefined.
    if (!(v >= double(INT_MIN) && v <= double(INT_MAX))) return INT_MIN;
    return int(v);
}

// Signals stay muted so that a computed value does not run the valueChanged handlers, which would
// recompute the other fields in turn.
void setBlocked(QDoubleSpinBox* box, double value) {
    if (box->value() == value) return;
    const QSignalBlocker b(box);
    box->setValue(value);
}

void setBlocked(QSpinBox* box, int value) {
    if (box->value() == value) return;
    const QSignalBlocker b(box);
    box->setValue(value);
}

// setRange() pulls a value outside the new limits to the nearest one, and that change is silent
// too: a caller that needs the other field to follow must update it itself.
void setRangeBlocked(QSpinBox* box, int low, int high) {
    const QSignalBlocker b(box);
    box->setRange(low, high);
}

QPixmap blackThumbnail() {
    QPixmap p(144, 81);
    p.fill(Qt::black);
    return p;
}

}  // namespace

// Limits each field so that the side derived from it through the ratio also stays within roughly
// 128 to 16384 pixels. Types 1 and 2 have fixed ratios, 3 and 4 take theirs from the field of
// view, the rest from the size itself.
void TamiroRenderStartDialog::updateSizeLimits() {
    const int t = cameraTypeValue();
    if (t == 1) {
        setBlocked(aspect, 6.0);
        setRangeBlocked(widthField, 768, 16384);
        setRangeBlocked(heightField, 128, 2730);
        return;
    }
    if (t == 2) {
        // Stacking the two views halves the width and doubles the height, so 12:1 becomes 3:1. The
        // width then starts at 384 instead of 1536 and the height ends at 5461 instead of 1365.
        const double b = topBottom->isChecked() ? 3.0 : 12.0;
        setBlocked(aspect, b);
        setRangeBlocked(widthField, int(b * 128), 16384);
        setRangeBlocked(heightField, 128, int(16384 / b));
        return;
    }
    double r;
    if (t == 3 || t == 4) {
        r = fovX->value() / fovY->value();
        if (t == 4) r = topBottom->isChecked() ? r / 2 : r * 2;
        setBlocked(aspect, r);
    } else {
        r = double(widthField->value()) / double(heightField->value());
        // While the user edits the aspect, the box is the source of the change and must not be
        // overwritten with the ratio of whole pixels.
        if (!aspectEditing) setBlocked(aspect, r);
        if (!lockAspect->isChecked()) r = 1.0;
    }
    // The longer side gets the raised minimum and the shorter one the lowered maximum: 720 x 1280
    // has r = 0.5625, so the width ends at 9216 and the height starts at 227.
    if (r < 1.0) {
        setRangeBlocked(widthField, 128, truncated(r * 16384));
        setRangeBlocked(heightField, truncated(128 / r), 16384);
    } else {
        setRangeBlocked(widthField, truncated(r * 128), 16384);
        setRangeBlocked(heightField, 128, truncated(16384 / r));
    }
}

// The ranges are replaced before the values are written, as setValue() would clamp the new size to
// the old limits.
void TamiroRenderStartDialog::setRenderSize(int w, int h) {
    const QSignalBlocker a(aspect), bw(widthField), bh(heightField);
    const double x = double(w) / double(std::max(h, 1));
    aspect->setValue(x);
    if (x >= 1.0) {
        widthField->setRange(truncated(x * 128), 16384);
        heightField->setRange(128, truncated(16384 / x));
    } else {
        widthField->setRange(128, truncated(x * 16384));
        heightField->setRange(truncated(128 / x), 16384);
    }
    widthField->setValue(w);
    heightField->setValue(h);
}

void TamiroRenderStartDialog::onSizeEdited(bool widthEdited, bool heightEdited) {
    const int t = cameraTypeValue();
    const int w = widthField->value(), h = heightField->value();
    const double a = aspect->value();
    if (!isFlatCameraType(t) || lockAspect->isChecked()) {
        // A height edit, or a change of the ratio alone (neither flag set), derives the width; a
        // width edit derives the height. Adding 0.5 rounds to the nearest pixel: a width of 1000
        // at 1.5 gives 667.
        if (heightEdited)
            setBlocked(widthField, int(a * h + 0.5));
        else if (widthEdited)
            setBlocked(heightField, int(w / a + 0.5));
        else
            setBlocked(widthField, int(a * h + 0.5));
        requestMemory();
    } else {
        setBlocked(aspect, double(w) / double(h));
    }
    typeSizes[size_t(std::clamp(t, 0, 5))] = QSize(w, h);
}

void TamiroRenderStartDialog::selectMatchingPreset(QSize s) {
    // Selecting an entry here only reflects a size already set; a signal would make
    // onResolutionPresetChanged() apply it again.
    const QSignalBlocker b(preset);
    int found = -1;
    for (int i = 3; i < preset->count(); ++i)
        if (preset->itemData(i).toSize() == s) {
            found = i;
            break;
        }
    if (found < 0) {
        const bool currentCamera = cameraChoice->currentIndex() == 0;
        nebx::CameraConfig* camera =
            cameraChoice->currentIndex() > 0 && m_app ? m_app->findCameraConfig(cameraChoice->currentText()) : nullptr;
        if ((m_app && s == m_app->timelineResolution()) ||
            (currentCamera && m_app && s == m_app->renderResolution()) ||
            (camera && s == QSize(int(camera->renderWidth), int(camera->renderHeight))))
            found = 0;
    }
    preset->setCurrentIndex(found);
    typeSizes[size_t(std::clamp(cameraTypeValue(), 0, 5))] = s;
}

void TamiroRenderStartDialog::onResolutionPresetChanged(int i) {
    if (i < 0) return;
    // The fallback for entry 0 when neither the timeline nor a chosen camera supplies a size.
    QSize s = m_app ? m_app->requestedResolution() : QSize(1280, 720);
    if (i == 0) {
        if (sequenceRadio->isChecked()) {
            const QSize timeline = m_app ? m_app->timelineResolution() : QSize();
            if (timeline.width() > 0 && timeline.height() > 0) s = timeline;
        } else if (cameraChoice->currentIndex() > 0 && m_app) {
            if (nebx::CameraConfig* camera = m_app->findCameraConfig(cameraChoice->currentText()))
                s = QSize(int(camera->renderWidth), int(camera->renderHeight));
        }
    } else if (i == 1) {
        if (m_app) s = m_app->renderResolution();
    } else {
        s = preset->itemData(i).toSize();
    }
    if (s.width() <= 0 || s.height() <= 0) return;
    setRenderSize(s.width(), s.height());
    typeSizes[size_t(std::clamp(cameraTypeValue(), 0, 5))] = s;
    requestMemory();
}

void TamiroRenderStartDialog::onCameraChanged(int k) {
    QSize s = m_app ? m_app->requestedResolution() : QSize(1280, 720);
    if (k > 0) {
        nebx::CameraConfig* camera = m_app ? m_app->findCameraConfig(cameraChoice->itemText(k)) : nullptr;
        // An unknown camera name leaves the thumbnail, scene state and size as they were.
        if (!camera) return;
        thumbnail->setPixmap(camera->thumbnail().isNull() ? blackThumbnail() : camera->thumbnail());
        const QStringList states = m_app->sceneStateNames();
        const QSignalBlocker b(stillStateChoice);
        const int linked = camera->linkedSceneState;
        if (linked >= 0 && linked < states.size())
            stillStateChoice->setCurrentIndex(stillStateChoice->findText(states[linked]));
        else
            stillStateChoice->setCurrentIndex(stillStateChoice->findText(QString::fromLatin1(kCameraSceneStateText)));
        s = QSize(int(camera->renderWidth), int(camera->renderHeight));
    } else if (k == 0) {
        thumbnail->setPixmap(blackThumbnail());
        const QSignalBlocker b(stillStateChoice);
        stillStateChoice->setCurrentIndex(stillStateChoice->findText(QString::fromLatin1(kCameraSceneStateText)));
    }
    // The size follows the camera only while the first preset entry is selected; another preset or
    // a typed size is kept.
    if (preset->currentIndex() == 0 && s.width() > 0 && s.height() > 0) {
        setRenderSize(s.width(), s.height());
        typeSizes[size_t(std::clamp(cameraTypeValue(), 0, 5))] = s;
        requestMemory();
    }
}

void TamiroRenderStartDialog::onCameraTypeChanged() {
    const int t = std::clamp(cameraTypeValue(), 0, 5);
    // The full range comes first because the previous type's limits would clamp the remembered
    // size; updateSizeLimits() narrows it again afterwards.
    setRangeBlocked(widthField, 128, 16384);
    setRangeBlocked(heightField, 128, 16384);
    setBlocked(widthField, typeSizes[size_t(t)].width());
    setBlocked(heightField, typeSizes[size_t(t)].height());
    updateSizeLimits();
    // The remembered pair may not match the present stereo ratio, so the width is rebuilt from the
    // height: 1000 at 12:1 gives 12000.
    if (isStereoCameraType(t) && widthField->value() != int(aspect->value() * heightField->value()))
        setBlocked(widthField, int(aspect->value() * heightField->value()));
    const bool spherical = isSphericalCameraType(t), stereo = isStereoCameraType(t), flat = isFlatCameraType(t);
    for (QWidget* w : std::initializer_list<QWidget*>{fovXLabel, fovX, fovYLabel, fovY}) w->setVisible(spherical);
    orthoLabel->setVisible(t == 5);
    orthoWidth->setVisible(t == 5);
    for (QWidget* w : std::initializer_list<QWidget*>{eyeDistLabel, eyeDist, focusRotation, topBottom})
        w->setVisible(stereo);
    widthField->setEnabled(flat);
    lockButton->setEnabled(flat);
    lockAspect->setEnabled(flat);
    preset->setEnabled(flat);
    if (flat) {
        motionBlur->show();
        motionBlur->setToolTip(QString());
        aspect->setEnabled(!lockAspect->isChecked());
    } else {
        motionBlur->setToolTip(tr("Only supported for Perspective cameras"));
        motionBlur->hide();
        // The tick is cleared, not remembered: back on a flat type the box reappears unticked.
        motionBlur->setChecked(false);
        aspect->setEnabled(false);
        if (outputType->currentIndex() != 0) outputType->setCurrentIndex(0);
    }
    outputType->setEnabled(flat);
    requestMemory();
}

}  // namespace kestrix
