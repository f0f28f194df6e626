// The plug-in's four exports. They never throw: a failure ends up in the caller's error.
#include "zelk_dr1/session/dr_api.h"

#include "sdkutils/base/error_code.h"

extern "C" {

// An exception that got past the catch would end the process, because the function is noexcept. C
// linkage gives the symbol its plain, unmangled name, and default visibility keeps it exported
// even in a build that hides symbols by default.
__attribute__((visibility("default"))) void initServer(TsUtils::ZelkRenderer* renderer,
                                                       TsUtils::ZelkDistributedRenderer* distributed,
                                                       TsUtils::ZelkDR1API** api, int32_t controlPort,
                                                       TsUtils::ProgressCallback* log, int32_t udpPort,
                                                       TsUtils::ErrorCode* error) noexcept {
    try {
        zdr::drInitServer(renderer, distributed, api, controlPort, log, udpPort, error);
    } catch (...) {
        // The function returns void, so with a null error the failure goes unreported.
        if (error != nullptr) *error = TsUtils::makeError("initServer", -1, "Unexpected failure");
    }
}

__attribute__((visibility("default"))) void doneServer(TsUtils::ZelkDR1API** api,
                                                       TsUtils::ErrorCode* error) noexcept {
    try {
        zdr::drDoneServer(api, error);
    } catch (...) {
        // The first argument tells which export failed, since the code -1 and the text are the
        // same in all four.
        if (error != nullptr) *error = TsUtils::makeError("doneServer", -1, "Unexpected failure");
    }
}

__attribute__((visibility("default"))) void initClient(
    TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDistributedRenderer* distributed, TsUtils::ZelkDR1API** api,
    int32_t serverPort, TsUtils::ProgressCallback* log, TsUtils::DRAssetPathResolver* resolver,
    int32_t udpPort, int32_t listen, TsUtils::ErrorCode* error) noexcept {
    try {
        // serverPort, udpPort and listen are all int32_t, so only their position keeps them apart;
        // a swap would still compile.
        zdr::drInitClient(renderer, distributed, api, serverPort, log, resolver, udpPort, listen, error);
    } catch (...) {
        if (error != nullptr) *error = TsUtils::makeError("initClient", -1, "Unexpected failure");
    }
}

__attribute__((visibility("default"))) void doneClient(TsUtils::ZelkRenderer* renderer,
                                                       TsUtils::ZelkDR1API** api,
                                                       TsUtils::ErrorCode* error) noexcept {
    try {
        zdr::drDoneClient(renderer, api, error);
    } catch (...) {
        // Whatever was thrown is replaced by this fixed text; its own message is not kept.
        if (error != nullptr) *error = TsUtils::makeError("doneClient", -1, "Unexpected failure");
    }
}

}  // extern "C"
