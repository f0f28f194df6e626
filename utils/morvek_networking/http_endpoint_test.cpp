#include "utils/morvek_networking/include/morvek_networking/http_endpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace Morvek {
namespace {

TEST(PumpEndpointPath, MustBeASlashedPathBelowTheRoot) {
    struct Case {
        const char* path;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {nullptr, "Pump endpoint cannot be empty string"},
        {"", "Pump endpoint cannot be empty string"},
        {"pump/", "Pump endpoint [pump/]: must begin with /"},
        {"/", "Pump endpoint [/]: the endpoint cannot be at the server root"},
        {"/pump", "Pump endpoint [/pump]: must end in /"},
        {"///", "Pump endpoint [///]: the endpoint cannot be at the server root"},
        {"/pump/", nullptr},
        {"/a/b/", nullptr},
        {"//x/", nullptr},
    };
    for (const Case& c : cases) {
        Err err;
        const char* what = c.path ? c.path : "(null)";
        EXPECT_EQ(static_cast<bool>(validatePumpEndpointPath(err, c.path)), c.message == nullptr) << what;
        if (c.message) {
            EXPECT_EQ(err.getCode(), ErrCode::kInvalidArgument) << what;
            EXPECT_STREQ(err.getErrMsg(), c.message) << what;
        } else {
            EXPECT_FALSE(err.isError()) << what;
        }
    }
}

}  // namespace
}  // namespace Morvek
