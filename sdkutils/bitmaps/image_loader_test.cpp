/*
 * Checks the image loader, the hash lookup and the shared I/O helpers against real files in a
 * scratch folder. Ordinary images come from the oiiotool command, which must be installed, one EXR
 * file is written through OpenEXR, and malformed or minimal files are built byte by byte. Most
 * tests go through the public entry points and compare codes, messages and locations, so a
 * reworded error text breaks them. The extra EXR hash names come from an environment variable set
 * during static initialisation, before the table of names is first built.
 */
#include "sdkutils/bitmaps/image_loader.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/os/watchdog_for_tests.h"
#include "sdkutils/bitmaps/image_hash.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;
using kxtest::RecordingSink;

namespace {

// Read once per process, so it is set before any test runs.
const int g_hashNames = (setenv("ZELK_EXR_HASH_ATTRIBUTES", "studio:contentHash;other", 1), 0);

// Makes a 4 by 3 image of three channels and returns its path. The tool picks the format by the
// extension, so a file with a misleading name is made under the name in as and renamed afterwards.
std::string makeConstantImage(const std::string& name, const std::string& options,
                              const std::string& as = "") {
    std::string path = kxtest::scratchPath(name);
    std::string made = as.empty() ? path : kxtest::scratchPath(as);
    EXPECT_EQ(kxtest::runCommand("oiiotool --pattern constant:color=0.25,0.5,0.75 4x3 3 " + options + " -o " +
                                 kxtest::quote(made)),
              0);
    if (!as.empty()) std::rename(made.c_str(), path.c_str());
    return path;
}

// Exactly 40 characters, the most that findHashInText copies.
const char kHash[] = "0123456789abcdef0123456789abcdef01234567";

// The image tool drops its own "oiio:" attributes when it writes EXR files.
std::string writeExrWithAttribute(const std::string& name, const char* attribute, const char* value) {
    std::string path = kxtest::scratchPath(name);
    Imf::Header header(2, 1);
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    header.insert(attribute, Imf::StringAttribute(value));
    float pixels[2] = {0.5f, 1.0f};
    Imf::FrameBuffer fb;
    // The strides are in bytes: 4 from one float to the next and 8 from row to row, for a width of
    // 2.
    fb.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels), sizeof(float), 2 * sizeof(float)));
    // The destructor completes the file on return, so the caller can read it straight away.
    Imf::OutputFile out(path.c_str(), header);
    out.setFrameBuffer(fb);
    out.writePixels(1);
    return path;
}

}  // namespace

TEST(ImageIOCodes, TextsAndFormatting) {
    EXPECT_STREQ(imgErrorCodeText(0), "no error");
    EXPECT_STREQ(imgErrorCodeText(3), "error in file format");
    // 7 is the last code with a text; 12 and -1 lie on either side of the range.
    EXPECT_STREQ(imgErrorCodeText(7), "error writing file");
    EXPECT_STREQ(imgErrorCodeText(12), "unknown error");
    EXPECT_STREQ(imgErrorCodeText(-1), "unknown error");
    ErrorCode none;
    EXPECT_STREQ(getImageIOErrorText(none), "no error");
    ErrorCode e;
    makeImageIOError(e, 0);
    EXPECT_TRUE(e.isOk());
    makeImageIOError(e, 4);
    EXPECT_EQ(e.first()->location, nullptr);
    EXPECT_STREQ(e.first()->message, "cannot allocate memory");
    makeErrorf(e, "LoadXFile", 2, "row %d", 7);
    char text[64];
    formatImageIOError(e, text, sizeof text);
    // The code's text comes first, then the record as location, code and message.
    EXPECT_STREQ(text, "error reading file: [LoadXFile] 2: row 7");
    // Twelve bytes hold 11 characters and the terminator, so the cut falls inside the code's text
    // and nothing of the record fits.
    formatImageIOError(e, text, 12);
    EXPECT_STREQ(text, "error readi");
    // A null format gives an empty message, not a null one, so readers of message can use it as a
    // string.
    makeErrorf(e, nullptr, 3, nullptr);
    EXPECT_STREQ(e.first()->message, "");
}

