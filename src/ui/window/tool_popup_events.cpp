// The window's event filter over the tool buttons, the pivot fields, the place-lights panel and
// the settings pop-ups; the snap switches; and the view slots the application calls when a
// preference changes (hover tabs, icon size, stays on top, the length unit).
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>
#include <cmath>

#include "src/app/app_window_host.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tool_panels.h"
#include "src/ui/window/transform_panel.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

constexpr double kUnsnappedStep = 0.1;

const QMap<double, QString>& unitSuffixes() {
    static const QMap<double, QString> table{{0.001, trw(" mm")},    {0.01, trw(" cm")},
                                             {0.0254, trw(" \"")},   {0.1, trw(" dm")},
                                             {0.3048, trw(" '")},    {1.0, trw(" m")},
                                             {1000.0, trw(" km")},   {1609.344, trw(" mi")}};
    return table;
}

}  // namespace

QString unitSuffixForScale(double metersScale) {
    const QMap<double, QString>& table = unitSuffixes();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (std::fabs(it.key() - metersScale) < 1e-6) return it.value();
    return QString();
}

bool TamiroQMainWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    ToolPanelWidgets* w = m_toolPanels.get();
    const QEvent::Type type = event->type();
    if (w && widget && type == QEvent::MouseButtonPress && widget->isEnabled() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        TamiroToolDialog* panels[4] = {w->transform[0], w->transform[1], w->transform[2], w->pivotPanel};
        for (int tool = 2; tool <= 5; ++tool) {
            if (watched != m_toolBars->toolToolBar()->widgetForAction(toolAction(tool))) continue;
            TamiroToolDialog* panel = panels[tool - 2];
            if (m_appProps && m_appProps->currentTool() == tool) {
                panel->setVisible(!panel->isVisible());
            } else {
                if (m_appProps) m_appProps->setCurrentTool(tool);
                panel->show();
            }
            if (w->panelPosition != QPoint(-1, -1)) panel->move(w->panelPosition);
            if (m_app) m_app->refreshTransformPanel(0);
            return QMainWindow::eventFilter(watched, event);
        }
        if (QAction* snap = m_toolBars->snapAction(); watched == m_toolBars->toolToolBar()->widgetForAction(snap)) {
            if (!snap->isChecked()) {
                snap->setChecked(true);
                setSnapEnabled(true);
                w->snapPanel->show();
            } else {
                w->snapPanel->setVisible(!w->snapPanel->isVisible());
            }
            return QMainWindow::eventFilter(watched, event);
        }
        if (settingsPopups() && watched == settingsPopups()->gridOverlayButton) {
            if (w->gridPanel->isHidden()) {
                w->gridPanel->show();
                settingsPopups()->gridOverlay->setChecked(true);
                onGridOverlayToggled(true);
            } else {
                w->gridPanel->hide();
            }
            return QMainWindow::eventFilter(watched, event);
        }
        for (int a = 0; a < 3; ++a) {
            if (watched != w->pivotFields[a] && watched != w->pivotFields[a]->textField()) continue;
            float factors[3] = {1, 1, 1};
            factors[a] = 0;
            const bool local = m_appProps && m_appProps->useLocalSpace();
            if (m_app) m_app->setSelectionPivots(factors, true, !local);
            return true;
        }
    }
    // The field's own reset to its reset value would move the pivot a second time.
    if (w && (type == QEvent::MouseButtonRelease || type == QEvent::ContextMenu) &&
        (type == QEvent::ContextMenu || static_cast<QMouseEvent*>(event)->button() == Qt::RightButton))
        for (TamiroDoubleSpinBox* field : w->pivotFields)
            if (watched == field || watched == field->textField()) return true;
    if (w && watched == w->placeLightsPanel && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        if (m_app) m_app->onViewportKeyEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    if (settingsPopups()) {
        const bool popup = watched == settingsPopups()->camera || watched == settingsPopups()->navigation || watched == settingsPopups()->render;
        if (popup && type == QEvent::MouseMove) return true;
        if (popup && type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            closeSettingsPopups();
        if (watched == m_toolBars->settingsToolBar() && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Hide))
            closeSettingsPopups();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Snap switches

namespace {

// Steps of the fields while that kind of snapping is on (the step field's value) or off.
void applySnapSteps(TamiroDoubleSpinBox* const* fields, int count, double step) {
    for (int i = 0; i < count; ++i)
        if (fields[i]) fields[i]->setSingleStep(step);
}

}  // namespace

void TamiroQMainWindow::setSnapTranslation(bool on) {
    if (m_appProps) m_appProps->setSnapTranslationEnabled(on);
    if (!m_toolPanels) return;
    ToolPanelWidgets& w = *m_toolPanels;
    const double step = on ? w.snapSteps[0]->value() : kUnsnappedStep;
    applySnapSteps(w.transform[0]->fields(), 3, step);
    applySnapSteps(w.pivotFields, 3, step);
    if (m_appProps) m_appProps->setSnapTranslationValue(float(step));
}

void TamiroQMainWindow::setSnapRotation(bool on) {
    if (m_appProps) m_appProps->setSnapRotationEnabled(on);
    if (!m_toolPanels) return;
    ToolPanelWidgets& w = *m_toolPanels;
    const double step = on ? w.snapSteps[1]->value() : kUnsnappedStep;
    applySnapSteps(w.transform[1]->fields(), 3, step);
    if (m_appProps) m_appProps->setSnapRotationValue(float(step));
}

void TamiroQMainWindow::setSnapScale(bool on) {
    if (m_appProps) m_appProps->setSnapScaleEnabled(on);
    if (!m_toolPanels) return;
    ToolPanelWidgets& w = *m_toolPanels;
    const double step = on ? w.snapSteps[2]->value() : kUnsnappedStep;
    applySnapSteps(w.transform[2]->fields(), 3, step);
    if (m_appProps) m_appProps->setSnapScaleValue(float(step));
}

void TamiroQMainWindow::toggleSnap() {
    QAction* snap = m_toolBars->snapAction();
    if (!snap) return;
    snap->setChecked(!snap->isChecked());
    setSnapEnabled(snap->isChecked());
}

void TamiroQMainWindow::setSnapEnabled(bool on) {
    m_snapEnabled = on;
    if (!m_toolPanels) return;
    ToolPanelWidgets& w = *m_toolPanels;
    if (on) {
        setSnapTranslation(w.snapChecks[0]->isChecked());
        setSnapRotation(w.snapChecks[1]->isChecked());
        setSnapScale(w.snapChecks[2]->isChecked());
        if (m_appProps) m_appProps->setSnapVertexEnabled(w.snapChecks[3]->isChecked());
        return;
    }
    if (w.snapPanel->isVisible()) w.snapPanel->hide();
    setSnapTranslation(false);
    setSnapRotation(false);
    setSnapScale(false);
    if (m_appProps) m_appProps->setSnapVertexEnabled(false);
}

// ---- View slots

void TamiroQMainWindow::onToggleHoverTabs_internal(int enableHover) {
    if (!m_sideTabs) return;
    for (TamiroSideBar* bar : {m_sideTabs->leftSideBar(), m_sideTabs->rightSideBar()})
        if (bar) bar->setHoverEnabled(enableHover);
}

void TamiroQMainWindow::onChangeIconSize_internal(int pxSize) {
    const int px = std::clamp(pxSize, 16, 32);
    m_toolBarIconSize = QSize(px, px);
    QList<QToolBar*> bars{m_toolBars->toolToolBar(), m_toolBars->creationToolBar(), m_toolBars->settingsToolBar()};
    if (settingsPopups()) bars << settingsPopups()->cameraBar << settingsPopups()->navigationBar << settingsPopups()->renderBar;
    for (QToolBar* bar : bars)
        if (bar) bar->setIconSize(m_toolBarIconSize);
    if (m_sideTabs)
        for (TamiroSideBar* bar : {m_sideTabs->leftSideBar(), m_sideTabs->rightSideBar()})
            if (bar) bar->setIconSize(m_toolBarIconSize);
    if (m_resolution)
        for (QToolButton* button : {m_resolution->lockButton, m_resolution->fillButton})
            if (button) button->setIconSize(m_toolBarIconSize);
    if (m_animationBar)
        for (QToolButton* button : m_animationBar->findChildren<QToolButton*>()) button->setIconSize(m_toolBarIconSize);
    if (m_appProps) m_appProps->setIconSize(px);
}

void TamiroQMainWindow::onAlwaysOnTop(bool onTop) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    // Changing the flag re-creates the native window, which hides it.
    const auto reflag = [onTop](QWidget* window) {
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible) window->show();
    };
    reflag(this);
    for (QWidget* child : findChildren<QWidget*>())
        if (child->isWindow()) reflag(child);
}

