/*
 * Turns a failed check into a text report and asks what to do about it. preAssert gives the
 * failure to an installed handler or takes the assert lock; assertImpl then shows the dialog
 * unless the position is ignored, and releases the lock. The two must run as a pair on one thread,
 * because a per-thread stack tells the second call what the first one did. Handlers, ignored
 * positions and the dialog user live in one shared AssertData.
 */
#include "sources/VerrinLib/common/assert.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/io/standard_paths.h"
#include "sources/VerrinLib/platform/process.h"
#include "sources/VerrinLib/platform/shell_utils.h"
#include "sources/VerrinLib/platform/system_info.h"
#include "sources/VerrinLib/platform/windows/ui_hooks.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/string/string_utils.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin {

namespace {

int32_t dismiss(const AssertDialogModel&) { return kAssertDismiss; }

struct AssertData {
    // Guards processHandler and threadHandlers.
    std::shared_mutex handlerLock;
    AssertHandler processHandler = nullptr;
    std::map<std::thread::id, AssertHandler> threadHandlers;
    std::atomic<bool> ignoreAll{false};
    // Held from preAssert to the end of assertImpl, so other threads' failures wait while one
    // dialog is open. Recursive because a check that fails while the report or dialog is being
    // made locks it again on the same thread.
    std::recursive_mutex assertLock;
    std::set<AssertPosition> ignored;
    std::atomic<bool> dialogReady{false};
    std::atomic<AssertDialogUser> user{dismiss};
    std::atomic<int> dumps{0};
};

// Built on first use, so an assertion during static initialization finds it too.
AssertData& data() {
    // Never destroyed: an assertion may fire while static objects are destroyed.
    static AssertData* made = new AssertData;
    return *made;
}

// Whether each preAssert of this thread, innermost last, took the assert lock: its
// assertImpl releases by this record, not by asking for a handler again, which another thread
// may have installed or removed in between.
thread_local std::vector<bool> t_lockTaken;

// An entry found for the thread wins even when it is null, which gives that thread the dialog
// despite a process handler. The lock ends with the return, so the handler runs without it and may
// itself call setCustomAssertHandler.
AssertHandler effectiveHandler(AssertData& d) {
    std::shared_lock<std::shared_mutex> hold(d.handlerLock);
    const auto found = d.threadHandlers.find(std::this_thread::get_id());
    return found != d.threadHandlers.end() ? found->second : d.processHandler;
}

String ascii(const char* text) { return String::fromUtf8(text ? text : "", '?'); }

// The process id and a counter starting at 1 make the file name, so a second dump in the same run
// does not overwrite the first.
void writeDumpReport(const String& folder, const String& report) {
    AssertData& d = data();
    // No minidump writer exists here: the dump is a text report under a new name.
    const std::string path = std::string(folder.toUtf8('?').text()) + "/assert-" +
                             std::to_string(::getpid()) + "-" + std::to_string(++d.dumps) + ".txt";
    std::ofstream out(path);
    out << report.toUtf8('?').text() << "\n\nStack:\n"
        << getStackTrace().toUtf8('?').text() << "\n"
        << getFormattedMemoryStatistics(String(u"Memory")).toUtf8('?').text() << "\n";
}

}  // namespace

