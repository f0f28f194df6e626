/*
 * Compares the exact bytes that the status line and console text send to a terminal.
 * ConsoleCapture swaps the process's standard output and error for a pseudo-terminal, or for a
 * pipe in the case of output, and a test calls restore() before it reads back what arrived. One
 * case has both streams on the same terminal, where console text must erase and redraw the line;
 * the other has output on the pipe, where it must not.
 */
#include "platform/os/status_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kxos {
namespace {

constexpr const char* kErase = "\r\033[K";

// Standard output and standard error on a pseudo-terminal (or standard output on a pipe)
// while a case runs; what each received, read back after.
class ConsoleCapture {
public:
    // The streams are redirected only after the descriptors were made; an early return leaves them
    // untouched and ok() false.
    explicit ConsoleCapture(bool outputOnTheTerminal) {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) return;
        // Without raw mode the terminal would turn "\n" into "\r\n" and the byte comparisons would
        // fail.
        termios raw;
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);  // no line-end translation
        ::tcsetattr(m_slave, TCSANOW, &raw);
        if (!outputOnTheTerminal && ::pipe(m_pipe) != 0) return;
        // Text buffered earlier has to leave for the old streams, or it would turn up in the
        // capture.
        std::fflush(stdout);
        std::fflush(stderr);
        m_savedOut = ::dup(STDOUT_FILENO);
        m_savedErr = ::dup(STDERR_FILENO);
        ::dup2(outputOnTheTerminal ? m_slave : m_pipe[1], STDOUT_FILENO);
        ::dup2(m_slave, STDERR_FILENO);
        m_ok = true;
    }
    ~ConsoleCapture() {
        // The streams go back before the capture's descriptors are closed; -1 marks one that was
        // not opened or is already closed.
        restore();
        for (int fd : {m_master, m_slave, m_pipe[0], m_pipe[1]})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return m_ok; }
    // Puts the streams back; then the terminal's and the pipe's bytes.
    void restore() {
        // A second call does nothing, so the destructor may follow a test's own restore().
        if (m_savedOut < 0) return;
        // Flushed while the descriptors still lead to the capture, so that the last bytes are not
        // printed on the real streams.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::dup2(m_savedErr, STDERR_FILENO);
        ::close(m_savedOut);
        ::close(m_savedErr);
        m_savedOut = m_savedErr = -1;
    }
    std::string terminal() { return drain(m_master); }
    std::string pipe() {
        if (m_pipe[0] < 0) return "";
        ::close(m_pipe[1]);
        // Marked as closed so that the destructor does not close the same number again.
        m_pipe[1] = -1;
        return drain(m_pipe[0]);
    }

private:
    // Non-blocking, because the slave side is still open here and a blocking read of the terminal
    // would wait for more instead of ending.
    static std::string drain(int fd) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::string s;
        char buffer[512];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) s.append(buffer, size_t(n));
        return s;
    }
    int m_master = -1, m_slave = -1, m_pipe[2] = {-1, -1};
    int m_savedOut = -1, m_savedErr = -1;
    bool m_ok = false;
};

std::string erased(const std::string& text) { return kErase + text; }

TEST(StatusLine, ConsoleLinesOnItsTerminalGoAboveItAndLeaveItDrawn) {
    ConsoleCapture console(true);
    ASSERT_TRUE(console.ok()) << "no pseudo-terminal here";
    showStatusLine("kestrix: 1 of 4 samples");
    writeConsoleText("Job 25.00% done...\n");
    showStatusLine("kestrix: 2 of 4 samples");
    clearStatusLine();
    clearStatusLine();  // nothing left to clear
    writeConsoleText("Job 50.00% done...\n");
    console.restore();
    // The first console text costs an erase, the text and a redraw of the old line. After
    // clearStatusLine() the second one is written bare, and the repeated clear adds no bytes.
    EXPECT_EQ(console.terminal(), erased("kestrix: 1 of 4 samples") + kErase + "Job 25.00% done...\n" +
                                      erased("kestrix: 1 of 4 samples") + erased("kestrix: 2 of 4 samples") +
                                      kErase + "Job 50.00% done...\n");
}

TEST(StatusLine, ConsoleLinesElsewhereLeaveTheTerminalAlone) {
    ConsoleCapture console(false);
    ASSERT_TRUE(console.ok()) << "no pseudo-terminal here";
    showStatusLine("kestrix: 1 of 4 samples");
    writeConsoleText("Job 25.00% done...\n");
    clearStatusLine();
    console.restore();
    // The terminal sees one draw and one erase; the console text in between touches only the pipe.
    EXPECT_EQ(console.terminal(), erased("kestrix: 1 of 4 samples") + kErase);
    EXPECT_EQ(console.pipe(), "Job 25.00% done...\n");
}

}  // namespace
}  // namespace kxos
