/*
 * Serves four gRPC services of the protocol from one shared Hub, which holds the catalogue, the
 * open streams, the downloads and the behaviour that bends answers. Each method first records its
 * call, then asks the hub for a fault to return, and only then works out an answer, so even a call
 * made to fail leaves its record. Unary methods copy catalogue data into the response. The two
 * waiting methods open a stream in the hub and stay in serveStream until it ends. The services
 * keep a reference to the hub, which must outlive them.
 */
#include "tools/asset_service/services.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tools/asset_service/hub.h"
#include "v1beta2/application_state_api.grpc.pb.h"
#include "v1beta2/import_api.grpc.pb.h"
#include "v1beta2/packages_api.grpc.pb.h"
#include "v1beta2/path_api.grpc.pb.h"

namespace kxasset {
namespace v1 = content::v1beta2;

namespace {

grpc::Status notFound(const std::string& id) {
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "no package " + id);
}

// Used where a revision must exist. FindAllRepresentations does not use it: there an unknown
// revision is an OK answer with an empty list.
grpc::Status noRevision(const Package& package, uint32_t number) {
    return grpc::Status(grpc::StatusCode::NOT_FOUND,
                        "package " + package.id + " has no revision " + std::to_string(number));
}

// The start of every call about one package: the call recorded, its fault, then the package
// looked up. OK with the package set, else the status to answer.
grpc::Status lookUp(Hub& hub, const std::string& method, const grpc::ServerContext& context,
                    const google::protobuf::Message& request, const std::string& id,
                    const Package*& package) {
    // Recorded before the fault is asked for, so a call that is made to fail is still on record.
    hub.record(method, context, request);
    // A fault wins over an unknown id: the catalogue is not searched, and the caller's package
    // pointer keeps the null it started with.
    if (grpc::Status s = hub.fault(method); !s.ok()) return s;
    package = hub.catalogue().find(id);
    // The pointer comes from the catalogue and is not the caller's to free. It is non-null
    // whenever the status is OK, so callers dereference it without a further test.
    return package ? grpc::Status::OK : notFound(id);
}

// Writes the stream's messages as they fall due until it is ended or the client goes away.
template <class Message>
grpc::Status serveStream(Hub& hub, grpc::ServerContext& context, grpc::ServerWriter<Message>& writer,
                         Hub::Feed<Message>& stream) {
    // The status the client gets when the stream ends. It is handed to hub.next below, so a stream
    // can be ended with an error as well as with OK.
    grpc::Status end = grpc::Status::OK;
    for (;;) {
        // Looked at once per round, so a client that has gone is noticed only after hub.next has
        // come back.
        if (context.IsCancelled()) {
            end = grpc::Status::CANCELLED;
            break;
        }
        // Made anew in each round, so no field of the message sent before can leak into the next
        // one.
        Message message;
        // Ended leaves the loop and Message is written. Any other result means nothing was due,
        // and the loop goes round to look at the cancellation again.
        const Hub::Next next = hub.next(stream, message, end, 100);
        if (next == Hub::Next::Ended) break;
        // Write returns false once the call can carry no more messages, so going on would only use
        // up messages nobody receives.
        if (next == Hub::Next::Message && !writer.Write(message)) {
            end = grpc::Status::CANCELLED;
            break;
        }
    }
    // The ways out of the loop all meet here. A return from inside it would leave the stream open
    // in the hub with no one reading it.
    hub.closeStream(stream);
    return end;
}

// Describes a running application. Apart from the fixed addresses, the state is read from the hub
// at each call, so changes show in the next answer.
class ApplicationStateService final : public v1::ApplicationStateAPI::Service {
public:
    ApplicationStateService(Hub& hub, ServiceAddresses addresses)
        : m_hub(hub), m_addresses(std::move(addresses)) {}

