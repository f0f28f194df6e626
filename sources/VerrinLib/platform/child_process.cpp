/*
 * Starts child processes, connects their standard streams to pipes and collects their output and
 * exit code. start builds a ChildProcessImpl, which owns the pipe ends and the child's pid and
 * pidfd, and spawns the child through the Linux helpers. The caller may then take single pipe ends
 * as streams or let wait drain the ones that are left. Taking a stream moves its pipe out of the
 * shared state, so wait no longer sees it. run joins these steps and feeds the input from a second
 * thread.
 */
#include "sources/VerrinLib/platform/child_process.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/platform/console.h"
#include "sources/VerrinLib/platform/linux/detail/child_calls.h"
#include "sources/VerrinLib/platform/linux/detail/native_text.h"

namespace Verrin {

namespace {

String errnoText(int error) { return String::fromUtf8(std::strerror(error), '?'); }

// Only a text with a space in it is quoted; others come back unchanged.
String quotedWhenSpaced(const String& text) {
    return text.view().find(u" ").hasValue() ? text.view().quoted() : text;
}

String cannotStart(const Io::Path& executable) {
    String text(u"Can't start ");
    text << executable.nativeStr() << u" as process.";
    return text;
}

// Called on the whole output after the pipe is drained, so a character of several bytes is never
// cut between two reads.
Expected<String, String> decodeBytes(const std::string& bytes) {
    return ProcessConsoleCodePage::decode(
        ArrayView<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size())));
}

}  // namespace

// ---- pipe ends and their streams

PipeEnd::~PipeEnd() { close(); }

// Can be called repeatedly: the descriptor is set to -1, so the destructor does not close a number
// that the system may have given out again.
void PipeEnd::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_kind = Closed;
}

ProcessInputStream::ProcessInputStream(AutoPtr<PipeEnd> pipe) : m_pipe(std::move(pipe)) {}
ProcessInputStream::~ProcessInputStream() = default;

// Reads until size bytes are delivered or the child's output ends, so a short count means the end.
// Data passes through m_buffer, and what the caller did not ask for stays pending. If 10 bytes are
// wanted and the pipe yields 4 and then 8, the caller gets 4 + 6 and 2 wait for the next call.
int64_t ProcessInputStream::readImpl(void* destination, int64_t size) {
    if (!m_pipe || !m_pipe->valid()) throw Exception(u"Pipe is closed");
    unsigned char* out = static_cast<unsigned char*>(destination);
    int64_t delivered = 0;
    while (delivered < size) {
        if (m_pendingCount > 0) {
            const int64_t n = m_pendingCount < size - delivered ? m_pendingCount : size - delivered;
            std::memcpy(out + delivered, m_pending, static_cast<size_t>(n));
            m_pending += n;
            m_pendingCount -= n;
            delivered += n;
            continue;
        }
        // Checked only after the pending bytes are used up, so nothing that arrived before the end
        // is lost.
        if (m_pipe->broken) break;
        const int64_t n = Linux::readPipe(m_pipe->fd(), m_buffer, sizeof m_buffer);
        if (n < 0) throw Exception(errnoText(errno));
        // The end of the child's output reads as the broken pipe.
        if (n == 0) {
            m_pipe->broken = true;
            break;
        }
        m_pending = m_buffer;
        m_pendingCount = n;
    }
    return delivered;
}

// The end is known only once a read has met it. After a read that took exactly the last byte this
// is still false; the next read delivers 0 and makes it true.
bool ProcessInputStream::eofImpl() {
    return !m_pipe || !m_pipe->valid() || (m_pipe->broken && m_pendingCount == 0);
}

ProcessOutputStream::ProcessOutputStream(AutoPtr<PipeEnd> pipe) : m_pipe(std::move(pipe)) {}
ProcessOutputStream::~ProcessOutputStream() = default;

void ProcessOutputStream::writeImpl(const void* source, int64_t size) {
    if (!m_pipe || !m_pipe->valid()) throw Exception(u"Pipe is closed");
    if (!source || size < 0) throw Exception(u"Invalid data to write");
    if (Linux::writePipe(m_pipe->fd(), source, size)) return;
    // Kept before close, which may change errno.
    const int error = errno;
    // EPIPE means that no reader is left, so the end is closed and later writes fail with "Pipe is
    // closed".
    if (error == EPIPE) m_pipe->close();
    throw Exception(errnoText(error));
}

// ---- the child

