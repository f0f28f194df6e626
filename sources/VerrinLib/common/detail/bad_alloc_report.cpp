#include "sources/VerrinLib/common/detail/bad_alloc_report.h"

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Detail {
namespace {

constexpr char kHeadline[] =
    "Bad allocation Exception!\nMorvek Brevik ran out of RAM an was unable to allocate memory it needs for "
    "rendering. This can be caused by rendering too big scene with not enough RAM, or an internal bug in "
    "Morvek Brevik. Contact our support for more info.\n\nDebugging details:\nWanted to allocate: ";

// The wanted size as a plain byte count for now.
void appendWantedSize(String& report, uint64_t bytes) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + bytes % 10);
        bytes /= 10;
    } while (bytes);
    for (int i = n - 1; i >= 0; --i) report << static_cast<char16_t>(digits[i]);
    report << u" B";
}

}  // namespace

String composeBadAllocReport(uint64_t bytes) {
    String report = String::fromAscii(kHeadline, static_cast<int>(sizeof kHeadline - 1));
    appendWantedSize(report, bytes);
    report << u"\n\n";
    return report;
}

}  // namespace Verrin::Detail