    grpc::Status GetApplicationState(grpc::ServerContext* context,
                                     const v1::GetApplicationStateRequest* request,
                                     v1::GetApplicationStateResponse* response) override {
        // This call names no package, so it does by hand, in the same order, what lookUp does
        // first for the others.
        m_hub.record("GetApplicationState", *context, *request);
        if (grpc::Status s = m_hub.fault("GetApplicationState"); !s.ok()) return s;
        // A copy, so the whole answer follows one behaviour even if the hub's is replaced
        // meanwhile.
        const control::Behaviour behaviour = m_hub.behaviour();
        // The call succeeds but current_state stays unset, which a client can tell from a state
        // with empty fields only by testing for presence.
        if (behaviour.omit_current_state()) return grpc::Status::OK;
        const Settings& settings = m_hub.catalogue().settings;
        v1::ApplicationState* state = response->mutable_current_state();
        state->mutable_running_state_info()->set_running_state(v1::RunningStateInfo::RUNNING_STATE_RUNNING);
        v1::VersionInfo* version = state->mutable_version_info();
        // A version in the behaviour replaces the one in the settings; an empty one means no
        // override. The build number and latest version are not affected.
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
        // The inverse of the online flag set on the next line. Both come from the same setting and
        // must not contradict each other.
        configuration->set_offline(!settings.online);
        state->mutable_connection_info()->set_online(settings.online);
        state->mutable_api_info()->set_version("v1beta2");
        v1::DownloadState* downloads = state->mutable_download_state();
        for (v1::DownloadingPackageState& d : m_hub.downloads()) *downloads->add_downloading_packages() = d;
        // getenv gives null when USER is not set, and a null must not reach the setter. The user
        // name is then left out, while the system name is still set.
        if (const char* user = std::getenv("USER")) state->mutable_os_user()->set_username(user);
        state->mutable_os_user()->set_os_name("Linux");
        for (const Hub::Stream& s : m_hub.importers()) {
            v1::ImporterDescription* d = state->mutable_importers()->add_importers();
            // The registration is the importer's serialized description. The name is set after
            // parsing, because parsing replaces the whole message, and so the name the hub holds
            // now wins over the registered one.
            if (d->ParseFromString(s.registration)) d->mutable_importer()->set_name(s.name);
        }
        return grpc::Status::OK;
    }

private:
    Hub& m_hub;
    const ServiceAddresses m_addresses;
};

// Import and WaitForImport are two ends of one path: a message that Import pushes into the hub
// comes out of the stream an importer holds open through WaitForImport.
class ImportService final : public v1::ImportAPI::Service {
public:
    explicit ImportService(Hub& hub) : m_hub(hub) {}

    grpc::Status Import(grpc::ServerContext* context, const v1::ImportRequest* request,
                        v1::ImportResponse* response) override {
        const Package* package = nullptr;
        if (grpc::Status s = lookUp(m_hub, "Import", *context, *request, request->package_id(), package);
            !s.ok())
            return s;
        // The echo: the request goes back to the importer it names, as every import request does.
        ImportMessage echo;
        // Copied only when present, as mutable_importer would create an empty importer in the
        // echo. The options below are treated the same way.
        if (request->has_importer()) *echo.mutable_importer() = request->importer();
        echo.set_package_id(request->package_id());
        echo.set_revision_number(request->revision_number());
        if (request->has_options()) *echo.mutable_options() = request->options();
        echo.set_meta(request->meta());
        echo.set_variation_id(request->variation_id());
        const control::Behaviour behaviour = m_hub.behaviour();
        // The number of streams the echo was pushed to. A request without an importer reads as
        // process 0, the default of an unset number.
        const int reached = behaviour.no_echo() ? 0
                                                : m_hub.pushToProcess(request->importer().process_id(), echo,
                                                                      behaviour.echo_delay_ms());
        // Zero has two meanings here. With no_echo the push was left out on purpose and the answer
        // is still OK; without it, zero means that no stream of that process was found.
        if (reached == 0 && !behaviour.no_echo()) {
            // The failure is told inside the response while the gRPC status stays OK, so a client
            // has to read both.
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
        // The shared pointer is held in this frame because serveStream works on a plain reference,
        // so the stream lives at least until the call returns.
        const std::shared_ptr<Hub::Stream> stream = m_hub.openStream(*request);
        // Blocks the handler's thread for as long as the stream is open, so each waiting client
        // takes up one server thread.
        return serveStream<ImportMessage>(m_hub, *context, *writer, *stream);
    }

    grpc::Status UpdateImporter(grpc::ServerContext* context, const v1::UpdateImporterRequest* request,
                                v1::UpdateImporterResponse*) override {
        m_hub.record("UpdateImporter", *context, *request);
        if (grpc::Status s = m_hub.fault("UpdateImporter"); !s.ok()) return s;
        // Nothing is read back from the rename, so the answer is OK with an empty response
        // whatever the id was.
        m_hub.renameImporter(request->id(), request->name());
        return grpc::Status::OK;
    }

private:
    Hub& m_hub;
};

// Turns tokens into absolute paths. The behaviour can spoil the answer in its length or its flags,
// but only for a request that has passed the checks.
class PathService final : public v1::PathAPI::Service {
public:
    explicit PathService(Hub& hub) : m_hub(hub) {}