class ChildProcessImpl : public Object {
public:
    ChildProcessImpl(Io::Path executable, ArrayView<const String> arguments, Flags<ExecutionFlag> flags,
                     const Optional<Io::Path>& workingDirectory)
        : executable(std::move(executable)), flags(flags), workingDirectory(workingDirectory) {
        // The strings are copied into this object because getCommandLine still reads them after
        // start has returned. The parameter hides the member, hence this->.
        for (const String& argument : arguments) this->arguments.add(argument);
    }
    // A child still running is killed, unless Detach was given; then its pid goes to collectLater
    // and the child is left alone. ended comes last because killChild needs the pidfd open.
    ~ChildProcessImpl() {
        if (running()) {
            if (flags.has(ExecutionFlag::Detach))
                Linux::collectLater(pid);
            else
                Linux::killChild(pid, pidfd);
        }
        ended();
    }
    ChildProcessImpl(const ChildProcessImpl&) = delete;
    ChildProcessImpl& operator=(const ChildProcessImpl&) = delete;

    // The pidfd doubles as the state: it is set by a successful spawn and goes back to -1 when the
    // exit has been collected.
    bool running() const { return pidfd >= 0; }
    void ended() {
        if (pidfd >= 0) ::close(pidfd);
        pidfd = -1;
        pid = 0;
    }
    void closePipes() {
        stdOutPipe.reset();
        stdErrPipe.reset();
        stdInPipe.reset();
    }

    Expected<std::true_type, String> startNormal();

    Io::Path executable;
    Stack<String> arguments;
    Flags<ExecutionFlag> flags;
    Optional<Io::Path> workingDirectory;
    AutoPtr<PipeEnd> stdOutPipe, stdInPipe, stdErrPipe;
    pid_t pid = 0;
    int pidfd = -1;
};

namespace {

// Closes the child's ends in this process, whatever happens to the start.
struct ChildEnds {
    std::vector<int> fds;
    ~ChildEnds() {
        // As long as this process held a write end, reading the child's output would never reach
        // its end, even after the child had exited.
        for (int fd : fds) ::close(fd);
    }
};

}  // namespace

// Chooses the three streams from the flags, makes the pipes and spawns the child. On failure it
// closes our ends and leaves pid and pidfd cleared, so the destructor finds no child to kill.
Expected<std::true_type, String> ChildProcessImpl::startNormal() {
    Linux::ChildStreams streams;
    ChildEnds childEnds;
    const bool piped = flags.has(ExecutionFlag::CaptureStdOut) || flags.has(ExecutionFlag::CaptureStdErr) ||
                       flags.has(ExecutionFlag::PipeStdIn);
    // Once one stream is piped, the others start out at the null device; the branches below
    // replace what the flags ask for. PipeStdIn alone ends with input from the pipe, output
    // inherited and errors to the null device.
    if (piped) streams = {Linux::kNullDevice, Linux::kNullDevice, Linux::kNullDevice};
    const auto pipeFor = [&](bool childReads, AutoPtr<PipeEnd>& ours, int& childEnd) {
        int readEnd = -1, writeEnd = -1;
        if (!Linux::makePipe(readEnd, writeEnd)) return false;
        ours.reset(new PipeEnd(childReads ? writeEnd : readEnd, childReads ? PipeEnd::Write : PipeEnd::Read));
        childEnd = childReads ? readEnd : writeEnd;
        // Registered once per pipe. When output and error share one end it is still a single
        // entry, so it is closed only once.
        childEnds.fds.push_back(childEnd);
        return true;
    };
    const auto fail = [&]() -> Expected<std::true_type, String> {
        closePipes();
        return makeUnexpected(String(u"Cannot create pipe object."));
    };
    if (flags.has(ExecutionFlag::CaptureStdOut)) {
        if (!pipeFor(false, stdOutPipe, streams.output)) return fail();
        // Without CaptureStdErr the child's errors go into the output pipe and are mixed with its
        // output. With it, the next branch gives them a pipe of their own, which is why this one
        // must run first.
        streams.error = streams.output;
    }
    if (flags.has(ExecutionFlag::CaptureStdErr)) {
        if (!pipeFor(false, stdErrPipe, streams.error)) return fail();
        if (!flags.has(ExecutionFlag::CaptureStdOut)) streams.output = Linux::kInherit;
    }
    if (flags.has(ExecutionFlag::PipeStdIn)) {
        if (!pipeFor(true, stdInPipe, streams.input)) return fail();
        if (!flags.has(ExecutionFlag::CaptureStdOut)) streams.output = Linux::kInherit;
    }
    std::vector<std::string> argv;
    argv.reserve(static_cast<size_t>(arguments.size()));
    for (const String& argument : arguments) argv.push_back(Linux::nativeText(argument));
    const std::string directory =
        workingDirectory ? Linux::nativeText(workingDirectory->nativeStr()) : std::string();
    if (Linux::spawnChild(Linux::nativeText(executable.nativeStr()), argv,
                          workingDirectory ? &directory : nullptr, streams, pid, pidfd) != 0) {
        closePipes();
        pid = 0;
        pidfd = -1;
        return makeUnexpected(cannotStart(executable));
    }
    return std::true_type();
}

