/*
 * Turns a client's asset path into a file on this server, reusing a cached copy or fetching the
 * file over the session. receiveAsset drives the work: it works out the local path, then either
 * lets cachedCopyValid approve the existing copy or asks the server for a transfer under the asset
 * lock. After a transfer it stamps the new file with the client's modification time, which is what
 * the default check compares on the next request. Cache names carry the control port, so servers
 * on different ports keep separate copies.
 */
#include "zelk_dr1/session/asset_transfer.h"

#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/session/render_server.h"

#include "platform/zelk/asset_hash_manager.h"
#include "platform/zelk/dr_host_services.h"
#include "platform/zelk/dr_observers.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/progress_callback.h"

#include <openssl/md5.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zdr {
namespace {

// Each pass writes two digits and a terminator, and the next pass overwrites that terminator. The
// last one ends the string, which is why the buffer holds 33 bytes for 32 digits.
std::string md5Hex(const std::string& bytes) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    char text[2 * MD5_DIGEST_LENGTH + 1];
    for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// Pads with zeros to five digits: port 42 gives "00042".
std::string portText(int32_t port) {
    char text[16];
    std::snprintf(text, sizeof text, "%05d", port);
    return text;
}

// The test of target[0] against 0 keeps an empty target from being read past its terminator.
bool foreignPath(const char* target) {
    return (target[0] != 0 && target[1] == ':') || (target[0] == '\\' && target[1] == '\\');
}

// The length sent counts the terminating zero, so the client receives a complete C string.
void reportToClient(RenderServer& server, const std::string& text) {
    server.postMessage(server.session.client(), TM_STATUS_TEXT, 0, 0, 0, text.c_str(),
                       uint32_t(text.size() + 1));
}

}  // namespace

// The hash covers the whole client path, so "C:\a\wood.png" and "C:\b\wood.png" get different
// cache names although both end in "_wood.png". A path without a separator is used whole as the
// name.
std::string assetCacheName(int32_t port, const std::string& clientPath) {
    const size_t slash = clientPath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? clientPath : clientPath.substr(slash + 1);
    return portText(port) + "_" + md5Hex(clientPath) + "_" + name;
}

// With port 42, the target "tex/a.png" becomes cacheFolder + "/00042/tex/a.png". When the answer
// is false, local still receives the target, so that the caller can name it in its error text.
bool assetLocalPath(const std::string& cacheFolder, int32_t port, const std::string& clientPath,
                    const char* target, std::string& local) {
    if (target == nullptr) {
        local = cacheFolder + "/" + assetCacheName(port, clientPath);
        return true;
    }
    if (foreignPath(target)) {
        local = target;
        return false;
    }
    local = target[0] == '/' ? std::string(target) : cacheFolder + "/" + portText(port) + "/" + target;
    return true;
}

uint32_t assetVerificationMethod(TsUtils::ProgressCallback* log) {
    const char* text = std::getenv("ZELK_ASSETS_VERIFICATION_METHOD");
    int method = 0;
    // An unset variable or a text that does not start with a number selects 0 without a warning;
    // "7" is a number but out of range, so it is reported and also gives 0.
    if (text == nullptr || std::sscanf(text, "%d", &method) != 1) return 0;
    if (method >= 0 && method <= 2) return uint32_t(method);
    if (log != nullptr) log->warning("The value of ZELK_ASSETS_VERIFICATION_METHOD is out of range.");
    return 0;
}

