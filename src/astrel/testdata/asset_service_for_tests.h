// The local asset service for the client's tests: started under its image name on an ephemeral
// port over a private copy of the bundled catalogue, driven through its control interface.
#pragma once

#include <grpcpp/grpcpp.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "src/astrel/astrel_settings.h"
#include "asset_service_control.grpc.pb.h"

namespace kestrix::testing {

// Runs the events until done() holds (20 s at most): what the service's answers and the
// program's importer need to arrive.
inline bool runEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class AssetServiceForTests {
public:
    // catalogueSetup may change the catalogue copy before the service reads it.
    explicit AssetServiceForTests(const std::function<void(const QString&)>& catalogueSetup = {}) {
        m_catalogue = m_home.path() + "/catalogue";
        copyTree(KESTRIX_ASSET_CATALOGUE, m_catalogue);
        if (catalogueSetup) catalogueSetup(m_catalogue);
        start(0);
    }
    ~AssetServiceForTests() { stop(); }

    // Starts the service (again) on the given port, 0 for an ephemeral one; false when it failed.
    // With a certificate and its key it also serves its page over HTTPS on an ephemeral port.
    bool start(int port, const QString& certificate = {}, const QString& key = {}) {
        m_port = m_httpsPort = 0;
        QStringList arguments = {"--catalogue", m_catalogue, "--port", QString::number(port)};
        if (!certificate.isEmpty())
            arguments << "--https-port"
                      << "0"
                      << "--cert" << certificate << "--key" << key;
        m_process.start(KESTRIX_ASSET_SERVICE, arguments);
        if (!m_process.waitForStarted(10000)) return false;
        const auto nextLine = [this] {
            while (m_process.state() == QProcess::Running && !m_process.canReadLine())
                m_process.waitForReadyRead(100);
            return QString::fromUtf8(m_process.readLine()).trimmed();
        };
        const QString line = nextLine();
        if (!line.startsWith("port ")) return false;
        m_port = line.mid(5).toInt();
        if (!certificate.isEmpty()) {
            const QString secure = nextLine();
            if (!secure.startsWith("https-port ")) return false;
            m_httpsPort = secure.mid(11).toInt();
        }
        startControl();
        return true;
    }
    int httpsPort() const { return m_httpsPort; }

private:
    void startControl() {
        // A connection of its own: the client's channel must not share it.
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        m_channel = grpc::CreateCustomChannel(address(), grpc::InsecureChannelCredentials(), arguments);
        m_control = kestrix::asset_service::AssetServiceControl::NewStub(m_channel);
    }

public:
    bool running() const { return m_port > 0 && m_process.state() == QProcess::Running; }
    int port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    const QString& catalogue() const { return m_catalogue; }

    // The client's settings pointed at this service.
    AstrelSettings settings() const {
        AstrelSettings s;
        s.pointAt(QString::fromStdString(address()));
        return s;
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished(10000);
    }

    kestrix::asset_service::AssetServiceControl::Stub& control() { return *m_control; }

    bool behave(const kestrix::asset_service::Behaviour& behaviour) {
        kestrix::asset_service::SetBehaviourRequest request;
        *request.mutable_behaviour() = behaviour;
        kestrix::asset_service::SetBehaviourResponse response;
        grpc::ClientContext context;
        return m_control->SetBehaviour(&context, request, &response).ok();
    }

    kestrix::asset_service::GetRecordsResponse records(bool clear = false) {
        kestrix::asset_service::GetRecordsRequest request;
        request.set_clear(clear);
        kestrix::asset_service::GetRecordsResponse response;
        grpc::ClientContext context;
        m_control->GetRecords(&context, request, &response);
        return response;
    }

    // Queues a serialised import request on every open import stream; how many took it.
    int pushImport(const std::string& response) {
        kestrix::asset_service::PushImportRequest request;
        request.set_response(response);
        kestrix::asset_service::PushImportResponse answer;
        grpc::ClientContext context;
        return m_control->PushImport(&context, request, &answer).ok() ? int(answer.delivered()) : -1;
    }

    // Queues a serialised availability event on every open availability stream.
    int pushAvailability(const std::string& response) {
        kestrix::asset_service::PushAvailabilityRequest request;
        request.set_response(response);
        kestrix::asset_service::PushAvailabilityResponse answer;
        grpc::ClientContext context;
        return m_control->PushAvailability(&context, request, &answer).ok() ? int(answer.delivered()) : -1;
    }

    // Ends every open import stream with the given status code.
    void endImportStreams(int code) {
        kestrix::asset_service::EndImportStreamsRequest request;
        request.set_code(code);
        request.set_message("ended by the test");
        kestrix::asset_service::EndImportStreamsResponse answer;
        grpc::ClientContext context;
        m_control->EndImportStreams(&context, request, &answer);
    }

    // Whether a program has announced itself to the service as an importer.
    bool importerConnected() {
        const kestrix::asset_service::GetRecordsResponse answer = records();
        for (const kestrix::asset_service::Importer& i : answer.importers())
            if (i.connected()) return true;
        return false;
    }
    // Runs the events until a program's importer stream is open at the service (20 s at most).
    bool waitForImporter() {
        return runEventsUntil([this] { return importerConnected(); });
    }

    bool setListening(bool listening) {
        kestrix::asset_service::SetListeningRequest request;
        request.set_listening(listening);
        kestrix::asset_service::SetListeningResponse response;
        grpc::ClientContext context;
        return m_control->SetListening(&context, request, &response).ok();
    }

    static void copyTree(const QString& from, const QString& to) {
        QDir().mkpath(to);
        const QDir source(from);
        for (const QString& name : source.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString path = from + "/" + name;
            if (QFileInfo(path).isDir())
                copyTree(path, to + "/" + name);
            else
                QFile::copy(path, to + "/" + name);
        }
    }

private:
    QTemporaryDir m_home;
    QString m_catalogue;
    QProcess m_process;
    int m_port = 0, m_httpsPort = 0;
    std::shared_ptr<grpc::Channel> m_channel;
    std::unique_ptr<kestrix::asset_service::AssetServiceControl::Stub> m_control;
};

}  // namespace kestrix::testing
