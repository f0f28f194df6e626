// The bookkeeping of a render server's asset cache: when each cached asset was last used, and
// the removal of assets beyond the cache's limit.
//
// The stand-in's choices: access times are kept per path in memory, a path without one counts
// as used at its file's modification time; limit type 1 is the cache's total size in megabytes
// (the least recently used assets go first), type 2 the age in days since an asset's last use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/zelk/zelk_api.h"
#include "sdkutils/base/error_code.h"

namespace TsUtils {

class ProgressCallback;

class ZELK_API CachedAssetsInfo {
public:
    enum LimitType : uint32_t { kNoLimit = 0, kTotalMegabytes = 1, kAgeDays = 2 };

    CachedAssetsInfo();
    ~CachedAssetsInfo();
    CachedAssetsInfo(const CachedAssetsInfo&) = delete;
    CachedAssetsInfo& operator=(const CachedAssetsInfo&) = delete;

    // The cache of the server on that control port; forgets earlier access times.
    ErrorCode init(int32_t port, ProgressCallback* progress);
    int32_t port() const;
    // When the asset was used, in seconds since 1970; 0 is now.
    void setAccessTime(const char* path, uint64_t seconds);
    uint64_t accessTime(const char* path) const;
    // Removes those of the files that the limit does not keep, each reported to the log;
    // the number removed. An unknown type or a negative limit removes nothing.
    int applyAssetsCacheLimitations(ProgressCallback* progress, const std::vector<std::string>& files,
                                    uint32_t type, float limit);

private:
    struct Store;
    Store* store_;
};

}  // namespace TsUtils
