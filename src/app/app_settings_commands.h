// What the window's shortcuts dialog, settings, device choice and Help and Live Link menus need
// of the application: the command keys, the property objects, the render devices, the log, the
// usage statistics, the update check and the live-link server. Part of AppWindowHost
// (app_window_host.h).
#pragma once

#include <QVector>
#include <cstdint>
#include <functional>

#include "sdkutils/base/table.h"

class AppProps;
class QObject;
class SceneProps;

namespace kestrix {

struct ApplicationLogSink;
struct LiveLinkInfo;
class TamiroTelemetry;
class UpdateChecker;

class AppSettingsCommands {
public:
    virtual ~AppSettingsCommands() = default;

    // ---- Command shortcuts. The keys in force and the factory keys, indexed by command id 1
    // to 55: the application's own tables, which the dialog and the settings write in place.
    int32_t* const shortcutKeys;
    int32_t* const defaultShortcutKeys;
    // The factory keys under the preset in force, and every window command its key.
    virtual void resetShortcutsToDefaults() = 0;
    virtual void onNavigationPresetChanged(int value) = 0;

    // ---- Preferences and scene values; both exist from start-up on.
    virtual AppProps* appProps() const = 0;
    virtual SceneProps* sceneProps() const = 0;

    // ---- The render devices chosen, and a new choice.
    virtual TsUtils::Table<int32_t>& deviceSelection() = 0;
    virtual void onDeviceSelection(const QVector<int>& newSelection) = 0;

    // ---- The log, usage statistics and the update check (null: none).
    virtual ApplicationLogSink& log() = 0;
    virtual TamiroTelemetry& telemetry() = 0;
    virtual bool usageStatisticsEnabled() const = 0;
    virtual UpdateChecker* updateChecker() const = 0;

    // ---- The live-link server
    virtual void onStartLiveLinkServer() = 0;
    virtual void onStopLiveLinkServer() = 0;
    virtual void onChangeLiveLinkPort() = 0;
    // The handler runs on each liveLinkToggled of the application for as long as the receiver
    // lives.
    virtual void connectLiveLinkToggled(QObject* receiver,
                                        std::function<void(const LiveLinkInfo&)> handler) = 0;

protected:
    AppSettingsCommands(int32_t* keys, int32_t* defaultKeys)
        : shortcutKeys(keys), defaultShortcutKeys(defaultKeys) {}
};

}  // namespace kestrix
