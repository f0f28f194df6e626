// kestrix_console: starts kestrix as its child with the same arguments, so that kestrix runs
// in console mode (it recognises this program as its parent). The child shares this
// program's standard input, output and error; its exit code becomes this program's, and an
// end by a signal n becomes 128 + n as a shell reports it.
//
// The child is the "kestrix" beside this program; KESTRIX_CONSOLE_CHILD names another one
// (for tests). It is started directly with the argument vector: no shell ever sees the
// arguments. This program killed outright (SIGKILL) ends the child with SIGTERM, so that a job
// does not go on rendering with nobody to report its end to.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/process.h"

extern char** environ;

namespace {

volatile sig_atomic_t g_child = 0;

// A terminal sends its interrupt to the whole process group, the child included; a signal
// sent to this program alone is passed on, so that the child ends and its end is reported.
void forward(int sig, siginfo_t* info, void*) {
    const bool fromTerminal = info && info->si_code == SI_KERNEL;
    if (g_child > 0 && !fromTerminal) ::kill(g_child, sig);
}

std::string childPath() {
    const char* chosen = std::getenv("KESTRIX_CONSOLE_CHILD");
    if (chosen && *chosen) return chosen;
    std::string self;
    if (!kxos::currentExecutablePath(self)) return "kestrix";
    return self.substr(0, self.rfind('/') + 1) + "kestrix";
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = childPath();
    std::vector<char*> args;
    args.push_back(program.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);

    const int forwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = forward;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Held back until the child's id is known, so that none is lost in between.
    sigset_t block, previous;
    sigemptyset(&block);
    for (int sig : forwarded) {
        // A hangup ignored from the start (nohup) stays ignored, here and in the child, so
        // that the job outlives the terminal it was started from.
        struct sigaction current;
        if (sig == SIGHUP && ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        ::sigaction(sig, &action, nullptr);
        sigaddset(&block, sig);
    }
    ::sigprocmask(SIG_BLOCK, &block, &previous);

    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Before the program is replaced: a parent that died before this call is no longer
        // the parent, and the child ends at once.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != self) ::_exit(128 + SIGTERM);
        // Defaults before the signals are let through, so that none is lost to this program's
        // handler in between; a hangup ignored stays ignored.
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        for (int sig : forwarded)
            if (sigismember(&block, sig)) ::sigaction(sig, &dfl, nullptr);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execve(program.c_str(), args.data(), environ);
        const int error = errno;
        std::fprintf(stderr, "kestrix_console: cannot start \"%s\": %s\n", program.c_str(),
                     std::strerror(error));
        ::_exit(127);
    }
    if (child < 0) {
        std::fprintf(stderr, "kestrix_console: cannot start \"%s\": %s\n", program.c_str(),
                     std::strerror(errno));
        return 127;
    }
    g_child = child;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "kestrix_console: lost \"%s\": %s\n", program.c_str(), std::strerror(errno));
            return 127;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}
