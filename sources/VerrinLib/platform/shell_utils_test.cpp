/*
 * Checks the stack trace text, the desktop openers and the popup menus by swapping in process-wide
 * hooks, since a test run has no desktop to look at. The opener tests either record the command
 * words through a launch hook or clear that hook and let the real launcher find small shell
 * scripts on a changed PATH. The trace tests compare the text's shape and use the capture hook to
 * start a second capture while the first holds the lock. As hooks outlive a test, each one set
 * here is put back or cleared before the next test starts.
 */
#include "sources/VerrinLib/platform/shell_utils.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/platform/windows/ui_hooks.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::utf8;
using Verrin::String;

// Splits at newlines without an empty entry for the final one: "a\nb\n" gives {"a", "b"}, and the
// empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // When no newline is left, end is npos and the count is far too large; substr cuts it to
        // the rest of the text.
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// The ASSERT checks here leave only this helper, so a caller carries on with its own checks after
// one fails.
void expectTraceLines(const std::string& trace) {
    const std::vector<std::string> all = lines(trace);
    ASSERT_FALSE(all.empty());
    ASSERT_LE(all.size(), 7u);
    EXPECT_EQ(trace.back(), '\n');
    // The name may hold spaces, as a demangled signature does, so it is matched loosely; two
    // spaces and exactly sixteen lower-case hex digits must close the line.
    const std::regex line(R"( (\d+) .+  0x[0-9a-f]{16})");
    for (size_t i = 0; i < all.size(); ++i) {
        std::smatch m;
        // Must stop on a mismatch, because the next line reads the captured number.
        ASSERT_TRUE(std::regex_match(all[i], m, line)) << all[i];
        // With seven lines the first must carry 6 and the last 0.
        EXPECT_EQ(std::stoul(m[1]), all.size() - 1 - i);  // numbered down to 0
    }
}

// A plain thread's body: below it lies only the thread library's start, however the test
// is optimised (std::thread's own layers are inlined or not).
void* traceOfAFreshThread(void* trace) {
    *static_cast<std::string*>(trace) = utf8(Verrin::getStackTrace());
    return nullptr;
}

TEST(StackTrace, AtMostSevenLinesNumberedDownToZero) {
    const std::string deep = utf8(Verrin::getStackTrace());
    expectTraceLines(deep);
    EXPECT_EQ(lines(deep).size(), 7u);  // gtest's frames are more than seven deep
    // A fresh thread's chain is shallow.
    std::string shallow;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &traceOfAFreshThread, &shallow), 0);
    // The join comes before the text is read: the thread writes into this function's local string,
    // which must also outlive it.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    expectTraceLines(shallow);
    EXPECT_LT(lines(shallow).size(), 7u);
}

TEST(StackTrace, ExportedFunctionsAreNamedTheOthersUnknown) {
    // BadAlloc's constructor is exported; the report's composer is not.
    try {
        // The constructor composes the report with its trace, so the constructor's own frame is
        // among those captured.
        throw Verrin::BadAlloc(1536);
    } catch (const Verrin::BadAlloc& e) {
        const std::string report = e.what();
        const size_t stack = report.find("Stack trace:\n");
        ASSERT_NE(stack, std::string::npos) << report;
        // 13 is the length of the heading with its newline. Everything after it must be trace
        // lines, so this also checks that the trace closes the report.
        const std::string trace = report.substr(stack + 13);
        expectTraceLines(trace);
        EXPECT_NE(trace.find(" Verrin::BadAlloc::BadAlloc(unsigned long)  0x"), std::string::npos) << trace;
        // getStackTrace starts each frame with a null address, which prints as sixteen zeros when
        // no symbol is found.
        EXPECT_NE(trace.find(" Unknown symbol  0x0000000000000000"), std::string::npos) << trace;
    }
}

