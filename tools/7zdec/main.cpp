// 7zdec: the 7-Zip decoder the program starts to unpack downloaded sample scenes.
//   7zdec x [--max-size BYTES] <archive>
//       unpacks into the current folder, all or nothing, at most BYTES unpacked (8 GiB by
//       default); exit 0 with "Everything is Ok" on standard output, else 1 with the reason on
//       standard error.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/7zdec/seven_zip_decoder.h"

namespace {

bool parseBytes(const char* text, std::uint64_t& bytes) {
    if (!*text) return false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    errno = 0;
    const unsigned long long value = std::strtoull(text, nullptr, 10);
    if (errno == ERANGE || value == 0) return false;
    bytes = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A file past ulimit -f then fails its write instead of killing the decoder, which still
    // removes what it had unpacked.
    std::signal(SIGXFSZ, SIG_IGN);
    std::uint64_t maxBytes = kx7z::kDefaultMaxUnpackedBytes;
    const bool extract = argc >= 2 && std::strcmp(argv[1], "x") == 0;
    const bool limited = extract && argc == 5 && std::strcmp(argv[2], "--max-size") == 0;
    if (!extract || (argc != 3 && !limited)) {
        std::fprintf(stderr, "Usage: 7zdec x [--max-size BYTES] <archive>\n");
        return 1;
    }
    if (limited && !parseBytes(argv[3], maxBytes)) {
        std::fprintf(stderr, "ERROR: --max-size takes a whole number of bytes above 0, not \"%s\"\n", argv[3]);
        return 1;
    }
    std::string message;
    if (kx7z::extractArchive(argv[argc - 1], maxBytes, message) != 0) {
        std::fprintf(stderr, "ERROR: %s\n", message.c_str());
        return 1;
    }
    if (std::printf("Everything is Ok\n") < 0 || std::fflush(stdout) != 0) return 1;
    return 0;
}
