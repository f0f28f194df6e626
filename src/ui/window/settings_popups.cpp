// The three pop-ups the settings tool bar opens below itself: camera (exposure, focus picking,
// grid overlay), navigation (free look, collisions, orbit pivot, mouse precision, speed, eye
// height) and render settings (pause, opacity, denoiser, colour corrections, HDR, upscaling,
// resolution filter, quality). Built once, hidden, and only shown and hidden afterwards.
#include "src/ui/window/settings_popups_companion.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include "src/animation/viewport_navigation_controller.h"
#include "src/app/app_window_host.h"
#include "src/app/camera_controller.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/quality_preset_names.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/window_util.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/recording_actions.h"

namespace kestrix {

namespace {

// The bar is the action's parent and deletes it. Callers connect user edits to triggered, which
// setChecked() does not emit, so code can set the check mark without running the edit.
QAction* barAction(QToolBar* bar, const char* iconName, const QString& text, bool checkable) {
    auto* action = new QAction(resourceIcon(iconName), text, bar);
    action->setToolTip(text);
    action->setCheckable(checkable);
    bar->addAction(action);
    return action;
}

// A parentless action shown through a tool button of its own, inserted into the bar as a widget.
QAction* buttonAction(QToolBar* bar, const QIcon& icon, const QString& text, QSize iconSize,
                      QToolButton** made, QAction** entry) {
    auto* action = new QAction(icon, text, nullptr);
    action->setToolTip(text);
    action->setCheckable(true);
    auto* button = new QToolButton();
    button->setDefaultAction(action);
    button->setIconSize(iconSize);
    // The action starts without a parent because its button does not exist yet. From here the
    // button owns it, and addWidget() below hands the button to the bar, so all three go together.
    action->setParent(button);
    // addWidget() returns a second action, the bar's own entry for the button. In a tool bar the
    // visibility of an inserted widget is changed through that entry, not through the button,
    // which is why a caller can ask for it.
    QAction* at = bar->addWidget(button);
    if (made) *made = button;
    if (entry) *entry = at;
    return action;
}

// The frame every pop-up shares: the tool pop-up, a dark group box, a 10-pixel strut and the
// pop-up's tool bar.
TamiroToolDialog* popupFrame(QWidget* window, const QString& title, QGroupBox*& box, QVBoxLayout*& rows,
                             QToolBar*& bar) {
    // The window filters the pop-up's events, so it sees them before the pop-up does. The box, its
    // column layout and the bar go back through the reference parameters; rows a caller adds later
    // stand below the bar.
    auto* popup = new TamiroToolDialog(true, true, window);
    popup->installEventFilter(window);
    auto* grid = new QGridLayout(popup);
    box = new QGroupBox(title, popup);
    box->setObjectName(QStringLiteral("bgDark"));
    grid->addWidget(box, 0, 0);
    rows = new QVBoxLayout(box);
    auto* strut = new QWidget(box);
    strut->setFixedHeight(10);
    rows->addWidget(strut);
    bar = new QToolBar(box);
    rows->addWidget(bar);
    popup->hide();
    return popup;
}

TamiroDoubleSliderSpinner* popupSlider(const QString& label, QWidget* parent) {
    auto* slider = new TamiroDoubleSliderSpinner(label, parent);
    // Only the side margins stay, 4 pixels each, so that sliders stacked in a pop-up add no
    // vertical gaps of their own.
    if (slider->layout()) slider->layout()->setContentsMargins(4, 0, 4, 0);
    return slider;
}

TamiroDoubleSpinBox* spinBox(QWidget* parent, double minimum, double maximum, double step,
                             const QString& suffix) {
    auto* box = new TamiroDoubleSpinBox(parent);
    // The range also binds values set by code: a stored value outside it is shown clamped to the
    // nearer end.
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    return box;
}

// A row of a label and its box, added below the others.
QHBoxLayout* addLabelledRow(QVBoxLayout* rows, QLabel* label, QWidget* box) {
    // The row is returned so that a caller can append to it, as buildEyeHeightRow() does to get
    // the Collisions button beside the eye height.
    auto* row = new QHBoxLayout();
    row->addWidget(label);
    row->addWidget(box);
    rows->addLayout(row);
    nameByText(box, label);
    return row;
}

void showDouble(QWidget* widget, double value) {
    // The cast is unchecked: the widget must be a TamiroDoubleSpinBox, as those made by spinBox()
    // are.
    showValueIfChanged(static_cast<TamiroDoubleSpinBox*>(widget), value);
}

TamiroDoubleSpinBox* doubleBox(QWidget* w) { return static_cast<TamiroDoubleSpinBox*>(w); }

}  // namespace

// The eye sits at 17/18 of the avatar's height, and the function below multiplies by the inverse,
// 18/17. An avatar of 1.80 m is shown as an eye height of 1.70 m, and 1.70 m typed in is stored as
// 1.80 m. Changing one constant without the other would make the value drift on each round trip.
double eyeHeightForAvatar(double avatarHeight) { return avatarHeight * 0.9444444444444444; }
double avatarHeightForEye(double eyeHeight) { return eyeHeight * 1.0588235294117647; }
// The scene stores the step ratio with the tolerance included, while the box shows it without. A
// shown step of 0.30 with a tolerance of 0.05 is stored as 0.35; 0.78 with 0.05 would be 0.83 and
// is held at 0.8.
double stepRatioForShownStep(double shownStep, double tolerance) {
    return std::min(shownStep + tolerance, 0.8);
}
float mousePrecisionFactor(bool precise) { return precise ? 0.167f : 1.0f; }

// Filters 0 to 2 are 25, 50 and 100% of the camera resolution, 3 to 5 the same shares of the
// viewport. The order must match resolutionFilterText(): filter 4 gives viewportRes_50.svg here
// and the 50% viewport text there. Anything outside 0 to 5 gives null.
const char* resolutionFilterIcon(int filter) {
    static const char* const icons[6] = {"renderRes_25.svg",   "renderRes_50.svg",   "renderRes_100.svg",
                                         "viewportRes_25.svg", "viewportRes_50.svg", "viewportRes_100.svg"};
    return filter >= 0 && filter < 6 ? icons[filter] : nullptr;
}

// The table holds the untranslated literals and the chosen one is translated at each call. A
// filter outside 0 to 5 gives an empty string.
QString resolutionFilterText(int filter) {
    static const char* const texts[6] = {"25% of the current camera resolution.",
                                         "50% of the current camera resolution.",
                                         "Current camera resolution.",
                                         "25% of viewport resolution keeping current camera aspect ratio.",
                                         "50% of viewport resolution keeping current camera aspect ratio.",
                                         "Viewport resolution keeping current camera aspect ratio."};
    return filter >= 0 && filter < 6 ? trw(texts[filter]) : QString();
}

// A scene-property edit of a pop-up spin box: dropped while the object re-announces its values
// or while the property's own signal runs, so that re-announcing never records a step.
SettingsPopupsCompanion::SettingsPopupsCompanion(TamiroQMainWindow& window, AppWindowHost* app,
                                                 AppProps* appProps, SceneProps* sceneProps)
    : QObject(&window),
      m_window(window),
      m_app(app),
      m_appProps(appProps),
      m_sceneProps(sceneProps),
      m_popups(std::make_unique<SettingsPopups>()) {}

SettingsPopupsCompanion::~SettingsPopupsCompanion() = default;

// Meant to run once, before the other methods: they and the connected slots reach the widgets
// through the pointers stored in m_popups. The window's tool action 8 and its recording actions
// must already exist, since the builders use them directly.
void SettingsPopupsCompanion::build() {
    buildCameraPopup();
    buildNavigationPopup();
    buildRenderSettingsPopup();
}

// The common way from a spin box to the scene. With an application the edit goes through its undo,
// without one straight to the property. The member function pointer names the property's own
// updating check: when the scene changes a value, its signal fills the box, the box emits
// valueChanged and lands here again, and the check ends that loop.
void SettingsPopupsCompanion::writeSceneProperty(const char* name, bool (SceneProps::*updating)() const,
                                                 const QVariant& value) {
    if (!m_sceneProps || m_sceneProps->isEmittingAll() || (m_sceneProps->*updating)()) return;
    if (m_app)
        m_app->setPropertyWithUndo(QByteArray(name), value, false);
    else
        m_sceneProps->setProperty(name, value);
}

// The auto-exposure action and both sliders are only made and stored here; the focus pick and the
// grid overlay are also connected.
void SettingsPopupsCompanion::buildCameraPopup() {
    SettingsPopups& p = *m_popups;
    QVBoxLayout* rows = nullptr;
    p.camera = popupFrame(&m_window, trw("Camera"), p.cameraBox, rows, p.cameraBar);
    p.autoExposure = barAction(p.cameraBar, "auto_EV.svg", trw("Toggle auto-exposure"), true);
    // The focus pick is the tool-bar's tool action, which the tool group keeps exclusive.
    QAction* pick = m_window.toolAction(8);
    pick->setIcon(resourceIcon("pick_focus_point.svg"));
    pick->setToolTip(pick->text());
    pick->setEnabled(true);
    p.cameraBar->addAction(pick);
    p.pickFocus = pick;
    // The number 8 is the same tool index that toolAction() was asked for above. Unchecking the
    // pick goes back to tool 0.
    connect(pick, &QAction::triggered, this, [this](bool on) {
        if (m_appProps) m_appProps->setCurrentTool(on ? 8 : 0);
    });
    p.gridOverlay = barAction(p.cameraBar, "grid_overlays.svg", trw("Grid Overlay"), true);
    // The bar makes the button for its action itself, so it has to be fetched back. The window
    // filters the button's events too, in addition to those of the pop-up.
    p.gridOverlayButton = qobject_cast<QToolButton*>(p.cameraBar->widgetForAction(p.gridOverlay));
    if (p.gridOverlayButton) p.gridOverlayButton->installEventFilter(&m_window);
    connect(p.gridOverlay, &QAction::triggered, &m_window, &TamiroQMainWindow::onGridOverlayToggled);
    auto* bias = popupSlider(trw("Exposure Bias"), p.camera);
    auto* clamp = popupSlider(trw("Auto-exposure clamp"), p.camera);
    rows->addWidget(bias);
    rows->addWidget(clamp);
    p.exposureBias = bias;
    p.exposureClamp = clamp;
}

// The builders run in the order in which the rows appear. The box width at the end needs the
// collisions group, which buildEyeHeightRow() creates by way of buildCollisionsGroup().
void SettingsPopupsCompanion::buildNavigationPopup() {
    SettingsPopups& p = *m_popups;
    QVBoxLayout* rows = nullptr;
    p.navigation = popupFrame(&m_window, trw("Navigation"), p.navigationBox, rows, p.navigationBar);
    p.freeLook = barAction(p.navigationBar, "free_look_mode.svg", trw("Free look"), false);
    // Free look is not checkable: each trigger turns first-person navigation on, and nothing here
    // turns it off.
    connect(p.freeLook, &QAction::triggered, this, [this] {
        if (m_app) m_app->cameraController().setFirstPersonNavigation(true);
    });
    p.collision =
        barAction(p.navigationBar, "collision.svg", trw("Collision", "toggle camera collision"), true);
    connect(p.collision, &QAction::toggled, this, [this](bool on) { setCollisionsEnabled(on, false); });
    if (m_sceneProps) {
        p.collision->setChecked(m_sceneProps->camCollisionsUI());
        connect(m_sceneProps, &SceneProps::camCollisionsUIChanged, this, [this](bool on) {
            // Brings the action in line when the scene property changes elsewhere. When the change
            // came from the action itself, both already agree and nothing more happens.
            if (m_popups->collision->isChecked() != on) m_popups->collision->setChecked(on);
        });
    }
    buildPivotTypeButton();
    p.mousePrecision = barAction(
        p.navigationBar, "mousedevice_speed_blue.svg",
        trw("Increase mouse precision for navigation. Useful for fine camera adjustments.", "tool"), true);
    // The icon changes even without a navigation controller; the factor is set only when there is
    // one. Precise mode passes 0.167, about a sixth of the normal 1.0. As this listens to
    // triggered, a setChecked() from code would change neither.
    connect(p.mousePrecision, &QAction::triggered, this, [this](bool precise) {
        m_popups->mousePrecision->setIcon(
            resourceIcon(precise ? "mousedevice_speed_grey.svg" : "mousedevice_speed_blue.svg"));
        if (nebx::ViewportNavigationController* c = m_app ? m_app->navigationController() : nullptr)
            c->setFineFactor(mousePrecisionFactor(precise));
    });
    buildMoveSpeedRow(rows);
    buildEyeHeightRow(rows);
    // As wide as the collisions group needs.
    const int margin = p.navigationBox->layout()->contentsMargins().left();
    // The group's size hint counts although the group is hidden. With a hint of 200 pixels and a
    // left margin of 9, the box is fixed at 218, so opening the group later makes the pop-up
    // taller but not wider.
    p.navigationBox->setFixedWidth(p.collisionsGroup->sizeHint().width() + 2 * margin);
}

// Makes one tool button that offers three pivot types as a menu and wears the action chosen last.
// The array index, the action's data and the type given to the controller are the same number, so
// the order of the table matters.
void SettingsPopupsCompanion::buildPivotTypeButton() {
    SettingsPopups& p = *m_popups;
    const struct {
        const char *iconName, *text;
    } pivots[3] = {{"pivottype_rayhit.svg", "Navigate around cursor ray hit"},
                   {"pivottype_target.svg", "Navigate around target"},
                   {"pivottype_selection.svg", "Navigate around selection"}};
    for (int type = 0; type < 3; ++type) {
        auto* action =
            new QAction(resourceIcon(pivots[type].iconName), trw(pivots[type].text, "tool"), p.navigationBar);
        action->setToolTip(action->text());
        action->setData(type);
        p.pivotActions[type] = action;
        connect(action, &QAction::triggered, this, [this, type, action] {
            // The type reaches the controller and the preferences only when a navigation
            // controller exists, while the button takes the chosen action in either case.
            if (nebx::ViewportNavigationController* c = m_app ? m_app->navigationController() : nullptr) {
                c->setPivotType(type);
                if (m_appProps) m_appProps->setNavigationPivotType(type);
            }
            m_popups->pivotButton->setDefaultAction(action);
        });
    }
    // Adding the first action to the bar creates the button with that action as its default, which
    // also puts it in the button's menu. The other two are added to the button alone, so the bar
    // shows one button instead of three.
    p.navigationBar->addAction(p.pivotActions[0]);
    p.pivotButton = qobject_cast<QToolButton*>(p.navigationBar->widgetForAction(p.pivotActions[0]));
    // With InstantPopup a click opens the menu at once instead of triggering the action the button
    // wears.
    p.pivotButton->setPopupMode(QToolButton::InstantPopup);
    p.pivotButton->addAction(p.pivotActions[1]);
    p.pivotButton->addAction(p.pivotActions[2]);
    if (m_appProps) {
        onNavigationPivotTypeChanged(m_appProps->navigationPivotType());
        connect(m_appProps, &AppProps::navigationPivotTypeChanged, this,
                &SettingsPopupsCompanion::onNavigationPivotTypeChanged);
    }
}

void SettingsPopupsCompanion::onNavigationPivotTypeChanged(int type) {
    // The type indexes the three actions, so a value outside 0 to 2 is ignored and the button
    // keeps its face. Setting the default action does not trigger it, so nothing is written back
    // to the preferences.
    if (type < 0 || type > 2 || !m_popups->pivotButton) return;
    m_popups->pivotButton->setDefaultAction(m_popups->pivotActions[type]);
}

void SettingsPopupsCompanion::buildMoveSpeedRow(QVBoxLayout* rows) {
    SettingsPopups& p = *m_popups;
    p.moveSpeedLabel = new QLabel(trw("Move speed"), p.navigation);
    TamiroDoubleSpinBox* speed = spinBox(p.navigation, 0.0, 100.0, 0.025, QStringLiteral(" m/s"));
    p.moveSpeed = speed;
    addLabelledRow(rows, p.moveSpeedLabel, speed);
    if (!m_sceneProps) return;
    // The stored speed is shown before the edit is connected, so filling the box does not count as
    // an edit. The eye height and collision boxes below keep the same order.
    showDouble(speed, m_sceneProps->camMoveSpeed());
    connect(speed, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { writeSceneProperty("camMoveSpeed", &SceneProps::camMoveSpeedUpdating, v); });
    connect(m_sceneProps, &SceneProps::camMoveSpeedChanged, this,
            [this](double v) { showDouble(m_popups->moveSpeed, v); });
}

void SettingsPopupsCompanion::buildEyeHeightRow(QVBoxLayout* rows) {
    SettingsPopups& p = *m_popups;
    p.eyeHeightLabel = new QLabel(trw("Eye height"), p.navigation);
    TamiroDoubleSpinBox* eye = spinBox(p.navigation, 0.1, 10.0, 0.01, QStringLiteral(" m"));
    p.eyeHeight = eye;
    // Label and box start hidden; setCollisionsEnabled() shows them while collisions are on.
    p.eyeHeightLabel->hide();
    eye->hide();
    QHBoxLayout* row = addLabelledRow(rows, p.eyeHeightLabel, eye);
    if (m_sceneProps) {
        showDouble(eye, eyeHeightForAvatar(m_sceneProps->camAvatarHeight()));
        // The box works in eye height, the scene in avatar height, so the value is converted in
        // both directions: here on the way in, and in the slot below on the way out.
        connect(eye, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
            writeSceneProperty("camAvatarHeight", &SceneProps::camAvatarHeightUpdating,
                               avatarHeightForEye(v));
        });
        connect(m_sceneProps, &SceneProps::camAvatarHeightChanged, this,
                [this](double h) { showDouble(m_popups->eyeHeight, eyeHeightForAvatar(h)); });
    }
    // The eye height row goes along because the button that unfolds the group is appended to it,
    // while the group itself becomes a row of its own.
    buildCollisionsGroup(row, rows);
}

