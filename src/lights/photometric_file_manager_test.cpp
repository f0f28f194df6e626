/*
 * Checks the photometric file manager on IES files written to the test directory: shared entries,
 * release and reuse, failed reads, conversion to metres and the baked texels. The fixture pairs
 * the manager with a texture manager that has no devices, so texels are read from the texture
 * entries' own data. The tests load a path, keep the returned id and inspect the entry behind its
 * index. The ids hold the references, so an entry keeps its content only while one of them lives.
 * Counted log lines show how often a file was really read.
 */
#include "src/lights/photometric_file_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/ies_profile.h"
#include "sdkutils/texbuf/ies_profile_test.h"
#include "src/gpu/test_devices_test.h"
#include "src/scene_types/path_resolver.h"
#include "src/textures/math_constants_test.h"
#include "src/textures/texture_manager.h"

namespace nebx {
namespace {

using kestrix::testing::IesFile;
using kestrix::testing::writeFile;

using testing::kPi;

// Members are destroyed in reverse order of declaration, so files goes first, while the thread
// manager and texture manager it points to still exist. Keep it declared last.
class PhotometricFiles : public ::testing::Test {
protected:
    // Runs after the ids of the test body are gone and before the members are destroyed, so the
    // threads end while both managers still exist.
    void TearDown() override { threads->terminate(0); }

