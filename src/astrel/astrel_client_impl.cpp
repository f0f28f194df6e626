#include "src/astrel/astrel_client_impl.h"

#include <grpcpp/grpcpp.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>
#include <chrono>

#include "sdkutils/log/log.h"
#include "v1beta2/application_state_api.grpc.pb.h"
#include "v1beta2/import_api.grpc.pb.h"
#include "v1beta2/packages_api.grpc.pb.h"
#include "v1beta2/path_api.grpc.pb.h"

namespace kestrix {

namespace v1 = content::v1beta2;

struct AstrelConnection {
    std::shared_ptr<grpc::Channel> channel;
    std::shared_ptr<v1::ApplicationStateAPI::Stub> state;
    std::shared_ptr<v1::ImportAPI::Stub> imports;
    std::shared_ptr<v1::PackagesAPI::Stub> packages;
    std::shared_ptr<v1::PathAPI::Stub> paths;
};

namespace {

// The version the service sees of this application.
constexpr int kVersionMajor = 2, kVersionMinor = 0, kVersionPatch = 1;
constexpr int kLoginLimitMs = 5000;
constexpr auto kUpdateImporterDeadline = std::chrono::seconds(1);
constexpr auto kCallDeadline = std::chrono::seconds(30);

// A blocking call's context: its deadline counts from now.
void setDeadline(grpc::ClientContext& context, std::chrono::seconds span) {
    context.set_deadline(std::chrono::system_clock::now() + span);
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The first tag label that names a category decides.
int packageCategoryOf(const v1::Package& package) {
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

AstrelClientImpl::AstrelClientImpl(const AstrelSettings& settings)
    : m_settings(settings), m_completionQueue(std::make_unique<grpc::CompletionQueue>()), m_worker(this) {
    astrelImportUserParametersTypeId();
    connectService();
    m_network = new QNetworkAccessManager(this);
    m_importerName = "empty";
    m_importerId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    m_worker.moveToThread(&m_workerThread);
    m_workerThread.start(QThread::InheritPriority);
    connect(
        this, &AstrelClient::subscribe, &m_worker, [this] { runStreams(); }, Qt::QueuedConnection);
    Q_EMIT subscribe();
    m_debugTsmatCopies = !qEnvironmentVariable("NEBX_DEBUG_ASTREL_TSMAT").isEmpty();
}

AstrelClientImpl::~AstrelClientImpl() {
    m_workerThread.requestInterruption();
    m_workerThread.quit();
    m_workerThread.wait();
    m_completionQueue->Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (m_completionQueue->Next(&tag, &ok)) {
    }
}

void AstrelClientImpl::connectService() {
    auto next = std::make_shared<AstrelConnection>();
    next->channel = grpc::CreateCustomChannel(utf8(m_settings.serviceAddress),
                                              grpc::InsecureChannelCredentials(), grpc::ChannelArguments());
    next->state = v1::ApplicationStateAPI::NewStub(next->channel);
    next->imports = v1::ImportAPI::NewStub(next->channel);
    next->packages = v1::PackagesAPI::NewStub(next->channel);
    next->paths = v1::PathAPI::NewStub(next->channel);
    {
        QMutexLocker lock(&m_connectionMutex);
        m_connection = next;
    }
    // Starts connecting; the answer is read later.
    next->channel->WaitForConnected(std::chrono::system_clock::now());
}

std::shared_ptr<const AstrelConnection> AstrelClientImpl::connection() const {
    QMutexLocker lock(&m_connectionMutex);
    return m_connection;
}

bool AstrelClientImpl::logRpcError(const grpc::Status& status, const char* operation) {
    if (status.ok()) return true;
    logError("Astrel RPC %s error #%d: %s", operation, int(status.error_code()),
             status.error_message().c_str());
    return false;
}

QString AstrelClientImpl::importerName() const {
    QMutexLocker lock(&m_stateMutex);
    return m_importerName;
}

void AstrelClientImpl::announceImport(const QByteArray& packageId) {
    QMutexLocker lock(&m_stateMutex);
    m_announcedImport = true;
    m_announcedPackageId = packageId;
}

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

QString AstrelClientImpl::secureBrowserUrl() {
    return m_settings.secureBrowserBase + browserUrl().mid(m_settings.browserBase.size());
}

bool AstrelClientImpl::checkUserLogin(QString& loginUrl) {
    QNetworkReply* reply = m_network->get(QNetworkRequest(QUrl(m_settings.userInfoUrl)));
    QElapsedTimer timer;
    timer.start();
    // No user input meanwhile; other queued work of this thread (a requestImport) may run.
    while (!reply->isFinished() && timer.elapsed() < kLoginLimitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
    bool signedIn = false;
    if (reply->isFinished()) {
        signedIn = reply->error() == QNetworkReply::NoError;
        if (!signedIn && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401) {
            const QString body = QString::fromUtf8(reply->readAll());
            for (const QString& prefix : m_settings.loginUrlPrefixes) {
                if (!prefix.isEmpty() && body.startsWith(prefix)) {
                    loginUrl = body;
                    break;
                }
            }
        }
    }
    reply->deleteLater();
    return signedIn;
}

bool AstrelClientImpl::isServiceOnline(int timeoutMs) {
    const std::shared_ptr<const AstrelConnection> c = connection();
    if (findServiceProcess()) {
        const bool ready = timeoutMs < 0 ? c->channel->GetState(false) == GRPC_CHANNEL_READY
                                         : c->channel->WaitForConnected(std::chrono::system_clock::now() +
                                                                        std::chrono::milliseconds(timeoutMs));
        if (!ready) logError("Astrel error: PelmarService is online but failed to connect");
        return ready;
    }
    const bool ready = c->channel->GetState(false) == GRPC_CHANNEL_READY;
    if (!ready) logError("Astrel error: PelmarService is not online");
    return ready;
}

void AstrelClientImpl::updateImporter(QString name) {
    {
        QMutexLocker lock(&m_stateMutex);
        m_importerName = name;
    }
    v1::UpdateImporterRequest request;
    request.set_id(m_importerId.toStdString());
    request.set_name(utf8(name));
    v1::UpdateImporterResponse response;
    grpc::ClientContext context;
    setDeadline(context, kUpdateImporterDeadline);
    logRpcError(connection()->imports->UpdateImporter(&context, request, &response), "UpdateImporter");
}

int AstrelClientImpl::packageCategory(const QString& packageId) {
    v1::FindPackageByIdRequest request;
    request.set_id(utf8(packageId));
    v1::FindPackageByIdResponse response;
    grpc::ClientContext context;
    setDeadline(context, kCallDeadline);
    context.AddMetadata("x-cache", "true");
    if (!logRpcError(connection()->packages->FindPackageById(&context, request, &response),
                     "FindPackageById"))
        return 0;
    return packageCategoryOf(response.package());
}

bool AstrelClientImpl::importPackage(bool, const QString& packageId, int, AstrelImportResult&) {
    logError("Astrel import of %s failed: importing is not available in this build", utf8(packageId).c_str());
    return false;
}

namespace {

// One server stream of a connection cycle. Its start and finish come back under callTag, its
// reads under readTag: the object outlives every event it asked for, so a tag never names freed
// or reused state, and dropped streams are cancelled and kept until their events are in.
struct StreamCall {
    explicit StreamCall(std::shared_ptr<const AstrelConnection> c) : connection(std::move(c)) {}
    std::shared_ptr<const AstrelConnection> connection;
    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientAsyncReader<v1::WaitForImportResponse>> imports;
    std::unique_ptr<grpc::ClientAsyncReader<v1::WaitForAvailabilityStatusChangeResponse>> availability;
    v1::WaitForImportResponse importResponse;
    v1::WaitForAvailabilityStatusChangeResponse availabilityResponse;
    grpc::Status status;
    int outstanding = 0;
    bool started = false;
    char callTag = 0, readTag = 0;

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
constexpr auto kEventWait = std::chrono::milliseconds(200);

}  // namespace

void AstrelClientImpl::runStreams() {
    // Dropped streams, kept until the queue has given back all their events.
    std::vector<std::unique_ptr<StreamCall>> dropped;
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
        for (int i = 0; i < 50 && !dropped.empty(); ++i) {
            void* tag = nullptr;
            bool ok = false;
            if (m_completionQueue->AsyncNext(&tag, &ok, std::chrono::system_clock::now() + kEventWait) ==
                grpc::CompletionQueue::SHUTDOWN)
                break;
            for (size_t d = 0; d < dropped.size(); ++d) {
                if (tag != &dropped[d]->callTag && tag != &dropped[d]->readTag) continue;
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
        // Waits for the channel in one-second attempts, so that a stop request is seen in time.
        int attempts = 0, warnings = 0;
        for (;;) {
            const std::shared_ptr<const AstrelConnection> c = connection();
            if (c->channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(1)))
                break;
            if (QThread::currentThread()->isInterruptionRequested()) return;
            if (++attempts % 10 == 0 && warnings < 10) {
                ++warnings;
                logWarning("warning: Astrel thread can't establish connection to service. Retrying...");
            }
        }
        if (QThread::currentThread()->isInterruptionRequested()) return;
        if (!logServiceState()) return;

        v1::WaitForImportRequest registration;
        {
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
        const auto due = [](const std::unique_ptr<StreamCall>& call, const QElapsedTimer& closed) {
            return !call && (!closed.isValid() || closed.elapsed() >= kReopenDelayMs);
        };

        bool closed = false;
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
                call.read();
                continue;
            }
            if (!call.started) {
                call.started = true;
                if (ok) call.read();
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
            (importStream ? importsClosed : availabilityClosed).start();
            drop(*owner);
        }

        drop(imports);
        drop(availability);
        drain();
        logWarning("warning: Astrel RPC channel closed. Retrying connection...");
        connectService();
    }
}

bool AstrelClientImpl::logServiceState() {
    v1::GetApplicationStateResponse response;
    grpc::ClientContext context;
    setDeadline(context, kCallDeadline);
    if (!logRpcError(
            connection()->state->GetApplicationState(&context, v1::GetApplicationStateRequest(), &response),
            "GetApplicationState"))
        return true;
    const v1::ApplicationState& state = response.current_state();
    static const char* const runningStates[] = {"unknown", "initializing", "running", "stopping"};
    const int running = int(state.running_state_info().running_state());
    logInfo("Connected to local Astrel service:");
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

void AstrelClientImpl::handleImportRequest(const content::v1beta2::WaitForImportResponse& request) {
    if (request.importer().process_id() != uint32_t(QCoreApplication::applicationPid())) return;
    const QByteArray packageId = QByteArray::fromStdString(request.package_id());
    if (QUuid(QString::fromLatin1(packageId)).isNull()) return;
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_announcedImport && packageId == m_announcedPackageId) {
            // The echo of our own announcement.
            m_announcedPackageId.clear();
            m_announcedImport = false;
            return;
        }
    }
    AstrelImportUserParameters params;
    params.packageId = QString::fromUtf8(packageId);
    params.triplanarMapping = request.options().triplanar_mapping();
    params.realWorldScale = request.options().real_world_scale();
    Q_EMIT requestImport(params);
}

}  // namespace kestrix
