#include "src/app/command_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/app/tamiro_app.h"

namespace kestrix {

namespace {

constexpr int kDefaultPort = 20702;
// Bodies are small JSON objects; anything larger is refused with 413 before a handler runs.
constexpr size_t kMaxBodyBytes = 4u << 20;
// Requests are handled concurrently on a pool of this many threads; further connections wait.
constexpr size_t kHandlerThreads = 8;

// Qt's indented JSON of an object whose keys keep the given order (QJsonObject sorts them).
using OrderedObject = std::vector<std::pair<const char*, QJsonValue>>;

QByteArray indentedJson(const OrderedObject& members) {
    QByteArray out = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        // The value as Qt writes it inside an array, without the brackets.
        QByteArray value = QJsonDocument(QJsonArray{members[i].second}).toJson(QJsonDocument::Compact);
        value = value.mid(1, value.size() - 2);
        out += "    " + QJsonDocument(QJsonArray{QJsonValue(QString::fromUtf8(members[i].first))})
                            .toJson(QJsonDocument::Compact)
                            .mid(1)
                            .chopped(1);
        out += ": " + value;
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out += "}\n";
    return out;
}

CommandReply jsonReply(int status, const OrderedObject& members) { return {status, indentedJson(members), true}; }

CommandReply errorReply(int status, const char* prefix, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    logError("%s %s", prefix, utf8.constData());
    return jsonReply(status, {{"errorText", QJsonValue(text)}});
}

// An integer field: an integral number, any other number 0; absent for other types.
bool readInt(const QJsonObject& o, const char* key, int& value) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    value = d == std::floor(d) && std::fabs(d) <= 2147483647.0 ? static_cast<int>(d) : 0;
    return true;
}

bool readBool(const QJsonObject& o, const char* key, QVariant& target) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) return false;
    target = v.toBool();
    return true;
}

// The same limits as the command line's: values outside them count as absent.
constexpr int kMinSize = 128, kMaxSize = 16384, kMinSamples = 1, kMaxSamples = 100000;

void applyRenderKeys(const QJsonObject& o, OfflineRenderTaskInfo& job) {
    int value = 0;
    if (readInt(o, "width", value) && value >= kMinSize && value <= kMaxSize) job.width = value;
    if (readInt(o, "height", value) && value >= kMinSize && value <= kMaxSize) job.height = value;
    if (readInt(o, "samples", value) && value >= kMinSamples && value <= kMaxSamples) job.samples = value;
    readBool(o, "lightCache", job.lightCache);
    readBool(o, "autoExposure", job.autoExposure);
    readBool(o, "denoiser", job.denoise);
    readBool(o, "denoiserForIntermediate", job.denoiseIntermediate);
    readBool(o, "pngAlpha", job.pngAlpha);
    readBool(o, "multiFile", job.multiFile);
}

const char* stateName(int32_t state) {
    static const char* const names[] = {"Startup",          "Shutdown",
                                        "LoadingScene",     "RenderingInteractive",
                                        "RenderingInteractivePaused", "RenderingOffline",
                                        "RenderingOfflinePaused"};
    return state >= 0 && state < 7 ? names[state] : "Unknown";
}

const char* offlineStateName(int32_t state) {
    switch (state) {
        case kOfflineNone:
            return "None";
        case kOfflineQueued:
            return "Queued";
        case kOfflineAwaitingUpdate:
            return "AwaitingUpdate";
        case kOfflineRendering:
            return "Rendering";
        default:
            return "Unknown";
    }
}

bool equalsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

void send(httplib::Response& res, const CommandReply& reply) {
    res.status = reply.status;
    if (reply.json && !reply.body.isEmpty())
        res.set_content(reply.body.constData(), static_cast<size_t>(reply.body.size()), "application/json");
    else if (!reply.body.isEmpty())
        res.set_content(reply.body.constData(), static_cast<size_t>(reply.body.size()), "text/plain");
}

