/*
 * Carries out imports and package queries as blocking gRPC calls on the caller's thread, while a
 * worker thread keeps two server streams open for import requests and availability changes. Both
 * sides take the current connection through connection(), which hands out a shared snapshot, so
 * the worker can replace it after a failure while calls still use the old one. m_stateMutex guards
 * the importer name and the bookkeeping of announced imports, m_importMutex the call under way,
 * its cancel flag and the first failure. The streams are started once, at construction or on the
 * first need.
 */
#include "src/astrel/astrel_client_impl.h"

#include <grpcpp/grpcpp.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/os/safe_open.h"
#include "src/astrel/astrel_connection.h"
#include "sdkutils/log/log.h"
#include "v1beta2/application_state_api.grpc.pb.h"
#include "v1beta2/import_api.grpc.pb.h"
#include "v1beta2/packages_api.grpc.pb.h"
#include "v1beta2/path_api.grpc.pb.h"

namespace kestrix {

namespace v1 = content::v1beta2;

namespace {

// The version the service sees of this application.
constexpr int kVersionMajor = 2, kVersionMinor = 0, kVersionPatch = 1;
// The only blocking call with a limit of its own; the others go by the settings' callLimitMs.
constexpr auto kUpdateImporterDeadline = std::chrono::seconds(1);
// How long an echo that missed the announcement's wait is still recognised.
constexpr int64_t kLateEchoMs = 10000;

// Monotonic, so a change of the system's clock neither expires a late echo early nor keeps it
// longer.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A blocking call's context: its deadline counts from now.
void setDeadline(grpc::ClientContext& context, std::chrono::milliseconds span) {
    // gRPC takes the deadline as a point in time, not a span: a context prepared long before its
    // call has already used up part of its time.
    context.set_deadline(std::chrono::system_clock::now() + span);
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The first tag label that names a category decides.
int packageCategoryOf(const v1::Package& package) {
    // Labels are compared exactly and in the package's own order: the tags "Wall", "HDRIs",
    // "Materials" give 3, because "Wall" names no category and "HDRIs" comes before "Materials".
    for (const v1::Tag& tag : package.details().tags()) {
        const std::string& label = tag.presentation().label();
        if (label == "3D Models") return 1;
        if (label == "Lighting") return 2;
        if (label == "HDRIs") return 3;
        if (label == "Materials") return 4;
    }
    return 0;
}

}  // namespace

void setCallLimit(grpc::ClientContext& context, const AstrelSettings& settings) {
    setDeadline(context, std::chrono::milliseconds(settings.callLimitMs));
}

// The order of the steps matters: the connection exists before the worker thread can ask for it,
// and subscribe() is connected before startStreams() can emit it. A signal emitted without its
// connection would be lost, and startStreams() lets no second one through.
AstrelClientImpl::AstrelClientImpl(const AstrelSettings& settings, AstrelStreamStart streamStart)
    : m_settings(settings), m_completionQueue(std::make_unique<grpc::CompletionQueue>()), m_worker(this) {
    astrelImportUserParametersTypeId();
    connectService();
    m_network = new QNetworkAccessManager(this);
    m_importerName = "empty";
    m_importerId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The worker has no parent, which moveToThread() requires, and it is moved by the thread it
    // still lives in, as an object can only be pushed to another thread, not pulled.
    m_worker.moveToThread(&m_workerThread);
    m_workerThread.start(QThread::InheritPriority);
    // The worker as context puts runStreams() on its thread. The loop then occupies that thread's
    // event loop until it returns.
    connect(
        this, &AstrelClient::subscribe, &m_worker, [this] { runStreams(); }, Qt::QueuedConnection);
    m_debugTsmatCopies = !qEnvironmentVariable("NEBX_DEBUG_ASTREL_TSMAT").isEmpty();
    if (streamStart == AstrelStreamStart::AtConstruction) startStreams();
}

void AstrelClientImpl::startStreams() {
    // The exchange lets only the first caller through, from whichever thread, so the methods that
    // need the service may all call this without queueing a second loop.
    if (m_streamsStarted.exchange(true)) return;
    // Starts connecting; the worker reads the answer.
    connection()->channel->WaitForConnected(std::chrono::system_clock::now());
    Q_EMIT subscribe();
}

// The worker must be gone before the queue is touched. quit() alone ends only an idle event loop,
// while a running runStreams() has to see the interruption request, after which it drops and
// drains its own streams. Once wait() returns, no other thread takes events from the queue.
AstrelClientImpl::~AstrelClientImpl() {
    m_workerThread.requestInterruption();
    m_workerThread.quit();
    m_workerThread.wait();
    // A completion queue must be shut down and emptied before it is destroyed. After Shutdown(),
    // Next() still hands out what is pending and returns false once nothing is left, which ends
    // the loop.
    m_completionQueue->Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (m_completionQueue->Next(&tag, &ok)) {
    }
}

// Builds the channel and its four stubs completely before publishing them under the lock in one
// step, so a reader gets either the old set or the new one, never a mixture. Called by the
// constructor and, after each lost connection, by the worker.
void AstrelClientImpl::connectService() {
    auto next = std::make_shared<AstrelConnection>();
    // A connection on this machine is cheap to try: every attempt after a failed one comes within
    // the bound, not after the default backoff that grows towards minutes.
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kAstrelReconnectMs);
    arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kAstrelReconnectMs);
    next->channel = grpc::CreateCustomChannel(utf8(m_settings.serviceAddress),
                                              grpc::InsecureChannelCredentials(), arguments);
    next->state = v1::ApplicationStateAPI::NewStub(next->channel);
    next->imports = v1::ImportAPI::NewStub(next->channel);
    next->packages = v1::PackagesAPI::NewStub(next->channel);
    next->paths = v1::PathAPI::NewStub(next->channel);
    QMutexLocker lock(&m_connectionMutex);
    m_connection = next;
}

// The returned copy keeps its channel and stubs alive for as long as the holder needs them, even
// if the worker replaces m_connection meanwhile. A sequence of calls that should share one channel
// takes a single copy and reuses it, as importPipeline() does for its queries.
std::shared_ptr<const AstrelConnection> AstrelClientImpl::connection() const {
    QMutexLocker lock(&m_connectionMutex);
    return m_connection;
}

