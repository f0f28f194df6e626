/*
 * Checks how the mip-mapped buffers are made, configured, filled and destroyed, on an in-memory, a
 * TIFF and an OpenEXR form. One table of pixel types carries the expected flags, interpolation and
 * transfer rule, and three tests build a buffer from each row through a factory function with a
 * common signature. The remaining tests pick single types and follow state that outlives a call:
 * the weight table flag, the live count and shared thread manager of an instantiation, and the
 * registrations at a counting residency manager. That class state is static, so the tests that
 * expect a zero count or a null manager rely on earlier tests having destroyed their buffers.
 */
#include "sdkutils/texbuf/mip_map_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/mip_buffer_fakes_test.h"

namespace TsUtils {
namespace {

using MemRGB32 = MipMapBuffer<RGB32Bmp, 0>;
using TiledRGB32 = MipMapBuffer<RGB32Bmp, 1>;
using MemRGB24 = MipMapBuffer<RGB24Bmp, 0>;
using MemMonoU8 = MipMapBuffer<MonoU8Bmp, 0>;
using MemRGB64 = MipMapBuffer<RGB64Bmp, 0>;

using MakeBuffer = MipMapBufferBase* (*)(TransferCurve* curve, int32_t srgb);

template <class T>
MipMapBufferBase* makeMemory(TransferCurve* curve, int32_t srgb) {
    return new MipMapBmpBuf<T>(nullptr, curve, srgb);
}
// The buffer takes ownership of the fake file and deletes it in the leaf destructor, so no test
// frees it. The params can be local, since the constructor passes on only the values in them.
template <class T>
MipMapBufferBase* makeTif(TransferCurve* curve, int32_t srgb) {
    BufferCreateParams params;
    params.transferCurve = curve;
    return new MipMapTIFBuf<T>(params, new FakeTiledFile({{8, 8}}, 4), srgb);
}
// The second parameter is there only to fit MakeBuffer. The OpenEXR constructor takes no sRGB
// argument and passes 0 to its base.
template <class T>
MipMapBufferBase* makeExr(TransferCurve* curve, int32_t) {
    BufferCreateParams params;
    params.transferCurve = curve;
    return new MipMapEXRBuf<T>(params, new FakeTiledFile({{8, 8}}, 4));
}

// What attaching a curve does to a type. kKeep stores the curve but sets neither converter nor
// table and leaves hasTransfer 0; kNoTable sets the converter alone; kTable8 and kTable16 add the
// values of the curve's lookup table 1 or 2.
enum Rule { kKeep, kNoTable, kTable8, kTable16 };

struct TypeCase {
    const char* typeName;  // as getTypeName prints it
    MakeBuffer make;
    // Bit 0 marks float texels and bit 1 a single channel, so MonoFPBmp has 1 + 2 = 3 and an
    // integer colour type 0.
    int32_t flags;          // without srgbByFormat
    int32_t interpolation;  // what a requested 3 becomes
    Rule rule;
};

// One type becomes two rows, in memory and TIFF, with the same expectations, because these facts
// come from the pixel type and not from the storage.
#define KX_CASE(T, name, flags, interp, rule) \
    {name, &makeMemory<T>, flags, interp, rule}, { name, &makeTif<T>, flags, interp, rule }
// Names are compared as literal text, so the row of RGB32Bmp expects RBG32Bmp. The shared-exponent
// types have a memory row only, as they are not among the tiled types, and the OpenEXR rows cover
// the six types that MipMapEXRBuf is instantiated for. A new pixel type needs a row here to be
// covered by the table-driven tests.
const TypeCase kMemoryAndTiff[] = {
    KX_CASE(AColorBmp, "AColorBmp", 1, 0, kKeep),
    KX_CASE(HalfBmp, "HalfBmp", 1, 0, kNoTable),
    KX_CASE(MonoFPBmp, "MonoFPBmp", 3, 0, kKeep),
    KX_CASE(MonoFPBmpMaya, "MonoFPBmpMaya", 3, 0, kKeep),
    KX_CASE(MonoHalfBmp, "MonoHalfBmp", 3, 0, kNoTable),
    KX_CASE(MonoHalfBmpMaya, "MonoHalfBmpMaya", 3, 0, kNoTable),
    KX_CASE(MonoS8Bmp, "MonoS8Bmp", 2, 1, kNoTable),
    KX_CASE(MonoS8BmpMaya, "MonoS8BmpMaya", 2, 1, kNoTable),
    KX_CASE(MonoU8Bmp, "MonoU8Bmp", 2, 1, kTable8),
    KX_CASE(MonoU8BmpMaya, "MonoU8BmpMaya", 2, 1, kTable8),
    KX_CASE(RGB24Bmp, "RGB24Bmp", 0, 1, kTable8),
    KX_CASE(RGB24BmpMaya, "RGB24BmpMaya", 0, 1, kTable8),
    KX_CASE(RGB24BmpMayaSigned, "RGB24BmpMayaSigned", 0, 1, kNoTable),
    KX_CASE(RGB24BmpSigned, "RGB24BmpSigned", 0, 1, kNoTable),
    KX_CASE(RGB32Bmp, "RBG32Bmp", 0, 1, kTable8),
    KX_CASE(RGB32BmpSigned, "RBG32BmpSigned", 0, 1, kNoTable),
    KX_CASE(RGB64Bmp, "RGB64Bmp", 0, 1, kTable16),
    KX_CASE(RGB64BmpSigned, "RGB64BmpSigned", 0, 1, kNoTable),
    {"RGBE32BmpMaya", &makeMemory<RGBE32Bmp<1>>, 1, 0, kKeep},
    {"RGBE32Bmp", &makeMemory<RGBE32Bmp<0>>, 1, 0, kKeep},
    {"AColorBmp", &makeExr<AColorBmp>, 1, 0, kKeep},
    {"HalfBmp", &makeExr<HalfBmp>, 1, 0, kNoTable},
    {"MonoFPBmp", &makeExr<MonoFPBmp>, 3, 0, kKeep},
    {"MonoFPBmpMaya", &makeExr<MonoFPBmpMaya>, 3, 0, kKeep},
    {"MonoHalfBmp", &makeExr<MonoHalfBmp>, 3, 0, kNoTable},
    {"MonoHalfBmpMaya", &makeExr<MonoHalfBmpMaya>, 3, 0, kNoTable},
};
#undef KX_CASE

// Cuts the printed name at the template bracket: MipMapTIFBuf<HalfBmp> gives MipMapTIFBuf. The
// tests use it to tell the three leaf classes apart through a base pointer.
std::string className(MipMapBufferBase* b) {
    char text[50];
    std::string name = b->getTypeName(text, sizeof text);
    return name.substr(0, name.find('<'));
}

TEST(MipMapBuffer, NewBuffersAreEmptyWithTheirTypesFacts) {
    for (const TypeCase& c : kMemoryAndTiff) {
        std::unique_ptr<MipMapBufferBase> b(c.make(nullptr, 0));
        const std::string cls = className(b.get());
        SCOPED_TRACE(cls + " " + c.typeName);
        EXPECT_EQ(b->getWidth(), 0);
        EXPECT_EQ(b->getHeight(), 0);
        EXPECT_EQ(b->queryWidth(7), 0);
        EXPECT_EQ(b->getNumLevels(), 0);
        EXPECT_EQ(b->getLevelPixelCounts(), nullptr);
        EXPECT_EQ(b->getLevelWidths(), nullptr);
        EXPECT_EQ(b->getLevelHeights(), nullptr);
        EXPECT_EQ(b->getScale(), 1.0f);
        EXPECT_EQ(b->getReserved(), 0);
        EXPECT_EQ(b->getMemoryUsage(), 0);
        // -1 is the value before any limit applies; a tiled buffer sets minLevel from
        // maxResolution only in initMipLevels, which has not run here.
        EXPECT_EQ(b->minLevel, -1);
        EXPECT_EQ(b->filterParams.blur, 1.0f);
        EXPECT_EQ(b->filterParams.sharpness, 2.0f);
        EXPECT_EQ(b->filterParams.maxAnisotropy, 16.0f);
        EXPECT_EQ(b->filterParams.singleLevel, 0);
        EXPECT_EQ(b->gaussRadius, 1.0f);
        EXPECT_EQ(b->gaussTable.growthStep(), 100);
        EXPECT_EQ(b->isTiled(), cls != "MipMapBmpBuf");
        // In memory this is a constant success; a tiled buffer goes through its fake file.
        EXPECT_TRUE(b->readTiledHeader().isOk());

        char text[50];
        EXPECT_EQ(std::string(b->getTypeName(text, sizeof text)), cls + "<" + c.typeName + ">");
        // Bit 2 follows the constructor, except on OpenEXR buffers.
        EXPECT_EQ(b->getPixelFormatFlags(), c.flags);
        std::unique_ptr<MipMapBufferBase> srgb(c.make(nullptr, 1));
        // Asking for sRGB adds 4, so an RGB24Bmp in memory goes from 0 to 4 and a MonoU8Bmp from 2
        // to 6. MipMapEXRBuf masks the bit out.
        EXPECT_EQ(srgb->getPixelFormatFlags(), cls == "MipMapEXRBuf" ? c.flags : c.flags | 4);

        // Only 3 is translated, to 1 for integer texels and 0 for float ones. Other values, even
        // 7, are stored as given.
        b->setInterpolation(3);
        EXPECT_EQ(b->interpolation, c.interpolation);
        b->setInterpolation(2);
        EXPECT_EQ(b->interpolation, 2);
        b->setInterpolation(7);
        EXPECT_EQ(b->interpolation, 7);
    }
}

// Runs each type with a gamma curve through the constructor, then detaches and attaches again with
// setTransferCurve. The curve is declared before the buffers, which keep a bare pointer to it, so
// it outlives them.
TEST(MipMapBuffer, TransferRuleByPixelType) {
    std::unique_ptr<TransferCurve> curve(makeTransferCurve({TransferSpec::kGamma, 2.2f}));
    for (const TypeCase& c : kMemoryAndTiff) {
        SCOPED_TRACE(c.typeName);
        std::unique_ptr<MipMapBufferBase> b(c.make(curve.get(), 0));
        // A reference, so the checks after setTransferCurve see the changed state.
        const TexelTransfer& t = b->transfer;
        // The curve is remembered even for kKeep types, which do not apply it; hasTransfer tells
        // the two situations apart.
        EXPECT_EQ(t.transferCurve, curve.get());
        EXPECT_EQ(t.hasTransfer, c.rule == kKeep ? 0 : 1);
        EXPECT_EQ(t.transferConverter, c.rule == kKeep ? nullptr : curve->getConverter());
        const TransferLookupTable* table = c.rule == kTable8    ? curve->getLookupTable(1)
                                           : c.rule == kTable16 ? curve->getLookupTable(2)
                                                                : nullptr;
        EXPECT_EQ(t.transferTable, table ? table->values : nullptr);
        // setTransferCurve applies the same rule; null detaches everything.
        b->setTransferCurve(nullptr);
        EXPECT_EQ(t.transferCurve, nullptr);
        EXPECT_EQ(t.transferConverter, nullptr);
        EXPECT_EQ(t.transferTable, nullptr);
        EXPECT_EQ(t.hasTransfer, 0);
        // Detaching is not final: the same curve attached again brings the type's rule back.
        b->setTransferCurve(curve.get());
        EXPECT_EQ(t.hasTransfer, c.rule == kKeep ? 0 : 1);
    }
}

TEST(MipMapBuffer, CheckPixelsInterfaceOnlyInMemory) {
    for (const TypeCase& c : kMemoryAndTiff) {
        std::unique_ptr<MipMapBufferBase> b(c.make(nullptr, 0));
        SCOPED_TRACE(className(b.get()) + " " + c.typeName);
        PluginInterface* found = b->newInterface(0x784866EE);
        if (b->isTiled()) {
            // A tiled buffer inherits the pixel checks from the common base too, yet does not hand
            // them out by id.
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        // The id requested above, written in decimal.
        EXPECT_EQ(found->getInterfaceID(), 2018010862u);
        // The buffer has several base classes, so the cast to PluginBase makes both sides point to
        // the same base subobject before they are compared.
        EXPECT_EQ(found->getPlugin(), static_cast<PluginBase*>(b.get()));
        EXPECT_STREQ(found->getInterfaceName(), "EXT_BMPFLOATBUF_CHECK_PIXELS");
        EXPECT_NE(dynamic_cast<BmpFloatBufCheckPixels*>(found), nullptr);
        EXPECT_EQ(b->newInterface(1234), nullptr);
    }
}

TEST(MipMapBuffer, TypeNameIntoSmallBuffers) {
    MipMapBmpBuf<RGBE32Bmp<1>> b(nullptr, nullptr, 0);
    char text[50];
    EXPECT_EQ(b.getTypeName(text, sizeof text), text);
    EXPECT_STREQ(text, "MipMapBmpBuf<RGBE32BmpMaya>");
    std::memset(text, 'x', sizeof text);
    // The size counts the terminator: 1 leaves room for an empty string only, 0 writes nothing at
    // all, and 8 keeps the seven characters of MipMapB.
    EXPECT_EQ(b.getTypeName(text, 1), text);
    EXPECT_STREQ(text, "");
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(b.getTypeName(text, 0), text);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(b.getTypeName(text, 8), text);
    EXPECT_STREQ(text, "MipMapB");
    // The longest name fits the factory's 50 bytes.
    BufferCreateParams params;
    MipMapTIFBuf<RGB24BmpMayaSigned> longest(params, new FakeTiledFile({{8, 8}}, 4), 0);
    // 12 characters of class name, 18 of type name and the two brackets make 32, or 33 bytes with
    // the terminator.
    EXPECT_EQ(std::strlen(longest.getTypeName(text, sizeof text)), 32u);
    // The abstract classes answer constant texts and leave the buffer alone.
    std::memset(text, 'x', sizeof text);
    // The qualified call bypasses virtual dispatch and so reaches the abstract class's own text.
    EXPECT_STREQ(b.BmpFloatBuf::getTypeName(text, sizeof text), "BmpFloatBuf");
    EXPECT_STREQ(b.MipMapBmpFloatBuf::getTypeName(text, sizeof text), "MipMapBmpFloatBuf");
    EXPECT_EQ(text[0], 'x');
}

TEST(MipMapBuffer, FilterSettersAndTheWeightTableFlag) {
    MipMapBmpBuf<AColorBmp> b(nullptr, nullptr, 0);
    b.setFilterMode(5);
    EXPECT_EQ(b.filterMode, 5);
    // Set by hand, so the test sees a reset without having to build a table.
    b.gaussTableReady = 1;
    b.setFilterParams({2.0f, 2.0f, 8.0f, 1});
    EXPECT_EQ(b.gaussTableReady, 1);  // same sharpness
    EXPECT_EQ(b.filterParams.blur, 2.0f);
    EXPECT_EQ(b.filterParams.maxAnisotropy, 8.0f);
    EXPECT_EQ(b.filterParams.singleLevel, 1);
    // NaN is stored as the new sharpness but leaves the flag alone. A plain inequality test would
    // be true for NaN and would clear it, here and at the next call, where the old value is NaN.
    b.setFilterParams({1.0f, std::nanf(""), 16.0f, 0});
    EXPECT_EQ(b.gaussTableReady, 1);  // a NaN counts as equal
    b.setFilterParams({1.0f, 3.0f, 16.0f, 0});
    EXPECT_EQ(b.gaussTableReady, 1);  // NaN before
    // Now 3 and 4 are both ordinary numbers that differ, so the table goes stale.
    b.setFilterParams({1.0f, 4.0f, 16.0f, 0});
    EXPECT_EQ(b.gaussTableReady, 0);
}

TEST(MipMapBuffer, LiveCountPerInstantiation) {
    // Counts are compared with these starting values, so other live buffers of the two
    // instantiations would not disturb the result.
    const int32_t memory0 = MemRGB32::classState().liveCount;
    const int32_t tiled0 = TiledRGB32::classState().liveCount;
    {
        MipMapBmpBuf<RGB32Bmp> a(nullptr, nullptr, 0), b(nullptr, nullptr, 0), c(nullptr, nullptr, 1);
        BufferCreateParams params;
        MipMapTIFBuf<RGB32Bmp> t(params, new FakeTiledFile({{8, 8}}, 4), 0);
        EXPECT_EQ(MemRGB32::classState().liveCount, memory0 + 3);
        EXPECT_EQ(TiledRGB32::classState().liveCount, tiled0 + 1);
        // Another pixel type has its own class state, which the buffers above must not touch.
        EXPECT_EQ(MemRGB24::classState().liveCount, 0);
    }
    EXPECT_EQ(MemRGB32::classState().liveCount, memory0);
    EXPECT_EQ(TiledRGB32::classState().liveCount, tiled0);
}

TEST(MipMapBuffer, FreeLevelsTwiceIsHarmless) {
    MipMapBmpBuf<RGB32Bmp> b(nullptr, nullptr, 0);
    // Freeing a buffer that never had a level must work as well.
    b.freeLevels();
    ASSERT_TRUE(b.setResolution(16, 8).isOk());
    b.initMipLevels(1);
    AColor c;
    // Reading level 2 makes the buffer build levels 1 and 2, of 8 x 4 and 4 x 2 texels. The top
    // level alone takes 16 * 8 * 4 = 512 bytes, so the usage has to exceed that.
    b.getLevelTexel(c, 0, 0, 2);
    EXPECT_GT(b.getMemoryUsage(), 16 * 8 * 4);
    b.freeLevels();
    b.freeLevels();
    EXPECT_EQ(b.getWidth(), 0);
    EXPECT_EQ(b.getHeight(), 0);
    EXPECT_EQ(b.getNumLevels(), 0);
    EXPECT_EQ(b.baseLevel, nullptr);
    EXPECT_EQ(b.levels, nullptr);
    EXPECT_EQ(b.levelReady, nullptr);
    EXPECT_EQ(b.getMemoryUsage(), 0);
    // Settings stay; the buffer can be filled again.
    EXPECT_EQ(b.gaussTableReady, 1);
    // Freeing set the size to 0 x 0, so this size counts as new and storage is allocated. The
    // chain is back to the top level alone until initMipLevels runs.
    ASSERT_TRUE(b.setResolution(4, 4).isOk());
    EXPECT_EQ(b.getNumLevels(), 1);
}

// The manager is declared outside the inner scope because the buffer's destructor still calls it
// to unregister. After that scope the file pointer is dangling, and only the counter passed to the
// fake tells that the loader was deleted.
TEST(MipMapBuffer, TiledDestructionUnregistersEverythingOnce) {
    CountingResidencyManager manager;
    int loadersDeleted = 0;
    auto* file = new FakeTiledFile({{8, 8}, {4, 4}, {2, 2}}, 4, &loadersDeleted);
    {
        BufferCreateParams params;
        params.resourceManager = &manager;
        MipMapTIFBuf<RGB32Bmp> b(params, file, 0);
        // The level count comes from the file, so all three levels appear even with 0 passed. At
        // this point only the level objects are registered, not their tiles.
        b.initMipLevels(0);
        ASSERT_EQ(b.getNumLevels(), 3);
        EXPECT_EQ(manager.registered.size(), 3u);
        // Reading makes the levels load their tile tables (4 + 1 + 1 tiles) and the tiles.
        AColor c;
        for (int32_t k = 0; k < 3; ++k) {
            b.getLevelTexel(c, 0, 0, k);
            // The fake gives level k a red of (k + 1) / 10. The tolerance is just above one 8-bit
            // step, 1 / 255 or about 0.0039, to allow for the rounding in storage.
            EXPECT_NEAR(c.r, float(k + 1) / 10.0f, 0.004f);
        }
        // Texel (7, 7) lies in the last of the four 4 x 4 tiles of level 0.
        b.getLevelTexel(c, 7, 7, 0);
        // Three levels and six tiles make nine. Level 0 registers all four of its tiles although
        // only two of them were read.
        EXPECT_EQ(manager.registered.size(), 9u);
        EXPECT_EQ(file->closes, 0);
    }
    EXPECT_EQ(loadersDeleted, 1);
    EXPECT_EQ(manager.unknownUnregisters, 0);
    EXPECT_EQ(manager.unregistered.size(), manager.registered.size());
    // A count of 1 per resource rules out a double release that equal totals alone could hide.
    for (const auto& [resource, count] : manager.unregistered) EXPECT_EQ(count, 1);
    for (const auto& [resource, count] : manager.registered) EXPECT_EQ(count, 1);
}

TEST(MipMapBuffer, TiledFreeLevelsClosesTheFileAndKeepsTheLoader) {
    CountingResidencyManager manager;
    BufferCreateParams params;
    params.resourceManager = &manager;
    auto* file = new FakeTiledFile({{8, 8}}, 4);
    MipMapTIFBuf<MonoU8Bmp> b(params, file, 0);
    file->setFileName("a.tif");
    EXPECT_TRUE(b.readTiledHeader().isOk());
    EXPECT_EQ(file->headerReads, 1);
    b.initMipLevels(1);
    // A file with a single level still gets two level objects.
    EXPECT_EQ(b.getNumLevels(), 2);
    b.freeLevels();
    b.freeLevels();
    EXPECT_EQ(b.getNumLevels(), 0);
    EXPECT_EQ(b.tileLoader, file);
    // Freeing also clears the loader's file name, so the name has to be set again before another
    // header read.
    EXPECT_EQ(file->getFileName(), nullptr);
    // Each call closes the file, even when no levels are left, while the second call unregisters
    // nothing more.
    EXPECT_EQ(file->closes, 2);
    EXPECT_EQ(manager.unregistered.size(), manager.registered.size());
}

TEST(MipMapBuffer, SharedThreadManagerLivesWithTheLastBuffer) {
    using Mem = MipMapBuffer<RGB24Bmp, 0>;
    // Starting from zero matters here: one more live RGB24Bmp buffer would keep the shared manager
    // alive past the last reset below.
    ASSERT_EQ(Mem::classState().liveCount, 0);
    ASSERT_EQ(Mem::classState().sharedThreadManager, nullptr);
    auto a = std::make_unique<MipMapBmpBuf<RGB24Bmp>>(nullptr, nullptr, 0);
    auto b = std::make_unique<MipMapBmpBuf<RGB24Bmp>>(nullptr, nullptr, 0);
    MipMapBmpBuf<MonoU8Bmp> other(nullptr, nullptr, 0);
    // A buffer that runs no job makes no manager.
    EXPECT_EQ(Mem::classState().sharedThreadManager, nullptr);
    AColor c;
    for (MipMapBufferBase* buf :
         {static_cast<MipMapBufferBase*>(a.get()), static_cast<MipMapBufferBase*>(b.get()),
          static_cast<MipMapBufferBase*>(&other)}) {
        buf->initMipLevels(1);  // no image: nothing happens
        EXPECT_EQ(buf->getNumLevels(), 0);
    }
    ASSERT_TRUE(a->setResolution(8, 8).isOk());
    ASSERT_TRUE(b->setResolution(8, 8).isOk());
    ASSERT_TRUE(other.setResolution(8, 8).isOk());
    for (MipMapBufferBase* buf :
         {static_cast<MipMapBufferBase*>(a.get()), static_cast<MipMapBufferBase*>(b.get()),
          static_cast<MipMapBufferBase*>(&other)}) {
        buf->initMipLevels(1);
        // Level 3 is the 1 x 1 end of an 8 x 8 chain. Reading it forces the level builds, and
        // their parallel jobs make a buffer without a manager adopt the shared one.
        buf->getLevelTexel(c, 0, 0, 3);
    }
    ThreadManager* shared = Mem::classState().sharedThreadManager;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(a->threadManager.load(), shared);
    EXPECT_EQ(b->threadManager.load(), shared);
    EXPECT_EQ(Mem::getSharedThreadManager(), shared);
    // The manager belongs to an instantiation, so the MonoU8Bmp buffer shares a different one.
    EXPECT_NE(other.threadManager.load(), shared);
    EXPECT_EQ(other.threadManager.load(), MemMonoU8::classState().sharedThreadManager);
    a.reset();
    EXPECT_EQ(Mem::classState().sharedThreadManager, shared);
    b.reset();
    EXPECT_EQ(Mem::classState().sharedThreadManager, nullptr);
    EXPECT_EQ(Mem::classState().liveCount, 0);
    // A later buffer gets a new manager and works with it.
    MipMapBmpBuf<RGB24Bmp> later(nullptr, nullptr, 0);
    ASSERT_TRUE(later.setResolution(4, 4).isOk());
    later.initMipLevels(1);
    later.getLevelTexel(c, 0, 0, 2);
    EXPECT_TRUE(later.isLevelReady(2));
    // Only tested for not being null: a new manager may be allocated at the address of the deleted
    // one, so comparing pointers would prove nothing.
    EXPECT_NE(Mem::classState().sharedThreadManager, nullptr);
}

TEST(MipMapBuffer, OwnThreadManagerIsKeptAndNeverDeleted) {
    // Declared outside the block, so the manager outlives the buffer, which holds it without
    // owning it.
    std::unique_ptr<WinThreadManager> own(newThreadManager());
    {
        MipMapBmpBuf<RGB64Bmp> b(own.get(), nullptr, 0);
        ASSERT_TRUE(b.setResolution(8, 4).isOk());
        b.initMipLevels(1);
        AColor c;
        b.getLevelTexel(c, 0, 0, 3);
        EXPECT_TRUE(b.isLevelReady(3));
        EXPECT_EQ(b.threadManager.load(), own.get());
        // With a manager of its own the buffer never asks for the shared one, so none is created.
        EXPECT_EQ(MemRGB64::classState().sharedThreadManager, nullptr);
    }
    // Still ours and still working.
    struct Count : MultiThreadedFor {
        // May run on several threads at once, hence the atomic counter.
        void processIndex(int, int*, int, int) override { ++done; }
        std::atomic<int> done{0};
    } job;
    // Running a job after the buffer is gone shows that its destructor left the manager working;
    // all four indices must have been processed.
    EXPECT_EQ(MultiThreadedFor::run(&job, own.get(), 4, 4, nullptr, 1), 0);
    EXPECT_EQ(job.done.load(), 4);
}

}  // namespace
}  // namespace TsUtils
