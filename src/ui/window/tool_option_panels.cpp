// The tool option panels beside the viewport: transformation snap, pivot placement and light
// placement, and the swap that keeps an open transform panel open across tool changes.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/scene/camera_state.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include "src/app/app_services.h"
#include "src/app/app_window_host.h"
#include "src/app/manipulator_values.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/transform_panel.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// Builds the tool option panels once, keeps their controls in m_widgets and connects them to the
// preferences and to the application's manipulator. A step, distance or placement edit goes to
// AppProps, while a pivot edit goes through the application host as a transform edit. The way back
// is showManipulator() for the selection's values and the preferences' change signals for light
// placement. build() has to run after the window's tool bars exist, because it watches their
// buttons. The movable transform and pivot panels share one remembered position, which
// followTool() uses to put the next panel where the last one stood. Spin boxes made here report a
// typed value when it is finished, not at each key.
TamiroDoubleSpinBox* numberField(QWidget* parent, double minimum, double maximum, double step, double value) {
    auto* field = new TamiroDoubleSpinBox(parent);
    field->setDecimals(3);
    field->setKeyboardTracking(false);
    field->setRange(minimum, maximum);
    field->setSingleStep(step);
    field->setValue(value);
    field->resetValue = value;
    return field;
}

// The layout is handed back through the reference so that the caller can fill it; the box owns it.
QGroupBox* toolBox(const QString& title, QWidget* parent, TamiroGroupBoxLayout*& layout) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QStringLiteral("toolBox"));
    layout = new TamiroGroupBoxLayout(box);
    layout->setContentsMargins(10, 35, 10, 10);
    return box;
}

