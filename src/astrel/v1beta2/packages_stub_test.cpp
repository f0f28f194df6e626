// The package service's generated stub against its generated service, in process: the
// availability stream (the 26th method) streams, and FindPackageFileInfo, after it, is bound to
// its own path, as are the methods the client calls.
#include <gtest/gtest.h>

#include <grpcpp/client_context.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/server_context.h>

#include <memory>
#include <string>
#include <vector>

#include "v1beta2/packages_api.grpc.pb.h"

namespace {

namespace v1 = content::v1beta2;

// Overrides three of the generated service's methods; the others keep the base class behaviour.
class Packages final : public v1::PackagesAPI::Service {
public:
    grpc::Status FindPackageById(grpc::ServerContext* context, const v1::FindPackageByIdRequest* request,
                                 v1::FindPackageByIdResponse* response) override {
        // Metadata arrives with the call's context, so the header is looked up before the id is
        // judged and is recorded for a failing id too.
        const auto cache = context->client_metadata().find("x-cache");
        // The value is a view with a length and no terminator, so it is copied with its size. An
        // absent header resets the field, so a value from an earlier call cannot linger.
        cacheHeader = cache == context->client_metadata().end()
                          ? ""
                          : std::string(cache->second.data(), cache->second.size());
        // The status message carries the id that was asked for, such as "q".
        if (request->id() != "p") return grpc::Status(grpc::StatusCode::NOT_FOUND, request->id());
        response->mutable_package()->set_availability(
            v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT);
        return grpc::Status::OK;
    }

    grpc::Status WaitForAvailabilityStatusChange(
        grpc::ServerContext*, const v1::WaitForAvailabilityStatusChangeRequest*,
        grpc::ServerWriter<v1::WaitForAvailabilityStatusChangeResponse>* writer) override {
        v1::WaitForAvailabilityStatusChangeResponse event;
        event.set_package_id("p");
        event.set_status(v1::Package::PACKAGE_AVAILABILITY_STATUS_DOWNLOADING);
        writer->Write(event);
        event.set_status(v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT);
        writer->Write(event);
        // A streaming method ends by returning its status. The client sees it only after both
        // events have been read.
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "stopping");
    }

    grpc::Status FindPackageFileInfo(grpc::ServerContext*, const v1::FindPackageFileInfoRequest* request,
                                     v1::FindPackageFileInfoResponse* response) override {
        response->add_files_info()->set_remote_path(request->package_id() + "/" + request->revision_id());
        return grpc::Status::OK;
    }

    // Written by each FindPackageById call and read by the test once the blocking stub call has
    // returned.
    std::string cacheHeader;
};

// The member order matters: the server keeps a pointer to the service, and members are destroyed
// in reverse, so the stub and the server go before the service.
class PackagesStub : public testing::Test {
protected:
    void SetUp() override {
        // No listening port is added; the stub reaches the server through the in-process channel
        // alone.
        server_ = grpc::ServerBuilder().RegisterService(&service_).BuildAndStart();
        // A fatal failure leaves SetUp here, before a null server would be dereferenced. TearDown
        // still runs, hence its own check.
        ASSERT_NE(server_, nullptr);
        stub_ = v1::PackagesAPI::NewStub(server_->InProcessChannel(grpc::ChannelArguments()));
    }
    void TearDown() override {
        if (server_) server_->Shutdown();
    }

    Packages service_;
    std::unique_ptr<grpc::Server> server_;
    std::unique_ptr<v1::PackagesAPI::Stub> stub_;
};

TEST_F(PackagesStub, StreamsAvailabilityChangesUntilTheServiceEndsTheStream) {
    grpc::ClientContext context;
    const auto reader = stub_->WaitForAvailabilityStatusChange(&context, {});
    std::vector<int> statuses;
    v1::WaitForAvailabilityStatusChangeResponse event;
    while (reader->Read(&event)) statuses.push_back(event.status());
    EXPECT_EQ(statuses, (std::vector<int>{v1::Package::PACKAGE_AVAILABILITY_STATUS_DOWNLOADING,
                                          v1::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT}));
    // Finish waits for the final status, so it comes after Read has returned false.
    const grpc::Status status = reader->Finish();
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(status.error_message(), "stopping");
}

TEST_F(PackagesStub, CallsTheMethodAfterTheStreamByItsOwnPath) {
    grpc::ClientContext context;
    v1::FindPackageFileInfoRequest request;
    request.set_package_id("p");
    request.set_revision_id("2");
    v1::FindPackageFileInfoResponse response;
    ASSERT_TRUE(stub_->FindPackageFileInfo(&context, request, &response).ok());
    ASSERT_EQ(response.files_info_size(), 1);
    // The fake joins the package id and the revision id, so "p" and "2" give "p/2" only if both
    // request fields arrived.
    EXPECT_EQ(response.files_info(0).remote_path(), "p/2");
}

// The metadata travels with the call; a method the service leaves alone answers UNIMPLEMENTED.
TEST_F(PackagesStub, UnaryCallsCarryTheirMetadataAndStatus) {
    const struct {
        const char* id;
        grpc::StatusCode code;
    } cases[] = {{"p", grpc::StatusCode::OK}, {"q", grpc::StatusCode::NOT_FOUND}};
    for (const auto& c : cases) {
        // A ClientContext serves one call only, so each case makes its own.
        grpc::ClientContext context;
        context.AddMetadata("x-cache", "true");
        v1::FindPackageByIdRequest request;
        request.set_id(c.id);
        v1::FindPackageByIdResponse response;
        EXPECT_EQ(stub_->FindPackageById(&context, request, &response).error_code(), c.code) << c.id;
        EXPECT_EQ(service_.cacheHeader, "true");
    }
    grpc::ClientContext context;
    v1::DownloadPackageResponse response;
    EXPECT_EQ(stub_->DownloadPackage(&context, {}, &response).error_code(), grpc::StatusCode::UNIMPLEMENTED);
}

}  // namespace
