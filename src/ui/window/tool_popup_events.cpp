// The tool panels' event filter over the tool buttons, the pivot fields, the place-lights panel
// and (through the window) the settings pop-ups; the snap switches; and the length unit.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QToolBar>
#include <cmath>

#include "src/app/app_window_host.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/transform_panel.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// Acts on events of the widgets it watches before they do: right clicks in the tool bar toggle
// panels or switch tools, right clicks on a pivot field change the selection's pivots, and Escape
// or a moving settings bar closes the pop-ups. Snapping has two levels: setSnapEnabled() is the
// master switch and drives one setter per kind, which sets the step of the number fields and the
// matching preferences. The tool bar action carries the checked state, so the callers here flip it
// and then call setSnapEnabled(). A new metres scale changes the unit shown by the length fields
// and resets the light distances.
constexpr double kUnsnappedStep = 0.1;

const QMap<double, QString>& unitSuffixes() {
    // Built on the first call and kept, so the texts stay what trw() returned at that moment.
    static const QMap<double, QString> table{
        {0.001, trw(" mm")}, {0.01, trw(" cm")}, {0.0254, trw(" \"")}, {0.1, trw(" dm")},
        {0.3048, trw(" '")}, {1.0, trw(" m")},   {1000.0, trw(" km")}, {1609.344, trw(" mi")}};
    return table;
}

}  // namespace

QString unitSuffixForScale(double metersScale) {
    const QMap<double, QString>& table = unitSuffixes();
    // Compares with a tolerance because a scale that went through float is not exactly the key:
    // 0.0254f still finds the inch. An unlisted scale gives an empty suffix, and the fields then
    // show bare numbers.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (std::fabs(it.key() - metersScale) < 1e-6) return it.value();
    return QString();
}

bool ToolOptionPanels::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    ToolPanelWidgets* w = &m_widgets;
    ToolBars* bars = m_window.panels().toolBars;
    SettingsPopups* popups = m_window.settingsPopups();
    const QEvent::Type type = event->type();
    if (widget && type == QEvent::MouseButtonPress && widget->isEnabled() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // Indexed by tool - 2, so tool 5 takes panels[3], the pivot panel.
        TamiroToolDialog* panels[4] = {w->transform[0], w->transform[1], w->transform[2], w->pivotPanel};
        for (int tool = 2; tool <= 5; ++tool) {
            // widgetForAction() gives null for an action without a button in the bar; watched is a
            // real widget here, so such a tool cannot match.
            if (watched != bars->toolToolBar()->widgetForAction(m_window.toolAction(tool))) continue;
            TamiroToolDialog* panel = panels[tool - 2];
            // With tool 3 current, a right click on its button shows or hides its panel, while one
            // on tool 2's button switches to tool 2 and shows that panel, even if it was open
            // already.
            if (m_appProps && m_appProps->currentTool() == tool) {
                panel->setVisible(!panel->isVisible());
            } else {
                if (m_appProps) m_appProps->setCurrentTool(tool);
                panel->show();
            }
            // (-1, -1) stands for no remembered position; the panel then stays where it is.
            if (w->panelPosition != QPoint(-1, -1)) panel->move(w->panelPosition);
            if (m_app) m_app->refreshTransformPanel(0);
            return QObject::eventFilter(watched, event);
        }
        if (QAction* snap = bars->snapAction(); watched == bars->toolToolBar()->widgetForAction(snap)) {
            // While snapping is off, the click turns it on and shows its panel. While it is on,
            // the click just shows or hides the panel and snapping stays on.
            if (!snap->isChecked()) {
                snap->setChecked(true);
                setSnapEnabled(true);
                w->snapPanel->show();
            } else {
                w->snapPanel->setVisible(!w->snapPanel->isVisible());
            }
            return QObject::eventFilter(watched, event);
        }
        if (popups && watched == popups->gridOverlayButton) {
            if (w->gridPanel->isHidden()) {
                w->gridPanel->show();
                popups->gridOverlay->setChecked(true);
                onGridOverlayToggled(true);
            } else {
                // Hiding the panel leaves the overlay switched on.
                w->gridPanel->hide();
            }
            return QObject::eventFilter(watched, event);
        }
        for (int a = 0; a < 3; ++a) {
            // The text field inside a spin box is a widget of its own and gets its own mouse
            // events, so both are compared.
            if (watched != w->pivotFields[a] && watched != w->pivotFields[a]->textField()) continue;
            float factors[3] = {1, 1, 1};
            // The clicked axis gets factor 0 and the others 1: a click on Y passes {1, 0, 1}.
            factors[a] = 0;
            const bool local = m_appProps && m_appProps->useLocalSpace();
            if (m_app) m_app->setSelectionPivots(factors, true, !local);
            // Consumed, so the field does not see the press; the release and the context menu
            // event that follow are swallowed below for the same fields.
            return true;
        }
    }
    // The field's own reset to its reset value would move the pivot a second time.
    if ((type == QEvent::MouseButtonRelease || type == QEvent::ContextMenu) &&
        (type == QEvent::ContextMenu || static_cast<QMouseEvent*>(event)->button() == Qt::RightButton))
        for (TamiroDoubleSpinBox* field : w->pivotFields)
            if (watched == field || watched == field->textField()) return true;
    if (watched == w->placeLightsPanel && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        if (m_app) m_app->onViewportKeyEvent(static_cast<QKeyEvent*>(event));
        // Swallowed even without m_app, so the panel does not handle these keys itself.
        return true;
    }
    if (popups) {
        const bool popup =
            watched == popups->camera || watched == popups->navigation || watched == popups->render;
        if (popup && type == QEvent::MouseMove) return true;
        // Escape closes the pop-ups but is not consumed; it goes on to the base filter like other
        // events.
        if (popup && type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            m_window.closeSettingsPopups();
        if (watched == bars->settingsToolBar() &&
            (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Hide))
            m_window.closeSettingsPopups();
    }
    return QObject::eventFilter(watched, event);
}