    grpc::Status ResolveFilePaths(grpc::ServerContext* context, const v1::ResolveFilePathsRequest* request,
                                  v1::ResolveFilePathsResponse* response) override {
        const Package* package = nullptr;
        if (grpc::Status s =
                lookUp(m_hub, "ResolveFilePaths", *context, *request, request->package_id(), package);
            !s.ok())
            return s;
        const Revision* revision = package->revision(request->revision_number());
        if (!revision) return noRevision(*package, request->revision_number());
        // Refusing an empty list also guarantees that at least one path exists when RemoveLast is
        // called below.
        if (request->tokens().empty()) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no tokens");
        // The limit itself is allowed: 1024 tokens are resolved, 1025 are refused as a whole and
        // none of them is looked at.
        if (request->tokens_size() > kMaxTokens)
            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                std::to_string(request->tokens_size()) + " tokens; at most " +
                                    std::to_string(kMaxTokens) + " are resolved at once");
        const control::PathAnswer answer = m_hub.behaviour().path_answer();
        if (answer == control::PATH_ANSWER_EMPTY) return grpc::Status::OK;
        for (const std::string& token : request->tokens()) {
            // One path per token, in the order asked. A token that does not resolve keeps its
            // entry, so the client can match paths to tokens by position.
            v1::FilePath* path = response->add_paths();
            path->set_token(token);
            std::string absolute;
            const bool resolved = resolveToken(*revision, token, absolute);
            path->set_absolute(absolute);
            // The unresolved answer changes only this flag; the absolute path above is still
            // filled in.
            path->set_resolved(resolved && answer != control::PATH_ANSWER_UNRESOLVED);
        }
        // Three tokens give two paths here, and a single token gives none.
        if (answer == control::PATH_ANSWER_FEWER) response->mutable_paths()->RemoveLast();
        // Three tokens give four paths here: the extra one comes last, so the first three still
        // match their tokens.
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

// Judges the format by the extension alone; the file is not opened.
v1::FileFormat fileFormat(const std::string& token) {
    // Names must be lower case with their dot, as the token's extension is lowered before it is
    // compared. Two spellings share the JPG format.
    static const std::pair<const char*, v1::FileFormat> formats[] = {
        {".tsmesh", v1::FILE_FORMAT_TSMESH}, {".tsmat", v1::FILE_FORMAT_TSMAT}, {".png", v1::FILE_FORMAT_PNG},
        {".jpg", v1::FILE_FORMAT_JPG},       {".jpeg", v1::FILE_FORMAT_JPG},    {".tx", v1::FILE_FORMAT_TX},
        {".ies", v1::FILE_FORMAT_IES},       {".gltf", v1::FILE_FORMAT_GLTF},
    };
    // The last dot counts: "a.b.PNG" gives ".PNG", then ".png". A dot in a folder name only, as in
    // "v1.2/file", gives ".2/file", which matches nothing and ends as invalid.
    const size_t dot = token.rfind('.');
    if (dot == std::string::npos) return v1::FILE_FORMAT_INVALID;
    std::string extension = token.substr(dot);
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for bytes outside ASCII.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [name, format] : formats)
        if (extension == name) return format;
    return v1::FILE_FORMAT_INVALID;
}

// The path sent is the catalogue's token, not a path on disk; ResolveFilePaths is the call that
// turns it into one.
void setFile(v1::File* file, const std::string& token) {
    file->set_path(token);
    file->set_format(fileFormat(token));
}

class PackagesService final : public v1::PackagesAPI::Service {
public:
    explicit PackagesService(Hub& hub) : m_hub(hub) {}