namespace {

// A cached copy is valid when its hash by the method matches the client's.
bool cachedCopyValid(RenderServer& server, const std::string& local, const std::string& clientPath,
                     TsUtils::ProgressCallback* log) {
    FILE* file = TsUtils::fopenUtf8(local.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    // An empty file counts as no copy, which makes the caller transfer the asset again.
    if (TsUtils::getFileSize(local.c_str()) < 1) return false;
    const uint32_t method = assetVerificationMethod(log);
    uint32_t localLength = 0, clientLength = 0;
    const uint8_t* localBytes = nullptr;
    const uint8_t* clientBytes = nullptr;
    if (server.hashes.getHash(local.c_str(), method, localLength, localBytes, true) != 0) return false;
    // The local hash is copied before the client is asked, so the comparison does not depend on
    // the hash manager's buffer staying as it is during that exchange.
    const std::vector<uint8_t> mine(localBytes, localBytes + localLength);
    if (server.getClientAssetHash(clientPath.c_str(), method, clientLength, clientBytes) != 0) return false;
    if (method == 0) {
        if (mine.size() != 8 || clientLength != 8) return false;
        uint64_t a = 0, b = 0;
        std::memcpy(&a, mine.data(), 8);
        std::memcpy(&b, clientBytes, 8);
        // The smaller time is subtracted from the larger because unsigned subtraction would wrap
        // otherwise. A difference of one unit is accepted: 1000 matches 1001 but not 1002.
        return (a > b ? a - b : b - a) <= 1;
    }
    return clientLength != 0 && clientLength == mine.size() &&
           std::memcmp(mine.data(), clientBytes, clientLength) == 0;
}

}  // namespace

int receiveAsset(RenderServer& server, std::string& path, const char* target, int quiet,
                 TsUtils::DRTransferObserver* observer) {
    const DRCapabilities capabilities = DRCapabilities::unpack(server.session.capabilities());
    if (!server.running() || !server.transferEnabled() || !capabilities.transferAssets) return 0;
    auto* log = server.progress();
    // path is overwritten with the local name below, while the client path is still needed for the
    // hash query, the request and the failure report.
    const std::string clientPath = path;
    char folder[1024];
    TsUtils::getAssetsCacheFolder(folder, sizeof folder, true);
    std::string local;
    const bool here = assetLocalPath(folder, server.controlPort(), clientPath, target, local);
    path = local;
    int result = 0;
    bool transfer = true;
    // An explicit target skips the cache check: its folder is created and the file is transferred
    // even if one is already there.
    if (target != nullptr) {
        const TsUtils::ErrorCode made =
            here ? TsUtils::createPathImpl(local.c_str(), false)
                 : TsUtils::makeError("receiveAsset", 3, "%s is not a path of this machine", local.c_str());
        if (made.isError()) {
            const std::string text =
                "Error creating folder for cached asset " + local + " : " + made.toString().c_str();
            if (log != nullptr) log->error("%s", text.c_str());
            reportToClient(server, text);
            return 0;
        }
    } else if (capabilities.cacheAssets && cachedCopyValid(server, local, clientPath, log)) {
        result = 1;
        transfer = false;
    }
    std::string failure;
    bool received = false;
    if (transfer) {
        std::lock_guard<std::mutex> hold(server.assetLock());
        // Checked again because transfers may have been switched off while this thread waited for
        // the lock.
        if (!server.transferEnabled()) {
            failure = "Asset was rejected.";
        } else {
            if (observer != nullptr) observer->transferred();
            if (quiet != 0 && target == nullptr) return 1;
            AssetRequest record;
            record.source = clientPath;
            record.destination = local;
            const int outcome = server.transferAsset(record.build());
            if (outcome == RenderServer::kAssetReceived) {
                result = 1;
                if (log != nullptr) log->info("Asset was received");
                // The content hashes kept for the copy are those of the file it replaced: they
                // are taken again from the new one when next asked for.
                for (const uint32_t method :
                     {TsUtils::AssetHashManager::kMd5, TsUtils::AssetHashManager::kSha256})
                    server.hashes.setHash(local.c_str(), method, 0, nullptr);
                uint32_t length = 0;
                const uint8_t* bytes = nullptr;
                // The client's modification time goes both onto the file and into the stored hash,
                // so cachedCopyValid finds equal times under method 0. If the client gives no
                // time, length stays 0 and the file keeps the time of its writing.
                server.getClientAssetHash(clientPath.c_str(), 0, length, bytes);
                if (length == 8) {
                    int64_t time = 0;
                    std::memcpy(&time, bytes, 8);
                    TsUtils::setFileModificationTime(local.c_str(), time);
                    server.hashes.setHash(local.c_str(), 0, 8, reinterpret_cast<const uint8_t*>(&time));
                }
                received = true;
            } else if (outcome == RenderServer::kAssetNotReceived) {
                // Whatever the transfer left at this path is removed, so a partial file cannot be
                // taken for a cached copy later.
                std::remove(local.c_str());
                failure = "Asset \"%s\" was not received.";
            } else if (outcome == RenderServer::kAssetAborted) {
                std::remove(local.c_str());
                failure = "Asset was aborted.";
            }
        }
    }
    // Only files that were really transferred are registered; a copy reused from the cache skips
    // this.
    if (received) server.addReceivedAsset(local);
    if (result == 0) {
        if (quiet != 0) return 0;
        path = clientPath;
        char text[512];
        // Only the "not received" text has a place for the asset's name and serves as the format.
        // The others are passed as arguments to "%s". Texts longer than 511 characters are cut.
        const bool namesAsset = failure.find("%s") != std::string::npos;
        std::snprintf(text, sizeof text, namesAsset ? failure.c_str() : "%s",
                      namesAsset ? clientPath.c_str() : failure.c_str());
        if (log != nullptr) log->warning("%s", text);
        reportToClient(server, text);
        return 0;
    }
    if (quiet == 0) {
        // The lock is taken anew: the one held for the transfer ended with its block, and
        // std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> hold(server.assetLock());
        server.cachedAssets.setAccessTime(local.c_str(), 0);
    }
    return 1;
}

}  // namespace zdr