namespace {

// The pipe end moves into the stream, so a second call finds an empty pointer and returns the
// error. The stream closes the descriptor when it is destroyed.
Expected<Io::TextInputStream, String> handOut(AutoPtr<PipeEnd>& pipe) {
    if (!pipe || !pipe->valid())
        return makeUnexpected(String(u"Input stream was already closed, captured or not created"));
    return Io::TextInputStream(AutoPtr<Io::BinaryInputStream>(new ProcessInputStream(std::move(pipe))),
                               Io::TextEncoding::ConsoleCodePage);
}

}  // namespace

ChildProcess::ChildProcess(ChildProcessImpl* impl) : m_impl(impl) {}
ChildProcess::ChildProcess(ChildProcess&& o) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept = default;
ChildProcess::~ChildProcess() = default;

Expected<ChildProcess, String> ChildProcess::start(Io::Path executable, ArrayView<const String> arguments,
                                                   Flags<ExecutionFlag> flags,
                                                   const Optional<Io::Path>& workingDirectory) {
    // Built first because it takes over the path, which the failure texts still need. The AutoPtr
    // frees it on each early return.
    AutoPtr<ChildProcessImpl> impl(
        new ChildProcessImpl(std::move(executable), arguments, flags, workingDirectory));
    // No elevation prompt can be shown here (none runs without a desktop session's agent).
    if (flags.has(ExecutionFlag::Elevate)) return makeUnexpected(cannotStart(impl->executable));
    Expected<std::true_type, String> started = impl->startNormal();
    if (!started) return makeUnexpected(std::move(started.error()));
    return ChildProcess(impl.release());
}

// Reports a failed start in errorMessage. The flags are a copy, so adding PipeStdIn does not touch
// the caller's.
ChildProcessResult<0> ChildProcess::run(Io::Path executable, ArrayView<const String> arguments,
                                        const Optional<StringView>& standardInput, Flags<ExecutionFlag> flags,
                                        const Optional<Io::Path>& workingDirectory) {
    ChildProcessResult<0> result;
    if (standardInput) flags.set(ExecutionFlag::PipeStdIn);
    Expected<ChildProcess, String> child = start(std::move(executable), arguments, flags, workingDirectory);
    if (!child) {
        result.errorMessage = std::move(child.error());
        return result;
    }
    if (!standardInput) return child.value().wait();
    // Taken before wait, which closes an input pipe that still belongs to the child object.
    Expected<Io::TextOutputStream, String> input = child.value().getStdIn();
    if (!input) {
        result.errorMessage = std::move(input.error());
        return result;
    }
    // The input goes in while the output is drained: a child that answers before it has read
    // all of its input would otherwise fill its output pipe while this side fills its input.
    std::exception_ptr writeFailure;
    std::thread writer([&] {
        try {
            input.value().write(*standardInput);
            // Closing tells the child that its input has ended; a child that reads to the end
            // would otherwise never finish.
            input.value().close();
        } catch (...) {
            // An exception leaving a thread's function ends the program, so it is carried over to
            // the calling thread.
            writeFailure = std::current_exception();
        }
    });
    struct Join {
        std::thread& thread;
        // Joins also when wait throws, since destroying a thread that is still joinable ends the
        // program.
        ~Join() { thread.join(); }
    };
    {
        const Join join{writer};
        result = child.value().wait();
    }
    // Read only after the block above has joined the writer, so both threads never touch
    // writeFailure at once. A failed write takes precedence over the result.
    if (writeFailure) std::rethrow_exception(writeFailure);
    return result;
}

