// The gRPC services of the local asset service: the protocol's methods the client calls, and
// the service's own control interface for tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace grpc {
class Service;
}

namespace kxasset {

class Hub;

// Most tokens one ResolveFilePaths may name; a longer list is refused.
inline constexpr int kMaxTokens = 1024;
// Most targets one FindAllRepresentations may name; the protocol has six.
inline constexpr int kMaxTargets = 64;

struct ServiceAddresses {
    std::string frontendUrl, backendUrl, logFolder;
};

// ApplicationStateAPI, ImportAPI, PathAPI and PackagesAPI; their other methods answer
// UNIMPLEMENTED, as do the protocol's other services, which are not registered.
std::vector<std::unique_ptr<grpc::Service>> makeProtocolServices(Hub& hub, const ServiceAddresses& addresses);

// setListening(false) closes the listening sockets, setListening(true) opens them again;
// false when that failed.
std::unique_ptr<grpc::Service> makeControlService(Hub& hub, std::function<bool(bool)> setListening);

}  // namespace kxasset
