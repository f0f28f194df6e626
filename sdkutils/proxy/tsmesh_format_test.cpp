/*
 * Drives the tsmesh reader and writer from both ends. Buffers assembled byte by byte go straight
 * to the header, channel and voxel readers, while voxels built from grids or channel lists are
 * saved and read back, either from memory through MeshVoxel::load or from a scratch file through
 * DefMeshFile. Later tests cut, patch or forge such files and expect an error instead of a voxel.
 * The byte offsets used throughout rest on one layout: 7 bytes of identifier, 4 of version and 8
 * of table offset, so the first voxel starts at 19.
 */
#include "sdkutils/proxy/tsmesh_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "sdkutils/proxy/proxy_fixture_test.h"

namespace TsUtils {
namespace {

using kxproxytest::GridMesh;
using kxproxytest::savedBytes;
using kxproxytest::streamBytes;

using kxproxytest::kFirstVoxel;

// Lowest byte first, the order in which the reader puts its values together: 513 becomes 01 02 00
// 00.
void put32(std::vector<unsigned char>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back((v >> (8 * k)) & 0xFF);
}
void put64(std::vector<unsigned char>& b, uint64_t v) {
    for (int k = 0; k < 8; ++k) b.push_back((v >> (8 * k)) & 0xFF);
}
// Lays out the 16 bytes of a channel header in the order loadVoxel takes them apart. The values
// are not checked, so a test can declare sizes that no data backs.
void putHeader(std::vector<unsigned char>& b, uint32_t size, uint32_t count, uint16_t id, uint16_t dependent,
               uint32_t flags) {
    put32(b, size);
    put32(b, count);
    b.push_back(id & 0xFF), b.push_back(id >> 8);
    b.push_back(dependent & 0xFF), b.push_back(dependent >> 8);
    put32(b, flags);
}

// An open stream over the caller's vector. The stream is given just the pointer and size, so the
// vector has to outlive it and must not grow meanwhile.
struct BufferStream {
    explicit BufferStream(std::vector<unsigned char>& bytes) {
        stream.SetBuffer(bytes.data(), int64_t(bytes.size()));
        stream.Open();
    }
    PBufStream stream;
};

// One voxel written and read back from memory, with the options of MeshVoxel::load.
struct Loaded {
    std::unique_ptr<MeshVoxel> voxel{new MeshVoxel};
    ErrorCode error;
};
// Loads the voxel behind the file header without going through the table. The level passed on is 0
// by default, so it does not ask for the view-level path in loadVoxel.
Loaded loadFirst(std::vector<unsigned char>& bytes, float fraction = 0, float detail = 0, int32_t level = 0) {
    BufferStream b(bytes);
    Loaded l;
    // Has to be set before the load, because the level is picked while the channels are being
    // read.
    l.voxel->detailValue = detail;
    b.stream.Seek(kFirstVoxel);
    const float scale = 1;
    const uint8_t viewSwitch = 0;
    l.error = l.voxel->load(b.stream, fraction, &level, &scale, &viewSwitch);
    return l;
}

// The mesh takes the voxel over and goes away on return, so the caller must not use the pointer
// afterwards.
std::vector<unsigned char> oneVoxelFile(MeshVoxel* voxel) {
    VoxelListMesh mesh;
    mesh.addVoxel(voxel, kVoxelFlagMesh);
    return savedBytes(mesh);
}

// ---- Header

TEST(TsmeshHeader, FormsAndVersions) {
    auto current = [](uint32_t version) {
        std::vector<unsigned char> b = {'t', 's', 'm', 'e', 's', 'h', 0};
        put32(b, version);
        return b;
    };
    // The positions show how much each form consumes: 4 bytes for the legacy identifier, 7 when
    // the long one does not match, 11 once the version is read. A position of -1 is not compared,
    // as in the short reads.
    const struct {
        std::vector<unsigned char> bytes;
        const char* error;  // null: accepted
        int64_t position;   // where the stream stands afterwards
    } cases[] = {
        {{'z', 'e', 'l', 'k', 1, 2}, nullptr, 4},
        {current(4096), nullptr, 11},
        {current(0), nullptr, 11},
        {current(4097), "Unknown header version (4097)", 11},
        {{'t', 's', 'm', 'e', 's', 'h', 'x', 0, 0, 0, 0}, "ID doesn't match", 7},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}, "ID doesn't match", 7},
        {{'t', 's'}, "Error reading header ID", -1},
        {{'t', 's', 'm', 'e', 's'}, "Error reading new header ID", -1},
        {{'t', 's', 'm', 'e', 's', 'h', 0, 1}, "Error reading header version", -1},
    };
    // Copied by value because BufferStream takes a vector it may modify, and the table is const.
    for (auto c : cases) {
        BufferStream b(c.bytes);
        ErrorCode e = readHeader(b.stream);
        if (!c.error) {
            EXPECT_TRUE(e.isOk()) << e.toString().c_str();
        } else {
            ASSERT_TRUE(e.isError()) << c.error;
            // first() is the outermost error, the one readHeader wrapped around the stream's own,
            // so the text names the part of the header that failed.
            EXPECT_STREQ(e.first()->message, c.error);
            EXPECT_STREQ(e.first()->location, "readHeader");
        }
        if (c.position >= 0) {
            EXPECT_EQ(b.stream.Tell(), c.position) << (c.error ? c.error : "ok");
        }
    }
}

