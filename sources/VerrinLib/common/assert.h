// Failed run-time checks reported to the person at the machine: a report with the position,
// the condition, chosen parameters and the build, shown in the assert dialog (or given to a
// handler of the process's or of one thread's), which can dismiss it, ignore its position or
// every assertion, write a dump report or end the process.
#pragma once

#include <cstdint>
#include <cstring>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class SimpleTextSerializer;

// The file text is kept, not copied: it is the asserting code's literal.
struct AssertPosition {
    const char* file = "";
    int32_t line = 0;
    bool operator==(const AssertPosition& o) const {
        return line == o.line && std::strcmp(file, o.file) == 0;
    }
    bool operator<(const AssertPosition& o) const {
        return line != o.line ? line < o.line : std::strcmp(file, o.file) < 0;
    }
};

struct VERRIN_API AssertParameters {
    // The caller has run Detail::preAssert itself (to break at its own location).
    bool preCheckDone = false;
    AssertPosition position;
    const char* condition = "";
    // The reported arguments as written, comma-separated.
    const char* parameterNames = "";
    // Their values, each after the marker "###PARAMETER###"; parts of one value are separated
    // by "###FOO###BAR###".
    SimpleTextSerializer* parameterValues = nullptr;

    String toString() const;
};

enum class AssertHandlerScope : int32_t { Process = 0, Thread = 1 };
using AssertHandler = void (*)(const AssertParameters&);

// The calling thread's handler before the call. A thread's entry, also a null one, goes before
// the process's handler; a process handler removes every thread's entry.
VERRIN_API AssertHandler setCustomAssertHandler(AssertHandler handler, AssertHandlerScope scope);
VERRIN_API bool isIgnoredAssert(const AssertPosition& position);
VERRIN_API void addIgnoredAssert(const AssertPosition& position);
// "Ignore all" stays.
VERRIN_API void resetIgnoredAsserts();

// The dialog as its user sees it; sizes in pixels at the font scale.
struct AssertDialogButton {
    int32_t id = 0;
    const char16_t* caption = u"";
    int32_t x = 0, y = 0, width = 0, height = 0;
};
struct AssertDialogModel {
    String title;
    String introduction;
    // Lines end with "\r\n".
    String report;
    AssertDialogButton buttons[5];
    int32_t clientWidth = 0, clientHeight = 0;
};
enum AssertDialogCommand : int32_t {
    kAssertDismiss = 1234,
    kAssertIgnoreThis = 1235,
    kAssertIgnoreAll = 1236,
    kAssertMinidump = 1237,
    kAssertKillApp = 1238,
};
// Shows the dialog and answers the pressed button's id; asked again while the dialog stays
// open (a cancelled dump folder). The default user presses "Dismiss", so an assertion never
// waits for anybody in tests or without a display; the program registers its own.
using AssertDialogUser = int32_t (*)(const AssertDialogModel& dialog);
VERRIN_API AssertDialogUser setAssertDialogUser(AssertDialogUser user);

namespace Detail {
// True: break into the debugger now. Takes the assert lock unless a handler takes the report.
VERRIN_API bool preAssert(const AssertParameters& parameters);
// Always true; releases what the matching preAssert took.
VERRIN_API bool assertImpl(const AssertParameters& parameters);
// The dialog for a report at a font scale.
VERRIN_API AssertDialogModel assertDialogModel(const String& report, double scale);
// The "Asserts" module: the dialog can be shown between the two (exported for tests).
VERRIN_API void startAsserts();
VERRIN_API void stopAsserts();
}  // namespace Detail

}  // namespace Verrin
