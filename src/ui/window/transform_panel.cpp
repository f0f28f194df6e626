// The Move, Rotate and Scale panels: three number fields each that move, rotate or scale the
// selection live while the user types or drags, and leave one undo step per edit.
#include "src/ui/window/transform_panel.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <cmath>

#include "src/app/app_window_host.h"
#include "src/app/manipulator_values.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// Runs one panel of three axis fields against the manipulator held by the AppWindowHost.
// showManipulator() fills the fields from it; an edit takes all its values, replaces the edited
// component and applies the whole set. Each edit runs begin, apply, commit: a typed value does all
// three in onFieldEdited(), while a drag begins and commits on the emitter's start and stop
// signals and applies in between. The manipulator holds rotation in radians, the fields show
// degrees.
constexpr float kDegreesPerRadian = 180.0f / 3.14159265358979f;

}  // namespace

TransformPanel::TransformPanel(int tool, const QString& title, AppWindowHost* app, AppProps* appProps,
                               QWidget* parent)
    : TamiroToolDialog(true, false, parent),
      m_app(app),
      m_appProps(appProps),
      m_row(tool - 2),
      m_title(title) {
    auto* grid = new QGridLayout(this);
    m_group = new QGroupBox(title + trw(": World"), this);
    m_group->setObjectName(QStringLiteral("toolBox"));
    auto* rows = new QGridLayout(m_group);
    rows->setContentsMargins(10, 35, 10, 10);
    const char* const axes[3] = {"X:", "Y:", "Z:"};
    for (int j = 0; j < 3; ++j) {
        auto* field = new TamiroDoubleSpinBox(m_group);
        field->setDecimals(3);
        // Without this, typing 125 would report 1, 12 and 125 and make three edits; now the value
        // is reported once the entry is finished.
        field->setKeyboardTracking(false);
        field->setRange(-kFloatMax, kFloatMax);
        field->setSingleStep(0.1);
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (tool == 3) field->setSuffix(QStringLiteral(" \u00B0"));
        if (tool == 4) {
            // Scale rests at 1. It is set before the signals are connected below, so it does not
            // count as an edit.
            field->resetValue = 1;
            field->setValue(1);
        }
        m_fields[j] = field;
        m_labels[j] = new QLabel(trw(axes[j]), m_group);
        nameByText(field, m_labels[j]);
        rows->addWidget(m_labels[j], j, 0);
        rows->addWidget(field, j, 1);
    }
    m_noSelection = createNoSelectionLabel();
    // Shares the cell of the Y field; showManipulator() shows one or the other.
    rows->addWidget(m_noSelection, 1, 1);
    m_noSelection->hide();
    auto* close = new TamiroCloseButton();
    close->setAutoDefault(false);
    grid->addWidget(m_group, 0, 0);
    // Put in the same cell as the group box, so it lies over the box's top right corner.
    grid->addWidget(close, 0, 0, Qt::AlignRight | Qt::AlignTop);
    setFixedWidth(220);
    setFixedHeight(163);
    hide();
    connect(close, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, hence the test.
        if (placed) placed(pos());
        hide();
    });
    connect(this, &TamiroToolDialog::tamiroToolDialogHidden, this, [this] {
        if (placed) placed(pos());
    });

    // Each field: a typed value is one edit; a drag is one edit from its start to its end.
    for (int a = 0; a < 3; ++a) {
        TamiroDoubleSpinBox* field = m_fields[a];
        // valueChanged also fires for values set by code, so code that writes to a field has to
        // block its signals or it starts an edit.
        connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, field, a](double v) { onFieldEdited(field, a, float(v)); });
        connect(&field->emitter, &TamiroSpinBoxEmitter::startSpinning, this, [this] {
            if (m_app) m_app->beginManipulatorEdit();
        });
        connect(&field->emitter, &TamiroSpinBoxEmitter::stopSpinning, this,
                [this, field] { commitTransformEdit(m_app, m_appProps, field, false); });
    }
}

void TransformPanel::onFieldEdited(QDoubleSpinBox* field, int axis, float value) {
    const int row = m_row;
    if (row < 0 || row > 2 || axis < 0 || axis > 2) return;
    // A zero scale would collapse the objects beyond recovery.
    if (row == 2 && value == 0.0f) {
        // With three decimals, 0.001 is the smallest size above zero the field can hold. The
        // blocker keeps the correction from calling this method again.
        value = 0.001f;
        const QSignalBlocker block(field);
        field->setValue(0.001);
    }
    if (!m_app) return;
    const bool dragging = static_cast<TamiroDoubleSpinBox*>(field)->isDragging();
    // A drag has already begun its edit through startSpinning; beginning again at each value would
    // break it up.
    if (!dragging) m_app->beginManipulatorEdit();
    const ManipulatorValues& m = m_app->manipulator();
    float translation[3], rotation[3], scale[3], pivot[3];
    for (int i = 0; i < 3; ++i) {
        translation[i] = m.position.v[i];
        // The edited value arrives in degrees, so the other two axes are converted to match: with
        // X at pi/4 and 90 typed in Y, the call gets 45 and 90.
        rotation[i] = m.rotation.v[i] * kDegreesPerRadian;
        scale[i] = m.scale.v[i];
        pivot[i] = m.pivot.v[i];
    }
    if (row == 0) translation[axis] = value;
    if (row == 1) rotation[axis] = value;
    if (row == 2) scale[axis] = value;
    m_app->applyPanelTransform(translation, rotation, scale, pivot);
    if (!dragging) commitTransformEdit(m_app, m_appProps, field, false);
}

void commitTransformEdit(AppWindowHost* app, AppProps* appProps, QDoubleSpinBox* field, bool pivot) {
    if (!app) return;
    app->commitManipulatorEdit(pivot);
    const bool local = appProps && appProps->useLocalSpace();
    // Typing 2 in Scale X in local space scales the objects and puts the field back to 1, so a
    // second 2 is again a change and scales again. The signal is blocked because the reset would
    // otherwise count as an edit.
    if (!pivot && local && field) {
        const QSignalBlocker block(field);
        // The cast is unchecked: a field passed here must be a TamiroDoubleSpinBox, though the
        // parameter allows any QDoubleSpinBox.
        field->setValue(static_cast<TamiroDoubleSpinBox*>(field)->resetValue);
    }
    app->refreshTransformPanel(0);
}

void TransformPanel::showManipulator(int selected, const ManipulatorValues& values, const QString& space) {
    const ManipulatorVector* shown[3] = {&values.position, &values.rotation, &values.scale};
    const int r = m_row;
    m_group->setTitle(m_title + QStringLiteral(": ") + space);
    for (int a = 0; a < 3; ++a) {
        m_fields[a]->setVisible(selected > 0);
        m_labels[a]->setVisible(selected > 0);
        const float v = r == 1 ? shown[r]->v[a] * kDegreesPerRadian : shown[r]->v[a];
        // With nothing selected the hidden fields keep their last values.
        if (selected > 0) showValueIfChanged(m_fields[a], v);
    }
    m_noSelection->setVisible(selected == 0);
}

}  // namespace kestrix
