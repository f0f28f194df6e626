/*
 * Writes small Alembic archives to scratch files, opens them through AlembicMeshFile and checks
 * the voxels, ids, names, times and cached meshes against values worked out from the geometry
 * written. sceneArchive and instancesArchive supply the inputs that several tests share, while
 * tests with other needs write their own archive. Settings that shape the walk, such as object
 * kinds, instancing or face-set mode, are set before opening; frame rate, mesh keeping and
 * visibility are also changed on an open file. The numbering test opens nothing: it fills the
 * voxel list with NamedVoxel objects and calls numberAndName directly. The last two tests share
 * one file between threads and feed the reader cut or altered bytes.
 */
#include "sdkutils/alembic/alembic_mesh_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/alembic/alembic_fixture_test.h"
#include "sdkutils/base/threads.h"

using namespace kxabc;
using TsUtils::CharString;
using TsUtils::ErrorCode;
using TsUtils::MeshVoxel;

namespace {

// Adds a polygon mesh of one four-sided face, which the primitive counts below take as two
// triangles. Positions and faces are written once per sample, so samples also sets how far the
// mesh's time range reaches.
OGeomObject addQuad(OObject parent, const std::string& name, uint32_t ts = 0, int samples = 1) {
    OGeomObject mesh(parent, name, kPolyMeshSchema, ts);
    for (int s = 0; s < samples; ++s) {
        mesh.addPositions(kQuad);
        mesh.addFaces({0, 1, 2, 3}, {4});
    }
    return mesh;
}

// /xf (one sample at 1 s) / anim (three samples over 1-2 s) / meshA (two samples at 1 s and 2 s, face
// sets S and T); /bare (a transform without children); /hair (curves); /pts (points whose ids
// have five samples, one a second from 1 s).
std::string sceneArchive() {
    return writeArchive("scene.abc", [](OArchive& archive) {
        // Step first, then start: three samples at 0.5 s from 1 s fall at 1, 1.5 and 2 s.
        const uint32_t half = archive.addTimeSampling(TimeSampling(0.5, 1.0));
        const uint32_t second = archive.addTimeSampling(TimeSampling(1.0, 1.0));
        OXform xf(archive.getTop(), "xf", second);
        xf.addSample(translate(0, 10, 0));
        OXform anim(xf.object(), "anim", half);
        for (int i = 0; i < 3; ++i) anim.addSample(translate(i, 0, 0));
        OGeomObject mesh = addQuad(anim.object(), "meshA", second, 2);
        addFaceSet(mesh, "S", {0});
        addFaceSet(mesh, "T", {0});
        OXform bare(archive.getTop(), "bare");
        bare.addSample(translate(0, 0, 0));
        OGeomObject curves(archive.getTop(), "hair", kCurvesSchema, second);
        curves.addPositions({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 2, 0});
        curves.addInts("nVertices", {2, 3});
        OGeomObject points(archive.getTop(), "pts", kPointsSchema, second);
        points.addPositions({0, 0, 0, 1, 1, 1, 2, 2, 2});
        OArrayProperty ids = points.array(".pointIds", DataType(kUint64POD, 1));
        // The same three ids are written five times, because only the number of samples matters:
        // the fifth falls at 1 + 4 = 5 s, later than any other sample in the scene.
        const uint64_t v[3] = {1, 2, 3};
        for (int i = 0; i < 5; ++i) ids.addSample(v, 3);
    });
}

// Opens the files as layers in the order given, so a later name lies above an earlier one. The
// empty default path starts the walk at the top object.
ErrorCode open(AlembicMeshFile& file, const std::vector<std::string>& names, const char* path = "") {
    TsUtils::Table<CharString> files(100);
    for (const std::string& n : names) files.add(CharString(std::string_view(n)));
    return file.init(files, path);
}

// Gives an empty string for an error object without entries, so a search for expected text fails
// normally instead of formatting nothing.
std::string message(const ErrorCode& e) { return e.first() ? std::string(e.toString().c_str()) : ""; }

TEST(AlembicMeshFile, OpeningErrors) {
    const std::string scene = sceneArchive();
    const std::string missing = scratchPath("missing.abc");
    {
        AlembicMeshFile file;
        const ErrorCode e = file.initFromFile(missing.c_str());
        // A file that can't be opened as an archive gives -2; an archive that opens but fails
        // later, in finding the start object or in the walk, gives -1.
        EXPECT_EQ(e.getCode(), -2);
        EXPECT_NE(message(e).find("Can't read Alembic file \"" + missing + "\": there is no such file"),
                  std::string::npos)
            << message(e);
        EXPECT_EQ(file.coreType, 3);
        EXPECT_EQ(file.getNumFrames(), 1);  // the range was never set
    }
    {
        const std::string garbage = scratchPath("garbage.abc");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is opened below.
        std::ofstream(garbage) << "Ogawa but not really";
        AlembicMeshFile file;
        EXPECT_EQ(file.initFromFile(garbage.c_str()).getCode(), -2);
    }
    // Four ways to have no start object: a name that doesn't exist, a transform with nothing below
    // it, a lone slash, which unlike an empty path doesn't mean the top object, and a face set,
    // which is not accepted as geometry to start from.
    for (const char* path : {"/nope", "/bare", "/", "xf/anim/meshA/S"}) {
        SCOPED_TRACE(path);
        AlembicMeshFile file;
        const ErrorCode e = open(file, {scene}, path);
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_NE(message(e).find("Can't find Alembic object"), std::string::npos) << message(e);
        EXPECT_EQ(file.getNumVoxels(), 0);
    }
    {
        AlembicMeshFile file;
        // The message shows the path after clean-up: the backslash at the end is gone and a
        // leading slash has been added.
        const ErrorCode e = open(file, {scene}, "nope\\");
        EXPECT_NE(message(e).find("\"/nope\" in file \"" + scene + "\""), std::string::npos) << message(e);
    }
    {
        // Only meshes wanted from an archive of curves: success without voxels, no preview.
        const std::string curves = writeArchive("curves_only.abc", [](OArchive& archive) {
            OGeomObject c(archive.getTop(), "hair", kCurvesSchema);
            c.addPositions({0, 0, 0, 0, 1, 0});
            c.addInts("nVertices", {2});
        });
        AlembicMeshFile file;
        // Object flag 1 selects meshes, so the curves are passed over. Finding nothing to show is
        // not an error, in contrast to a start object that can't be found.
        file.setParams({.version = 272, .objectFlags = 1});
        EXPECT_TRUE(file.initFromFile(curves.c_str()).isOk());
        EXPECT_EQ(file.getNumVoxels(), 0);
        EXPECT_EQ(file.getNumFrames(), 1);
        EXPECT_EQ(file.frameOffset, 0.0f);
    }
    {
        // An instance of a missing source throws while the archive is read.
        const std::string broken = writeArchive("broken_instance.abc", [](OArchive& archive) {
            addQuad(archive.getTop(), "mesh");
            archive.getTop().addInstance("copy", "/nowhere");
        });
        AlembicMeshFile file;
        const ErrorCode e = file.initFromFile(broken.c_str());
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_NE(message(e).find("Error reading Alembic archive for file"), std::string::npos) << message(e);
        // The archive also holds a good mesh, but a failed opening must not leave a partial voxel
        // list behind.
        EXPECT_EQ(file.getNumVoxels(), 0);
    }
}

TEST(AlembicMeshFile, WalksTheArchive) {
    const std::string scene = sceneArchive();
    AlembicMeshFile file;
    ASSERT_TRUE(file.initFromFile(scene.c_str()).isOk());
    EXPECT_EQ(file.coreType, 1);
    // Voxels follow the order of the walk and the preview comes last, so index 3 is the preview
    // and index 4 is already outside the list, where the flags read 0.
    ASSERT_EQ(file.getNumVoxels(), 4);  // meshA, hair, pts, the preview
    EXPECT_EQ(file.getVoxelFlags(0), 1u);
    EXPECT_EQ(file.getVoxelFlags(1), 4u);
    EXPECT_EQ(file.getVoxelFlags(2), 0x10u);
    EXPECT_EQ(file.getVoxelFlags(3), 2u);
    EXPECT_EQ(file.getVoxelFlags(4), 0u);
    EXPECT_EQ(file.meshCount, 1);
    EXPECT_EQ(file.hairCount, 1);
    EXPECT_EQ(file.particleCount, 1);
    // Object ids from 1 over meshes, hair, particles.
    EXPECT_EQ(file.voxels[0]->objectId, 1);
    EXPECT_EQ(file.voxels[1]->objectId, 2);
    EXPECT_EQ(file.voxels[2]->objectId, 3);
    // meshA's two face sets take two ids, the hair one.
    EXPECT_EQ(file.voxels[2]->idBase, 3);
    // The points' ids have five samples: the range runs from 1 s to 5 s.
    EXPECT_EQ(file.startTime, 1.0);
    EXPECT_EQ(file.endTime, 5.0);
    const AlembicVoxel* mesh = file.voxels[0];
    ASSERT_EQ(mesh->transformChain.count(), 2);
    // The chain runs from the nearest transform outwards: anim is the direct parent and xf the one
    // above it.
    EXPECT_EQ(mesh->transformChain[0].object.getName(), "anim");
    EXPECT_EQ(mesh->transformChain[1].object.getName(), "xf");
    // anim has three samples, so meshA's placement changes with time. The hair has no transform
    // above it and counts as static.
    EXPECT_EQ(mesh->staticTransform, 0);
    EXPECT_EQ(file.voxels[1]->transformChain.count(), 0);
    EXPECT_EQ(file.voxels[1]->staticTransform, 1);
    // Primitive counts at the first frame: two triangles, two strands, three particles.
    EXPECT_EQ(file.getNumPrimitives(1), 2u);
    EXPECT_EQ(file.getNumPrimitives(4), 2u);
    // The mask 0x15 joins the kind bits 1, 4 and 0x10, giving 2 + 2 + 3 = 7. The preview's bit 2
    // is not in it, so its reduced mesh isn't counted on top of its sources.
    EXPECT_EQ(file.getNumPrimitives(0x15), 7u);
}

TEST(AlembicMeshFile, StartObjectPathsAndKinds) {
    const std::string scene = sceneArchive();
    // Separators may be slashes or backslashes, doubled or trailing, and the leading one may be
    // missing; each spelling reaches the same object.
    for (const char* path : {"/xf/anim/meshA", "xf\\anim\\\\meshA\\", "xf/anim/meshA/"}) {
        SCOPED_TRACE(path);
        AlembicMeshFile file;
        ASSERT_TRUE(open(file, {scene}, path).isOk());
        ASSERT_EQ(file.getNumVoxels(), 2);
        EXPECT_EQ(file.voxels[0]->getFullName().view(), "/xf/anim/meshA");
        EXPECT_EQ(file.voxels[0]->transformChain.count(), 2);  // the entry's ancestors
    }
    {
        AlembicMeshFile file;
        ASSERT_TRUE(open(file, {scene}, "/xf").isOk());
        // Only meshA lies below /xf, so the two voxels are the mesh and the preview.
        EXPECT_EQ(file.getNumVoxels(), 2);
    }
    {
        // Curves only: the mesh and points get no voxel.
        AlembicMeshFile file;
        // Object flag 2 selects curves, yet the voxel's own kind bit is 4: the two numberings
        // differ and must not be mixed.
        file.setParams({.version = 272, .objectFlags = 2});
        ASSERT_TRUE(file.initFromFile(scene.c_str()).isOk());
        ASSERT_EQ(file.getNumVoxels(), 2);
        EXPECT_EQ(file.getVoxelFlags(0), 4u);
    }
}

// A curves object without samples gets no voxel; the mesh below it still does.
TEST(AlembicMeshFile, ObjectsWithoutSamplesKeepTheirChildren) {
    const std::string path = writeArchive("no_samples.abc", [](OArchive& archive) {
        OGeomObject empty(archive.getTop(), "empty", kCurvesSchema);
        // Vertex counts are written but no positions, which leaves the curves without a position
        // sample.
        empty.addInts("nVertices", {});
        addQuad(empty.object(), "below");
    });
    AlembicMeshFile file;
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    ASSERT_EQ(file.getNumVoxels(), 2);
    EXPECT_EQ(file.voxels[0]->getFullName().view(), "/empty/below");
    EXPECT_EQ(file.hairCount, 0);
}

TEST(AlembicMeshFile, LayeredArchives) {
    const std::string scene = sceneArchive();
    const std::string extra =
        writeArchive("layer.abc", [](OArchive& archive) { addQuad(archive.getTop(), "extra"); });
    AlembicMeshFile layered;
    ASSERT_TRUE(open(layered, {scene, extra}).isOk());
    // coreType tells how the archive was opened: 1 for a single file, 2 for layers, and 3 as long
    // as nothing has been opened.
    EXPECT_EQ(layered.coreType, 2);
    EXPECT_EQ(layered.meshCount, 2);
    AlembicMeshFile single;
    // A missing file in the list is skipped and the one left opens as a plain single archive.
    // Opening fails with -2 when the only file is missing, as OpeningErrors shows.
    ASSERT_TRUE(open(single, {scratchPath("not_there.abc"), extra}).isOk());
    EXPECT_EQ(single.coreType, 1);
    EXPECT_EQ(single.meshCount, 1);
}

TEST(AlembicMeshFile, FramesAndTimes) {
    const std::string path = writeArchive("frames.abc", [](OArchive& archive) {
        addQuad(archive.getTop(), "mesh", archive.addTimeSampling(TimeSampling(1.0, 1.0)), 2);
    });
    AlembicMeshFile file;
    file.setFrameRate(30.0f);
    EXPECT_EQ(file.frameOffset, 0.0f);  // no time range yet
    file.setFrameRate(24.0f);
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    // The samples lie at 1 s and 2 s, so at 24 fps the range holds (2 - 1) * 24 + 1 = 25 frames,
    // both ends included. The offset is minus the start time in frames, -1 * 24 = -24, and follows
    // a later change of rate.
    EXPECT_EQ(file.getNumFrames(), 25);
    EXPECT_EQ(file.frameOffset, -24.0f);
    file.setFrameRate(30.0f);
    EXPECT_EQ(file.frameOffset, -30.0f);
    float out = 0;
    TsUtils::MeshFileParams plain;
    // A plain record is an output here: setParams writes the current offset through this pointer.
    plain.frameOffset = &out;
    file.setParams(plain);
    EXPECT_EQ(out, -30.0f);

    // Motion blur: 3 steps, length 1, centre 0.5, frame 10 at 25 fps.
    file.setFrameRate(25.0f);
    file.setCurrentFrame(10.0f);
    // Length 1 centred at 0.5 makes the shutter run from frame 10 to frame 11, and three steps
    // divide it into thirds.
    file.setParams(
        {.version = 262, .motionBlur = 1, .motionSteps = 3, .shutterLength = 1.0f, .shutterCenter = 0.5f});
    struct Case {
        uint32_t word;
        double frame;
        float interval;
    };
    // The low half of the word is the step's index and a non-zero high half replaces the number of
    // steps. For (4 << 16) | 1 this gives step 1 of 4, so frame 10 + 1/4 and an interval of 1 /
    // (25 * 4) s; with the file's own 3 steps the interval is 1 / (25 * 3) s.
    const Case cases[] = {{0, 10.0, 1.0f / 75},
                          {1, 10.0 + 1.0 / 3, 1.0f / 75},
                          {2, 10.0 + 2.0 / 3, 1.0f / 75},
                          {(4u << 16) | 1, 10.25, 1.0f / 100}};
    for (const Case& c : cases) {
        double t;
        float d;
        file.subSampleTime(c.word, t, d);
        // Frame 0 is the start time, 1 s, so frame 10 at 25 fps is 1 + 10 / 25 = 1.4 s.
        EXPECT_NEAR(t, 1.0 + c.frame / 25.0, 1e-9) << c.word;
        EXPECT_NEAR(d, c.interval, 1e-7) << c.word;
    }
}

TEST(AlembicMeshFile, CacheProtocol) {
    const std::string scene = sceneArchive();
    AlembicMeshFile file;
    ASSERT_TRUE(file.initFromFile(scene.c_str()).isOk());
    // Starts at a value that no call reports, so a getVoxel that left it alone would fail the size
    // check.
    int64_t memory = -1;
    MeshVoxel* a = file.getVoxel(0, 5, &memory, 77);
    ASSERT_NE(a, nullptr);
    const int64_t size = memory;
    EXPECT_GT(size, 0);
    EXPECT_EQ(a->voxelIndex, 0);
    EXPECT_EQ(a->frameIndex, 5);
    EXPECT_EQ(a->tag, 77u);
    // The key is voxel and sub-sample, not the tag, so another tag still finds the same mesh. It
    // is already resident, so this request reports 0 bytes and only adds a second user.
    EXPECT_EQ(file.getVoxel(0, 5, &memory, 78), a);
    EXPECT_EQ(memory, 0);
    file.releaseVoxelMesh(a, &memory);
    EXPECT_EQ(memory, 0);
    // Two requests need two releases. Without keeping, this one frees the mesh, so a must not be
    // used from here on.
    file.releaseVoxelMesh(a, &memory);
    EXPECT_EQ(memory, size);  // the last user; the mesh is freed

    file.setKeepVoxels(1);
    MeshVoxel* b = file.getVoxel(1, 0, &memory, 1);
    ASSERT_NE(b, nullptr);
    // A kept mesh stays in memory after its last user leaves, yet its size is reported as
    // released. The next request reports it as resident again, which keeps a caller's running
    // total balanced.
    file.releaseVoxelMesh(b, &memory);
    EXPECT_GT(memory, 0);
    EXPECT_EQ(file.getVoxel(1, 0, &memory, 9), b);  // kept and revived
    EXPECT_GT(memory, 0);
    EXPECT_EQ(b->tag, 9u);
    file.releaseVoxelMesh(b, nullptr);
    // Switching keeping off clears the flag on meshes already cached; b is still readable here
    // because the switch itself doesn't free it.
    file.setKeepVoxels(0);
    EXPECT_EQ(b->keepFlag, 0);

    // The preview's mesh carries the file's mesh sets.
    MeshVoxel* preview = file.getVoxel(3, nullptr);
    ASSERT_NE(preview, nullptr);
    const TsUtils::MeshChannel* sets = preview->getChannel(TsUtils::kChanMeshSets);
    ASSERT_NE(sets, nullptr);
    // The channel holds the sets in serialized form, so they are read back into a fresh object and
    // compared by name.
    TsUtils::DefaultMeshSetsData read;
    ASSERT_TRUE(read.readFromBuffer(sets->data, int64_t(sets->byteSize())).isOk());
    EXPECT_STREQ(read.getSetName(2, 0), "meshAS");
    EXPECT_EQ(file.getVoxel(7, nullptr), nullptr);
}

TEST(AlembicMeshFile, MeshSetNamesFromFaceSets) {
    const std::string scene = sceneArchive();
    struct Case {
        int32_t mode;
        std::vector<std::string> names;
    };
    // Mode 1 joins mesh and face-set name directly, mode 2 puts a slash between them, and mode 0
    // ignores face sets and gives the mesh one name. Objects without face sets keep their own name
    // in each mode.
    const Case cases[] = {{1, {"meshAS", "meshAT", "hair", "pts"}},
                          {2, {"meshA/S", "meshA/T", "hair", "pts"}},
                          {0, {"meshA", "hair", "pts"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        AlembicMeshFile file;
        file.setFaceSetMode(c.mode);
        ASSERT_TRUE(file.initFromFile(scene.c_str()).isOk());
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_STREQ(file.meshSets.getSetName(2, int32_t(i)), c.names[i].c_str());
        // The entry after the last expected name must be null, which also catches surplus names.
        EXPECT_EQ(file.meshSets.getSetName(2, int32_t(c.names.size())), nullptr);
    }
    AlembicMeshFile full;
    full.setUseFullNames(1);
    full.setFaceSetMode(0);
    ASSERT_TRUE(full.initFromFile(scene.c_str()).isOk());
    EXPECT_STREQ(full.meshSets.getSetName(2, 0), "/xf/anim/meshA");
    // Face-set channels in channel mode 1.
    AlembicMeshFile channels;
    channels.setParams({.version = 264, .alembicMode = 1});
    ASSERT_TRUE(channels.initFromFile(scene.c_str()).isOk());
    // In this mode the face sets become channels, named with the prefix "set:" and numbered in
    // face-set order.
    EXPECT_EQ(channels.findSetIndex(1, "set:S"), 0);
    EXPECT_EQ(channels.findSetIndexAnyKind("set:T"), 1);
    EXPECT_EQ(channels.findSetIndexAnyKind(""), -1);
    // The quad carries no UV set, so the lookup among kind 0 finds nothing.
    EXPECT_EQ(channels.findSetIndex(0, "uvmap1"), -1);
}

// /zz and /aa: equal quads (equal property hashes), /zz first; /c: curves twice.
std::string instancesArchive() {
    return writeArchive("instances.abc", [](OArchive& archive) {
        addQuad(archive.getTop(), "zz");
        addQuad(archive.getTop(), "aa");
        for (const char* name : {"c1", "c2"}) {
            OGeomObject c(archive.getTop(), name, kCurvesSchema);
            c.addPositions({0, 0, 0, 0, 1, 0});
            c.addInts("nVertices", {2});
        }
    });
}

TEST(AlembicMeshFile, InstancingLinksNumbersAndNames) {
    const std::string path = instancesArchive();
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        AlembicMeshFile file;
        file.setParams({.version = 263, .instancing = mode});
        ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
        ASSERT_EQ(file.getNumVoxels(), 5);
        AlembicVoxel* master = file.voxels[0];
        AlembicVoxel* instance = file.voxels[1];
        // Bit 29 marks a voxel that others repeat and bit 30 one that repeats another; the low
        // bits keep the kind, here 1 for a mesh. Equal geometry is linked to the first voxel met,
        // so zz is the master although aa sorts before it.
        EXPECT_EQ(master->getFlags(0), 0x20000001u);
        ASSERT_EQ(master->instances.count(), 1);
        EXPECT_EQ(master->instances[0], 1);
        EXPECT_EQ(instance->getFlags(1), 0x40000001u);
        EXPECT_EQ(instance->masterIndex, 0);
        EXPECT_EQ(file.voxels[3]->getFlags(3), 0x40000004u);  // the second curve
        // In mode 1 an instance shares its master's object id, id base and set name, so c1 is
        // object 2 and the second name. In mode 2 the instance is numbered and named by itself,
        // which makes aa object 2.
        if (mode == 1) {
            EXPECT_EQ(instance->objectId, master->objectId);
            EXPECT_EQ(instance->idBase, master->idBase);
            EXPECT_EQ(file.voxels[2]->objectId, 2);
            EXPECT_STREQ(file.meshSets.getSetName(2, 0), "zz");
            EXPECT_STREQ(file.meshSets.getSetName(2, 1), "c1");
        } else {
            EXPECT_EQ(instance->objectId, 2);
            EXPECT_STREQ(file.meshSets.getSetName(2, 1), "aa");
        }
        // The instance counts its master's triangles.
        EXPECT_EQ(file.getNumPrimitives(1), 4u);
    }
    {
        AlembicMeshFile padded;
        // With padded hair bounds the second curve is not linked: it keeps the bare kind bit 4 and
        // a master index of -1.
        padded.setParams({.version = 263, .instancing = 1, .hairPadBounds = 1});
        ASSERT_TRUE(padded.initFromFile(path.c_str()).isOk());
        EXPECT_EQ(padded.voxels[3]->getFlags(3), 4u);
        EXPECT_EQ(padded.voxels[3]->masterIndex, -1);
    }
}

// Sorting by name moves the instance before its master: the links follow.
TEST(AlembicMeshFile, SortByNameKeepsInstancingLinks) {
    const std::string path = instancesArchive();
    AlembicMeshFile file;
    // The walk gives zz, aa, c1, c2 and sorting gives aa, c1, c2, zz, with the preview still last.
    // Links are stored as list indices, so they must be rewritten: aa's master moves from 0 to 3,
    // and zz's instance from 1 to 0.
    file.setParams({.version = 263, .sortByName = 1, .instancing = 1});
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    ASSERT_EQ(file.getNumVoxels(), 5);
    EXPECT_EQ(file.voxels[0]->getFullName().view(), "/aa");
    EXPECT_EQ(file.voxels[3]->getFullName().view(), "/zz");
    EXPECT_EQ(file.voxels[0]->masterIndex, 3);
    ASSERT_EQ(file.voxels[3]->instances.count(), 1);
    EXPECT_EQ(file.voxels[3]->instances[0], 0);
    EXPECT_EQ(file.voxels[2]->masterIndex, 1);  // c2 repeats c1
    EXPECT_EQ(file.voxels[0]->objectId, file.voxels[3]->objectId);
    // Equal ids alone would also pass if both had been left at 0.
    EXPECT_GT(file.voxels[0]->objectId, 0);
    EXPECT_EQ(file.getNumPrimitives(1), 4u);
}

TEST(AlembicMeshFile, VisibilityUpdates) {
    const std::string path = writeArchive("visible.abc", [](OArchive& archive) {
        // The visibility is written on the parent, so the quad below can only be hidden by
        // inheriting it.
        OObject hidden = archive.getTop().addChild("hidden");
        addVisibility(hidden, {0});
        addQuad(hidden, "inside");
        addQuad(archive.getTop(), "a");
        addQuad(archive.getTop(), "b");
    });
    AlembicMeshFile file;
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    ASSERT_EQ(file.getNumVoxels(), 4);
    const uint8_t bits[1] = {0x01};  // voxel 1 hidden by the mask; 2 and 3 lie beyond it
    // Bit 0 is set, but a mask can only hide: voxel 0 stays hidden through its parent. Voxels past
    // the end of the mask keep what the archive says.
    file.updateVisibility({bits, 1, 2});
    EXPECT_TRUE(file.getVoxelFlags(0) & 0x80000000u);  // hidden by its parent
    EXPECT_TRUE(file.getVoxelFlags(1) & 0x80000000u);
    EXPECT_FALSE(file.getVoxelFlags(2) & 0x80000000u);
    // Only b is left visible, with its two triangles.
    EXPECT_EQ(file.getNumPrimitives(1), 2u);
    // An empty mask hides nothing, so voxel 1 comes back: each update works out the hidden bit
    // anew instead of adding to the last one.
    file.updateVisibility({nullptr, 0, 0});
    EXPECT_TRUE(file.getVoxelFlags(0) & 0x80000000u);
    EXPECT_FALSE(file.getVoxelFlags(1) & 0x80000000u);
    // With the check off the archive's own visibility is ignored, and the next update shows the
    // quad below the hidden parent.
    file.setParams({.version = 273, .visibilityCheck = 0});
    file.updateVisibility({nullptr, 0, 0});
    EXPECT_FALSE(file.getVoxelFlags(0) & 0x80000000u);
}

TEST(AlembicMeshFile, CallerTablesAndIds) {
    AlembicMeshFile file;
    EXPECT_EQ(file.getFileKind(), 2);
    EXPECT_EQ(file.remapId(5), 5);
    const int32_t map[3] = {7, 8, 9};
    file.setIdRemap(map, 3);
    EXPECT_EQ(file.remapId(2), 9);
    // Without a table an id maps to itself, but once a table is set an id beyond it maps to 0, not
    // to itself.
    EXPECT_EQ(file.remapId(5), 0);
    const int32_t value = 42;
    file.setUserValue(&value);
    EXPECT_EQ(*file.getUserValue(), 42);
    TsUtils::Table<TsUtils::ResolvedId> entries(100);
    entries.add({CharString("x"), 3});
    file.appendExtraEntries(entries);
    // Appending the same entry again adds a second copy; equal entries are not merged.
    file.appendExtraEntries(entries);
    EXPECT_EQ(file.getNumExtraEntries(), 2);
    EXPECT_EQ(file.getExtraEntry(1).value, 3);
    EXPECT_EQ(file.getExtraEntry(2).value, 0);
    EXPECT_EQ(file.getResolvedId(0, 0).value, 0);
}

// A voxel with given names, for the numbering and naming steps.
class NamedVoxel : public AlembicVoxel {
public:
    NamedVoxel(AlembicFileSettings* file, uint32_t kind, const char* name)
        : AlembicVoxel(file), m_kind(kind), m_name(name) {}
    // The kind is merged with the base's flag bits, because numbering picks voxels by kind through
    // this method.
    uint32_t getFlags(int32_t) override { return flags | m_kind; }
    TsUtils::MeshBox getBBox(double, float) override { return TsUtils::MeshBox(); }
    MeshVoxel* getMeshVoxel(int32_t, double, float) override { return nullptr; }
    CharString getName() override { return m_name; }
    // Two ids per voxel make id bases step by 2, which tells them apart from object ids stepping
    // by 1.
    int32_t getNumIDs() override { return 2; }

private:
    uint32_t m_kind;
    CharString m_name;
};

class CountingResolver : public TsUtils::MeshNameResolver {
public:
    // The running number is the value returned, so an entry's value shows when its name was
    // resolved.
    TsUtils::ResolvedId resolveName(const char* name) override { return {CharString(name), ++calls}; }
    int calls = 0;
};

TEST(AlembicMeshFile, NumbersAndRegistersNames) {
    AlembicMeshFile file;
    CountingResolver resolver;
    file.setNameResolver(&resolver);
    auto* first = new NamedVoxel(&file, 1, "m1");
    first->uvNames.add(CharString("A"));
    auto* second = new NamedVoxel(&file, 1, "m2");
    second->uvNames.add(CharString("B"));
    second->uvNames.add(CharString("A"));
    for (const char* n : {"x", "y", "z"}) second->vectorChannelNames.add(CharString(n));
    auto* particles = new NamedVoxel(&file, 0x10, "p");
    particles->vectorChannelNames.add(CharString("y"));
    auto* hair = new NamedVoxel(&file, 4, "h");
    // The kinds are added out of order on purpose: numbers that merely followed the list would
    // give particles object id 1 instead of 4.
    for (AlembicVoxel* v : {static_cast<AlembicVoxel*>(particles), static_cast<AlembicVoxel*>(first),
                            static_cast<AlembicVoxel*>(hair), static_cast<AlembicVoxel*>(second)})
        file.voxels.add(v);
    file.numberAndName();

    // Meshes first, then hair, then particles; two ids each.
    EXPECT_EQ(first->objectId, 1);
    EXPECT_EQ(second->objectId, 2);
    EXPECT_EQ(hair->objectId, 3);
    EXPECT_EQ(particles->objectId, 4);
    EXPECT_EQ(second->idBase, 2);
    // Bases run 0 and 2 for the meshes, 4 for the hair and 6 for the particles, so the total is 6
    // + 2 = 8.
    EXPECT_EQ(particles->idBase, 6);
    EXPECT_EQ(file.idTotal, 8);
    // A occurs on both meshes but is registered once, at the place where it was first seen.
    ASSERT_EQ(file.uvChannelCount, 2);
    EXPECT_EQ(file.uvChannels.names[0].view(), "A");
    EXPECT_EQ(file.uvChannels.names[1].view(), "B");
    EXPECT_STREQ(file.meshSets.getSetName(0, 0), "A");
    EXPECT_STREQ(file.meshSets.getSetName(0, 1), "B");
    // The extra channels follow the UV sets.
    EXPECT_EQ(file.findSetIndex(1, "x"), 2);
    // The particles also name y and stand first in the list, yet x, y, z keep the mesh's order and
    // y appears once.
    EXPECT_EQ(file.findSetIndex(1, "y"), 3);
    EXPECT_EQ(file.findSetIndex(1, "z"), 4);
    EXPECT_EQ(file.findSetIndexAnyKind("B"), 1);
    // getSetName counts within its kind, so z is 2 here, while findSetIndex adds the two UV sets
    // in front and gives 4.
    EXPECT_STREQ(file.meshSets.getSetName(1, 2), "z");
    // Mesh-set names by kind: meshes, hair, particles; each resolved once.
    EXPECT_STREQ(file.meshSets.getSetName(2, 0), "m1");
    EXPECT_STREQ(file.meshSets.getSetName(2, 2), "h");
    EXPECT_STREQ(file.meshSets.getSetName(2, 3), "p");
    EXPECT_EQ(resolver.calls, 4);
    ASSERT_EQ(file.resolvedNames.count(), 4);
    EXPECT_EQ(file.getResolvedId(0, 3).value, 4);
    // The resolver returned the name as well, but only its value comes back from getResolvedId.
    EXPECT_EQ(file.getResolvedId(0, 3).name.view(), "");
}

TEST(AlembicMeshFile, RestoresTheAllocationSetting) {
    const std::string scene = sceneArchive();
    // The setting is global to the process, so it is saved here and put back at the end for later
    // tests. The checks between are EXPECT ones, which don't leave the function early.
    const int before = zevereGetDefaultAllocationsEnable();
    for (int setting : {0, 1}) {
        zevereSetDefaultAllocations(setting);
        // One file for each way out: success, a file that can't be opened, and an archive that
        // opens without the start object.
        AlembicMeshFile ok, missing, notFound;
        EXPECT_TRUE(ok.initFromFile(scene.c_str()).isOk());
        EXPECT_EQ(zevereGetDefaultAllocationsEnable(), setting);
        EXPECT_TRUE(missing.initFromFile(scratchPath("none.abc").c_str()).isError());
        EXPECT_EQ(zevereGetDefaultAllocationsEnable(), setting);
        EXPECT_TRUE(open(notFound, {scene}, "/nope").isError());
        EXPECT_EQ(zevereGetDefaultAllocationsEnable(), setting);
    }
    zevereSetDefaultAllocations(before);
}

// Threads asking for the same meshes get one build each and one mesh per key.
TEST(AlembicMeshFile, ConcurrentRequestsShareOneBuild) {
    const std::string scene = sceneArchive();
    AlembicMeshFile file;
    ASSERT_TRUE(file.initFromFile(scene.c_str()).isOk());
    // Keeping is needed for the pointer comparison below: otherwise a mesh could be freed between
    // users and built again at another address.
    file.setKeepVoxels(1);
    constexpr int kThreads = 6, kRounds = 200;
    std::vector<std::vector<MeshVoxel*>> seen(kThreads);
    std::vector<int64_t> resident(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // Remainders by 3 and 4 repeat together after 12 rounds, so the first 12 cover the
                // 3 * 4 pairs of voxel and sub-sample once each; round 7 asks for voxel 1 at
                // sub-sample 3.
                const int32_t voxel = r % 3;
                int64_t memory = 0;
                MeshVoxel* m = file.getVoxel(voxel, uint32_t(r % 4), &memory, 0);
                // Each thread writes only its own element, so no lock is needed; the results are
                // read after the joins.
                resident[t] += memory;
                if (r < 12) seen[t].push_back(m);
                file.releaseVoxelMesh(m, &memory);
                resident[t] -= memory;
            }
        });
    for (std::thread& t : threads) t.join();
    int64_t total = 0;
    for (int t = 0; t < kThreads; ++t) {
        total += resident[t];
        for (int r = 0; r < 12; ++r) {
            ASSERT_NE(seen[t][r], nullptr);
            EXPECT_EQ(seen[t][r], seen[0][r]);  // kept meshes are shared by every thread
        }
    }
    // One thread may report a mesh resident and another report it freed, so a single thread's sum
    // can be non-zero and only the total must be 0.
    EXPECT_EQ(total, 0);  // every size reported resident was reported freed
}