// Returns true for OK, so that it can wrap a call directly. It reports every failure;
// callSucceeded() is the variant that holds back repeated reports of an unreachable service.
bool AstrelClientImpl::logRpcError(const grpc::Status& status, const char* operation) {
    if (status.ok()) return true;
    logError("Astrel RPC %s error #%d: %s", operation, int(status.error_code()),
             status.error_message().c_str());
    return false;
}

// An unreachable service is announced in full once, until a call succeeds and resets
// m_unreachableSaid. Three UNAVAILABLE failures in a row give one full message and three log-only
// lines. Other errors are reported each time and leave the flag as it is.
bool AstrelClientImpl::callSucceeded(const grpc::Status& status, const char* operation) {
    if (status.ok()) {
        m_unreachableSaid = false;
        return true;
    }
    if (status.error_code() != grpc::StatusCode::UNAVAILABLE) return logRpcError(status, operation);
    if (!m_unreachableSaid.exchange(true))
        logError(
            "The asset service cannot be reached at %s (%s): its packages cannot be looked up, "
            "downloaded or imported",
            utf8(m_settings.serviceAddress).c_str(), status.error_message().c_str());
    const LogOnlyScope logOnly;
    return logRpcError(status, operation);
}

// Returns a copy made under the lock, as updateImporter() may replace the name while another
// thread builds a request from it.
QString AstrelClientImpl::importerName() const {
    QMutexLocker lock(&m_stateMutex);
    return m_importerName;
}

// Must run before the Import call goes out: the echo can reach the worker before that call
// returns, and handleImportRequest() recognises it by these two fields. They change under one
// lock, so the worker never sees the flag with the id of an earlier import.
void AstrelClientImpl::announceImport(const QByteArray& packageId) {
    QMutexLocker lock(&m_stateMutex);
    m_announcedImport = true;
    m_announcedPackageId = packageId;
}

// Each arg() fills the lowest-numbered marker left, wherever it occurs, so the first three calls
// put 2.0.1 into both version texts and the fourth adds the importer id.
QString AstrelClientImpl::browserUrl() {
    return m_settings.browserBase +
           QString(
               "/?utm_campaign=astrel&utm_source=Kestrix+%1.%2.%3&utm_medium=Kestrix+%1.%2.%3"
               "&importer_id=%4")
               .arg(kVersionMajor)
               .arg(kVersionMinor)
               .arg(kVersionPatch)
               .arg(QString::fromLatin1(m_importerId));
}

// Cuts the plain base off by its length and puts the HTTPS base in front of the rest, so path and
// query stay the same in both addresses. This relies on browserUrl() beginning with browserBase
// unchanged.
QString AstrelClientImpl::secureBrowserUrl() {
    return m_settings.secureBrowserBase + browserUrl().mid(m_settings.browserBase.size());
}