    TsUtils::Table<Device*> none{-1};
    nebx::testing::LogLines log;
    std::unique_ptr<TsUtils::WinThreadManager> threads{TsUtils::newThreadManager()};
    TextureManager textures{none, nullptr};
    PhotometricFileManager files{threads.get(), &textures};
};

TEST_F(PhotometricFiles, LightsOfOneFileShareItsEntry) {
    IesFile f;
    const std::string path = writeFile("shared.ies", f.text());
    // A relative name beside the scene and the absolute path are one file.
    const SceneFileResolver beside((::testing::TempDir() + "scene.tsscene").c_str());
    // The relative name has to be resolved before the lookup: entries are found by resolved path,
    // and the absolute path below must meet the same one.
    PhotometricFileID a = files.loadIESFile("shared.ies", &beside);
    PhotometricFileID b = files.loadIESFile(path.c_str(), nullptr);
    ASSERT_EQ(a.index(), 0);
    EXPECT_EQ(b.index(), 0);
    EXPECT_EQ(a.flag(), 1);
    EXPECT_EQ(files.getEntry(0).refCount, 2);
    EXPECT_EQ(files.getEntry(0).name, path.c_str());
    EXPECT_TRUE(files.isLoaded(a));
    EXPECT_EQ(log.count("Error loading IES file"), 0);
    EXPECT_EQ(log.count("Loading IES file took"), 1);  // the second request read nothing

    // The texture index is kept because the entry forgets it on the last release. One of two ids
    // going away must leave the texture pinned.
    const int32_t texture = files.getEntry(0).texture.index;
    ASSERT_GE(texture, 0);
    b.reset();
    EXPECT_EQ(files.getEntry(0).texture.index, texture);
    EXPECT_GT(textures.entry(texture).refCount.load(), 0);
    PhotometricFileID copy = a;  // a copy counts
    EXPECT_EQ(files.getEntry(0).refCount, 2);
    copy.reset();
    a.reset();
    EXPECT_EQ(files.liveCount(), 0);
    EXPECT_EQ(files.getEntry(0).texture.index, -1);
    EXPECT_EQ(files.getEntry(0).name, "");
    // Reading through a released id is allowed and gives zeros, not the values of the file that
    // was there.
    EXPECT_EQ(files.getFileInfo(a)->integratedPower, 0.0f);
}

TEST_F(PhotometricFiles, ReleasedIndicesAreReusedLastFirst) {
    IesFile f;
    PhotometricFileID ids[3];
    // The three files have the same text but different names. Entries are shared by path, not by
    // content, so they take indices 0, 1 and 2.
    for (int i = 0; i < 3; ++i)
        ids[i] = files.loadIESFile(writeFile("file" + std::to_string(i) + ".ies", f.text()).c_str(), nullptr);
    // Index 0 is freed first and 2 second, so the free list hands out 2 and then 0. The highest
    // index stays 2 because no new entry is needed.
    ids[0].reset();
    ids[2].reset();
    PhotometricFileID next = files.loadIESFile(writeFile("next.ies", f.text()).c_str(), nullptr);
    EXPECT_EQ(next.index(), 2);
    EXPECT_EQ(files.highestIndex(), 2);
    // The temporary id lives to the end of the statement, so its index is read before the entry is
    // released again.
    EXPECT_EQ(files.loadIESFile(writeFile("after.ies", f.text()).c_str(), nullptr).index(), 0);
}

TEST_F(PhotometricFiles, ExtraReleaseIsIgnored) {
    IesFile f;
    PhotometricFileID a = files.loadIESFile(writeFile("once.ies", f.text()).c_str(), nullptr);
    const int32_t index = a.index();
    a.reset();
    // The count is already 0 here. If it went to -1, or the index were freed twice, two later
    // files could share one entry.
    files.releaseIESFile(index);  // one more than was handed out
    files.releaseIESFile(99);     // outside the table
    EXPECT_EQ(files.liveCount(), 0);
    EXPECT_EQ(files.getEntry(index).refCount, 0);
    // The index went on the free list once: two new files get two entries.
    PhotometricFileID b = files.loadIESFile(writeFile("b.ies", f.text()).c_str(), nullptr);
    PhotometricFileID c = files.loadIESFile(writeFile("c.ies", f.text()).c_str(), nullptr);
    EXPECT_EQ(b.index(), index);
    EXPECT_NE(c.index(), b.index());
    EXPECT_EQ(files.getEntry(b.index()).refCount, 1);
}

// A failed read still gives a valid id with a counted entry, so lights that name the same missing
// file share one failure and one log line.
TEST_F(PhotometricFiles, MissingFileIsOneSharedFailure) {
    const std::string path = ::testing::TempDir() + "missing.ies";
    PhotometricFileID a = files.loadIESFile(path.c_str(), nullptr);
    ASSERT_TRUE(a.valid());
    EXPECT_FALSE(files.isLoaded(a));
    EXPECT_TRUE(files.getEntry(a.index()).failed);
    EXPECT_EQ(files.getEntry(a.index()).texture.index, -1);
    EXPECT_EQ(files.getFileInfo(a)->maxIntensity, 0.0f);
    EXPECT_EQ(
        log.count("Error loading IES file '" + path + "' : -1: Cannot open IES profile \"" + path + "\""), 1);
    // The first id is still held, which keeps the failed entry alive for this request to find.
    PhotometricFileID again = files.loadIESFile(path.c_str(), nullptr);
    EXPECT_EQ(again.index(), a.index());
    EXPECT_EQ(files.getEntry(a.index()).refCount, 2);
    EXPECT_EQ(log.count("Error loading IES file"), 1);
}

// Negative dimensions mark round openings: the extent across the circle comes back as a diameter
// and the matching sides as 0. Sizes in feet are scaled by 0.3048, so 2 ft become 0.6096 m.
TEST_F(PhotometricFiles, InfoInMetresByShape) {
    struct Case {
        const char* header;
        int units;
        float w, l, h;
        int shape;
        PhotometricFileInfo expected;
    };
    // The expected values are in the order shape, width, length, height, diameter. The vertical
    // cylinder has -1, -1 and 2 ft, which gives width and length 0, height 0.6096 and diameter
    // 0.3048.
    const Case cases[] = {
        {"IESNA:LM-63-1995\n", 1, 2, 1, 0, 1, {1, 0.6096f, 0.3048f, 0, 0}},       // feet
        {"IESNA:LM-63-2002\n", 2, -0.3f, 0.6f, -0.3f, 5, {5, 0, 0.6f, 0, 0.3f}},  // along the length
        {"IESNA:LM-63-2002\n", 2, -0.2f, -0.2f, -0.2f, 3, {3, 0, 0, 0, 0.2f}},    // sphere
        {"IESNA:LM-63-2002\n", 1, -1, -1, 2, 4, {4, 0, 0, 0.6096f, 0.3048f}},     // vertical cylinder
        {"IESNA:LM-63-2002\n", 2, 0.4f, -0.3f, -0.3f, 6, {6, 0.4f, 0, 0, 0.3f}},  // along the width
    };
    for (const Case& c : cases) {
        IesFile f;
        f.header = c.header;
        f.units = c.units;
        f.width = c.w;
        f.length = c.l;
        f.height = c.h;
        const std::string name = "shape_" + std::to_string(c.shape) + ".ies";
        // The id ends with each pass, so info must not be used after it: the next file may take
        // over the same entry.
        PhotometricFileID id = files.loadIESFile(writeFile(name, f.text()).c_str(), nullptr);
        const PhotometricFileInfo& info = *files.getFileInfo(id);
        EXPECT_EQ(info.shape, c.shape);
        EXPECT_NEAR(info.width, c.expected.width, 1e-6f) << c.shape;
        EXPECT_NEAR(info.length, c.expected.length, 1e-6f) << c.shape;
        EXPECT_NEAR(info.height, c.expected.height, 1e-6f) << c.shape;
        EXPECT_NEAR(info.diameter, c.expected.diameter, 1e-6f) << c.shape;
        EXPECT_EQ(info.prescribedPower, 1000.0f);
        // A uniform 100 cd over the full sphere integrates to about 1256.6 lm, while the
        // prescribed power stays at the file's 1000 lm.
        EXPECT_NEAR(info.integratedPower, 4 * kPi * 100, 0.5f);  // 100 cd everywhere
        EXPECT_EQ(info.maxIntensity, 100.0f);
    }
}

// The texels the entry's texture got, after a check of its size and row pitch.
const TsUtils::SharedArray<float>& bakedTexels(TextureManager& textures, const PhotometricFileEntry& e,
                                               uint32_t width, uint32_t height) {
    // The row pitch is in bytes, four per float texel. These checks don't stop the caller, so
    // callers assert the count themselves before indexing.
    const TextureData& d = textures.entry(e.texture.index).data;
    EXPECT_EQ(d.width[0], width);
    EXPECT_EQ(d.height[0], height);
    EXPECT_EQ(d.rowPitch[0], width * 4);
    EXPECT_EQ(d.pixels32.count(), int32_t(width * height));
    return d.pixels32;
}

TEST_F(PhotometricFiles, AxialDataBakesOneRowAndOtherDataASquare) {
    IesFile axial;
    axial.candela = {400, 300, 200, 100, 0};
    PhotometricFileID row = files.loadIESFile(writeFile("axial.ies", axial.text()).c_str(), nullptr);
    const PhotometricFileEntry& r = files.getEntry(row.index());
    ASSERT_TRUE(r.oneDimensional);
    const TsUtils::SharedArray<float>& line = bakedTexels(textures, r, 1024, 1);
    ASSERT_EQ(line.count(), 1024);
    // Columns run from the nadir (400 cd) to the zenith (0), over pi.
    EXPECT_NEAR(line[0], 400 / kPi, 0.5f);
    // The centre of column 511 lies at 511.5 / 1024 of 180 degrees, about 89.9, so it shows the
    // middle value of the five, 200 cd.
    EXPECT_NEAR(line[511], 200 / kPi, 0.5f);
    EXPECT_NEAR(line[1023], 0, 0.5f);

    IesFile shifted = axial;  // laterally symmetric about the XZ plane, shifted by 90 degrees
    shifted.horizontal = {90, 180, 270};
    shifted.candela.clear();
    // Candela values are stored one horizontal angle after another. The value 100 * h + 10 * v
    // tells both indices apart in a texel.
    for (int h = 0; h < 3; ++h)
        for (int v = 0; v < 5; ++v) shifted.candela.push_back(float(100 * h + 10 * v));
    PhotometricFileID square = files.loadIESFile(writeFile("shifted.ies", shifted.text()).c_str(), nullptr);
    const PhotometricFileEntry& s = files.getEntry(square.index());
    EXPECT_FALSE(s.oneDimensional);
    const TsUtils::SharedArray<float>& texels = bakedTexels(textures, s, 256, 256);
    ASSERT_EQ(texels.count(), 256 * 256);
    // Every texel is the smooth intensity toward its direction; x and -x are mirrors.
    TsUtils::IESProfile profile;
    // A second, independent load of the file gives the reference values. The name is the entry's
    // resolved path, valid while square is held.
    ASSERT_FALSE(profile.load(s.name.c_str()));
    for (int a = 0; a < 256; a += 5)
        for (int i = 0; i < 256; i += 7) {
            // Texels are sampled at their centres. Theta counts from the nadir, hence the minus
            // sign on the cosine for Z.
            const float theta = (i + 0.5f) / 256 * kPi, phi = (a + 0.5f) / 256 * 2 * kPi;
            const float d[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                -std::cos(theta)};
            ASSERT_NEAR(texels[a * 256 + i], profile.getIntensity(d, TsUtils::kIESSmooth), 1e-4f)
                << a << " " << i;
        }
    // Row 127 - a has the azimuth 180 degrees minus that of row a, which flips x and keeps y. The
    // loop covers the +Y half.
    for (int a = 0; a < 128; ++a)
        ASSERT_NEAR(texels[a * 256 + 100], texels[(127 - a) * 256 + 100], 1e-2f) << a;
    // Toward +Y (row 64) the data's 90 degrees (0 cd at the horizon row), toward -Y its 270.
    EXPECT_NEAR(texels[64 * 256 + 128], 20 / kPi, 0.5f);
    // Row 192 looks toward 270 degrees, h = 2, and column 128 is the horizon, v = 2: 200 + 20 =
    // 220 cd. Row 64 has h = 0 and so 20 cd.
    EXPECT_NEAR(texels[192 * 256 + 128], 220 / kPi, 0.5f);
}

// The limit is exactly the size of one baked row, 1024 floats of 4 bytes. Smaller arrays still
// succeed, so reading the file is not what fails.
void* failLargeAllocations(size_t bytes) { return bytes >= 4096 ? nullptr : std::malloc(bytes); }

TEST_F(PhotometricFiles, TexelsThatCannotBeAllocatedLeaveTheTextureEmpty) {
    IesFile f;
    TsUtils::setSharedArrayAllocatorForTesting(failLargeAllocations, std::free);
    PhotometricFileID id = files.loadIESFile(writeFile("no_memory.ies", f.text()).c_str(), nullptr);
    // The normal allocator is back before the first assertion, since a failing ASSERT returns at
    // once and would leave the failing one to later tests.
    TsUtils::setSharedArrayAllocatorForTesting(nullptr, nullptr);
    const PhotometricFileEntry& e = files.getEntry(id.index());
    EXPECT_TRUE(files.isLoaded(id));
    EXPECT_EQ(e.info.maxIntensity, 100.0f);
    // The light values and a texture index survive the failed allocation; just the pixels are
    // absent.
    ASSERT_GE(e.texture.index, 0);
    EXPECT_FALSE(textures.entry(e.texture.index).data.hasPixels());
    EXPECT_EQ(log.count("cannot allocate the 1024x1 texels of IES file"), 1);
}

}  // namespace
}  // namespace nebx
