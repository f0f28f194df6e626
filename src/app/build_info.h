// The build's constants: version, build number, source hash and build date.
#pragma once

#include <string>

namespace kestrix {

struct BuildInfo {
    int versionMajor;
    int versionMinor;
    int versionPatch;
    int buildNumber;
    const char* sourceHash;  // "x" and eight hexadecimal digits
    const char* buildDate;   // month abbreviation, day and year separated by dots: "Dec.15.2026"

    // The hash as people read it: the digits without their "x".
    const char* hashDigits() const { return sourceHash[0] == 'x' ? sourceHash + 1 : sourceHash; }
};

const BuildInfo& buildInfo();

// One line naming the build, for crash dumps.
std::string buildDescription();

}  // namespace kestrix