// While one thread captures, another neither waits nor captures: its text is empty and its
// out-of-memory report has no stack section.
TEST(StackTrace, ACaptureWhileAnotherThreadCapturesIsDropped) {
    // Static because the hook is a plain function pointer: a lambda converts to one only without
    // captures, yet it can still reach statics.
    static std::string inner;
    static std::string report;
    // Runs on the outer thread inside getStackTrace, after the lock is taken and before the frames
    // are read.
    Verrin::Detail::setStackCaptureHookForTests([] {
        // Clears itself first, so that it runs once and no later capture, including one on the
        // thread started below, can enter it again.
        Verrin::Detail::setStackCaptureHookForTests(nullptr);
        // A new thread has its own t_capturing, still false, so it is the busy lock that turns
        // these calls away. Joining inside the hook keeps the lock held for both of them; a
        // capture that waited for the lock would hang the test here.
        std::thread([] {
            inner = utf8(Verrin::getStackTrace());
            report = Verrin::BadAlloc(1536).what();
        }).join();
    });
    const std::string outer = utf8(Verrin::getStackTrace());
    // Needed when the hook never ran and so did not clear itself.
    Verrin::Detail::setStackCaptureHookForTests(nullptr);
    expectTraceLines(outer);
    EXPECT_EQ(inner, "");
    // 1536 / 1024 = 1.5. The blank line after the size shows where the stack section was left out.
    EXPECT_NE(report.find("Wanted to allocate: 1.5 kB\n\n"), std::string::npos);
    EXPECT_EQ(report.find("Stack trace:"), std::string::npos);
    // Free again afterwards.
    EXPECT_FALSE(Verrin::getStackTrace().empty());
}

// What the openers would start, through the hook.
struct Launches {
    // The launch hook carries no context argument, so the record and the answer are static; the
    // fixture's SetUp resets both, or one test would see another's launches.
    static inline std::vector<std::vector<std::string>> seen;
    static inline bool answer = true;
    static bool hook(Verrin::ArrayView<const String> command) {
        std::vector<std::string> words;
        // Copies each word: the view points into a vector local to the launcher, gone once the
        // launch returns.
        for (const String& w : command) words.push_back(utf8(w));
        seen.push_back(words);
        return answer;
    }
};

// Gives each test a fresh folder, one existing file and the recording hook. Tests of the real
// launcher clear the hook themselves, and TearDown puts back the one found at the start.
class ShellOpeners : public testing::Test {
protected:
    void SetUp() override {
        Launches::seen.clear();
        Launches::answer = true;
        m_previous = Verrin::Detail::setShellLaunchHookForTests(&Launches::hook);
        m_folder = kxos::freshScratchFolder("shell_openers");
        // The space would split the path if a shell took the words apart, and '#' would begin a
        // fragment in an unescaped URI.
        m_file = m_folder + "/a file#1.txt";
        std::ofstream(m_file) << "x";
        // PATH: one folder with a dbus-send, one without.
        std::filesystem::create_directories(m_folder + "/with_dbus");
        std::filesystem::create_directories(m_folder + "/bare");
        // While the recording hook is installed this script is only looked up, not run. With the
        // real launcher it runs and its status 1 means that the call was not taken.
        writeScript(m_folder + "/with_dbus/dbus-send", "#!/bin/sh\nexit 1\n");
    }
    void TearDown() override { Verrin::Detail::setShellLaunchHookForTests(m_previous); }

    Verrin::Io::Path path(const std::string& p) { return Verrin::Io::Path(String::fromUtf8(p.c_str(), '?')); }

