/*
 * Starts a small helper program whose arguments tell it what to do, and checks the exit codes,
 * captured text and error messages that come back. Tests that need no hold on the running child go
 * through run, which starts, feeds and awaits it in one call. The others start it, take pipes out
 * of it or not, and call wait themselves. Much of what is checked is order: which side reads,
 * writes or closes first decides whether parent and child end or block each other.
 */
#include "sources/VerrinLib/platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::ChildProcess;
using Verrin::ExecutionFlag;
using Verrin::String;

const Verrin::Io::Path kChildProgram{String::fromUtf8(KESTRIX_TEST_CHILD, '?')};

std::vector<String> words(std::initializer_list<const char*> list) {
    std::vector<String> out;
    for (const char* word : list) out.push_back(String::fromUtf8(word, '?'));
    return out;
}

// The view points into the vector, so the vector must outlive it; callers keep theirs in a named
// local.
Verrin::ArrayView<const String> view(const std::vector<String>& list) {
    return Verrin::ArrayView<const String>(list.data(), static_cast<int64_t>(list.size()));
}

Verrin::ChildProcessResult<0> runChild(std::initializer_list<const char*> args,
                                       Verrin::Flags<ExecutionFlag> flags = ExecutionFlag::CaptureStdOut,
                                       const Verrin::Optional<Verrin::StringView>& input = {}) {
    const std::vector<String> list = words(args);
    return ChildProcess::run(kChildProgram, view(list), input, flags);
}

ChildProcess startChild(std::initializer_list<const char*> args, Verrin::Flags<ExecutionFlag> flags) {
    const std::vector<String> list = words(args);
    Verrin::Expected<ChildProcess, String> child = ChildProcess::start(kChildProgram, view(list), flags);
    // ADD_FAILURE records the failure without returning, as the ASSERT macros cannot be used in a
    // function that returns a value.
    if (!child) ADD_FAILURE() << utf8(child.error());
    return std::move(child.value());
}

// Signal 0 delivers nothing and only asks whether the id exists. An ended child that nobody has
// collected still has its id, so false means ended and collected.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(ChildProcess, MissingProgramCannotStart) {
    const auto result = ChildProcess::run(Verrin::Io::Path(String(u"/no/such/program")), {});
    EXPECT_FALSE(result.exitCode.hasValue());
    EXPECT_EQ(utf8(result.errorMessage), "Can't start /no/such/program as process.");
}

TEST(ChildProcess, ExitCodesAndSignals) {
    struct Case {
        std::vector<const char*> args;
        int32_t code;
        const char* message;
    };
    // A signal ends the child with 128 + the signal, as shells report it.
    const Case cases[] = {{{"exit", "0"}, 0, ""},
                          {{"exit", "3"}, 3, "Unexpected exit code: 3"},
                          {{"signal", "9"}, 137, "Unexpected exit code: 137"},
                          {{"signal", "15"}, 143, "Unexpected exit code: 143"}};
    // 128 + 9 gives 137 and 128 + 15 gives 143. Any code but 0 fills the message, while exitCode
    // still holds the number.
    for (const Case& c : cases) {
        std::vector<String> list;
        for (const char* a : c.args) list.push_back(String::fromUtf8(a, '?'));
        const auto result = ChildProcess::run(kChildProgram, view(list));
        ASSERT_TRUE(result.exitCode.hasValue()) << c.args[1];
        EXPECT_EQ(*result.exitCode, c.code);
        EXPECT_EQ(utf8(result.errorMessage), c.message);
    }
}

TEST(ChildProcess, StreamsReachTheirPipes) {
    // A filter: the input written and closed, its output captured.
    auto result = runChild({"cat"}, ExecutionFlag::CaptureStdOut, Verrin::StringView(u"through the filter"));
    EXPECT_EQ(utf8(result.errorMessage), "");
    ASSERT_TRUE(result.stdOut.hasValue());
    EXPECT_EQ(utf8(*result.stdOut), "through the filter");
    // An empty Optional means that the stream had no pipe of its own, not that the child wrote
    // nothing to it.
    EXPECT_FALSE(result.stdErr.hasValue());
    // Standard error joins standard output unless it has its own pipe.
    result = runChild({"text", "out ", "etext", "err"});
    // Both streams share one pipe, so the text keeps the order of writing: "out " and then "err".
    EXPECT_EQ(utf8(*result.stdOut), "out err");
    EXPECT_FALSE(result.stdErr.hasValue());
    result = runChild({"text", "out", "etext", "err"},
                      ExecutionFlag::CaptureStdOut | ExecutionFlag::CaptureStdErr);
    EXPECT_EQ(utf8(*result.stdOut), "out");
    EXPECT_EQ(utf8(*result.stdErr), "err");
    // Streams no pipe is asked for are open on the null device, never closed.
    result = runChild({"fds", "drain"});
    // The first word adds 012, the three open descriptors; drain then adds 0, the count it read
    // from the null device before its end.
    EXPECT_EQ(utf8(*result.stdOut), "0120");
}