// Builds the foldable group with step height, tolerance and gravity and the button that opens it.
// Both start hidden: setCollisionsEnabled() shows the button, and a click on the button shows the
// group.
void SettingsPopupsCompanion::buildCollisionsGroup(QHBoxLayout* eyeRow, QVBoxLayout* rows) {
    SettingsPopups& p = *m_popups;
    auto* group = new TamiroGroupBox(trw("Collisions"), p.navigation);
    auto* grid = new TamiroGroupBoxLayout(group);
    grid->setContentsMargins(10, 35, 10, 10);
    // The background is taken from the palette once, when the group is built; a later palette
    // change does not reach this style sheet.
    const QColor base = appPalette().color(QPalette::Active, QPalette::Base);
    group->setStyleSheet(QStringLiteral("QGroupBox { background-color: rgb(%1, %2, %3); };")
                             .arg(base.red())
                             .arg(base.green())
                             .arg(base.blue()));
    TamiroDoubleSpinBox* step = spinBox(group, 0.1, 0.8, 0.001, QString());
    TamiroDoubleSpinBox* tolerance = spinBox(group, 0.001, 0.8, 0.001, QString());
    TamiroDoubleSpinBox* gravity = spinBox(group, -10.0, 30.0, 0.01, QStringLiteral(" m/s\u00b2"));
    const struct {
        const char* label;
        TamiroDoubleSpinBox* box;
    } table[3] = {{"Step height ratio", step}, {"Height tolerance", tolerance}, {"Gravity", gravity}};
    for (int row = 0; row < 3; ++row) {
        auto* label = new QLabel(trw(table[row].label), group);
        nameByText(table[row].box, label);
        grid->addWidget(label, row, 0);
        grid->addWidget(table[row].box, row, 1);
    }
    p.collisionsGroup = group;
    p.stepHeight = step;
    p.heightTolerance = tolerance;
    p.gravity = gravity;

    p.collisionsButton = new TamiroAdvSettingButton(trw("Collisions"), p.navigation);
    p.collisionsButton->setCheckable(true);
    p.collisionsButton->hide();
    eyeRow->addWidget(p.collisionsButton);
    rows->addWidget(group);
    group->hide();
    group->setTitleVisible(false);
    // Listens to clicked, which setChecked() does not emit, so code that wants to fold the group
    // must call click(). The box is resized before the pop-up around it, so that the pop-up fits
    // the box's new height.
    connect(p.collisionsButton, &QPushButton::clicked, this, [this](bool shown) {
        m_popups->collisionsGroup->setVisible(shown);
        m_popups->navigationBox->adjustSize();
        m_popups->navigation->adjustSize();
    });

    // Without scene properties the boxes keep their ranges but are tied to nothing.
    if (!m_sceneProps) return;
    // The tolerance is taken off the stored ratio for display: a ratio of 0.35 with a tolerance of
    // 0.05 shows a step of 0.30.
    showDouble(step, m_sceneProps->camStepHeightRatio() - m_sceneProps->camHeightTolerance());
    showDouble(tolerance, m_sceneProps->camHeightTolerance());
    showDouble(gravity, m_sceneProps->camGravity());
    connect(step, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        // Derived, not an edit of its own: written straight through the setter.
        const double tol = doubleBox(m_popups->heightTolerance)->value();
        m_sceneProps->setCamStepHeightRatio(stepRatioForShownStep(v, tol));
        // The tolerance may not exceed the shown step. If the step drops to 0.15 while the
        // tolerance box holds 0.2, the new maximum pulls that box down to 0.15, and its
        // valueChanged then writes the tolerance like a typed edit.
        doubleBox(m_popups->heightTolerance)->setMaximum(v);
    });
    connect(tolerance, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        writeSceneProperty("camHeightTolerance", &SceneProps::camHeightToleranceUpdating, v);
    });
    connect(gravity, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { writeSceneProperty("camGravity", &SceneProps::camGravityUpdating, v); });
    connect(m_sceneProps, &SceneProps::camStepHeightRatioChanged, this, [this](double ratio) {
        showDouble(m_popups->stepHeight, ratio - m_sceneProps->camHeightTolerance());
    });
    connect(m_sceneProps, &SceneProps::camHeightToleranceChanged, this,
            [this](double v) { showDouble(m_popups->heightTolerance, v); });
    connect(m_sceneProps, &SceneProps::camGravityChanged, this,
            [this](double v) { showDouble(m_popups->gravity, v); });
}