TEST(TsmeshHeader, TableOffsetZeroOrPastTheEndIsRefused) {
    std::vector<unsigned char> zero;
    put64(zero, 0);
    BufferStream a(zero);
    uint64_t offset = 1;
    ErrorCode e = readTableOffsetAndSeekTo(a.stream, offset);
    ASSERT_TRUE(e.isError());
    EXPECT_STREQ(e.first()->message, "Unexpected 0 table offset");
    std::vector<unsigned char> far;
    // The stream holds 8 bytes in all, so an offset of 1000 is refused by comparison with the
    // size.
    put64(far, 1000);
    BufferStream b(far);
    EXPECT_TRUE(readTableOffsetAndSeekTo(b.stream, offset).isError());
}

// ---- Channels

TEST(TsmeshChannels, ChecksumExamples) {
    unsigned char one[4] = {1, 0, 0, 0};
    MeshChannel c;
    c.elementSize = 4, c.elementCount = 1, c.data = one;
    // Id, dependent id and flags are 0, so the sum is size 4 + count 1 + the one data word 1 = 6.
    EXPECT_EQ(MeshVoxel::channelChecksum(c), 6u);
    unsigned char two[5] = {1, 0, 0, 0, 2};
    c.elementSize = 5, c.data = two;
    // Size 5 + count 1 + the word 1 + the single byte 2 left over = 9.
    EXPECT_EQ(MeshVoxel::channelChecksum(c), 9u);
    c.data = nullptr;
    EXPECT_EQ(MeshVoxel::channelChecksum(c), 0u);
}