QPushButton* iconButton(const char* icon, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setIcon(QIcon(QLatin1String(icon)));
    b->setToolTip(tip);
    b->setFixedSize(24, 24);
    b->setIconSize(QSize(16, 16));
    // Inside a QDialog, push buttons are auto-default, and Enter pressed in a neighbouring field
    // could click one. Both flags are off so that finishing a number with Enter doesn't run a
    // button.
    b->setDefault(false);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// The label is returned without a parent; the caller's layout gives it one. The translation
// context is spelled out because this is a free function with no class context of its own.
QLabel* createNoSelectionLabel() {
    auto* label = new QLabel(QCoreApplication::translate("TamiroQMainWindow", "No objects selected"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return label;
}

ToolOptionPanels::ToolOptionPanels(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps)
    : QObject(&window), m_window(window), m_app(app), m_appProps(appProps) {}

ToolOptionPanels::~ToolOptionPanels() = default;

void ToolOptionPanels::build() {
    // The first transform panel doubles as the mark that everything is built. A second call would
    // otherwise create the panels again and connect another set of handlers.
    if (m_widgets.transform[0]) return;
    ToolPanelWidgets& w = m_widgets;
    const char* const titles[3] = {"Translate", "Rotate", "Scale"};
    for (int r = 0; r < 3; ++r) {
        // Tools 2, 3 and 4 map to indexes 0, 1 and 2. swapOpenToolPanel() relies on the same
        // offset when it takes tool - 2.
        w.transform[r] = new TransformPanel(r + 2, trw(titles[r]), m_app, m_appProps, &m_window);
        w.transform[r]->placed = [this](QPoint at) { m_widgets.panelPosition = at; };
    }
    // The snap handlers reach the transform and pivot fields through m_widgets when a signal
    // arrives, not now. The pivot panel may therefore be created after this one, as long as no
    // step changes in between.
    createSnapPanel();
    createPivotPanel();
    createPlaceLightsPanel();
    buildGridOverlayPanel();
    // Right clicks on the transformation tools' buttons open their panels.
    ToolBars* bars = m_window.panels().toolBars;
    // widgetForAction() gives null for an action that the bar doesn't hold, and such a tool is
    // skipped.
    for (int tool : {2, 3, 4, 5})
        if (QWidget* button = bars->toolToolBar()->widgetForAction(m_window.toolAction(tool)))
            button->installEventFilter(this);
    if (QWidget* snap = bars->toolToolBar()->widgetForAction(bars->snapAction()))
        snap->installEventFilter(this);
    // The settings bar is null until ToolBars::finish() has run. As a repeated build() returns at
    // once, building before that point would leave this bar without the filter for good.
    if (QToolBar* settings = bars->settingsToolBar()) settings->installEventFilter(this);
}

// ---- Snap panel

void ToolOptionPanels::createSnapPanel() {
    ToolPanelWidgets& w = m_widgets;
    auto* panel = new TamiroToolDialog(true, false, &m_window);
    w.snapPanel = panel;
    auto* grid = new QGridLayout(panel);
    TamiroGroupBoxLayout* snapRows = nullptr;
    TamiroGroupBoxLayout* objectRows = nullptr;
    QGroupBox* transformation = toolBox(trw("Transformation snap"), panel, snapRows);
    QGroupBox* object = toolBox(trw("Object snap"), panel, objectRows);
    const struct {
        const char* text;
        double value;
        bool degrees;
    } rows[3] = {{"Translate", 10, false}, {"Rotate", 15, true}, {"Scale", 0.1, false}};
    for (int i = 0; i < 3; ++i) {
        auto* check = new QCheckBox(trw(rows[i].text), transformation);
        check->setChecked(true);
        // The starting value is set before the handlers below are connected, so building the panel
        // writes no step into the preferences.
        auto* step = numberField(transformation, 0, 9999.9, 0.1, rows[i].value);
        if (rows[i].degrees) step->setSuffix(kDegrees);
        w.snapChecks[i] = check;
        w.snapSteps[i] = step;
        nameByText(step, check);
        snapRows->addWidget(check, i, 0);
        snapRows->addWidget(step, i, 1);
        // clicked answers the user's clicks but not setChecked(), so this connection changes the
        // step's visibility after a click alone. The toggled connections further down react to
        // both.
        connect(check, &QCheckBox::clicked, step, &QWidget::setVisible);
    }
    // Index 3 has a check box but no step field: the snapSteps array is used with 0 to 2, in step
    // with the first three checks.
    w.snapChecks[3] = new QCheckBox(trw("Vertex"), object);
    objectRows->addWidget(w.snapChecks[3], 0, 0);
    auto* close = new TamiroCloseButton();
    close->setAutoDefault(false);
    grid->addWidget(transformation, 0, 0);
    grid->addWidget(object, 1, 0);
    // The button shares the cell of the first group box and is aligned to its corner, so it lies
    // over the box instead of taking a row.
    grid->addWidget(close, 0, 0, Qt::AlignRight | Qt::AlignTop);
    connect(close, &QPushButton::clicked, panel, &QWidget::hide);

    // The step values become the transform fields' steps while that kind of snapping is on.
    connect(w.snapSteps[0], qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        ToolPanelWidgets& p = m_widgets;
        if (m_appProps) m_appProps->setSnapTranslationValue(float(v));
        // The preference is stored even while translation snapping is off; what waits is the
        // fields' step. Entering 25 with the box unchecked saves 25 and leaves the arrows moving
        // by the old amount.
        if (!p.snapChecks[0]->isChecked()) return;
        for (int a = 0; a < 3; ++a) {
            p.transform[0]->field(a)->setSingleStep(v);
            // The pivot fields share the translation step. The rotation and scale handlers touch
            // their own panel's fields alone.
            p.pivotFields[a]->setSingleStep(v);
        }
    });
    connect(w.snapSteps[1], qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        ToolPanelWidgets& p = m_widgets;
        if (m_appProps) m_appProps->setSnapRotationValue(float(v));
        if (!p.snapChecks[1]->isChecked()) return;
        // With rotation snapping on, a value of 45 makes one arrow click add 45 degrees in each of
        // the three rotation fields.
        for (int a = 0; a < 3; ++a) p.transform[1]->field(a)->setSingleStep(v);
    });
    connect(w.snapSteps[2], qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        ToolPanelWidgets& p = m_widgets;
        // The preference takes a float, so 0.1 is narrowed there, while the fields below get the
        // unrounded double.
        if (m_appProps) m_appProps->setSnapScaleValue(float(v));
        if (!p.snapChecks[2]->isChecked()) return;
        for (int a = 0; a < 3; ++a) p.transform[2]->field(a)->setSingleStep(v);
    });
    connect(w.snapChecks[3], &QCheckBox::toggled, this, [this](bool on) {
        if (m_appProps) m_appProps->setSnapVertexEnabled(on);
    });
    // These slots hang on toggled, so checking a box from code runs them just as a click does.
    connect(w.snapChecks[0], &QCheckBox::toggled, this, &ToolOptionPanels::setSnapTranslation);
    connect(w.snapChecks[1], &QCheckBox::toggled, this, &ToolOptionPanels::setSnapRotation);
    connect(w.snapChecks[2], &QCheckBox::toggled, this, &ToolOptionPanels::setSnapScale);
    panel->resize(220, panel->sizeHint().height());
    panel->hide();
}

