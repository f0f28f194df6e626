// Image files come from outside: truncated, mislabelled and absurdly sized ones give an error
// text, never an exception, a crash or a success; absurd sizes are refused before the pixels
// are allocated.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/verrin_image/image.h"
#include "platform/verrin_image/testdata/image_files_test.h"
#include "sources/VerrinLib/common/memory.h"

namespace {

using namespace kestrix::testing;
using Verrin::Image;

// Tests use a position in kKinds also as a position in madeFiles(), and some name it as a plain
// number: files[1] is the JPEG and files[3] the EXR. Moving a row breaks those tests.
struct Kind {
    const char* file;
    const char16_t* contentType;
};
const Kind kKinds[] = {
    {"bad.png", u"image/png"},   {"bad.jpg", u"image/jpeg"},         {"bad.tif", u"image/tiff"},
    {"bad.exr", u"image/x-exr"}, {"bad.hdr", u"image/vnd.radiance"},
};

// One file of every kind, written by one run of oiiotool.
std::vector<std::vector<uint8_t>> madeFiles() {
    // A -d holds for the outputs after it, so the PNG and JPEG are 8-bit, the TIFF 16-bit and the
    // EXR half float.
    runPeer("oiiotool --nosoftwareattrib " + patternArgs(12, 9, 3) + " -d uint8 -o " +
            scratchPath("bad.png") + " -o " + scratchPath("bad.jpg") + " -d uint16 --compression zip -o " +
            scratchPath("bad.tif") + " -d half -o " + scratchPath("bad.exr") + " -o " +
            scratchPath("bad.hdr"));
    std::vector<std::vector<uint8_t>> files;
    for (const Kind& kind : kKinds) files.push_back(fileBytes(scratchPath(kind.file)));
    return files;
}

// The whole file has to decode first; otherwise a failure of a shortened copy would prove nothing
// about the cut.
TEST(BadImageInput, TruncatedFilesGiveAnErrorText) {
    const std::vector<std::vector<uint8_t>> files = madeFiles();
    for (size_t k = 0; k < files.size(); ++k) {
        const Kind& kind = kKinds[k];
        const std::vector<uint8_t>& whole = files[k];
        // With more than 64 bytes a third is at least 21, so the cuts below stay distinct and in
        // rising order.
        ASSERT_GT(whole.size(), 64u) << kind.file;
        ASSERT_TRUE(decodeBytes(whole, kind.contentType).hasValue()) << kind.file;
        // From an empty file through cuts inside the header (7 is one byte short of PNG's
        // signature) to a file that lacks only its last byte.
        for (const size_t keep : {size_t(0), size_t(1), size_t(7), size_t(16), whole.size() / 3,
                                  whole.size() / 2, whole.size() - 1}) {
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(keep));
            const auto image = decodeBytes(cut, kind.contentType);
            EXPECT_FALSE(image.hasValue()) << kind.file << " cut to " << keep << " bytes";
            // EXPECT_FALSE lets the test go on after a failure, so the error text is asked for
            // only when there is one.
            if (!image.hasValue()) {
                EXPECT_FALSE(image.error().empty()) << kind.file;
            }
        }
    }
}

TEST(BadImageInput, MislabelledFilesGiveAnErrorText) {
    const std::vector<std::vector<uint8_t>> files = madeFiles();
    for (size_t f = 0; f < files.size(); ++f)
        for (const Kind& decoder : kKinds) {
            // The loop variable is a reference into the table, so its address tells which row it
            // is. A copy would never compare equal, and each file would then be expected to fail
            // in its own decoder.
            if (&decoder == &kKinds[f]) continue;
            const auto image = decodeBytes(files[f], decoder.contentType);
            EXPECT_FALSE(image.hasValue()) << kKinds[f].file << " read as " << decoder.file;
        }
    // Plain text long enough that it is refused for its content, not for being nearly empty.
    const std::vector<uint8_t> text(200, 'x');
    for (const Kind& decoder : kKinds)
        EXPECT_FALSE(decodeBytes(text, decoder.contentType).hasValue()) << decoder.file;
}

// ---- Absurd sizes: headers patched to claim huge images

void putBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    // Most significant byte first: 40000 is 0x9C40 and becomes 00 00 9C 40. The four bytes must
    // already exist, since nothing here grows the vector.
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Makes a PNG whose header is well formed, checksum included, so that the claimed size is what a
// decoder has to object to. The image data is only the two bytes that open a zlib stream.
std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height, int depth, int colorType) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Room for the 13 header bytes and their checksum. The new bytes are zero, which leaves
    // compression, filter and interlace (offsets 26 to 28) at their plain values.
    png.resize(png.size() + 13 + 4);
    putBigEndian32(png, 16, width);
    putBigEndian32(png, 20, height);
    png[24] = uint8_t(depth), png[25] = uint8_t(colorType);
    // A chunk's checksum covers its type and payload but not its length: 4 + 13 = 17 bytes from
    // offset 12, stored at 16 + 13 = 29. It has to follow the writes above, or it would not match
    // them.
    putBigEndian32(png, 29, uint32_t(crc32(0, png.data() + 12, 17)));
    const uint8_t idat[] = {0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x9c};
    png.insert(png.end(), idat, idat + sizeof idat);
    png.resize(png.size() + 4);
    // Again type and payload only: 4 + 2 = 6 bytes, past the length field.
    putBigEndian32(png, png.size() - 4, uint32_t(crc32(0, idat + 4, 6)));
    return png;
}

// The first marker segment of the kind: where its payload starts.
size_t jpegSegment(const std::vector<uint8_t>& jpeg, uint8_t marker) {
    // Starts behind the two-byte start marker. A segment's length counts its own two bytes but not
    // the marker's, hence the extra 2: a length of 16 at offset 2 leads to offset 20. Even a
    // length of 0 moves on, so the loop ends. The result 0 means not found, as no payload can
    // start there.
    for (size_t i = 2; i + 4 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return 0;
        if (jpeg[i + 1] == marker) return i + 4;
        i += 2 + ((size_t(jpeg[i + 2]) << 8) | jpeg[i + 3]);
    }
    return 0;
}

// Returns 0 for a missing needle, which the callers assert against. A match at the very start
// would look the same, but the names searched for lie behind the file's magic number.
size_t find(const std::vector<uint8_t>& bytes, const std::string& needle) {
    const auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    return it == bytes.end() ? 0 : size_t(it - bytes.begin());
}

TEST(BadImageInput, AbsurdSizesAreRefusedBeforeThePixelsAreAllocated) {
    std::vector<std::pair<std::string, std::pair<std::vector<uint8_t>, const char16_t*>>> cases;
    // At 3 bytes a pixel this row takes only 120,000 bytes, so a limit on bytes alone would let it
    // through.
    cases.push_back({"png beyond libpng's limits", {pngClaiming(40000, 1, 8, 2), u"image/png"}});
    // 30000 x 30000 pixels of 8 bytes are 7.2 billion bytes, over the default limit of 4 GiB.
    cases.push_back({"png of 7 GB", {pngClaiming(30000, 30000, 16, 6), u"image/png"}});

    const std::vector<std::vector<uint8_t>> files = madeFiles();
    std::vector<uint8_t> jpeg = files[1];
    const size_t sof = jpegSegment(jpeg, 0xC0);
    ASSERT_NE(sof, 0u);
    // The payload's first byte is the sample depth and is left alone; height and then width
    // follow, two bytes each.
    jpeg[sof + 1] = 0x9C, jpeg[sof + 2] = 0x40, jpeg[sof + 3] = 0x9C, jpeg[sof + 4] = 0x40;  // 40000 x 40000
    cases.push_back({"jpeg", {jpeg, u"image/jpeg"}});

    std::vector<uint8_t> exr = files[3];
    // The length is given because the text holds zeros: 10 + 1 + 5 + 1 = 17. Without it the string
    // would end after the first name.
    const size_t window = find(exr, std::string("dataWindow\0box2i\0", 17));
    ASSERT_NE(window, 0u);
    const int32_t box[4] = {0, 0, 39999, 39999};
    // Skips the two names and the four-byte size to reach the value. The corners are inclusive, so
    // 39999 claims 40000 pixels a side.
    std::memcpy(exr.data() + window + 17 + 4, box, sizeof box);
    cases.push_back({"exr", {exr, u"image/x-exr"}});

    const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n";
    cases.push_back(
        {"hdr beyond the limits", {std::vector<uint8_t>(hdr.begin(), hdr.end()), u"image/x-hdr"}});
    // 30000 x 30000 pixels of 4 bytes are 3.6 billion bytes, under the default 4 GiB, so the byte
    // limit does not catch this one. The 64 bytes of data are far too few for the rows claimed.
    const std::string tall =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30000 +X 30000\n" + std::string(64, '\2');
    cases.push_back({"hdr claiming more rows than it holds",
                     {std::vector<uint8_t>(tall.begin(), tall.end()), u"image/x-hdr"}});

    for (const auto& [name, input] : cases) {
        const int64_t before = Verrin::getVerrinMemoryStats().allocatedMemory;
        // The peak is reset for each case, so an earlier case's peak cannot count against this
        // one.
        Verrin::resetPeakVerrinAllocatedMemory();
        const auto image = decodeBytes(input.first, input.second);
        EXPECT_FALSE(image.hasValue()) << name;
        if (!image.hasValue()) {
            EXPECT_FALSE(image.error().empty()) << name;
        }
        // Leaves 1 MiB for the decoder's own small allocations; the pixels of any of these images
        // would go far beyond it.
        EXPECT_LT(Verrin::getVerrinMemoryStats().peakAllocatedMemory - before, int64_t(1) << 20) << name;
    }
}

