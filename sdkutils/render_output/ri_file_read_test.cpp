/*
 * Checks the tsimg reader by feeding it files made in two ways: laid out byte by byte with the
 * helpers at the top, or written through RIFile's own WT calls. parseBytes puts the bytes in a
 * scratch file and parses them from start to end, with one or several threads, while a recording
 * callback notes what arrives. The tests of the tag table open a file themselves, call
 * ReadInfoTags and then decode single tags by index. The sizes of the format, 32 bytes for the
 * file header, 40 for a tag header, 48 for a table entry and 80 for a channel record, are written
 * out as numbers, so a change of the format has to be made here too.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/base/file_stream.h"
#include "sdkutils/render_output/render_output_test.h"
#include "sdkutils/render_output/ri_file.h"
#include "sdkutils/render_output/ri_file_mt.h"

namespace TsUtils {
namespace {

using kxtest::idsOf;
using kxtest::makeRegion;
using kxtest::readBytes;
using kxtest::RecordingCallback;
using kxtest::scratchPath;
using kxtest::startFile;
using kxtest::walkTags;
using kxtest::writeBytes;

using Bytes = std::vector<uint8_t>;

// Lowest byte first: 0x0102 becomes 02 01 00 00. The reader copies these bytes straight into its
// integers, so the tests expect a little-endian machine.
void put32(Bytes& b, int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
}

// Eight values make the 32 bytes. The table offset is split into two halves at bytes 12 to 19, and
// flags follows at byte 20; the tests use 1 for compressed channel data and 0 for stored data.
Bytes fileHeader(int32_t flags, int64_t table = 0) {
    Bytes b;
    for (int32_t v : {0x53544D50, 1, 3, int32_t(table), int32_t(table >> 32), flags, 0, 0}) put32(b, v);
    return b;
}

// A tag with its header; size -1 means 40 + the payload.
Bytes tag(int32_t id, std::vector<int32_t> params, const Bytes& payload = {}, int32_t size = -1) {
    Bytes b;
    put32(b, id);
    // An explicit size lets a test claim a length that its bytes do not bear out, such as 39 for a
    // header of 40.
    put32(b, size >= 0 ? size : int32_t(40 + payload.size()));
    // Parameters left out are zero, so id, size and eight parameters come to 40 bytes whatever the
    // test passes.
    params.resize(8, 0);
    for (int32_t p : params) put32(b, p);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Leave out the terminator for a payload that the reader has to terminate itself.
Bytes text(const char* s, bool terminator = true) {
    Bytes b(s, s + std::strlen(s));
    if (terminator) b.push_back(0);
    return b;
}

// The raw bytes of the floats, 12 for a pixel of three values.
Bytes floats(std::initializer_list<float> values) {
    Bytes b(values.size() * 4);
    std::memcpy(b.data(), values.begin(), b.size());
    return b;
}

// compressBound gives enough room for any outcome; afterwards the vector is cut to the length
// really produced, because the payload size tells the reader how much to inflate.
Bytes deflated(const Bytes& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION);
    out.resize(n);
    return out;
}

// Four values and a name field of 64 bytes, 80 together. The name must not be longer than its
// field, and one of exactly 64 characters would have no terminator.
Bytes record(int32_t index, int32_t type, int32_t alias, int32_t flags, const char* name) {
    Bytes b;
    for (int32_t v : {index, type, alias, flags}) put32(b, v);
    Bytes n(64, 0);
    std::memcpy(n.data(), name, std::strlen(name));
    b.insert(b.end(), n.begin(), n.end());
    return b;
}

// Parses bytes as a file, single-threaded or with threads.
ErrorCode parseBytes(const Bytes& bytes, RIFileCallback& callback, int32_t threads = 1) {
    // Each call overwrites the same scratch file, so a test that needs its file afterwards has to
    // use another name.
    const std::string path = scratchPath("parsed.tsimg");
    writeBytes(path, bytes);
    RIFileMT file(nullptr, threads);
    if (ErrorCode e = file.Open(path.c_str(), nullptr); e.isError()) return e;
    ErrorCode result = file.ParseFile(&callback);
    (void)file.Close();
    return result;
}

// The same file is a clean end for ParseFile and an error for ReadInfoTags: without a table the
// index is built by a walk, and that walk stops when it finds no further tag. The empty table and
// the code -99 belong together here.
TEST(RIFileRead, HeaderOnlyFile) {
    const std::string path = scratchPath("empty.tsimg");
    writeBytes(path, fileHeader(1));
    RIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), nullptr).isOk());
    RecordingCallback callback;
    EXPECT_TRUE(file.ParseFile(&callback).isOk());
    EXPECT_TRUE(callback.tags.empty());
    ErrorCode walk = file.ReadInfoTags(nullptr);
    EXPECT_EQ(walk.getCode(), -99);
    EXPECT_STREQ(walk.first()->message, "Error reading tag");
    EXPECT_EQ(file.tagCount(), 0);
    EXPECT_TRUE(isRawImageFile(path.c_str()));
    const Bytes header = fileHeader(1);
    // One byte short of a header. The magic is still right, so it is the length that is refused.
    writeBytes(path, Bytes(header.begin(), header.begin() + 31));
    EXPECT_FALSE(isRawImageFile(path.c_str()));
    EXPECT_FALSE(isRawImageFile(scratchPath("missing.tsimg").c_str()));
}

// A file that is not a tsimg file gives no table and an error, for reading and for update.
TEST(RIFileRead, TagTableOfAnotherFileIsRefused) {
    // The first case differs from a real header in a single byte, the second starts like a PNG
    // file and the third is all zeros. Each has at least 32 bytes, so the header can be read and
    // it is the magic that decides.
    const Bytes header = fileHeader(1);
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Bytes cases[] = {
        cat({Bytes{'X', 'M', 'T', 'S'}, Bytes(header.begin() + 4, header.end()), tag(256, {2, 2})}),
        cat({png, Bytes(24, 0), tag(256, {2, 2})}),
        Bytes(32, 0),
    };
    const std::string path = scratchPath("other.tsimg");
    // Update matters most here, because in that mode ReadInfoTags truncates files with damaged
    // tails; a file of another kind must not lose a byte that way.
    for (bool update : {false, true}) {
        for (const Bytes& bytes : cases) {
            writeBytes(path, bytes);
            RIFile file;
            ASSERT_TRUE(
                (update ? file.OpenForUpdate(path.c_str(), nullptr) : file.Open(path.c_str(), nullptr))
                    .isOk());
            ErrorCode error = file.ReadInfoTags(nullptr);
            ASSERT_TRUE(error.isError()) << update;
            EXPECT_EQ(error.getCode(), -3);
            EXPECT_STREQ(error.first()->message, "Raw image header: unknown magic");
            EXPECT_EQ(file.tagCount(), 0);
            // The null callback is never reached: with an empty table index 0 is already out of
            // range.
            EXPECT_TRUE(file.ParseOneTag(0, nullptr).isError());
            EXPECT_EQ(readBytes(path), bytes);
        }
    }
}

// Everything a writer puts in a file comes back through the callback.
TEST(RIFileRead, FullRoundTrip) {
    // Six region types, with color appearing twice, so that each kind of channel tag is written
    // and read back.
    const std::vector<kxtest::ChannelSpec> specs = {{kRegionFloat, 117, "Z", 0},
                                                    {kRegionColor, 126, "RGB color", 0},
                                                    {kRegionFloat2, 3, "Velocity", 0},
                                                    {kRegionInt, 4, "Render ID", 0},
                                                    {kRegionVector, 5, "Bumped Normals", 0},
                                                    {kRegionColorAlpha, 6, "Raw RGBA", 0},
                                                    {kRegionColor, 125, "Alpha", 0}};
    // One region serves both the compressed and the stored file, so the two are held against the
    // same pixels.
    auto region = makeRegion(7, 5, specs);
    for (bool compressed : {true, false}) {
        const std::string path = scratchPath(compressed ? "full_z.tsimg" : "full.tsimg");
        {
            RIFile file;
            file.setCompressChannels(compressed);
            ASSERT_TRUE(startFile(file, path.c_str(), nullptr, 7, 5, 2.0f));
            ASSERT_TRUE(file.WTTileInfo(7, 5, 0).isOk());
            ASSERT_TRUE(file.WTChannelInfoFromRegion(region.get()).isOk());
            CameraInfo camera = {};
            camera.fieldOfView = 0.75f;
            camera.projection = 2;
            ASSERT_TRUE(file.WTCameraInfo(camera).isOk());
            ASSERT_TRUE(file.WTRenderRegion(RenderRegion{0, 1, 2, 3, 4}).isOk());
            // The reader keeps what follows the last separator, so this name is expected back as
            // "two".
            char scene[] = "one;two", project[] = "/projects/p";
            SceneInfo info;
            info.values[0] = 99;
            info.values[1] = 3;
            info.sceneName = scene;
            info.projectPath = project;
            ASSERT_TRUE(file.WTSceneInfo(info).isOk());
            ASSERT_TRUE(file.WTExtraAttributes("a=1;b=2").isOk());
            ASSERT_TRUE(file.WTStampText("stamp").isOk());
            ASSERT_TRUE(file.WTZelkSettings("settings", 8).isOk());
            ASSERT_TRUE(file.WTRegion(region.get(), -1, 0, 0, nullptr).isOk());
            ASSERT_TRUE(file.WTColorCorrectionsVFB2("cc", 2).isOk());
            RendererInfoMap map;
            initRendererInfo(map);
            map.insert("host", CharString("render01"));
            ASSERT_TRUE(file.WTZelkInfo(map).isOk());
            ASSERT_TRUE(file.WTFrameNumber(12).isOk());
            ASSERT_TRUE(file.Close().isOk());
        }
        // The threaded reader must deliver the same results as the one with a single thread, for
        // either form of the file.
        for (int32_t threads : {1, 4}) {
            RecordingCallback got;
            ErrorCode error = parseBytes(readBytes(path), got, threads);
            ASSERT_TRUE(error.isOk()) << error.toString().c_str();
            EXPECT_EQ(got.width, 7);
            EXPECT_EQ(got.pixelAspect, 2.0f);
            ASSERT_EQ(got.channelCount, 7);
            for (size_t i = 0; i < specs.size(); ++i) {
                EXPECT_EQ(got.names[i], specs[i].name);
                EXPECT_EQ(got.types[i], specs[i].type);
                EXPECT_EQ(got.aliases[i], specs[i].alias);
                EXPECT_EQ(got.flags[i], 0x4000);
                // Images are compared byte for byte and not by value, so there is no tolerance for
                // rounding.
                EXPECT_EQ(got.image(int32_t(i), getChannelElementSize(specs[i].type)),
                          kxtest::channelBytes(*region, int32_t(i)))
                    << specs[i].name << " compressed " << compressed << " threads " << threads;
            }
            EXPECT_EQ(got.camera.fieldOfView, 0.75f);
            EXPECT_EQ(got.camera.projection, 2);
            EXPECT_EQ(got.region.height, 4);
            EXPECT_EQ(got.sceneTime, 99);
            EXPECT_EQ(got.sceneValue, 3);
            EXPECT_EQ(got.sceneName, "two");
            EXPECT_EQ(got.projectPath, "/projects/p");
            EXPECT_EQ(got.extra, "a=1;b=2");
            EXPECT_EQ(got.stampText, "stamp");
            EXPECT_EQ(got.blobs["settings"], "settings");
            EXPECT_EQ(got.blobs["vfb2"], "cc");
            EXPECT_EQ(got.info["host"], "render01");
            EXPECT_EQ(got.frame, 12);
        }
    }
}

TEST(RIFileRead, CorrectedOrUncorrectedColor) {
    // Two copies of one pixel: the 258 tag has bit 0 set in param[5], the 280 tag holds the other
    // values. The first component, 0.25 against 0.5, tells which one arrived.
    const Bytes corrected = floats({0.25f, 0.5f, 0.5f}), stored = floats({0.5f, 0.5f, 0.5f});
    const Bytes file = cat({fileHeader(0), tag(258, {2, 0, 0, 1, 1, 1, 0, 0}, corrected),
                            tag(280, {2, 0, 0, 1, 1, 0, 0, 0}, stored)});
    for (bool uncorrected : {false, true}) {
        RecordingCallback got;
        got.uncorrected = uncorrected;
        ASSERT_TRUE(parseBytes(file, got).isOk());
        // Exactly one image for the channel in either mode; two would mean that the copy not asked
        // for was decoded as well.
        ASSERT_EQ(got.data[0].size(), 1u);
        EXPECT_EQ(got.data[0][0].bytes, uncorrected ? stored : corrected);
        // The uncorrected copy arrives as a tag 258.
        EXPECT_EQ(got.tags, std::vector<int32_t>{258});
    }
}

TEST(RIFileRead, ChannelListsAndLongNames) {
    // Three records of 80 bytes, 240 together. The case that claims four would need 320 and is
    // refused.
    const Bytes records =
        cat({record(0, 2, 126, 0, "rgb"), record(1, 1, 125, 0, "a"), record(2, 1, 117, 0, "z")});
    // A case with code 0 and no names expects a list that is ignored, in which nothing about
    // channels reaches the callback.
    struct Case {
        const char* what;
        Bytes file;
        int32_t code;
        std::vector<std::string> names;
    } const cases[] = {
        {"record names", cat({fileHeader(1), tag(262, {3, 80, 0}, records)}), 0, {"rgb", "a", "z"}},
        {"other record size ignored", cat({fileHeader(1), tag(262, {3, 81, 0}, records)}), 0, {}},
        {"long names follow",
         cat({fileHeader(1), tag(262, {3, 80, 1}, records),
              tag(281, {3}, Bytes{4, 'r', 'g', 'b', 'x', 3, 'a', 'l', 'p', 0})}),
         0,
         {"rgbx", "alp", ""}},
        {"no length byte",
         cat({fileHeader(1), tag(262, {3, 80, 1}, records),
              tag(281, {3}, Bytes{4, 'r', 'g', 'b', 'x', 3, 'a', 'l', 'p'})}),
         -10,
         {}},
        {"name cut short",
         cat({fileHeader(1), tag(262, {3, 80, 1}, records),
              tag(281, {3}, Bytes{4, 'r', 'g', 'b', 'x', 3, 'a', 'l'})}),
         -10,
         {}},
        {"list too small", cat({fileHeader(1), tag(262, {4, 80, 0}, records)}), -10, {}},
        {"281 without records", cat({fileHeader(1), tag(281, {1}, Bytes{1, 'q'})}), 0, {}},
    };
    for (const Case& c : cases) {
        RecordingCallback got;
        ErrorCode error = parseBytes(c.file, got);
        EXPECT_EQ(error.getCode(), c.code) << c.what;
        // In a failing case some names may already have been delivered: without the last length
        // byte, "rgbx" and "alp" arrive before the error. They are therefore not compared.
        if (c.code != 0) continue;
        if (!c.names.empty()) {
            EXPECT_EQ(got.names, c.names) << c.what;
        } else {
            // -1 shows that setNumChannels was not called, which differs from a list of zero
            // channels.
            EXPECT_EQ(got.channelCount, -1) << c.what;
        }
    }
    // The two cases are picked by position, so a case inserted before them shifts these indexes.
    RecordingCallback got;
    // The 9 bytes are used up after two names, 9, 8, 4, 3, 0, and the third record finds no length
    // byte.
    ErrorCode shortName = parseBytes(cases[3].file, got);
    EXPECT_STREQ(shortName.first()->message, "Tag size too small (no long channel name lenght)");
    // Here 8 bytes run 8, 7, 3, 2, and the second name claims three characters where two are left.
    ErrorCode name = parseBytes(cases[4].file, got);
    EXPECT_STREQ(name.first()->message, "Tag size too small (no long channel name)");
}

// The bitmap buffer's callback decodes only the channel lists and notes whether colour and
// alpha channels are there.
TEST(RIFileRead, AlphaColorCallbackSeesOnlyTheChannelList) {
    const Bytes pixels = floats({0.25f, 0.5f, 0.75f});
    struct Case {
        Bytes records;
        bool color, alpha;
    } const cases[] = {
        {cat({record(0, 2, 126, 0, "rgb"), record(1, 1, 125, 0, "a")}), true, true},
        {cat({record(0, 2, 126, 0, "rgb"), record(1, 1, 117, 0, "z")}), true, false},
        {cat({record(0, 1, 125, 0, "a")}), false, true},
    };
    for (const Case& c : cases) {
        // One record takes 80 bytes, so two of them give a count of 2.
        const int32_t count = int32_t(c.records.size() / 80);
        RIFileAlphaColorCallback callback;
        // 52 is the 40-byte header plus one pixel of three floats. The answer -1 makes ParseTag
        // skip the tag without an error.
        EXPECT_EQ(callback.parseTag(RITagHeader{kTagChannel3Float, 52, {}}), -1);
        // The channel data after the list is skipped, not decoded.
        const Bytes file = cat({fileHeader(0), tag(262, {count, 80, 0}, c.records),
                                tag(kTagChannel3Float, {0, 0, 0, 1, 1}, pixels)});
        const ErrorCode error = parseBytes(file, callback);
        ASSERT_TRUE(error.isOk()) << error.toString().c_str();
        EXPECT_EQ(callback.hasColor, c.color) << count;
        EXPECT_EQ(callback.hasAlpha, c.alpha) << count;
        EXPECT_EQ(callback.getNote(), nullptr);
    }
}

TEST(RIFileRead, BlobsTextsAndRendererInfo) {
    // Two pairs, a = 1 and zelkrevision = x. The second uses a key that the reader fills in
    // itself.
    Bytes info = cat({text("a"), text("1"), text("zelkrevision"), text("x")});
    // The stamp text brings its terminator, the overlay gives its length of 3 as a parameter, and
    // the attributes have neither and take their length from the payload.
    const Bytes file = cat({fileHeader(1), tag(271, {}, text("stamped")), tag(272, {3}, Bytes{'o', 'v', 'l'}),
                            tag(275, {}, info), tag(279, {}, text("e=1", false))});
    RecordingCallback got;
    ASSERT_TRUE(parseBytes(file, got).isOk());
    // The order of the calls is the order of the tags in the file.
    EXPECT_EQ(got.calls, (std::vector<std::string>{"stamp text", "overlay", "info", "extra"}));
    EXPECT_EQ(got.stampText, "stamped");
    EXPECT_EQ(got.blobs["overlay"], "ovl");
    EXPECT_EQ(got.info["a"], "1");
    // The reader keeps its own revision entry.
    EXPECT_EQ(got.info["zelkrevision"].substr(0, 1), " ");
    EXPECT_EQ(got.extra, "e=1");
}

TEST(RIFileRead, ErrorTexts) {
    // Twelve bytes, one element of a 258 tag. A claim of 2 x 1 elements needs 24 and so comes up
    // short in both the stored and the compressed case.
    const Bytes pixel = floats({1, 2, 3});
    const Bytes header = fileHeader(1);
    // Each case damages one thing and leaves the rest whole, so the expected code can come from
    // one check alone.
    struct Case {
        const char* what;
        Bytes file;
        int32_t code;
        const char* message;
    } const cases[] = {
        {"magic", cat({Bytes{'X', 'M', 'T', 'S'}, Bytes(header.begin() + 4, header.end())}), -3,
         "Raw image header: unknown magic"},
        {"short header", Bytes(header.begin(), header.begin() + 20), -2, "Error reading raw image header"},
        {"tag size", cat({fileHeader(1), tag(256, {1, 1}, {}, 39)}), -4,
         "Error reading raw image file (incorect tag size 39)"},
        {"stop", cat({fileHeader(0), tag(256, {1, 1})}), -9, "parseTag() requested stop processing"},
        {"uncompressed short", cat({fileHeader(0), tag(258, {2, 0, 0, 2, 1}, pixel)}), -16,
         "Error reading channel data"},
        {"bad zlib", cat({fileHeader(1), tag(258, {2, 0, 0, 1, 1}, pixel)}), -14,
         "uncompress() failed (-3)."},
        {"one element short", cat({fileHeader(1), tag(258, {2, 0, 0, 2, 1}, deflated(pixel))}), -15,
         "Unexpected uncompressed size (expected 24, got 12)."},
        {"camera", cat({fileHeader(1), tag(264, {}, Bytes(50, 0))}), -1, "Error reading camera information"},
        {"region", cat({fileHeader(1), tag(265, {}, Bytes(12, 0))}), -1, "Error reading render region"},
        {"blob length", cat({fileHeader(1), tag(273, {9}, Bytes(4, 0))}), -22,
         "Reading Zelk settings failed"},
        {"negative blob", cat({fileHeader(1), tag(282, {-1}, Bytes(4, 0))}), -24,
         "Reading VFB2 color corrections failed"},
        {"stamp", cat({fileHeader(1), tag(268, {9}, Bytes(4, 0))}), -22, "Could not read stamp"},
        {"preview", cat({fileHeader(1), tag(266, {4, 4}, Bytes(4, 0))}), -20, "Error reading preview data"},
        {"scene", cat({fileHeader(1), tag(267, {0, 9}, Bytes(6, 0))}), -1, "Reading scene name failed"},
        {"past the end", cat({fileHeader(1), tag(273, {4}, Bytes(4, 0), 60)}), -4,
         "Error reading raw image file (tag 273 of 60 bytes runs past the end)"},
        {"cut header", cat({fileHeader(1), tag(278, {1}), Bytes(12, 0)}), -4, "Error reading raw image file"},
    };
    // Some of the numbers: in "past the end" the tag starts at 32 and claims 60 bytes, but the
    // file stops at 76. In "scene" the name gets 46 - 44 - 9 = -7 bytes. In "cut header" a whole
    // tag comes first, and 12 bytes of the next one's 40 follow.
    for (const Case& c : cases) {
        RecordingCallback got;
        // 256 is the id of the one tag in the "stop" file; -100 is an id that none of the files
        // contains.
        got.stopAt = std::string(c.what) == "stop" ? 256 : -100;
        ErrorCode error = parseBytes(c.file, got);
        ASSERT_TRUE(error.isError()) << c.what;
        EXPECT_EQ(error.getCode(), c.code) << c.what;
        // For a wrapped error both the code and first() give the outer entry, so "blob length"
        // shows the text about the settings and not the one about 9 bytes in a payload of 4.
        EXPECT_STREQ(error.first()->message, c.message) << c.what;
    }
    // Refusals.
    struct Refusing : RecordingCallback {
        // Here the file is in order and the callback says no. These refusals have codes of their
        // own, apart from those for unreadable data.
        bool setResolution(int32_t, int32_t, float) override { return false; }
        bool setFrameNumber(int32_t) override { return false; }
    } refusing;
    EXPECT_EQ(parseBytes(cat({fileHeader(1), tag(256, {1, 1})}), refusing).getCode(), -12);
    EXPECT_EQ(parseBytes(cat({fileHeader(1), tag(278, {1})}), refusing).getCode(), -27);
    // Set after the first two parses, since the same callback object serves all three.
    refusing.refuseImageData = true;
    // Stored data of one float in a 1 x 1 channel: the tag decodes fully, and the error can come
    // from setImageData alone.
    ErrorCode refused = parseBytes(cat({fileHeader(0), tag(260, {1, 0, 0, 1, 1}, floats({1}))}), refusing);
    EXPECT_EQ(refused.getCode(), -17);
    EXPECT_STREQ(refused.first()->message, "setImageData() failed");
}

// Sizes from a file are checked before anything is allocated from them.
TEST(RIFileRead, HostileSizes) {
    // The sizes are chosen to slip past a careless check. With sides of -4 x -4 the product is 16
    // elements, and at 4 bytes each they fill the 64-byte payload exactly, so the sign itself has
    // to be tested. Sides of 0x10000 give 2^32 elements, which 32-bit arithmetic would turn into
    // 0.
    struct Case {
        const char* what;
        Bytes file;
    } const cases[] = {
        {"channel beyond 32 bits", cat({fileHeader(1), tag(270, {6, 0, 0, 0x10000, 0x10000}, Bytes(16, 1))})},
        {"channel beyond its inflated payload",
         cat({fileHeader(1), tag(258, {2, 0, 0, 10000, 10000}, Bytes(16, 1))})},
        {"channel beyond its stored payload",
         cat({fileHeader(0), tag(258, {2, 0, 0, 1000, 1000}, Bytes(16, 1))})},
        {"negative width", cat({fileHeader(0), tag(260, {1, 0, 0, -4, -4}, Bytes(64, 1))})},
        // Sides whose product times the element size would pass 64 bits.
        {"huge negative sides",
         cat({fileHeader(1), tag(258, {2, 0, 0, INT32_MIN, INT32_MIN}, Bytes(16, 1))})},
        {"huge negative stored sides",
         cat({fileHeader(0), tag(270, {6, 0, 0, -0x7fffffff, INT32_MIN}, Bytes(16, 1))})},
        {"huge negative preview", cat({fileHeader(1), tag(266, {INT32_MIN, INT32_MIN}, Bytes(16, 1))})},
        {"preview beyond its payload", cat({fileHeader(1), tag(266, {40000, 40000}, Bytes(16, 1))})},
        {"channel list beyond its payload",
         cat({fileHeader(1), tag(262, {0x7fffffff, 80, 0}, Bytes(80, 1))})},
        {"table beyond the file", cat({fileHeader(1, 32), tag(263, {0x7ffffff}, Bytes(48, 0))})},
    };
    // The limits have to hold in the threaded reader as well, so each file is parsed both ways.
    for (const Case& c : cases)
        for (int32_t threads : {1, 3}) {
            RecordingCallback got;
            EXPECT_TRUE(parseBytes(c.file, got, threads).isError()) << c.what << " threads " << threads;
            // An error alone is not enough: no image may have reached the callback before it.
            EXPECT_TRUE(got.data.empty()) << c.what;
        }
}

TEST(RIFileRead, TableEntriesAreChecked) {
    // A closed file whose table holds an entry beyond the file and one too small.
    Bytes body = cat({fileHeader(1), tag(278, {5})});
    // 32 + 40 = 72, the place right behind the single tag.
    const int64_t tableAt = int64_t(body.size());
    Bytes entries;
    // An entry is the 40-byte header of the tag it describes followed by that tag's 64-bit offset,
    // 48 bytes in all. The size belongs to the described tag, and no payload is added here.
    auto entry = [&](int32_t id, int32_t size, int64_t offset) {
        Bytes e = tag(id, {5}, {}, size);
        put32(e, int32_t(offset));
        put32(e, int32_t(offset >> 32));
        entries.insert(entries.end(), e.begin(), e.end());
    };
    // This entry is right: the 278 tag does start at 32 and has 40 bytes.
    entry(278, 40, 32);
    // One byte less than a tag header, so reading the table stops at this entry.
    entry(273, 39, 32);
    entry(273, 400, 32);
    // The table tag states three entries and carries all three, so the table itself is whole and
    // just its contents are wrong.
    Bytes file = cat({body, tag(263, {3}, entries)});
    // The header was built before the position of the table was known, so the offset is put in
    // afterwards at byte 12.
    std::memcpy(file.data() + 12, &tableAt, 8);
    const std::string path = scratchPath("entries.tsimg");
    writeBytes(path, file);
    RIFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), nullptr).isOk());
    // Success although an entry was refused: a table that ends early is not reported, and
    // tagCount() is what shows it.
    ASSERT_TRUE(reader.ReadInfoTags(nullptr).isOk());
    EXPECT_EQ(reader.tagCount(), 1);
    RecordingCallback got;
    ASSERT_TRUE(reader.ParseOneTag(0, &got).isOk());
    EXPECT_EQ(got.frame, 5);
    ErrorCode outside = reader.ParseOneTag(1, &got);
    // The message comes from seekToEntry, while the location names the public method that was
    // called.
    EXPECT_STREQ(outside.first()->message, "Tag index 1, tag count 1");
    EXPECT_STREQ(outside.first()->location, "RIFile::ParseOneTag");
    EXPECT_TRUE(reader.Close().isOk());
}

// A single tag decodes with the compression of its own file's header.
TEST(RIFileRead, SingleTagsUseTheirFilesHeader) {
    const Bytes pixel = floats({0.1f, 0.2f, 0.3f});
    const std::string stored = scratchPath("stored.tsimg"), packed = scratchPath("packed.tsimg");
    writeBytes(stored, cat({fileHeader(0), tag(258, {2, 0, 0, 1, 1}, pixel)}));
    writeBytes(packed, cat({fileHeader(1), tag(258, {2, 0, 0, 1, 1}, deflated(pixel))}));
    // One reader is used for the three files on purpose. The order stored, packed, stored changes
    // the compression in both directions, so a setting left over from the previous file would
    // spoil the pixels or fail to inflate.
    RIFile reader;
    for (const std::string& path : {stored, packed, stored}) {
        ASSERT_TRUE(reader.Open(path.c_str(), nullptr).isOk());
        (void)reader.ReadInfoTags(nullptr);
        // The files have no table, so ReadInfoTags ends with an error after its walk. The count
        // shows that the one tag was found all the same.
        ASSERT_EQ(reader.tagCount(), 1);
        RecordingCallback got;
        ErrorCode error = reader.ParseOneTag(0, &got);
        ASSERT_TRUE(error.isOk()) << path << " " << error.toString().c_str();
        EXPECT_EQ(got.data[0][0].bytes, pixel) << path;
        (void)reader.Close();
    }
}

TEST(RIFileRead, NotesAreRewrittenOnlyInTheirOwnRoom) {
    // 1024 zero bytes with "old" at the front, the exact size that allows rewriting in place.
    Bytes note(1024, 0);
    std::memcpy(note.data(), "old", 3);
    const std::string path = scratchPath("note.tsimg");
    for (bool fullNote : {true, false}) {
        // The 278 tag behind the note is the witness. If 1024 bytes were written over a note of
        // 16, they would run across this tag, and its frame number would not come back as 9.
        const Bytes original =
            cat({fileHeader(1), tag(269, {}, fullNote ? note : Bytes(16, 'x')), tag(278, {9})});
        writeBytes(path, original);
        RIFile file;
        ASSERT_TRUE(file.OpenForUpdate(path.c_str(), nullptr).isOk());
        RecordingCallback got;
        // Not wanting the note sends the reader down its writing branch, which is why the file is
        // opened for update.
        got.wantNote = false;
        got.replacementNote = "new note";
        ASSERT_TRUE(file.ParseFile(&got).isOk());
        EXPECT_EQ(got.frame, 9) << fullNote;
        (void)file.stream()->Close();
        // Read after the stream is closed, so that what was written has reached the file.
        const Bytes after = readBytes(path);
        if (fullNote) {
            // The payload of the first tag starts at 32 + 40 = 72.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data()) + 72), "new note");
            EXPECT_EQ(after.size(), original.size());
        } else {
            // Nothing may change when the sizes differ, not even as much of the note as would have
            // fitted.
            EXPECT_EQ(after, original);
        }
    }
    // A note that is wanted is read.
    writeBytes(path, cat({fileHeader(1), tag(269, {}, note)}));
    RecordingCallback reader;
    ASSERT_TRUE(parseBytes(readBytes(path), reader).isOk());
    EXPECT_EQ(reader.note, "old");
}

TEST(RIFileRead, UnclosedFilesAreWalked) {
    const std::string path = scratchPath("unclosed.tsimg");
    {
        // The writer goes out of scope without a call to Close, which is how an interrupted file
        // comes about.
        RIFile file;
        ASSERT_TRUE(startFile(file, path.c_str(), nullptr, 2, 2));
        ASSERT_TRUE(file.WTCameraInfo(CameraInfo{}).isOk());
        ASSERT_TRUE(file.WTRenderRegion(RenderRegion{}).isOk());
        auto region = makeRegion(2, 2, {{kRegionFloat, 117, "z", 0}, {kRegionInt, 4, "id", 0}});
        ASSERT_TRUE(file.WTRegion(region.get(), -1, 0, 0, nullptr).isOk());
    }
    const Bytes bytes = readBytes(path);
    // The table offset at byte 12 is still zero, and that is what sends the reader to the walk.
    EXPECT_EQ(kxtest::int64At(bytes, 12), 0);
    RIFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), nullptr).isOk());
    int32_t types = 0;
    // The walk reports its end as -99 although the tags are whole; the index it built is still
    // usable, as the checks below show.
    EXPECT_EQ(reader.ReadInfoTags(&types).getCode(), -99);
    ASSERT_EQ(reader.tagCount(), 5);
    EXPECT_EQ(reader.getTag(1)->header.id, 264);
    EXPECT_EQ(reader.getTag(2)->header.id, 265);
    // The first tag is a bare header of 40 bytes, and the camera tag takes 144, its header plus
    // 104 bytes of camera data. With the file header the third tag starts at 216.
    EXPECT_EQ(reader.getTag(2)->offset, 32 + 40 + 144);
    EXPECT_EQ(types, kRegionFloat | kRegionInt);
    RecordingCallback got;
    // Tag 4 is the second channel, which has 2 x 2 integers and so 16 bytes.
    ASSERT_TRUE(reader.ParseOneTag(4, &got).isOk());
    EXPECT_EQ(got.data[1][0].bytes.size(), 16u);
}

TEST(RIFileRead, DamagedTailIsCutOnUpdate) {
    const std::string path = scratchPath("tail.tsimg");
    // 32 + 40 + 40 = 112 bytes, the length that the file must have again after each repair.
    const Bytes whole = cat({fileHeader(1), tag(256, {2, 2}), tag(278, {3})});
    // Both cuts leave less than a full tag header behind the whole part, 39 being the longest such
    // rest.
    for (size_t cut : {size_t(20), size_t(39)}) {
        Bytes damaged = cat({whole, tag(273, {100}, Bytes(100, 7))});
        damaged.resize(whole.size() + cut);
        writeBytes(path, damaged);
        RIFile file;
        ASSERT_TRUE(file.OpenForUpdate(path.c_str(), nullptr).isOk());
        const int32_t code = file.ReadInfoTags(nullptr).getCode();
        EXPECT_TRUE(code == -99 || code == -100) << code;
        EXPECT_EQ(file.tagCount(), 2);
        (void)file.stream()->Close();
        EXPECT_EQ(readBytes(path), whole);
    }
    // Now the header is whole, but it claims 140 bytes and 90 are there. The header can be read,
    // the seek to the next tag goes past the end, and the code is -100 and not -99.
    Bytes damaged = cat({whole, tag(273, {100}, Bytes(50, 7), 140)});
    writeBytes(path, damaged);
    RIFile file;
    ASSERT_TRUE(file.OpenForUpdate(path.c_str(), nullptr).isOk());
    EXPECT_EQ(file.ReadInfoTags(nullptr).getCode(), -100);
    (void)file.stream()->Close();
    // The damaged tag goes entirely, its readable header included.
    EXPECT_EQ(readBytes(path), whole);
}

// Every prefix of a real file is damage the readers report; none of them crashes.
TEST(RIFileRead, FileCutAtEveryByte) {
    // Channels of different element types, so that the cuts fall into several kinds of data as
    // well as into headers and into the table.
    auto region = makeRegion(6, 4,
                             {{kRegionColor, 126, "RGB color", 0},
                              {kRegionFloat, 117, "Z", 0},
                              {kRegionVector, 5, "Bumped Normals", 0},
                              {kRegionInt, 4, "id", 0}});
    for (bool compressed : {true, false}) {
        const std::string path = scratchPath("whole.tsimg");
        {
            RIFile file;
            file.setCompressChannels(compressed);
            ASSERT_TRUE(startFile(file, path.c_str(), nullptr, 6, 4));
            ASSERT_TRUE(file.WTChannelInfoFromRegion(region.get()).isOk());
            ASSERT_TRUE(file.WTCameraInfo(CameraInfo{}).isOk());
            ASSERT_TRUE(file.WTExtraAttributes("x=1").isOk());
            ASSERT_TRUE(file.WTRegion(region.get(), -1, 0, 0, nullptr).isOk());
            RendererInfoMap map;
            initRendererInfo(map);
            ASSERT_TRUE(file.WTZelkInfo(map).isOk());
            ASSERT_TRUE(file.Close().isOk());
        }
        const Bytes whole = readBytes(path);
        // The whole file has to parse first, with one thread and with three; otherwise the errors
        // expected below would prove nothing.
        RecordingCallback complete;
        ASSERT_TRUE(parseBytes(whole, complete).isOk());
        ASSERT_TRUE(parseBytes(whole, complete, 3).isOk());
        const std::string cutPath = scratchPath("cut.tsimg");
        // Both readers are used again for each cut, so state kept from a previous failure would
        // show up in a later round.
        RIFile single;
        RIFileMT threaded(nullptr, 3);
        // A cut exactly between two tags has to fail too. It does because the file was closed: its
        // header points at a table near the end, and a shorter file has lost that table or a part
        // of it.
        for (size_t n = 0; n < whole.size(); ++n) {
            // memory is given a pointer to these bytes, so the vector is declared first and
            // outlives it.
            Bytes cut(whole.begin(), whole.begin() + long(n));
            // Every cut from memory, every thirteenth also from a file on disk.
            PBufStream memory;
            memory.SetBuffer(cut.data(), int64_t(cut.size()));
            // Rounds 0, 13, 26 and so on also go through the file system, which keeps the run
            // short and still covers cuts in different places.
            const bool onDisk = n % 13 == 0;
            if (onDisk) writeBytes(cutPath, cut);
            for (RIFile* file : {&single, static_cast<RIFile*>(&threaded)}) {
                ASSERT_TRUE(memory.Open().isOk());
                ASSERT_TRUE(file->Open(nullptr, &memory).isOk());
                RecordingCallback got;
                // A cut file must be reported and not taken for a shorter one, whichever reader is
                // used.
                EXPECT_TRUE(file->ParseFile(&got).isError())
                    << "cut at " << n << (file == &single ? "" : " threaded");
                (void)file->Close();
                if (!onDisk) continue;
                ASSERT_TRUE(file->Open(cutPath.c_str(), nullptr).isOk());
                EXPECT_TRUE(file->ParseFile(&got).isError()) << "file cut at " << n;
                (void)file->Close();
            }
            // The indexed reader: whatever it finds, every entry decodes or fails cleanly.
            ASSERT_TRUE(memory.Open().isOk());
            ASSERT_TRUE(single.Open(nullptr, &memory).isOk());
            (void)single.ReadInfoTags(nullptr);
            RecordingCallback got;
            // The results are ignored because some tags are whole and others are not; the point is
            // that each index can be tried without a crash.
            for (int32_t i = 0; i < single.tagCount(); ++i) (void)single.ParseOneTag(i, &got);
            (void)single.Close();
        }
    }
}

// The fuzzer's seeds (fuzz/make_seeds.py lays them out byte by byte) are whole files.
TEST(RIFileRead, FuzzSeedsAreWholeFiles) {
    // A relative path, so the test has to be run from a folder two levels below the one that holds
    // tests.
    const std::string folder = "../../tests/data/fuzz/tsimg_fuzzer/";
    for (const char* name : {"seed_compressed.tsimg", "seed_stored.tsimg", "seed_unclosed.tsimg"}) {
        RecordingCallback got;
        // Two threads, so the seeds pass through the threaded reader.
        ErrorCode error = parseBytes(readBytes(folder + name), got, 2);
        ASSERT_TRUE(error.isOk()) << name << ": " << error.toString().c_str();
        EXPECT_EQ(got.width, 4) << name;
        EXPECT_EQ(got.frame, 7) << name;
        EXPECT_EQ(got.extra, "owner=seed;take=2") << name;
        EXPECT_EQ(got.names[0], "RGB color") << name;
        // Each channel that was announced has image data of its own.
        EXPECT_EQ(got.data.size(), got.names.size()) << name;
        EXPECT_EQ(got.camera.fieldOfView, 0.8f) << name;
    }
}

}  // namespace
}  // namespace TsUtils
