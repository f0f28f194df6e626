/*
 * Checks where a failed assertion ends up: in the dialog, in a custom handler, in a message box,
 * or nowhere because its position is ignored. The fixture starts the library and puts a scripted
 * function in place of the dialog's user. The tests then call assertImpl directly with invented
 * positions and read the outcome from g_shown, g_handled and g_lastDialog. These globals, the
 * handlers and the ignored positions belong to the process, so SetUp has to clear them before a
 * test may count on them.
 */
#include "sources/VerrinLib/common/assert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/platform/windows/ui_hooks.h"
#include "sources/VerrinLib/platform/poll_until_test.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::pollUntil;
using kestrix::testing::utf8;
using Verrin::AssertHandlerScope;
using Verrin::AssertParameters;
using Verrin::String;

// The dialog's user for the tests: presses the scripted buttons, then "Dismiss".
std::vector<int32_t> g_script;
// Atomic because some assertions below are raised on a second thread while the counter is read on
// the test's own thread.
std::atomic<int> g_shown{0};
Verrin::AssertDialogModel g_lastDialog;
// An empty script means "Dismiss", so a test that sets no script gets one showing per assertion.
// With the script {kAssertMinidump}, a dialog that stays open asks twice: the first call returns
// the minidump button and the second returns Dismiss.
int32_t scriptedUser(const Verrin::AssertDialogModel& dialog) {
    ++g_shown;
    g_lastDialog = dialog;
    if (g_script.empty()) return Verrin::kAssertDismiss;
    const int32_t press = g_script.front();
    g_script.erase(g_script.begin());
    return press;
}

std::atomic<int> g_handled{0};
void countingHandler(const AssertParameters&) { ++g_handled; }

// A started library with the scripted user; everything reset afterwards.
class Asserts : public testing::Test {
protected:
    // The previous user is kept in m_user for TearDown. Ignored positions are cleared because an
    // assertion at such a position shows no dialog, which would upset the counts.
    void SetUp() override {
        g_script.clear();
        g_shown = 0;
        g_handled = 0;
        m_user = Verrin::setAssertDialogUser(scriptedUser);
        Verrin::Detail::startAsserts();
        Verrin::setCustomAssertHandler(nullptr, AssertHandlerScope::Process);
        Verrin::resetIgnoredAsserts();
    }
    void TearDown() override {
        Verrin::setCustomAssertHandler(nullptr, AssertHandlerScope::Process);
        Verrin::setAssertDialogUser(m_user);
        Verrin::resetIgnoredAsserts();
    }
    // The file name is fixed, so the line alone tells positions apart. The tests use different
    // lines, which keeps an ignored position from silencing another test's assertion.
    static AssertParameters at(int32_t line) {
        AssertParameters p;
        p.position = {"assert_test.cpp", line};
        p.condition = "x > 0";
        return p;
    }
    Verrin::AssertDialogUser m_user = nullptr;
};

TEST_F(Asserts, ReportListsParametersAndEndsWithTheBuildLine) {
    Verrin::SimpleTextSerializer values(u"");
    // The marker starts a new value, and the FOO/BAR mark splits one value into parts: the second
    // entry is reported as "1, 2". A plain comma splits nothing, so "a, b" stays one value.
    for (const String& part : {String(u"###PARAMETER###7"), String(u"###PARAMETER###1###FOO###BAR###2"),
                               String(u"###PARAMETER###a, b")})
        values.serialize(nullptr, part);
    AssertParameters p = at(12);
    // Only commas outside parentheses and quotes separate names. This text therefore yields three
    // names, count, f(1, 2) and "a, b", to pair with the three values above.
    p.parameterNames = "count, f(1, 2), \"a, b\"";
    p.parameterValues = &values;
    const std::string report = utf8(p.toString());
    // The thread line is optional because a thread may have no name. The day may be padded with a
    // blank, hence [ 0-9] before its last digit.
    const std::regex expected(
        "File: assert_test.cpp\nLine: 12\nCondition: x > 0\n(Thread: [^\n]+\n)?Parameters:\ncount = 7\nf\\(1, 2\\) = 1, 2\n\"a, b\"\n"
        "Build timestamp: [A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d, OS: [^\n]+, PID \\d+");
    // regex_match has to cover the whole text, so anything after the PID fails too.
    EXPECT_TRUE(std::regex_match(report, expected)) << report;
    // Every thread here has the system's name, which the report gives; without parameters there
    // is no "Parameters:" line.
    const std::string plain = utf8(at(13).toString());
    const Verrin::Optional<String> name = Verrin::getThreadName();
    // Compares two truths, so it fails both when a name is missing from the report and when a
    // thread line appears without a name.
    EXPECT_EQ(plain.find("Thread:") != std::string::npos, name && name->length() > 0);
    EXPECT_EQ(plain.find("Parameters:"), std::string::npos);
    EXPECT_NE(plain.back(), '\n');
}