TEST(BadImageInput, ExrAttributesLargerThanTheFileAreRefusedUnread) {
    // A header attribute claiming nearly 2 GB, which OpenEXR would allocate before reading it.
    std::vector<uint8_t> exr = madeFiles()[3];
    const size_t attribute = find(exr, std::string("channels\0chlist\0", 16));
    ASSERT_NE(attribute, 0u);
    // About 1.88 billion, still positive as a signed number, so the check for negative sizes does
    // not catch it and the comparison with the bytes left must.
    const int32_t huge = 0x70000013;
    std::memcpy(exr.data() + attribute + 16, &huge, 4);
    const auto image = decodeBytes(exr, u"image/x-exr");
    ASSERT_FALSE(image.hasValue());
    // The exact text shows that checkAttributeSizes refused it before its buffer was resized; a
    // failed allocation would read "out of memory".
    EXPECT_EQ(std::string(image.error().toUtf8().text()), "OpenEXR: Attribute past the end of the file.");
}

TEST(BadImageInput, ExrAttributesThatDoNotFitTheirTypeAreRefused) {
    // OpenEXR reads these by their layout, not by the stated size: a channel list stated a byte
    // short (its end then read from the next attribute's name) once made it read the rest of
    // the header out of step with the size check, up to a string of 2 GB the check never saw.
    const std::vector<uint8_t> made = madeFiles()[3];
    // The length is stored because the names contain zeros and strlen would stop at the first one.
    const struct {
        const char* attribute;
        size_t length;
        int32_t change;
    } cases[] = {{"channels\0chlist\0", 16, -1},
                 {"channels\0chlist\0", 16, +1},
                 {"compression\0compression\0", 24, +1},
                 {"dataWindow\0box2i\0", 17, -1}};
    for (const auto& c : cases) {
        std::vector<uint8_t> exr = made;
        const size_t at = find(exr, std::string(c.attribute, c.length));
        ASSERT_NE(at, 0u) << c.attribute;
        int32_t size;
        std::memcpy(&size, exr.data() + at + c.length, 4);
        // One less leaves the value's last byte outside it, one more takes in the first byte of
        // what follows. Both stay inside the file, so the check against the file's end passes and
        // the one against the type must refuse.
        size += c.change;
        std::memcpy(exr.data() + at + c.length, &size, 4);
        const auto image = decodeBytes(exr, u"image/x-exr");
        ASSERT_FALSE(image.hasValue()) << c.attribute << c.change;
        EXPECT_EQ(std::string(image.error().toUtf8().text()),
                  "OpenEXR: Attribute value does not fit its type.")
            << c.attribute << c.change;
    }
    // The unchanged file still decodes, so the refusals above come from the changed sizes alone.
    ASSERT_TRUE(decodeBytes(made, u"image/x-exr").hasValue());
}

TEST(BadImageInput, RadianceRowOrderAndTransposedSizes) {
    // "+Y" rows run bottom up; flat pixels.
    std::string file = "#?RGBE\n\n+Y 2 +X 1\n";
    file += std::string("\x80\x40\x20\x81", 4) + std::string("\x10\x20\x30\x82", 4);
    const auto image = decodeBytes(std::vector<uint8_t>(file.begin(), file.end()), u"image/x-hdr");
    ASSERT_TRUE(image.hasValue()) << image.error();
    const auto* p = reinterpret_cast<const uint8_t*>(image.value().pixels());
    EXPECT_EQ(p[0], 0x10);  // the last row of the file is the top one
    // A row is one pixel of four bytes, so byte 4 begins the second row.
    EXPECT_EQ(p[4], 0x80);

    // Eight bytes are enough for two flat pixels, so the refusal is owed to the size line and not
    // to missing data.
    const std::string transposed = "#?RGBE\n\n+X 1 -Y 2\n" + std::string(8, '\1');
    const auto refused =
        decodeBytes(std::vector<uint8_t>(transposed.begin(), transposed.end()), u"image/x-hdr");
    ASSERT_FALSE(refused.hasValue());
    EXPECT_NE(std::string(refused.error().toUtf8().text()).find("not understood"), std::string::npos)
        << refused.error();
}

}  // namespace
