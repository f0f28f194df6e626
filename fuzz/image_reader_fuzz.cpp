// Feeds arbitrary bytes to one image reader with a real level as the sink. A libFuzzer
// target fixes the reader when it is built (KX_FUZZ_READER="png"); the replay build holds
// every reader and takes the one to run from its arguments (-reader=png). Readers that only
// read files get the bytes through an in-memory file; tiled TIFF and EXR files are also read
// tile by tile through their tile loaders.
#include <ImfHeader.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdkutils/bitmaps/image_hash.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/psd/psd_reader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/tile_loader_params.h"
#include "sdkutils/texbuf/array2d.h"

using namespace TsUtils;

namespace {

// A level that refuses images above 4 Mi pixels, so that a header alone cannot make
// the fuzzer spend its memory on zero pages.
class CappedLevel : public Array2D<AColorBmp> {
public:
    int32_t allocate() override {
        if (int64_t(width) * height > (int64_t(1) << 22)) return 0;
        return Array2D::allocate();
    }
};

// What one input is read into; the readers of a format share it, as a caller would.
struct Run {
    CappedLevel level;
    IMGINFO info;
    ErrorCode result;
};

// Stops the run: an input the reader never saw must not pass for one it read cleanly.
[[noreturn]] void cannotMakeFile(const char* step, size_t size) {
    std::fprintf(stderr, "image_reader_fuzz: %s failed for a %zu-byte input: %s\n", step, size,
                 std::strerror(errno));
    std::abort();
}

// The bytes as a file with a path, for the readers that open files by name.
const char* asFile(const uint8_t* data, size_t size) {
    static int fd = memfd_create("fuzz-image", 0);
    static char path[64];
    if (fd < 0) cannotMakeFile("memfd_create", size);
    if (ftruncate(fd, 0) != 0) cannotMakeFile("ftruncate", size);
    errno = 0;
    if (pwrite(fd, data, size, 0) != ssize_t(size)) cannotMakeFile("pwrite", size);
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

// Takes what a tile loader hands over and keeps only its sum, so that every value is read.
class TileSink : public ImgBuffer {
public:
    void setSize(int32_t, int32_t) override {}
    int32_t allocate() override { return 1; }
    void freeStorage() override {}
    void setPixelPacked(int32_t, int32_t, uint32_t c) override { sum += float(c & 255); }
    void setPixel(int32_t, int32_t, const AColor& c) override { sum += c.r + c.g + c.b + c.a; }
    float sum = 0.0f;
};

// Reads tiles of every level the header described, and a few it did not (one level and one
// tile past the end), through a loader that the header reader filled.
template <class Loader>
void readTiles(const char* path, Loader& loader, Run& r) {
    if (r.result.isError() || !loader.tiledWithLevels) return;
    loader.setFileName(path);
    TileSink sink;
    int budget = 48;  // tiles per input: enough to reach every level of a small file
    for (int32_t l = 0; l <= loader.levelCount && budget > 0; ++l) {
        const int32_t across = l < loader.levelCount ? loader.levels[l].tilesAcross : 1;
        const int32_t down = l < loader.levelCount ? loader.levels[l].tilesDown : 1;
        for (int32_t ty = 0; ty < down && budget > 0; ++ty)
            for (int32_t tx = 0; tx <= across && budget > 0; ++tx, --budget)
                r.result = loader.loadTile(tx, ty, l, &sink);
    }
    r.result = loader.loadTile(-1, 0, 0, &sink);
    loader.closeFile();
    r.result = loader.loadTile(0, 0, 0, &sink);
}

// A reader of an image in memory: all of it, then its header alone.
template <auto Load, auto LoadHeader>
void fromBytes(const uint8_t* data, size_t size, Run& r) {
    Load(r.result, data, int64_t(size), &r.level, &r.info);
    LoadHeader(r.result, data, int64_t(size), &r.info);
}

// A reader of an image file: all of it, then its header alone.
template <auto Load, auto LoadHeader>
void fromFile(const char* path, Run& r) {
    Load(r.result, path, &r.level, &r.info);
    LoadHeader(r.result, path, &r.info);
}

// A tiled image file: as fromFile, then the tiles its extended header lays out.
template <auto Load, auto LoadHeader, class TileParams, auto LoadTileHeader>
void fromTiledFile(const char* path, Run& r) {
    fromFile<Load, LoadHeader>(path, r);
    TileParams params;
    LoadTileHeader(r.result, path, &params);
    readTiles(path, params, r);
}

void readExr(const char* path, Run& r) {
    // OpenEXR sizes its own buffers by the header: keep what a header alone can ask for
    // within the fuzzer's memory, as the level does for the image.
    static const bool limited = [] {
        Imf::Header::setMaxImageSize(4096, 4096);
        Imf::Header::setMaxTileSize(1024, 1024);
        return true;
    }();
    (void)limited;
    fromTiledFile<LoadEXRFile, LoadEXRHeader, EXRTileLoaderParams, LoadEXRHeaderEx>(path, r);
}

void readPsdFile(const char* path, Run& r) {
    LoadPSDFile(r.result, path, nullptr, nullptr, &r.level, &r.info);
    LoadPSDHeader(r.result, path, &r.info);
    // The layers are read only when one is asked for by name: ask for a name that is
    // not there, then composite the first layer the document names, alone and as a group.
    // The canvas is the document's size: keep it within what the level accepts.
    PsdDocument d;
    if (r.result.isOk() && int64_t(r.info.width) * r.info.height <= (int64_t(1) << 22))
        readPsd(path, "\x01", "Default", d);
    if (d.layers.empty()) return;
    std::string name;
    for (int32_t cp : d.layers.front().name) name.push_back(cp > 0 && cp < 128 ? char(cp) : '?');
    if (name.empty()) return;
    LoadPSDFile(r.result, path, name.c_str(), "ZelkSingleLayer", &r.level, &r.info);
    LoadPSDFile(r.result, path, name.c_str(), "Default", &r.level, &r.info);
    LoadPSDFile(r.result, path, name.c_str(), "Transparency", &r.level, &r.info);
}

// No extension: the reader is chosen by content alone.
void readImageFile(const char* path, Run& r) {
    LoadImageFile(r.result, path, &r.level, &r.info);
    LoadImageHeader(r.result, path, &r.info);
    char hash[64];
    readImageFileHash(path, hash, sizeof hash);
}

struct Reader {
    const char* name;
    void (*readBytes)(const uint8_t*, size_t, Run&);  // the in-memory readers
    void (*readPath)(const char*, Run&);              // the readers of files
};

constexpr Reader kReaders[] = {
    {"png", fromBytes<LoadPNGArray, LoadPNGArrayHeader>, nullptr},
    {"jpeg", fromBytes<LoadJPGArray, LoadJPGArrayHeader>, nullptr},
    {"bmp", fromBytes<LoadBMPArray, LoadBMPArrayHeader>, nullptr},
    {"tga", nullptr, fromFile<LoadTGAFile, LoadTGAHeader>},
    {"hdr", nullptr, fromFile<LoadHDRFile, LoadHDRHeader>},
    {"tiff", nullptr, fromTiledFile<LoadTIFFile, LoadTIFHeader, TIFTileLoaderParams, LoadTIFHeaderEx>},
    {"exr", nullptr, readExr},
    {"sgi", nullptr, fromFile<LoadSGIFile, LoadSGIHeader>},
    {"pic", nullptr, fromFile<LoadPICFile, LoadPICHeader>},
    {"dds", nullptr, fromFile<LoadDDSFile, LoadDDSHeader>},
    {"psd", nullptr, readPsdFile},
    {"image_file", nullptr, readImageFile},
};

constexpr bool sameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr const Reader* findReader(const char* name) {
    for (const Reader& r : kReaders)
        if (sameName(r.name, name)) return &r;
    return nullptr;
}

#if defined(KX_FUZZ_READER)
constexpr const Reader* g_reader = findReader(KX_FUZZ_READER);
static_assert(g_reader, "KX_FUZZ_READER names none of the readers");
#else
const Reader* g_reader = nullptr;
#endif

}  // namespace

#if !defined(KX_FUZZ_READER)
// The replay build: -reader=<name> picks the reader and is taken out of the arguments.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static const char kFlag[] = "-reader=";
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (std::strncmp(arg, kFlag, sizeof kFlag - 1) != 0) {
            (*argv)[kept++] = (*argv)[i];
            continue;
        }
        g_reader = findReader(arg + sizeof kFlag - 1);
        if (!g_reader) {
            std::fprintf(stderr, "unknown reader '%s'; the readers:", arg + sizeof kFlag - 1);
            for (const Reader& r : kReaders) std::fprintf(stderr, " %s", r.name);
            std::fprintf(stderr, "\n");
            std::exit(2);
        }
    }
    *argc = kept;
    if (!g_reader) {
        std::fprintf(stderr, "no reader chosen: pass -reader=<name>\n");
        std::exit(2);
    }
    return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_reader) __builtin_trap();
    Run run;
    if (g_reader->readBytes) {
        g_reader->readBytes(data, size, run);
    } else {
        g_reader->readPath(asFile(data, size), run);
    }
    if (run.result.isError()) (void)getImageIOErrorText(run.result);
    return 0;
}
