// The client of the local asset service: a gRPC channel with its four stubs, a worker thread
// for the service's event streams, and the blocking calls of the GUI thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "src/astrel/astrel_async_worker.h"
#include "src/astrel/astrel_client.h"
#include "src/astrel/astrel_settings.h"

class QNetworkAccessManager;

namespace content::v1beta2 {
class FindPackageByIdResponse;
class Representation;
class ResolveFilePathsResponse;
class WaitForImportResponse;
class WaitForAvailabilityStatusChangeResponse;
}  // namespace content::v1beta2

namespace grpc {
class ClientContext;
class CompletionQueue;
class Status;
}  // namespace grpc

namespace kestrix {

struct AstrelConnection;

// Why a package's material or light file adds nothing to the import's document ("cannot be
// opened", "holds no complete <tsmat> element"); empty when its definitions are taken.
QString tsmatFileProblem(const QString& path);

// Text for a material document's element content or attribute: &, <, > and " as entities.
QByteArray escapeTsmatText(const QByteArray& text);

// The text a package's path token stands for in its material files: without one leading "\" or
// "/", with "/" for every "\".
QByteArray tokenSearchText(const QString& token);

// The document with every token text replaced by its resolved path (escaped as markup text),
// in one pass: the longest token that matches at a place wins, an inserted path is never looked
// at again, and empty tokens match nothing. A token listed twice takes its first path. Only
// element text is replaced: tags, their attributes and tokens with markup in them are left.
QByteArray replaceTokenTexts(const QByteArray& document,
                             const std::vector<std::pair<QByteArray, QByteArray>>& paths);

// The representation an import uses: the first for high detail, else the first for medium, else
// the first of all; null for an empty list.
const content::v1beta2::Representation* chooseRepresentation(
    const std::vector<const content::v1beta2::Representation*>& representations);

// A representation's files as an import lists them: geometry, material, light, its textures,
// then its assets; what is absent reads empty and keeps its place.
std::vector<QString> representationFiles(const content::v1beta2::Representation& representation);

// Puts the answer's absolute paths, in order, in place of the non-empty entries of files (a path
// the service could not resolve is logged and still taken); entries past the answer's end keep
// their token. Returns how many entries were replaced.
int applyResolvedPaths(const content::v1beta2::ResolveFilePathsResponse& answer, std::vector<QString>& files);

// The material document of an import: built from the first three files (geometry, material,
// light), then with the representation's texture and asset tokens replaced by the first
// `resolved` non-empty entries from position 3 on (none when the paths were not resolved), each
// token found as it is or escaped as element text; folders gets the folders of those entries,
// each once, in order.
QByteArray importDocument(const content::v1beta2::Representation& representation,
                          const std::vector<QString>& files, int resolved, bool zUp, const float pivot[3],
                          QStringList& folders);

// Whether a request of the import stream is for this process (pid) and names a package UUID.
bool acceptsImportRequest(const content::v1beta2::WaitForImportResponse& request, uint32_t pid);

// The index of the pending download an availability event is about: the first whose key is the
// event's package id and ":"; -1 for none and for an empty id.
int matchingDownload(const QList<AstrelDownloadInfo>& pending,
                     const content::v1beta2::WaitForAvailabilityStatusChangeResponse& event);

// The name of a debug copy of an import's document: "kestrix_" and the package name with spaces
// and characters a file name cannot hold as "_".
QString debugTsmatFileName(const QString& packageName);

// A blocking call's context: the settings' limit for an answer, from now.
void setCallLimit(grpc::ClientContext& context, const AstrelSettings& settings);

// The longest the client's channel waits between attempts to reach the service, give or take
// gRPC's jitter of a fifth (its own backoff grows to two minutes): the service runs on this
// machine, and one that was restarted is found again this soon after it is up, however long it
// was away.
constexpr int kAstrelReconnectMs = 1000;

// When the client first reaches for its service: the window's client at once, to take the
// service's import requests; a job's on the first call that needs a package, so that a job that
// needs none never talks to the service.
enum class AstrelStreamStart { AtConstruction, OnFirstCall };

class AstrelClientImpl final : public AstrelClient {
public:
    explicit AstrelClientImpl(const AstrelSettings& settings = astrelSettings(),
                              AstrelStreamStart streamStart = AstrelStreamStart::AtConstruction);
    ~AstrelClientImpl() override;

    QString browserUrl() override;
    QString secureBrowserUrl() override;
    bool checkUserLogin(QString& loginUrl) override;
    bool isServiceOnline(int timeoutMs) override;
    void updateImporter(QString name) override;
    int packageCategory(const QString& packageId) override;
    bool importPackage(bool announce, const QString& packageId, int revision,
                       AstrelImportResult& result) override;
    void cancelImport() override;
    void clearImportCancel() override;
    bool packageDownloadInfo(const QString& packageId, int revision, AstrelDownloadInfo& info) override;
    bool startDownloads(std::vector<AstrelDownloadInfo>& downloads) override;
    void updateDownloadProgress(std::vector<AstrelDownloadInfo>& downloads) override;