// loginUrl is written only when the answer is a 401 whose body starts with one of the configured
// prefixes. A request that does not finish within loginLimitMs counts as not signed in and leaves
// loginUrl alone.
bool AstrelClientImpl::checkUserLogin(QString& loginUrl) {
    QNetworkReply* reply = m_network->get(QNetworkRequest(QUrl(m_settings.userInfoUrl)));
    QElapsedTimer timer;
    timer.start();
    // No user input meanwhile; other queued work of this thread (a requestImport) may run.
    while (!reply->isFinished() && timer.elapsed() < m_settings.loginLimitMs) {
        // The reply makes progress through this thread's event loop, so sleeping alone would run
        // into the limit every time.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
    bool signedIn = false;
    if (reply->isFinished()) {
        signedIn = reply->error() == QNetworkReply::NoError;
        if (!signedIn && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401) {
            const QString body = QString::fromUtf8(reply->readAll());
            for (const QString& prefix : m_settings.loginUrlPrefixes) {
                // An empty prefix would match every body and turn any 401 text into the sign-in
                // address.
                if (!prefix.isEmpty() && body.startsWith(prefix)) {
                    loginUrl = body;
                    break;
                }
            }
        }
    }
    // Deletion waits for the event loop, as events for the reply may still be queued. A request
    // that ran into the limit is ended along with its reply.
    reply->deleteLater();
    return signedIn;
}

bool AstrelClientImpl::isServiceOnline(int timeoutMs) {
    // Asked by the asset browser: a window opened by the job runner, whose client starts on
    // its first need, registers now, so that the browser's imports reach it.
    startStreams();
    const std::shared_ptr<const AstrelConnection> c = connection();
    // With the process running, the channel gets up to timeoutMs to come up, because it may still
    // be connecting. A negative timeout only reads the state; GetState(false) does not ask the
    // channel to connect.
    if (findServiceProcess()) {
        const bool ready = timeoutMs < 0 ? c->channel->GetState(false) == GRPC_CHANNEL_READY
                                         : c->channel->WaitForConnected(std::chrono::system_clock::now() +
                                                                        std::chrono::milliseconds(timeoutMs));
        if (!ready) logError("Astrel error: PelmarService is online but failed to connect");
        return ready;
    }
    // A channel that is ready counts even when the process was not found. There is no wait in this
    // branch, whatever timeoutMs says.
    const bool ready = c->channel->GetState(false) == GRPC_CHANNEL_READY;
    if (!ready) logError("Astrel error: PelmarService is not online");
    return ready;
}

void AstrelClientImpl::updateImporter(QString name) {
    {
        // Held for the assignment alone: the network call below can take up to a second, and the
        // worker needs this lock to register and to handle requests.
        QMutexLocker lock(&m_stateMutex);
        m_importerName = name;
    }
    // The worker's registration carries the name: until the channel is up there is nobody to
    // tell, and a job's client that needs no package never connects. The name is set first, so
    // that a registration made after this look takes it.
    if (!m_streamsStarted || connection()->channel->GetState(false) != GRPC_CHANNEL_READY) return;
    v1::UpdateImporterRequest request;
    request.set_id(m_importerId.toStdString());
    request.set_name(utf8(name));
    v1::UpdateImporterResponse response;
    grpc::ClientContext context;
    setDeadline(context, kUpdateImporterDeadline);
    // Nothing depends on the answer: without the asset library's service (on most machines)
    // every scene load would otherwise tell a console job's standard error of a failure that is
    // not the job's. The log keeps it.
    const LogOnlyScope logOnly;
    // Goes past callSucceeded(), which under the log-only scope would spend the once-only message
    // about an unreachable service where a console user does not see it.
    logRpcError(connection()->imports->UpdateImporter(&context, request, &response), "UpdateImporter");
}

// Leaves the revision field unset for 0, the value that stands for the current revision. The
// response holds an answer only when this returns true.
bool AstrelClientImpl::findPackage(const QString& packageId, int revision,
                                   v1::FindPackageByIdResponse& response) {
    startStreams();
    v1::FindPackageByIdRequest request;
    request.set_id(utf8(packageId));
    if (revision != 0) request.set_revision_number(uint32_t(revision));
    grpc::ClientContext context;
    setCallLimit(context, m_settings);
    context.AddMetadata("x-cache", "true");
    return callSucceeded(connection()->packages->FindPackageById(&context, request, &response),
                         "FindPackageById");
}

// A failed lookup and a package without a known label both give 0, so the caller cannot tell them
// apart from the number.
int AstrelClientImpl::packageCategory(const QString& packageId) {
    v1::FindPackageByIdResponse response;
    return findPackage(packageId, 0, response) ? packageCategoryOf(response.package()) : 0;
}

// Ties a call's context to the cancel: while the object lives, cancelImport() can reach the
// context from another thread. The destructor's body withdraws the pointer before the context
// member is destroyed, so TryCancel() never meets a dead context. m_importCall holds one pointer,
// so two of these must not overlap: the second would hide the first, and the end of either would
// clear the entry. Hence the narrow scopes around the import's calls.
class AstrelClientImpl::ImportCall {
public:
    explicit ImportCall(AstrelClientImpl& client) : m_client(client) {
        setCallLimit(context, client.m_settings);
        client.trackImportCall(&context);
    }
    ~ImportCall() { m_client.trackImportCall(nullptr); }
    ImportCall(const ImportCall&) = delete;
    ImportCall& operator=(const ImportCall&) = delete;

    grpc::ClientContext context;

private:
    AstrelClientImpl& m_client;
};

// Looks at the flag under the same lock that cancelImport() takes, so no cancel falls between the
// two: one made earlier is applied here, one made later finds m_importCall. A context cancelled
// before its call starts makes that call fail once it does start.
void AstrelClientImpl::trackImportCall(grpc::ClientContext* context) {
    QMutexLocker lock(&m_importMutex);
    m_importCall = context;
    if (context && m_importCancelled) context->TryCancel();
}

// The flag is set even when no call is under way, for the next trackImportCall() or
// importCancelled() to find. Holding the lock during TryCancel() keeps the destructor of
// ImportCall from ending the context's life meanwhile.
void AstrelClientImpl::cancelImport() {
    QMutexLocker lock(&m_importMutex);
    m_importCancelled = true;
    if (m_importCall) m_importCall->TryCancel();
}

void AstrelClientImpl::clearImportCancel() {
    QMutexLocker lock(&m_importMutex);
    m_importCancelled = false;
}

bool AstrelClientImpl::importCancelled() {
    QMutexLocker lock(&m_importMutex);
    return m_importCancelled;
}

// Keeps the first failure only, since that is the one importPackage() explains to the user; 0
// means none so far. The announcement and the hints go through callSucceeded() instead, so that
// their failure is not taken for the import's.
bool AstrelClientImpl::importCallSucceeded(const grpc::Status& status, const char* operation) {
    if (callSucceeded(status, operation)) return true;
    QMutexLocker lock(&m_importMutex);
    if (m_importFailure == 0) m_importFailure = int(status.error_code());
    return false;
}

// Works in three parts: the optional announcement with the wait for its echo, the pipeline, and
// the verdict that fills result.cancelled and result.problem. A failed announcement or a missing
// echo does not stop the pipeline; a cancel does, at whatever point it comes.
bool AstrelClientImpl::importPackage(bool announce, const QString& packageId, int revision,
                                     AstrelImportResult& result) {
    startStreams();
    {
        // The cancel is the caller's to clear: it may come before this first step.
        QMutexLocker lock(&m_importMutex);
        // Without this an UNAVAILABLE from an earlier import would be given as the reason for this
        // one.
        m_importFailure = 0;
    }
    if (announce) {
        // The worker passes on every request but the echo of this one.
        announceImport(packageId.toUtf8());
        v1::ImportRequest request;
        request.set_package_id(utf8(packageId));
        request.set_revision_number(uint32_t(revision));
        request.mutable_importer()->set_name(utf8(importerName()));
        request.mutable_importer()->set_importer_id(m_importerId.toStdString());
        request.mutable_importer()->set_process_id(uint32_t(QCoreApplication::applicationPid()));
        v1::ImportResponse response;
        bool sent = false;
        {
            // The block ends the tracking before the wait for the echo begins and leaves
            // m_importCall free for the pipeline's calls.
            ImportCall call(*this);
            // The import goes on without the service's word on it.
            sent = callSucceeded(connection()->imports->Import(&call.context, request, &response), "Import");
        }
        // Locks for each look only: holding m_stateMutex through the wait would keep the worker
        // from clearing the flag that the wait is for.
        const auto announced = [this] {
            QMutexLocker lock(&m_stateMutex);
            return m_announcedImport;
        };
        if (sent) {
            bool waiting = announced();
            // At most 99 sleeps of a millisecond, so about a tenth of a second; the worker ends
            // the wait early by clearing m_announcedImport.
            for (int test = 1; waiting && test < 100; ++test) {
                QThread::msleep(1);
                waiting = announced();
            }
            if (waiting) logWarning("Astrel 'Import' request taking too long");
        }
        // One lock covers the last look at the flag and the move to m_lateEchoes, so a worker that
        // takes the lock next finds the announcement in one place or the other. An echo that came
        // after the last test has cleared the flag, and nothing is added to the list for it.
        QMutexLocker lock(&m_stateMutex);
        if (!sent) m_announcedPackageId.clear();
        // The service reached our stream: its echo is still on its way.
        if (sent && m_announcedImport &&
            response.status() != v1::ImportResponse::STATUS_IMPORTER_DISCONNECTED)
            m_lateEchoes.emplace_back(m_announcedPackageId, steadyMs());
        m_announcedImport = false;
    }
    // A cancelled import touches nothing more; the pipeline's own failure is the one to tell.
    bool ok = !importCancelled() && importPipeline(packageId, revision, result);
    // Held until the return, so that a cancel cannot slip in between reading the flag and settling
    // the result.
    QMutexLocker lock(&m_importMutex);
    // A cancel that came after the last call still ends the import: the caller dropped it.
    result.cancelled = m_importCancelled;
    ok = ok && !result.cancelled;
    // A failed ResolveFilePaths sets this code too although the pipeline goes on without paths, so
    // result.problem can be filled while ok is true.
    const auto failure = grpc::StatusCode(m_importFailure);
    // Divided as a floating-point number, so a limit of 2500 ms reads "2.5" and one of 10000 ms
    // reads "10".
    const QString seconds = QString::number(m_settings.callLimitMs / 1000.0);
    if (result.cancelled)
        logInfo("Astrel import of package %s cancelled", packageId.toUtf8().constData());
    else if (failure == grpc::StatusCode::UNAVAILABLE)
        result.problem = QString("The asset service cannot be reached at %1: is it running?")
                             .arg(m_settings.serviceAddress);
    else if (failure == grpc::StatusCode::DEADLINE_EXCEEDED)
        result.problem = QString("The asset service at %1 did not answer within %2 s.")
                             .arg(m_settings.serviceAddress, seconds);
    return ok;
}

// The target outranks the order in the list: for a medium representation followed by a high one,
// the high one is returned. With neither, the first entry is taken, and an empty list gives null.
// The result points into the caller's response message, which has to outlive it.
const v1::Representation* chooseRepresentation(
    const std::vector<const v1::Representation*>& representations) {
    for (const v1::Representation::Target wanted :
         {v1::Representation::TARGET_3D_HIGH, v1::Representation::TARGET_3D_MEDIUM})
        for (const v1::Representation* r : representations)
            if (std::find(r->targets().begin(), r->targets().end(), wanted) != r->targets().end()) return r;
    return representations.empty() ? nullptr : representations.front();
}

// Fixes the layout that importDocument() and importPipeline() index by: 0 geometry, 1 material, 2
// light, then the textures from 3, then the assets. A file the representation lacks gives an empty
// entry rather than none, so the positions hold: with two textures, the first asset is entry 5.
std::vector<QString> representationFiles(const v1::Representation& r) {
    std::vector<QString> files;
    files.reserve(size_t(3 + r.textures_size() + r.assets_size()));
    files.push_back(QString::fromStdString(r.geometry().file().path()));
    files.push_back(QString::fromStdString(r.material().file().path()));
    files.push_back(QString::fromStdString(r.light().file().path()));
    for (const v1::Texture& t : r.textures()) files.push_back(QString::fromStdString(t.file().path()));
    for (const v1::Asset& a : r.assets()) files.push_back(QString::fromStdString(a.file().path()));
    return files;
}

// Empty entries were not sent, so the answer has nothing for them and k moves only past the
// others. The entries "a", "", "b" with the answers A and B become A, "", B, and the result is 2;
// with the answer A alone, "b" keeps its token and the result is 1.
int applyResolvedPaths(const v1::ResolveFilePathsResponse& answer, std::vector<QString>& files) {
    int k = 0;
    for (QString& entry : files) {
        if (entry.isEmpty()) continue;
        // A short answer must not be read past: the rest keep their tokens.
        if (k >= answer.paths_size()) break;
        const v1::FilePath& path = answer.paths(k++);
        if (!path.resolved())
            logWarning("Astrel RPC ResolveFilePaths warning: failed to resolve token \"%s\"",
                       path.token().c_str());
        // Taken even when the token was not resolved, so an entry can become empty here. That is
        // why importDocument() counts along the representation's tokens and not along these
        // entries.
        entry = QString::fromStdString(path.absolute());
    }
    return k;
}

// Replaces path separators, characters that common file systems refuse and control characters, so
// the name stays a single path component: "Oak / Dark" becomes "kestrix_Oak___Dark.tsmat". Names
// that differ only in such characters share one file.
QString debugTsmatFileName(const QString& packageName) {
    QString name = packageName;
    for (QChar& c : name)
        if (c == ' ' || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|' || c.unicode() < 0x20)
            c = '_';
    return "kestrix_" + name + ".tsmat";
}

// Replaces the entries of files in place; on false they are untouched and *replaced is 0. An
// answer without paths counts as failure, which is also what a list of empty entries comes to when
// the service returns nothing for it.
bool AstrelClientImpl::resolveFilePaths(const QByteArray& packageId, int revision,
                                        std::vector<QString>& files, int* replaced) {
    if (replaced) *replaced = 0;
    v1::ResolveFilePathsRequest request;
    request.set_package_id(packageId.toStdString());
    request.set_revision_number(uint32_t(revision));
    // Sent in the order of the list, empty entries left out: applyResolvedPaths() pairs the
    // answers with the entries by that same order.
    for (const QString& entry : files)
        if (!entry.isEmpty()) request.add_tokens(utf8(entry));
    v1::ResolveFilePathsResponse response;
    ImportCall call(*this);
    if (!importCallSucceeded(connection()->paths->ResolveFilePaths(&call.context, request, &response),
                             "ResolveFilePaths") ||
        response.paths_size() == 0)
        return false;
    const int count = applyResolvedPaths(response, files);
    if (replaced) *replaced = count;
    return true;
}

// Builds the document from the first three files through rewriteMaterialFile(), then replaces the
// texture and asset tokens in its text by their paths. The files must come from
// representationFiles() for this same r, because tokens and entries are paired by position. Each
// folder of a replaced file is added to folders once.
QByteArray importDocument(const v1::Representation& r, const std::vector<QString>& files, int resolved,
                          bool zUp, const float pivot[3], QStringList& folders) {
    const QString none;
    const auto file = [&](size_t i) -> const QString& { return i < files.size() ? files[i] : none; };
    const QByteArray document = AstrelClientImpl::rewriteMaterialFile(file(0), file(1), file(2), zUp, pivot);
    // Only entries the answer reached hold resolved paths; the rest keep their tokens. The answer
    // is counted along the tokens sent: a token resolved to no path leaves its entry empty, and
    // the entries after it must not count as reached for that.
    const auto token = [&r, textures = size_t(r.textures_size())](size_t i) -> const std::string& {
        if (i == 0) return r.geometry().file().path();
        if (i == 1) return r.material().file().path();
        if (i == 2) return r.light().file().path();
        // Follows the layout of representationFiles(): textures from 3, assets after the last
        // texture.
        return i - 3 < textures ? r.textures(int(i - 3)).file().path()
                                : r.assets(int(i - 3 - textures)).file().path();
    };
    // The three fixed entries come first, as their tokens lead the request. If only geometry and
    // material have tokens, sent starts at 2; with resolved at 3, the first texture raises it to 3
    // and is replaced, while the second makes it 4 and keeps its token.
    int sent = 0;
    for (size_t i = 0; i < 3; ++i) sent += token(i).empty() ? 0 : 1;
    std::vector<std::pair<QByteArray, QByteArray>> replacements;
    // Keeps token() within the representation's own lists when files has more entries than they
    // do.
    const size_t listed = 3 + size_t(r.textures_size()) + size_t(r.assets_size());
    for (size_t i = 3; i < files.size() && i < listed; ++i) {
        // The order of the tests matters: an entry without a token was never sent and must not be
        // counted, while one whose path came back empty was sent and must be.
        if (token(i).empty() || ++sent > resolved || files[i].isEmpty()) continue;
        const QString folder = QFileInfo(files[i]).absolutePath();
        if (!folders.contains(folder)) folders.append(folder);
        const QByteArray search = tokenSearchText(QString::fromStdString(token(i)));
        replacements.emplace_back(search, files[i].toUtf8());
        // The material file holds the name as element text: "R&D.png" stands there as "R&amp;D.png".
        if (QByteArray escaped = escapeTsmatText(search); escaped != search)
            replacements.emplace_back(std::move(escaped), files[i].toUtf8());
    }
    return replacements.empty() ? document : replaceTokenTexts(document, replacements);
}

// QUuid turns text it cannot parse into the null id, so malformed ids and the null id itself are
// refused alike. A request addressed to another process is turned away first.
bool acceptsImportRequest(const v1::WaitForImportResponse& request, uint32_t pid) {
    if (request.importer().process_id() != pid) return false;
    return !QUuid(QString::fromLatin1(QByteArray::fromStdString(request.package_id()))).isNull();
}

int matchingDownload(const QList<AstrelDownloadInfo>& pending,
                     const v1::WaitForAvailabilityStatusChangeResponse& event) {
    // The id part of a key must match whole: an empty or shorter id names no pending package.
    if (event.package_id().empty()) return -1;
    // The colon closes the id: "ab" becomes "ab:", which fits the key "ab:4" but not "abc:4". The
    // revision plays no part, so the first pending entry of the package is returned whatever its
    // revision.
    const QString prefix = QString::fromStdString(event.package_id()) + ":";
    for (int i = 0; i < pending.size(); ++i)
        if (pending[i].key.startsWith(prefix)) return i;
    return -1;
}

// Goes from the package to a representation, then to the hints, the file paths and the document.
// Only the first two steps can fail the import, and result is not written before they are done, so
// an early return leaves it as it came. After that the function returns true even if no path was
// resolved; importPackage() still checks for a cancel.
bool AstrelClientImpl::importPipeline(const QString& packageId, int revision, AstrelImportResult& result) {
    const std::shared_ptr<const AstrelConnection> c = connection();
    const std::string id = utf8(packageId);
    v1::FindPackageByIdResponse found;
    {
        v1::FindPackageByIdRequest request;
        request.set_id(id);
        ImportCall call(*this);
        call.context.AddMetadata("x-cache", "true");
        if (!importCallSucceeded(c->packages->FindPackageById(&call.context, request, &found),
                                 "FindPackageById"))
            return false;
    }
    // package and name refer into found, so that message must live and stay unchanged until the
    // end of the function.
    const v1::Package& package = found.package();
    const std::string& name = package.details().name();
    if (package.availability() != v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT) {
        logError(
            "Error: Importing Astrel package \"%s\" not possible - package is not downloaded and ready to use "
            "(code=%d id=%s rev=%d)",
            name.c_str(), int(package.availability()), id.c_str(), revision);
        return false;
    }

    v1::FindAllRepresentationsResponse representations;
    // Points into representations, which is cleared at the start of each round; the loop is left
    // as soon as this is set.
    const v1::Representation* chosen = nullptr;
    int rev = 0;
    // Runs twice at most. A given revision without representations falls back to 0, and finding
    // nothing for 0 ends the import. When 7 was asked for and the current revision is 9, the first
    // round queries 7 and the second 9; rev holds the number last queried.
    for (;;) {
        rev = revision != 0 ? revision : int(package.details().current_revision().number());
        v1::FindAllRepresentationsRequest request;
        request.set_package_id(id);
        for (const v1::Representation::Target t :
             {v1::Representation::TARGET_3D_LOW, v1::Representation::TARGET_3D_MEDIUM,
              v1::Representation::TARGET_3D_HIGH})
            request.add_targets(t);
        request.set_revision_number(uint32_t(rev));
        representations.Clear();
        ImportCall call(*this);
        if (!importCallSucceeded(
                c->packages->FindAllRepresentations(&call.context, request, &representations),
                "FindAllRepresentations"))
            return false;
        std::vector<const v1::Representation*> list;
        list.reserve(size_t(representations.representations_size()));
        for (const v1::Representation& r : representations.representations()) list.push_back(&r);
        chosen = chooseRepresentation(list);
        if (chosen) break;
        if (revision == 0) {
            logError("Error: Astrel package \"%s\" has no representations (%s)", name.c_str(), id.c_str());
            return false;
        }
        logWarning(
            "Warning: Astrel package \"%s\" revision not available (%s:%d). Retrying for any revision...",
            name.c_str(), id.c_str(), rev);
        revision = 0;
    }

    // The placement and the texture size are hints: the import goes on without them.
    const auto packageInfo = [&](v1::PackageInfo type, v1::FindPackageInfoResponse& answer) {
        v1::FindPackageInfoRequest request;
        request.set_id(id);
        request.set_type(type);
        ImportCall call(*this);
        // Not importCallSucceeded(): a missing hint would otherwise be recorded as the reason for
        // a failed import.
        callSucceeded(c->packages->FindPackageInfo(&call.context, request, &answer), "FindPackageInfo");
    };
    double origin[3] = {0, 0, 0};
    // Without placement information the package counts as Z-up. When there is some, a zero or
    // negative Z component gives a document that is not Z-up.
    double upZ = 1;
    v1::FindPackageInfoResponse placement;
    packageInfo(v1::PACKAGE_INFO_PLACEMENT, placement);
    if (placement.has_placement_info()) {
        const v1::PlacementInfo& info = placement.placement_info();
        origin[0] = info.origin().x();
        origin[1] = info.origin().y();
        origin[2] = info.origin().z();
        upZ = info.up_direction().z();
    }
    v1::FindPackageInfoResponse texture;
    packageInfo(v1::PACKAGE_INFO_TEXTURE_DIMENSIONS, texture);
    if (texture.has_texture_dimensions_info()) {
        result.textureWidthCm = float(texture.texture_dimensions_info().width_cm());
        result.textureHeightCm = float(texture.texture_dimensions_info().height_cm());
    }

    // Takes rev and not the number asked for: a request for 0 with the current revision 9 gives a
    // key ending in ":9", which splitPackageKey() can read back.
    result.key = packageId + ":" + QString::number(rev);
    result.name = QString::fromStdString(name);
    for (int i = 0; i < 3; ++i) result.origin[i] = float(origin[i]);
    for (const v1::Tag& tag : package.details().tags()) {
        if (tag.presentation().label() == "Ceiling") result.ceiling = true;
        if (tag.presentation().label() == "Wall") result.wall = true;
    }
    result.category = packageCategoryOf(package);
    logInfo("Importing Astrel package \"%s\" (%s, id=%s rev=%d repr=%s) ...", name.c_str(),
            chosen->name().c_str(), id.c_str(), rev, chosen->id().c_str());

    std::vector<QString> files = representationFiles(*chosen);
    // Saved before resolveFilePaths() overwrites the entry with a path; geometryFile reads the
    // same entry afterwards.
    result.geometryToken = files[0];
    int resolved = 0;
    const bool tokens =
        std::any_of(files.begin(), files.end(), [](const QString& f) { return !f.isEmpty(); });
    const bool paths = resolveFilePaths(packageId.toUtf8(), rev, files, &resolved);
    // With no tokens there was nothing to resolve, so a false from resolveFilePaths() is then no
    // sign of missing files.
    result.filesResolved = paths || !tokens;
    result.geometryFile = files[0];
    // Textures with an empty entry are left out, so a position in textureFiles need not be the
    // texture's index in the representation.
    for (int t = 0; t < chosen->textures_size(); ++t)
        if (!files[size_t(3 + t)].isEmpty()) result.textureFiles.append(files[size_t(3 + t)]);
    result.materialFile = files[1];
    // The document takes nothing from such a file; the user is told why the package lacks its
    // materials or lights.
    for (size_t i = 1; paths && i < 3; ++i)
        if (const QString problem = files[i].isEmpty() ? QString() : tsmatFileProblem(files[i]);
            !problem.isEmpty()) {
            // Only the material file's problem is handed to the caller; the light file's is just
            // logged.
            if (i == 1) result.materialProblem = problem;
            logWarning("Astrel package \"%s\": its %s file \"%s\" %s; the import has no %s from it",
                       name.c_str(), i == 1 ? "material" : "light", files[i].toUtf8().constData(),
                       problem.toUtf8().constData(), i == 1 ? "materials" : "lights");
        }
    QStringList folders;
    const QByteArray document =
        importDocument(*chosen, files, paths ? resolved : 0, upZ > 0, result.origin, folders);
    result.searchPaths = folders.join(';');
    // Ends the text at its first NUL byte, if it has one, so that its size and its length as a C
    // string agree.
    const int nul = document.indexOf('\0');
    result.tsmatText = nul < 0 ? document : document.left(nul);

    if (m_debugTsmatCopies) {
        const QByteArray path = QFile::encodeName(QDir::tempPath() + "/" + debugTsmatFileName(result.name));
        // The copy is a debugging aid: when it cannot be opened, the import succeeds all the same.
        const int fd = kxos::openPrivateFileForWriting(path.constData(), true);
        if (fd >= 0) {
            kxos::writeAllBytes(fd, result.tsmatText.constData(), size_t(result.tsmatText.size()));
            ::close(fd);
        }
    }
    return true;
}

namespace {

// One server stream of a connection cycle. Its start and finish come back under callTag, its
// reads under readTag: the object outlives every event it asked for, so a tag never names freed
// or reused state, and dropped streams are cancelled and kept until their events are in.
struct StreamCall {
    explicit StreamCall(std::shared_ptr<const AstrelConnection> c) : connection(std::move(c)) {}
    // Keeps the channel and the stub the stream was opened on alive after connectService() has put
    // a new connection in place.
    std::shared_ptr<const AstrelConnection> connection;
    grpc::ClientContext context;
    // One of the two readers is set for each object, and read() tells by it which response to
    // fill.
    std::unique_ptr<grpc::ClientAsyncReader<v1::WaitForImportResponse>> imports;
    std::unique_ptr<grpc::ClientAsyncReader<v1::WaitForAvailabilityStatusChangeResponse>> availability;
    v1::WaitForImportResponse importResponse;
    v1::WaitForAvailabilityStatusChangeResponse availabilityResponse;
    grpc::Status status;
    // Events asked for and not yet taken from the queue: 2 once opened, for start and finish, and
    // one more for each read. The object may be freed only at 0, because gRPC writes into its
    // members until then.
    int outstanding = 0;
    // callTag comes back twice; this tells the start from the finish.
    bool started = false;
    // Only the addresses serve as tags; the values are never read.
    char callTag = 0, readTag = 0;

    // gRPC allows one read at a time on a stream, and each fills the same response, so the next is
    // asked for only after the last message has been handled.
    void read() {
        ++outstanding;
        if (imports)
            imports->Read(&importResponse, &readTag);
        else
            availability->Read(&availabilityResponse, &readTag);
    }
};

// A stream the service ended with OK is opened again after this pause.
constexpr int kReopenDelayMs = 500;
// Also the time a quiet stream loop may take to notice an interruption or a stream that is due to
// open again.
constexpr auto kEventWait = std::chrono::milliseconds(200);
constexpr auto kConnectAttempt = std::chrono::milliseconds(50);
// 10 s divided by 50 ms gives 200 failed attempts for each warning.
constexpr int kAttemptsPerWarning = int(std::chrono::seconds(10) / kConnectAttempt);

}  // namespace

// The worker thread's whole work. Each cycle waits for the channel, asks for the service's state,
// registers and serves both streams until one fails, then builds a new connection. It returns on
// an interruption or when logServiceState() refuses the service, and no stream is opened after
// that, as startStreams() starts the loop only once.
void AstrelClientImpl::runStreams() {
    // Dropped streams, kept until the queue has given back all their events.
    std::vector<std::unique_ptr<StreamCall>> dropped;
    // The cancel makes the outstanding events come back soon. Until they have, the object moves to
    // dropped; with none outstanding it is freed at once. The owner's pointer is empty afterwards,
    // which is what due() looks for.
    const auto drop = [&dropped](std::unique_ptr<StreamCall>& call) {
        if (!call) return;
        call->context.TryCancel();
        if (call->outstanding > 0) dropped.push_back(std::move(call));
        call.reset();
    };
    // Takes events until the dropped streams are done with, within a bound: a cancelled call
    // completes at once, so the bound is only met when the queue is stuck; its calls then stay
    // allocated rather than be completed into freed memory.
    const auto drain = [&] {
        // 50 waits of 200 ms bound this at about ten seconds. It may run only when both live
        // streams have been dropped, because an event of a live one would be taken from the queue
        // and lost here.
        for (int i = 0; i < 50 && !dropped.empty(); ++i) {
            void* tag = nullptr;
            bool ok = false;
            if (m_completionQueue->AsyncNext(&tag, &ok, std::chrono::system_clock::now() + kEventWait) ==
                grpc::CompletionQueue::SHUTDOWN)
                break;
            for (size_t d = 0; d < dropped.size(); ++d) {
                if (tag != &dropped[d]->callTag && tag != &dropped[d]->readTag) continue;
                // Erasing inside the index loop works because the search ends right after it; a
                // tag belongs to one stream.
                if (--dropped[d]->outstanding == 0) dropped.erase(dropped.begin() + long(d));
                break;
            }
        }
        if (!dropped.empty()) {
            logError("Astrel RPC: %d dropped streams did not end; their calls are kept", int(dropped.size()));
            for (std::unique_ptr<StreamCall>& call : dropped) (void)call.release();
            dropped.clear();
        }
    };

    for (;;) {
        // Waits for the channel in short attempts, so that a stop request is seen at once: every
        // program that ends without the service running waits for the attempt under way.
        int attempts = 0, warnings = 0;
        for (;;) {
            const std::shared_ptr<const AstrelConnection> c = connection();
            if (c->channel->WaitForConnected(std::chrono::system_clock::now() + kConnectAttempt)) break;
            if (QThread::currentThread()->isInterruptionRequested()) return;
            // A warning every ten seconds, ten at the most, in the log alone: a call that needs
            // the service says so to a job.
            if (++attempts % kAttemptsPerWarning == 0 && warnings < 10) {
                ++warnings;
                const LogOnlyScope logOnly;
                logWarning("warning: Astrel thread can't establish connection to service. Retrying...");
            }
        }
        // The last attempt may have succeeded while a stop was already requested, and the state
        // query that follows can block for the whole call limit.
        if (QThread::currentThread()->isInterruptionRequested()) return;
        if (!logServiceState()) return;

        v1::WaitForImportRequest registration;
        {
            // Read once for each cycle: a stream reopened within it registers under the same name,
            // and later names are sent by updateImporter().
            QMutexLocker lock(&m_stateMutex);
            registration.mutable_importer()->set_name(utf8(m_importerName));
        }
        registration.mutable_importer()->set_importer_id(m_importerId.toStdString());
        registration.mutable_importer()->set_process_id(uint32_t(QCoreApplication::applicationPid()));
        const std::string version =
            QString("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch).toStdString();
        for (v1::SoftwareInfo* software : {registration.mutable_plugin(), registration.mutable_host()}) {
            software->set_name("Kestrix");
            software->set_version(version);
        }
        registration.mutable_supported_import_options()->set_triplanar_mapping(true);
        registration.mutable_supported_features()->set_materials(true);
        registration.mutable_supported_features()->set_ies_lights(true);

        std::unique_ptr<StreamCall> imports, availability;
        QElapsedTimer importsClosed, availabilityClosed;
        // Start and finish are both asked for here, which makes two events under callTag and an
        // outstanding count of 2. Reading begins only when the start has come back well.
        const auto open = [&](bool importStream) {
            auto call = std::make_unique<StreamCall>(connection());
            if (importStream) {
                call->imports = call->connection->imports->PrepareAsyncWaitForImport(
                    &call->context, registration, m_completionQueue.get());
                call->imports->StartCall(&call->callTag);
                call->imports->Finish(&call->status, &call->callTag);
            } else {
                call->availability = call->connection->packages->PrepareAsyncWaitForAvailabilityStatusChange(
                    &call->context, v1::WaitForAvailabilityStatusChangeRequest(), m_completionQueue.get());
                call->availability->StartCall(&call->callTag);
                call->availability->Finish(&call->status, &call->callTag);
            }
            call->outstanding = 2;
            return call;
        };
        // A stream that was never opened in this cycle has an invalid timer and is due at once;
        // one the service ended waits 500 ms from its finish. Without the pause, a service that
        // ends streams immediately would be called in a tight loop.
        const auto due = [](const std::unique_ptr<StreamCall>& call, const QElapsedTimer& closed) {
            return !call && (!closed.isValid() || closed.elapsed() >= kReopenDelayMs);
        };

        bool closed = false;
        // Passing true also asks a channel that has gone idle to connect again.
        while (!closed && connection()->channel->GetState(true) != GRPC_CHANNEL_SHUTDOWN) {
            if (QThread::currentThread()->isInterruptionRequested()) {
                drop(imports);
                drop(availability);
                drain();
                return;
            }
            if (due(imports, importsClosed)) imports = open(true);
            if (due(availability, availabilityClosed)) availability = open(false);

            void* tag = nullptr;
            bool ok = false;
            const grpc::CompletionQueue::NextStatus next =
                m_completionQueue->AsyncNext(&tag, &ok, std::chrono::system_clock::now() + kEventWait);
            if (next == grpc::CompletionQueue::SHUTDOWN) break;
            if (next == grpc::CompletionQueue::TIMEOUT) continue;

            std::unique_ptr<StreamCall>* owner = nullptr;
            for (std::unique_ptr<StreamCall>* call : {&imports, &availability})
                if (*call && (tag == &(*call)->callTag || tag == &(*call)->readTag)) owner = call;
            // Events of a stream dropped earlier in the loop arrive here, such as a read still
            // pending when its finish came. They only lower its count, and the last one frees it.
            if (!owner) {
                bool known = false;
                for (size_t d = 0; d < dropped.size() && !known; ++d) {
                    if (tag != &dropped[d]->callTag && tag != &dropped[d]->readTag) continue;
                    known = true;
                    if (--dropped[d]->outstanding == 0) dropped.erase(dropped.begin() + long(d));
                }
                if (!known) logError("Astrel RPC unexpected tag: %p", tag);
                continue;
            }
            StreamCall& call = **owner;
            --call.outstanding;
            const bool importStream = owner == &imports;
            if (tag == &call.readTag) {
                // A failed read: the stream ended, its finish follows.
                if (!ok) continue;
                if (importStream)
                    handleImportRequest(call.importResponse);
                else
                    onAvailabilityChange(call.availabilityResponse);
                // Asked for after the handler has returned, because the read overwrites the
                // response the handler was given.
                call.read();
                continue;
            }
            if (!call.started) {
                call.started = true;
                // A start that failed gets no read; its finish brings the status.
                if (ok) call.read();
                if (ok && !importStream) m_availabilityOpen = true;
                continue;
            }
            // The finish: an error closes the channel; OK only this stream, which opens again.
            const char* name = importStream ? "AsyncWaitForImport response"
                                            : "AsyncWaitForAvailabilityStatusChange response";
            if (!logRpcError(call.status, name)) {
                closed = true;
                break;
            }
            logInfo("Astrel RPC %s ended by the service; opening it again", name);
            if (!importStream) m_availabilityOpen = false;
            (importStream ? importsClosed : availabilityClosed).start();
            drop(*owner);
        }

        // Reached after a failed stream, a shut-down channel or a shut-down queue. Both streams
        // are dropped and drained before the next cycle opens new ones, so no old event is left to
        // turn up there.
        m_availabilityOpen = false;
        drop(imports);
        drop(availability);
        drain();
        logWarning("warning: Astrel RPC channel closed. Retrying connection...");
        // Streams and calls holding the old connection keep it until they let go. The importer id
        // stays as it is, so the next registration carries the same one.
        connectService();
    }
}

// Tells whether to go on, not whether the query succeeded: a failed query gives true, and the
// streams then show whether the service can be used. A version beginning with "2020", such as
// "2020.4", gives false and ends the worker's loop.
bool AstrelClientImpl::logServiceState() {
    v1::GetApplicationStateResponse response;
    grpc::ClientContext context;
    setCallLimit(context, m_settings);
    if (!logRpcError(
            connection()->state->GetApplicationState(&context, v1::GetApplicationStateRequest(), &response),
            "GetApplicationState"))
        return true;
    const v1::ApplicationState& state = response.current_state();
    static const char* const runningStates[] = {"unknown", "initializing", "running", "stopping"};
    const int running = int(state.running_state_info().running_state());
    logInfo("Connected to local Astrel service:");
    // A value outside 1 to 3 is shown as "unknown" instead of reading past the table.
    logInfo("  state:     %s", runningStates[running >= 1 && running <= 3 ? running : 0]);
    logInfo("  services:  %s", state.connection_info().online() ? "online" : "offline");
    logInfo("  version:   %s build %s (latest is %s)", state.version_info().current_version().c_str(),
            state.version_info().build_number().c_str(), state.version_info().latest_version().c_str());
    logInfo("  frontend:  %s", state.configuration_info().frontend_url().c_str());
    logInfo("  backend:   %s", state.configuration_info().backend_url().c_str());
    logInfo("  workdir:   %s", state.configuration_info().working_directory().c_str());
    logInfo("  logdir:    %s", state.configuration_info().log_file_directory().c_str());
    if (state.version_info().current_version().rfind("2020", 0) == 0) {
        logWarning(
            "Warning: Disabling incompatible Astrel Beta. Uninstall manually and install the latest version "
            "of Astrel.");
        return false;
    }
    return true;
}

// Runs on the worker thread. An accepted request is the echo importPackage() waits for, a late
// echo, or a real request, and only the last is emitted. An echo 3 s after the wait was given up
// is dropped; one after 12 s is past the 10 s limit and counts as a new request.
void AstrelClientImpl::handleImportRequest(const content::v1beta2::WaitForImportResponse& request) {
    if (!acceptsImportRequest(request, uint32_t(QCoreApplication::applicationPid()))) return;
    const QByteArray packageId = QByteArray::fromStdString(request.package_id());
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_announcedImport && packageId == m_announcedPackageId) {
            // The echo of our own announcement.
            m_announcedPackageId.clear();
            m_announcedImport = false;
            return;
        }
        // An echo repeats our announcement, which carries no options.
        const int64_t now = steadyMs();
        // Expired entries go first, so that an old announcement cannot swallow a real request for
        // the same package.
        m_lateEchoes.erase(std::remove_if(m_lateEchoes.begin(), m_lateEchoes.end(),
                                          [now](const auto& e) { return now - e.second > kLateEchoMs; }),
                           m_lateEchoes.end());
        const auto late = std::find_if(m_lateEchoes.begin(), m_lateEchoes.end(),
                                       [&](const auto& e) { return e.first == packageId; });
        if (late != m_lateEchoes.end() && !request.has_options()) {
            // An entry answers for one echo only, so the next request for the package is passed on
            // unless another announcement is listed.
            m_lateEchoes.erase(late);
            logInfo("Astrel 'Import' echo of package %s came late; not imported again",
                    packageId.constData());
            return;
        }
    }
    // revision keeps its default of 0, so the application is asked for the current one.
    AstrelImportUserParameters params;
    params.packageId = QString::fromUtf8(packageId);
    params.triplanarMapping = request.options().triplanar_mapping();
    params.realWorldScale = request.options().real_world_scale();
    // Emitted after the lock is released: a directly connected slot would run right here and block
    // if it came to need m_stateMutex.
    Q_EMIT requestImport(params);
}

}  // namespace kestrix
