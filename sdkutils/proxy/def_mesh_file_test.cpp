/*
 * Runs tsmesh files through the reader and checks what comes back, together with the shared voxel
 * slot and the playback arithmetic under it. The file tests build small grid voxels, save them to
 * bytes, sometimes damage those bytes, write them to a scratch path and open that path with a
 * DefMeshFile. Voxels are then requested by index and released by the same index, with failures
 * read back through the file's last voxel error. The residency tests skip files and drive a slot
 * directly with a builder that counts its calls. Grid sizes are picked so that a triangle count or
 * a z value identifies the voxel or frame that was loaded.
 */
#include "sdkutils/proxy/def_mesh_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdkutils/base/mem_streams.h"
#include "sdkutils/proxy/mesh_sets.h"
#include "sdkutils/proxy/proxy_fixture_test.h"
#include "sdkutils/proxy/tsmesh_format.h"

namespace TsUtils {
namespace {

using kxproxytest::bytesReadByProcess;
using kxproxytest::GridMesh;
using kxproxytest::scratchPath;
using kxproxytest::setsPayload;
using kxproxytest::writeLargeGridFile;

// Writes a file whose contents reveal their own position: voxel i is a strip of i + 1 quads, so it
// has 2 * (i + 1) triangles, and frame f lies at z = f. Voxel 3 of frame 2 therefore has 8
// triangles at z = 2. FrameSelection relies on the z value and ConcurrentLoaders on the triangle
// count, so changing either rule here breaks those tests.
std::string writeDefFrames(const std::string& name, int32_t frames, int32_t voxels) {
    PMemStream s(4096);
    s.Open();
    VoxelListMesh writer;
    MeshSaveState* state = writer.beginSave(s, 0);
    for (int32_t f = 0; f < frames; ++f) {
        // beginSave already stands at the first frame, so the switch comes between frames: four
        // frames make three calls. Calling it for f = 0 as well would add a frame.
        if (f) writer.nextSaveFrame(state);
        for (int32_t i = 0; i < voxels; ++i) {
            // The voxel stays owned here and is freed after each save; saveVoxel gets a plain
            // pointer.
            std::unique_ptr<MeshVoxel> v(GridMesh(1 + i, 1, float(f)).voxel());
            writer.saveVoxel(v.get(), positionsBox(*v), kVoxelFlagMesh, state);
        }
    }
    // The save has to end before the size is taken, so that whatever endSave still writes is part
    // of the bytes.
    writer.endSave(state);
    std::vector<unsigned char> bytes(size_t(s.GetSize()));
    // Writing left the stream at its end; without the rewind the read below would not start at the
    // header.
    s.Seek(0);
    s.ReadBuffer(bytes.data(), int32_t(bytes.size()));
    const std::string path = scratchPath(name);
    kxproxytest::writeFile(path, bytes);
    return path;
}

// The comparison ignores case and needs the whole extension: "CACHE.ABC" is refused while "x.abcd"
// is accepted. A name without an extension counts as tsmesh, and the dot in "a.b/c" belongs to the
// folder, so that name has none either.
TEST(MeshFileFactory, ChoosesByExtension) {
    const struct {
        const char* name;
        bool tsmesh;
    } cases[] = {{"a/tree.tsmesh", true}, {"TREE.TSMESH", true}, {"noextension", true}, {"a.b/c", true},
                 {"cache.abc", false},    {"CACHE.ABC", false},  {".abc", false},       {"x.abcd", true}};
    for (const auto& c : cases) {
        std::unique_ptr<MeshFile> file(newMeshFile(c.name));
        EXPECT_EQ(file != nullptr, c.tsmesh) << c.name;
        if (file) {
            EXPECT_EQ(file->getFileKind(), 1);
        }
    }
    // A null or empty name gives no file object, unlike a name that merely lacks an extension.
    EXPECT_EQ(newMeshFile(nullptr), nullptr);
    EXPECT_EQ(newMeshFile(""), nullptr);
    DefMeshFile file;
    Table<CharString> none;
    ErrorCode e = file.init(none, nullptr);
    ASSERT_TRUE(e.isError());
    EXPECT_STREQ(e.first()->message, "No input file(s)!");
}

// Damages a good one-voxel file at a different place for each stage of opening and expects that
// stage's own error code. The codes differ so that a caller can tell a wrong header from a
// truncated table.
TEST(DefMeshFile, OpeningErrors) {
    GridMesh g(1, 1);
    VoxelListMesh one;
    one.addVoxel(g.voxel(), kVoxelFlagMesh);
    std::vector<unsigned char> good = kxproxytest::savedBytes(one);
    // The frame's table takes the last 40 bytes: a 4-byte voxel count, then the record of the one
    // voxel. Cutting at its start leaves no frame to read (-4). Keeping 10 bytes more leaves the
    // count and 6 bytes of the record, so the count reads but the record does not (-6).
    const size_t table = good.size() - 40;
    auto cut = [&](size_t n) {
        return std::vector<unsigned char>(good.begin(), good.begin() + ptrdiff_t(n));
    };
    std::vector<unsigned char> badId = good;
    badId[2] = 'X';
    std::vector<unsigned char> zeroTable = good;
    // The 8 bytes from byte 11 hold the offset of the frame table. Zero would point back into the
    // header, so opening must refuse it.
    std::fill_n(zeroTable.begin() + 11, 8, 0);
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        int32_t code;
    } cases[] = {
        {"header", badId, -2},
        {"table offset", zeroTable, -3},
        {"no frame", cut(table), -4},
        {"records", cut(table + 10), -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratchPath("open.tsmesh");
        kxproxytest::writeFile(path, c.bytes);
        DefMeshFile file;
        ErrorCode e = file.initFromFile(path.c_str());
        ASSERT_TRUE(e.isError());
        EXPECT_EQ(e.getCode(), c.code);
        EXPECT_STREQ(e.first()->location, "DefMeshFile::init");
        // The message has to name the file, since the code alone does not say which input failed.
        EXPECT_NE(std::strstr(e.first()->message, "open.tsmesh"), nullptr);
    }
    // After a failed open the object must still answer queries: no voxels, a null voxel, and a box
    // whose minimum is the huge 1e20 of an empty box instead of a plausible 0.
    DefMeshFile missing;
    ErrorCode e = missing.initFromFile(scratchPath("missing.tsmesh").c_str());
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_EQ(missing.getNumVoxels(), 0);
    EXPECT_EQ(missing.getVoxel(0, nullptr), nullptr);
    EXPECT_EQ(missing.getVoxelBBox(0).min[0], 1e20f);
}

// A damaged table entry whose offset lies outside the voxel blocks (in the header, on the table,
// past the end) names no voxel: that voxel fails with the reason, and the other still loads.
TEST(DefMeshFile, AVoxelOffsetOutsideTheVoxelDataIsAnError) {
    VoxelListMesh two;
    two.addVoxel(GridMesh(1, 1).voxel(), kVoxelFlagMesh);
    two.addVoxel(GridMesh(2, 1).voxel(), kVoxelFlagMesh);
    const std::vector<unsigned char> saved = kxproxytest::savedBytes(two);
    uint64_t table;
    std::memcpy(&table, &saved[11], 8);
    // The entry "table - 3" is the subtle one: it starts in front of the table, but only 3 bytes
    // remain before the table begins, so comparing the start alone would let it through. The
    // largest offset catches a bounds check whose addition wraps around.
    const struct {
        const char* what;
        uint64_t offset;
    } cases[] = {
        {"the start", 0},
        {"the table offset's field", 11},
        {"the table", table},
        {"the table's last bytes", table - 3},
        {"past the end", saved.size() + 100},
        {"the largest offset", ~uint64_t(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = saved;
        // Skips the 4-byte voxel count and the record of voxel 0, so the 8 bytes replaced are the
        // offset at the start of voxel 1's record. Voxel 0 stays intact for the second half of the
        // check.
        std::memcpy(&bytes[size_t(table) + 4 + kTsmeshVoxelRecordSize], &c.offset, 8);
        const std::string path = scratchPath("outside.tsmesh");
        kxproxytest::writeFile(path, bytes);
        DefMeshFile file;
        // Opening succeeds despite the bad offset, because the damage is reported when the voxel
        // itself is requested.
        ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
        ASSERT_EQ(file.getNumVoxels(), 2);
        EXPECT_EQ(file.getVoxel(1, nullptr), nullptr);
        // The error is copied before voxel 0 is loaded, so the next request cannot replace it.
        const ErrorCode e = file.lastVoxelError();
        ASSERT_TRUE(e.isError());
        const std::string reason = e.toString().c_str();
        EXPECT_NE(reason.find("lies outside the voxel data"), std::string::npos) << reason;
        MeshVoxel* first = file.getVoxel(0, nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->getChannel(kChanTriangles), nullptr);
        EXPECT_EQ(first->getChannel(kChanTriangles)->elementCount, 2);
        file.releaseVoxel(0, nullptr);
    }
}

TEST(DefMeshFile, FrameSelection) {
    const std::string path = writeDefFrames("frames4.tsmesh", 4, 1);
    DefMeshFile file;
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    ASSERT_EQ(file.getNumFrames(), 4);
    const struct {
        float frame;
        int32_t current;
        float fraction;
    } cases[] = {{5.25f, 1, 0.25f}, {2, 2, 0}, {-0.75f, 3, 0.25f}, {-5, 3, 0}, {3.5f, 3, 0.5f}};
    for (const auto& c : cases) {
        file.setCurrentFrame(c.frame);
        EXPECT_EQ(file.currentFrame(), c.current) << c.frame;
        EXPECT_FLOAT_EQ(file.frameFraction(), c.fraction) << c.frame;
        // writeDefFrames puts frame f at z = f, so the box proves that the table of the selected
        // frame is in use, not just that the number was stored.
        EXPECT_EQ(file.getVoxelBBox(0).min[2], float(c.current));
    }
}

// Modes are 0 loop, 1 clamp, 2 ping-pong and 3 hold. Ping-pong over 4 frames has the period 2 * 4
// - 2 = 6, so time 4 folds to 6 - 4 = 2 and the speed turns negative. With start 1 and speed 2,
// time 3 gives 3 * 2 - 1 * 2 = 4, which folds to 2, and adding the scaled start gives 4. Loop adds
// the offset after scaling: 4 * 2 + 0.5 = 8.5. Hold ignores the time and reports speed 0: 2 + 1 =
// 3, while an offset of 30 is limited to the last frame, 9.
TEST(AnimatedFrame, ModesOfThePlayback) {
    const struct {
        double time;
        int32_t mode, start, length;
        double offset, speed;
        double frame, speed_out;
    } cases[] = {
        // Ping-pong over a period of 6.
        {0, 2, 0, 4, 0, 1, 0, 1},
        {1, 2, 0, 4, 0, 1, 1, 1},
        {2, 2, 0, 4, 0, 1, 2, 1},
        {3, 2, 0, 4, 0, 1, 3, 1},
        {4, 2, 0, 4, 0, 1, 2, -1},
        {5, 2, 0, 4, 0, 1, 1, -1},
        {6, 2, 0, 4, 0, 1, 0, 1},
        // The start is multiplied by the speed in ping-pong only.
        {3, 2, 1, 4, 0, 2, 2 + 1 * 2, -2},
        // Clamp, hold, loop.
        {15, 1, 0, 10, 0, 1, 9, 1},
        {-4, 1, 0, 10, 0, 1, 0, 1},
        {12, 1, 10, 5, 0, 1, 12, 1},
        {99, 3, 2, 10, 1, 1, 3, 0},
        {7, 3, 2, 10, 30, 1, 9, 0},
        {7, 3, 2, 10, 3, 1, 5, 0},
        // Back and forth over a period of 2 x 5 - 2 = 8.
        {3, 2, 0, 5, 0, 1, 3, 1},
        {6, 2, 0, 5, 0, 1, 2, -1},
        {9, 2, 0, 5, 0, 1, 1, 1},
        // A loop with an offset and a speed.
        {4, 0, 0, 10, 0.5, 2, 8.5, 2},
        {12, 0, 0, 10, 0, 1, 2, 1},
        {-3, 0, 0, 10, 0, 1, 7, 1},
        // A length of one frame or none plays nothing.
        {5, 2, 3, 1, 0, 1, 3, 1},
        {5, 1, 3, 0, 0, 1, 3, 1},
        {5, 3, 3, -2, 0, 1, 0, 0},
        {5, 0, 2, 0, 0, 1, 2, 1},
    };
    for (const auto& c : cases) {
        // No case expects -99, so a path that forgets to write the speed fails the check below.
        double speed = -99;
        EXPECT_DOUBLE_EQ(getAnimatedFrame(c.time, c.mode, c.start, c.length, c.offset, c.speed, &speed),
                         c.frame)
            << c.time << " mode " << c.mode;
        EXPECT_DOUBLE_EQ(speed, c.speed_out) << c.time << " mode " << c.mode;
    }
    // The speed output is optional. Time 3 in a loop of 2 frames is frame 1.
    EXPECT_DOUBLE_EQ(getAnimatedFrame(3, 0, 0, 2, 0, 1, nullptr), 1);
}

// ---- Residency

struct CountingBuilder : VoxelBuilder {
    // Atomic because several threads may reach the builder at once if the slot fails to serialize
    // them, which is the very thing the count has to show.
    std::atomic<int32_t> builds{0};
    bool fail = false;
    // Counts before deciding to fail, so failed attempts are included in the number of builds.
    MeshVoxel* buildVoxel() override {
        ++builds;
        if (fail) return nullptr;
        // Holds the build open long enough for other threads to arrive while it is running; an
        // instant build would rarely exercise the waiting path.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return GridMesh(2, 2).voxel();
    }
};

TEST(VoxelResidency, ThreadsShareOneBuildAndTheMemoryIsReportedOnce) {
    VoxelSlot slot;
    std::recursive_mutex lock;
    CountingBuilder builder;
    constexpr int kThreads = 8;
    // Starts at -1 so that an output nobody wrote counts as nonzero below. A total of one
    // therefore also proves that the other seven threads were given 0.
    std::vector<int64_t> memory(kThreads, -1);
    std::vector<MeshVoxel*> got(kThreads, nullptr);
    // Nobody releases before all eight have acquired. Without this barrier an early thread could
    // drop the user count to 0, and a later one would revive the kept voxel and report its size
    // again, making the count of reports depend on timing.
    std::barrier sync(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            got[size_t(t)] = acquireVoxel(slot, lock, 7, &memory[size_t(t)], builder);
            sync.arrive_and_wait();
            releaseVoxelSlot(slot, true, nullptr);
        });
    // The threads hold references to the slot, the builder and both vectors, so all must finish
    // before the results are read.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(builder.builds.load(), 1);
    int reported = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(got[size_t(t)], got[0]);
        if (memory[size_t(t)] != 0) ++reported;
    }
    EXPECT_EQ(reported, 1);
    // Kept: the next user revives the same mesh without a build and reports its size again.
    EXPECT_EQ(slot.state.load(), VoxelSlot::kExists);
    int64_t bytes = 0;
    EXPECT_EQ(acquireVoxel(slot, lock, 8, &bytes, builder), got[0]);
    EXPECT_EQ(builder.builds.load(), 1);
    EXPECT_EQ(bytes, got[0]->getMemorySize());
    EXPECT_EQ(got[0]->tag, 8u);
    // One word holds both flags and the number of users, so the whole state can be compared at
    // once: built, in use, one user.
    EXPECT_EQ(slot.state.load(), VoxelSlot::kExists | VoxelSlot::kLive | 1);
    // Without keeping, the last release frees it and reports its size.
    int64_t freed = 0;
    releaseVoxelSlot(slot, false, &freed);
    EXPECT_EQ(freed, bytes);
    EXPECT_EQ(slot.state.load(), 0u);
    EXPECT_EQ(slot.voxel.load(), nullptr);
    // A release without users changes nothing.
    releaseVoxelSlot(slot, false, &freed);
    EXPECT_EQ(slot.state.load(), 0u);
}

// A failed build takes its user back: the word returns to 0 and the next request builds.
TEST(VoxelResidency, FailedBuildLeavesTheWordUnbuilt) {
    VoxelSlot slot;
    std::recursive_mutex lock;
    CountingBuilder builder;
    builder.fail = true;
    int64_t bytes = -1;
    EXPECT_EQ(acquireVoxel(slot, lock, 0, &bytes, builder), nullptr);
    // The -1 must be overwritten with 0 even though nothing was built, or a caller adding up
    // memory would count garbage.
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(acquireVoxel(slot, lock, 0, nullptr, builder), nullptr);
    EXPECT_EQ(slot.state.load(), 0u);
    builder.fail = false;
    MeshVoxel* v = acquireVoxel(slot, lock, 0, nullptr, builder);
    ASSERT_NE(v, nullptr);
    // The count is 1, not 3: the two failed requests left no users behind.
    EXPECT_EQ(slot.state.load(), VoxelSlot::kExists | VoxelSlot::kLive | 1);
    releaseVoxelSlot(slot, false, nullptr);
    EXPECT_EQ(slot.state.load(), 0u);
}

// A large voxel's read asks the stop of its settings before every MiB of its channels' data,
// read or inflated, and ends at the first yes: no voxel, the error saying so, and the file
// read no further. Without a yes the voxel reads whole. Plain and compressed channels alike.
TEST(DefMeshFile, ALargeVoxelsReadEndsAtTheStopOfItsSettings) {
    struct Asks {
        // Number of times the reader has asked so far.
        int calls = 0;
        // The call that answers yes, counted from 1: with 8, seven calls say no and the eighth
        // stops the read.
        int stopAt = 0;
        // Static because the stop is a plain function with a user pointer, which carries the Asks
        // object.
        static bool ask(void* user) {
            auto* a = static_cast<Asks*>(user);
            return ++a->calls >= a->stopAt;
        }
    };
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed channels" : "plain channels");
        const std::string path = scratchPath(compressed ? "stop_packed.tsmesh" : "stop_plain.tsmesh");
        // 2048 x 2048 quads: 4.2 million points and 8.4 million triangles, about 150 MB.
        const int64_t size = writeLargeGridFile(path, 2048, compressed);
        ASSERT_GT(size, int64_t(128) << 20);
        Asks asks;
        MeshFileParams params;
        // Keeps the address of asks, so that object has to outlive the reads made with these
        // params.
        params.stop = {&Asks::ask, &asks};
        {
            asks.stopAt = 8;
            DefMeshFile file;
            ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
            file.setParams(params);
            // Taken after opening, so the header and table reads are not charged to the voxel.
            const int64_t before = bytesReadByProcess();
            ASSERT_GE(before, 0);
            EXPECT_EQ(file.getVoxel(0, nullptr), nullptr);
            const int64_t read = bytesReadByProcess() - before;
            // Exactly 8 also shows that the reader does not ask again once it has been told to
            // stop.
            EXPECT_EQ(asks.calls, 8);
            EXPECT_EQ(file.lastVoxelError().getCode(), kMeshReadStopped)
                << file.lastVoxelError().toString().c_str();
            // The question comes before each MiB, so at the eighth at most about seven have been
            // read; the limit of 8 MiB leaves room for small reads around the channel data.
            EXPECT_LT(read, int64_t(8) << 20) << "of " << size << " bytes";
        }
        // Resets the counter in place: params still points at this same object, so the new limit
        // applies without building the params again.
        asks = Asks{};
        asks.stopAt = INT32_MAX;
        DefMeshFile file;
        ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
        file.setParams(params);
        MeshVoxel* voxel = file.getVoxel(0, nullptr);
        ASSERT_NE(voxel, nullptr) << file.lastVoxelError().toString().c_str();
        const MeshChannel* triangles = voxel->getChannel(kChanTriangles);
        ASSERT_NE(triangles, nullptr);
        EXPECT_EQ(triangles->elementCount, 2 * 2048 * 2048);
        // The last index in the channel, which shows that the end of the data arrived and not just
        // the right count. The grid has 2049 * 2049 vertices, and the final triangle ends on the
        // last but one.
        EXPECT_EQ(triangles->as<const int32_t>()[3 * (triangles->elementCount - 1) + 2], 2049 * 2049 - 2);
        // Once a MiB at least: the compressed read asks for the packed bytes and for the inflated.
        EXPECT_GE(asks.calls, int(size >> 20)) << size;
        file.releaseVoxel(0, nullptr);
        std::remove(path.c_str());
    }
}

// Loader threads of their own, each with a file object over the same file, and threads
// sharing one file object.
TEST(DefMeshFile, ConcurrentLoaders) {
    const std::string path = writeDefFrames("threads.tsmesh", 1, 16);
    DefMeshFile shared;
    ASSERT_TRUE(shared.initFromFile(path.c_str()).isOk());
    // Threads add to this counter instead of asserting, and the test checks it once after joining
    // them.
    std::atomic<int32_t> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            DefMeshFile own;
            // An ErrorCode converts to true when it holds an error, so this branch is the failure
            // path.
            if (own.initFromFile(path.c_str())) {
                ++failures;
                return;
            }
            for (int round = 0; round < 20; ++round)
                for (int32_t i = 0; i < 16; ++i) {
                    // Alternates by round and is shifted by the thread number, so in any given
                    // round index half the threads use the shared object and half their own. Both
                    // kinds of access to the same file thus overlap.
                    MeshFile& file = (round + t) % 2 ? static_cast<MeshFile&>(own) : shared;
                    MeshVoxel* v = file.getVoxel(i, nullptr);
                    const MeshChannel* tris = v ? v->getChannel(kChanTriangles) : nullptr;
                    // Voxel i has i + 1 quads, so a voxel mixed up with another index is noticed,
                    // not only a missing one.
                    if (!tris || tris->elementCount != 2 * (i + 1)) ++failures;
                    file.releaseVoxel(i, nullptr);
                }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- Preview, ids, primitives

struct Names : MeshNameResolver {
    // The result depends on the input in two visible ways, a prefix and the length as the value,
    // so a test can tell that the stored name really went through the resolver: "steel" gives
    // "resolved steel" and 5.
    ResolvedId resolveName(const char* name) override {
        ResolvedId r;
        r.name = (std::string("resolved ") + name).c_str();
        r.value = int32_t(std::strlen(name));
        return r;
    }
};

// Voxel 0 is an ordinary mesh; voxel 1 is the preview voxel and carries mesh sets, a frame offset,
// hair and particles beside its 4 triangles. Tests that use this file depend on that order and on
// these counts.
std::string previewFile(const char* name) {
    DefaultMeshSetsData sets;
    sets.addIdName(0, "glass");
    sets.addIdName(1, "steel");  // the stored form keeps ids 0 .. count - 1
    // The specs below hold raw pointers into this and the other locals, so these must live at
    // least until the voxel has been built from them.
    const std::vector<unsigned char> payload = setsPayload(sets);
    GridMesh g(2, 1);
    const float offset = 2.5f;
    const float points[15] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
    // The counts must add up to the number of hair points: 2 + 1 + 2 = 5. Strand 1 is the single
    // point at x = 2.
    const int32_t strands[3] = {2, 1, 2};
    const float particles[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    const ChannelSpec specs[] = {
        {kChanPositions, 1, kChanFlagPerVertex, 12, g.vertexCount(), g.positions.data()},
        {kChanTriangles, 0, kChanFlagPerTriangle, 12, g.triangleCount(), g.triangles.data()},
        {kChanFaceInfo, 0, kChanFlagFaceInfo, 12, g.triangleCount(), g.faceInfo.data()},
        {kChanMeshSets, 0, kChanFlagWhole, 1, int32_t(payload.size()), payload.data()},
        {kChanFrameOffset, 0, kChanFlagWhole, 4, 1, &offset},
        {kChanHairPoints, 15, 0, 12, 5, points},
        {kChanHairCounts, 0, kChanFlagStrandCounts, 4, 3, strands},
        {kChanParticlePositions, 0, kChanFlagPerParticle, 12, 3, particles},
    };
    VoxelListMesh mesh;
    mesh.addVoxel(GridMesh(1, 1).voxel(), kVoxelFlagMesh);
    mesh.addVoxel(newVoxelFromChannels(specs, int32_t(std::size(specs))), kVoxelFlagPreview);
    const std::string path = scratchPath(name);
    kxproxytest::writeFile(path, kxproxytest::savedBytes(mesh));
    return path;
}

TEST(DefMeshFile, PreviewMasksFilterThePreviewVoxel) {
    const std::string path = previewFile("preview.tsmesh");
    DefMeshFile file;
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    // Bit i stands for element i, lowest bit first, and a set bit keeps it. Faces keep triangle 1
    // of 4; strands keep 0 and 2, leaving 2 + 2 = 4 points. The particle mask is announced with 2
    // bits for 3 particles, so all three stay.
    const uint8_t faces = 0b10, strands = 0b101, particles = 0b110;
    file.setPreviewFaceMask({&faces, 1, 4});
    file.setPreviewStrandMask({&strands, 1, 3});
    file.setPreviewParticleMask({&particles, 1, 2});  // fewer bits than particles: not applied
    MeshVoxel* v = file.getVoxel(1, nullptr);
    ASSERT_NE(v, nullptr);
    const MeshChannel* tris = v->getChannel(kChanTriangles);
    ASSERT_EQ(tris->elementCount, 1);
    EXPECT_EQ(tris->as<const int32_t>()[0], 0);  // the second triangle (0, 4, 3)
    EXPECT_EQ(tris->as<const int32_t>()[1], 4);
    // The face records keep their count of four although one triangle is left, so the two channels
    // no longer have equal lengths after filtering.
    EXPECT_EQ(v->getChannel(kChanFaceInfo)->elementCount, 4);
    EXPECT_EQ(v->getChannel(kChanFaceInfo)->as<const int32_t>()[1], 6);
    const MeshChannel* counts = v->getChannel(kChanHairCounts);
    ASSERT_EQ(counts->elementCount, 2);
    EXPECT_EQ(v->getChannel(kChanHairPoints)->elementCount, 4);
    // Float 6 is the x of the third remaining point. Strand 1 at x = 2 is gone, so the first point
    // of strand 2, at x = 3, has moved up.
    EXPECT_FLOAT_EQ(v->getChannel(kChanHairPoints)->as<const float>()[6], 3.0f);
    EXPECT_EQ(v->getChannel(kChanParticlePositions)->elementCount, 3);
    file.releaseVoxel(1, nullptr);

    // Starts at 0 so that the 2.5 can come only from the frame offset channel of the preview
    // voxel, written through the pointer by setParams.
    float frameOffset = 0;
    MeshFileParams params;
    params.frameOffset = &frameOffset;
    file.setParams(params);
    EXPECT_FLOAT_EQ(frameOffset, 2.5f);
}

TEST(DefMeshFile, ResolvedIdsComeFromTheMeshSetsThroughTheNameResolver) {
    const std::string path = previewFile("ids.tsmesh");
    DefMeshFile file;
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    EXPECT_TRUE(file.getResolvedId(0, 1).name.empty());  // no resolver
    Names names;
    file.setNameResolver(&names);
    file.setCurrentFrame(0);
    const ResolvedId steel = file.getResolvedId(0, 1);
    EXPECT_STREQ(steel.name.c_str(), "resolved steel");
    EXPECT_EQ(steel.value, 5);
    EXPECT_STREQ(file.getResolvedId(0, 0).name.c_str(), "resolved glass");
    // Id 2 is one past the stored ids 0 and 1: it gives an empty name and value 0 rather than a
    // resolved empty string.
    EXPECT_TRUE(file.getResolvedId(0, 2).name.empty());
    EXPECT_EQ(file.getResolvedId(0, 2).value, 0);
}

// A hidden voxel still counts through its visible repeats. Voxel 0 has 2 * 2 * 2 = 8 triangles and
// is shown once, by voxel 1; voxel 2 is hidden and adds nothing. The grids that voxels 1 and 2
// carry themselves are not counted.
TEST(DefMeshFile, PrimitivesCountVisibleVoxelsAndTheirVisibleInstances) {
    // Voxel 0 hidden and repeated by voxels 1 (visible) and 2 (hidden); voxel 1 repeats it.
    GridMesh g(2, 2);
    // Indices of the voxels that repeat voxel 0; they must match the order of the addVoxel calls
    // below.
    const int32_t repeats[2] = {1, 2};
    const ChannelSpec specs[] = {
        {kChanPositions, 1, kChanFlagPerVertex, 12, g.vertexCount(), g.positions.data()},
        {kChanTriangles, 0, kChanFlagPerTriangle, 12, g.triangleCount(), g.triangles.data()},
        {kChanRepeatedBy, 0, 0, 4, 2, repeats},
    };
    VoxelListMesh mesh;
    mesh.addVoxel(newVoxelFromChannels(specs, 3), kVoxelFlagMesh | kVoxelFlagHidden | kVoxelFlagRepeated);
    mesh.addVoxel(GridMesh(1, 1).voxel(), kVoxelFlagMesh | kVoxelFlagRepeats);
    mesh.addVoxel(GridMesh(1, 1).voxel(), kVoxelFlagMesh | kVoxelFlagRepeats | kVoxelFlagHidden);
    mesh.addVoxel(GridMesh(3, 1).voxel(), kVoxelFlagMesh);
    // Hidden without any repeats, so its 10 triangles must not appear in the total.
    mesh.addVoxel(GridMesh(5, 1).voxel(), kVoxelFlagMesh | kVoxelFlagHidden);
    const std::string path = scratchPath("primitives.tsmesh");
    kxproxytest::writeFile(path, kxproxytest::savedBytes(mesh));
    // The total must not depend on residency: it is the same with nothing loaded and after voxel 0
    // has been read.
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded);
        DefMeshFile file;
        ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
        if (loaded) {
            ASSERT_NE(file.getVoxel(0, nullptr), nullptr);
        }
        // 8 triangles through the one visible instance, 6 of voxel 3.
        EXPECT_EQ(file.getNumPrimitives(kVoxelFlagMesh), 8u + 6u);
        // The argument selects the kind of voxel, so a file of mesh voxels has no hair primitives.
        EXPECT_EQ(file.getNumPrimitives(kVoxelFlagHair), 0u);
    }
}

TEST(DefMeshFile, VisibilityMaskWithFewerBitsChangesNothing) {
    const std::string path = writeDefFrames("visibility.tsmesh", 1, 3);
    DefMeshFile file;
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    const uint8_t mask = 0b101;
    // Two bits cannot cover three voxels, so the mask is ignored as a whole. Applying the part
    // that fits would already hide voxel 1, whose bit is 0.
    file.updateVisibility({&mask, 1, 2});
    EXPECT_EQ(file.getVoxelFlags(1), kVoxelFlagMesh);
    file.updateVisibility({&mask, 1, 3});
    EXPECT_EQ(file.getVoxelFlags(0), kVoxelFlagMesh);
    // Hiding adds a flag and leaves the kind of the voxel in place, so tests for the mesh flag
    // still match.
    EXPECT_EQ(file.getVoxelFlags(1), kVoxelFlagMesh | kVoxelFlagHidden);
    // Without a table, ids pass through unchanged: 9 stays 9. With a table of two, id 1 becomes 6,
    // and id 2, past its end, becomes 0 instead of keeping its value.
    file.setIdRemap(nullptr, 0);
    EXPECT_EQ(file.remapId(9), 9);
    const int32_t remap[2] = {5, 6};
    file.setIdRemap(remap, 2);
    EXPECT_EQ(file.remapId(1), 6);
    EXPECT_EQ(file.remapId(2), 0);
}

}  // namespace
}  // namespace TsUtils