TEST(ChildProcess, ArgumentsArriveUnchanged) {
    // Each of these would change if a shell or a split command line came between: the star and
    // $HOME would be expanded, the empty argument lost, the quotes and backslashes eaten.
    const char* tricky[] = {"two words", "say \"hi\"", "trailing\\", "both \\\" mixed\\\\",
                            "",          "*",          "$HOME",      "ü"};
    std::vector<String> list{String(u"args")};
    std::string expected;
    for (const char* t : tricky) {
        list.push_back(String::fromUtf8(t, '?'));
        // The child prints each argument on a line of its own, so the empty one still shows, as an
        // empty line.
        expected += std::string(t) + "\n";
    }
    const auto result = ChildProcess::run(kChildProgram, view(list), {}, ExecutionFlag::CaptureStdOut);
    ASSERT_TRUE(result.stdOut.hasValue());
    EXPECT_EQ(utf8(*result.stdOut), expected);
}

TEST(ChildProcess, CommandLineIsForDisplay) {
    // The space is in the folder's name so that the program's path needs quotes too; a link gives
    // the helper such a path.
    const std::string folder = kxos::freshScratchFolder("child process/with space");
    const std::string program = folder + "/child";
    std::filesystem::create_symlink(KESTRIX_TEST_CHILD, program);
    const std::vector<String> list = words({"exit", "the end"});
    auto child = ChildProcess::start(Verrin::Io::Path(String::fromUtf8(program.c_str(), '?')), view(list));
    ASSERT_TRUE(child.hasValue()) << utf8(child.error());
    // Only the path and the last argument hold a space, so exit stays bare between them.
    EXPECT_EQ(utf8(child.value().getCommandLine()), "\"" + program + "\" exit \"the end\"");
    EXPECT_EQ(*child.value().wait().exitCode, 0);
}

// Both counts are above 1,048,576 bytes, the usual upper limit for a pipe on Linux, so neither
// stream fits into its pipe before somebody reads it.
TEST(ChildProcess, BothStreamsOverAMebibyteDoNotStall) {
    // Standard error is filled first: reading standard output to its end first would stall.
    const auto result = runChild({"err", "1300000", "out", "1200000"},
                                 ExecutionFlag::CaptureStdOut | ExecutionFlag::CaptureStdErr);
    ASSERT_TRUE(result.stdOut.hasValue() && result.stdErr.hasValue()) << utf8(result.errorMessage);
    EXPECT_EQ(result.stdOut->length(), 1200000);
    EXPECT_EQ(result.stdErr->length(), 1300000);
    EXPECT_EQ(*result.exitCode, 0);
}

TEST(ChildProcess, AChildThatAnswersBeforeReadingItsInputDoesNotStall) {
    // The child fills its output before it reads a word of its input, which is larger than a pipe.
    const std::u16string input(1000000, u'i');
    // Writing all the input before reading any output would block both sides: the child on its
    // full output, this process on the full input. The call returns only if the two are served
    // together.
    const auto result = runChild({"out", "1200000", "drain"}, ExecutionFlag::CaptureStdOut,
                                 Verrin::StringView(input.data(), static_cast<int64_t>(input.size())));
    ASSERT_TRUE(result.stdOut.hasValue()) << utf8(result.errorMessage);
    // drain appends the count of bytes it read. Each i is one byte in UTF-8, so the count is
    // 1000000, which is 7 characters.
    EXPECT_EQ(result.stdOut->length(), 1200000 + 7);
    EXPECT_EQ(utf8(*result.stdOut).substr(1200000), "1000000");
}

TEST(ChildProcess, WaitClosesAHeldInputFirst) {
    // drain ends only when its input does, and this process holds the write end. Were wait to
    // leave that end open, it would never return; closed unwritten, it gives a count of 0.
    ChildProcess child = startChild({"drain"}, ExecutionFlag::PipeStdIn | ExecutionFlag::CaptureStdOut);
    const auto result = child.wait();
    ASSERT_TRUE(result.stdOut.hasValue()) << utf8(result.errorMessage);
    EXPECT_EQ(utf8(*result.stdOut), "0");
}

