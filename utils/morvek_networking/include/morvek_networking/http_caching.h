// A local copy of one file published over HTTP or HTTPS, kept under the library's work folder
// and downloaded again only when missing or older than a maximum age.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"

namespace Morvek::Networking {

class MORVEK_API CachedHttpFile {
public:
    // No file or network access here.
    CachedHttpFile(const char* url, const char* cacheFileName, int32_t maximumAgeHours);

    // Empty when the cached copy can be used; blocks for a download. Never on a client worker.
    Err init();
    const TsUtils::CharString& cachePath() const { return m_cachePath; }

private:
    TsUtils::CharString m_url;
    TsUtils::CharString m_cachePath;
    int32_t m_maximumAge;
    int32_t m_requestTimeout = 5000;
};

}  // namespace Morvek::Networking
