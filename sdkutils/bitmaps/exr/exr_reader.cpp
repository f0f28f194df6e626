// OpenEXR files: the whole-image reader, the description reader and the description of
// tiled, mip-mapped files for the tile loaders.
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>
#include <ImfVecAttribute.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdkutils/bitmaps/exr/exr_header_check.h"
#include "platform/os/text_escape.h"
#include "sdkutils/bitmaps/exr/exr_streams.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/tile_loader_params.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

// How much file data the streams buffer at a time: 512 KiB for the readers that go through a whole
// file, 4 KiB where single tiles or only the level sizes are wanted.
constexpr int32_t kWholeFileBuffer = 0x80000;
constexpr int32_t kTiledHeaderBuffer = 4096;
constexpr int64_t kChunkBytes = 209715200;  // float staging per chunk: 200 MiB

// How the channels of a file are read: colour (R, G, B) or luminance (one channel), with
// or without alpha, by the file's own channel names.
struct ChannelLayout {
    bool luminance = false;
    bool alpha = false;
    // Stands for all channels in the description. It is taken from one of the channels that are
    // read, and stays HALF when no colour or luminance channel was found.
    Imf::PixelType type = Imf::HALF;
    // In a colour layout a missing colour still gets its standard name here, so a slice can be
    // inserted for it and OpenEXR fills that slice with zeros.
    std::string names[3];  // colour: R, G, B; luminance: names[0]
    std::string alphaName;
    // No channel of the file names colour, luminance or alpha: it would read as black.
    bool readsNothing = false;
    int32_t channels() const { return luminance ? (alpha ? 2 : 1) : (alpha ? 4 : 3); }
};

// The index in both tables is the colour's index in ChannelLayout::names, so the order R, G, B
// must stay the same in all of them.
constexpr const char* kColorNames[3] = {"R", "G", "B"};
// Some writers name a layer's colour in full ("diffuse.red").
constexpr const char* kLongColorNames[3] = {"red", "green", "blue"};

bool namesColor(const char* part, int c) {
    return kxos::asciiCaseCompare(part, kColorNames[c]) == 0 ||
           kxos::asciiCaseCompare(part, kLongColorNames[c]) == 0;
}

bool namesAlpha(const char* part) {
    return kxos::asciiCaseCompare(part, "A") == 0 || kxos::asciiCaseCompare(part, "alpha") == 0;
}

