// What the asset-library imports keep between calls: the client, the browser and the stall
// time they use, and the packages the open scene holds. Private to tamiro_app_slots.cpp and
// tamiro_app_astrel.cpp; the questions and the appends are the scene files controller's.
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
    // Appends or applies an imported package's files; a package appended here is recorded by
    // the append itself (recorded set), the rest by the caller.
    bool placeAstrelAsset(const AstrelImportUserParameters& request, const AstrelImportResult& result,
                          const float transform[12], bool recordImport, nebx::AppendedFileRecord* record,
                          bool& recorded);

    TamiroApp& app;
    std::set<QString> importedPackages;
    std::shared_ptr<AstrelClient> astrel;
    std::function<void(const QString&)> openUrl;
    int64_t downloadStallMs = 60000;
};

}  // namespace kestrix
