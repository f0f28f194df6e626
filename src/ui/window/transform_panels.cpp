// The Move, Rotate and Scale panels: three number fields each that move, rotate or scale the
// selection live while the user types or drags, and leave one undo step per edit.
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <cmath>

#include "src/app/app_window_host.h"
#include "src/app/manipulator_values.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// Builds the transform panels as children of the main window and keeps their widgets in
// ToolPanelWidgets, one entry per tool. Edits go from a field through onTransformFieldEdited() to
// the application's manipulator, and commitTransformEdit() closes them. updateTransformPanel()
// goes the other way and writes the manipulator to the built panels and the pivot panel. It writes
// with signals blocked, since a mirrored value would otherwise come back as an edit.
constexpr float kDegreesPerRadian = 180.0f / 3.14159265358979f;

// Writes a mirrored value only when it differs, without a signal.
void showValue(QDoubleSpinBox* field, double value) {
    // The field holds its value rounded to its decimals, so 0.33333 differs from a shown 0.333 and
    // is written again, with no visible change.
    if (field->value() == value) return;
    const QSignalBlocker block(field);
    field->setValue(value);
}

}  // namespace

void TamiroQMainWindow::buildTransformPanel(int tool, const QString& title, TamiroToolDialog*& panel) {
    // Tools 2 to 4 map to entries 0 to 2. m_toolPanels must exist before this is called, and
    // another tool number would index outside the three entries.
    ToolPanelWidgets::TransformPanel& t = m_toolPanels->transform[tool - 2];
    t.title = title;
    panel = new TamiroToolDialog(true, false, this);
    t.panel = panel;
    auto* grid = new QGridLayout(panel);
    t.group = new QGroupBox(title + trw(": World"), panel);
    t.group->setObjectName(QStringLiteral("toolBox"));
    auto* rows = new QGridLayout(t.group);
    rows->setContentsMargins(10, 35, 10, 10);
    const char* const axes[3] = {"X:", "Y:", "Z:"};
    for (int j = 0; j < 3; ++j) {
        auto* field = new TamiroDoubleSpinBox(t.group);
        field->setDecimals(3);
        // Holds valueChanged back until the entry is finished, so a number of several digits is
        // one edit and one undo step.
        field->setKeyboardTracking(false);
        field->setRange(-kFloatMax, kFloatMax);
        field->setSingleStep(0.1);
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (tool == 3) field->setSuffix(QStringLiteral(" \u00B0"));
        if (tool == 4) {
            field->resetValue = 1;
            // Must stay ahead of the connections at the end, or setting the resting value would
            // run as a scale edit.
            field->setValue(1);
        }
        t.fields[j] = field;
        t.labels[j] = new QLabel(trw(axes[j]), t.group);
        rows->addWidget(t.labels[j], j, 0);
        rows->addWidget(field, j, 1);
    }
    t.noSelection = createNoSelectionLabel();
    // Lies in the Y field's cell; updateTransformPanel() hides the fields when it shows this
    // label.
    rows->addWidget(t.noSelection, 1, 1);
    t.noSelection->hide();
    auto* close = new TamiroCloseButton();
    close->setAutoDefault(false);
    grid->addWidget(t.group, 0, 0);
    grid->addWidget(close, 0, 0, Qt::AlignRight | Qt::AlignTop);
    panel->setFixedWidth(220);
    panel->setFixedHeight(163);
    panel->hide();
    // panel is a reference to the caller's pointer, but the capture copies the pointer itself, so
    // the handler keeps working if the caller's variable goes away or changes.
    connect(close, &QPushButton::clicked, panel, [this, panel] {
        // One position is shared by the panels, so the next one opened from the tool bar appears
        // where this one stood.
        m_toolPanels->panelPosition = panel->pos();
        panel->hide();
    });
    connect(panel, &TamiroToolDialog::tamiroToolDialogHidden, this,
            [this, panel] { m_toolPanels->panelPosition = panel->pos(); });

    // Each field: a typed value is one edit; a drag is one edit from its start to its end.
    for (int a = 0; a < 3; ++a) {
        TamiroDoubleSpinBox* field = t.fields[a];
        const int r = tool - 2;
        // The row and axis are captured by value, so each field keeps its own pair after the loop
        // ends.
        connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, field, r, a](double v) { onTransformFieldEdited(field, r, a, float(v)); });
        connect(&field->emitter, &TamiroSpinBoxEmitter::startSpinning, this, [this] {
            if (m_app) m_app->beginManipulatorEdit();
        });
        // Commits the drag as a whole; the values in between were applied without a commit.
        connect(&field->emitter, &TamiroSpinBoxEmitter::stopSpinning, this,
                [this, field] { commitTransformEdit(field, false); });
    }
}