// ---- Pivot panel

void ToolOptionPanels::createPivotPanel() {
    ToolPanelWidgets& w = m_widgets;
    auto* panel = new TamiroToolDialog(true, false, &m_window);
    w.pivotPanel = panel;
    auto* outer = new QGridLayout(panel);
    outer->setVerticalSpacing(8);
    outer->setHorizontalSpacing(2);
    outer->setContentsMargins(0, 0, 0, 0);
    TamiroGroupBoxLayout* rows = nullptr;
    w.pivotGroup = toolBox(trw("Translate pivot: World"), panel, rows);
    rows->setSpacing(5);
    auto* close = new TamiroCloseButton();
    close->setAutoDefault(false);
    outer->addWidget(w.pivotGroup, 0, 0);
    outer->addWidget(close, 0, 0, Qt::AlignRight | Qt::AlignTop);
    // The group box fills the same grid cell, so the button has to be on top of it to be seen and
    // clicked.
    close->raise();

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(0);
    w.pivotButtons[0] = iconButton(":res/icons/bottom_pivot_icon.svg",
                                   trw("Move pivot to bottom center of bounding box"), w.pivotGroup);
    w.pivotButtons[1] = iconButton(":res/icons/center_pivot_icon.svg",
                                   trw("Move pivot to center of bounding box"), w.pivotGroup);
    w.pivotButtons[2] =
        iconButton(":res/icons/reset_icon.svg", trw("Reset pivot to initial position"), w.pivotGroup);
    for (QPushButton* b : w.pivotButtons) buttons->addWidget(b);
    buttons->addStretch(4);
    w.pivotMovement = new TamiroAdvSettingButton(trw("Pivot movement"), w.pivotGroup);
    w.pivotMovement->setFixedSize(24, 24);
    w.pivotMovement->setIconSize(QSize(16, 16));
    w.pivotMovement->setDefault(false);
    w.pivotMovement->setAutoDefault(false);
    buttons->addWidget(w.pivotMovement);
    // The button row spans the five columns used below it: label, field and the three bounding box
    // buttons.
    rows->addLayout(buttons, 0, 0, 1, 5);
    w.pivotNoSelection = createNoSelectionLabel();
    // This label lies in the same cell as the button row. showManipulator() keeps them from
    // overlapping by showing the label for an empty selection and the buttons otherwise.
    rows->addWidget(w.pivotNoSelection, 0, 0);
    w.pivotNoSelection->hide();

    const char* const axisLetters[3] = {"X", "Y", "Z"};
    const char* const words[3] = {"Minimum", "Center", "Maximum"};
    const char* const icons[3] = {":res/icons/value_min_icon.svg", ":res/icons/value_center_icon.svg",
                                  ":res/icons/value_max_icon.svg"};
    for (int a = 0; a < 3; ++a) {
        w.pivotLabels[a] = new QLabel(trw(axisLetters[a]) + QLatin1Char(':'), w.pivotGroup);
        // The edited value is narrowed to float before it is applied, and this range keeps it
        // representable there.
        auto* field = numberField(w.pivotGroup, -kFloatMax, kFloatMax, 0.1, 0);
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A right click resets the pivot on this axis instead of the field's own reset.
        field->installEventFilter(this);
        // A click on the text lands on the inner line edit, not on the spin box around it, so both
        // need the filter.
        field->textField()->installEventFilter(this);
        w.pivotFields[a] = field;
        nameByText(field, w.pivotLabels[a]);
        rows->addWidget(w.pivotLabels[a], a + 1, 0);
        rows->addWidget(field, a + 1, 1);
        for (int b = 0; b < 3; ++b) {
            // For the first axis and button this reads "Minimum bounding box value on X axis". The
            // joining spaces are part of the middle pieces, so their translations must keep them.
            const QString tip =
                trw(words[b]) + trw(" bounding box value on ") + trw(axisLetters[a]) + trw(" axis");
            w.boundButtons[a][b] = iconButton(icons[b], tip, w.pivotGroup);
            rows->addWidget(w.boundButtons[a][b], a + 1, 2 + b);
            // The axis rows start hidden, which matches the collapsed height of 80 set after the
            // loop.
            w.boundButtons[a][b]->hide();
        }
        w.pivotLabels[a]->hide();
        field->hide();
    }
    panel->setFixedWidth(220);
    panel->setFixedHeight(80);
    panel->hide();

    connect(close, &QPushButton::clicked, panel, [this, panel] {
        // Stored so that the next panel opened by a tool change appears in the same place.
        m_widgets.panelPosition = panel->pos();
        panel->hide();
    });
    connect(panel, &TamiroToolDialog::tamiroToolDialogHidden, this,
            [this, panel] { m_widgets.panelPosition = panel->pos(); });
    connect(w.pivotMovement, &QPushButton::clicked, this, [this](bool checked) {
        ToolPanelWidgets& p = m_widgets;
        // The height is fixed, so it has to change along with the rows: at 80 the three axis rows
        // would have no room.
        p.pivotPanel->setFixedHeight(checked ? 185 : 80);
        for (int a = 0; a < 3; ++a) {
            p.pivotLabels[a]->setVisible(checked);
            p.pivotFields[a]->setVisible(checked);
            for (QPushButton* b : p.boundButtons[a]) b->setVisible(checked);
        }
        Q_EMIT m_window.pivotAdjustedToBB();
    });
    connect(w.pivotButtons[0], &QPushButton::clicked, this, [this] {
        // Each link may be null, and any missing one ends in a null camera, which counts as Z up
        // below.
        nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
        nebx::Scene* scene = core ? core->scene() : nullptr;
        const nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
        const bool zUp = !camera || camera->upAxisZ == 1;
        // The values are fractions of the bounding box, with 0 for the minimum and 0.5 for the
        // middle. The up axis gets 0 and the other two 0.5, so Y up gives {0.5, 0, 0.5}.
        const float bottomZ[3] = {0.5f, 0.5f, 0.0f}, bottomY[3] = {0.5f, 0.0f, 0.5f};
        if (m_app) m_app->setSelectionPivots(zUp ? bottomZ : bottomY, false, false);
        Q_EMIT m_window.pivotAdjustedToBB();
    });
    connect(w.pivotButtons[1], &QPushButton::clicked, this, [this] {
        const float centre[3] = {0.5f, 0.5f, 0.5f};
        if (m_app) m_app->setSelectionPivots(centre, false, false);
        Q_EMIT m_window.pivotAdjustedToBB();
    });
    connect(w.pivotButtons[2], &QPushButton::clicked, this, [this] {
        const float zero[3] = {0, 0, 0};
        // Zeros alone would name the minimum on every axis, as the bounding box buttons use them.
        // The true flag is what sets the reset apart from the other calls.
        if (m_app) m_app->setSelectionPivots(zero, true, false);
        Q_EMIT m_window.pivotAdjustedToBB();
    });
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b)
            connect(w.boundButtons[a][b], &QPushButton::clicked, this, [this, a, b] {
                float v[3] = {-1, -1, -1};
                // The button index becomes a fraction: 0, 0.5 or 1 for minimum, center or maximum.
                // The other axes keep -1, which lies outside that range, so Maximum on Y sends
                // {-1, 1, -1}.
                v[a] = 0.5f * float(b);
                if (m_app) m_app->setSelectionPivots(v, false, false);
            });
        TamiroDoubleSpinBox* field = w.pivotFields[a];
        connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, field, a](double value) {
                    if (!m_app) return;
                    const bool dragging = field->isDragging();
                    // A typed value or an arrow click opens and commits its own edit here. During
                    // a drag startSpinning has already opened one and stopSpinning commits it, so
                    // the many value changes in between belong to a single edit.
                    if (!dragging) m_app->beginManipulatorEdit();
                    const ManipulatorValues& m = m_app->manipulator();
                    float t[3], r[3], s[3], p[3];
                    for (int i = 0; i < 3; ++i) {
                        t[i] = m.position.v[i];
                        // The manipulator holds radians and the panel transform is passed in
                        // degrees, so 1.5708 becomes about 90. Leaving this out would turn the
                        // objects when just their pivot was edited.
                        r[i] = m.rotation.v[i] * (180.0f / 3.14159265358979f);
                        s[i] = m.scale.v[i];
                        p[i] = m.pivot.v[i];
                    }
                    // Position, rotation, scale and the other two pivot axes are sent back as
                    // read; this one component is replaced.
                    p[a] = float(value);
                    m_app->applyPanelTransform(t, r, s, p);
                    if (!dragging) commitTransformEdit(m_app, m_appProps, field, true);
                });
        connect(&field->emitter, &TamiroSpinBoxEmitter::startSpinning, this, [this] {
            if (m_app) m_app->beginManipulatorEdit();
        });
        // Closes the edit opened by startSpinning. The two connections must stay paired, because
        // the value handler does neither while dragging.
        connect(&field->emitter, &TamiroSpinBoxEmitter::stopSpinning, this,
                [this, field] { commitTransformEdit(m_app, m_appProps, field, true); });
    }
}