// Writes the scene property and shows or hides the eye height row and the Collisions button.
// Returns false and changes nothing when the action is missing or disabled; silent only leaves out
// the status message. Setting the property may announce it back to the action, which by then has
// the same state.
bool SettingsPopupsCompanion::setCollisionsEnabled(bool enabled, bool silent) {
    if (!m_popups || !m_popups->collision || !m_popups->collision->isEnabled()) return false;
    SettingsPopups& p = *m_popups;
    if (m_sceneProps) m_sceneProps->setCamCollisionsUI(enabled);
    p.eyeHeight->setVisible(enabled);
    p.eyeHeightLabel->setVisible(enabled);
    // Folds the open group through a real click, because the group follows the button's clicked
    // signal. Unchecking the button with setChecked() would leave the group open under a hidden
    // button.
    if (!enabled && p.collisionsButton->isChecked()) p.collisionsButton->click();
    p.collisionsButton->setVisible(enabled);
    p.navigationBox->adjustSize();
    p.navigation->adjustSize();
    if (!silent)
        m_window.statusArea()->showStatusMessage(
            enabled ? trw("Collisions enabled") : trw("Collisions disabled"), 10000);
    return true;
}

// Builds the pop-up from the window's own pause action, the toggles made here and the quality
// slider. The order of the calls is the order of the buttons in the bar.
void SettingsPopupsCompanion::buildRenderSettingsPopup() {
    SettingsPopups& p = *m_popups;
    QVBoxLayout* rows = nullptr;
    p.render = popupFrame(&m_window, trw("Render settings"), p.renderBox, rows, p.renderBar);
    const QSize size = m_window.iconSize();
    // The window's pause action, checked while rendering runs.
    p.renderBar->addAction(m_window.recordingActions()->pauseAction());
    p.opacity = barAction(p.renderBar, "opacity.svg", trw("Toggle Opacity"), true);
    p.denoiser = buttonAction(p.renderBar, resourceIcon("denoiser.svg"), trw("Toggle denoiser"), size,
                              nullptr, nullptr);
    p.denoiser->setChecked(true);
    // The denoiser toggle works through the amount slider: on sets 100, off sets 0, so an amount
    // in between is not restored when it is switched on again. The slider is created at the end of
    // this method and looked up only when the action is triggered.
    connect(p.denoiser, &QAction::triggered, this, [this](bool on) {
        static_cast<TamiroDoubleSliderSpinner*>(m_popups->denoiserAmount)->slider->setValue(on ? 100.0 : 0.0);
    });
    p.colorCorrections = buttonAction(p.renderBar, resourceIcon("color_corrections_icon.svg"),
                                      trw("Toggle Color Corrections"), size, nullptr, nullptr);
    p.colorCorrections->setChecked(true);
    connect(p.colorCorrections, &QAction::triggered, this,
            [this](bool on) { m_window.panels().renderSettingsPanel->onToggleColorCorrections(on); });
    buildHdrButton();
    buildUpscaleButton();
    buildResolutionFilterButton();

    auto* quality = new TamiroRenderQualitySlider(trw("Quality:"), &m_window);
    p.qualitySlider = quality;
    // The layout moves the slider from the window, its parent at creation, into the render box.
    rows->addWidget(quality);
    connect(quality->slider(), &TamiroIntSliderBase::valueChanged, &m_window,
            &TamiroQMainWindow::onRenderQualityPresetChange);
    // With the flag set, the render settings panel is used during the build and must exist by
    // then. The colour correction slot above looks it up only when it is triggered.
    if (TamiroQMainWindow::downloadPresetsAtStart)
        m_window.panels().renderSettingsPanel->downloadRenderQualityPresets();

    auto* amount = popupSlider(trw("Denoiser"), p.render);
    amount->spinBox->setToolTip(trw(
        "Denoiser amount to blend with the raw render.\n0% disables denoising.\n100% never blends with raw."));
    amount->hide();
    rows->addWidget(amount);
    p.denoiserAmount = amount;
}

