// Other programs started with their arguments, optionally with their standard streams on pipes,
// and awaited. On Linux the arguments reach the child as they are (an argument vector, never one
// command line to split again); a stream no pipe is asked for is the null device, except that
// standard output stays this process's own when only standard error or input is piped. A child
// ended by a signal reports 128 + the signal as its exit code, as shells do. No elevation prompt
// exists here: an elevated start fails.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/text_stream.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

enum class ExecutionFlag : uint32_t {
    Elevate = 0x1,
    Hidden = 0x2,
    // The child outlives its ChildProcess.
    Detach = 0x4,
    // Standard output into a pipe; standard error too, unless CaptureStdErr gives it its own.
    CaptureStdOut = 0x8,
    CaptureStdErr = 0x10,
    PipeStdIn = 0x20,
};

inline Flags<ExecutionFlag> operator|(ExecutionFlag a, ExecutionFlag b) {
    return Flags<ExecutionFlag>(a) | Flags<ExecutionFlag>(b);
}

template <int32_t SuccessCode>
struct ChildProcessResult {
    // Empty when the child did not start or its end was not awaited.
    Optional<int32_t> exitCode;
    // Empty exactly when the run succeeded.
    String errorMessage;
    Optional<String> stdOut;
    Optional<String> stdErr;
};

class ChildProcessImpl;

// One end of a pipe to a child; closed when destroyed.
class VERRIN_API PipeEnd : public Object {
public:
    enum Kind : int32_t { Write = 0, Read = 1, Closed = 2 };
    PipeEnd(int fd, Kind kind) : m_fd(fd), m_kind(kind) {}
    ~PipeEnd();
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    void close();
    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool broken = false;

private:
    int m_fd;
    Kind m_kind;
};

class VERRIN_API ProcessInputStream : public Io::BinaryInputStream {
public:
    explicit ProcessInputStream(AutoPtr<PipeEnd> pipe);
    ~ProcessInputStream() override;
    // Throws "Pipe is closed" without a pipe; the end of the child's output delivers fewer bytes.
    int64_t readImpl(void* destination, int64_t size) override;
    bool eofImpl() override;

private:
    AutoPtr<PipeEnd> m_pipe;
    unsigned char m_buffer[1024];
    const unsigned char* m_pending = nullptr;
    int64_t m_pendingCount = 0;
};

class VERRIN_API ProcessOutputStream : public Io::BinaryOutputStream {
public:
    explicit ProcessOutputStream(AutoPtr<PipeEnd> pipe);
    ~ProcessOutputStream() override;
    void flush() override {}
    // Everything or throws; a child that closed its input closes this end ("Broken pipe"),
    // and never raises SIGPIPE in this process.
    void writeImpl(const void* source, int64_t size) override;

private:
    AutoPtr<PipeEnd> m_pipe;
};

class VERRIN_API ChildProcess {
public:
    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child still running (unless Detach) and collects its end.
    ~ChildProcess();

    static Expected<ChildProcess, String> start(Io::Path executable, ArrayView<const String> arguments,
                                                Flags<ExecutionFlag> flags = {},
                                                const Optional<Io::Path>& workingDirectory = {});
    // Starts, writes the input (when given) and closes it, then waits without a time-out.
    static ChildProcessResult<0> run(Io::Path executable, ArrayView<const String> arguments,
                                     const Optional<StringView>& standardInput = {},
                                     Flags<ExecutionFlag> flags = {},
                                     const Optional<Io::Path>& workingDirectory = {});

    // Closes an input pipe still held here, reads the captured streams that were not handed
    // out to their ends (both at once, so that neither can stall the child), then waits for the
    // end at most the time-out (none: no limit; 0 or less: a look) for the process.
    ChildProcessResult<0> wait(const Optional<int64_t>& timeoutMs = {});
    // Each pipe is handed out once.
    Expected<Io::TextInputStream, String> getStdOut();
    Expected<Io::TextInputStream, String> getStdErr();
    Expected<Io::TextOutputStream, String> getStdIn();
    Expected<AutoPtr<Io::BinaryOutputStream>, String> getBinaryStdIn();
    // For display: quoted where an argument holds a space, nothing escaped; not what the child gets.
    String getCommandLine() const;

private:
    explicit ChildProcess(ChildProcessImpl* impl);
    AutoPtr<ChildProcessImpl> m_impl;
};

}  // namespace Verrin