void TamiroQMainWindow::onTransformFieldEdited(QDoubleSpinBox* field, int row, int axis, float value) {
    // Both numbers pick array elements below, so others are dropped before an edit begins.
    if (row < 0 || row > 2 || axis < 0 || axis > 2) return;
    // A zero scale would collapse the objects beyond recovery.
    if (row == 2 && value == 0.0f) {
        value = 0.001f;
        // Blocked for this one write: the replacement is applied further down as part of the
        // current edit and must not start another.
        const QSignalBlocker block(field);
        field->setValue(0.001);
    }
    if (!m_app) return;
    const bool dragging = static_cast<TamiroDoubleSpinBox*>(field)->isDragging();
    // Typed values open their edit here and close it at the end of this method; during a drag both
    // are left to the spin signals.
    if (!dragging) m_app->beginManipulatorEdit();
    const ManipulatorValues& m = m_app->manipulator();
    float translation[3], rotation[3], scale[3], pivot[3];
    for (int i = 0; i < 3; ++i) {
        translation[i] = m.position.v[i];
        // applyPanelTransform() gets all three angles in one unit. The manipulator's are radians
        // and the typed one is in degrees, so an untouched pi/2 is passed as 90.
        rotation[i] = m.rotation.v[i] * kDegreesPerRadian;
        scale[i] = m.scale.v[i];
        pivot[i] = m.pivot.v[i];
    }
    if (row == 0) translation[axis] = value;
    if (row == 1) rotation[axis] = value;
    if (row == 2) scale[axis] = value;
    m_app->applyPanelTransform(translation, rotation, scale, pivot);
    if (!dragging) commitTransformEdit(field, false);
}

void TamiroQMainWindow::commitTransformEdit(QDoubleSpinBox* field, bool pivot) {
    if (!m_app) return;
    m_app->commitManipulatorEdit(pivot);
    const bool local = m_appProps && m_appProps->useLocalSpace();
    // In local space the field is the amount to apply next, so it returns to its resting value, 1
    // for scale. In world space, and for pivot edits, it is not reset here.
    if (!pivot && local && field) {
        const QSignalBlocker block(field);
        // Relies on the field being a TamiroDoubleSpinBox; the cast does not check it.
        field->setValue(static_cast<TamiroDoubleSpinBox*>(field)->resetValue);
    }
    m_app->refreshTransformPanel(0);
}

void TamiroQMainWindow::updateTransformPanel(int selected, const ManipulatorValues& values, bool localSpace) {
    if (!m_toolPanels) return;
    ToolPanelWidgets& w = *m_toolPanels;
    w.selectedCount = selected;
    // Two objects in local space give "Local offset", so the Move panel's title reads "Translate:
    // Local offset"; a single object gives plain "Local".
    const QString space = (localSpace ? trw("Local") : trw("World")) + (selected > 1 ? trw(" offset") : QString());
    const ManipulatorVector* shown[3] = {&values.position, &values.rotation, &values.scale};
    for (int r = 0; r < 3; ++r) {
        ToolPanelWidgets::TransformPanel& t = w.transform[r];
        // An entry whose panel has not been built has no group and is passed over.
        if (!t.group) continue;
        t.group->setTitle(t.title + QStringLiteral(": ") + space);
        for (int a = 0; a < 3; ++a) {
            t.fields[a]->setVisible(selected > 0);
            t.labels[a]->setVisible(selected > 0);
            // Only row 1, rotation, is converted: pi/2 shows as 90, while positions and scales are
            // shown as they are.
            const float v = r == 1 ? shown[r]->v[a] * kDegreesPerRadian : shown[r]->v[a];
            if (selected > 0) showValue(t.fields[a], v);
        }
        t.noSelection->setVisible(selected == 0);
    }
    // The pivot panel is optional too; the transform panels above are already up to date at this
    // point.
    if (!w.pivotGroup) return;
    w.pivotGroup->setTitle(trw("Translate pivot: ") + space);
    const bool expanded = w.pivotMovement && w.pivotMovement->isChecked();
    for (int a = 0; a < 3; ++a) {
        // Written even while the rows are folded away, so the numbers are current when they are
        // unfolded.
        if (selected > 0) showValue(w.pivotFields[a], values.pivot.v[a]);
        // The axis rows need a selection and the ticked movement switch; the pivot buttons and the
        // switch itself need just the selection.
        const bool rowShown = selected > 0 && expanded;
        w.pivotFields[a]->setVisible(rowShown);
        w.pivotLabels[a]->setVisible(rowShown);
        for (QPushButton* b : w.boundButtons[a]) b->setVisible(rowShown);
    }
    for (QPushButton* b : w.pivotButtons) b->setVisible(selected > 0);
    w.pivotMovement->setVisible(selected > 0);
    w.pivotNoSelection->setVisible(selected == 0);
}

}  // namespace kestrix
