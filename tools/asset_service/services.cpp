#include "tools/asset_service/services.h"

#include <grpcpp/grpcpp.h>

#include <cstdlib>

#include "tools/asset_service/hub.h"
#include "v1beta2/application_state_api.grpc.pb.h"
#include "v1beta2/import_api.grpc.pb.h"
#include "v1beta2/path_api.grpc.pb.h"

namespace kxasset {
namespace v1 = content::v1beta2;

namespace {

class ApplicationStateService final : public v1::ApplicationStateAPI::Service {
public:
    ApplicationStateService(Hub& hub, ServiceAddresses addresses)
        : m_hub(hub), m_addresses(std::move(addresses)) {}

    grpc::Status GetApplicationState(grpc::ServerContext* context,
                                     const v1::GetApplicationStateRequest* request,
                                     v1::GetApplicationStateResponse* response) override {
        m_hub.record("GetApplicationState", *context, *request);
        if (grpc::Status s = m_hub.fault("GetApplicationState"); !s.ok()) return s;
        const control::Behaviour behaviour = m_hub.behaviour();
        if (behaviour.omit_current_state()) return grpc::Status::OK;
        const Settings& settings = m_hub.catalogue().settings;
        v1::ApplicationState* state = response->mutable_current_state();
        state->mutable_running_state_info()->set_running_state(v1::RunningStateInfo::RUNNING_STATE_RUNNING);
        v1::VersionInfo* version = state->mutable_version_info();
        version->set_current_version(behaviour.version().empty() ? settings.currentVersion
                                                                 : behaviour.version());
        version->set_build_number(settings.buildNumber);
        version->set_latest_version(settings.latestVersion);
        v1::ConfigurationInfo* configuration = state->mutable_configuration_info();
        configuration->set_working_directory(m_hub.catalogue().folder);
        configuration->set_default_working_directory(m_hub.catalogue().folder);
        configuration->set_frontend_url(m_addresses.frontendUrl);
        configuration->set_backend_url(m_addresses.backendUrl);
        configuration->set_log_file_directory(m_addresses.logFolder);
        configuration->set_offline(!settings.online);
        state->mutable_connection_info()->set_online(settings.online);
        state->mutable_api_info()->set_version("v1beta2");
        state->mutable_download_state();
        if (const char* user = std::getenv("USER")) state->mutable_os_user()->set_username(user);
        state->mutable_os_user()->set_os_name("Linux");
        for (const Hub::Stream& s : m_hub.importers()) {
            v1::ImporterDescription* d = state->mutable_importers()->add_importers();
            if (d->ParseFromString(s.registration)) d->mutable_importer()->set_name(s.name);
        }
        return grpc::Status::OK;
    }

private:
    Hub& m_hub;
    const ServiceAddresses m_addresses;
};

class ImportService final : public v1::ImportAPI::Service {
public:
    explicit ImportService(Hub& hub) : m_hub(hub) {}

    grpc::Status Import(grpc::ServerContext* context, const v1::ImportRequest* request,
                        v1::ImportResponse* response) override {
        m_hub.record("Import", *context, *request);
        if (grpc::Status s = m_hub.fault("Import"); !s.ok()) return s;
        if (!m_hub.catalogue().find(request->package_id()))
            return grpc::Status(grpc::StatusCode::NOT_FOUND, "no package " + request->package_id());
        // The echo: the request goes back to the importer it names, as every import request does.
        ImportMessage echo;
        if (request->has_importer()) *echo.mutable_importer() = request->importer();
        echo.set_package_id(request->package_id());
        echo.set_revision_number(request->revision_number());
        if (request->has_options()) *echo.mutable_options() = request->options();
        echo.set_meta(request->meta());
        echo.set_variation_id(request->variation_id());
        const control::Behaviour behaviour = m_hub.behaviour();
        const int reached = behaviour.no_echo() ? 0
                                                : m_hub.pushToProcess(request->importer().process_id(), echo,
                                                                      behaviour.echo_delay_ms());
        if (reached == 0 && !behaviour.no_echo()) {
            response->set_status(v1::ImportResponse::STATUS_IMPORTER_DISCONNECTED);
            response->set_message("no importer of process " +
                                  std::to_string(request->importer().process_id()) + " is connected");
        } else {
            response->set_status(v1::ImportResponse::STATUS_OK);
        }
        return grpc::Status::OK;
    }