// ---- Place-lights panel

void ToolOptionPanels::createPlaceLightsPanel() {
    ToolPanelWidgets& w = m_widgets;
    auto* panel = new TamiroToolDialog(true, false, &m_window);
    w.placeLightsPanel = panel;
    // Keys typed here steer the placement in the viewport.
    panel->installEventFilter(this);
    auto* outer = new QGridLayout(panel);
    TamiroGroupBoxLayout* rows = nullptr;
    QGroupBox* box = toolBox(trw("Place lights"), panel, rows);
    rows->setHorizontalSpacing(2);
    outer->addWidget(box, 0, 0);

    w.lightType = new TamiroComboBox(box);
    // The third value is the light type stored as item data. Disc is stored as -7: it shares type
    // 7 with Rectangle, and the sign keeps the two entries distinct.
    addIconEntries(w.lightType, {{"Point (1)", "light_point_icon.svg", 3},
                                 {"Spot (2)", "light_spot_icon.svg", 4},
                                 {"Directional (3)", "light_directional_icon.svg", 5},
                                 {"Rectangle (4)", "light_rectangle_icon.svg", 7},
                                 {"Disc (5)", "light_disc_icon.svg", -7},
                                 {"Sphere (6)", "light_sphere_icon.svg", 8},
                                 {"IES (7)", "light_IES_icon.svg", 6}});
    w.orientMode = new TamiroComboBox(box);
    // The third value is the mode kept in the preferences. The code below converts through this
    // data and not through the row, so entries can be reordered without changing saved modes.
    addIconEntries(w.orientMode, {{"Down", "orientation_down_icon.svg", 0},
                                  {"Up", "orientation_up_icon.svg", 1},
                                  {"Toward surface", "orientation_towards_surface_icon.svg", 2},
                                  {"Away from surface", "orientation_away_surface_icon.svg", 3},
                                  {"Toward reflection", "orientation_towards_reflection_icon.svg", 4}});
    fitComboBoxPopupWidth(w.orientMode);
    w.lightDistance = numberField(box, 1, 100000, 1, 1);
    w.lightRotation = numberField(box, -360, 360, 1, 0);
    w.lightRotation->setSuffix(kDegrees);
    // Stepping past 360 goes on from -360, so the rotation can be turned without stopping at an
    // end.
    w.lightRotation->setWrapping(true);
    w.lightSnap = new QCheckBox(trw("Snap"), box);
    w.lightSnap->setToolTip(
        trw("Enable distance snap to the last created light. Distance is calculated in the plane "
            "where the new light is placed."));
    w.lightSnapDistance = numberField(box, 0.1, 100000, 1, 10);
    // Hidden because snapping starts unchecked; a click on the check box shows it.
    w.lightSnapDistance->hide();
    const char* const labels[4] = {"Light type", "Orient mode", "Distance", "Rotation"};
    QWidget* const fields[4] = {w.lightType, w.orientMode, w.lightDistance, w.lightRotation};
    for (int r = 0; r < 4; ++r) {
        auto* label = new QLabel(trw(labels[r]), box);
        nameByText(fields[r], label);
        rows->addWidget(label, r, 0);
        rows->addWidget(fields[r], r, 1);
    }
    nameByText(w.lightSnapDistance, w.lightSnap);
    rows->addWidget(w.lightSnap, 4, 0);
    rows->addWidget(w.lightSnapDistance, 4, 1);
    panel->resize(260, panel->sizeHint().height());
    panel->hide();

    connect(w.lightType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        const int d = m_widgets.lightType->itemData(index).toInt();
        // The sign is split off again: Disc turns -7 into type 7 with true, while Rectangle gives
        // 7 with false.
        if (m_app) m_app->onObjectsNew(1, d < 0 ? -d : d, d < 0);
    });
    // Without preferences there is nothing to write or follow, so the light type is the one
    // control connected.
    if (!m_appProps) return;
    connect(w.orientMode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_appProps->setPlaceLightsOrientMode(m_widgets.orientMode->itemData(index).toInt());
    });
    connect(w.lightDistance, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { m_appProps->setPlaceLightsDistance(float(v)); });
    connect(w.lightRotation, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { m_appProps->setPlaceLightsRotation(float(v)); });
    connect(w.lightSnapDistance, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { m_appProps->setPlaceLightsSnapDistance(float(v)); });
    connect(w.lightSnap, &QCheckBox::clicked, this, [this](bool on) {
        m_widgets.lightSnapDistance->setVisible(on);
        m_appProps->setPlaceLightsSnapOn(on);
    });
    // Values set elsewhere show here without being written back.
    connect(m_appProps, &AppProps::placeLightsOrientModeChanged, this, [this](int mode) {
        QComboBox* box = m_widgets.orientMode;
        // A choice made in this box comes back through the preference's signal, finds its own
        // value here and stops.
        if (box->currentData().toInt() == mode) return;
        const int at = box->findData(mode, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A mode that has no entry leaves the current choice alone; index -1 would clear the box.
        if (at < 0) return;
        // Without the blocker the new index would fire currentIndexChanged and write the
        // preference again.
        const QSignalBlocker block(box);
        box->setCurrentIndex(at);
    });
    const auto follow = [this](TamiroDoubleSpinBox* field) {
        // The inner function copies the field pointer, so it stays valid after follow and this
        // method are gone.
        return [field](float v) {
            // The field holds a double and the preference a float, so an entered 2.1 returns as
            // about 2.0999999 and doesn't compare equal. setValue() then rounds it to three
            // decimals, back to 2.1, and the blocker stops another round trip.
            if (field->value() == double(v)) return;
            const QSignalBlocker block(field);
            field->setValue(v);
        };
    };
    connect(m_appProps, &AppProps::placeLightsDistanceChanged, this, follow(w.lightDistance));
    connect(m_appProps, &AppProps::placeLightsRotationChanged, this, follow(w.lightRotation));
    connect(m_appProps, &AppProps::placeLightsSnapDistanceChanged, this, follow(w.lightSnapDistance));
    connect(m_appProps, &AppProps::placeLightsSnapOnChanged, this, [this](bool on) {
        QCheckBox* check = m_widgets.lightSnap;
        if (check->isChecked() == on) return;
        // Blocks toggled during setChecked(); clicked, which writes the preference, isn't fired by
        // a change from code anyway.
        const QSignalBlocker block(check);
        check->setChecked(on);
    });
}

