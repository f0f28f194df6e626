// Cached HTTP files: a synchronous GET written beside the cache path and renamed over it, so
// that the old copy survives a failed download and a crash never leaves a short copy behind.
#include "utils/morvek_networking/include/morvek_networking/http_caching.h"

#include <cstdio>
#include <string>

#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "utils/morvek_networking/include/morvek_networking/http_client.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek::Networking {

// Null arguments become empty strings here. Nothing is fetched until init() runs.
CachedHttpFile::CachedHttpFile(const char* url, const char* cacheFileName, int32_t maximumAgeHours)
    : m_url(url ? url : ""),
      m_cachePath(TsUtils::joinPath(getWorkDirectory().c_str(), cacheFileName ? cacheFileName : "")),
      m_maximumAge(maximumAgeHours) {}

// Returns without error when the cached copy is recent enough or has been replaced. With a maximum
// age of 24 hours the limit is 86400 seconds, and a file exactly that old still counts as fresh.
Err CachedHttpFile::init() {
    Err err;
    // A modification time of 0 is taken as no cached file and leads to a download.
    const int64_t modified = TsUtils::getFileModificationTime(m_cachePath.c_str());
    const int64_t now = getPreciseTime().seconds;
    // In 64 bits: a large age in hours overflows a 32-bit product of seconds.
    if (modified != 0 && int64_t(m_maximumAge) * 3600 >= now - modified) return err;

    HttpClient client;
    TsUtils::CharString path;
    // Milliseconds are split into seconds and microseconds: 2500 becomes 2 and 500000.
    const MvTimeval timeout{m_requestTimeout / 1000, (m_requestTimeout % 1000) * 1000};
    // The three calls are chained through err: once one has failed, the later ones return at once
    // and requestSync gives null.
    client.setServerFromUrl(err, m_url.c_str(), &path);
    client.setRequestTimeout(err, &timeout);
    HttpSyncResult* result =
        client.requestSync(err, path.empty() ? nullptr : path.c_str(), HttpClient::kGet, nullptr);
    if (err.isError()) {
        HttpSyncResult::Delete(result);
        return err;
    }
    if (!result) return err;
    // The transport error is tested before the status, because a failed exchange leaves httpStatus
    // at -1.
    if (result->errorCode != 0) {
        MV_SET_ERROR(err, ErrCode::kRemoteFailed, "%s", result->getUserErrorMsg().c_str());
    } else if (result->httpStatus != 200) {
        MV_SET_ERROR(err, ErrCode::kRemoteFailed, "Bad http server response code(%d) - %s.",
                     result->httpStatus, result->getUserErrorMsg().c_str());
    } else {
        const TsUtils::ErrorCode made = TsUtils::createPathImpl(m_cachePath.c_str(), false);
        // The temporary file sits in the same directory as its target, since rename cannot move a
        // file across file systems.
        const std::string temporary = std::string(m_cachePath.c_str()) + ".tmp";
        FILE* file = made.isError() ? nullptr : std::fopen(temporary.c_str(), "wb");
        if (made.isError()) {
            MV_SET_ERROR(err, ErrCode::kFileFailed, "%s", made.toString().c_str());
        } else if (!file) {
            MV_SET_ERROR(err, ErrCode::kFileFailed, "Can't open the cache file - %s.", m_cachePath.c_str());
        } else {
            // dataLength leaves out the terminating zero that the client adds behind the data. An
            // empty body gives an empty file.
            const size_t length = result->dataLength > 0 ? size_t(result->dataLength) : 0;
            const bool written = (length == 0 || std::fwrite(result->data, 1, length, file) == length);
            // fclose flushes the buffered bytes, so a full disk may show only here.
            const bool closed = std::fclose(file) == 0;
            if (!written || !closed) {
                const TsUtils::ErrorCode removed = TsUtils::deleteFileImpl(temporary.c_str(), true);
                MV_SET_ERROR(err, ErrCode::kRemoteFailed, "%s",
                             removed.isError() ? removed.toString().c_str() : "");
            } else if (std::rename(temporary.c_str(), m_cachePath.c_str()) != 0) {
                // The temporary is removed, and the earlier cache file stays as it was.
                TsUtils::deleteFileImpl(temporary.c_str(), true);
                MV_SET_ERROR(err, ErrCode::kFileFailed, "Can't open the cache file - %s.",
                             m_cachePath.c_str());
            }
        }
    }
    HttpSyncResult::Delete(result);
    return err;
}

}  // namespace Morvek::Networking
