/*
 * Exercises the bitmap manager through its handles, using small image files that an external image
 * tool writes for each test. A typical test asks for a handle, loads it, looks at the buffer and
 * then releases the handle. What happened inside is read in two ways: by casting the handle to its
 * entry, which shows the user count and settings, and by counting lines in the fixture's log,
 * which shows how often a file was really decoded. The first tests cover one entry at a time, the
 * middle ones buffers shared by content hash, and the last two run many threads against one
 * manager.
 */
#include "sdkutils/bitmaps/bitmap_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/zelk/zelk_residency_manager.h"
#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/bitmap_manager_test.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/texbuf/texture_lookup.h"

namespace TsUtils {
namespace {

using kxtest::SharedLog;

class BitmapManagerTest : public ::testing::Test {
protected:
    // BitmapRequest holds a bare pointer, so the text is kept in the fixture rather than in the
    // caller's temporary string. The vector has no lock: call this before any worker thread
    // starts.
    BitmapRequest request(const std::string& file) {
        names.push_back(file);
        BitmapRequest r;
        r.fileName = names.back().c_str();
        return r;
    }
    // The fixture's manager is created without a log, so the lines the tests count arrive through
    // the log passed here. The entry remembers it: a later release, which takes no log, still
    // reports its unload there.
    ErrorCode load(BmpHandle* h) { return manager->loadBitmap(h, &residency, threads.get(), nullptr, &log); }
    std::string png(const char* name, const char* color = "1,0,0") {
        return kxtest::makeWithTool(name,
                                    std::string("--pattern constant:color=") + color + " 4x4 3 -d uint8");
    }
    // Stores the hash as text in the image description. It is not computed from the pixels, so two
    // files become partners just by being given the same 40 digits.
    std::string tiffWithHash(const char* name, const char* hash, const char* color = "0,1,0") {
        return kxtest::makeWithTool(name, std::string("--pattern constant:color=") + color +
                                              " 4x4 3 -d uint8 --attrib ImageDescription SHA-1=" + hash);
    }

