// A child program for the tests: runs its commands in order.
//   args A...     prints each following argument on a line of its own, then ends
//   out N, err N  writes N bytes ('o' or 'e') to standard output or error
//   text T        writes T to standard output; etext T to standard error
//   cat           copies standard input to standard output
//   drain         reads standard input to its end and prints the count of bytes
//   pwd           prints the working directory
//   pid           prints its process id and a line feed
//   fds           prints which of the descriptors 0, 1 and 2 are open ("012" for all)
//   sleep MS      sleeps
//   exit C        ends with exit code C; signal S raises the signal S
//   mutex N       takes the interprocess mutex N and prints "locked" and a line feed
//   event N       creates the interprocess event N and prints "created" and a line feed
//   set N         opens the existing interprocess event N and sets it
// The mutex and the event are held until the program ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/platform/interprocess.h"

namespace {

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) std::_Exit(90);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeRepeated(int fd, char c, long count) {
    std::string block(65536, c);
    for (long left = count; left > 0; left -= static_cast<long>(block.size()))
        writeAll(fd, block.data(),
                 left < static_cast<long>(block.size()) ? static_cast<size_t>(left) : block.size());
}

long copyInput(bool echo) {
    char buffer[65536];
    long total = 0;
    for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) {
        total += n;
        if (echo) writeAll(1, buffer, static_cast<size_t>(n));
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (command == "args") {
            for (int j = i + 1; j < argc; ++j) {
                writeAll(1, argv[j], std::strlen(argv[j]));
                writeAll(1, "\n", 1);
            }
            return 0;
        }
        if (command == "cat" || command == "drain") {
            const long count = copyInput(command == "cat");
            if (command == "drain") std::printf("%ld", count), std::fflush(stdout);
            continue;
        }
        if (command == "pid") {
            std::printf("%d\n", static_cast<int>(::getpid()));
            std::fflush(stdout);
            continue;
        }
        if (command == "fds") {
            std::string open;
            for (int fd = 0; fd < 3; ++fd)
                if (::fcntl(fd, F_GETFD) >= 0) open += static_cast<char>('0' + fd);
            writeAll(1, open.data(), open.size());
            continue;
        }
        if (command == "pwd") {
            char path[4096];
            if (::getcwd(path, sizeof path)) writeAll(1, path, std::strlen(path));
            continue;
        }
        ++i;
        if (command == "out" || command == "err")
            writeRepeated(command == "out" ? 1 : 2, command[0], std::atol(value));
        else if (command == "text" || command == "etext")
            writeAll(command == "text" ? 1 : 2, value, std::strlen(value));
        else if (command == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(value)));
        else if (command == "mutex" || command == "event" || command == "set") {
            const Verrin::String name = Verrin::String::fromUtf8(value, '?');
            try {
                if (command == "mutex") {
                    if (!(new Verrin::InterprocessMutex(name))->lock()) return 97;
                    std::printf("locked\n");
                } else if (command == "event") {
                    new Verrin::InterprocessEvent(name, Verrin::InterprocessEvent::Mode::Create);
                    std::printf("created\n");
                } else {
                    Verrin::InterprocessEvent(name, Verrin::InterprocessEvent::Mode::Open).set();
                }
            } catch (const Verrin::Exception& e) {
                std::printf("%s", e.whatString().toUtf8('?').text());
                return 98;
            }
            std::fflush(stdout);
        } else if (command == "exit")
            return std::atoi(value);
        else if (command == "signal")
            ::raise(std::atoi(value));
        else
            return 99;
    }
    return 0;
}
