// The navigation preset, the orbit pivot type and the resolution filter kept in step between the
// preferences, the navigation controller, the main window and the renderer; the playback
// resolution put in force.
#include "src/animation/navigation_presets.h"
#include "src/animation/qt_cursor_control.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/app_services.h"
#include "src/app/render_settings_controller.h"
#include "src/app/render_settings_host.h"
#include "src/app/shortcut_keys.h"
#include "src/preferences/app_props.h"

namespace kestrix {

// Takes ownership of the controller; null is accepted and simply removes the current one.
void RenderSettingsController::setNavigationController(
    std::unique_ptr<nebx::ViewportNavigationController> controller) {
    m_navigationController = std::move(controller);
    AppProps* appProps = m_host.appProps();
    if (!m_navigationController || !appProps) return;
    // The stored values are pushed by hand because the signals connected below report only later
    // changes.
    m_navigationController->setSensitivity(appProps->mouseSensitivity());
    m_navigationController->setRollSnapAngle(appProps->rollSnapAngleDeg());
    // Connected once; the controller in place when the preference changes takes the value.
    if (m_navigationPreferencesConnected) return;
    // The lambdas look up m_navigationController when they run, so a replacement controller is
    // served by the same connections and a second set would only apply values twice. They capture
    // this, so the context object must not outlive this controller.
    m_navigationPreferencesConnected = true;
    QObject& context = m_host.connectionContext();
    QObject::connect(appProps, &AppProps::mouseSensitivityChanged, &context, [this](float value) {
        if (m_navigationController) m_navigationController->setSensitivity(value);
    });
    QObject::connect(appProps, &AppProps::rollSnapAngleDegChanged, &context, [this](float value) {
        if (m_navigationController) m_navigationController->setRollSnapAngle(value);
    });
}

void RenderSettingsController::startNavigation(QWidget* viewport) {
    RendererCore* core = m_host.core();
    setNavigationController(std::make_unique<nebx::ViewportNavigationController>(
        &m_host.navigationHost(), core ? core->tamiroCore() : nullptr, viewport, m_host.sceneProps(),
        m_host.appProps(), std::make_unique<nebx::QtCursorControl>(viewport)));
}

// The connected flag stays set, so a later start reuses the connections instead of adding more.
void RenderSettingsController::endNavigation() { m_navigationController.reset(); }

// Runs for a choice in the window's box and again for the preference's own signal. From the box,
// the preference is written last, so with 0 stored and 1 shown the shortcut table is first applied
// for 0; the signal then brings a second pass that applies 1 and ends at the fromPreferences
// return.
void RenderSettingsController::navigationPresetChanged(int value, bool fromPreferences) {
    // Free look and walking suspend the preset's bindings.
    ShortcutKeys& keys = m_host.shortcutKeys();
    keys.applyNavigationPreset();
    if (m_navigationController) m_navigationController->setUserPreset(value);
    AppMainWindow* window = m_host.mainWindow();
    if (window) {
        window->refillShortcutTables();
        // Read after applyNavigationPreset, so the window gets the key now in force.
        window->applyCommandShortcut(16, keys.inForce[16]);
    }
    AppProps* appProps = m_host.appProps();
    if (!appProps) return;
    if (fromPreferences) {
        if (window && window->navigationPresetShown() != -1)
            window->showNavigationPreset(appProps->navigationPreset());
        return;
    }
    // The box decides what is stored, not the value passed in. With no window, or with -1 shown,
    // the choice falls back to the stored preset and nothing is written.
    const int shown = window ? window->navigationPresetShown() : -1;
    const int chosen = shown != -1 ? shown : appProps->navigationPreset();
    if (chosen != appProps->navigationPreset()) appProps->setNavigationPreset(chosen);
}

void RenderSettingsController::navigationPivotTypeChanged(int value) {
    if (m_navigationController) {
        m_navigationController->setPivotType(value);
        // Raises the preference's signal, which leads back here with the same value; storing an
        // equal value raises no further signal, so it ends after the second pass.
        if (AppProps* appProps = m_host.appProps()) appProps->setNavigationPivotType(value);
    }
    AppMainWindow* window = m_host.mainWindow();
    // Type 3 is passed to the controller and the preference but has no place on the tool button.
    if (window && value >= 0 && value <= 2) window->setPivotToolDefault(value);
}

void RenderSettingsController::resolutionFilterChanged(ResolutionFilter value) {
    if (AppProps* appProps = m_host.appProps()) appProps->setResolutionFilter(int(value));
    // During a job the stored request is the job's own: the job's end applies the filter to the
    // interactive request it puts back.
    if (m_host.offlineSettingsActive()) return;
    requestResolution(m_requestedResolution.width(), m_requestedResolution.height(), false,
                      m_host.jobElementFlags(), 0, nullptr);
}

void RenderSettingsController::setFineNavigation(bool checked) {
    if (m_navigationController) m_navigationController->setFineFactor(checked ? 0.167f : 1.0f);
}

void RenderSettingsController::applyPendingResolution() {
    if (m_host.offlineSettingsActive()) return;
    const QSize wanted = m_playbackResolution;
    // One zero side is enough to mean that no playback size is wanted. The comparison is with the
    // requested size, not with the filtered size that is rendered.
    if (wanted.width() == 0 || wanted.height() == 0 || wanted == m_requestedResolution) return;
    requestResolution(wanted.width(), wanted.height(), false, 0, 0, nullptr);
}

}  // namespace kestrix