// ---- Snap switches

namespace {

// Steps of the fields while that kind of snapping is on (the step field's value) or off.
void applySnapSteps(TamiroDoubleSpinBox* const* fields, int count, double step) {
    // Changes how far the next step goes; the values in the fields stay. Null entries are skipped.
    for (int i = 0; i < count; ++i)
        if (fields[i]) fields[i]->setSingleStep(step);
}

// The preferences of each kind of snapping (translation, rotation, scale): on, and its step.
struct SnapPrefs {
    void (AppProps::*setEnabled)(bool);
    void (AppProps::*setValue)(float);
};
// The order is the kind number, which also indexes snapSteps and transform; all three must keep
// the same order.
constexpr SnapPrefs kSnapPrefs[3] = {
    {&AppProps::setSnapTranslationEnabled, &AppProps::setSnapTranslationValue},
    {&AppProps::setSnapRotationEnabled, &AppProps::setSnapRotationValue},
    {&AppProps::setSnapScaleEnabled, &AppProps::setSnapScaleValue},
};

// One kind of snapping on or off: the steps of its fields, and its preferences.
void setSnap(ToolPanelWidgets& w, AppProps* prefs, int kind, bool on) {
    if (prefs) (prefs->*kSnapPrefs[kind].setEnabled)(on);
    // With 15 in the rotation step field, switching on gives the fields and the preference 15, and
    // switching off gives both 0.1. The 15 stays in the step field, where the next switch-on reads
    // it again.
    const double step = on ? w.snapSteps[kind]->value() : kUnsnappedStep;
    applySnapSteps(w.transform[kind]->fields(), 3, step);
    if (kind == 0) applySnapSteps(w.pivotFields, 3, step);  // the pivot moves as objects do
    if (prefs) (prefs->*kSnapPrefs[kind].setValue)(float(step));
}

}  // namespace

void ToolOptionPanels::setSnapTranslation(bool on) { setSnap(m_widgets, m_appProps, 0, on); }

void ToolOptionPanels::setSnapRotation(bool on) { setSnap(m_widgets, m_appProps, 1, on); }

void ToolOptionPanels::setSnapScale(bool on) { setSnap(m_widgets, m_appProps, 2, on); }

void ToolOptionPanels::toggleSnap() {
    QAction* snap = m_window.panels().toolBars->snapAction();
    if (!snap) return;
    // Flipped first and then read back, so the button and the snap state agree.
    snap->setChecked(!snap->isChecked());
    setSnapEnabled(snap->isChecked());
}

void ToolOptionPanels::setSnapEnabled(bool on) {
    m_snapEnabled = on;
    ToolPanelWidgets& w = m_widgets;
    if (on) {
        // Each kind follows its own check box, so one that is not ticked goes to the unsnapped
        // step even with the master switch on.
        setSnapTranslation(w.snapChecks[0]->isChecked());
        setSnapRotation(w.snapChecks[1]->isChecked());
        setSnapScale(w.snapChecks[2]->isChecked());
        if (m_appProps) m_appProps->setSnapVertexEnabled(w.snapChecks[3]->isChecked());
        return;
    }
    if (w.snapPanel->isVisible()) w.snapPanel->hide();
    // The check boxes keep their ticks, so switching on again brings back the same choice of
    // kinds.
    setSnapTranslation(false);
    setSnapRotation(false);
    setSnapScale(false);
    if (m_appProps) m_appProps->setSnapVertexEnabled(false);
}

// ---- The length unit

void ToolOptionPanels::setMetersScale(double value) {
    const QString suffix = unitSuffixForScale(value);
    ToolPanelWidgets& w = m_widgets;
    for (int a = 0; a < 3; ++a) {
        w.transform[0]->field(a)->setSuffix(suffix);
        w.pivotFields[a]->setSuffix(suffix);
    }
    // The rotation and scale steps are not lengths and get no unit here.
    w.snapSteps[0]->setSuffix(suffix);
    // The scale is a divisor below, so zero or a negative value leaves the distances and their
    // suffix as they were.
    if (w.lightDistance && value > 0) {
        // One centimetre in scene units.
        const double d = double(float(0.01 / value));
        // The minimum goes first because setValue() clamps to it: from millimetres (minimum 10) to
        // metres, a value of 0.01 set first would end up as 10. A distance the user had typed is
        // replaced.
        w.lightDistance->setMinimum(d);
        w.lightDistance->setValue(d);
        w.lightDistance->resetValue = d;
        w.lightDistance->setSingleStep(d);
        w.lightDistance->setSuffix(suffix);
    }
    if (w.lightSnapDistance && value > 0) {
        const double d = double(float(0.1 / value));
        // Ten centimetres is the default and one the minimum: at a scale of 0.01 that is 10 and 1
        // scene units.
        w.lightSnapDistance->setMinimum(double(float(d * 0.1)));
        w.lightSnapDistance->setValue(d);
        w.lightSnapDistance->resetValue = d;
        w.lightSnapDistance->setSingleStep(d);
        w.lightSnapDistance->setSuffix(suffix);
    }
}

}  // namespace kestrix