// ---- The selection's manipulator

void ToolOptionPanels::showManipulator(int selected, const ManipulatorValues& values, bool localSpace) {
    ToolPanelWidgets& w = m_widgets;
    w.selectedCount = selected;
    // The title tells what the numbers mean: one object in world space gives "World", two give
    // "World offset".
    const QString space =
        (localSpace ? trw("Local") : trw("World")) + (selected > 1 ? trw(" offset") : QString());
    for (TransformPanel* t : w.transform)
        if (t) t->showManipulator(selected, values, space);
    // Before the panels are built there is no group. The selection count above is stored all the
    // same.
    if (!w.pivotGroup) return;
    w.pivotGroup->setTitle(trw("Translate pivot: ") + space);
    const bool expanded = w.pivotMovement && w.pivotMovement->isChecked();
    for (int a = 0; a < 3; ++a) {
        // With nothing selected the fields keep their last numbers, which aren't visible then.
        if (selected > 0) showValueIfChanged(w.pivotFields[a], values.pivot.v[a]);
        // The movement button stays checked while the selection is empty, so an expanded panel
        // gets its axis rows back with the next selection.
        const bool rowShown = selected > 0 && expanded;
        w.pivotFields[a]->setVisible(rowShown);
        w.pivotLabels[a]->setVisible(rowShown);
        for (QPushButton* b : w.boundButtons[a]) b->setVisible(rowShown);
    }
    for (QPushButton* b : w.pivotButtons) b->setVisible(selected > 0);
    w.pivotMovement->setVisible(selected > 0);
    w.pivotNoSelection->setVisible(selected == 0);
}