// The record type is known by its name from load on, so that look-ups through the signals' meta-
// methods find it before the application has made its connections.
void registerTaskPointerAtLoad() { registerTaskPointerMetaType(); }
Q_CONSTRUCTOR_FUNCTION(registerTaskPointerAtLoad)

}  // namespace

int commandServerPortSetting() {
    const char* text = std::getenv("KESTRIX_COMMAND_SERVER_PORT");
    if (!text || !*text) return kDefaultPort;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return *end == '\0' && port >= 0 && port <= 65535 ? static_cast<int>(port) : kDefaultPort;
}

void TamiroCommandServerWorkerThread::run() {
    // The socket was bound by start(); this loop ends when stop() closes it, after the handler
    // pool has drained.
    if (m_server) m_server->listen_after_bind();
    (void)m_port;
}

TamiroCommandServer::TamiroCommandServer(TamiroApp* app, QObject* parent)
    : QObject(parent),
      m_server(std::make_unique<httplib::Server>()),
      m_server6(std::make_unique<httplib::Server>()),
      m_app(app) {
    registerTaskPointerMetaType();
    configure(*m_server);
    configure(*m_server6);
}

void TamiroCommandServer::configure(httplib::Server& server) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
    server.set_payload_max_length(kMaxBodyBytes);
    // Short waits keep the shutdown's join short when a client keeps its connection idle.
    // Address reuse only (a restarted program rebinds past TIME_WAIT): the library's default
    // adds SO_REUSEPORT on Linux, which lets a second running program bind the same port and
    // take half of the requests.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(2, 0);
    server.set_write_timeout(2, 0);
    // Browser-originated requests are refused: a page may post a "simple" request without a
    // preflight, and DNS rebinding lets it read replies under a foreign host name.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // A compressed body would be inflated past the body limit, which counts the bytes on
        // the wire: no client of ours compresses, so such a request is refused unread.
        if (req.has_header("Content-Encoding") && !equalsNoCase(req.get_header_value("Content-Encoding"), "identity")) {
            res.status = 415;
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool hasOrigin = req.has_header("Origin");
        const std::string host = req.has_header("Host") ? req.get_header_value("Host") : std::string();
        if (acceptsHeaders(hasOrigin, host, m_port)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/ping", [this](const httplib::Request&, httplib::Response& res) { send(res, ping()); });
    server.Post("/command",
                [this](const httplib::Request& req, httplib::Response& res) { send(res, command(req.body)); });
}

TamiroCommandServer::~TamiroCommandServer() {
    stop();
    m_server.reset();
    m_server6.reset();
}

bool TamiroCommandServer::start(int port) {
    stop();
    logInfo("Starting local HTTP command server on port %d.", port);
    // Never onto a port in use: without SO_REUSEPORT Linux refuses a port another socket
    // listens on, so a failed bind means another program (or a second Kestrix) has it.
    int bound = port;
    bool ok = false;
    if (port == 0) {
        bound = m_server->bind_to_any_port("127.0.0.1");
        ok = bound > 0;
    } else {
        ok = m_server->bind_to_port("127.0.0.1", port);
    }
    if (!ok) {
        logWarning("The local HTTP command server cannot listen on port %d (in use); it stays off.", port);
        return false;
    }
    m_port = bound;
    m_thread = new TamiroCommandServerWorkerThread(m_server.get(), bound, this);
    m_thread->setObjectName("Command Server Thread");
    m_thread->start(QThread::InheritPriority);
    // Clients that resolve "localhost" to ::1 first find the server there too; a machine
    // without IPv6, or with the port taken there, is served on 127.0.0.1 alone.
    if (m_server6->bind_to_port("::1", bound)) {
        m_thread6 = new TamiroCommandServerWorkerThread(m_server6.get(), bound, this);
        m_thread6->setObjectName("Command Server Thread");
        m_thread6->start(QThread::InheritPriority);
    } else {
        logInfo("The local HTTP command server listens on 127.0.0.1 only.");
    }
    return true;
}

void TamiroCommandServer::stop() {
    if (!m_thread) return;
    logInfo("Stopping the HTTP command server.");
    // The listen loop may not have started yet, in which case stop() finds nothing running:
    // repeat until the thread is through.
    for (auto [thread, server] : {std::pair{&m_thread, m_server.get()}, std::pair{&m_thread6, m_server6.get()}}) {
        if (!*thread) continue;
        do {
            server->stop();
        } while (!(*thread)->wait(20));
        delete *thread;
        *thread = nullptr;
    }
    m_port = 0;
}

bool TamiroCommandServer::acceptsHeaders(bool hasOrigin, const std::string& host, int port) {
    if (hasOrigin) return false;
    const std::string suffix = ":" + std::to_string(port);
    if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string name = host.substr(0, host.size() - suffix.size());
    return equalsNoCase(name, "localhost") || name == "127.0.0.1" || name == "[::1]";
}

CommandReply TamiroCommandServer::ping() {
    m_app->lockApplication();
    const int32_t state = m_app->state();
    m_app->unlockApplication();
    if (state == kStateStartup || state == kStateShutdown) return {503, "Initializing", false};
    return {200, "Hello", false};
}

CommandReply TamiroCommandServer::command(const std::string& body) {
    // The shutdown is read first: nothing else of the application is touched once it began.
    m_app->lockApplication();
    const bool shuttingDown = m_app->state() == kStateShutdown;
    m_app->unlockApplication();
    if (shuttingDown || signalsBlocked()) return {503, {}, false};

    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull() || document.isEmpty())
        return errorReply(400, "[command server] error:", "got empty json");
    const QJsonObject request = document.object();
    const QJsonValue commandValue = request.value("command");
    const QString command = commandValue.isString() ? commandValue.toString() : QString();
    if (command.isEmpty()) return errorReply(400, "[command server] error:", "no 'command' specified");

    auto accept = [this](const std::shared_ptr<BaseTaskInfo>& task,
                         void (TamiroCommandServer::*signal)(std::shared_ptr<kestrix::BaseTaskInfo>)) {
        const OrderedObject reply{{"taskID", QJsonValue(task->taskId)}};
        Q_EMIT(this->*signal)(task);
        return jsonReply(200, reply);
    };
    auto fileTask = [&](const char* prefix, auto make,
                        void (TamiroCommandServer::*signal)(std::shared_ptr<kestrix::BaseTaskInfo>)) {
        const QJsonValue path = request.value("path");
        if (!path.isString()) return errorReply(400, prefix, "no 'path' specified");
        const QFileInfo file(path.toString());
        if (!file.isFile()) return errorReply(404, prefix, QString("file not found '%1'").arg(path.toString()));
        return accept(make(m_app->drawTaskId(), file.filePath()), signal);
    };

    if (command == "openFile")
        return fileTask(
            "[command server] error: [openFile]",
            [](int32_t id, const QString& path) {
                auto task = std::make_shared<LoadSceneTaskInfo>(path);
                task->taskId = id;
                return task;
            },
            &TamiroCommandServer::commandOpenFile);
    if (command == "loadConfig")
        return fileTask(
            "[command server] error: [loadConfig]",
            [](int32_t id, const QString& path) {
                auto task = std::make_shared<LoadConfigTaskInfo>(path);
                task->taskId = id;
                return task;
            },
            &TamiroCommandServer::commandLoadConfig);

    if (command == "startSnapshot" || command == "startLiveLinkSequence") {
        const bool sequence = command == "startLiveLinkSequence";
        bool useUiParams = false;
        if (sequence && request.value("useUiParams").isBool()) useUiParams = request.value("useUiParams").toBool();
        const QJsonValue pathValue = request.value("path");
        const QString path = pathValue.isString() ? pathValue.toString() : QString();
        if (path.isEmpty() && !useUiParams)
            return errorReply(400,
                              sequence ? "[command server] error: [startLiveLinkSequence]"
                                       : "[command server] error: [startSnapshot]",
                              "no 'path' specified");
        // Jobs are taken only from a connected host: no task, no id.
        if (!m_app->isHostProcessRunning()) return {403, {}, false};
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        const QByteArray utf8 = path.toUtf8();
        job->outputFile = TsUtils::CharString(utf8.constData(), static_cast<size_t>(utf8.size()));
        job->initiatedFrom = kInitiatedFromLiveLink;
        if (sequence) {
            job->continuous = false;
            job->useUiParams = useUiParams;
        }
        if (!useUiParams) applyRenderKeys(request, *job);
        if (sequence) {
            int value = 0;
            if (readInt(request, "startFrame", value)) job->startFrame = value;
            if (readInt(request, "endFrame", value)) job->endFrame = value;
            if (request.value("fps").isDouble()) job->fps = static_cast<float>(request.value("fps").toDouble());
            readBool(request, "temporal", job->temporal);
            readBool(request, "motionBlur", job->motionBlur);
        }
        if (QFileInfo(path).suffix().compare("exr", Qt::CaseInsensitive) == 0) job->elementMask = 0x3fff;
        job->taskId = m_app->drawTaskId();
        return accept(job, sequence ? &TamiroCommandServer::commandStartLiveLinkSequence
                                    : &TamiroCommandServer::commandStartSnapshot);
    }
    if (command == "continueLiveLinkSequence" || command == "cancelLiveLinkSequence") {
        std::shared_ptr<BaseTaskInfo> task;
        if (command == "continueLiveLinkSequence")
            task = std::make_shared<OfflineContinueTaskInfo>();
        else
            task = std::make_shared<OfflineCancelTaskInfo>();
        task->taskId = m_app->drawTaskId();
        return accept(task, command == "continueLiveLinkSequence" ? &TamiroCommandServer::commandContinueLiveLinkSequence
                                                                  : &TamiroCommandServer::commandCancelLiveLinkSequence);
    }
    if (command == "getStatus") {
        m_app->lockApplication();
        const int32_t lastId = m_app->lastProcessedTaskId();
        const int32_t state = m_app->state();
        const OfflineRenderTaskInfo& job = m_app->currentOfflineJob();
        const int32_t jobState = job.state, startFrame = job.startFrame, currentFrame = job.currentFrame,
                      endFrame = job.endFrame;
        const int32_t liveState = m_app->liveLinkInfo().state;
        m_app->unlockApplication();

        OrderedObject status{{"state", QJsonValue(stateName(state))},
                             {"liveLinkState", QJsonValue(liveState == 0   ? "Offline"
                                                          : liveState == 1 ? "Online"
                                                                           : "Connected")},
                             {"lastProcessedTaskID", QJsonValue(lastId)},
                             {"offlineTaskState", QJsonValue(offlineStateName(jobState))}};
        if (jobState != kOfflineNone) {
            status.emplace_back("offlineStartFrame", QJsonValue(startFrame));
            status.emplace_back("offlineCurrentFrame", QJsonValue(currentFrame));
            status.emplace_back("offlineEndFrame", QJsonValue(endFrame));
        }
        status.emplace_back("appVersion", QJsonValue(QString("%1.%2.%3").arg(2).arg(0).arg(1)));
        return jsonReply(200, status);
    }
    return errorReply(400, "[command server] error:", QString("unknown command '%1'").arg(command));
}

bool TamiroApp::startCommandServer() {
    if (m_services.commandServerPort < 0) return false;
    // Requests become tasks on the GUI thread, in the order they were accepted.
    constexpr auto queued = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
    for (auto signal : {&TamiroCommandServer::commandOpenFile, &TamiroCommandServer::commandLoadConfig,
                        &TamiroCommandServer::commandStartSnapshot, &TamiroCommandServer::commandStartLiveLinkSequence,
                        &TamiroCommandServer::commandContinueLiveLinkSequence,
                        &TamiroCommandServer::commandCancelLiveLinkSequence})
        connect(m_commandServer, signal, this, &TamiroApp::enqueueTask, queued);
    return m_commandServer->start(m_services.commandServerPort);
}

}  // namespace kestrix
