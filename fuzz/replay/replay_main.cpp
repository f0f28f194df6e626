// Runs a fuzz target's entry once on every file of the given folders (searched in depth) and
// files, in name order, as libFuzzer runs a corpus: the target's own flags go to its
// LLVMFuzzerInitialize first. Prints how many inputs ran. A path that does not exist, or a
// folder without a file, is an error, so that a mistyped corpus cannot pass unread.
//   <target>_replay [-flag=value...] PATH...
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

namespace {

// The input being run, named on the way down if it brings the process down.
const char* g_current = nullptr;

void writeText(const char* s) {
    if (write(STDERR_FILENO, s, std::strlen(s)) < 0) return;
}

void onFatalSignal(int signal) {
    writeText("fuzz replay: fatal signal on ");
    writeText(g_current ? g_current : "(no input)");
    writeText("\n");
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The files a path stands for: itself, or every regular file below it. False with a message
// when there is none.
bool collect(const char* path, std::vector<std::string>& files) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        std::fprintf(stderr, "fuzz replay: %s does not exist\n", path);
        return false;
    }
    if (!fs::is_directory(status)) {
        files.push_back(path);
        return true;
    }
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) found.push_back(it->path().string());
    if (ec) {
        std::fprintf(stderr, "fuzz replay: cannot list %s: %s\n", path, ec.message().c_str());
        return false;
    }
    if (found.empty()) {
        std::fprintf(stderr, "fuzz replay: %s holds no file\n", path);
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

// The whole file, in a buffer of exactly its size so that a read past the end is a read
// past the allocation.
bool readWhole(const std::string& path, std::unique_ptr<uint8_t[]>& data, size_t& size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return false;
    size = bytes.size();
    data.reset(new uint8_t[size]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> files;
    bool ok = argc > 1;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "fuzz replay: unknown option %s\n", argv[i]);
            ok = false;
        } else {
            ok = collect(argv[i], files) && ok;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "usage: %s [-flag=value...] FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(s, onFatalSignal);

    size_t ran = 0;
    for (const std::string& file : files) {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
        if (!readWhole(file, data, size)) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
            return 1;
        }
        g_current = file.c_str();
        LLVMFuzzerTestOneInput(data.get(), size);
        g_current = nullptr;
        ++ran;
    }
    std::printf("fuzz replay: %zu inputs run from %d paths\n", ran, argc - 1);
    return 0;
}
