// The navigation preset, the orbit pivot type and the resolution filter kept in step between the
// preferences, the navigation controller, the main window and the renderer; the playback
// resolution put in force.
#include "src/animation/navigation_presets.h"
#include "src/animation/qt_cursor_control.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"

namespace kestrix {

void TamiroApp::setNavigationController(std::unique_ptr<nebx::ViewportNavigationController> controller) {
    m_navigationController = std::move(controller);
    if (!m_navigationController || !m_appProps) return;
    m_navigationController->setSensitivity(m_appProps->mouseSensitivity());
    m_navigationController->setRollSnapAngle(m_appProps->rollSnapAngleDeg());
    // Connected once; the controller in place when the preference changes takes the value.
    if (m_navigationPreferencesConnected) return;
    m_navigationPreferencesConnected = true;
    connect(m_appProps, &AppProps::mouseSensitivityChanged, this, [this](float value) {
        if (m_navigationController) m_navigationController->setSensitivity(value);
    });
    connect(m_appProps, &AppProps::rollSnapAngleDegChanged, this, [this](float value) {
        if (m_navigationController) m_navigationController->setRollSnapAngle(value);
    });
}

void TamiroApp::startNavigation(QWidget* viewport) {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    setNavigationController(std::make_unique<nebx::ViewportNavigationController>(
        &navigationHost(), core, viewport, m_sceneProps, m_appProps, std::make_unique<nebx::QtCursorControl>(viewport)));
    if (!m_appProps) return;
    connect(m_appProps, &AppProps::navigationPresetChanged, this, &TamiroApp::onNavigationPresetChanged);
    connect(m_appProps, &AppProps::navigationPivotTypeChanged, this, &TamiroApp::onNavigationPivotTypeChanged);
    connect(m_appProps, &AppProps::resolutionFilterChanged, this,
            [this](int value) { onResolutionFilterChanged(ResolutionFilter(value)); });
}

void TamiroApp::onNavigationPresetChanged(int value) {
    // Free look and walking suspend the preset's bindings.
    m_shortcutKeys.applyNavigationPreset();
    if (m_navigationController) m_navigationController->setUserPreset(value);
    if (m_mainWindow) {
        m_mainWindow->refillShortcutTables();
        m_mainWindow->applyCommandShortcut(16, m_shortcutKeys.inForce[16]);
    }
    if (!m_appProps) return;
    if (sender() == m_appProps) {
        if (m_mainWindow && m_mainWindow->navigationPresetShown() != -1)
            m_mainWindow->showNavigationPreset(m_appProps->navigationPreset());
        return;
    }
    const int shown = m_mainWindow ? m_mainWindow->navigationPresetShown() : -1;
    const int chosen = shown != -1 ? shown : m_appProps->navigationPreset();
    if (chosen != m_appProps->navigationPreset()) m_appProps->setNavigationPreset(chosen);
}

void TamiroApp::onNavigationPivotTypeChanged(int value) {
    if (m_navigationController) {
        m_navigationController->setPivotType(value);
        if (m_appProps) m_appProps->setNavigationPivotType(value);
    }
    if (m_mainWindow && value >= 0 && value <= 2) m_mainWindow->setPivotToolDefault(value);
}

void TamiroApp::onResolutionFilterChanged(kestrix::ResolutionFilter value) {
    if (m_appProps) m_appProps->setResolutionFilter(int(value));
    onResolutionChange(m_requestedResolution.width(), m_requestedResolution.height(), false,
                       m_offlineJobs.jobElementFlags(), 0, nullptr);
    if (m_telemetry.enabled) m_telemetry.resolutionFilterUsed = true;
}

void TamiroApp::onMouseSensModifierToggled(bool checked) {
    if (m_navigationController) m_navigationController->setFineFactor(checked ? 0.167f : 1.0f);
}

void TamiroApp::applyPendingResolution() {
    if (offlineSettingsActive()) return;
    const QSize wanted = m_playbackResolution;
    if (wanted.width() == 0 || wanted.height() == 0 || wanted == m_requestedResolution) return;
    onResolutionChange(wanted.width(), wanted.height(), false, 0, 0, nullptr);
}

}  // namespace kestrix
