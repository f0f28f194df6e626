/*
 * Composes the text of a failed allocation from a headline, the wanted size, the memory statistics
 * and the stack. Building it allocates strings while memory is already short, so composing it can
 * fail in turn.
 */
#include "sources/VerrinLib/common/detail/bad_alloc_report.h"

#include "sources/VerrinLib/platform/shell_utils.h"
#include "sources/VerrinLib/platform/system_info.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Detail {
namespace {

constexpr char kHeadline[] =
    "Bad allocation Exception!\nMorvek Brevik ran out of RAM an was unable to allocate memory it needs for "
    "rendering. This can be caused by rendering too big scene with not enough RAM, or an internal bug in "
    "Morvek Brevik. Contact our support for more info.\n\nDebugging details:\nWanted to allocate: ";

}  // namespace

String composeBadAllocReport(uint64_t bytes) {
    // The stack first, before the report's own calls bury where the failure happened.
    const String stack = getStackTrace();
    // The length comes from the array's size, minus one for the terminating null.
    String report = String::fromAscii(kHeadline, static_cast<int>(sizeof kHeadline - 1));
    report << Str::getFormattedMemorySize(bytes).view() << u"\n\n";
    report << getFormattedMemoryStatistics(String(u"application")).view() << u'\n';
    // Without a captured stack the heading is left out too, so the report never ends in an empty
    // section.
    if (!stack.empty()) report << u"Stack trace:\n" << stack.view();
    return report;
}

}  // namespace Verrin::Detail