TEST(ImageIOCodes, ExtensionLists) {
    // ".JPEG" is as long as this name and is passed over by the length rule; the last entry,
    // ".JPE", matches.
    EXPECT_TRUE(matchExtensionList("a.jpe", ".JPG|.JPEG|.JPE"));
    EXPECT_TRUE(matchExtensionList("shot.JpEg", ".JPG|.JPEG|.JPE"));
    EXPECT_FALSE(matchExtensionList(".png", ".PNG"));  // the extension must be shorter than the name
    // Only the end of the name counts: "pngx" is compared with ".PNG".
    EXPECT_FALSE(matchExtensionList("a.pngx", ".PNG"));
    EXPECT_FALSE(matchExtensionList(nullptr, ".PNG"));
}

// The four files reach their reader by a less usual extension, by content with an unknown
// extension, by content after the wrong reader failed, and by an upper-case extension.
TEST(ImageReading, DispatchByExtensionThenContent) {
    struct Case {
        std::string path;
        int width;
    } cases[] = {
        {makeConstantImage("a.jpe", "-d uint8", "a_made.jpg"), 4},
        {makeConstantImage("b.dat", "-d uint8", "b_made.jpg"), 4},
        {makeConstantImage("c.tga", "-d uint8", "c_made.png"), 4},  // the TGA reader fails, content says PNG
        {makeConstantImage("d.BMP", "-d uint8"), 4},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        IMGINFO info;
        // A value that neither IMGINFO nor the loader uses, so the 0 expected below proves that
        // the loader reset it.
        info.reserved = 9;
        ErrorCode r;
        LoadImageFile(r, c.path.c_str(), &sink, &info);
        ASSERT_TRUE(r.isOk()) << c.path << ": " << r.toString().c_str();
        EXPECT_EQ(sink.width, c.width);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, 3);
        EXPECT_EQ(info.reserved, 0);  // cleared before the reader runs, and no reader sets it
        // The TGA description reads any 18 bytes, so only the other names are checked.
        if (c.path.find(".tga") != std::string::npos) continue;
        ErrorCode h;
        IMGINFO header;
        LoadImageHeader(h, c.path.c_str(), &header);
        EXPECT_TRUE(h.isOk()) << c.path;
        EXPECT_EQ(header.height, 3);
    }
    EXPECT_EQ(getImageFileType(cases[1].path.c_str()), kImageJPEG);
    // The name says TGA, but getImageFileType looks at the bytes alone.
    EXPECT_EQ(getImageFileType(cases[2].path.c_str()), kImagePNG);
}