// Sixteen bytes are stored as they are; seventeen compressed, and the flag stays in memory.
TEST(TsmeshChannels, ChannelsOverSixteenBytesAreCompressed) {
    const float four[4] = {1, 2, 3, 4};
    const unsigned char seventeen[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    // Both channels sit right at the limit: 4 elements of 4 bytes make 16, one element of 17 bytes
    // makes 17.
    const ChannelSpec specs[2] = {{kChanObjectId, 0, kChanFlagWhole, 4, 4, four},
                                  {kChanUserAttributes, 0, kChanFlagWhole, 17, 1, seventeen}};
    MeshVoxel* v = newVoxelFromChannels(specs, 2);
    std::vector<unsigned char> bytes = oneVoxelFile(v);  // the mesh owns and frees the voxel
    // Header of channel 0 right after the count: not compressed.
    uint32_t flags0, flags1;
    // The channel count takes 4 bytes and the flags lie 12 bytes into a header; the second header
    // follows 16 bytes later.
    std::memcpy(&flags0, &bytes[kFirstVoxel + 4 + 12], 4);
    std::memcpy(&flags1, &bytes[kFirstVoxel + 4 + 16 + 12], 4);
    EXPECT_EQ(flags0 & kChanFlagCompressed, 0u);
    EXPECT_NE(flags1 & kChanFlagCompressed, 0u);
    Loaded l = loadFirst(bytes);
    ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
    ASSERT_NE(l.voxel->getChannel(kChanUserAttributes), nullptr);
    // Reading both back shows that the plain and the compressed path work side by side in one
    // voxel.
    EXPECT_EQ(std::memcmp(l.voxel->getChannel(kChanUserAttributes)->data, seventeen, 17), 0);
    EXPECT_EQ(std::memcmp(l.voxel->getChannel(kChanObjectId)->data, four, 16), 0);
}

TEST(TsmeshChannels, ShortInflationLeavesTheChannelWithoutData) {
    std::vector<unsigned char> raw(16, 7);
    uLongf packedSize = compressBound(16);
    std::vector<unsigned char> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, raw.data(), 16), Z_OK);
    std::vector<unsigned char> bytes;
    // The block is the length prefix followed by the zlib stream, as readChannelData expects it at
    // the stream's position.
    put32(bytes, uint32_t(packedSize));
    bytes.insert(bytes.end(), packed.begin(), packed.begin() + packedSize);
    BufferStream b(bytes);
    MeshChannel c;
    // The header promises 8 * 4 = 32 bytes, while the stream inflates to 16 without any zlib
    // error, so the difference shows up in the comparison of sizes alone.
    c.elementSize = 4, c.elementCount = 8, c.id = 3, c.flags = kChanFlagCompressed;
    ErrorCode e = readChannelData(b.stream, c, false);
    ASSERT_TRUE(e.isError());
    // The error carries code 0 and is an error all the same, so isError() is the test to rely on.
    EXPECT_EQ(e.getCode(), 0);
    EXPECT_EQ(c.data, nullptr);
    // The reader allocated the buffer itself, so after the failure both the pointer and the mark
    // of ownership have to be gone.
    EXPECT_EQ(c.flags & kChanFlagOwned, 0u);
}

// Every channel lands in the one scratch block, at multiples of 8, not owned; channel data
// read back equals what was written; the stored checksums are not compared.
TEST(TsmeshVoxel, TwoPassLoadPlacesEveryChannelInOneAlignedBlock) {
    // The grid is asked for two equal voxels: one goes to the mesh and is freed with it, the other
    // stays as the model to compare with.
    GridMesh grid(3, 2);
    std::unique_ptr<MeshVoxel> source(grid.voxel());
    MeshVoxel* v = grid.voxel();
    // The file ends with the table, a 4-byte voxel count and one 36-byte record. The byte just
    // before these is the last one of the final checksum, and the load has to succeed although it
    // is changed.
    std::vector<unsigned char> bytes = oneVoxelFile(v);
    // Spoil the last checksum.
    bytes[bytes.size() - 4 - 36 - 1] ^= 0xFF;
    Loaded l = loadFirst(bytes);
    ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
    const char* block = static_cast<const char*>(l.voxel->scratch());
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(l.voxel->sorted);
    ASSERT_EQ(l.voxel->channelCount, source->channelCount);
    for (int32_t i = 0; i < l.voxel->channelCount; ++i) {
        const MeshChannel& c = l.voxel->channels[i];
        SCOPED_TRACE(c.id);
        // The distance from the start of the scratch block shows that the data lies in it and how
        // it is aligned.
        const ptrdiff_t at = static_cast<const char*>(c.data) - block;
        EXPECT_GE(at, 0);
        EXPECT_EQ(at % 8, 0);
        EXPECT_EQ(c.flags & kChanFlagOwned, 0u);
        // Matched by id and not by index, since the load sorts the channels.
        const MeshChannel* s = source->getChannel(c.id);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(c.byteSize(), s->byteSize());
        EXPECT_EQ(std::memcmp(c.data, s->data, size_t(c.byteSize())), 0);
    }
}