// ---- Tool changes

void ToolOptionPanels::followTool(int tool) {
    if (tool >= 2 && tool <= 5) swapOpenToolPanel(tool);
    // The light panel belongs to tool 7, so changing to any other tool hides it. An open transform
    // or pivot panel stays as it is when the new tool is outside 2 to 5.
    if (m_widgets.placeLightsPanel) m_widgets.placeLightsPanel->setVisible(tool == 7);
}

void ToolOptionPanels::swapOpenToolPanel(int tool) {
    // The range check protects the index below: tools 2 to 5 become 0 to 3 in the array of four.
    if (tool < 2 || tool > 5) return;
    ToolPanelWidgets& w = m_widgets;
    TamiroToolDialog* panels[4] = {w.transform[0], w.transform[1], w.transform[2], w.pivotPanel};
    TamiroToolDialog* open = nullptr;
    for (TamiroToolDialog* p : panels)
        if (p && p->isVisible()) {
            open = p;
            break;
        }
    // A tool change moves an open panel on to the new tool but doesn't open one by itself.
    if (!open) return;
    // Hiding comes before the position is read, because the pivot panel's hidden signal stores its
    // current place in panelPosition. Moving the next panel first could use an older position.
    open->hide();
    TamiroToolDialog* next = panels[tool - 2];
    next->show();
    next->move(w.panelPosition);
}

}  // namespace kestrix