TEST(ImageReading, FilesThatCannotBeRead) {
    RecordingSink sink;
    ErrorCode r;
    LoadImageFile(r, kxtest::scratchPath("missing.png").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->message, "Failed to open file: no such file");
    EXPECT_STREQ(r.first()->location, "LoadImageFile");
    // The load stops at the existence check, before any reader runs, so there is a single record
    // with no cause.
    EXPECT_EQ(r.first()->cause, nullptr);
    IMGINFO info;
    // A null name must end in an error that carries the entry point's own location.
    LoadImageHeader(r, nullptr, &info);
    EXPECT_STREQ(r.first()->location, "LoadImageHeader");

    // A TGA of depth 12 under another name is not recognised by its bytes.
    std::vector<uint8_t> tga(18 + 4, 0);
    // Type 2 and a size of 2 by 2 pass the other TGA checks, so the depth alone decides: 12 is
    // above 8 and no multiple of 8.
    tga[2] = 2, tga[12] = 2, tga[14] = 2, tga[16] = 12;
    std::string mistyped = kxtest::scratchPath("odd.dat");
    kxtest::writeBytes(mistyped, tga);
    LoadImageFile(r, mistyped.c_str(), &sink);
    EXPECT_EQ(r.getCode(), 3);
    // Detection gives the format error a null format, so the code alone carries the reason.
    EXPECT_STREQ(r.first()->message, "");
    EXPECT_STREQ(r.first()->location, "detectImageTypeInternal");

    // DDS files are known by their extension only. This build has no DDS reader, and the
    // content probe that follows a failed reader does not know DDS either.
    std::vector<uint8_t> dds = {'D', 'D', 'S', ' ', 124, 0, 0, 0};
    // With 128 bytes the length conditions of the TGA and Photoshop tests are met, so the file is
    // turned down for its content and not for being short.
    dds.resize(128);
    std::string asDds = kxtest::scratchPath("t.dds"), asBin = kxtest::scratchPath("t.bin");
    kxtest::writeBytes(asDds, dds);
    kxtest::writeBytes(asBin, dds);
    LoadImageFile(r, asDds.c_str(), &sink);
    // Whatever the DDS row answered has been replaced by the error of the failed detection, so
    // both names end with the same code.
    EXPECT_EQ(r.getCode(), 3);
    LoadImageFile(r, asBin.c_str(), &sink);
    EXPECT_EQ(r.getCode(), 3);

    std::string empty = kxtest::scratchPath("empty.png");
    kxtest::writeBytes(empty, {});
    ErrorCode d;
    EXPECT_EQ(detectImageTypeInternal(&d, empty.c_str()), -1);
    // An existing file without bytes is a read error, 2, unlike the missing file below, which is
    // an open error, 1.
    EXPECT_EQ(d.getCode(), 2);
    EXPECT_STREQ(d.first()->message, "Failed to read the header!");
    EXPECT_EQ(detectImageTypeInternal(&d, ""), -1);
    EXPECT_STREQ(d.first()->message, "No filename provided!");
    EXPECT_EQ(detectImageTypeInternal(&d, kxtest::scratchPath("gone").c_str()), -1);
    EXPECT_EQ(d.getCode(), 1);
    // Detection has no existence check of its own, so the message carries the number of the failed
    // open instead of "no such file".
    EXPECT_STREQ(d.first()->message, "Failed to open file: 2 (2)");
}

