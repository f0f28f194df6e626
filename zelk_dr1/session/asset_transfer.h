#pragma once
// A render server's side of assets: where a client's asset lives in this server's cache, whether
// a cached copy still matches the client's file, and receiving the file from the client.
#include <cstdint>
#include <string>

namespace TsUtils {
class DRTransferObserver;
class ProgressCallback;
}  // namespace TsUtils

namespace zdr {

class RenderServer;

// "%05d_" of the port, the MD5 of the client path's bytes in lower-case hex, "_" and the path's
// file name (after its last '/' or '\').
std::string assetCacheName(int32_t port, const std::string& clientPath);

// The local path of an asset in the cache folder. A target starting with '/' is used as it is;
// a relative one lands in the port's subfolder. A drive ("C:...") or UNC ("\\...") target names
// no path of this machine: false.
bool assetLocalPath(const std::string& cacheFolder, int32_t port, const std::string& clientPath,
                    const char* target, std::string& local);

// ZELK_ASSETS_VERIFICATION_METHOD, read each time: 0 (modification times) unless 1 or 2; a
// number out of range is reported to the log.
uint32_t assetVerificationMethod(TsUtils::ProgressCallback* log);

// Makes the client's asset at path available here. On return path holds the local file (1) or,
// when the asset is not available and quiet is 0, the client path again (0). With quiet and no
// target it answers the local path without transferring anything.
int receiveAsset(RenderServer& server, std::string& path, const char* target, int quiet,
                 TsUtils::DRTransferObserver* observer);

}  // namespace zdr