// Chooses the channels to read in up to three steps, each tried only if the earlier ones found no
// colour or luminance: bare names, then the first layer with colour, then a lone channel of any
// name. What was found then decides between a colour and a luminance layout. OpenEXR keeps the
// list sorted by name, so "first" means first in that order.
ChannelLayout interpretChannels(const Imf::ChannelList& list) {
    ChannelLayout layout;
    Imf::PixelType colorType = Imf::HALF, lumType = Imf::HALF;
    std::string color[3], lum;
    int colorCount = 0;
    // A channel whose part after a layer's prefix (all of it without one) names a colour,
    // alpha or luminance.
    auto take = [&](const char* part, const std::string& name, Imf::PixelType type) {
        for (int c = 0; c < 3; ++c)
            if (namesColor(part, c)) {
                // Counts distinct colours, not channels. A file with both "R" and "red" counts one
                // colour, and the later name in the list, "red", is the one read.
                if (color[c].empty()) ++colorCount;
                color[c] = name;
                colorType = type;
            }
        if (namesAlpha(part)) {
            layout.alpha = true;
            layout.alphaName = name;
        }
        if (kxos::asciiCaseCompare(part, "Y") == 0) {
            lum = name;
            lumType = type;
        }
    };
    // Here the whole name is compared, so "diffuse.R" matches nothing and is left to the layer
    // search below.
    for (Imf::ChannelList::ConstIterator it = list.begin(); it != list.end(); ++it)
        take(it.name(), it.name(), it.channel().type);
    if (colorCount == 0 && lum.empty()) {
        // No bare colour: the first layer with colour ("diffuse.R", ...) stands for the file,
        // rather than channels of no name reading as black.
        std::string layer;
        for (Imf::ChannelList::ConstIterator it = list.begin(); it != list.end() && layer.empty(); ++it) {
            const char* name = it.name();
            const char* dot = std::strrchr(name, '.');
            // The text up to and including the last dot is the layer: "diffuse.R" gives "diffuse."
            // and "a.b.R" gives "a.b.". A name that starts with its only dot has no layer and is
            // passed over. Channels such as "depth.Z" do not select a layer, so with "mask.Y" next
            // in the list the layer is "mask.".
            if (dot && dot > name &&
                (namesColor(dot + 1, 0) || namesColor(dot + 1, 1) || namesColor(dot + 1, 2) ||
                 kxos::asciiCaseCompare(dot + 1, "Y") == 0))
                layer.assign(name, size_t(dot + 1 - name));
        }
        for (Imf::ChannelList::ConstIterator it = list.begin(); !layer.empty() && it != list.end(); ++it) {
            const std::string name = it.name();
            // Keeps to direct members of the layer: for "a." the channel "a.R" is taken, while
            // "a.b.R" is skipped because another dot follows the prefix. An alpha in the layer
            // replaces a bare "A" taken by the first pass.
            if (name.size() <= layer.size() || name.compare(0, layer.size(), layer) != 0 ||
                std::strchr(name.c_str() + layer.size(), '.'))
                continue;
            take(name.c_str() + layer.size(), name, it.channel().type);
        }
    }
    // A lone channel of any other name (Z, mask) is a grey picture.
    if (colorCount == 0 && lum.empty() && !layout.alpha && list.begin() != list.end() &&
        ++list.begin() == list.end()) {
        lum = list.begin().name();
        lumType = list.begin().channel().type;
    }
    // A file with only alpha is still readable: it gets the colour layout, with black for the
    // missing colours.
    layout.readsNothing = colorCount == 0 && lum.empty() && !layout.alpha;
    // Two or three colours make a colour picture even when a Y is present. With R and G alone,
    // names[2] becomes "B", which the file lacks, so blue reads as zero. A single colour falls
    // through to luminance, where Y is preferred to it if both exist.
    if (colorCount >= 2 || (colorCount == 0 && lum.empty())) {
        for (int c = 0; c < 3; ++c) layout.names[c] = color[c].empty() ? std::string(1, "RGB"[c]) : color[c];
        layout.type = colorType;
        return layout;
    }
    layout.luminance = true;
    if (!lum.empty()) {
        layout.names[0] = lum;
        layout.type = lumType;
    } else {
        // Just one of the three is set at this point, so the loop finds that one.
        for (int c = 0; c < 3; ++c)
            if (!color[c].empty()) layout.names[0] = color[c];
        layout.type = colorType;
    }
    return layout;
}

// The description of the opened file; false when its windows cannot be indexed.
bool describe(const Imf::Header& header, IMGINFO& info, ChannelLayout& layout) {
    const Imath::Box2i& data = header.dataWindow();
    const Imath::Box2i& display = header.displayWindow();
    // The windows are inclusive, hence the + 1, and the sums are done in 64 bits because a window
    // from -2147483648 to 2147483647 is 4294967296 wide, which no int32_t holds.
    const int64_t w = int64_t(data.max.x) - data.min.x + 1, h = int64_t(data.max.y) - data.min.y + 1;
    const int64_t dw = int64_t(display.max.x) - display.min.x + 1;
    const int64_t dh = int64_t(display.max.y) - display.min.y + 1;
    // Rejects inverted windows (max below min gives zero or less) and sizes beyond int32_t, so the
    // narrowing casts below lose nothing. info and layout are still untouched when this returns
    // false.
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX || dw <= 0 || dh <= 0 || dw > INT32_MAX ||
        dh > INT32_MAX)
        return false;
    layout = interpretChannels(header.channels());
    info.width = int32_t(w);
    info.height = int32_t(h);
    info.channels = layout.channels();
    // Half takes 16 bits and both other pixel types 32, so half RGBA gives 64 and a single float
    // channel 32.
    info.bitsPerPixel = info.channels * (layout.type == Imf::HALF ? 16 : 32);
    info.bytesPerPixel = 0;
    info.dataX = data.min.x;
    info.dataY = data.min.y;
    info.dataWidth = int32_t(w);
    info.dataHeight = int32_t(h);
    info.displayX = display.min.x;
    info.displayY = display.min.y;
    info.displayWidth = int32_t(dw);
    info.displayHeight = int32_t(dh);
    return true;
}

