/*
 * Renders a version record as text, by collecting the parts that apply and joining them afterwards
 * so that an omitted one leaves no stray space, or as one 64-bit number, and supplies the
 * library's own record.
 */
#include "sources/VerrinLib/version.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/simple_text.h"

#ifndef VERRIN_BUILD_BRANCH
#define VERRIN_BUILD_BRANCH "unknown"
#endif

namespace Verrin {

String VersionInfo::toString(const String& extra) const {
    Stack<String, HybridAllocator<String, 3>> parts;
    if (major != 0) parts.add(int32ToText(major));
    if (!extra.empty()) parts.add(extra);
    switch (buildType) {
        case DailyBuild:
            parts.add(String("(DailyBuild ") + buildDate.view() + StringView(u")"));
            break;
        case ReleaseCandidate:
            parts.add(String("(Release Candidate ") + int32ToText(number).view() + StringView(u")"));
            break;
        case Release:
            // Hotfix 0 adds no note, so major 0 with no extra text gives an empty string.
            if (number != 0) parts.add(String("(Hotfix ") + int32ToText(number).view() + StringView(u")"));
            break;
        default:
            Detail::throwStopException("sources/VerrinLib/Version", 58);
    }
    String result;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) result << u' ';
        result << parts[i];
    }
    return result;
}

VersionInfo::operator int64_t() const {
    // Each byte is widened before its shift, since a shift by 32 or more is undefined on the
    // promoted int. Major sits highest, so packed values order by major, then build type, number
    // and build number.
    return static_cast<int64_t>(static_cast<uint64_t>(major) << 48 | static_cast<uint64_t>(buildType) << 40 |
                                static_cast<uint64_t>(number) << 32 | buildNumber);
}

VersionInfo getLibVersion() {
    VersionInfo v;
    v.major = 8;
    v.number = 2;
    v.buildType = VersionInfo::Release;
    v.buildNumber = 15712;
    v.buildDate = String("Jul  1 2022");
    v.branch = String::fromUtf8(VERRIN_BUILD_BRANCH, '?');
    return v;
}

}  // namespace Verrin