    // A stand-in for a program on the PATH.
    static void writeScript(const std::string& file, const char* script) {
        // The temporary stream closes at the end of this statement, so the script is completely
        // written before it is made executable and started.
        std::ofstream(file) << script;
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    // The line a stand-in opener wrote to its ".seen" file: it runs detached, so this waits up
    // to five seconds for the whole line.
    static std::string seenBy(const std::string& opener) {
        std::string seen;
        // Waiting for the newline keeps a half-written line from being returned. When time runs
        // out, whatever was read comes back and the caller's comparison fails.
        for (int i = 0; i < 500 && (seen.empty() || seen.back() != '\n'); ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen = kxos::fileContent(opener + ".seen");
        }
        return seen;
    }

    Verrin::Detail::ShellLaunchHook m_previous = nullptr;
    std::string m_folder, m_file;
};

// The path openers test for existence before they launch and the browser opener refuses an empty
// address, so the hook must see nothing at all.
TEST_F(ShellOpeners, MissingPathsFailBeforeAnythingStarts) {
    const std::string missing = m_folder + "/missing.txt";
    EXPECT_FALSE(Verrin::openFileUi(path(missing)));
    EXPECT_FALSE(Verrin::openFolderUi(path(m_folder + "/missing")));
    EXPECT_FALSE(Verrin::openFileInFolder(path(missing)));
    EXPECT_FALSE(Verrin::openFileInFolder(path("")));
    EXPECT_FALSE(Verrin::openInBrowser(String()));
    EXPECT_TRUE(Launches::seen.empty());
}

TEST_F(ShellOpeners, FilesFoldersAndAddressesGoToTheDesktopsOpener) {
    EXPECT_TRUE(Verrin::openFileUi(path(m_file)));
    EXPECT_TRUE(Verrin::openFolderUi(path(m_folder)));
    EXPECT_TRUE(Verrin::openInBrowser(String(u"https://example.com/help?a=1")));
    // The hook still records the command, but its false answer must become the opener's result.
    Launches::answer = false;
    EXPECT_FALSE(Verrin::openInBrowser(String(u"nonsense:")));
    const std::vector<std::vector<std::string>> expected = {{"xdg-open", m_file},
                                                            {"xdg-open", m_folder},
                                                            {"xdg-open", "https://example.com/help?a=1"},
                                                            {"xdg-open", "nonsense:"}};
    EXPECT_EQ(Launches::seen, expected);
}

TEST_F(ShellOpeners, FileInFolderAsksTheFileManagerElseOpensTheFolder) {
    {
        // With the hook installed the launcher looks up no program, so PATH decides only whether
        // openFileInFolder finds dbus-send and tries it.
        kxos::ScopedEnv pathVariable("PATH", (m_folder + "/with_dbus").c_str());
        EXPECT_TRUE(Verrin::openFileInFolder(path(m_file)));
        // A file manager that does not answer: the folder opens instead.
        Launches::answer = false;
        // False because the hook refuses both the call and the folder opener that follows it.
        EXPECT_FALSE(Verrin::openFileInFolder(path(m_file)));
        Launches::answer = true;
    }
    // The earlier PATH setting ended with its block. Without dbus-send the folder is opened
    // straight away.
    kxos::ScopedEnv pathVariable("PATH", (m_folder + "/bare").c_str());
    EXPECT_TRUE(Verrin::openFileInFolder(path(m_file)));
    // Only the file name is written in escaped form, space as %20 and '#' as %23, so the scratch
    // folder's path must need no escaping.
    const std::string uri = "array:string:file://" + m_folder + "/a%20file%231.txt";
    const std::vector<std::string> dbus = {"dbus-send",
                                           "--session",
                                           "--print-reply",
                                           "--reply-timeout=5000",
                                           "--dest=org.freedesktop.FileManager1",
                                           "--type=method_call",
                                           "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1.ShowItems",
                                           uri,
                                           "string:"};
    // One launch from the first call, which succeeded at once, two from the refused one and one
    // from the call without dbus-send.
    ASSERT_EQ(Launches::seen.size(), 4u);
    EXPECT_EQ(Launches::seen[0], dbus);
    EXPECT_EQ(Launches::seen[1], dbus);
    EXPECT_EQ(Launches::seen[2], (std::vector<std::string>{"xdg-open", m_folder}));
    EXPECT_EQ(Launches::seen[3], (std::vector<std::string>{"xdg-open", m_folder}));
}

TEST_F(ShellOpeners, WithoutTheOpenerOnThePathNothingStarts) {
    // Null brings back the real launcher, which looks up the program on PATH and fails before
    // starting anything when it is not there.
    Verrin::Detail::setShellLaunchHookForTests(nullptr);
    kxos::ScopedEnv pathVariable("PATH", (m_folder + "/bare").c_str());
    EXPECT_FALSE(Verrin::openFileUi(path(m_file)));
    EXPECT_FALSE(Verrin::openInBrowser(String(u"https://example.com")));
    EXPECT_FALSE(Verrin::openFileInFolder(path(m_file)));
}

// The real launcher: a stand-in opener on the PATH (shell built-ins only) records its words.
TEST_F(ShellOpeners, TheOpenerRunsDetachedWithThePathAsOneWord) {
    Verrin::Detail::setShellLaunchHookForTests(nullptr);
    const std::string opener = m_folder + "/bare/xdg-open";
    // Writes the argument count and the first argument beside the script itself. The interpreter
    // has an absolute path and printf is built in, so the bare PATH is enough.
    writeScript(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"$0.seen\"\n");
    kxos::ScopedEnv pathVariable("PATH", (m_folder + "/bare").c_str());
    ASSERT_TRUE(Verrin::openFileUi(path(m_file)));
    // A count of 1 shows that the path with its space arrived whole.
    EXPECT_EQ(seenBy(opener), "1|" + m_file + "\n");
}

// A file manager that does not take the call: its folder opens instead. The call's status is
// dbus-send's own, not that of a shell started in the background.
TEST_F(ShellOpeners, AFileManagerThatDoesNotAnswerLeavesItToTheOpener) {
    Verrin::Detail::setShellLaunchHookForTests(nullptr);
    const std::string opener = m_folder + "/with_dbus/xdg-open";
    // Lies next to the failing dbus-send, so the call is really made, ends with status 1, and only
    // then is this opener started with the folder.
    writeScript(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$0.seen\"\n");
    kxos::ScopedEnv pathVariable("PATH", (m_folder + "/with_dbus").c_str());
    ASSERT_TRUE(Verrin::openFileInFolder(path(m_file)));
    EXPECT_EQ(seenBy(opener), m_folder + "\n");
}

}  // namespace