void SettingsPopupsCompanion::buildHdrButton() {
    SettingsPopups& p = *m_popups;
    QIcon hdrIcon;
    // One icon carries a picture for each check state, so the button changes its face with the
    // action and no slot has to swap icons.
    hdrIcon.addFile(QStringLiteral(":/res/icons/hdr_on.svg"), QSize(), QIcon::Normal, QIcon::On);
    hdrIcon.addFile(QStringLiteral(":/res/icons/hdr_off.svg"), QSize(), QIcon::Normal, QIcon::Off);
    p.hdr = buttonAction(p.renderBar, hdrIcon, trw("Toggle HDR Display"), m_window.iconSize(), nullptr,
                         &p.hdrEntry);
    // Returning here means the slots below are connected only when the preferences exist, so they
    // use m_appProps without a check of their own.
    if (!m_appProps) return;
    p.hdr->setChecked(m_appProps->hdrOn());
    connect(p.hdr, &QAction::triggered, this, [this](bool on) { m_appProps->setHdrOn(on); });
    connect(m_appProps, &AppProps::hdrOnChanged, this, [this](bool on) {
        // setChecked() emits toggled but not triggered, so following the preference does not write
        // it again.
        if (m_popups->hdr->isChecked() != on) m_popups->hdr->setChecked(on);
    });
}