TEST(TsmeshVoxel, LevelOfDetailSelection) {
    // One level whose element is 28 bytes long; the leading float, 100, is its threshold, and a
    // quarter of it is 25.
    const float table[7] = {100, 0, 0, 0, 0, 0, 0};
    const float positions[3] = {0, 0, 0};
    // With positions, 24 lies below 25 and keeps the full geometry, while 25 switches to level 0.
    // Without positions there is no full geometry to keep, so 24 gives level 0 as well. 150
    // exceeds the only threshold, so the last level is taken, which is 0 again.
    const struct {
        bool positions;
        float detail;
        int32_t level;
        uint8_t flag;
    } cases[] = {
        {true, 24, -1, 0}, {true, 25, 0, 1}, {false, 24, 0, 1}, {false, 25, 0, 1}, {true, 150, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.positions << " " << c.detail);
        // The table goes first and the positions are added just for some cases, so the same code
        // covers voxels with and without geometry.
        std::vector<ChannelSpec> specs = {{kChanLevels, 0, kChanFlagWhole, 28, 1, table}};
        if (c.positions) specs.push_back({kChanPositions, 0, kChanFlagPerVertex, 12, 1, positions});
        std::vector<unsigned char> bytes =
            oneVoxelFile(newVoxelFromChannels(specs.data(), int32_t(specs.size())));
        Loaded l = loadFirst(bytes, 0, c.detail);
        ASSERT_TRUE(l.error.isOk()) << l.error.toString().c_str();
        EXPECT_EQ(l.voxel->selectedLevel, c.level);
        EXPECT_EQ(l.voxel->levelFlag, c.flag);
        EXPECT_EQ(l.voxel->levelCount, 1);
        // The levels record is created when a level is chosen and is absent when the full geometry
        // is kept.
        EXPECT_EQ(l.voxel->levels != nullptr, c.flag == 1);
        // With a level chosen, the base positions keep their record but no data.
        if (c.positions) {
            EXPECT_EQ(l.voxel->getChannel(kChanPositions)->data == nullptr, c.flag == 1);
        }
    }
}

TEST(TsmeshVoxel, VelocitiesMoveThePositionsByTheFraction) {
    const float positions[6] = {0, 0, 0, 1, 1, 1};
    const float velocities[6] = {2, 0, 0, 0, -4, 2};
    const int32_t triangle[3] = {0, 1, 1};
    // The dependent id 1 ties positions and velocities to an index channel; the triangle names
    // points 0 and 1, both of which exist, so the index check passes.
    const ChannelSpec specs[3] = {{kChanPositions, 1, kChanFlagPerVertex, 12, 2, positions},
                                  {kChanTriangles, 0, kChanFlagPerTriangle, 12, 1, triangle},
                                  {kChanVelocities, 1, kChanFlagPerVertex, 12, 2, velocities}};
    std::vector<unsigned char> bytes = oneVoxelFile(newVoxelFromChannels(specs, 3));
    // At 0.5 the second point moves from (1, 1, 1) by half of (0, -4, 2) to (1, -1, 2). At 0 the
    // positions have to come back unchanged.
    for (float fraction : {0.5f, 0.0f}) {
        Loaded l = loadFirst(bytes, fraction);
        ASSERT_TRUE(l.error.isOk());
        const float* p = l.voxel->getChannel(kChanPositions)->as<const float>();
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(p[i], positions[i] + fraction * velocities[i]) << i;
        }
    }
}

// ---- Round trips

std::unique_ptr<DefMeshFile> openBytes(const std::vector<unsigned char>& bytes, const char* name,
                                       ErrorCode* error = nullptr) {
    // Goes through a real file because DefMeshFile is opened by path. A name used again writes to
    // the same path, so a test can call this in a loop.
    const std::string path = kxproxytest::scratchPath(name);
    kxproxytest::writeFile(path, bytes);
    auto file = std::make_unique<DefMeshFile>();
    ErrorCode e = file->initFromFile(path.c_str());
    if (error) *error = e;
    // A null result means that opening failed; the reason is in error when the caller passed one.
    return e.isOk() ? std::move(file) : nullptr;
}

