// The asset-library client as the application's import flows reach it: sign-in, package
// categories, imports, download information and downloads. The real client and its service
// come later; defaultAstrelClient() stands in for them and reports the service offline.
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrix {

// One import request, from a drag, the service or a replayed record.
struct AstrelImportUserParameters {
    QString packageId;
    uint32_t revision = 0;  // 0: the current one
    bool triplanarMapping = false;
    bool realWorldScale = false;
};

// Registered under "AstrelImportUserParameters" on the first call (the application's start-up):
// requests travel to the application over queued connections.
int astrelImportUserParametersTypeId();

// What an import gives back: the files of the package's representation and their description,
// and the two up-axis hints for the placement.
struct AstrelImportResult {
    QString files[4];
    bool placementHints[2] = {false, false};
};

// A package that must be downloaded before a replay; key is the package id and the revision
// joined by ":".
struct AstrelDownloadInfo {
    QString key;
    QString name;
    int64_t size = 0;
    int64_t downloaded = 0;
    // Set by the client when the download failed; the wait for it then ends.
    bool failed = false;
    // Why it failed, shown with the entry; empty while all is well.
    QString error;
};

// The category the asset library files material packages under.
inline constexpr int32_t kAstrelMaterialCategory = 4;

class AstrelClient {
public:
    virtual ~AstrelClient() = default;
    // Whether the asset-library service process runs.
    virtual bool serviceRunning() = 0;
    // Whether the service answers within the time; the default asks whether it runs.
    virtual bool isServiceOnline(int timeoutMs) {
        (void)timeoutMs;
        return serviceRunning();
    }
    // True when the user is signed in; otherwise signInUrl may hold the sign-in page.
    virtual bool checkUserLogin(QString& signInUrl) = 0;
    // The service's secure web interface, opened when no sign-in page was given.
    virtual QString secureBrowserUrl() = 0;
    // The package's category, -1 when unknown.
    virtual int32_t packageCategory(const QString& packageId) = 0;
    // Imports the package's files into the local library; false when it failed.
    virtual bool importPackage(bool tellService, const QString& packageId, uint32_t revision,
                               AstrelImportResult& result) = 0;
    // True when the package must be downloaded first; info then describes the download.
    virtual bool packageDownloadInfo(const QString& packageId, uint32_t revision, AstrelDownloadInfo& info) = 0;
    virtual void startDownloads(const std::vector<AstrelDownloadInfo>& downloads) = 0;
    // Refreshes downloaded (and failed) of each entry.
    virtual void updateDownloadProgress(std::vector<AstrelDownloadInfo>& downloads) = 0;
};

// The client of a build without the asset-library service: offline, signed out, nothing to
// import or download.
std::shared_ptr<AstrelClient> defaultAstrelClient();

// Reads a dragged request {"id": ..., "options": {"triplanarMapping": bool, "realWorldScale": bool}};
// false (and request cleared) for anything else: not an object, no string "id", other member
// types, more than 64 KiB.
bool parseAstrelImportRequest(const std::string& text, AstrelImportUserParameters& request);

// The imported-package key: the package id, with "T" appended for triplanar mapping.
QString astrelPackageKey(const AstrelImportUserParameters& request);

}  // namespace kestrix

Q_DECLARE_METATYPE(kestrix::AstrelImportUserParameters)