TEST_F(Asserts, ButtonsIgnoreThisOrAll) {
    // The first assertion uses up the script and the second finds its position ignored, so one
    // showing is counted. After the reset the same position shows the dialog again, and the empty
    // script dismisses it.
    g_script = {Verrin::kAssertIgnoreThis};
    Verrin::Detail::assertImpl(at(20));
    EXPECT_TRUE(Verrin::isIgnoredAssert(at(20).position));
    Verrin::Detail::assertImpl(at(20));
    EXPECT_EQ(g_shown.load(), 1);
    Verrin::resetIgnoredAsserts();
    Verrin::Detail::assertImpl(at(20));
    EXPECT_EQ(g_shown.load(), 2);
}

// "Ignore all" lasts for the process: in a child of its own.
TEST_F(Asserts, IgnoreAllOutlivesTheResetDeathTest) {
    EXPECT_EXIT(
        {
            g_script = {Verrin::kAssertIgnoreAll};
            Verrin::Detail::assertImpl(at(21));
            Verrin::resetIgnoredAsserts();
            Verrin::Detail::assertImpl(at(22));
            ::_exit(g_shown.load() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Asserts, ThreadHandlersGoBeforeTheProcessHandler) {
    EXPECT_EQ(Verrin::setCustomAssertHandler(countingHandler, AssertHandlerScope::Thread), nullptr);
    Verrin::Detail::assertImpl(at(30));
    EXPECT_EQ(g_handled.load(), 1);
    // A new thread has no handler of its own and no process handler is set yet, so its assertion
    // reaches the dialog: g_shown becomes 1.
    std::thread([] { Verrin::Detail::assertImpl(at(31)); }).join();
    EXPECT_EQ(g_shown.load(), 1);
    // A process handler removes the thread's entry; a null entry then restores the dialog here.
    Verrin::setCustomAssertHandler(countingHandler, AssertHandlerScope::Process);
    EXPECT_EQ(Verrin::setCustomAssertHandler(nullptr, AssertHandlerScope::Thread), countingHandler);
    Verrin::Detail::assertImpl(at(32));
    EXPECT_EQ(g_shown.load(), 2);
    // The null entry hides the process handler on the thread that set it and nowhere else. Here
    // the dialog was shown, while this new thread still reaches countingHandler.
    std::thread([] { Verrin::Detail::assertImpl(at(33)); }).join();
    EXPECT_EQ(g_handled.load(), 2);
}

TEST_F(Asserts, AHandlerChangedBetweenTheTwoStepsNeitherLeaksNorFreesTheLock) {
    // Installed between the steps: the lock taken in the pre-check is released all the same.
    AssertParameters p = at(40);
    // Tells assertImpl that the first step has already been run by the caller, so each
    // assertImpl(p) below has its own preAssert(p) before it.
    p.preCheckDone = true;
    EXPECT_FALSE(Verrin::Detail::preAssert(p));
    Verrin::setCustomAssertHandler(countingHandler, AssertHandlerScope::Process);
    Verrin::Detail::assertImpl(p);
    // Removed between the steps: no dialog, and nothing released that was not taken.
    EXPECT_FALSE(Verrin::Detail::preAssert(p));
    Verrin::setCustomAssertHandler(nullptr, AssertHandlerScope::Process);
    const int shownBefore = g_shown.load();
    Verrin::Detail::assertImpl(p);
    EXPECT_EQ(g_shown.load(), shownBefore);
    // Another thread's assertion does not wait for a lock left held.
    std::atomic<bool> done{false};
    // Were the lock still held by the test's thread, this one would block in assertImpl and done
    // would stay false until the polling gives up.
    std::thread other([&] {
        Verrin::Detail::assertImpl(at(41));
        done = true;
    });
    const bool finished = pollUntil([&] { return done.load(); });
    EXPECT_TRUE(finished);
    // Joining a blocked thread would hang the run, and destroying a std::thread that is still
    // joinable terminates the process, so an unfinished thread is detached.
    if (finished)
        other.join();
    else
        other.detach();
}

TEST_F(Asserts, DialogGeometryAndTheFallbackMessageBox) {
    Verrin::Detail::assertImpl(at(50));
    ASSERT_EQ(g_shown.load(), 1);
    // The dialog's text has "\r\n" line ends, whereas toString() above gives plain "\n".
    EXPECT_NE(utf8(g_lastDialog.report).find("\r\nLine: 50\r\n"), std::string::npos);
    EXPECT_EQ(utf8(String(g_lastDialog.buttons[4].caption)), "Kill app");
    struct Case {
        double scale;
        int32_t button, height, margin;
    };
    // Sizes are scaled one by one and cut to whole pixels: at 1.5 the margin 5 becomes 7.5 and
    // then 7. The width is built from the scaled parts, 5 * 165 + 6 * 7 = 867, and not from the
    // unscaled total, 580 * 1.5 = 870.
    for (const Case& c : {Case{1.0, 110, 20, 5}, Case{1.5, 165, 30, 7}}) {
        const Verrin::AssertDialogModel d = Verrin::Detail::assertDialogModel(String(u"a\nb"), c.scale);
        EXPECT_EQ(d.clientWidth, 5 * c.button + 6 * c.margin) << c.scale;
        EXPECT_EQ(d.buttons[0].width, c.button);
        EXPECT_EQ(d.buttons[0].height, c.height);
        EXPECT_EQ(d.buttons[0].x, c.margin);
        EXPECT_EQ(d.buttons[1].x - d.buttons[0].x, c.button + c.margin);
    }
    // Not started: a message box, after which the position is ignored.
    static std::string boxed;
    // The string is static, so the lambda can write to it without a capture.
    const auto before = Verrin::Detail::setMessageBoxHook(
        [](const String& caption, const String& text) { boxed = utf8(caption) + "|" + utf8(text); });
    // The library is stopped just for this one assertion and started again before the checks, so
    // that a failing check cannot leave it stopped for later tests.
    Verrin::Detail::stopAsserts();
    Verrin::Detail::assertImpl(at(51));
    Verrin::Detail::startAsserts();
    Verrin::Detail::setMessageBoxHook(before);
    // rfind with position 0 can match only at the start, so this tests the beginning of the text
    // and leaves the rest of the message open.
    EXPECT_EQ(
        boxed.rfind(
            "Morvek Brevik Assert|Error showing assert dialog: Lib::startup() was probably not called", 0),
        0u);
    EXPECT_TRUE(Verrin::isIgnoredAssert(at(51).position));
    EXPECT_EQ(g_shown.load(), 1);
}

std::string g_dumpFolder;
// Answers as a user who picks g_dumpFolder would. The folder comes from a global because the
// hook's arguments are ignored.
Verrin::Optional<String> chooseDumpFolder(const String&, const String&, void*) {
    return String::fromUtf8(g_dumpFolder.c_str(), '?');
}

TEST_F(Asserts, ACancelledDumpFolderKeepsTheDialogOpen) {
    g_dumpFolder = kxos::freshScratchFolder("assert-dumps");
    // The headless folder picker cancels: the dialog is shown again, nothing is written.
    g_script = {Verrin::kAssertMinidump};
    Verrin::Detail::assertImpl(at(60));
    // The minidump button is the first showing. The cancelled picker brings the dialog back, and
    // the empty script dismisses that second one.
    EXPECT_EQ(g_shown.load(), 2);
    EXPECT_TRUE(kxos::folderEntries(g_dumpFolder).empty());
    // A chosen folder gets the report with the stack and the memory figures; the dialog closes.
    const auto before = Verrin::WinApi::setFolderPickerHook(chooseDumpFolder);
    g_script = {Verrin::kAssertMinidump};
    Verrin::Detail::assertImpl(at(61));
    Verrin::WinApi::setFolderPickerHook(before);
    // Just one more showing than before: with a folder chosen, the dialog does not come back.
    EXPECT_EQ(g_shown.load(), 3);
    const auto written = kxos::folderEntries(g_dumpFolder);
    // Must stop the test on failure, since the next line dereferences the first entry.
    ASSERT_EQ(written.size(), 1u);
    const std::string text = kxos::fileContent(g_dumpFolder + "/" + *written.begin());
    EXPECT_EQ(text.rfind("File: assert_test.cpp\nLine: 61\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n\nStack:\n"), std::string::npos);
}

}  // namespace