// describe, with the error of a file it cannot index or of whose channels none would be read.
bool describeOrFail(ErrorCode& result, const char* location, const Imf::Header& header, IMGINFO& info,
                    ChannelLayout& layout) {
    // There are two different failures here: bad windows leave info as it was, while unreadable
    // channels are reported after info has been filled in.
    if (!describe(header, info, layout)) {
        makeImageIOError(result, kImgFormatError);
        return false;
    }
    if (!layout.readsNothing) return true;
    // Lists the file's own channel names for the message, so a file with U and V reports "(U, V)".
    std::string names;
    for (Imf::ChannelList::ConstIterator it = header.channels().begin(); it != header.channels().end(); ++it)
        names += (names.empty() ? "" : ", ") + std::string(it.name());
    makeErrorf(result, location, kImgFormatError,
               "OpenEXR error: none of its channels (%s) is a colour (R, G, B or red, green, blue), "
               "luminance (Y) or alpha (A or alpha)",
               names.empty() ? "none" : names.c_str());
    return false;
}

// Gives what OpenEXR or the stream classes throw the same code and the same "OpenEXR error: "
// prefix that headersFit uses for its refusals.
void openError(ErrorCode& result, const char* location, const std::exception& e) {
    makeErrorf(result, location, kImgReadError, "OpenEXR error: %s", exrExceptionText(e));
}

// False, with the error, when the file's headers (and with chunks, the chunks' own sizes)
// would make OpenEXR allocate or decode beyond reason.
bool headersFit(ErrorCode& result, const char* location, const char* fileName, bool chunks = false) {
    // The preset text is what gets reported if the check fails without giving a reason. This has
    // to run before the file is opened through OpenEXR, which allocates by the header's values.
    std::string problem = "broken header";
    if (checkExrHeaders(fileName, &problem, chunks)) return true;
    makeErrorf(result, location, kImgReadError, "OpenEXR error: %s", problem.c_str());
    return false;
}

// The most one whole image may take once decoded: half of the physical memory.
int64_t imageMemoryCeiling() {
    // sysconf gives -1 for a value it cannot tell; the ceiling is then 4 GiB. On a machine with 16
    // GiB it is 8 GiB.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return int64_t(4) << 30;
    return int64_t(pages) * pageSize / 2;
}

// A slice whose element (x0, y0) lands at the start of buffer.
Imf::Slice floatSlice(char* buffer, int64_t offset, int32_t x0, int64_t y0, size_t xStride, size_t yStride,
                      double fill) {
    // OpenEXR finds pixel (x, y) at base + x * xStride + y * yStride in the file's own
    // coordinates, so the window's origin is subtracted in advance. With x0 = 2, y0 = 3 and
    // strides of 16 and 64, base lies 32 + 192 bytes before the target, and pixel (2, 3) lands on
    // it. The sum is made in uintptr_t because base may lie outside the buffer and the origin may
    // be negative.
    const uintptr_t base = reinterpret_cast<uintptr_t>(buffer) + uintptr_t(offset) -
                           uintptr_t(int64_t(x0) * int64_t(xStride)) - uintptr_t(y0 * int64_t(yStride));
    // Asking for FLOAT makes OpenEXR convert half and integer channels while it reads. fill is
    // what a channel absent from the file gets.
    return Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base), xStride, yStride, 1, 1, fill);
}

}  // namespace

// Describes the file without decoding pixels, so the chunks are not checked. info may be null when
// only the error matters.
ErrorCode& LoadEXRHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    static const char* const kLocation = "LoadEXRHeader";
    result.clear();
    IMGINFO local;
    local.reserved = 0;
    IMGINFO& out = info ? *info : local;
    // Reset before the first check, so after a failure the caller does not find values of an
    // earlier file here.
    out = IMGINFO{};
    out.reserved = 0;
    if (!headersFit(result, kLocation, fileName)) return result;
    initOpenEXR();
    try {
        EXRInputFile file(fileName ? fileName : "", kWholeFileBuffer, Imf::globalThreadCount());
        ChannelLayout layout;
        // The returned flag is not needed: on failure the error is already in result, and nothing
        // follows that depends on the description.
        describeOrFail(result, kLocation, file.header(), out, layout);
    } catch (const std::exception& e) {
        openError(result, kLocation, e);
    }
    return result;
}

