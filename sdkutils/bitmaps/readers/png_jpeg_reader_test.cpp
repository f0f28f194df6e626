/*
 * Checks the PNG and JPEG readers against images whose pixels are known. Most tests encode samples
 * in memory with libpng or libjpeg, sometimes cut or patch the bytes, and hand them to a reader
 * with a RecordingSink that stands in for the image buffer. They then look at the error code, the
 * pixels the sink received and the IMGINFO. Others let a separate image tool read or write the
 * same file through kxtest and compare pixel by pixel. Damaged inputs mostly go through
 * expectBothForms, which repeats them from memory and from disk, as image and as description.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;
using kxtest::RecordingSink;

namespace {

// libpng calls this for the pieces it writes. The I/O pointer is the vector given to
// png_set_write_fn, so that vector has to outlive the write struct.
void appendBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// A PNG made with libpng: rows of raw samples as the colour type and depth store them.
std::vector<uint8_t> makePng(int width, int height, int colorType, int depth,
                             const std::vector<uint8_t>& samples, const std::vector<png_color>& palette = {},
                             const std::vector<uint8_t>& trns = {}, int interlace = PNG_INTERLACE_NONE) {
    std::vector<uint8_t> out;
    // With no error callbacks, libpng's default handler runs, and without a setjmp it aborts the
    // program. A wrong argument in a test therefore stops the run instead of yielding a
    // half-written image.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), depth, colorType, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // An empty vector leaves its chunk out. The transparency table may be shorter than the
    // palette; the format treats the remaining entries as opaque.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    png_write_info(png, info);
    // The stride comes from the sample count, so samples must hold exactly height packed rows and
    // height can't be 0. For 9 x 2 pixels at 1 bit, 4 bytes / 2 rows gives 2 bytes a row.
    const size_t rowBytes = samples.size() / size_t(height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) rows.push_back(const_cast<png_bytep>(samples.data() + rowBytes * y));
    // Takes the whole image at once, which lets libpng go over the rows once per pass when
    // interlacing is on.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Encodes tightly packed 8-bit rows of width * components bytes. Quality 100 keeps the loss small
// enough for the tests to compare pixels within one or two steps.
std::vector<uint8_t> makeJpeg(int width, int height, int components, J_COLOR_SPACE space,
                              const std::vector<uint8_t>& samples, bool adobeMarker = true) {
    jpeg_compress_struct c;
    // The compressor keeps a pointer to err, so err must live as long as c. libjpeg's standard
    // handler exits the process on a fatal error.
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer and size 0 makes libjpeg allocate the output buffer itself and
    // enlarge it as needed; the caller then owns it.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = space;
    // Picks the file's colour space and markers from in_color_space, so it has to come after that
    // field is set and before the quality and marker overrides, which it would otherwise reset.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    if (!adobeMarker) c.write_Adobe_marker = FALSE;
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
    // source row.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * width * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // mem and size are final only once jpeg_finish_compress has flushed the output, hence the copy
    // here, before the buffer is freed.
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    // jpeg_destroy_compress does not release the buffer of jpeg_mem_dest.
    free(mem);
    return out;
}

// The four readers of one format: from memory and from a file, image and description.
struct ReaderForms {
    // Calls through these pointers must pass the IMGINFO argument even when it is null, because
    // function pointers carry no default arguments.
    ErrorCode& (*array)(ErrorCode&, const uint8_t*, int64_t, ImgBuffer*, IMGINFO*);
    ErrorCode& (*file)(ErrorCode&, const char*, ImgBuffer*, IMGINFO*);
    ErrorCode& (*arrayHeader)(ErrorCode&, const uint8_t*, int64_t, IMGINFO*);
    ErrorCode& (*fileHeader)(ErrorCode&, const char*, IMGINFO*);
};
// The order follows the fields of ReaderForms. The four signatures differ, so swapping two entries
// in a row does not compile.
const ReaderForms kPngForms = {LoadPNGArray, LoadPNGFile, LoadPNGArrayHeader, LoadPNGHeader};
const ReaderForms kJpegForms = {LoadJPGArray, LoadJPGFile, LoadJPGArrayHeader, LoadJPGHeader};

// The same bytes read from memory and as a file give the same codes; allocates: whether
// the sink was sized before the failure.
void expectBothForms(const ReaderForms& forms, const char* fileName, const char* what,
                     const std::vector<uint8_t>& bytes, int code, bool allocates, int headerCode) {
    const std::string path = kxtest::scratchPath(fileName);
    kxtest::writeBytes(path, bytes);
    // Form 0 reads from memory and form 1 from the file. A new sink for each form starts its count
    // of size calls at zero.
    for (int form = 0; form < 2; ++form) {
        const char* how = form ? " file" : " memory";
        RecordingSink sink;
        ErrorCode r;
        if (form == 0)
            forms.array(r, bytes.data(), int64_t(bytes.size()), &sink, nullptr);
        else
            forms.file(r, path.c_str(), &sink, nullptr);
        EXPECT_EQ(r.getCode(), code) << what << how;
        // Tells a refusal made from the header alone (0 calls) from a failure met while decoding
        // (1 call), which the error code can't do.
        EXPECT_EQ(sink.sizeCalls, allocates ? 1 : 0) << what << how;
        IMGINFO info;
        if (form == 0)
            forms.arrayHeader(r, bytes.data(), int64_t(bytes.size()), &info);
        else
            forms.fileHeader(r, path.c_str(), &info);
        // r still held the image read's result when the header read began, so an expected 0 after
        // a failed image read also proves that the old error was cleared.
        EXPECT_EQ(r.getCode(), headerCode) << what << how << " header";
    }
}

}  // namespace

// Two alphas for three palette entries cover a partly transparent, a fully transparent and an
// unlisted colour.
TEST(PngReader, PalettedWithTransparencyReadsAsRGBA) {
    std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    auto png = makePng(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, palette, {128, 0});
    kxtest::Decoded d;
    // The names are references into d, so the later header read through r overwrites the result
    // that decode left there.
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, png, LoadPNGArray)) << r.toString().c_str();
    // Packed colours have alpha in the top byte, then red, green and blue: alpha 128 with pure red
    // is 0x80ff0000.
    EXPECT_EQ(sink.packedAt(0, 0), 0x80ff0000u);
    // Alpha 0 leaves the green at 255: the colour is neither cleared nor multiplied by its alpha.
    EXPECT_EQ(sink.packedAt(1, 0), 0x0000ff00u);
    EXPECT_EQ(sink.packedAt(2, 0), 0xff0000ffu);  // past the transparency entries: opaque
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.bytesPerPixel, 4);

    // The description is what the full read delivers.
    IMGINFO header;
    // The stored image has one 8-bit index per pixel, yet the description must already count the
    // four channels that the expansion produces.
    LoadPNGArrayHeader(r, png.data(), int64_t(png.size()), &header);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    EXPECT_EQ(header.channels, 4);
    EXPECT_EQ(header.bitsPerPixel, 32);
    EXPECT_EQ(header.bytesPerPixel, 4);
}

TEST(PngReader, PaletteAndTransparencyImagesAreDescribedAsTheImageToolReadsThem) {
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 200, 0}, {10, 20, 250}, {90, 90, 90}};
    struct Case {
        const char* name;
        int colorType, depth;
        // Low depths are packed from the top bit down: 0x1b is 00 01 10 11, indices 0 1 2 3, and
        // 0xe4 is 3 2 1 0, so the 2-bit case shows the same picture as the 8-bit one.
        std::vector<uint8_t> rows;  // 4 x 2 pixels as stored
        std::vector<png_color> palette;
        std::vector<uint8_t> trns;
        // Used only by the grey and RGB cases. The fields are index, red, green, blue, grey, so
        // {0, 0, 0, 0, 7} makes grey 7 transparent and {0, 1, 2, 3, 0} the colour 1, 2, 3.
        png_color_16 trnsColor;
    } cases[] = {
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 3, 3, 2, 1, 0}, palette, {}, {}},
        {"palette, transparency",
         PNG_COLOR_TYPE_PALETTE,
         8,
         {0, 1, 2, 3, 3, 2, 1, 0},
         palette,
         {0, 128, 255},
         {}},
        {"2-bit palette", PNG_COLOR_TYPE_PALETTE, 2, {0x1b, 0xe4}, palette, {}, {}},
        {"grey, transparency", PNG_COLOR_TYPE_GRAY, 8, {0, 7, 9, 7, 1, 2, 7, 255}, {}, {}, {0, 0, 0, 0, 7}},
        {"RGB, transparency",
         PNG_COLOR_TYPE_RGB,
         8,
         {1, 2, 3, 4, 5, 6, 1, 2, 3, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3},
         {},
         {},
         {0, 1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> png;
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
            png = makePng(4, 2, c.colorType, c.depth, c.rows, c.palette, c.trns);
        } else {
            // A transparent colour instead of a table of alphas.
            png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop wi = png_create_info_struct(w);
            png_set_write_fn(w, &png, appendBytes, nullptr);
            png_set_IHDR(w, wi, 4, 2, c.depth, c.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_color_16 colour = c.trnsColor;
            // Without a palette the chunk holds one colour key, so the alpha table is null with
            // count 0.
            png_set_tRNS(w, wi, nullptr, 0, &colour);
            png_write_info(w, wi);
            const size_t rowBytes = c.rows.size() / 2;
            png_bytep rows[2] = {const_cast<png_bytep>(c.rows.data()),
                                 const_cast<png_bytep>(c.rows.data() + rowBytes)};
            png_write_image(w, rows);
            png_write_end(w, nullptr);
            png_destroy_write_struct(&w, &wi);
        }
        // The cases share one file name and overwrite it in turn, so both decoders must read it
        // before the next round.
        const std::string path = kxtest::scratchPath("case.png");
        kxtest::writeBytes(path, png);
        kxtest::PeerImage peer;
        ASSERT_TRUE(kxtest::peerRead(path, peer)) << c.name;

        kxtest::Decoded d;
        auto& [sink, info, r] = d;
        ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadPNGFile)) << c.name << " " << r.toString().c_str();
        // The channel count is taken from the image tool rather than written in the table, and it
        // decides below which components are compared.
        EXPECT_EQ(info.channels, peer.channels) << c.name;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint32_t p = sink.packedAt(x, y);
                const uint32_t rgba[4] = {(p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24};
                const bool grey = peer.channels <= 2;
                for (int k = 0; k < peer.channels; ++k) {
                    // The tool stores grey with alpha as two channels, while the packed colour
                    // holds grey in red, green and blue and alpha at index 3. Its channel 1 is
                    // therefore compared with rgba[3].
                    const int ours = grey && k == 1 ? 3 : k;  // grey and alpha
                    EXPECT_EQ(rgba[ours], peer.at(x, y, k)) << c.name << " " << x << "," << y << " " << k;
                }
                // One or three channels mean no alpha, and the pixel must then arrive opaque.
                if (peer.channels % 2 == 1) {
                    EXPECT_EQ(rgba[3], 255u) << c.name;
                }
            }

        // The description is what the full read delivers, before any pixel is read.
        IMGINFO header;
        LoadPNGHeader(r, path.c_str(), &header);
        ASSERT_TRUE(r.isOk()) << c.name << " " << r.toString().c_str();
        EXPECT_EQ(header.width, 4) << c.name;
        EXPECT_EQ(header.height, 2) << c.name;
        EXPECT_EQ(header.channels, peer.channels) << c.name;
        // Compared with the full read of the same file, so the two ways of filling IMGINFO can't
        // drift apart.
        EXPECT_EQ(header.bitsPerPixel, info.bitsPerPixel) << c.name;
        EXPECT_EQ(header.bytesPerPixel, info.bytesPerPixel) << c.name;
    }
}

// PNG stores 16-bit samples high byte first, so 0x12 0x34 is 0x1234 = 4660, which arrives as 4660
// / 65535, about 0.0711, in the colour components. Packed 8-bit colours would lose the low byte,
// hence the check for one float call per pixel.
TEST(PngReader, SixteenBitGreyArrivesAsFloats) {
    auto png = makePng(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xff, 0xff});
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, png, LoadPNGArray));
    EXPECT_EQ(sink.floatCalls, 2);
    EXPECT_FLOAT_EQ(sink.at(0, 0).r, 0x1234 / 65535.0f);
    EXPECT_FLOAT_EQ(sink.at(0, 0).b, 0x1234 / 65535.0f);
    EXPECT_EQ(sink.at(0, 0).a, 1.0f);
    EXPECT_EQ(sink.at(1, 0).g, 1.0f);
    EXPECT_EQ(info.bitsPerPixel, 16);
    EXPECT_EQ(info.bytesPerPixel, 2);
}

TEST(PngReader, LowDepthGreyAndInterlacing) {
    // 1-bit grey expands to 8 bits; the description keeps the stored depth.
    auto png = makePng(9, 2, PNG_COLOR_TYPE_GRAY, 1, {0x80, 0x80, 0x00, 0x00});
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, png, LoadPNGArray));
    EXPECT_EQ(sink.packedAt(0, 0), 0xffffffffu);
    EXPECT_EQ(sink.packedAt(1, 0), 0xff000000u);
    // Nine 1-bit pixels take two bytes a row. Pixel 8 is the top bit of the second 0x80, so this
    // checks that unpacking carries on across the byte boundary.
    EXPECT_EQ(sink.packedAt(8, 0), 0xffffffffu);
    EXPECT_EQ(info.bitsPerPixel, 8);
    LoadPNGArrayHeader(r, png.data(), int64_t(png.size()), &info);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(info.bitsPerPixel, 1);
    // A 1-bit pixel fills no whole byte, so the description gives 0 here; code that sizes a buffer
    // from bytesPerPixel has to allow for that.
    EXPECT_EQ(info.bytesPerPixel, 0);

    std::vector<uint8_t> rgba;
    for (int i = 0; i < 5 * 5; ++i)
        rgba.insert(rgba.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 200});
    // Adam7 scatters the pixels over seven passes. Samples that depend on the pixel index make a
    // misplaced pixel visible.
    auto laced = makePng(5, 5, PNG_COLOR_TYPE_RGBA, 8, rgba, {}, {}, PNG_INTERLACE_ADAM7);
    RecordingSink s2;
    LoadPNGArray(r, laced.data(), int64_t(laced.size()), &s2);
    ASSERT_TRUE(r.isOk());
    // Pixel (3, 4) has index 4 * 5 + 3 = 23, so its samples are 23, 46 and 69, with alpha 200 =
    // 0xc8.
    EXPECT_EQ(s2.packedAt(3, 4), 0xc8000000u | (23u << 16) | (46u << 8) | 69u);
}

// One ErrorCode serves the whole sequence, so each check also relies on the reader replacing the
// previous result.
TEST(PngReader, Failures) {
    RecordingSink sink;
    ErrorCode r;
    LoadPNGArray(r, nullptr, 0, &sink);
    EXPECT_EQ(r.getCode(), 4);
    EXPECT_STREQ(r.first()->message, "Can't read NULL PNG data");
    const uint8_t notPng[12] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
    LoadPNGArray(r, notPng, 12, &sink);
    EXPECT_EQ(r.getCode(), 3);
    auto png = makePng(4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 7));
    // The last 20 bytes are the 12-byte end chunk, the 4-byte checksum of the image data and the
    // last 4 bytes of that data, so the compressed stream itself is incomplete.
    LoadPNGArray(r, png.data(), int64_t(png.size()) - 20, &sink);
    EXPECT_EQ(r.getCode(), 2);  // cut short: a read error
    auto corrupt = png;
    // Offset 20 is the top byte of the height: 8 bytes of signature, 4 of length, 4 of type and 4
    // of width come before it.
    corrupt[20] ^= 0xff;  // inside the header chunk: its checksum fails
    LoadPNGArray(r, corrupt.data(), int64_t(corrupt.size()), &sink);
    EXPECT_EQ(r.getCode(), 6);
    EXPECT_GT(std::strlen(r.first()->message), 0u);

    RecordingSink refusing;
    // The sink turns down the allocation, which must give the same code as null data although the
    // PNG itself is intact.
    refusing.refuseAllocate = true;
    LoadPNGArray(r, png.data(), int64_t(png.size()), &refusing);
    EXPECT_EQ(r.getCode(), 4);
    LoadPNGFile(r, kxtest::scratchPath("none.png").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->location, "LoadPNGFile");
}

TEST(PngReader, HugeChunkLengthsAreNotAllocated) {
    // A text chunk that claims 1.7 GB, in data that ends right after its header.
    auto png = makePng(2, 2, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4});
    // 8 bytes of signature plus 25 of header chunk: length 4, type 4, data 13 and checksum 4.
    std::vector<uint8_t> bad(png.begin(), png.begin() + 33);  // signature and IHDR
    // Four length bytes, the type tEXt, then just two bytes of the text that the length promises.
    for (int b : {0x67, 0x68, 0x69, 0x6a, int('t'), int('E'), int('X'), int('t'), int('a'), int('b')})
        bad.push_back(uint8_t(b));
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    RecordingSink sink;
    ErrorCode r;
    LoadPNGArray(r, bad.data(), int64_t(bad.size()), &sink);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(r.getCode(), 2);  // the data end at the chunk's header
    // ru_maxrss is the peak resident size, in kilobytes on Linux. The limit of 200 MB leaves room
    // for ordinary growth but lies far below the claimed length.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "kilobytes";
}

TEST(PngReader, ClaimsTheDataCannotBackAreRefused) {
    auto png = makePng(16, 16, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(16 * 16 * 3, 40));
    // The header chunk with another size, its checksum made right.
    auto resized = [&](uint32_t width, uint32_t height) {
        std::vector<uint8_t> b = png;
        for (int i = 0; i < 4; ++i) {
            // Both sizes are big-endian, width at offset 16 and height at 20: 100000 = 0x000186a0
            // becomes 00 01 86 a0.
            b[16 + i] = uint8_t(width >> (24 - 8 * i));
            b[20 + i] = uint8_t(height >> (24 - 8 * i));
        }
        // A chunk's checksum covers its type and data, 4 + 13 = 17 bytes from offset 12, and is
        // stored at offset 29. Left stale, it would make the read fail for the checksum and not
        // for the size under test.
        const uint32_t crc = uint32_t(crc32(0, b.data() + 12, 17));
        for (int i = 0; i < 4; ++i) b[29 + i] = uint8_t(crc >> (24 - 8 * i));
        return b;
    };
    // code belongs to the image read and headerCode to the description. The oversized claims
    // expect 3 and 0: the description repeats a valid header, while the image read refuses before
    // sizing the sink. The cut files claim a believable size, so there the sink is sized before
    // the missing data are noticed.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
        bool allocates;
        int headerCode;
    } cases[] = {
        {"zero width", resized(0, 16), 6, false, 6},
        {"zero height", resized(16, 0), 6, false, 6},
        {"huge claim", resized(100000, 100000), 3, false, 0},
        // Past libpng's default limit of a million, up to the largest size the format allows:
        // described, and refused by what the data can hold.
        {"claim of millions", resized(2000000, 16), 3, false, 0},
        {"largest claim", resized(0x7fffffff, 0x7fffffff), 3, false, 0},
        {"claim past the format's range", resized(0x80000000u, 16), 6, false, 6},
        // Data that end early are a read error.
        {"cut in half", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), 2, true, 0},
        {"no end chunk", std::vector<uint8_t>(png.begin(), png.end() - 12), 2, true, 0},
    };
    for (const Case& c : cases)
        expectBothForms(kPngForms, "hostile.png", c.name, c.bytes, c.code, c.allocates, c.headerCode);
}

TEST(PngReader, ReadsWhatTheImageToolWrites) {
    struct Case {
        const char* format;
        int maxValue;
    } cases[] = {{"uint8", 255}, {"uint16", 65535}};
    for (const Case& c : cases) {
        kxtest::PeerImage peer;
        const std::string path =
            kxtest::peerPattern(std::string(c.format) + ".png",
                                "fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,1:"
                                "bottomright=1,1,1,0.25 6x3 4 -d " +
                                    std::string(c.format),
                                peer);
        ASSERT_FALSE(path.empty());
        kxtest::Decoded d;
        auto& [sink, info, r] = d;
        ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadPNGFile)) << r.toString().c_str();
        EXPECT_EQ(info.channels, 4);
        // These are assertions because the loops below take their bounds from the peer and would
        // index outside a smaller sink.
        ASSERT_EQ(sink.width, peer.width);
        ASSERT_EQ(sink.height, peer.height);
        for (int y = 0; y < peer.height; ++y)
            for (int x = 0; x < peer.width; ++x) {
                const AColor& p = sink.at(x, y);
                const float v[4] = {p.r, p.g, p.b, p.a};
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(v[ch] * c.maxValue, peer.at(x, y, ch), 0.01)
                        << c.format << " " << x << "," << y;
            }
    }
}

TEST(JpegReader, MemoryDataThatEndsEarlyIsAnError) {
    std::vector<uint8_t> grey(16 * 16);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i);
    auto jpeg = makeJpeg(16, 16, 1, JCS_GRAYSCALE, grey);
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, jpeg, LoadJPGArray));
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.bitsPerPixel, 8);
    // The samples count up from 0, so pixel (5, 3) was 3 * 16 + 5 = 53; the tolerance covers the
    // JPEG loss.
    EXPECT_NEAR(double(sink.packedAt(5, 3) & 255), 3 * 16 + 5, 2.0);
    EXPECT_EQ(sink.packedAt(5, 3) >> 24, 255u);
    // The cuts leave just the start marker, a third of the file, and everything but the end marker
    // and the two bytes before it.
    for (size_t cut : {size_t(2), jpeg.size() / 3, jpeg.size() - 4}) {
        RecordingSink s;
        LoadJPGArray(r, jpeg.data(), int64_t(cut), &s);
        EXPECT_EQ(r.getCode(), 3) << cut;
    }
    // The length is positive here, so the null pointer itself has to be noticed.
    LoadJPGArray(r, nullptr, 5, &sink);
    EXPECT_EQ(r.getCode(), 4);
    EXPECT_STREQ(r.first()->message, "Can't read NULL JPEG data");
}

TEST(JpegReader, DataThatEndBeforeTheImageAreAnError) {
    std::vector<uint8_t> rgb(32 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    const auto jpeg = makeJpeg(32, 32, 3, JCS_RGB, rgb);
    size_t frame = 0;  // the start-of-frame marker
    while (frame + 1 < jpeg.size() && !(jpeg[frame] == 0xff && jpeg[frame + 1] == 0xc0)) ++frame;
    // The search stops near the end when no baseline frame marker exists. This check catches that
    // and keeps the offsets up to frame + 8 inside the data.
    ASSERT_LT(frame + 9, jpeg.size());
    auto resized = [&](uint32_t width, uint32_t height) {
        std::vector<uint8_t> b = jpeg;
        // After the marker come the length (2 bytes) and the precision (1), so the height is at +5
        // and the width at +7, high byte first: 60000 = 0xea60 becomes ea 60. JPEG has no header
        // checksum to update.
        b[frame + 5] = uint8_t(height >> 8), b[frame + 6] = uint8_t(height);
        b[frame + 7] = uint8_t(width >> 8), b[frame + 8] = uint8_t(width);
        return b;
    };
    std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    std::vector<uint8_t> closedEarly = half;  // the scan cut short, then the end marker
    // libjpeg on its own only warns about a scan that ends early and fills in the rest, so this
    // case shows that the reader turns it into an error.
    closedEarly.insert(closedEarly.end(), {0xff, 0xd9});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool allocates;
        int headerCode;
    } cases[] = {
        {"cut in half", half, true, 0},
        {"scan ended by the end marker", closedEarly, true, 0},
        {"zero height", resized(32, 0), false, 3},
        {"huge claim", resized(60000, 60000), false, 0},
    };
    for (const Case& c : cases)
        expectBothForms(kJpegForms, "hostile.jpg", c.name, c.bytes, 3, c.allocates, c.headerCode);
}

// The segment claims 0x7fff = 32767 bytes, its two length bytes included, but three bytes follow.
// Both the image read and the description must end with an error.
TEST(JpegReader, SkipPastTheEndStopsAtTheEnd) {
    // SOI, then an APP1 segment whose length claims far more than the data holds.
    const uint8_t bytes[] = {0xff, 0xd8, 0xff, 0xe1, 0x7f, 0xff, 1, 2, 3};
    RecordingSink sink;
    ErrorCode r;
    LoadJPGArray(r, bytes, sizeof bytes, &sink);
    EXPECT_EQ(r.getCode(), 3);
    IMGINFO info;
    LoadJPGArrayHeader(r, bytes, sizeof bytes, &info);
    EXPECT_EQ(r.getCode(), 3);
}

// Four components are inks, which arrive as the colour they leave of white, as the image tool
// shows them: stored inverted, with Adobe's marker (what libjpeg writes) or without.
TEST(JpegReader, CmykArrivesAsTheColourOfItsInks) {
    // The inks vary by column, by row and, for black, between the left and right halves, so
    // swapped or inverted channels give different colours.
    std::vector<uint8_t> cmyk;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            cmyk.insert(cmyk.end(),
                        {uint8_t(30 * x), uint8_t(255 - 30 * y), 200, uint8_t(x < 4 ? 250 : 120)});
    for (const bool adobe : {true, false}) {
        const auto jpeg = makeJpeg(8, 8, 4, JCS_CMYK, cmyk, adobe);
        const std::string path = kxtest::scratchPath(adobe ? "cmyk_adobe.jpg" : "cmyk_plain.jpg");
        // The image tool needs a file, while the reader below decodes the same bytes from memory.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(jpeg.data(), 1, jpeg.size(), f), jpeg.size());
        std::fclose(f);
        kxtest::PeerImage peer;
        std::string log;
        ASSERT_TRUE(kxtest::peerRead(path, peer, &log)) << log;
        ASSERT_EQ(peer.channels, 3);
        kxtest::Decoded d;
        auto& [sink, info, r] = d;
        ASSERT_TRUE(kxtest::decode(d, jpeg, LoadJPGArray)) << r.toString().c_str();
        EXPECT_EQ(info.channels, 3);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t c = sink.packedAt(x, y);
                EXPECT_NEAR(double((c >> 16) & 255), peer.at(x, y, 0), 2) << adobe << " " << x << ", " << y;
                EXPECT_NEAR(double((c >> 8) & 255), peer.at(x, y, 1), 2) << adobe << " " << x << ", " << y;
                EXPECT_NEAR(double(c & 255), peer.at(x, y, 2), 2) << adobe << " " << x << ", " << y;
                EXPECT_EQ(c >> 24, 255u) << adobe << " " << x << ", " << y;
            }
        LoadJPGArrayHeader(r, jpeg.data(), int64_t(jpeg.size()), &info);
        // The description counts the four stored inks, 4 * 8 bits, whereas the full read reports
        // the three channels it delivers.
        EXPECT_EQ(info.bitsPerPixel, 32);
    }
}

// 17 x 9 is no multiple of the 8-pixel JPEG block, so the right and bottom edges come from partly
// used blocks and the padding must not reach the sink.
TEST(JpegReader, ReadsWhatTheImageToolWrites) {
    kxtest::PeerImage peer;
    const std::string path =
        kxtest::peerPattern("peer.jpg",
                            "fill:topleft=1,0,0:topright=0,1,0:bottomleft=0,0,1:bottomright=1,1,1 "
                            "17x9 3 -d uint8 --attrib Compression jpeg:95",
                            peer);
    ASSERT_FALSE(path.empty());
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadJPGFile)) << r.toString().c_str();
    ASSERT_EQ(sink.width, 17);
    ASSERT_EQ(sink.height, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) {
            uint32_t c = sink.packedAt(x, y);
            EXPECT_NEAR(double((c >> 16) & 255), peer.at(x, y, 0), 1.0);
            EXPECT_NEAR(double((c >> 8) & 255), peer.at(x, y, 1), 1.0);
            EXPECT_NEAR(double(c & 255), peer.at(x, y, 2), 1.0);
        }
    // info is reused, so the checks below see what the header read wrote over the full read's
    // values.
    LoadJPGHeader(r, path.c_str(), &info);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(info.width, 17);
    EXPECT_EQ(info.channels, 3);
}