AssertDialogModel Detail::assertDialogModel(const String& report, double scale) {
    AssertDialogModel m;
    const int32_t buttonWidth = static_cast<int32_t>(110 * scale),
                  buttonHeight = static_cast<int32_t>(20 * scale);
    // Each size is truncated on its own and the totals are summed from the truncated sizes, so
    // they agree: at scale 1.25 the margin is 6 and a button is 137 wide.
    const int32_t margin = static_cast<int32_t>(5 * scale), textHeight = static_cast<int32_t>(40 * scale);
    const int32_t contentWidth = 5 * buttonWidth + 4 * margin;
    m.title = String(u"Morvek Brevik Assert dialog");
    m.introduction = String(
        u"An assertion in Morvek Brevik failed. Please send the message below to https://www.morvek.com/support, "
        u"with the scene or description how to reproduce it:");
    for (int32_t i = 0; i < report.length(); ++i) {
        if (report[i] == u'\n') m.report << u'\r';
        m.report << report[i];
    }
    // The edit control is as high as its lines and one more, in the stock font's line height
    // (16 pixels at scale 1) grown by the integer part of 1.25 times the scale.
    int32_t lines = 1;
    // For "a\nb" at scale 1 this gives 2 lines, so the edit control is 3 * 16 = 48 high and starts
    // at 50. The buttons then sit at 103, and the client height is 48 + 20 + 40 + 20 = 128.
    for (int32_t i = 0; i < report.length(); ++i) lines += report[i] == u'\n';
    const int32_t lineHeight = 16 * static_cast<int32_t>(1.25 * scale);
    const int32_t editTop = textHeight + 2 * margin, editHeight = (lines + 1) * lineHeight;
    const char16_t* captions[5] = {u"Dismiss", u"Dismiss+Ignore this", u"Dismiss+Ignore all",
                                   u"Generate minidump", u"Kill app"};
    // The ids are counted up from kAssertDismiss, so the captions must stay in the order of
    // AssertDialogCommand.
    for (int32_t i = 0; i < 5; ++i)
        m.buttons[i] = {kAssertDismiss + i,
                        captions[i],
                        margin + i * (buttonWidth + margin),
                        editTop + editHeight + margin,
                        buttonWidth,
                        buttonHeight};
    m.clientWidth = contentWidth + 2 * margin;
    m.clientHeight = editHeight + 4 * margin + textHeight + buttonHeight;
    return m;
}

namespace {

// True: ignore the position from now on.
bool showAssertDialog(const String& report) {
    AssertData& d = data();
    // Returning true ignores the position, so a check that fails repeatedly before startup shows
    // this message once.
    if (!d.dialogReady) {
        String text(
            u"Error showing assert dialog: Lib::startup() was probably not called at application start. The "
            u"original assert was:\n\n ");
        text << report;
        showCriticalErrorMessage(u"Morvek Brevik Assert", text.text());
        return true;
    }
    const AssertDialogModel model = Detail::assertDialogModel(report, getFontScale());
    // Only a cancelled or empty folder choice goes round again; an unknown id counts as a
    // dismissal.
    for (;;) {
        switch (d.user.load()(model)) {
            case kAssertIgnoreThis:
                return true;
            case kAssertIgnoreAll:
                // The flag already covers this position, so it need not be added to the ignored
                // set.
                d.ignoreAll = true;
                return false;
            case kAssertMinidump: {
                const Io::StandardPaths::Result start = Io::StandardPaths::brevikData();
                const Optional<String> folder =
                    WinApi::pickFolder(String(u"Please select folder where the minidump will be stored"),
                                       start ? start.value().nativeStr() : String(), nullptr);
                if (!folder || folder->length() == 0) continue;  // cancelled: the dialog stays
                writeDumpReport(*folder, report);
                return false;
            }
            // _exit runs no atexit handlers or static destructors.
            case kAssertKillApp:
                ::_exit(1);
            default:
                return false;
        }
    }
}

}  // namespace

String AssertParameters::toString() const {
    String report(u"File: ");
    report << ascii(position.file) << u"\nLine: " << Str::toDecimal(position.line) << u"\nCondition: "
           << ascii(condition) << u"\n";
    const Optional<String> threadName = getThreadName();
    if (threadName && threadName->length() > 0) report << u"Thread: " << *threadName << u"\n";
    const String names = ascii(parameterNames);
    if (parameterValues && names.length() > 0) {
        // Commas inside brackets or quotes belong to an argument, as in "f(a, b), c", which is two
        // names.
        static const std::pair<char16_t, char16_t> brackets[] = {
            {u'(', u')'}, {u'{', u'}'}, {u'[', u']'}, {u'<', u'>'}};
        static const char16_t quotes[] = {u'\'', u'"'};
        const auto split = Str::splitStringWithSubParts(names, u',', brackets, quotes);
        // Every value follows a marker, so values "1" and "2" split into "", "1", "2", and name i
        // belongs to part i + 1. Empty parts must be kept, or an empty value would shift the later
        // ones to the wrong names.
        const String valuesText = parameterValues->getResult();
        const auto values =
            valuesText.view().explodeCopy(u"###PARAMETER###", StringView::ExplodeMode::KeepEmptyParts);
        report << u"Parameters:\n";
        // The text before the first marker is no value.
        for (int32_t i = 0; i < split.size() && i + 1 < values.size(); ++i) {
            const auto parts =
                values[i + 1].view().explodeCopy(u"###FOO###BAR###", StringView::ExplodeMode::SkipEmptyParts);
            String joined;
            for (int32_t p = 0; p < parts.size(); ++p) {
                if (p > 0) joined << u", ";
                joined << parts[p];
            }
            // For a string literal the name is the value itself, so only the value is printed.
            if (split[i].length() > 0 && split[i][0] == u'"')
                report << joined.view().quoted();
            else
                report << split[i] << u" = " << joined;
            report << u"\n";
        }
    }
    const Expected<String, String> os = getOsInfoString();
    // The timestamp is when this source file was compiled, which an incremental build may leave
    // older than the program.
    report << u"Build timestamp: " << String::fromAscii(__DATE__ " " __TIME__).view() << u", OS: "
           << (os ? os.value() : os.error()) << u", PID " << Str::toDecimal(getThisProcessPid());
    return report;
}

