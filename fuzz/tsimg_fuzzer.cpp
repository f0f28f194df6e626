// Feeds arbitrary bytes to the tsimg reader as a whole parse (single-threaded and with channel
// jobs on worker threads), as the tag table with each tag parsed and read alone, and as a
// file opened to append a tag. The callback accepts everything and reads every element it
// is handed, so that each table the reader builds is touched end to end.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sdkutils/base/mem_streams.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/ri_file.h"
#include "sdkutils/render_output/ri_file_mt.h"

using namespace TsUtils;

namespace {

class TouchingCallback : public RIFileCallback {
public:
    bool setNumChannels(int32_t n) override {
        channels = n;
        return true;
    }
    bool setChannel(int32_t, int32_t type, int32_t alias, const char* name, int32_t flags) override {
        sum += uint32_t(type) + uint32_t(alias) + uint32_t(flags) + uint32_t(std::strlen(name));
        return true;
    }
    bool setImageData(MBVTable* table, int32_t count, int32_t, int32_t x, int32_t y, int32_t w, int32_t h,
                      int32_t, int32_t) override {
        const int32_t size = table->elementSize();
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* element = table->element(i);
            sum += element[0] + element[size - 1];
        }
        sum += uint32_t(x) + uint32_t(y) + uint32_t(w) + uint32_t(h);
        return true;
    }
    bool setStampText(const char* text) override {
        sum += uint32_t(std::strlen(text));
        return true;
    }
    bool setEXRExtraAttr(CharString& text) override {
        sum += uint32_t(text.length());
        return true;
    }
    bool setNote(const char* text) override {
        if (text) sum += uint32_t(std::strlen(text));
        return true;
    }
    int32_t channels = 0;
    uint32_t sum = 0;
};

[[noreturn]] void cannotMakeFile(const char* step, size_t size) {
    std::fprintf(stderr, "tsimg_fuzzer: %s failed for a %zu-byte input: %s\n", step, size,
                 std::strerror(errno));
    std::abort();
}

// The bytes as a file with a path, for opening to append.
const char* asFile(const uint8_t* data, size_t size) {
    static int fd = memfd_create("fuzz-tsimg", 0);
    static char path[64];
    if (fd < 0) cannotMakeFile("memfd_create", size);
    if (ftruncate(fd, 0) != 0) cannotMakeFile("ftruncate", size);
    errno = 0;
    if (size && pwrite(fd, data, size, 0) != ssize_t(size)) cannotMakeFile("pwrite", size);
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

void parseWhole(RIFile& file, std::vector<uint8_t>& bytes) {
    PBufStream stream;
    stream.SetBuffer(bytes.data(), int64_t(bytes.size()));
    (void)stream.Open();
    TouchingCallback callback;
    (void)file.Open(nullptr, &stream);
    (void)file.ParseFile(&callback);
    (void)file.Close();
}

void parseTagByTag(std::vector<uint8_t>& bytes) {
    PBufStream stream;
    stream.SetBuffer(bytes.data(), int64_t(bytes.size()));
    (void)stream.Open();
    RIFile file;
    (void)file.Open(nullptr, &stream);
    int32_t flags = 0;
    if (file.ReadInfoTags(&flags).isError() && file.tagCount() == 0) return;
    TouchingCallback callback;
    std::vector<uint8_t> payload;
    for (int32_t i = 0; i < file.tagCount() && i < 256; ++i) {
        (void)file.ParseOneTag(i, &callback);
        const int32_t size = file.getTagDataSize(i);
        if (size < 0 || size > (1 << 24)) continue;
        payload.resize(size_t(size) + 1);
        (void)file.ReadTag(i, payload.data());
    }
    (void)file.findTag(kTagChannelList, 0);
    (void)file.nextChannelTag(-1);
    (void)file.ReadTag(file.tagCount(), payload.data());
    (void)file.Close();
}

void appendOneTag(const uint8_t* data, size_t size) {
    const char* path = asFile(data, size);
    RIFile file;
    if (file.OpenForUpdate(path, nullptr).isError()) return;
    (void)file.ReadInfoTags(nullptr);
    (void)file.WTFrameNumber(3);
    (void)file.Close();
    // What the update left is a file like any other.
    RIFile again;
    TouchingCallback callback;
    if (again.Open(path, nullptr).isOk()) (void)again.ParseFile(&callback);
    (void)again.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    {
        RIFile file;
        parseWhole(file, bytes);
    }
    {
        // Few threads: the jobs of one input are many small ones.
        static RIFileMT threaded(nullptr, 3);
        parseWhole(threaded, bytes);
    }
    parseTagByTag(bytes);
    appendOneTag(data, size);
    return 0;
}