// Reads the whole image into sink in bands of rows: OpenEXR decodes a band into a float staging
// buffer, and the loop hands it over pixel by pixel. With a null sink it stops after the
// description. An error in a later band leaves the rows of the earlier ones in the sink.
ErrorCode& LoadEXRFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    static const char* const kLocation = "LoadEXRFile";
    result.clear();
    IMGINFO local;
    // The chunks are checked only when pixels will be decoded. After a refusal info receives a
    // default description.
    if (!headersFit(result, kLocation, fileName, sink != nullptr)) {
        if (info) *info = local;
        return result;
    }
    initOpenEXR();
    char* staging = nullptr;
    try {
        EXRInputFile file(fileName ? fileName : "", kWholeFileBuffer, Imf::globalThreadCount());
        ChannelLayout layout;
        const bool described = describeOrFail(result, kLocation, file.header(), local, layout);
        // Handed out before the result is looked at, so the caller also gets the sizes of a file
        // whose channels cannot be read.
        if (info) *info = local;
        if (!described) return result;
        if (!sink) return result;
        const int32_t w = local.width, h = local.height;
        // The pixels reach the sink as float colour: a level of that many can be had only
        // within the machine's memory, whatever the file's compression made of it.
        const int64_t imageBytes = int64_t(w) * h * int64_t(sizeof(AColor)), ceiling = imageMemoryCeiling();
        // Decided before the sink is touched, so a refused image never makes it allocate. At 16
        // bytes a pixel, 16384 x 16384 pixels take 4 GiB.
        if (imageBytes > ceiling) {
            makeErrorf(
                result, kLocation, kImgNoMemory,
                "OpenEXR error: '%s': its %d x %d pixels take %lld bytes as float colour, more than the "
                "%lld bytes (half of the physical memory) one image may take",
                fileName, w, h, static_cast<long long>(imageBytes), static_cast<long long>(ceiling));
            return result;
        }
        sink->setSize(w, h);
        if (!sink->allocate()) {
            makeImageIOError(result, kImgNoMemory);
            return result;
        }
        // Two floats (grey, alpha) or four (R, G, B, A). The slice offsets and the unpacking loop
        // below depend on this order.
        const int32_t pixelBytes = layout.luminance ? 8 : 16;
        const int64_t rowBytes = int64_t(pixelBytes) * w;
        // For a colour image 4096 pixels wide a row takes 65536 bytes, so a band has 3200 rows. A
        // row longer than the whole budget would give 0 rows and a loop that never advances, hence
        // the minimum of one.
        int64_t rows = kChunkBytes / rowBytes;
        if (rows > h) rows = h;
        if (rows < 1) rows = 1;
        staging = static_cast<char*>(std::malloc(size_t(rows * rowBytes)));
        if (!staging) {
            makeImageIOError(result, kImgNoMemory);
            return result;
        }
        const int32_t x0 = file.header().dataWindow().min.x;
        const int32_t yMin = file.header().dataWindow().min.y;
        for (int64_t first = 0; first < h; first += rows) {
            // The last band may be shorter: 5000 rows in bands of 3200 are read as 3200 and 1800.
            const int64_t count = first + rows <= h ? rows : h - first;
            const int64_t y0 = yMin + first;
            // Built anew for each band, because the slice bases depend on y0: every band has to
            // land at the start of the same staging buffer.
            Imf::FrameBuffer frame;
            if (layout.luminance) {
                frame.insert(layout.names[0], floatSlice(staging, 0, x0, y0, 8, size_t(rowBytes), 0.0));
                // When no alpha was found, no channel is called "A" either, or interpretChannels
                // would have taken it. The slice then matches nothing and is filled with 1, which
                // makes the picture opaque.
                frame.insert(layout.alpha ? layout.alphaName : std::string("A"),
                             floatSlice(staging, 4, x0, y0, 8, size_t(rowBytes), 1.0));
            } else {
                for (int c = 0; c < 3; ++c)
                    frame.insert(layout.names[c],
                                 floatSlice(staging, 4 * c, x0, y0, 16, size_t(rowBytes), 0.0));
                frame.insert(layout.alpha ? layout.alphaName : std::string("A"),
                             floatSlice(staging, 12, x0, y0, 16, size_t(rowBytes), 1.0));
            }
            file.setFrameBuffer(frame);
            // Both rows are inclusive and in the file's coordinates, while the sink below is
            // addressed from 0 whatever the data window's origin is.
            file.readPixels(int(y0), int(y0 + count - 1));
            for (int64_t r = 0; r < count; ++r) {
                const float* p = reinterpret_cast<const float*>(staging + r * rowBytes);
                const int32_t y = int32_t(first + r);
                for (int32_t x = 0; x < w; ++x) {
                    AColor c;
                    if (layout.luminance) {
                        c = {p[0], p[0], p[0], p[1]};
                        p += 2;
                    } else {
                        c = {p[0], p[1], p[2], p[3]};
                        // One test covers four values, since a NaN in any of them makes the sum
                        // NaN. Infinities of opposite sign do so too. The whole pixel is cleared,
                        // alpha included.
                        if (std::isnan(c.r + c.g + c.b + c.a)) c = {0.0f, 0.0f, 0.0f, 0.0f};
                        p += 4;
                    }
                    sink->setPixel(x, y, c);
                }
            }
        }
    } catch (const std::exception& e) {
        openError(result, kLocation, e);
    }
    // Reached after success and after an exception alike. The returns inside the try block all
    // come before staging holds memory, so they have nothing to free.
    std::free(staging);
    return result;
}