    grpc::Status WaitForImport(grpc::ServerContext* context, const v1::WaitForImportRequest* request,
                               grpc::ServerWriter<v1::WaitForImportResponse>* writer) override {
        m_hub.record("WaitForImport", *context, *request);
        if (grpc::Status s = m_hub.fault("WaitForImport"); !s.ok()) return s;
        const std::shared_ptr<Hub::Stream> stream = m_hub.openStream(*request);
        grpc::Status end = grpc::Status::OK;
        for (;;) {
            if (context->IsCancelled()) {
                end = grpc::Status::CANCELLED;
                break;
            }
            ImportMessage message;
            const Hub::Next next = m_hub.next(*stream, message, end, 100);
            if (next == Hub::Next::Ended) break;
            if (next == Hub::Next::Message && !writer->Write(message)) {
                end = grpc::Status::CANCELLED;
                break;
            }
        }
        m_hub.closeStream(stream);
        return end;
    }

    grpc::Status UpdateImporter(grpc::ServerContext* context, const v1::UpdateImporterRequest* request,
                                v1::UpdateImporterResponse*) override {
        m_hub.record("UpdateImporter", *context, *request);
        if (grpc::Status s = m_hub.fault("UpdateImporter"); !s.ok()) return s;
        m_hub.renameImporter(request->id(), request->name());
        return grpc::Status::OK;
    }

private:
    Hub& m_hub;
};

class PathService final : public v1::PathAPI::Service {
public:
    explicit PathService(Hub& hub) : m_hub(hub) {}

    grpc::Status ResolveFilePaths(grpc::ServerContext* context, const v1::ResolveFilePathsRequest* request,
                                  v1::ResolveFilePathsResponse* response) override {
        m_hub.record("ResolveFilePaths", *context, *request);
        if (grpc::Status s = m_hub.fault("ResolveFilePaths"); !s.ok()) return s;
        const Package* package = m_hub.catalogue().find(request->package_id());
        if (!package) return grpc::Status(grpc::StatusCode::NOT_FOUND, "no package " + request->package_id());
        const Revision* revision = package->revision(request->revision_number());
        if (!revision)
            return grpc::Status(grpc::StatusCode::NOT_FOUND, "package " + package->id + " has no revision " +
                                                                 std::to_string(request->revision_number()));
        if (request->tokens().empty()) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no tokens");
        if (request->tokens_size() > kMaxTokens)
            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                std::to_string(request->tokens_size()) + " tokens; at most " +
                                    std::to_string(kMaxTokens) + " are resolved at once");
        const control::PathAnswer answer = m_hub.behaviour().path_answer();
        if (answer == control::PATH_ANSWER_EMPTY) return grpc::Status::OK;
        for (const std::string& token : request->tokens()) {
            v1::FilePath* path = response->add_paths();
            path->set_token(token);
            std::string absolute;
            const bool resolved = resolveToken(*revision, token, absolute);
            path->set_absolute(absolute);
            path->set_resolved(resolved && answer != control::PATH_ANSWER_UNRESOLVED);
        }
        if (answer == control::PATH_ANSWER_FEWER) response->mutable_paths()->RemoveLast();
        if (answer == control::PATH_ANSWER_MORE) {
            v1::FilePath* extra = response->add_paths();
            extra->set_token("\\package.json");
            extra->set_absolute(package->folder + "/package.json");
            extra->set_resolved(true);
        }
        return grpc::Status::OK;
    }

private:
    Hub& m_hub;
};

}  // namespace

std::vector<std::unique_ptr<grpc::Service>> makeProtocolServices(Hub& hub,
                                                                 const ServiceAddresses& addresses) {
    std::vector<std::unique_ptr<grpc::Service>> services;
    services.push_back(std::make_unique<ApplicationStateService>(hub, addresses));
    services.push_back(std::make_unique<ImportService>(hub));
    services.push_back(std::make_unique<PathService>(hub));
    return services;
}

}  // namespace kxasset