    grpc::Status FindPackageById(grpc::ServerContext* context, const v1::FindPackageByIdRequest* request,
                                 v1::FindPackageByIdResponse* response) override {
        const Package* package = nullptr;
        if (grpc::Status s = lookUp(m_hub, "FindPackageById", *context, *request, request->id(), package);
            !s.ok())
            return s;
        // Only a revision the request names is checked. The details below describe the current
        // revision in either case.
        if (request->has_revision_number() && !package->revision(request->revision_number()))
            return noRevision(*package, request->revision_number());
        const control::Behaviour behaviour = m_hub.behaviour();
        if (behaviour.no_package()) return grpc::Status::OK;
        v1::Package* p = response->mutable_package();
        p->set_visibility(v1::Package::PACKAGE_VISIBILITY_STATUS_VISIBLE);
        // A nonzero availability in the behaviour overrides the hub's; zero means the real state
        // is reported.
        p->set_availability(v1::Package::PackageAvailabilityStatus(
            behaviour.availability() ? int(behaviour.availability()) : m_hub.availability(*package)));
        p->mutable_identification()->set_id(package->id);
        v1::Package::PackageDetails* details = p->mutable_details();
        details->set_name(package->name);
        if (!package->preview.empty()) details->add_preview_images()->set_path(package->preview);
        for (size_t i = 0; i < package->tags.size(); ++i) {
            v1::Tag* tag = details->add_tags();
            // Ids are positions counted from 1, so the tags "wood" and "oak" get 1 and 2. They
            // hold within this package only and shift when its tags are reordered.
            tag->set_id(uint32_t(i + 1));
            tag->mutable_presentation()->set_label(package->tags[i]);
        }
        v1::Revision* current = details->mutable_current_revision();
        current->set_number(package->currentRevision);
        current->set_status(v1::Revision::REVISION_STATUS_PUBLISHED);
        details->set_size(package->size);
        p->mutable_available_import_options()->set_triplanar_mapping(true);
        return grpc::Status::OK;
    }

    grpc::Status FindAllRepresentations(grpc::ServerContext* context,
                                        const v1::FindAllRepresentationsRequest* request,
                                        v1::FindAllRepresentationsResponse* response) override {
        const Package* package = nullptr;
        if (grpc::Status s =
                lookUp(m_hub, "FindAllRepresentations", *context, *request, request->package_id(), package);
            !s.ok())
            return s;
        if (request->targets_size() > kMaxTargets)
            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                std::to_string(request->targets_size()) + " targets; at most " +
                                    std::to_string(kMaxTargets) + " are taken");
        // An unknown revision has no representations: the client then asks for the current one.
        const Revision* revision = package->revision(request->revision_number());
        if (!revision) return grpc::Status::OK;
        for (const Representation& r : revision->representations) {
            // Names the protocol's enum does not know are dropped. A representation left with no
            // target is then found only by a request that names no targets.
            std::vector<v1::Representation::Target> targets;
            for (const std::string& name : r.targets)
                if (v1::Representation::Target t; v1::Representation::Target_Parse(name, &t))
                    targets.push_back(t);
            // One common target is enough, and a request without targets takes everything. Asked
            // for A and B, a representation for B and C is sent.
            const bool wanted =
                request->targets().empty() ||
                std::any_of(targets.begin(), targets.end(), [&](v1::Representation::Target t) {
                    return std::find(request->targets().begin(), request->targets().end(), t) !=
                           request->targets().end();
                });
            if (!wanted) continue;
            v1::Representation* out = response->add_representations();
            out->set_package_id(package->id);
            out->set_id(r.id);
            out->set_name(r.name);
            // All its known targets are listed, not just those that were asked for.
            for (v1::Representation::Target t : targets) out->add_targets(t);
            // The empty checks keep absent parts unset, since calling the mutable accessor alone
            // would mark them as present.
            if (!r.geometry.empty()) setFile(out->mutable_geometry()->mutable_file(), r.geometry);
            if (!r.material.empty()) setFile(out->mutable_material()->mutable_file(), r.material);
            if (!r.light.empty()) setFile(out->mutable_light()->mutable_file(), r.light);
            for (const std::string& t : r.textures) setFile(out->add_textures()->mutable_file(), t);
            for (const std::string& a : r.assets) setFile(out->add_assets()->mutable_file(), a);
        }
        return grpc::Status::OK;
    }

