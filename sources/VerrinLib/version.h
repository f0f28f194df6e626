// The library's version record, its readable text and its packed 64-bit form.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct VERRIN_API VersionInfo {
    enum BuildType : uint8_t { DailyBuild = 0x10, ReleaseCandidate = 0x20, Release = 0x30 };

    uint8_t major = 0;
    uint8_t number = 0;  // hotfix of a release, or the release candidate's number
    uint8_t buildType = Release;
    uint16_t buildNumber = 0;
    String buildDate;  // "Jul  1 2022"
    String branch;

    // Major, extra and the build note, joined by spaces; an unknown build type is an
    // impossible state (stop exception).
    String toString(const String& extra) const;
    // major << 48 | build type << 40 | number << 32 | build number.
    operator int64_t() const;
};

VERRIN_API VersionInfo getLibVersion();

}  // namespace Verrin