TEST(ChildProcess, TimeOutsAreClampedNeverTruncated) {
    // The child ends when its input, handed out here, is closed.
    ChildProcess child = startChild({"cat"}, ExecutionFlag::PipeStdIn);
    // Taking the pipe out keeps wait from closing it, so cat goes on running through the time-outs
    // below.
    auto input = child.getBinaryStdIn();
    ASSERT_TRUE(input.hasValue());
    // 0 and negative time-outs look once; -1 must not mean "no limit".
    for (int64_t timeout : {int64_t(0), int64_t(-1), INT64_MIN}) {
        const auto result = child.wait(timeout);
        EXPECT_EQ(utf8(result.errorMessage), "Timeout") << timeout;
        // A time-out collects nothing and leaves the child as it was, so wait can be called again.
        EXPECT_FALSE(result.exitCode.hasValue() || result.stdOut.hasValue() || result.stdErr.hasValue());
    }
    input.value().reset();
    // 2^32 ms is a long wait, not none.
    const auto result = child.wait(int64_t(1) << 32);
    // Cut to 32 bits, 2^32 would be 0, a mere look that could find the child still running.
    ASSERT_TRUE(result.exitCode.hasValue()) << utf8(result.errorMessage);
    EXPECT_EQ(*result.exitCode, 0);
    // The end was collected by the wait before; a further one reports that instead of blocking.
    EXPECT_EQ(utf8(child.wait().errorMessage), "Process is not running");
}

TEST(ChildProcess, PipesAreHandedOutOnce) {
    ChildProcess child =
        startChild({"text", "once"}, ExecutionFlag::CaptureStdOut | ExecutionFlag::PipeStdIn);
    auto out = child.getStdOut();
    ASSERT_TRUE(out.hasValue());
    EXPECT_EQ(utf8(child.getStdOut().error()), "Input stream was already closed, captured or not created");
    // Standard error was never given a pipe here, and the message is the same as for one already
    // handed out.
    EXPECT_EQ(utf8(child.getStdErr().error()), "Input stream was already closed, captured or not created");
    ASSERT_TRUE(child.getStdIn().hasValue());
    // The text and the binary stream are two forms of the same pipe, so taking either uses it up.
    EXPECT_EQ(utf8(child.getBinaryStdIn().error()),
              "Output stream was already closed, captured or not created");
    EXPECT_EQ(utf8(out.value().readAll()), "once");
    const auto result = child.wait();
    EXPECT_EQ(*result.exitCode, 0);
    // wait leaves a handed-out stream to its holder, so its text is missing from the result even
    // though the child wrote some.
    EXPECT_FALSE(result.stdOut.hasValue());
}

TEST(ChildProcess, WritingToAnEndedChildThrowsWithoutSignal) {
    ChildProcess child = startChild({"exit", "0"}, ExecutionFlag::PipeStdIn);
    auto input = child.getBinaryStdIn();
    ASSERT_TRUE(input.hasValue());
    // Once the child has ended, nobody holds the read end, so the write below must fail. wait does
    // not close the input, as it was handed out.
    ASSERT_EQ(*child.wait().exitCode, 0);
    const std::string block(100000, 'x');
    // The process survives: SIGPIPE is never delivered.
    EXPECT_EQ(messageOf([&] { input.value()->write(block.data(), int64_t(block.size())); }), u"Broken pipe");
    // The failed write closed this end, so the second one finds no pipe and the message differs.
    EXPECT_EQ(messageOf([&] { input.value()->write(block.data(), 1); }), u"Pipe is closed");
}

TEST(ChildProcess, WorkingDirectoryAndElevation) {
    const std::string folder = kxos::freshScratchFolder("child-process-cwd");
    const std::vector<String> list = words({"pwd"});
    const auto result = ChildProcess::run(kChildProgram, view(list), {}, ExecutionFlag::CaptureStdOut,
                                          Verrin::Io::Path(String::fromUtf8(folder.c_str(), '?')));
    ASSERT_TRUE(result.stdOut.hasValue());
    // pwd reports the folder with links resolved, so the expected path is resolved as well.
    EXPECT_EQ(utf8(*result.stdOut), std::filesystem::canonical(folder).string());
    // No elevation prompt exists: the start fails.
    const auto elevated =
        ChildProcess::run(kChildProgram, view(list), Verrin::StringView(u"x"), ExecutionFlag::Elevate);
    // The start fails before any input is written, and the message is that of a missing program.
    EXPECT_EQ(utf8(elevated.errorMessage), "Can't start " KESTRIX_TEST_CHILD " as process.");
}

TEST(ChildProcess, DestructionKillsUnlessDetached) {
    for (const bool detach : {false, true}) {
        pid_t pid = 0;
        {
            Verrin::Flags<ExecutionFlag> flags = ExecutionFlag::CaptureStdOut;
            if (detach) flags.set(ExecutionFlag::Detach);
            ChildProcess child = startChild({"pid", "sleep", "20000"}, flags);
            auto out = child.getStdOut();
            ASSERT_TRUE(out.hasValue());
            // Blocks until the child has printed its id, so it is surely running when the block
            // ends and child is destroyed.
            const auto line = out.value().readLine();
            ASSERT_TRUE(line.hasValue());
            pid = std::stoi(utf8(*line));
        }
        // Killed and collected at once: no zombie is left for the id.
        EXPECT_EQ(alive(pid), detach);
        // The detached child would otherwise go on sleeping after the test.
        if (detach) ::kill(pid, SIGKILL);
    }
}

}  // namespace
