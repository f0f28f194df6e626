// Fuzzes an asset file's block bookkeeping with hostile sizes, block numbers and orders: the
// input announces a size and a block size, then names blocks to write or read. Every result is
// one the block operations define, and a file that completes stands at its path with exactly
// the announced size.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/asset_file.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

uint32_t take32(const uint8_t*& p, const uint8_t* end) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i) v |= uint32_t(*p++) << (8 * i);
    return v;
}

// A folder of this process's own, under TMPDIR.
const std::string& scratchFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/asset_blocks_fuzz.XXXXXX";
        return ::mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    Morvek::FileStatInfo stat;
    stat.size = take32(p, end) % (1 << 16);  // the disk takes what is announced
    stat.modTime = int64_t(take32(p, end));
    uint32_t blockSize = take32(p, end) % 8192;
    const std::string path = scratchFolder() + "/asset.bin";
    ::unlink(path.c_str());
    Morvek::AssetFile::Ref file = Morvek::AssetFile::New();
    check(file->setPath(scratchFolder().c_str(), "asset.bin"));
    Morvek::Err err;
    if (!file->writeNew(err, blockSize, stat, Morvek::AssetFile::Option_OpenOrTruncate)) {
        check(err.isError());
        return 0;
    }
    check(blockSize >= 8 && blockSize % 8 == 0);
    std::vector<uint8_t> block(blockSize, 0x5A), back(blockSize);
    bool completed = stat.size == 0;
    while (p < end) {
        const uint8_t op = *p++;
        const uint32_t index = take32(p, end) % (file->blockCount() + 2);
        if (op & 1) {
            const int r = file->readBlock(index, back.data());
            check(r >= -4 && r <= int(blockSize));
        } else {
            const int r = file->writeBlock(index, block.data());
            check(r >= -5 && r <= 2);
            if (r == 2) completed = true;
        }
    }
    const uint32_t present = file->getNumPresentBlocksFromStart(false);
    check(present <= file->blockCount());
    file->close();
    struct stat st;
    if (completed) check(::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) == stat.size);
    check(::access((path + ".in-progress.tmp").c_str(), F_OK) != 0);
    return 0;
}