    // The one material document of an imported package: units and up axis, the geometry node
    // (when geometryPath is set) with the pivot, then the definitions of the material and the
    // light file. Reads the two files, writes nothing.
    static QByteArray rewriteMaterialFile(const QString& geometryPath, const QString& materialPath,
                                          const QString& lightPath, bool zUp, const float pivot[3]);

    // True for an OK status; otherwise logs "Astrel RPC <operation> error #<code>: <message>".
    static bool logRpcError(const grpc::Status& status, const char* operation);

    QByteArray importerId() const { return m_importerId; }
    // Whether the worker serves the service's streams (and connects to the service).
    bool streamsStarted() const { return m_streamsStarted.load(); }
    QString importerName() const;
    // The import announced to the service whose echo on the import stream is not passed on.
    void announceImport(const QByteArray& packageId);

private:
    // A new channel and its stubs, swapped in whole: calls in flight keep the old ones.
    void connectService();
    std::shared_ptr<const AstrelConnection> connection() const;
    // Starts connecting and the worker's streams, once.
    void startStreams();
    // True for an OK status. A failure is logged as logRpcError does; the first of a run of
    // calls that cannot reach the service also says so in words (on a job's standard error),
    // the rest of the run in the log alone.
    bool callSucceeded(const grpc::Status& status, const char* operation);
    // The service's record of the package (revision 0: its current one), the cache's answer
    // allowed; false when the call failed, as callSucceeded says. Starts the streams.
    bool findPackage(const QString& packageId, int revision,
                     content::v1beta2::FindPackageByIdResponse& response);
    // The worker thread's routine, started by subscribe(): waits for the channel, serves the
    // import and availability streams, and reconnects when the channel closes.
    void runStreams();
    // Logs the service's state; false for a release this client must not use.
    bool logServiceState();
    // Emits requestImport for a request meant for this process, except our own echo.
    void handleImportRequest(const content::v1beta2::WaitForImportResponse& request);
    void onAvailabilityChange(const content::v1beta2::WaitForAvailabilityStatusChangeResponse& event);
    // A call of the import: it owns the call's context, with the settings' limit for an answer
    // from now, which cancelImport() ends while the object lives.
    class ImportCall;
    // The import's call about to be made, which cancelImport() ends; one made after the cancel
    // is cancelled at once. Null when the call is done.
    void trackImportCall(grpc::ClientContext* context);
    bool importCancelled();
    // As callSucceeded, for the calls an import cannot do without: the status code of the first
    // that fails is kept, for the import's problem.
    bool importCallSucceeded(const grpc::Status& status, const char* operation);
    // The local part of an import: the package, its representation, placement and texture size,
    // the resolved paths and the material document.
    bool importPipeline(const QString& packageId, int revision, AstrelImportResult& result);
    // Resolves the non-empty entries of files in place; false when the service answered no path.
    // replaced (when given) tells how many leading non-empty entries were resolved.
    bool resolveFilePaths(const QByteArray& packageId, int revision, std::vector<QString>& files,
                          int* replaced = nullptr);
    // One download thread's request for the caller's entry.
    void downloadWorker(AstrelDownloadInfo& entry);

    const AstrelSettings m_settings;
    mutable QMutex m_connectionMutex;
    std::shared_ptr<const AstrelConnection> m_connection;
    std::unique_ptr<grpc::CompletionQueue> m_completionQueue;
    QThread m_workerThread;
    std::atomic<bool> m_streamsStarted{false};
    std::atomic<bool> m_unreachableSaid{false};
    // Set by the worker while its availability stream is open.
    std::atomic<bool> m_availabilityOpen{false};
    detail::AstrelAsyncWorker m_worker;
    // The importer name and the announcement pair, written by the GUI thread, read by the worker.
    mutable QMutex m_stateMutex;
    bool m_announcedImport = false;
    QByteArray m_announcedPackageId;
    // Announcements the service took whose echo had not come when the import stopped waiting:
    // the package id and when the wait ended. Such an echo, which names no options, would
    // otherwise come back as a request of the service, and import a triplanar drag a second
    // time as a plain one.
    std::vector<std::pair<QByteArray, int64_t>> m_lateEchoes;
    QString m_importerName;
    QByteArray m_importerId;
    QMutex m_downloadMutex;
    QList<AstrelDownloadInfo> m_pendingDownloads;
    QList<AstrelDownloadInfo> m_failedDownloads;
    // The import under way: its call in flight, whether it was cancelled, and the status code
    // of its first failed call it cannot do without (0: none). Under the mutex a cancel and a
    // call's tracking do not interleave: the call either sees the cancel or is ended by it.
    QMutex m_importMutex;
    grpc::ClientContext* m_importCall = nullptr;
    bool m_importCancelled = false;
    int m_importFailure = 0;
    QNetworkAccessManager* m_network = nullptr;
    bool m_debugTsmatCopies = false;
};

}  // namespace kestrix
