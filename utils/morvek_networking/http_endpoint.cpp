// HTTP server endpoints.
#include "utils/morvek_networking/include/morvek_networking/http_endpoint.h"

#include <cstring>

namespace Morvek {

mvbool validatePumpEndpointPath(Err& err, const char* path) {
    if (!path || !*path)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Pump endpoint cannot be empty string");
    const size_t length = std::strlen(path);
    if (path[0] != '/') {
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Pump endpoint [%s]: must begin with /", path);
    }
    if (path[length - 1] != '/') {
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Pump endpoint [%s]: must end in /", path);
    }
    // "/" alone and "//..." both name the root.
    if (std::strspn(path, "/") == length) {
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "Pump endpoint [%s]: the endpoint cannot be at the server root", path);
    }
    return true;
}

}  // namespace Morvek
