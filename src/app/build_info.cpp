/*
 * Turns the build's macros, or the fallbacks below, into one shared constant record and formats
 * that record as text.
 */
#include "src/app/build_info.h"

#include <cstdio>

// Set by the build for this file only, so that a new build number recompiles nothing else.
#ifndef KESTRIX_VERSION_MAJOR
#define KESTRIX_VERSION_MAJOR 0
// Guarded by the major number alone: a build that sets it must set all three.
#define KESTRIX_VERSION_MINOR 0
#define KESTRIX_VERSION_PATCH 0
#endif
#ifndef KESTRIX_BUILD_NUMBER
#define KESTRIX_BUILD_NUMBER 0
#endif
#ifndef KESTRIX_SOURCE_HASH
#define KESTRIX_SOURCE_HASH "x00000000"
#endif
#ifndef KESTRIX_BUILD_DATE
#define KESTRIX_BUILD_DATE "Jan.01.2000"
#endif

namespace kestrix {

const BuildInfo& buildInfo() {
    // Filled by position, so the order must match the struct's fields.
    static const BuildInfo info{KESTRIX_VERSION_MAJOR, KESTRIX_VERSION_MINOR, KESTRIX_VERSION_PATCH,
                                KESTRIX_BUILD_NUMBER,  KESTRIX_SOURCE_HASH,   KESTRIX_BUILD_DATE};
    return info;
}

std::string buildDescription() {
    const BuildInfo& b = buildInfo();
    char text[160];
    // Longer text is cut to 159 characters; the fallbacks give "Kestrix 0.0.0 build 0 hash
    // 00000000 date Jan.01.2000".
    std::snprintf(text, sizeof text, "Kestrix %d.%d.%d build %d hash %s date %s", b.versionMajor,
                  b.versionMinor, b.versionPatch, b.buildNumber, b.hashDigits(), b.buildDate);
    return text;
}

}  // namespace kestrix