// Compares the number of channels and, by id, their sizes and bytes. Flags are left out, as saving
// and loading change them. A failed ASSERT ends this helper alone, and the calling test goes on.
void expectSameVoxel(MeshVoxel* a, MeshVoxel* b) {
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->channelCount, b->channelCount);
    for (int32_t i = 0; i < a->channelCount; ++i) {
        const MeshChannel* c = b->getChannel(a->channels[i].id);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->byteSize(), a->channels[i].byteSize());
        EXPECT_EQ(std::memcmp(c->data, a->channels[i].data, size_t(c->byteSize())), 0);
    }
}

TEST(TsmeshFile, SaveToStreamAndLegacyHeaderReadBackTheSameVoxels) {
    GridMesh g1(2, 2), g2(1, 3, 5.0f);
    VoxelListMesh mesh;
    mesh.addVoxel(g1.voxel(), kVoxelFlagMesh);
    mesh.addVoxel(g2.voxel(false), kVoxelFlagMesh | kVoxelFlagHidden);
    std::vector<unsigned char> bytes = savedBytes(mesh);
    // The same voxels after a legacy header: "zelk" and the offset, every offset 7 bytes less.
    std::vector<unsigned char> legacy = {'z', 'e', 'l', 'k'};
    uint64_t table;
    // The table offset follows the 7-byte identifier and the 4-byte version, so it starts at byte
    // 11.
    std::memcpy(&table, &bytes[11], 8);
    // The legacy header is 4 bytes long where the current one has 11, so everything behind it
    // moves forward by 7.
    put64(legacy, table - 7);
    // Copying starts at 19, behind the old header and its offset, both of which the legacy bytes
    // already replace.
    legacy.insert(legacy.end(), bytes.begin() + 19, bytes.end());
    // The table closes the file, so the two 36-byte records are its last 72 bytes. Each starts
    // with the 8-byte offset of its voxel, which has to be moved as well.
    const size_t records = legacy.size() - 2 * 36 + 0;
    for (int i = 0; i < 2; ++i) {
        uint64_t offset;
        std::memcpy(&offset, &legacy[records + size_t(i) * 36], 8);
        offset -= 7;
        std::memcpy(&legacy[records + size_t(i) * 36], &offset, 8);
    }
    for (auto* form : {&bytes, &legacy}) {
        ErrorCode e;
        std::unique_ptr<DefMeshFile> file =
            openBytes(*form, form == &bytes ? "current.tsmesh" : "legacy.tsmesh", &e);
        ASSERT_NE(file, nullptr) << e.toString().c_str();
        EXPECT_EQ(file->getNumFrames(), 1);
        ASSERT_EQ(file->getNumVoxels(), 2);
        EXPECT_EQ(file->getVoxelFlags(1), kVoxelFlagMesh | kVoxelFlagHidden);
        // The second grid was made with 5.0, which shows up as the lower z of its box. Checking
        // voxel 1 proves that the second record is read at the right place.
        EXPECT_EQ(file->getVoxelBBox(1).min[2], 5.0f);
        for (int32_t i = 0; i < 2; ++i) {
            expectSameVoxel(mesh.getVoxel(i, nullptr), file->getVoxel(i, nullptr));
            // Handed back before the next voxel is fetched; getVoxel and releaseVoxel are used in
            // pairs here.
            file->releaseVoxel(i, nullptr);
        }
    }
}

