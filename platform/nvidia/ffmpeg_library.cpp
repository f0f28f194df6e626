/*
 * Opens the FFmpeg shared libraries at run time and fills a table of function pointers from them.
 * ffmpegFunctions() runs this once per process, feeding the names from ffmpegSonames() to
 * loadFFmpegFunctions() and keeping the table or the error text for later callers. A load either
 * succeeds completely, with the libraries left open, or hands back nothing but the error.
 */
#include "platform/nvidia/ffmpeg_library.h"

#include "platform/os/dynamic_library.h"

namespace kxnv {

FFmpegLibraryNames ffmpegSonames() {
    FFmpegLibraryNames names;
    // The macro turns the header's major number into a literal that joins the prefix at compile
    // time, so the stored pointers stay valid after names is returned.
    names.file[kAvutil] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
    names.file[kSwscale] = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
    names.file[kAvcodec] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
    names.file[kAvformat] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
    return names;
}

bool loadFFmpegFunctions(const FFmpegLibraryNames& names, FFmpegFunctions& table, std::string& error) {
    kxos::LibraryHandle handles[kFFmpegLibraryCount] = {};
    // Entries after the library that failed are still null and are skipped, so this can run at any
    // stage of the loading.
    const auto release = [&handles] {
        for (kxos::LibraryHandle& h : handles) {
            if (h) kxos::freeLibrary(h);
            h = nullptr;
        }
    };
    for (int i = 0; i < kFFmpegLibraryCount; ++i) {
        std::string reason;
        handles[i] = kxos::loadLibrary(names.file[i], nullptr, &reason);
        if (!handles[i]) {
            error = std::string("Cannot load the FFmpeg library ") + names.file[i] + ": " + reason;
            release();
            return false;
        }
    }
    // Filled apart from the caller's table, so a function missing late in the list cannot leave
    // that table half replaced.
    FFmpegFunctions loaded;
    const char* missing = nullptr;
    int missingFrom = 0;
    // Each function from the library that exports it, which a missing one's error then names.
#define KXNV_FFMPEG_RESOLVE(library, name)                                                          \
    if (!missing) {                                                                                 \
        loaded.name =                                                                               \
            reinterpret_cast<decltype(loaded.name)>(kxos::getProcAddress(handles[library], #name)); \
        if (!loaded.name) {                                                                         \
            missing = #name;                                                                        \
            missingFrom = library;                                                                  \
        }                                                                                           \
    }
    // Expands to one guarded block per listed function. After the first failure the others are
    // skipped, so the error names the first missing function in list order.
    KXNV_FFMPEG_FUNCTIONS(KXNV_FFMPEG_RESOLVE)
#undef KXNV_FFMPEG_RESOLVE
    if (missing) {
        error = std::string("The FFmpeg library ") + names.file[missingFrom] + " has no function " + missing;
        release();
        return false;
    }
    // The handles stay open: the table points into the libraries.
    table = loaded;
    return true;
}

namespace {

struct LoadedFFmpeg {
    FFmpegFunctions table;
    bool ok = false;
    std::string error;
};

}  // namespace

const FFmpegFunctions* ffmpegFunctions(std::string* error) {
    // Never destroyed: encoder threads may still call through it while the process exits.
    static const LoadedFFmpeg* const loaded = [] {
        // The static's initialiser runs once, and threads arriving meanwhile wait for it. A
        // failure is kept too: later calls return null with the same text and do not try again.
        auto* l = new LoadedFFmpeg;
        l->ok = loadFFmpegFunctions(ffmpegSonames(), l->table, l->error);
        return l;
    }();
    if (!loaded->ok && error) *error = loaded->error;
    return loaded->ok ? &loaded->table : nullptr;
}

}  // namespace kxnv
