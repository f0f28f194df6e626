/*
 * Tracks when files were last used and deletes those beyond a limit. setAccessTime fills a map
 * that accessTime reads, with the file's modification time as the fallback;
 * applyAssetsCacheLimitations sorts the given files by that time and works from the oldest on. One
 * mutex guards the map and the port, and it is not held during file calls.
 */
#include "platform/zelk/cached_assets_info.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "sdkutils/base/progress_callback.h"

namespace TsUtils {

struct CachedAssetsInfo::Store {
    mutable std::mutex lock;
    int32_t port = 0;
    std::map<std::string, uint64_t> accessTimes;
};

CachedAssetsInfo::CachedAssetsInfo() : store_(new Store) {}
CachedAssetsInfo::~CachedAssetsInfo() { delete store_; }

ErrorCode CachedAssetsInfo::init(int32_t port, ProgressCallback*) {
    std::lock_guard<std::mutex> hold(store_->lock);
    store_->port = port;
    store_->accessTimes.clear();
    return ErrorCode();
}

int32_t CachedAssetsInfo::port() const {
    std::lock_guard<std::mutex> hold(store_->lock);
    return store_->port;
}

void CachedAssetsInfo::setAccessTime(const char* path, uint64_t seconds) {
    if (path == nullptr) return;
    std::lock_guard<std::mutex> hold(store_->lock);
    store_->accessTimes[path] = seconds != 0 ? seconds : uint64_t(std::time(nullptr));
}

uint64_t CachedAssetsInfo::accessTime(const char* path) const {
    {
        std::lock_guard<std::mutex> hold(store_->lock);
        const auto found = store_->accessTimes.find(path);
        if (found != store_->accessTimes.end()) return found->second;
    }
    struct stat info {};
    return ::stat(path, &info) == 0 ? uint64_t(info.st_mtime) : 0;
}

int CachedAssetsInfo::applyAssetsCacheLimitations(ProgressCallback* progress,
                                                  const std::vector<std::string>& files, uint32_t type,
                                                  float limit) {
    // The negated comparison refuses a NaN limit too.
    if ((type != kTotalMegabytes && type != kAgeDays) || !(limit >= 0.0f)) return 0;
    struct Entry {
        std::string path;
        uint64_t used;
        uint64_t size;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    for (const std::string& path : files) {
        struct stat info {};
        // Missing files and those that are not regular, such as directories, do not count towards
        // the total.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        entries.push_back({path, accessTime(path.c_str()), uint64_t(info.st_size)});
        total += uint64_t(info.st_size);
    }
    // Least recently used first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.used < b.used; });
    const uint64_t now = uint64_t(std::time(nullptr));
    const double maxBytes = double(limit) * 1024.0 * 1024.0;
    const double maxAge = double(limit) * 86400.0;
    int removed = 0;
    for (const Entry& entry : entries) {
        // now > entry.used guards the unsigned subtraction, as a time in the future would wrap to
        // a huge age. The size test uses the shrinking total: with 3000 bytes against 2048, one
        // 1000-byte file goes and the next test sees 2000.
        const bool over = type == kTotalMegabytes ? double(total) > maxBytes
                                                  : now > entry.used && double(now - entry.used) > maxAge;
        if (!over) {
            // Only a removal lowers the total, so once it fits, the later files stay.
            if (type == kTotalMegabytes) break;
            continue;
        }
        // A file that cannot be deleted keeps its size in the total, so the next one is tried
        // instead.
        if (std::remove(entry.path.c_str()) != 0) {
            if (progress != nullptr)
                progress->warning("Failed to delete cached asset %s", entry.path.c_str());
            continue;
        }
        if (progress != nullptr) progress->info("Cached asset \"%s\" was deleted", entry.path.c_str());
        total -= entry.size;
        ++removed;
        // accessTime locks this same mutex, which is not recursive, so the lock cannot be held
        // over the whole method.
        std::lock_guard<std::mutex> hold(store_->lock);
        store_->accessTimes.erase(entry.path);
    }
    return removed;
}

}  // namespace TsUtils