TEST(TsmeshFile, IncrementalSavesAndAppends) {
    GridMesh a(1, 1), b(2, 1, 1.0f), c(1, 2, 2.0f);
    // These voxels stay with the test, as they are compared with the file after saving; the writer
    // is not given them to keep.
    std::unique_ptr<MeshVoxel> va(a.voxel()), vb(b.voxel()), vc(c.voxel());
    VoxelListMesh writer;
    // Two frames through beginSave / endSave, then a third appended as a new frame.
    PMemStream s(4096);
    s.Open();
    // The second argument selects the mode: 0 starts a new file, 1 further down appends to what
    // the stream already holds.
    MeshSaveState* state = writer.beginSave(s, 0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(writer.saveVoxel(va.get(), positionsBox(*va), kVoxelFlagMesh, state), 1);
    // Closes the first frame, so the voxel saved next belongs to a second one.
    EXPECT_EQ(writer.nextSaveFrame(state), 1);
    EXPECT_EQ(writer.saveVoxel(vb.get(), positionsBox(*vb), kVoxelFlagMesh, state), 1);
    EXPECT_EQ(writer.endSave(state), 1);
    // The append runs on the stream that the first save just finished, so it has to find the
    // existing table and keep both frames.
    state = writer.beginSave(s, 1);
    ASSERT_NE(state, nullptr);
    writer.saveVoxel(vc.get(), positionsBox(*vc), kVoxelFlagMesh, state);
    EXPECT_EQ(writer.endSave(state), 1);
    std::vector<unsigned char> bytes = streamBytes(s);
    std::unique_ptr<DefMeshFile> file = openBytes(bytes, "frames.tsmesh");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->getNumFrames(), 3);
    MeshVoxel* expected[3] = {va.get(), vb.get(), vc.get()};
    for (int32_t f = 0; f < 3; ++f) {
        // The frame has to be chosen first, as the voxel count and the voxels refer to the current
        // one.
        file->setCurrentFrame(float(f));
        ASSERT_EQ(file->getNumVoxels(), 1);
        expectSameVoxel(expected[f], file->getVoxel(0, nullptr));
        file->releaseVoxel(0, nullptr);
    }

    // A file written by saveToStream ends its table at the end of the file: appended voxels
    // join its only frame.
    VoxelListMesh one;
    one.addVoxel(a.voxel(), kVoxelFlagMesh);
    std::vector<unsigned char> single = savedBytes(one);
    PMemStream t(4096);
    t.Open();
    int32_t copied = 0;
    t.Write(single.data(), int32_t(single.size()), copied);
    state = writer.beginSave(t, 1);
    ASSERT_NE(state, nullptr);
    writer.saveVoxel(vb.get(), positionsBox(*vb), kVoxelFlagMesh, state);
    EXPECT_EQ(writer.endSave(state), 1);
    std::vector<unsigned char> appended = streamBytes(t);
    file = openBytes(appended, "appended.tsmesh");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getNumFrames(), 1);
    ASSERT_EQ(file->getNumVoxels(), 2);
    // The voxel that was there keeps index 0 and the appended one comes behind it.
    expectSameVoxel(vb.get(), file->getVoxel(1, nullptr));
    file->releaseVoxel(1, nullptr);

    // Appending to what is no tsmesh file gives no state.
    PMemStream junk(64);
    junk.Open();
    int32_t written = 0;
    junk.Write("nothing here", 12, written);
    EXPECT_EQ(writer.beginSave(junk, 1), nullptr);
}

// A write that fails (a full disk) is reported by every saving operation.
TEST(TsmeshFile, WriteErrorsAreReported) {
    GridMesh g(4, 4);
    VoxelListMesh mesh;
    mesh.addVoxel(g.voxel(), kVoxelFlagMesh);
    // The size of an undisturbed save serves as the measure for the budgets below.
    const int64_t full = int64_t(savedBytes(mesh).size());
    // The budgets end the writing at different places: before the first byte, inside the 7-byte
    // identifier, behind the 19 bytes of header and offset, halfway, and three bytes short of the
    // end of the table.
    for (int64_t budget : {int64_t(0), int64_t(5), int64_t(30), full / 2, full - 3}) {
        SCOPED_TRACE(budget);
        kxproxytest::FullDiskStream s(budget);
        s.Open();
        ErrorCode e;
        EXPECT_EQ(mesh.saveToStream(s, &e), 0);
        EXPECT_TRUE(e.isError());
        kxproxytest::FullDiskStream t(budget);
        t.Open();
        MeshSaveState* state = mesh.beginSave(t, 0);
        // beginSave hands out a state even when not one byte can be written; the failure is
        // reported when endSave is called.
        ASSERT_NE(state, nullptr);
        mesh.saveVoxel(mesh.getVoxel(0, nullptr), mesh.getVoxelBBox(0), kVoxelFlagMesh, state);
        EXPECT_EQ(mesh.endSave(state, &e), 0);
        EXPECT_TRUE(e.isError());
    }
    // A budget of exactly the full size has to be enough, which shows that the failures above come
    // from the missing bytes.
    kxproxytest::FullDiskStream enough(full);
    enough.Open();
    EXPECT_EQ(mesh.saveToStream(enough), 1);
    // The disk that is always full.
    ErrorCode e;
    // On Linux this device accepts being opened and fails every write for lack of space, so the
    // error comes from the real file path.
    EXPECT_FALSE(mesh.saveToFile("/dev/full", &e));
    EXPECT_TRUE(e.isError());
    // The folder does not exist, so this save fails at creating the file and not while writing.
    EXPECT_FALSE(mesh.saveToFile(kxproxytest::scratchPath("no/such/folder/x.tsmesh").c_str()));
    EXPECT_TRUE(mesh.saveToFile(kxproxytest::scratchPath("written.tsmesh").c_str()));
}