void SettingsPopupsCompanion::buildUpscaleButton() {
    SettingsPopups& p = *m_popups;
    p.upscale = barAction(
        p.renderBar, "upscale.svg",
        trw("Render at half resolution and apply AI upscaling and denoising (interactive mode only)"), true);
    if (!m_appProps) return;
    p.upscale->setChecked(m_appProps->upscaleInteractive());
    // The button is offered only while the denoiser choice is 0, both now and, through the last
    // connection below, whenever the choice changes. Hiding it leaves the upscale preference as it
    // is.
    p.upscale->setVisible(m_appProps->denoiserChoice() == 0);
    connect(p.upscale, &QAction::triggered, this, [this](bool on) { m_appProps->setUpscaleInteractive(on); });
    connect(m_appProps, &AppProps::upscaleInteractiveChanged, this, [this](bool on) {
        if (m_popups->upscale->isChecked() != on) m_popups->upscale->setChecked(on);
    });
    connect(m_appProps, &AppProps::denoiserChoiceChanged, this,
            [this](int choice) { m_popups->upscale->setVisible(choice == 0); });
}

// Like the pivot button, one tool button with a menu of actions, here six. The loop index serves
// as the filter number, the array index and the action's data.
void SettingsPopupsCompanion::buildResolutionFilterButton() {
    SettingsPopups& p = *m_popups;
    for (int filter = 0; filter < 6; ++filter) {
        auto* action = new QAction(resourceIcon(resolutionFilterIcon(filter)), resolutionFilterText(filter),
                                   p.renderBar);
        action->setToolTip(action->text());
        action->setData(filter);
        p.resolutionActions[filter] = action;
        connect(action, &QAction::triggered, this, [this, filter] {
            // Choosing the filter already in use does nothing. A new one goes to the application
            // if there is one, otherwise to the preferences. The button's face is not changed
            // here; it follows the preference's signal, connected at the end of this method.
            if (m_appProps && m_appProps->resolutionFilter() == filter) return;
            if (m_app)
                m_app->onResolutionFilterChanged(ResolutionFilter(filter));
            else if (m_appProps)
                m_appProps->setResolutionFilter(filter);
        });
    }
    p.renderBar->addAction(p.resolutionActions[0]);
    p.resolutionButton = qobject_cast<QToolButton*>(p.renderBar->widgetForAction(p.resolutionActions[0]));
    p.resolutionButton->setPopupMode(QToolButton::InstantPopup);
    for (int filter = 1; filter < 6; ++filter) p.resolutionButton->addAction(p.resolutionActions[filter]);
    // Filter 2, the full camera resolution, is the face the button keeps when there are no
    // preferences. Otherwise the update that follows replaces it with the stored filter.
    p.resolutionButton->setDefaultAction(p.resolutionActions[2]);
    updateResolutionFilterButton();
    if (m_appProps)
        connect(m_appProps, &AppProps::resolutionFilterChanged, this,
                [this] { updateResolutionFilterButton(); });
}