void TamiroQMainWindow::onRenderMetersScaleChanged(double value) {
    const QString suffix = unitSuffixForScale(value);
    if (m_toolPanels) {
        ToolPanelWidgets& w = *m_toolPanels;
        for (int a = 0; a < 3; ++a) {
            w.transform[0]->field(a)->setSuffix(suffix);
            w.pivotFields[a]->setSuffix(suffix);
        }
        w.snapSteps[0]->setSuffix(suffix);
        if (w.lightDistance && value > 0) {
            // One centimetre in scene units.
            const double d = double(float(0.01 / value));
            w.lightDistance->setMinimum(d);
            w.lightDistance->setValue(d);
            w.lightDistance->resetValue = d;
            w.lightDistance->setSingleStep(d);
            w.lightDistance->setSuffix(suffix);
        }
        if (w.lightSnapDistance && value > 0) {
            const double d = double(float(0.1 / value));
            w.lightSnapDistance->setMinimum(double(float(d * 0.1)));
            w.lightSnapDistance->setValue(d);
            w.lightSnapDistance->resetValue = d;
            w.lightSnapDistance->setSingleStep(d);
            w.lightSnapDistance->setSuffix(suffix);
        }
    }
    if (m_cameraOptions) {
        CameraOptionWidgets& s = m_cameraOptions->widgets();
        for (TamiroDoubleSpinBox* field : {s.orthWidth, s.focusDistance, s.clipNear, s.clipFar})
            if (field) field->setSuffix(suffix);
    }
}

}  // namespace kestrix