AssertHandler setCustomAssertHandler(AssertHandler handler, AssertHandlerScope scope) {
    AssertData& d = data();
    // Must come before the exclusive lock: effectiveHandler locks handlerLock itself, and a
    // shared_mutex cannot be locked twice by one thread.
    const AssertHandler before = effectiveHandler(d);
    std::unique_lock<std::shared_mutex> hold(d.handlerLock);
    if (scope == AssertHandlerScope::Thread) {
        d.threadHandlers[std::this_thread::get_id()] = handler;
    } else {
        // Left in place, these entries would still win over the new process handler.
        d.threadHandlers.clear();
        d.processHandler = handler;
    }
    return before;
}

bool isIgnoredAssert(const AssertPosition& position) { return data().ignored.count(position) > 0; }
void addIgnoredAssert(const AssertPosition& position) { data().ignored.insert(position); }
void resetIgnoredAsserts() { data().ignored.clear(); }

AssertDialogUser setAssertDialogUser(AssertDialogUser user) {
    // Null becomes the default user, so showAssertDialog can call the stored pointer unchecked.
    return data().user.exchange(user ? user : dismiss);
}

namespace Detail {

bool preAssert(const AssertParameters& parameters) {
    AssertData& d = data();
    if (const AssertHandler handler = effectiveHandler(d)) {
        // Recorded before the handler runs, so an assertion nested in it pushes and pops its own
        // record above this one.
        t_lockTaken.push_back(false);
        handler(parameters);
        return false;
    }
    // Logged ahead of the ignore checks, so ignored positions still appear in the log.
    if (isDevelopmentEnviro()) {
        DebugLogger(String(u"sources/VerrinLib/common/Assert"), 681, String(u"Verrin::Detail::preAssert"),
                    String(u"error"))
            << u"!!! CASSERT fired:" << parameters.toString();
    }
    // The checks below come after the wait for the lock, so a choice to ignore made meanwhile in
    // another thread's dialog counts.
    d.assertLock.lock();
    t_lockTaken.push_back(true);
    return !d.ignoreAll && !isIgnoredAssert(parameters.position) && isDebuggerAttached();
}

bool assertImpl(const AssertParameters& parameters) {
    AssertData& d = data();
    // A breakpoint the attached debugger stops at and can continue from.
    if (!parameters.preCheckDone && preAssert(parameters)) ::raise(SIGTRAP);
    // With no record, as when preCheckDone is set but preAssert did not run, nothing is shown and
    // nothing is unlocked.
    const bool locked = !t_lockTaken.empty() && t_lockTaken.back();
    if (!t_lockTaken.empty()) t_lockTaken.pop_back();
    // The handler took the report in the pre-check.
    if (!locked) return true;
    // Checked again because preAssert's result only says whether to break into the debugger. The
    // report is built last, when it will be shown.
    if (!d.ignoreAll && !isIgnoredAssert(parameters.position) && showAssertDialog(parameters.toString()))
        addIgnoredAssert(parameters.position);
    // Released after the position is added, so a thread waiting with the same failure finds it
    // ignored.
    d.assertLock.unlock();
    return true;
}

void startAsserts() { data().dialogReady = true; }
void stopAsserts() { data().dialogReady = false; }

}  // namespace Detail

}  // namespace Verrin
