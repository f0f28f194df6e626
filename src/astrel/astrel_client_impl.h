// The client of the local asset service: a gRPC channel with its four stubs, a worker thread
// for the service's event streams, and the blocking calls of the GUI thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>
#include <memory>
#include <utility>
#include <vector>

#include "src/astrel/astrel_async_worker.h"
#include "src/astrel/astrel_client.h"
#include "src/astrel/astrel_settings.h"

class QNetworkAccessManager;

namespace content::v1beta2 {
class WaitForImportResponse;
class WaitForAvailabilityStatusChangeResponse;
}  // namespace content::v1beta2

namespace grpc {
class CompletionQueue;
class Status;
}  // namespace grpc

namespace kestrix {

struct AstrelConnection;

// Text for a material document's element content or attribute: &, <, > and " as entities.
QByteArray escapeTsmatText(const QByteArray& text);

// The text a package's path token stands for in its material files: without one leading "\" or
// "/", with "/" for every "\".
QByteArray tokenSearchText(const QString& token);

// The document with every token text replaced by its resolved path (escaped as markup text),
// in one pass: the longest token that matches at a place wins, an inserted path is never looked
// at again, and empty tokens match nothing. A token listed twice takes its first path.
QByteArray replaceTokenTexts(const QByteArray& document,
                             const std::vector<std::pair<QByteArray, QByteArray>>& paths);

class AstrelClientImpl final : public AstrelClient {
public:
    explicit AstrelClientImpl(const AstrelSettings& settings = astrelSettings());
    ~AstrelClientImpl() override;

    QString browserUrl() override;
    QString secureBrowserUrl() override;
    bool checkUserLogin(QString& loginUrl) override;
    bool isServiceOnline(int timeoutMs) override;
    void updateImporter(QString name) override;
    int packageCategory(const QString& packageId) override;
    bool importPackage(bool announce, const QString& packageId, int revision,
                       AstrelImportResult& result) override;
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
    QString importerName() const;
    // The import announced to the service whose echo on the import stream is not passed on.
    void announceImport(const QByteArray& packageId);

private:
    // A new channel and its stubs, swapped in whole: calls in flight keep the old ones.
    void connectService();
    std::shared_ptr<const AstrelConnection> connection() const;
    // The worker thread's routine, started by subscribe(): waits for the channel, serves the
    // import and availability streams, and reconnects when the channel closes.
    void runStreams();
    // Logs the service's state; false for a release this client must not use.
    bool logServiceState();
    // Emits requestImport for a request meant for this process, except our own echo.
    void handleImportRequest(const content::v1beta2::WaitForImportResponse& request);
    void onAvailabilityChange(const content::v1beta2::WaitForAvailabilityStatusChangeResponse& event);
    // One download thread's request for the caller's entry.
    void downloadWorker(AstrelDownloadInfo& entry);

    const AstrelSettings m_settings;
    mutable QMutex m_connectionMutex;
    std::shared_ptr<const AstrelConnection> m_connection;
    std::unique_ptr<grpc::CompletionQueue> m_completionQueue;
    QThread m_workerThread;
    detail::AstrelAsyncWorker m_worker;
    // The importer name and the announcement pair, written by the GUI thread, read by the worker.
    mutable QMutex m_stateMutex;
    bool m_announcedImport = false;
    QByteArray m_announcedPackageId;
    QString m_importerName;
    QByteArray m_importerId;
    QMutex m_downloadMutex;
    QList<AstrelDownloadInfo> m_pendingDownloads;
    QList<AstrelDownloadInfo> m_failedDownloads;
    QNetworkAccessManager* m_network = nullptr;
    bool m_debugTsmatCopies = false;
};

}  // namespace kestrix
