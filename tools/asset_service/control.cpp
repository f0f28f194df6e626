#include <grpcpp/grpcpp.h>

#include "asset_service_control.grpc.pb.h"
#include "tools/asset_service/hub.h"
#include "tools/asset_service/services.h"

namespace kxasset {

namespace {

class ControlService final : public control::AssetServiceControl::Service {
public:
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
        if (!message.ParseFromString(request->response()))
            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                "response is not a WaitForImportResponse");
        response->set_delivered(m_hub.pushToImporter(request->importer_id(), message));
        return grpc::Status::OK;
    }

    grpc::Status EndImportStreams(grpc::ServerContext*, const control::EndImportStreamsRequest* request,
                                  control::EndImportStreamsResponse* response) override {
        if (request->code() < 0 || request->code() > 16)
            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "code is not a gRPC status code");
        const grpc::Status status(grpc::StatusCode(request->code()),
                                  request->code() ? request->message() : "");
        response->set_ended(m_hub.endStreams(request->importer_id(), status));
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
        m_hub.readRecords(*response, request->clear());
        return grpc::Status::OK;
    }

private:
    Hub& m_hub;
    const std::function<bool(bool)> m_setListening;
};

}  // namespace

std::unique_ptr<grpc::Service> makeControlService(Hub& hub, std::function<bool(bool)> setListening) {
    return std::make_unique<ControlService>(hub, std::move(setListening));
}

}  // namespace kxasset
