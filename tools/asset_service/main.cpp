// asset_service: a local service of the asset library's protocol (content.v1beta2) over a small
// on-disk catalogue, for tests and for trying the asset browser.
//
//   asset_service [--catalogue DIR] [--port N] [--https-port N --cert FILE --key FILE]
//
// gRPC and HTTP/1.1 share the port (default 30305) on 127.0.0.1; HTTPS on the second port
// (default 30306) when a certificate and key are given. Port 0 takes an ephemeral port. The
// ports are printed on stdout as "port N" and "https-port N" once the service accepts
// connections. Started as "pelmarservice.exe" (the link beside it), the client finds it as
// the asset library's process. SIGINT or SIGTERM ends it.
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/service_type.h>
#include <grpcpp/server_posix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/asset_service/catalogue.h"
#include "tools/asset_service/front.h"
#include "tools/asset_service/hub.h"
#include "tools/asset_service/services.h"
#include "tools/asset_service/web.h"

namespace {

void usage() {
    std::fprintf(
        stderr,
        "usage: asset_service [--catalogue DIR] [--port N] [--https-port N --cert FILE --key FILE]\n");
}

bool portArgument(const char* text, uint16_t& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end || value < 0 || value > 65535) return false;
    port = uint16_t(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string catalogueFolder = KESTRIX_ASSET_CATALOGUE, certificate, key;
    uint16_t port = 30305, httpsPort = 30306;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        }
        if (!hasValue) {
            usage();
            return 2;
        }
        const char* value = argv[++i];
        if (a == "--catalogue") {
            catalogueFolder = value;
        } else if (a == "--cert") {
            certificate = value;
        } else if (a == "--key") {
            key = value;
        } else if ((a == "--port" && portArgument(value, port)) ||
                   (a == "--https-port" && portArgument(value, httpsPort))) {
        } else {
            std::fprintf(stderr, "asset_service: bad argument %s %s\n", a.c_str(), value);
            usage();
            return 2;
        }
    }

    kxasset::Catalogue catalogue;
    std::string error;
    if (!kxasset::loadCatalogue(catalogueFolder, catalogue, error)) {
        std::fprintf(stderr, "asset_service: %s\n", error.c_str());
        return 1;
    }
    // The threads started below inherit the mask: the signals reach only the wait at the end.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    kxasset::Hub hub(std::move(catalogue));
    std::unique_ptr<grpc::Server> server;
    kxasset::Front front([&hub](const kxasset::HttpRequest& r) { return kxasset::answerHttp(hub, r); },
                         [&server](int fd) { grpc::AddInsecureChannelFromFd(server.get(), fd); });
    if (!front.open(port, httpsPort, certificate, key, error)) {
        std::fprintf(stderr, "asset_service: %s\n", error.c_str());
        return 1;
    }
    const kxasset::Settings& settings = hub.catalogue().settings;
    kxasset::ServiceAddresses addresses;
    addresses.frontendUrl = !settings.frontendUrl.empty()
                                ? settings.frontendUrl
                                : "http://localhost:" + std::to_string(front.port());
    addresses.backendUrl =
        !settings.backendUrl.empty() ? settings.backendUrl : addresses.frontendUrl + "/api";
    const char* tmp = std::getenv("TMPDIR");
    addresses.logFolder = tmp && *tmp ? tmp : "/tmp";

    std::vector<std::unique_ptr<grpc::Service>> services = kxasset::makeProtocolServices(hub, addresses);
    services.push_back(
        kxasset::makeControlService(hub, [&front](bool on) { return front.setListening(on); }));
    grpc::ServerBuilder builder;
    for (const auto& s : services) builder.RegisterService(s.get());
    server = builder.BuildAndStart();
    if (!server) {
        std::fprintf(stderr, "asset_service: the gRPC server did not start\n");
        return 1;
    }
    front.start();
    std::printf("port %u\n", unsigned(front.port()));
    if (front.secure()) std::printf("https-port %u\n", unsigned(front.httpsPort()));
    std::fflush(stdout);
    std::fprintf(stderr, "asset_service: %zu packages from %s on http://localhost:%u\n",
                 hub.catalogue().packages.size(), hub.catalogue().folder.c_str(), unsigned(front.port()));

    int signal = 0;
    sigwait(&stopSignals, &signal);
    const grpc::Status stopping(grpc::StatusCode::UNAVAILABLE, "the service is stopping");
    hub.endStreams({}, stopping);
    hub.endAvailabilityStreams(stopping);
    front.close();
    // The streams are ended above; the short grace lets unary calls in flight finish, while a
    // connection a client keeps open idle would otherwise hold the stop for the whole grace.
    server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
    server.reset();  // before the services it serves
    return 0;
}