namespace {
namespace popup {

// Both lists describe the latest menu, and the same index in each means the same item.
std::vector<std::string> g_shown;
std::vector<bool> g_enabled;

// Records the menu and picks the item named "pick"; dismissed when there is none.
uint32_t pickNamedPick(Verrin::ArrayView<const Verrin::WinApi::PopupMenuItem> items, void*) {
    g_shown.clear();
    g_enabled.clear();
    // 0 is the answer for a dismissed menu.
    uint32_t chosen = 0;
    for (const Verrin::WinApi::PopupMenuItem& item : items) {
        g_shown.push_back(utf8(item.text));
        g_enabled.push_back(item.enabled);
        // Requires enabled as well, so that a greyed "pick" leaves the menu dismissed.
        if (item.enabled && item.text.view() == String(u"pick").view()) chosen = item.command;
    }
    return chosen;
}

// Holds the picker in place for one scope and restores the earlier hook even when an ASSERT leaves
// the test early.
struct MenuHook {
    MenuHook() : before(Verrin::WinApi::setPopupMenuHook(pickNamedPick)) {}
    ~MenuHook() { Verrin::WinApi::setPopupMenuHook(before); }
    Verrin::WinApi::PopupMenuHook before;
};

}  // namespace popup
}  // namespace

TEST(DoPopupMenu, TextsAnswerTheChosenIndexOrNothing) {
    const String texts[] = {String(u"a"), String(u"pick"), String(u"c")};
    const String none[] = {String(u"a"), String(u"b")};
    // Headless: the menu is dismissed.
    EXPECT_FALSE(
        Verrin::doPopupMenu(Verrin::ArrayView<const String>(texts), Verrin::WindowHandle()).hasValue());
    // Installed only after the headless check above, which needs the menu without a picker.
    const popup::MenuHook hook;
    const auto chosen = Verrin::doPopupMenu(Verrin::ArrayView<const String>(texts), Verrin::WindowHandle());
    ASSERT_TRUE(chosen.hasValue());
    EXPECT_EQ(*chosen, 1);
    EXPECT_EQ(popup::g_shown, (std::vector<std::string>{"a", "pick", "c"}));
    EXPECT_EQ(popup::g_enabled, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(
        Verrin::doPopupMenu(Verrin::ArrayView<const String>(none), Verrin::WindowHandle()).hasValue());
}

TEST(DoPopupMenu, ActionsRunTheChosenFunctionAndGreyEmptyOnes) {
    const popup::MenuHook hook;
    // The functions add 1 and 10, so the sum tells which of them ran: 10 is "pick" alone, 11 would
    // be both.
    int ran = 0;
    const Verrin::PopupAction actions[] = {{String(u"first"), [&] { ran += 1; }},
                                           {String(u"pick"), [&] { ran += 10; }},
                                           {String(u"empty"), Verrin::Function<void()>()}};
    EXPECT_TRUE(
        Verrin::doPopupMenu(Verrin::ArrayView<const Verrin::PopupAction>(actions), Verrin::WindowHandle()));
    EXPECT_EQ(ran, 10);
    EXPECT_EQ(popup::g_enabled, (std::vector<bool>{true, true, false}));
    // A greyed "pick" cannot be chosen: dismissed, nothing runs.
    const Verrin::PopupAction greyed[] = {{String(u"first"), [&] { ran += 1; }},
                                          {String(u"pick"), Verrin::Function<void()>()}};
    EXPECT_FALSE(
        Verrin::doPopupMenu(Verrin::ArrayView<const Verrin::PopupAction>(greyed), Verrin::WindowHandle()));
    // Unchanged from the first menu, so neither function ran.
    EXPECT_EQ(ran, 10);
}