// A mesh whose voxels cannot be read: its save fails after the file was begun.
struct UnreadableMesh : MeshInterface {
    // Announces one voxel while the struct supplies no mesh for it, so a save gets under way and
    // then has nothing to write.
    int32_t getNumVoxels() override { return 1; }
    uint32_t getVoxelFlags(int32_t) override { return kVoxelFlagMesh; }
    void releaseVoxelMesh(MeshVoxel*, int64_t*) override {}
};

// A failed save leaves an older file of that name as it was, and nothing beside it.
TEST(TsmeshFile, FailedSaveKeepsTheOlderFile) {
    const std::string folder = kxproxytest::scratchPath("failed-save");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/mesh.tsmesh";
    GridMesh g(2, 2);
    VoxelListMesh good;
    good.addVoxel(g.voxel(), kVoxelFlagMesh);
    ASSERT_TRUE(good.saveToFile(path.c_str()));
    // The content is kept as bytes, so the comparison after the failed save notices any change and
    // not just a missing file.
    const std::string before = kxos::fileContent(path);
    ASSERT_FALSE(before.empty());

    UnreadableMesh bad;
    ErrorCode e;
    EXPECT_FALSE(bad.saveToFile(path.c_str(), &e));
    EXPECT_TRUE(e.isError());
    EXPECT_EQ(kxos::fileContent(path), before);
    // A count of one means that the older file is the only entry, so the failed save left no
    // partial or temporary file in the folder.
    FileList left((folder + "/*").c_str());
    EXPECT_EQ(left.count(), 1);
}

// ---- Damaged files

// A file cut at any byte fails to open or to give its voxel; none reads outside the file.
TEST(TsmeshFile, FileCutAtAnyByteGivesAnError) {
    GridMesh g(3, 3);
    std::vector<unsigned char> bytes = oneVoxelFile(g.voxel());
    // Runs from an empty file up to one byte less than the whole, so each field of the header, the
    // voxel and the table gets cut somewhere.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + ptrdiff_t(n));
        ErrorCode e;
        std::unique_ptr<DefMeshFile> file = openBytes(cut, "cut.tsmesh", &e);
        if (!file) {
            EXPECT_TRUE(e.isError());
            // Opening reads the header and the table, so a cut there has to be reported from init.
            EXPECT_STREQ(e.first()->location, "DefMeshFile::init");
            continue;
        }
        // Only the table can be cut off and still leave a frame: the data is whole then.
        MeshVoxel* v = file->getVoxel(0, nullptr);
        // Either result is accepted here; what counts is that asking for the voxel does no harm,
        // and a voxel that is given has to be released.
        if (v) file->releaseVoxel(0, nullptr);
    }
}

