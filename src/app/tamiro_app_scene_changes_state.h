// What the asset-library imports keep between calls: the packages the open scene holds (the
// client, the browser and the stall time are the asset-library controller's). Private to
// tamiro_app_slots.cpp; the questions and the appends are the scene files controller's.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "src/app/app_message_box.h"
#include "src/app/astrel_client.h"
#include "src/app/scene_file_controller.h"
#include "src/app/tamiro_app.h"

namespace kestrix {

struct TamiroApp::SceneChangesState final {
    explicit SceneChangesState(TamiroApp& owner) : app(owner) {}

    // Console mode prints the text and answers consoleAnswer; otherwise the box answers.
    int ask(const QString& title, const QString& text, int buttons, int consoleAnswer, AppMessageKind kind) {
        return app.m_sceneFiles.ask(title, text, buttons, consoleAnswer, kind);
    }
    // A warning with OK; in console mode printed only when printInConsole.
    void warn(const QString& title, const QString& text, bool printInConsole) {
        app.m_sceneFiles.warn(title, text, printInConsole);
    }
    void status(const QString& text, int timeoutMs, bool processEvents) {
        app.m_sceneFiles.status(text, timeoutMs, processEvents);
    }
    bool appendScene(const QString& file, const float transform[12], bool batch,
                     nebx::AppendedFileRecord* record = nullptr);

    TamiroApp& app;
    std::set<QString> importedPackages;
};

}  // namespace kestrix
