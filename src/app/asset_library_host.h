// What the asset-library controller needs of the application: the live-link state that
// forbids imports, the usage statistics, the open scene's import records and imported
// packages, the roads by which a package's files enter the scene, and the questions, warnings
// and progress shown to the user. The application implements it; the controller reaches
// nothing else of it.
#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace nebx {
struct AppendedFileRecord;
}

namespace kestrix {

class DownloadProgressView;
class TamiroTelemetry;
enum class AppMessageKind;
struct AstrelDownloadInfo;
struct AstrelImportUserParameters;
struct AstrelPackageInfo;
struct LiveLinkInfo;

class AssetLibraryHost {
public:
    virtual ~AssetLibraryHost() = default;

    // ---- What the imports read and record
    virtual LiveLinkInfo liveLinkInfo() const = 0;
    virtual TamiroTelemetry& telemetry() = 0;
    // The open scene's appended files, as its scene-changes file records them.
    virtual std::vector<nebx::AppendedFileRecord>& importList() = 0;
    // The packages imported into the open scene, by their key (astrelPackageKey); they go with
    // the scene.
    virtual bool packageImported(const QString& key) const = 0;
    virtual void notePackageImported(const QString& key) = 0;

    // ---- Where a package's files go; false when they did not get there.
    // An HDR image as the environment; false without a core, and with the reader's reason in
    // why when the image cannot be read.
    virtual bool setEnvironmentImage(const QString& file, QString& why) = 0;
    // A model appended at the transform (12 floats, all zero for the file's own coordinates).
    virtual bool appendSceneFile(const QString& file, const float transform[12],
                                 nebx::AppendedFileRecord* record) = 0;
    // A material package appended at the transform; its material joins the cache.
    virtual bool appendPackage(const AstrelImportUserParameters& request, const AstrelPackageInfo& package,
                               const float transform[12], bool recordImport,
                               nebx::AppendedFileRecord* record) = 0;

    // ---- Questions, warnings and progress
    // Console mode prints the text and answers consoleAnswer; otherwise the box answers.
    virtual int ask(const QString& title, const QString& text, int buttons, int consoleAnswer,
                    AppMessageKind kind) = 0;
    // A warning with OK; in console mode printed only when printInConsole.
    virtual void warn(const QString& title, const QString& text, bool printInConsole) = 0;
    virtual void status(const QString& text, int timeoutMs, bool processEvents) = 0;
    // The window that follows the downloads; null when the window side gives none.
    virtual std::unique_ptr<DownloadProgressView> downloadView(
        const std::vector<AstrelDownloadInfo>& downloads) = 0;
    // The window shown while an import waits for the service, whose end cancels the import; null
    // when the window side gives none.
    virtual std::unique_ptr<DownloadProgressView> importWaitView(const QString& packageId) {
        (void)packageId;
        return nullptr;
    }
};

}  // namespace kestrix
