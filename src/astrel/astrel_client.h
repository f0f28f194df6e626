// The asset-library client as the application reaches it: the web interface's addresses, the
// login check, the service probe, the importer name, package categories, imports and package
// downloads. AstrelClientImpl (astrel_client_impl.h) talks to the local service; the tests of the
// application's flows script their own.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kestrix {

// One import request, from a drag, the service or a replayed record.
struct AstrelImportUserParameters {
    QString packageId;
    int32_t revision = 0;  // 0: the current one
    bool triplanarMapping = false;
    bool realWorldScale = false;
};

// Registered under "AstrelImportUserParameters" on the first call (the client's construction
// and the application's start-up): requests travel to the application over queued connections.
int astrelImportUserParametersTypeId();

// What an import gives back: one material document that loads the package's geometry,
// material and lights from absolute paths, the folders of its textures, and how to place it.
struct AstrelImportResult {
    // The package id, ":" and the revision imported (the current one when 0 was asked for).
    QString key;
    QString name;
    QByteArray tsmatText;
    // The folders of the package's textures and assets, ";"-separated, each once.
    QString searchPaths;
    int32_t category = 0;  // 0 to 4, kAstrelMaterialCategory for materials
    float origin[3] = {0, 0, 0};
    float textureWidthCm = 0, textureHeightCm = 0;
    // Placement hints from the package's tags "Wall" and "Ceiling".
    bool wall = false, ceiling = false;
    // False when the service did not resolve the package's files (the call failed or answered
    // no path): the document then names them by their tokens, which load nothing.
    bool filesResolved = true;
    // The representation's geometry: the service's token for it (empty when it has none) and
    // the file the document loads it from (empty when the service gave no path for it).
    QString geometryToken, geometryFile;
    // The representation's material file as resolved, and why it gives no materials (empty when
    // it reads or the representation names none).
    QString materialFile, materialProblem;
    // The representation's textures as resolved, in order (an HDRI package's image is one).
    QStringList textureFiles;
    // Why a failed import failed, in the user's words, when the service is to blame (it cannot
    // be reached or did not answer in time); empty for a failure the log explains.
    QString problem;
    // The import failed because cancelImport() ended it.
    bool cancelled = false;
};

// A package that must be downloaded before a replay; key is the package id and the revision
// joined by ":".
struct AstrelDownloadInfo {
    QString key;
    QString name;
    // Why the download failed, shown with the entry; empty while all is well. The wait for a
    // failed entry ends.
    QString errorText;
    uint64_t totalSize = 0;  // 0 when the service gave none
    uint64_t downloadedSize = 0;
};

// The client's own end of a download: the service gave a size and all of it is in. A size of 0
// is no size, so an entry without one is not complete.
bool astrelDownloadComplete(const AstrelDownloadInfo& d);

// The category the asset library files material packages under, and HDR environments.
inline constexpr int32_t kAstrelMaterialCategory = 4;
inline constexpr int32_t kAstrelHdriCategory = 3;

class AstrelClient : public QObject {
    Q_OBJECT
public:
    // The plain-HTTP and the HTTPS address of the service's web interface, with this
    // application's importer id.
    virtual QString browserUrl() = 0;
    virtual QString secureBrowserUrl() = 0;
    // True when the user is signed in; otherwise loginUrl may have been given the sign-in page.
    virtual bool checkUserLogin(QString& loginUrl) = 0;
    // Whether the service answers within the time; a negative time never waits.
    virtual bool isServiceOnline(int timeoutMs) = 0;
    // The name under which the service lists this application (the scene's name).
    virtual void updateImporter(QString name) = 0;
    // The package's category (0 to 4; 4: materials), 0 when unknown.
    virtual int packageCategory(const QString& packageId) = 0;
    // Imports the package's files into the local library; false when it failed. It may run on a
    // thread of its own while the window waits.
    virtual bool importPackage(bool announce, const QString& packageId, int revision,
                               AstrelImportResult& result) = 0;
    // Ends the import under way (on another thread), or the next to start, as soon as it can:
    // it then fails with result.cancelled set. The cancel holds until clearImportCancel(), so
    // that one made before the import's first step still ends it; safe from any thread.
    virtual void cancelImport() {}
    // Forgets a cancel: called before an import starts, never while one runs.
    virtual void clearImportCancel() {}
    // True when the package must be downloaded first; info then describes the download.
    virtual bool packageDownloadInfo(const QString& packageId, int revision, AstrelDownloadInfo& info) = 0;
    // Asks for every download; false when a request failed (its entry then says why).
    virtual bool startDownloads(std::vector<AstrelDownloadInfo>& downloads) = 0;
    // Refreshes downloaded (and failed) of each entry.
    virtual void updateDownloadProgress(std::vector<AstrelDownloadInfo>& downloads) = 0;

    // Whether the service's process runs; the flows' fakes script it.
    virtual bool serviceRunning();

Q_SIGNALS:
    // Starts the worker's streaming loop; emitted once by the client's construction.
    void subscribe();
    // The service asks this application to import a package (emitted on the worker thread).
    void requestImport(AstrelImportUserParameters importParams);
};

// Whether the asset service's process runs (its image name from the settings).
bool findServiceProcess();

// Reads a package key "id:revision" back: exactly one colon gives the id before it and the
// revision after it (0 when that is no unsigned decimal number); any other key is all id, with
// revision 0.
void splitPackageKey(const QString& key, QString& id, uint32_t& revision);

}  // namespace kestrix

Q_DECLARE_METATYPE(kestrix::AstrelImportUserParameters)