// Fills params in two steps: the file is opened as an ordinary image for the description and the
// value range, then, only if it is mip-mapped, again as a tiled file for the size of each level.
ErrorCode& LoadEXRHeaderEx(ErrorCode& result, const char* fileName, EXRTileLoaderParams* params) {
    static const char* const kLocation = "LoadEXRHeaderEx";
    result.clear();
    if (!params) {
        makeImageIOError(result, kImgInternalError);
        return result;
    }
    if (!headersFit(result, kLocation, fileName)) return result;
    initOpenEXR();
    bool tiled = false;
    try {
        EXRInputFile file(fileName ? fileName : "", kWholeFileBuffer, Imf::globalThreadCount());
        const Imf::Header& header = file.header();
        ChannelLayout layout;
        IMGINFO& out = *params;
        // Resets only the IMGINFO part of params, so the file name and the other loader fields
        // stay as they are.
        out = IMGINFO{};
        if (!describeOrFail(result, kLocation, header, out, layout)) return result;
        params->monoChannelName = layout.luminance ? CharString(layout.names[0].c_str()) : CharString();
        params->tiledWithLevels = 0;
        if (header.hasTileDescription()) {
            const Imf::TileDescription& tiles = header.tileDescription();
            // Other level modes, one level or ripmap, leave tiled false, and the file is described
            // as if it had no tiles.
            if (tiles.mode == Imf::MIPMAP_LEVELS) {
                params->tileWidth = int32_t(tiles.xSize);
                params->tileHeight = int32_t(tiles.ySize);
                params->levelsRoundedUp = tiles.roundingMode == Imf::ROUND_UP;
                tiled = true;
            }
        }
        // The range is 0 to 1 unless the file states one. The vector attributes are looked at
        // after the plain floats and so win over them; their alpha is the smallest or largest
        // component, so a maxValueVec of (1, 3, 2) gives an alpha of 3. An attribute missing or of
        // another type yields null and changes nothing.
        AColor lo = {0, 0, 0, 0}, hi = {1, 1, 1, 1};
        if (const auto* a = header.findTypedAttribute<Imf::FloatAttribute>("minValue"))
            lo = {a->value(), a->value(), a->value(), a->value()};
        if (const auto* a = header.findTypedAttribute<Imf::FloatAttribute>("maxValue"))
            hi = {a->value(), a->value(), a->value(), a->value()};
        if (const auto* a = header.findTypedAttribute<Imf::V3fAttribute>("minValueVec")) {
            const Imath::V3f& v = a->value();
            lo = {v.x, v.y, v.z, std::fmin(std::fmin(v.x, v.y), v.z)};
        }
        if (const auto* a = header.findTypedAttribute<Imf::V3fAttribute>("maxValueVec")) {
            const Imath::V3f& v = a->value();
            hi = {v.x, v.y, v.z, std::fmax(std::fmax(v.x, v.y), v.z)};
        }
        params->minColor = lo;
        params->maxColor = hi;
    } catch (const std::exception& e) {
        openError(result, kLocation, e);
        return result;
    }
    if (!tiled) return result;
    try {
        EXRTiledInputFile file(fileName, kTiledHeaderBuffer, Imf::globalThreadCount());
        const int32_t count = file.numLevels();
        // A mip-mapped file with a single level has nothing to choose from, so it is left as
        // untiled, without an error.
        if (count < 2) return result;
        if (!params->setLevelCount(count)) {
            makeImageIOError(result, kImgNoMemory);
            return result;
        }
        for (int32_t l = 0; l < count; ++l) {
            // The order is tiles across, tiles down, width, height. For 40 x 24 pixels in 16 x 8
            // tiles, level 0 becomes {3, 3, 40, 24} and level 1 {2, 2, 20, 12}.
            params->levels[l] = {file.numXTiles(l), file.numYTiles(l), file.levelWidth(l),
                                 file.levelHeight(l)};
        }
        // Set last, once every level has been filled in, so an exception on the way does not leave
        // a half-filled table marked as usable.
        params->tiledWithLevels = 1;
    } catch (const std::exception& e) {
        params->tiledWithLevels = 0;
        openError(result, kLocation, e);
    }
    return result;
}

}  // namespace TsUtils