    grpc::Status FindPackageInfo(grpc::ServerContext* context, const v1::FindPackageInfoRequest* request,
                                 v1::FindPackageInfoResponse* response) override {
        const Package* package = nullptr;
        if (grpc::Status s = lookUp(m_hub, "FindPackageInfo", *context, *request, request->id(), package);
            !s.ok())
            return s;
        // Echoes the requested type even when the member set below is a different one or none.
        response->set_type(request->type());
        const control::InfoAnswer answer = m_hub.behaviour().info_answer();
        if (answer == control::INFO_ANSWER_NO_MEMBER) return grpc::Status::OK;
        // The inequality works as an exclusive or: the other-member answer flips both flags. A
        // placement request normally gives placement true and texture false; flipped, it gives
        // false and true, so the texture member is sent.
        const bool placement =
            (request->type() == v1::PACKAGE_INFO_PLACEMENT) != (answer == control::INFO_ANSWER_OTHER_MEMBER);
        const bool texture = (request->type() == v1::PACKAGE_INFO_TEXTURE_DIMENSIONS) !=
                             (answer == control::INFO_ANSWER_OTHER_MEMBER);
        // The wrong member is sent on demand even if the package lacks that data. In a normal
        // answer, a package without the requested data gets OK with no member set.
        if (placement && (package->hasPlacement || answer == control::INFO_ANSWER_OTHER_MEMBER)) {
            v1::PlacementInfo* info = response->mutable_placement_info();
            setVector(info->mutable_origin(), package->origin);
            setVector(info->mutable_up_direction(), package->upDirection);
        } else if (texture &&
                   (package->hasTextureDimensions || answer == control::INFO_ANSWER_OTHER_MEMBER)) {
            v1::TextureDimensionsInfo* info = response->mutable_texture_dimensions_info();
            info->set_width_cm(package->widthCm);
            info->set_height_cm(package->heightCm);
        }
        return grpc::Status::OK;
    }

    grpc::Status DownloadPackage(grpc::ServerContext* context, const v1::DownloadPackageRequest* request,
                                 v1::DownloadPackageResponse* response) override {
        const Package* package = nullptr;
        if (grpc::Status s = lookUp(m_hub, "DownloadPackage", *context, *request, request->id(), package);
            !s.ok())
            return s;
        const Revision* revision = package->revision(request->revision_number());
        if (!revision) return noRevision(*package, request->revision_number());
        // Does not wait for the download: the response only confirms the package id. The number
        // passed is that of the revision found, not the one in the request.
        m_hub.startDownload(*package, revision->number);
        response->mutable_package()->mutable_identification()->set_id(package->id);
        return grpc::Status::OK;
    }

    grpc::Status WaitForAvailabilityStatusChange(
        grpc::ServerContext* context, const v1::WaitForAvailabilityStatusChangeRequest* request,
        grpc::ServerWriter<v1::WaitForAvailabilityStatusChangeResponse>* writer) override {
        m_hub.record("WaitForAvailabilityStatusChange", *context, *request);
        if (grpc::Status s = m_hub.fault("WaitForAvailabilityStatusChange"); !s.ok()) return s;
        // The request is recorded but does not narrow the stream, as the hub is given nothing from
        // it.
        const std::shared_ptr<Hub::AvailabilityStream> stream = m_hub.openAvailabilityStream();
        return serveStream<AvailabilityMessage>(m_hub, *context, *writer, *stream);
    }

private:
    // The array parameter is really a pointer, so the compiler does not check its length; the
    // caller must pass three values in x, y, z order.
    static void setVector(v1::Vector3* out, const double v[3]) {
        out->set_x(v[0]);
        out->set_y(v[1]);
        out->set_z(v[2]);
    }

    Hub& m_hub;
};

}  // namespace

// The caller owns the services. A gRPC server keeps only plain pointers to those registered with
// it, so the vector must outlive the server.
std::vector<std::unique_ptr<grpc::Service>> makeProtocolServices(Hub& hub,
                                                                 const ServiceAddresses& addresses) {
    std::vector<std::unique_ptr<grpc::Service>> services;
    services.push_back(std::make_unique<ApplicationStateService>(hub, addresses));
    services.push_back(std::make_unique<ImportService>(hub));
    services.push_back(std::make_unique<PathService>(hub));
    services.push_back(std::make_unique<PackagesService>(hub));
    return services;
}

}  // namespace kxasset