// Counts and sizes from the file are bounded by the file: nothing is allocated for them.
TEST(TsmeshVoxel, HostileCountsAndIndicesAreRefused) {
    // Wraps a voxel body in an otherwise valid file, so that what is refused is the body. The
    // offset is written as 0 first and patched once the length of the body is known.
    auto voxelBytes = [](auto&& body) {
        std::vector<unsigned char> b = {'t', 's', 'm', 'e', 's', 'h', 0};
        put32(b, 4096);
        put64(b, 0);
        body(b);
        const uint64_t table = b.size();
        std::memcpy(&b[11], &table, 8);
        // The table has one frame with one record: 8 bytes of offset, 24 of box and 4 of flags, 36
        // in all.
        put32(b, 1);
        put64(b, kFirstVoxel);
        for (int k = 0; k < 6; ++k) put32(b, 0);
        put32(b, kVoxelFlagMesh);
        return b;
    };
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"channel count", voxelBytes([](auto& b) { put32(b, 0x7FFFFFFF); })},
        {"element count", voxelBytes([](auto& b) {
             put32(b, 1);
             // 12 bytes times 0x7FFFFFFF elements is about 25 GB, far above the largest channel
             // the reader takes.
             putHeader(b, 12, 0x7FFFFFFF, kChanPositions, 1, 0);
             put32(b, 0);
         })},
        {"element size", voxelBytes([](auto& b) {
             put32(b, 1);
             // The element size does not fit in an int32_t, so the header is refused before any
             // size is worked out.
             putHeader(b, 0xFFFFFFF0u, 2, kChanPositions, 1, 0);
             put32(b, 0);
         })},
        {"compressed length", voxelBytes([](auto& b) {
             put32(b, 1);
             putHeader(b, 12, 1000, kChanPositions, 1, kChanFlagCompressed);
             // The length lies just under the channel limit, so it is the comparison with the
             // bytes left in the file that refuses it.
             put32(b, 0x7FFFFFF0u);
             put32(b, 0);
         })},
        {"inflation ratio", voxelBytes([](auto& b) {
             put32(b, 1);
             // The 1,200,000,000 bytes declared are within the channel limit, but a stream of 4
             // bytes may stand for at most 4192, so the ratio test catches it.
             putHeader(b, 12, 100000000, kChanPositions, 1, kChanFlagCompressed);
             put32(b, 4);
             put32(b, 0);
             put32(b, 0);
         })},
        {"triangle index", voxelBytes([](auto& b) {
             put32(b, 2);
             putHeader(b, 12, 1, kChanPositions, 1, 0);
             putHeader(b, 12, 1, kChanTriangles, 0, 0);
             for (int k = 0; k < 3; ++k) put32(b, 0);
             // With a single position only index 0 is valid, so the check already stops at the 1.
             put32(b, 0), put32(b, 1), put32(b, 5);
             put32(b, 0), put32(b, 0);
         })},
        {"negative index", voxelBytes([](auto& b) {
             put32(b, 2);
             putHeader(b, 12, 3, kChanPositions, 1, 0);
             putHeader(b, 12, 1, kChanTriangles, 0, 0);
             for (int k = 0; k < 9; ++k) put32(b, 0);
             // Indices 0 and 2 are valid for three positions; the -1 between them shows that the
             // lower bound is tested too.
             put32(b, 0), put32(b, uint32_t(-1)), put32(b, 2);
             put32(b, 0), put32(b, 0);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DefMeshFile> file = openBytes(c.bytes, "hostile.tsmesh");
        // Opening succeeds because it does not look into the voxels; the damage comes to light
        // when getVoxel loads one.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getVoxel(0, nullptr), nullptr);
        const ErrorCode e = file->lastVoxelError();
        ASSERT_TRUE(e.isError());
        EXPECT_STREQ(e.first()->location, "DefMeshFile::getVoxel");
    }
    // A voxel count of the table that the file cannot hold.
    std::vector<unsigned char> b = {'t', 's', 'm', 'e', 's', 'h', 0};
    put32(b, 4096);
    // The table is placed right behind the header, at 19, so the next four bytes are its voxel
    // count.
    put64(b, 19);
    // 0x10000000 records of 36 bytes would need more than 9 GB, while the file ends right after
    // the count. Unlike the cases above, this one has to fail while opening.
    put32(b, 0x10000000);
    ErrorCode e;
    EXPECT_EQ(openBytes(b, "count.tsmesh", &e), nullptr);
    EXPECT_EQ(e.getCode(), -6);
}

}  // namespace
}  // namespace TsUtils