void SettingsPopupsCompanion::updateResolutionFilterButton() {
    if (!m_popups->resolutionButton || !m_appProps) return;
    const int filter = m_appProps->resolutionFilter();
    // The filter indexes the six actions; a stored value outside 0 to 5 leaves the button as it
    // was.
    if (filter < 0 || filter > 5) return;
    m_popups->resolutionButton->setDefaultAction(m_popups->resolutionActions[filter]);
    m_popups->resolutionButton->setToolTip(resolutionFilterText(filter));
}

void SettingsPopupsCompanion::connectSettingsPopup(QAction* action, TamiroToolDialog* popup, QAction* other1,
                                                   QAction* other2) {
    // The action must be checkable, as its new check state decides between opening and closing.
    // The pop-up is hidden only through its action, which keeps the button in the tool bar in step
    // with what is on screen.
    connect(action, &QAction::triggered, this, [this, popup, other1, other2](bool checked) {
        if (!checked) {
            popup->hide();
            return;
        }
        QToolBar* bar = m_window.panels().toolBars->settingsToolBar();
        const QPoint corner = bar->mapToGlobal(bar->rect().bottomLeft());
        // Placed from the bar's lower left corner in screen coordinates, 13 pixels to the left and
        // 10 up: a corner at (100, 80) puts the pop-up at (87, 70).
        popup->move(corner - QPoint(13, 10));
        popup->show();
        popup->activateWindow();
        // The others end unchecked and hidden, so that at most one is open.
        for (QAction* other : {other1, other2}) {
            // trigger() flips the check state, so each action is checked first to make sure that
            // it ends unchecked. Its own slot then runs with false, hides its pop-up and returns
            // before this loop, so the calls do not recurse. Triggering an unchecked action
            // directly would open its pop-up.
            other->setChecked(true);
            other->trigger();
        }
    });
}

// Closes through the actions instead of hiding the pop-ups, so that each button ends unchecked as
// well. Unchecked actions are skipped, because triggering them would open their pop-ups.
void SettingsPopupsCompanion::closeSettingsPopups() {
    for (QAction* action : m_window.panels().toolBars->settingsActions())
        if (action->isChecked()) action->trigger();
}

}  // namespace kestrix