// Closes the input, drains the remaining pipes to their end, then waits for the exit. The draining
// has to come first: a child blocked on a full output pipe would never exit.
ChildProcessResult<0> ChildProcess::wait(const Optional<int64_t>& timeoutMs) {
    ChildProcessImpl& impl = *m_impl;
    ChildProcessResult<0> result;
    // A child reading its input to the end before it closes its output would otherwise stall.
    impl.stdInPipe.reset();
    // -1 stands for a stream that was not captured or was already handed out.
    const int outFd = impl.stdOutPipe && impl.stdOutPipe->valid() ? impl.stdOutPipe->fd() : -1;
    const int errFd = impl.stdErrPipe && impl.stdErrPipe->valid() ? impl.stdErrPipe->fd() : -1;
    Optional<String> stdOut, stdErr;
    if (outFd >= 0 || errFd >= 0) {
        std::string outBytes, errBytes;
        // Both pipes are drained in one call; emptying one after the other could stall on a child
        // that is filling the second.
        const int drained = Linux::drainPipes(outFd, errFd, outBytes, errBytes);
        // Saved here because closing the pipes below may overwrite errno.
        const int error = errno;
        impl.stdOutPipe.reset();
        impl.stdErrPipe.reset();
        if (drained != 0) throw Exception(errnoText(error));
        for (auto [fd, bytes, text] :
             {std::tuple(outFd, &outBytes, &stdOut), std::tuple(errFd, &errBytes, &stdErr)}) {
            // The text stays unset for a stream that was not drained, so callers can tell it from
            // a captured stream that was empty.
            if (fd < 0) continue;
            Expected<String, String> decoded = decodeBytes(*bytes);
            if (!decoded) throw Exception(decoded.error());
            *text = std::move(decoded.value());
        }
    }
    // Also reached by a further wait after the exit code has been collected, because ended has
    // cleared the pidfd.
    if (!impl.running()) {
        result.errorMessage = String(u"Process is not running");
        return result;
    }
    int32_t exitCode = 0;
    const int waited =
        Linux::waitChild(impl.pid, impl.pidfd, timeoutMs ? *timeoutMs : 0, timeoutMs.hasValue(), exitCode);
    // The child stays registered as running, so the caller can wait again, or the destructor deals
    // with it.
    if (waited == 0) {
        result.errorMessage = String(u"Timeout");
        return result;
    }
    if (waited < 0) {
        result.errorMessage = errnoText(errno);
        return result;
    }
    impl.ended();
    result.exitCode = exitCode;
    result.stdOut = std::move(stdOut);
    result.stdErr = std::move(stdErr);
    // The exit code and both texts are filled in here too; a code of 3 only adds "Unexpected exit
    // code: 3".
    if (exitCode != 0) {
        // The longest value, -2147483648, takes 11 characters and the closing zero.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", exitCode);
        result.errorMessage = String(u"Unexpected exit code: ");
        result.errorMessage << String::fromAscii(digits).view();
    }
    return result;
}

Expected<Io::TextInputStream, String> ChildProcess::getStdOut() { return handOut(m_impl->stdOutPipe); }
Expected<Io::TextInputStream, String> ChildProcess::getStdErr() { return handOut(m_impl->stdErrPipe); }

// Hands over the raw input pipe, once. Destroying the stream closes it, which the child sees as
// the end of its input.
Expected<AutoPtr<Io::BinaryOutputStream>, String> ChildProcess::getBinaryStdIn() {
    AutoPtr<PipeEnd>& pipe = m_impl->stdInPipe;
    if (!pipe || !pipe->valid())
        return makeUnexpected(String(u"Output stream was already closed, captured or not created"));
    return AutoPtr<Io::BinaryOutputStream>(new ProcessOutputStream(std::move(pipe)));
}

Expected<Io::TextOutputStream, String> ChildProcess::getStdIn() {
    Expected<AutoPtr<Io::BinaryOutputStream>, String> stream = getBinaryStdIn();
    if (!stream) return makeUnexpected(std::move(stream.error()));
    return Io::TextOutputStream(std::move(stream.value()), Io::TextEncoding::ConsoleCodePage);
}

// Builds a readable line only; the child itself gets its arguments one by one and without these
// quotes. An executable "a b" with the argument c gives the quoted path, a space and c.
String ChildProcess::getCommandLine() const {
    String line = quotedWhenSpaced(m_impl->executable.genericStr());
    for (const String& argument : m_impl->arguments) line << u" " << quotedWhenSpaced(argument);
    return line;
}

}  // namespace Verrin