TEST(ImageReading, OnlyRegularFilesAreReadAndAFifoNeverBlocks) {
    // A FIFO without a writer blocks an ordinary open (and its reads) for ever; a regression
    // is ended by the watchdog instead of hanging the run.
    const kxos::TestWatchdog watchdog(30, "an image read blocked on a FIFO");
    // One name for each reader the extension can choose, and an empty extension for the path that
    // goes by content.
    const char* const extensions[] = {".png", ".jpg", ".tif", ".exr", ".hdr", ".bmp",
                                      ".tga", ".sgi", ".pic", ".psd", ".dds", ""};
    for (const char* ext : extensions) {
        const std::string fifo = kxtest::scratchPath(std::string("fifo") + ext);
        // mkfifo fails when the name exists, so a leftover of an earlier run is removed first.
        std::remove(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
        RecordingSink sink;
        ErrorCode r;
        LoadImageFile(r, fifo.c_str(), &sink);
        EXPECT_EQ(r.getCode(), 1) << fifo;
        // An empty result has no first record; the empty string turns that case into a failed
        // comparison instead of a crash.
        EXPECT_STREQ(r.first() ? r.first()->message : "", "Failed to open file: not a regular file") << fifo;
        IMGINFO info;
        LoadImageHeader(r, fifo.c_str(), &info);
        EXPECT_STREQ(r.first() ? r.first()->message : "", "Failed to open file: not a regular file") << fifo;
        // This call does not pass the loader's regular-file probe; the refusal comes from the open
        // inside detection.
        EXPECT_EQ(getImageFileType(fifo.c_str()), -1);
        // 48 bytes are more than the 40 that the hash functions insist on, so the 0 below stems
        // from the FIFO and not from a short buffer.
        char hash[48];
        EXPECT_EQ(readImageFileHash(fifo.c_str(), hash, sizeof hash), 0);
        std::remove(fifo.c_str());
    }
    // The readers that open their files themselves refuse it as well.
    const std::string fifo = kxtest::scratchPath("direct.fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    using Reader = ErrorCode& (*)(ErrorCode&, const char*, ImgBuffer*, IMGINFO*);
    // Called directly, these readers have no probe in front of them, so the refusal must come from
    // their own way of opening the file.
    for (Reader read : {Reader(LoadPNGFile), Reader(LoadJPGFile), Reader(LoadTIFFile), Reader(LoadBMPFile),
                        Reader(LoadTGAFile), Reader(LoadSGIFile), Reader(LoadPICFile), Reader(LoadDDSFile)}) {
        RecordingSink sink;
        ErrorCode r;
        read(r, fifo.c_str(), &sink, nullptr);
        EXPECT_EQ(r.getCode(), 1);
        EXPECT_STREQ(r.first() ? r.first()->message : "", "Failed to open file: not a regular file");
    }
    // A folder is refused the same way.
    ErrorCode folder;
    RecordingSink sink;
    // The .png ending matches a row, so a reader would run if the folder were let through.
    const std::string dir = kxtest::scratchPath("folder.png");
    std::filesystem::create_directories(dir);
    LoadImageFile(folder, dir.c_str(), &sink);
    EXPECT_STREQ(folder.first() ? folder.first()->message : "", "Failed to open file: not a regular file");

    // Paths are bytes: a name that is not UTF-8 reads like any other.
    const std::string odd = makeConstantImage("odd\xFF\xFEname.png", "", "odd_plain.png");
    ErrorCode r;
    LoadImageFile(r, odd.c_str(), &sink);
    EXPECT_TRUE(r.isOk()) << odd;
    EXPECT_EQ(sink.width, 4);
}

TEST(ImageReading, ExrHeadersAreReadWithoutTrustingThem) {
    // Builds an EXR header by hand: magic number, version 2, then name, type, size and value for
    // each attribute. A nonzero badSize replaces the stated size while the value's bytes stay as
    // they are.
    auto header = [](const std::vector<std::pair<std::string, std::string>>& attributes, int32_t badSize) {
        std::vector<uint8_t> b = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
        for (const auto& [type, value] : attributes) {
            // The string attribute gets the name that readEXRFileHash looks up first.
            const std::string name = type == "string" ? "comments" : "other";
            b.insert(b.end(), name.begin(), name.end());
            b.push_back(0);
            b.insert(b.end(), type.begin(), type.end());
            b.push_back(0);
            const int32_t size = badSize ? badSize : int32_t(value.size());
            // Sizes are little-endian: the 46 characters of the hash text are written as 2e 00 00
            // 00.
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(size >> (8 * i)));
            b.insert(b.end(), value.begin(), value.end());
        }
        // An empty name, a single zero byte, ends the header.
        b.push_back(0);
        return b;
    };
    const std::string text = std::string("SHA-1=") + kHash;
    std::string path = kxtest::scratchPath("hand.exr");
    char buffer[64];
    // A value of another type is stepped over by its size, whatever it holds.
    kxtest::writeBytes(path, header({{"chlist", std::string(20, '\xff')}, {"string", text}}, 0));
    ASSERT_EQ(readImageFileHash(path.c_str(), buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, kHash);
    // States almost 2 GB in a file of 75 bytes; the size must be refused before a buffer of that
    // length is made.
    kxtest::writeBytes(path, header({{"string", text}}, 0x7fff0000));
    EXPECT_EQ(readImageFileHash(path.c_str(), buffer, sizeof buffer), 0);
    // A negative size would turn into a huge one if it were converted to size_t unchecked.
    kxtest::writeBytes(path, header({{"string", text}}, -5));
    EXPECT_EQ(readImageFileHash(path.c_str(), buffer, sizeof buffer), 0);
    std::vector<uint8_t> cut = header({{"string", text}}, 0);
    cut.pop_back();  // no end of the header
    kxtest::writeBytes(path, cut);
    // The whole attribute was readable, yet a header without its end counts as broken, so the hash
    // is not used.
    EXPECT_EQ(readImageFileHash(path.c_str(), buffer, sizeof buffer), 0);
}

TEST(ImageReading, ContentSignatures) {
    // The two Photoshop rows are 26 bytes long and differ in the last byte, the colour mode: 3 is
    // accepted and 5 is not. In the last row 0xbf is one below the smallest fourth byte accepted
    // for JPEG.
    struct Case {
        std::vector<uint8_t> bytes;
        int type;
    } cases[] = {
        {{0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0}, kImageEXR},
        {{'#', '?', 'R', 'G', 'B', 'E', '\n'}, kImageHDR},
        {{0x01, 0xda, 0, 1}, kImageSGI},
        {{0x53, 0x80, 0xf6, 0x34, 0, 0}, kImagePIC},
        {{0x4d, 0x4d, 0x00, 0x2a, 0, 0, 0, 8}, kImageTIFF},
        {{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0, 20, 0, 8, 0, 3}, kImagePSD},
        {{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0, 20, 0, 8, 0, 5}, -1},
        {{0xff, 0xd8, 0xff, 0xbf}, -1},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = kxtest::scratchPath("sig" + std::to_string(i++));
        kxtest::writeBytes(path, c.bytes);
        // i has already moved on when the message prints it: a failure for the file sig0 is
        // reported as 1.
        EXPECT_EQ(getImageFileType(path.c_str()), c.type) << i;
    }
}

TEST(ImageReading, ContentHashes) {
    // Covers two rules at once: the last marker wins over "old", and the copy stops after 40
    // characters, before "tail".
    const std::string description = std::string("rendered; SHA-1=old; SHA-1=") + kHash + "tail";
    std::string tif =
        makeConstantImage("h.tif", "-d uint8 --attrib ImageDescription " + kxtest::quote(description));
    // In an EXR file the description is stored as the "comments" attribute, so this file takes the
    // marker search.
    std::string exr =
        makeConstantImage("h.exr", "-d half --attrib ImageDescription " + kxtest::quote(description));
    std::string exrSha = writeExrWithAttribute("s.exr", "oiio:SHA-1", kHash);
    // The attribute is named in the environment variable; its value is copied whole and needs no
    // marker.
    std::string exrEnv = makeConstantImage("e.exr", "-d half --attrib studio:contentHash abc123");
    std::string plain = makeConstantImage("p.exr", "-d half");
    char buffer[64];
    for (const std::string& path : {tif, exr, exrSha}) {
        // Filled with a visible character, so that a missing terminator would show in the
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_EQ(readImageFileHash(path.c_str(), buffer, sizeof buffer), 1) << path;
        EXPECT_STREQ(buffer, kHash) << path;
    }
    ASSERT_EQ(readImageFileHash(exrEnv.c_str(), buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "abc123");
    // The file is a readable EXR image but carries none of the known attributes, which also gives
    // 0.
    EXPECT_EQ(readImageFileHash(plain.c_str(), buffer, sizeof buffer), 0);
    EXPECT_EQ(readImageFileHash(tif.c_str(), buffer, 40), 0);  // the buffer must hold more than 40
    // A TIFF under another name is found by its bytes.
    std::string renamed = kxtest::scratchPath("h.data");
    std::rename(tif.c_str(), renamed.c_str());
    EXPECT_EQ(readImageFileHash(renamed.c_str(), buffer, sizeof buffer), 1);
    EXPECT_EQ(readImageFileHash(kxtest::scratchPath("none.exr").c_str(), buffer, sizeof buffer), 0);
    // A file that opens but is no TIFF is not opened again and again.
    std::string broken = kxtest::scratchPath("broken.tif");
    // The first four bytes are the little-endian TIFF signature, so detection names the row that
    // the extension had already chosen, and the lookup ends there.
    kxtest::writeBytes(broken, {'I', 'I', 42, 0, 0x1f, 0xcf});
    EXPECT_EQ(readImageFileHash(broken.c_str(), buffer, sizeof buffer), 0);

    EXPECT_EQ(findHashInText("no marker", buffer, 64), 0);
    ASSERT_EQ(findHashInText("SHA-1=abc", buffer, 64), 1);
    // A text that ends before 40 characters is accepted as it is; the length of a hash is not
    // checked.
    EXPECT_STREQ(buffer, "abc");
    // The table is built on first use and then kept, so this holds because the variable was set
    // before any test ran. The names keep their order in the variable.
    ASSERT_EQ(exrHashAttributeNames().count(), 2);
    EXPECT_STREQ(exrHashAttributeNames()[1].c_str(), "other");
}
