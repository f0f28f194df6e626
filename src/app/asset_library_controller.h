// AssetLibraryController: the asset library as the application reaches it. It holds the
// library's client, imports packages (de-duplicated per scene, placed by their up-axis hints
// and recorded for the scene-changes file), takes the library service's own requests, has the
// missing packages of a replayed scene downloaded, and counts the asset browser's use. It
// reaches the application only through its host.
#pragma once

#include <Qt>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "src/app/astrel_client.h"
#include "src/app/host_part.h"

namespace nebx {
struct AppendedFileRecord;
}

namespace kestrix {

class AssetLibraryHost;

// The turn (3x3, by rows) that an imported package's placement hint asks for, applied in the
// package's own axes: a half turn about X for a ceiling package, a quarter turn about X and a
// half turn about the vertical for a wall package; null for neither.
using AstrelPlacementTurn = const float (*)[3];
AstrelPlacementTurn astrelPlacementTurn(const AstrelImportResult& result);

class AssetLibraryController : private HostPart<AssetLibraryHost> {
public:
    using HostPart::HostPart;

    // The library's client, made on first use (the stand-in of a build without the service);
    // replaceable for tests, as are the external browser and the download stall time.
    void setClient(std::shared_ptr<AstrelClient> client) { m_client = std::move(client); }
    AstrelClient& client();
    void setExternalBrowser(std::function<void(const QString& url)> open) { m_openUrl = std::move(open); }
    // Downloads that make no progress for this long end the wait (failed).
    void setDownloadStallMs(int64_t ms) { m_downloadStallMs = ms; }

    bool isMaterialPackage(const QString& packageId);
    // Imported into the open scene under that key (astrelPackageKey).
    bool packageImported(const QString& key) const;
    // transform: 12 floats, all zero for no placement; record: the record being replayed, or null.
    // Outside console mode a request of the user (no record) waits for the service on another
    // thread while the window's events run, under a window that cancels it; the scene changes
    // only once the answers are in. A second request meanwhile is refused.
    bool importAsset(const AstrelImportUserParameters& request, const float transform[12], bool recordImport,
                     bool batch, nebx::AppendedFileRecord* record, bool tellService);
    // The library service's request: refused during live link; a failure is shown.
    void onImportRequest(const AstrelImportUserParameters& request);
    // Tells the user why the last import, of packageId, failed: the service's problem when it is
    // to blame, else where to look; nothing after a cancel.
    void tellImportFailure(const QString& packageId);
    // Whether an import waits for the service now.
    bool importing() const { return m_importing; }
    // Signs in and downloads the missing packages, asking first outside console mode; the wait
    // ends when all are complete, one failed, the window closed or nothing moved for the stall
    // time.
    void ensurePackages(std::vector<AstrelDownloadInfo>& missing, int64_t totalBytes);
    // The asset browser shown in, or moved to, that dock area; counted only with usage
    // statistics.
    void onBrowserDocked(Qt::DockWidgetArea area);

private:
    // Appends or applies an imported package's files; a package appended here is recorded by
    // the append itself (recorded set), the rest by the caller.
    bool placeAsset(const AstrelImportUserParameters& request, const AstrelImportResult& result,
                    const float transform[12], bool recordImport, nebx::AppendedFileRecord* record,
                    bool& recorded);
    // The client's import, on a thread of its own while this one runs its events (inWindow), or
    // on this thread.
    bool fetchPackage(const AstrelImportUserParameters& request, bool tellService, bool inWindow,
                      AstrelImportResult& result);

    std::shared_ptr<AstrelClient> m_client;
    std::function<void(const QString&)> m_openUrl;  // null: the system's browser
    int64_t m_downloadStallMs = 60000;
    bool m_importing = false;
    // How the last import failed: cancelled, or the service's problem (empty: see the log).
    bool m_lastCancelled = false;
    QString m_lastProblem;
};

}  // namespace kestrix
