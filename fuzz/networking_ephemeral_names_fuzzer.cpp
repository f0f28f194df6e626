// Fuzzes the ephemeral names a peer sends with its file attachments: the input is the name.
// Only the generated form opens a file, and it prints back to the same text; whatever the name,
// nothing appears or vanishes outside the pool's folder, and the pool's folder is empty again
// once the file is released.
#include <sys/stat.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking/asset_file_pool.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// A folder of this process's own under TMPDIR, holding a file a hostile name would aim at, and
// the pools' folder.
const std::string& scratchFolder() {
    static const std::string folder = [] {
        std::string made = kxos::uniqueScratchFolder("ephemeral_names_fuzz.");
        if (made.empty()) made = "/tmp";
        if (FILE* victim = std::fopen((made + "/victim.tmp").c_str(), "w")) std::fclose(victim);
        ::mkdir((made + "/pool").c_str(), 0700);
        return made;
    }();
    return folder;
}

// The generated form printed again from its parts.
std::string reprinted(const char* name) {
    unsigned w[4] = {0, 0, 0, 0};
    uint64_t counter = 0;
    if (std::sscanf(name, ":%u-%u-%u-%u-%16" SCNx64, &w[0], &w[1], &w[2], &w[3], &counter) != 5) return "";
    char text[80];
    std::snprintf(text, sizeof text, ":%u-%u-%u-%u-%016" PRIX64, w[0], w[1], w[2], w[3], counter);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return 0;
    // The name as the attachment's descriptor hands it on: up to its first zero byte.
    const std::string name(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    const std::string pool = scratchFolder() + "/pool";
    static const std::set<std::string> outside = kxos::folderEntries(scratchFolder());
    const bool generated = Morvek::AssetFilePool::isGeneratedEphemeralName(name.c_str());
    if (generated) check(reprinted(name.c_str()) == name);
    {
        Morvek::AssetFilePool files;
        Morvek::Err err;
        check(files.setEphemeralStorageDirectory(err, pool.c_str()));
        files.enableEphemeralAndSpillBufferSupport(1);
        uint32_t blockSize = 16;
        // A limit of -1 puts the data on disk at once.
        Morvek::AssetFile::Ref file =
            files.openEphemeralAssetFile(err, blockSize, 40, name.c_str(), -1, nullptr, nullptr);
        check(bool(file) == generated);
        if (file) {
            check(kxos::folderEntries(pool).count(name.substr(2) + ".tmp") == 1);
            const char block[16] = {};
            check(file->writeBlock(0, block) == 1);
        } else {
            check(err.getCode() == Morvek::ErrCode::kInvalidArgument);
        }
        check(kxos::folderEntries(scratchFolder()) == outside);
    }
    check(kxos::folderEntries(pool).empty());
    return 0;
}
