// The client's channel to the service and its four stubs, swapped in whole by a reconnection
// (private to the client's sources: it brings in the generated gRPC headers).
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>

#include "v1beta2/application_state_api.grpc.pb.h"
#include "v1beta2/import_api.grpc.pb.h"
#include "v1beta2/packages_api.grpc.pb.h"
#include "v1beta2/path_api.grpc.pb.h"

namespace kestrix {

struct AstrelConnection {
    std::shared_ptr<grpc::Channel> channel;
    std::shared_ptr<content::v1beta2::ApplicationStateAPI::Stub> state;
    std::shared_ptr<content::v1beta2::ImportAPI::Stub> imports;
    std::shared_ptr<content::v1beta2::PackagesAPI::Stub> packages;
    std::shared_ptr<content::v1beta2::PathAPI::Stub> paths;
};

}  // namespace kestrix