    std::vector<std::string> names{};
    SharedLog log;
    ZelkResidencyManager residency;
    std::unique_ptr<ThreadManager> threads{newThreadManager()};
    // Declared last and so destroyed first: its entries and buffers may still refer to the log,
    // the residency manager and the threads when they are torn down.
    std::unique_ptr<DefaultBmpManager> manager{newDefaultBmpManager(nullptr, 0, nullptr)};
};

// The key is built from the file name, buffer kind, interpolation, window and Maya settings and
// the transfer. Filter type and layers are not part of it, so two requests that differ only there
// meet in one entry.
TEST_F(BitmapManagerTest, RequestsWithTheSameKeyShareOneEntry) {
    BitmapRequest a = request("/x/wood.png");
    a.filterType = 1;
    a.layer1 = "one";
    BitmapRequest b = a;
    b.filterType = 2;
    b.layer1 = "two";
    BmpHandle* ha = manager->getBitmapHandle(&a);
    EXPECT_EQ(manager->getBitmapHandle(&b), ha);
    EXPECT_EQ(static_cast<BufferInfo*>(ha)->filterType, 1) << "the first request's values stay";
    EXPECT_STREQ(static_cast<BufferInfo*>(ha)->layer1.c_str(), "one");
    // Each successful request adds a user, also when it finds an existing entry, and so needs its
    // own release.
    EXPECT_EQ(static_cast<BufferInfo*>(ha)->users, 2);
    // Gammas that print alike share; 2.21 does not.
    struct Case {
        float gamma;
        bool shared;
    } cases[] = {{2.2f, true}, {2.2000001f, true}, {2.21f, false}};
    BitmapRequest g = request("/x/g.png");
    g.transfer = {TransferSpec::kGamma, 2.2f};
    BmpHandle* hg = manager->getBitmapHandle(&g);
    for (const Case& c : cases) {
        BitmapRequest other = g;
        other.transfer.gamma = c.gamma;
        EXPECT_EQ(manager->getBitmapHandle(&other) == hg, c.shared) << c.gamma;
    }
    // A version-1 request still keys on its transfer fields, but the entry takes none.
    BitmapRequest old = request("/x/g.png");
    old.version = 1;
    old.transfer = {TransferSpec::kGamma, 2.2f};
    BmpHandle* ho = manager->getBitmapHandle(&old);
    EXPECT_EQ(ho, hg);
    // A name not seen before makes a fresh entry, which shows that the transfer of a version 1
    // request is used for the look-up but not copied into the entry.
    BitmapRequest v1 = request("/x/v1.png");
    v1.version = 1;
    v1.transfer = {TransferSpec::kSRGB, 1.0f};
    EXPECT_EQ(static_cast<BufferInfo*>(manager->getBitmapHandle(&v1))->transfer.mode, TransferSpec::kNone);
    BitmapRequest none;
    EXPECT_EQ(manager->getBitmapHandle(&none), nullptr);
    // Everything is null here, so the handle has to be rejected before any other argument is used.
    ErrorCode err = manager->loadBitmap(nullptr, nullptr, nullptr, nullptr, nullptr);
    char text[128];
    err.toString(text, sizeof text);
    EXPECT_STREQ(text, "[DefaultBmpManager::loadBitmap] -1: Invalid handle");
}

TEST_F(BitmapManagerTest, LoadsOnceAndUnloadsWithTheLastUser) {
    const std::string file = png("once.png");
    BitmapRequest r = request(file);
    BmpHandle* h = manager->getBitmapHandle(&r);
    ASSERT_TRUE(load(h).isOk());
    ASSERT_NE(manager->getBuffer(h), nullptr);
    EXPECT_EQ(manager->getBuffer(h)->getWidth(), 4);
    EXPECT_EQ(log.count("Bitmap file \"" + file + "\" loaded."), 1);
    // Success is also the answer when there was nothing left to do; only the log count tells the
    // two cases apart.
    EXPECT_TRUE(load(h).isOk());
    EXPECT_EQ(log.count("\" loaded."), 1) << "a second load reads nothing";
    // The last user's release unloads; the entry stays for the next request.
    manager->releaseBitmapHandle(h);
    // The handle may still be used after its last release only because the request carried no user
    // data, so the entry outlives its users.
    EXPECT_EQ(manager->getBuffer(h), nullptr);
    EXPECT_EQ(log.count("Bitmap file \"" + file + "\" unloaded."), 1);
    EXPECT_EQ(manager->entryCount(), 1);
    EXPECT_EQ(manager->getBitmapHandle(&r), h);
    ASSERT_TRUE(load(h).isOk());
    EXPECT_EQ(log.count("\" loaded."), 2);
    manager->releaseBitmapHandle(h);
    // With user data the entry goes with its last user.
    int tag = 0;
    r.userData = &tag;
    BitmapRequest u = request(png("user.png"));
    u.userData = &tag;
    BmpHandle* hu = manager->getBitmapHandle(&u);
    // Two entries: the one from the first half of the test is still filed although it has no
    // users.
    EXPECT_EQ(manager->entryCount(), 2);
    manager->releaseBitmapHandle(hu);
    // The handle points to a deleted entry now, so only the table's count can be checked.
    EXPECT_EQ(manager->entryCount(), 1);
}

// The entry remembers a failed attempt as done, so a missing file is reported once and not again
// by each later load.
TEST_F(BitmapManagerTest, AFailedLoadIsNotRepeated) {
    BitmapRequest r = request(kxtest::scratchPath("missing.png"));
    BmpHandle* h = manager->getBitmapHandle(&r);
    ErrorCode err = load(h);
    EXPECT_EQ(err.getCode(0), 2);
    EXPECT_EQ(log.count("Bitmap file \"" + std::string(r.fileName) + "\" failed to load: "), 1);
    // Success here does not mean there is a buffer. A caller that needs one has to check getBuffer
    // for null.
    EXPECT_TRUE(load(h).isOk());
    EXPECT_EQ(log.count("failed to load"), 1);
    manager->releaseBitmapHandle(h);
}

TEST_F(BitmapManagerTest, CachedBitmapsStayUnlessTheirFileChanged) {
    manager.reset(newDefaultBmpManager(nullptr, 1, nullptr));
    const std::string file = png("cached.png");
    BitmapRequest r = request(file);
    BmpHandle* h = manager->getBitmapHandle(&r);
    ASSERT_TRUE(load(h).isOk());
    manager->releaseBitmapHandle(h);
    EXPECT_NE(manager->getBuffer(h), nullptr);
    // Finds the same entry, so h stays the right handle, and the kept buffer needs no new load.
    manager->getBitmapHandle(&r);
    png("cached.png", "0,0,1");
    // The rewritten file may have the same size and a time very close to the first one. A date far
    // in the past makes the difference from the recorded time certain.
    kxtest::runCommand("touch -d '2001-01-01' " + kxtest::quote(file), nullptr);
    manager->releaseBitmapHandle(h);
    EXPECT_EQ(manager->getBuffer(h), nullptr) << "touched on disk";
    // checkBitmapFiles unloads what changed.
    manager->getBitmapHandle(&r);
    // This load records the 2001 date, which the next touch then changes to 2002.
    ASSERT_TRUE(load(h).isOk());
    kxtest::runCommand("touch -d '2002-01-01' " + kxtest::quote(file), nullptr);
    manager->checkBitmapFiles();
    // The handle still has a user, yet its buffer is gone: a holder has to load again after a
    // check before it reads the buffer.
    EXPECT_EQ(manager->getBuffer(h), nullptr);
    manager->releaseBitmapHandle(h);
}

TEST_F(BitmapManagerTest, AutomaticTransferByNameThenFormat) {
    // The name is tried before the format, and within the name the raw marker wins:
    // wall_lin_srgb.png contains both and becomes raw. Names without a marker fall back to the
    // format, sRGB for the 8-bit PNG and raw for the half-float EXR.
    struct Case {
        std::string file;
        const char* text;
        bool curve;
    } cases[] = {
        {png("wall_lin_srgb.png"), "resolved to raw based on file name substring", false},
        {png("wall_srgb.png"), "resolved to sRGB based on file name substring", true},
        {png("plain.png"), "resolved to sRGB based on file format", true},
        {kxtest::makeWithTool("plain.exr", "--pattern constant:color=1,0,0 4x4 3 -d half"),
         "resolved to raw based on file format", false},
    };
    for (const Case& c : cases) {
        BitmapRequest r = request(c.file);
        r.transfer = {TransferSpec::kAutomatic, 1.0f};
        BmpHandle* h = manager->getBitmapHandle(&r);
        ASSERT_TRUE(load(h).isOk()) << c.file;
        EXPECT_EQ(log.count("Auto transfer function for file \"" + c.file + "\" " + c.text), 1) << c.file;
        EXPECT_EQ(static_cast<BufferInfo*>(h)->curve != nullptr, c.curve) << c.file;
        // The outcome shows only in the curve. The mode stays automatic, so the entry still states
        // what was asked for and not what it was resolved to.
        EXPECT_EQ(static_cast<BufferInfo*>(h)->transfer.mode, TransferSpec::kAutomatic);
        manager->releaseBitmapHandle(h);
    }
    EXPECT_EQ(manager->curveCount(), 0) << "released with their entries";
}

TEST_F(BitmapManagerTest, TransferCurvesAreSharedByMode) {
    // A gamma this close to one changes nothing visible, so no curve is made. Null therefore means
    // no conversion and is not an error.
    const TransferSpec nearOne{TransferSpec::kGamma, 1.0000005f};
    EXPECT_EQ(manager->getTransferCurve(&nearOne), nullptr);
    const TransferSpec srgb{TransferSpec::kSRGB, 1.0f};
    TransferCurve* a = manager->getTransferCurve(&srgb);
    TransferCurve* b = manager->getTransferCurve(&srgb);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // One object with two references: each successful get must be matched by a release, and the
    // second release removes the curve from the table.
    EXPECT_EQ(a->referenceCount(), 2);
    manager->releaseTransferCurve(a);
    manager->releaseTransferCurve(b);
    EXPECT_EQ(manager->curveCount(), 0);
}

// Load order decides the roles: the first file loaded owns the buffer, and the second finds it by
// hash and only refers to it.
TEST_F(BitmapManagerTest, FilesWithOneStoredHashAreDecodedOnce) {
    const char* hash = "0123456789abcdef0123456789abcdef01234567";
    const std::string first = tiffWithHash("first.tif", hash);
    const std::string second = tiffWithHash("second.tif", hash);
    BitmapRequest ra = request(first), rb = request(second);
    BmpHandle* a = manager->getBitmapHandle(&ra);
    BmpHandle* b = manager->getBitmapHandle(&rb);
    ASSERT_TRUE(load(a).isOk());
    ASSERT_TRUE(load(b).isOk());
    EXPECT_EQ(manager->getBuffer(b), manager->getBuffer(a));
    EXPECT_EQ(manager->getReferencedHandle(b), a);
    EXPECT_EQ(log.count("Bitmap file \"" + second + "\" references \"" + first + "\"."), 1);
    // One user is the handle from the request, the other is the partner's reference. Unloading the
    // second file gives back just that reference, so the count returns to 1 and the buffer stays.
    EXPECT_EQ(static_cast<BufferInfo*>(a)->users, 2);
    manager->unloadBitmap(b);
    EXPECT_EQ(log.count("Bitmap file \"" + first + "\" unreferenced by \"" + second + "\"."), 1);
    EXPECT_EQ(static_cast<BufferInfo*>(a)->users, 1);
    EXPECT_NE(manager->getBuffer(a), nullptr);
    // Another kind or Maya setting shares nothing.
    BitmapRequest rc = request(second);
    // The setting is part of the key, so this is a new entry for the same file. Its hash matches
    // the first file's too, but a buffer made under another Maya setting must not be shared, and
    // the file is decoded again.
    rc.mayaFlag = 1;
    BmpHandle* c = manager->getBitmapHandle(&rc);
    ASSERT_TRUE(load(c).isOk());
    EXPECT_EQ(manager->getReferencedHandle(c), nullptr);
    EXPECT_NE(manager->getBuffer(c), manager->getBuffer(a));
}

TEST_F(BitmapManagerTest, APartnerThatGoesDuringAnUnloadOfAllLeavesTheTableAfterTheWalk) {
    const char* hash = "1111111111222222222233333333334444444444";
    int tag = 0;
    BitmapRequest ra = request(tiffWithHash("owner.tif", hash)),
                  rb = request(tiffWithHash("sharer.tif", hash));
    // With user data the owner's entry is deleted along with its last user. Its count goes from 2
    // after both loads to 1 when its handle is released, and to 0 when the sharer lets go.
    ra.userData = &tag;
    BmpHandle* a = manager->getBitmapHandle(&ra);
    BmpHandle* b = manager->getBitmapHandle(&rb);
    ASSERT_TRUE(load(a).isOk());
    ASSERT_TRUE(load(b).isOk());
    ASSERT_EQ(manager->getReferencedHandle(b), a);
    manager->releaseBitmapHandle(a);  // the sharer keeps it
    EXPECT_EQ(manager->entryCount(), 2);
    // Unloading the sharer lets go of the owner's last user while the table is walked.
    manager->unloadAllBitmaps(0);
    EXPECT_EQ(manager->entryCount(), 1);
    EXPECT_EQ(manager->getBuffer(b), nullptr);
    manager->releaseBitmapHandle(b);
}

TEST_F(BitmapManagerTest, APartnerWithoutABufferIsLetGo) {
    // tsimg buffers are not made here: a partner of that kind has no buffer.
    const char* hash = "fedcba9876543210fedcba9876543210fedcba98";
    BitmapRequest ra = request(tiffWithHash("img1.tif", hash)), rb = request(tiffWithHash("img2.tif", hash));
    ra.bufferKind = rb.bufferKind = 3;
    BmpHandle* a = manager->getBitmapHandle(&ra);
    BmpHandle* b = manager->getBitmapHandle(&rb);
    EXPECT_TRUE(load(a).isError());
    EXPECT_TRUE(load(b).isError());
    EXPECT_EQ(manager->getReferencedHandle(b), nullptr);
    // The second load finds the first entry by its hash, sees no buffer to share and must return
    // the reference it took. A leftover count would keep the first entry from ever losing its last
    // user.
    EXPECT_EQ(static_cast<BufferInfo*>(a)->users, 1);
    EXPECT_EQ(log.count("failed to load"), 2);
}

TEST_F(BitmapManagerTest, SummedAreaTableRequestsGetSummedAreaTableBuffers) {
    // 2 x 2 with alpha: red, green on top; blue, white below. 8-bit files with alpha keep their
    // bytes, all others become floats.
    const std::string png =
        kxtest::makeWithTool("sat.png",
                             "--create 2x2 4 --fill:color=1,0,0,1 1x1+0+0 --fill:color=0,1,0,1 1x1+1+0 "
                             "--fill:color=0,0,1,1 1x1+0+1 --fill:color=1,1,1,1 1x1+1+1 -d uint8");
    struct Case {
        std::string file;
        const char* type;
    } cases[] = {
        {png, "SATBmpFloatBuf<RBG32Bmp>"},
        {kxtest::makeWithTool("rgb.png", "--pattern constant:color=0.5,0.5,0.5 2x2 3 -d uint8"),
         "SATBmpFloatBuf<AColorBmp>"},
        {kxtest::makeWithTool("sat.exr", "--pattern constant:color=0.5,0.5,0.5 2x2 3 -d float"),
         "SATBmpFloatBuf<AColorBmp>"},
        {kxtest::makeWithTool("sat.hdr", "--pattern constant:color=0.5,0.5,0.5 2x2 3"),
         "SATBmpFloatBuf<RGBE32Bmp>"},
    };
    for (const Case& c : cases) {
        BitmapRequest r = request(c.file);
        r.bufferKind = 2;
        BmpHandle* h = manager->getBitmapHandle(&r);
        ASSERT_TRUE(load(h).isOk()) << c.file;
        BmpFloatBuf* b = manager->getBuffer(h);
        ASSERT_NE(b, nullptr);
        char name[64];
        EXPECT_STREQ(b->getTypeName(name, sizeof name), c.type);
        manager->releaseBitmapHandle(h);
    }
    // The table is built by the load: the whole image's mean, and one texel's colour.
    BitmapRequest r = request(png);
    r.bufferKind = 2;
    BmpHandle* h = manager->getBitmapHandle(&r);
    ASSERT_TRUE(load(h).isOk());
    BmpFloatBuf* b = manager->getBuffer(h);
    AColor c;
    const float centre[2] = {0.5f, 0.5f}, whole[2] = {1, 1}, none[2] = {0, 0}, bottomLeft[2] = {0.25f, 0.25f};
    // A filter as wide as the image averages all four texels. Red comes from the red and the white
    // one, (1 + 0 + 0 + 1) / 4 = 0.5, and green and blue work out the same way.
    b->getTrilinearColor(c, centre, whole, 0);
    EXPECT_NEAR(c.r, 0.5f, 1e-6f);
    EXPECT_NEAR(c.g, 0.5f, 1e-6f);
    EXPECT_NEAR(c.b, 0.5f, 1e-6f);
    // A filter of zero width reads a single texel. The v axis runs upwards while the file's rows
    // run downwards, so (0.25, 0.25) is the blue texel of the bottom row.
    b->getTrilinearColor(c, bottomLeft, none, 0);
    EXPECT_NEAR(c.b, 1.0f, 1e-6f);
    EXPECT_NEAR(c.r, 0.0f, 1e-6f);
    // An sRGB request reads the 8-bit file through the curve.
    BitmapRequest srgb = request(png);
    srgb.bufferKind = 2;
    srgb.transfer = {TransferSpec::kSRGB, 1.0f};
    const std::string half =
        kxtest::makeWithTool("grey.png", "--pattern constant:color=0.5,0.5,0.5 1x1 3 -d uint8");
    srgb.fileName = half.c_str();
    BmpHandle* hs = manager->getBitmapHandle(&srgb);
    ASSERT_TRUE(load(hs).isOk());
    // Half grey is stored as 128 in 8 bits, about 0.502, and the sRGB curve takes it to about
    // 0.216. The expected value comes from the entry's own curve, so the limit of 0.3 below is
    // what proves that the curve darkens at all.
    AColor want = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
    static_cast<BufferInfo*>(hs)->curve->apply(want);
    manager->getBuffer(hs)->getNearestColor(c, centre, 0);
    EXPECT_NEAR(c.r, want.r, 1e-4f);
    EXPECT_LT(c.r, 0.3f) << "decoded from sRGB";

    // A file whose data window is the lower right quarter of its display window: with the
    // file's windows the look-ups go through the display window, without them the data fill
    // the texture space.
    const std::string windowed = kxtest::makeWithTool(
        "windowed.exr", "--pattern constant:color=1,0,0 2x2 3 -d float --origin +2+2 --fullsize 4x4+0+0");
    // The data cover columns and rows 2 to 3 of a 4 x 4 display window, which is u from 0.5 to 1
    // and v from 0 to 0.5. The point (0.25, 0.75) is outside and reads black with the windows, but
    // red without them, when the data are stretched over the whole space.
    for (int32_t useWindows : {1, 0}) {
        BitmapRequest w = request(windowed);
        w.bufferKind = 2;
        w.useWindows = useWindows;
        BmpHandle* hw = manager->getBitmapHandle(&w);
        ASSERT_TRUE(load(hw).isOk());
        BmpFloatBuf* bw = manager->getBuffer(hw);
        ASSERT_NE(bw, nullptr);
        const float inData[2] = {0.75f, 0.25f}, outsideData[2] = {0.25f, 0.75f}, quarter[2] = {0.25f, 0.25f};
        const std::string what = "useWindows " + std::to_string(useWindows);
        EXPECT_NEAR(bw->getNearestColor(c, inData, 0).r, 1.0f, 1e-6f) << what;
        EXPECT_NEAR(bw->getNearestColor(c, outsideData, 0).r, useWindows ? 0.0f : 1.0f, 1e-6f) << what;
        // The filter spans u 0.625 to 0.875 and v 0.125 to 0.375, fully inside the data, so no
        // black is mixed in and both settings give full red.
        EXPECT_NEAR(bw->getTrilinearColor(c, inData, quarter, 0).r, 1.0f, 1e-5f) << what;
        manager->releaseBitmapHandle(hw);
    }
}

TEST_F(BitmapManagerTest, TiledFilesLoadTheirTilesThroughTheResidencyManagerFromThePool) {
    const std::string path = kxtest::scratchPath("tiled.exr");
    std::string out;
    ASSERT_EQ(
        kxtest::runCommand("oiiotool --nosoftwareattrib --pattern checker:width=8:height=8 128x64 4 -d half "
                           "--tile 32 32 -otex " +
                               kxtest::quote(path),
                           &out),
        0)
        << out;
    BitmapRequest r = request(path);
    BmpHandle* h = manager->getBitmapHandle(&r);
    ASSERT_TRUE(load(h).isOk());
    BmpFloatBuf* b = manager->getBuffer(h);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isTiled());
    EXPECT_EQ(residency.loadCount(), 0) << "the header only";
    AColor c;
    // Ten look-ups from 0.05 to 0.95 cross all four tile columns of the 128 texel wide image. Each
    // has to return a colour at once, so a missing tile is loaded within the look-up.
    for (float u = 0.05f; u < 1.0f; u += 0.1f) {
        const float uv[2] = {u, 0.3f};
        b->sampleBaseLevel(c, uv, 0);
        EXPECT_FALSE(isNoData(c));
    }
    EXPECT_GT(residency.loadCount(), 0);
    // Every access opened by a look-up has been closed again; one left open would pin its tile.
    EXPECT_EQ(residency.openAccessCount(), 0);
    // 32 x 32 texels of four half-float channels at 2 bytes each, 8 bytes a texel and 8192 bytes a
    // tile. The pool keeps its slabs by tile size, so the count has to be asked for with exactly
    // this number.
    const int64_t tileBytes = 32 * 32 * 8;
    EXPECT_GT(manager->tilePool().slabCount(tileBytes), 0) << "tiles come from the manager's pool";
    // The last user's release frees the buffer: its resources and tiles go back.
    manager->releaseBitmapHandle(h);
    EXPECT_EQ(manager->getBuffer(h), nullptr);
    EXPECT_EQ(residency.resourceCount(), 0);
    EXPECT_EQ(residency.residentBytes(), 0);
    EXPECT_EQ(manager->tilePool().slabCount(tileBytes), 0);
}

// An abort is not remembered like a missing file: the entry stays unloaded, so the next load reads
// the file and does not answer success without a buffer.
TEST_F(BitmapManagerTest, AnAbortedRenderLeavesTheBitmapForTheNextLoad) {
    BitmapRequest r = request(png("aborted.png"));
    BmpHandle* h = manager->getBitmapHandle(&r);
    log.aborted = 1;
    EXPECT_TRUE(load(h).isError());
    EXPECT_EQ(manager->getBuffer(h), nullptr);
    log.aborted = 0;
    ASSERT_TRUE(load(h).isOk());
    EXPECT_NE(manager->getBuffer(h), nullptr);
}

// With the option set, a missing file also asks the log to abort the render, on top of the error
// that the load returns.
TEST_F(BitmapManagerTest, AMissingAssetCanAbortTheRender) {
    manager->setAbortOnMissingAsset(1);
    BitmapRequest r = request(kxtest::scratchPath("gone.png"));
    EXPECT_TRUE(load(manager->getBitmapHandle(&r)).isError());
    EXPECT_EQ(log.count("Missing asset \"" + std::string(r.fileName) + "\"; aborting render"), 1);
    EXPECT_EQ(log.aborts, 1);
}

TEST_F(BitmapManagerTest, CreationMessage) {
    kxtest::MessageLog created;
    // The variable may be set in the environment the tests run in, and the lines are compared
    // exactly. It is removed again at the end so that later tests do not see it.
    unsetenv("ZELK_MAX_OPEN_FILES");
    delete newDefaultBmpManager(&created, 0, nullptr);
    setenv("ZELK_MAX_OPEN_FILES", "64", 1);
    delete newDefaultBmpManager(&created, 0, nullptr);
    unsetenv("ZELK_MAX_OPEN_FILES");
    EXPECT_EQ(created.lines, (std::vector<std::string>{"Bitmap manager created.",
                                                       "Bitmap manager created, ZELK_MAX_OPEN_FILES=64"}));
    DefaultBmpManager m(nullptr, 0, nullptr);
    // The cast relies on the ID: the call returns the common base type, and the ID asked for tells
    // which interface is behind it.
    auto* base = static_cast<SceneBasePathInterface*>(m.newInterface(kSceneBasePathInterfaceID));
    ASSERT_NE(base, nullptr);
    base->setSceneBasePath(CharString("/scene"));
    EXPECT_STREQ(base->getSceneBasePath().c_str(), "/scene");
}

TEST_F(BitmapManagerTest, ManyThreadsDecodeOneFileOnce) {
    BitmapRequest r = request(png("shared.png"));
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    // Sized before the threads start, so each one writes only its own slot and no lock is needed.
    // The slots are read after all threads have joined.
    std::vector<BmpHandle*> handles(32);
    for (int i = 0; i < 32; ++i)
        workers.emplace_back([&, i] {
            handles[i] = manager->getBitmapHandle(&r);
            if (load(handles[i]).isError()) ++failures;
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(failures, 0);
    // One thread decodes while the others either wait for the entry or find it loaded already.
    EXPECT_EQ(log.count("\" loaded."), 1);
    for (BmpHandle* h : handles) EXPECT_EQ(h, handles[0]);
    EXPECT_EQ(static_cast<BufferInfo*>(handles[0])->users, 32);
}

// Six files share one hash, so loads keep looking for partners while other threads unload them.
// Taking the table lock while holding an entry lock anywhere on these paths could make the test
// hang here.
TEST_F(BitmapManagerTest, PartnersLoadAndUnloadAcrossThreadsWithoutDeadlock) {
    const char* hash = "aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd";
    std::vector<BitmapRequest> requests;
    for (int i = 0; i < 6; ++i)
        requests.push_back(request(tiffWithHash(("p" + std::to_string(i) + ".tif").c_str(), hash)));
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Thread 0 starts with file 0 and thread 7 with file 1, and each moves on by one
                // file a round, so owners and sharers keep changing places.
                BmpHandle* h = manager->getBitmapHandle(&requests[(t + round) % requests.size()]);
                // The result is ignored on purpose: another thread may unload the bitmap right
                // after the load, so nothing about its buffer can be expected here.
                load(h);
                if (round % 5 == 0) manager->checkBitmapFiles();
                if (round % 7 == 0) manager->unloadAllBitmaps(0);
                manager->releaseBitmapHandle(h);
            }
        });
    for (std::thread& t : workers) t.join();
    // All handles have been released by now, which matters because this call deletes the entries
    // too and leaves any handle still held dangling.
    manager->unloadAllBitmaps(1);
    EXPECT_EQ(manager->entryCount(), 0);
}

}  // namespace
}  // namespace TsUtils