// ---- The tile loader ---------------------------------------------------------------------------

namespace TsUtils {

// What the tile loader keeps between requests. The file is opened by the first loadTile and stays
// open until closeFile.
struct EXRTileFileData {
    // loadTile holds this for the whole of a tile, so the shared buffer and the open file serve
    // one thread at a time. It is not recursive: code that holds it must not call closeFile.
    std::mutex lock;
    std::vector<float> buffer;  // one tile: four floats a pixel, two for luminance
    std::unique_ptr<CachedTiledInputFile> file;
    ChannelLayout layout;
    bool opened = false;    // an open that completed, with or without a usable file
    bool mismatch = false;  // the file opened is not the one the header described
    // Counts attempts, so an open that throws counts too, and closeFile does not reset it.
    int32_t opens = 0;
};

EXRTileLoaderParams::EXRTileLoaderParams(void*) : fileData(new EXRTileFileData) {}

EXRTileLoaderParams::~EXRTileLoaderParams() {
    // In a destructor this runs the class's own closeFile, even if a derived class overrides it.
    closeFile();
    delete fileData;
}

int32_t EXRTileLoaderParams::openCount() const { return fileData->opens; }

void EXRTileLoaderParams::closeFile() {
    std::lock_guard<std::mutex> guard(fileData->lock);
    fileData->file.reset();
    // The swap gives the memory back, which clear() would not do.
    std::vector<float>().swap(fileData->buffer);
    fileData->opened = false;
    fileData->mismatch = false;
}

ErrorCode EXRTileLoaderParams::readHeader() {
    // Closing first makes the next loadTile open the file again and compare it with the
    // description read here.
    closeFile();
    ErrorCode result;
    LoadEXRHeaderEx(result, fileName, this);
    return result;
}

namespace {

// Whether the open file has the levels and tiles that its header promised the buffer.
bool fileMatchesHeader(const Imf::TiledInputFile& file, const MipMapTileLoaderParams& params) {
    // A file can be replaced between reading its header and the first tile, and the buffer's level
    // table was made from the earlier description.
    if (!file.header().hasTileDescription()) return false;
    const Imf::TileDescription& tiles = file.header().tileDescription();
    if (tiles.mode != Imf::MIPMAP_LEVELS || int64_t(tiles.xSize) != params.tileWidth ||
        int64_t(tiles.ySize) != params.tileHeight || file.numLevels() != params.levelCount)
        return false;
    // The number of levels alone does not tell files apart: rounded down, images 40 and 41 pixels
    // wide both have 6 levels, so each level's size and tile counts are compared.
    for (int32_t l = 0; l < params.levelCount; ++l) {
        const TileLevelInfo& info = params.levels[l];
        if (file.levelWidth(l) != info.width || file.levelHeight(l) != info.height ||
            file.numXTiles(l) != info.tilesAcross || file.numYTiles(l) != info.tilesDown)
            return false;
    }
    return true;
}

}  // namespace

// Reads one tile into the shared buffer and hands all its positions to sink. The first call also
// checks and opens the file; later ones reuse it. Exceptions do not leave this method: they become
// the returned error.
ErrorCode EXRTileLoaderParams::loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer* sink) {
    static const char* const kLocation = "EXRTileLoaderParams::loadTile";
    ErrorCode result;
    EXRTileFileData& data = *fileData;
    std::lock_guard<std::mutex> guard(data.lock);
    if (!sink || !isTileInFile(tileX, tileY, level)) {
        makeErrorf(result, kLocation, kImgFormatError, "tile (%i, %i) of level %i is not in the file", tileX,
                   tileY, level);
        return result;
    }
    const int32_t tw = tileWidth, th = tileHeight;
    CachedTiledInputFile* file = nullptr;
    try {
        if (!data.opened) {
            if (!headersFit(result, kLocation, fileName, true)) return result;
            initOpenEXR();
            ++data.opens;
            // A throw here leaves opened 0: the next request tries again.
            auto opened =
                std::make_unique<CachedTiledInputFile>(fileName ? fileName : "", kTiledHeaderBuffer, 0);
            // Set before the comparison, so a file that does not match is remembered: later
            // requests get the mismatch error without opening it again, until closeFile.
            data.opened = true;
            data.mismatch = !fileMatchesHeader(*opened, *this);
            if (!data.mismatch) {
                data.layout = interpretChannels(opened->header().channels());
                data.file = std::move(opened);
            }
        }
        if (data.mismatch) {
            makeErrorf(result, kLocation, kImgFormatError, "the file no longer matches its header");
            return result;
        }
        file = data.file.get();
        // Reached when an earlier request set opened but threw before it stored the file, as when
        // memory ran out while its channels were interpreted.
        if (!file) throw Iex::InputExc("Could not reuse EXR file from the file pool");
        const bool mono = data.layout.luminance;
        const size_t stride = mono ? 2 : 4;
        // Cleared for each tile, because a tile at the level's edge is only partly written and
        // would otherwise show the pixels of the tile before.
        data.buffer.assign(size_t(tw) * size_t(th) * stride, 0.0f);
        file->inUse = 1;
        const Imath::Box2i window = file->dataWindowForTile(tileX, tileY, level);
        const int32_t x0 = window.min.x, y0 = window.min.y;
        char* staging = reinterpret_cast<char*>(data.buffer.data());
        // Rows are a full tile apart even at the edge. In a level 40 pixels wide with 16-pixel
        // tiles, tile 2 covers 32 to 39, so the last 8 positions of each row stay zero.
        const size_t pixelBytes = stride * sizeof(float), rowBytes = size_t(tw) * pixelBytes;
        const ChannelLayout& layout = data.layout;
        Imf::FrameBuffer frame;
        if (mono) {
            frame.insert(layout.names[0], floatSlice(staging, 0, x0, y0, pixelBytes, rowBytes, 0.0));
        } else {
            for (int c = 0; c < 3; ++c)
                frame.insert(layout.names[c], floatSlice(staging, 4 * c, x0, y0, pixelBytes, rowBytes, 0.0));
        }
        frame.insert(layout.alpha ? layout.alphaName : std::string("A"),
                     floatSlice(staging, mono ? 4 : 12, x0, y0, pixelBytes, rowBytes, 1.0));
        file->setFrameBuffer(frame);
        file->readTile(tileX, tileY, level);
        // Positions past the level's edge are handed over too, as the zeros they hold.
        const float* p = data.buffer.data();
        for (int32_t i = 0; i < th; ++i)
            for (int32_t j = 0; j < tw; ++j, p += stride) {
                AColor c;
                if (mono) {
                    c = {p[0], p[0], p[0], p[1]};
                } else {
                    c = {p[0], p[1], p[2], p[3]};
                    if (std::isnan(c.r + c.g + c.b + c.a)) c = {0.0f, 0.0f, 0.0f, 0.0f};
                }
                sink->setPixel(tileX * tw + j, tileY * th + i, c);
            }
    } catch (const std::bad_alloc&) {
        // Kept apart from the general case below, which would report the lack of memory as a read
        // error. bad_alloc derives from std::exception, so this handler has to come first.
        result.clear();
        makeImageIOError(result, kImgNoMemory);
    } catch (const std::exception& e) {
        result.clear();
        openError(result, kLocation, e);
    }
    // After the handlers, so that a throw while reading does not leave the file marked as in use.
    if (file) file->inUse = 0;
    return result;
}

}  // namespace TsUtils