// Cut and damaged archives open with an error or a partial walk, never a crash; every voxel that
// opens answers its operations.
TEST(AlembicMeshFile, DamagedArchives) {
    const std::string scene = sceneArchive();
    const std::string bytes = kxos::fileContent(scene);
    // Also makes sure the remainder by the copy's size below never divides by zero.
    ASSERT_GT(bytes.size(), 100u);
    const std::string damaged = scratchPath("damaged.abc");
    // A fixed seed makes the same damage in each run, so a failing round can be repeated; the
    // unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        std::string copy = bytes;
        if (round < 60) {
            // The first 60 rounds cut the file: round 0 leaves nothing, round 30 half and round 59
            // all but the last sixtieth.
            copy.resize(bytes.size() * size_t(round) / 60);
        } else {
            // Later rounds overwrite one to four bytes, for example one in round 60 and four in
            // round 63. The new value comes from the top bits because the low bits of such a
            // generator repeat quickly, and it is drawn before the position, since an assignment
            // evaluates its right side first.
            for (int k = 0; k < 1 + round % 4; ++k) copy[next() % copy.size()] = char(next() >> 24);
        }
        std::ofstream(damaged, std::ios::binary).write(copy.data(), std::streamsize(copy.size()));
        AlembicMeshFile file;
        const ErrorCode e = file.initFromFile(damaged.c_str());
        if (e.isError()) {
            EXPECT_TRUE(e.getCode() == -1 || e.getCode() == -2) << round;
            continue;
        }
        ++opened;
        // A file that opened may hold only part of the scene, so its voxels are exercised too, not
        // just the opening.
        file.updateVisibility({nullptr, 0, 0});
        readEveryVoxel(file);
    }
    // Without this the test would pass even if no damaged copy ever got as far as the voxel
    // checks.
    EXPECT_GT(opened, 0);
}

}  // namespace
