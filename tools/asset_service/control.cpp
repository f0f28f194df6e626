/*
 * Offers a gRPC service that steers a running Hub from outside. Each handler checks or unpacks its
 * request, makes one call on the hub and puts the result into the response; the service keeps no
 * state of its own between calls. Opening and closing the ports goes through a callback instead.
 * Pushed messages arrive as serialized bytes and are parsed before the hub is touched, and both
 * handlers that end streams build their final status in endStatus.
 */
#include <grpcpp/grpcpp.h>

#include "asset_service_control.grpc.pb.h"
#include "tools/asset_service/hub.h"
#include "tools/asset_service/services.h"

namespace kxasset {

namespace {

class ControlService final : public control::AssetServiceControl::Service {
public:
    // Keeps a reference to the hub, which must outlive this service.
    ControlService(Hub& hub, std::function<bool(bool)> setListening)
        : m_hub(hub), m_setListening(std::move(setListening)) {}

    grpc::Status SetBehaviour(grpc::ServerContext*, const control::SetBehaviourRequest* request,
                              control::SetBehaviourResponse*) override {
        m_hub.setBehaviour(request->behaviour());
        return grpc::Status::OK;
    }

    grpc::Status PushImport(grpc::ServerContext*, const control::PushImportRequest* request,
                            control::PushImportResponse* response) override {
        ImportMessage message;
        // The bytes hold a whole serialized message. If they do not parse, the call fails and
        // nothing is pushed.
        if (!message.ParseFromString(request->response()))
            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                "response is not a WaitForImportResponse");
        response->set_delivered(m_hub.pushToImporter(request->importer_id(), message));
        return grpc::Status::OK;
    }

    grpc::Status EndImportStreams(grpc::ServerContext*, const control::EndImportStreamsRequest* request,
                                  control::EndImportStreamsResponse* response) override {
        grpc::Status status;
        // status has two roles: after false it is the refusal for this call, after true it is what
        // the streams end with, while this call itself returns OK.
        if (!endStatus(request->code(), request->message(), status)) return status;
        response->set_ended(m_hub.endStreams(request->importer_id(), status));
        return grpc::Status::OK;
    }

    grpc::Status PushAvailability(grpc::ServerContext*, const control::PushAvailabilityRequest* request,
                                  control::PushAvailabilityResponse* response) override {
        AvailabilityMessage message;
        if (!message.ParseFromString(request->response()))
            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                "response is not a WaitForAvailabilityStatusChangeResponse");
        response->set_delivered(m_hub.pushAvailability(message));
        return grpc::Status::OK;
    }

    grpc::Status EndAvailabilityStreams(grpc::ServerContext*,
                                        const control::EndAvailabilityStreamsRequest* request,
                                        control::EndAvailabilityStreamsResponse* response) override {
        grpc::Status status;
        if (!endStatus(request->code(), request->message(), status)) return status;
        // No importer id is passed here, unlike in EndImportStreams.
        response->set_ended(m_hub.endAvailabilityStreams(status));
        return grpc::Status::OK;
    }

    grpc::Status SetListening(grpc::ServerContext*, const control::SetListeningRequest* request,
                              control::SetListeningResponse*) override {
        if (!m_setListening(request->listening()))
            return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the ports could not be opened again");
        return grpc::Status::OK;
    }

    grpc::Status GetRecords(grpc::ServerContext*, const control::GetRecordsRequest* request,
                            control::GetRecordsResponse* response) override {
        // The clear flag travels with the read in one hub call, so the caller needs no second
        // request for it.
        m_hub.readRecords(*response, request->clear());
        return grpc::Status::OK;
    }

private:
    // The status a stream ends with; false with the refusal in status for a code out of range.
    static bool endStatus(int32_t code, const std::string& message, grpc::Status& status) {
        // gRPC's codes run from 0 (OK) to 16 (UNAUTHENTICATED). A 17 or a -1 is refused before the
        // cast to the enum.
        if (code < 0 || code > 16) {
            status = grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "code is not a gRPC status code");
            return false;
        }
        // An OK status carries no message: code 14 with "gone" ends the streams as UNAVAILABLE
        // with "gone", code 0 with "gone" as OK with an empty text.
        status = grpc::Status(grpc::StatusCode(code), code ? message : "");
        return true;
    }

    Hub& m_hub;
    // gRPC runs handlers on several threads, so this callback and the hub must cope with
    // overlapping calls.
    const std::function<bool(bool)> m_setListening;
};

}  // namespace

// The caller owns the service and must keep it alive as long as the server it is registered with.
std::unique_ptr<grpc::Service> makeControlService(Hub& hub, std::function<bool(bool)> setListening) {
    return std::make_unique<ControlService>(hub, std::move(setListening));
}

}  // namespace kxasset
