/*
 * Writes small Alembic archives, opens them as AlembicMeshFile and checks the channels of the
 * MeshVoxel built for a frame. Most tests take the same path: a callback adds meshes and
 * parameters to an archive, OpenedMeshFile applies the settings and then opens the file, frame()
 * builds a voxel, and ints() or channelFloats() copies a channel out for comparison. Expected
 * triangles follow the fan order that the first test pins down on bare arrays, so a change of that
 * order changes the expected lists of the UV, face info and winding tests too. The last tests
 * leave the frame path and cover a file that cannot be opened and the creation of a file object by
 * its name.
 */
#include "sdkutils/alembic/alembic_mesh_voxel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"
#include "sdkutils/alembic/alembic_fixture_test.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/base/comma_locale_test.h"
#include "sdkutils/log/log_capture_test.h"
#include "sdkutils/proxy/def_mesh_file.h"

using namespace kxabc;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;

namespace {

// An opened file over the archive, its settings set first by prepare.
struct OpenedMeshFile {
    AlembicMeshFile file;
    explicit OpenedMeshFile(const std::string& path,
                            const std::function<void(AlembicMeshFile&)>& prepare = {}) {
        // The settings go in before the file is opened, because opening may already act on them:
        // the instancing test reads masterIndex right after this constructor, before any frame is
        // built.
        if (prepare) prepare(file);
        const TsUtils::ErrorCode e = file.initFromFile(path.c_str());
        // A fatal gtest assertion returns from its function and cannot stand in a constructor, so
        // a failed opening is only recorded here and the test runs on with the file as it is.
        EXPECT_FALSE(e.isError()) << path;
    }
    // Null when voxel i is of another kind than a mesh. The pointer refers to a voxel of the file
    // held here, so it must not be used after this object is gone.
    AlembicMesh* mesh(int32_t i = 0) { return dynamic_cast<AlembicMesh*>(file.voxelAt(i)); }
    // The frame of voxel i at time t (interval one frame at 24).
    std::unique_ptr<MeshVoxel, void (*)(MeshVoxel*)> frame(int32_t i = 0, double t = 0.0) {
        // The index both picks the voxel and is passed on to it. Velocities come out scaled by the
        // interval, as movement over one frame: a stored velocity of 24 is read back as 1.
        MeshVoxel* v = file.voxelAt(i)->getMeshVoxel(i, t, 1.0f / 24);
        // The caller owns the voxel; freeData releases its data before the object itself is
        // deleted. Channel pointers taken from the voxel end with it, so keep the returned pointer
        // in a variable while its channels are read.
        return {v, [](MeshVoxel* m) {
                    if (m) m->freeData();
                    delete m;
                }};
    }
};

// Flattens a channel into one list, so two triangles give six numbers. A missing channel and one
// without data both come back empty: a comparison with a filled list then fails instead of
// crashing, but an empty result does not tell the two cases apart. Tests that care compare the
// channel pointer with nullptr.
std::vector<int32_t> ints(const MeshChannel* c) {
    if (!c || !c->data) return {};
    const int32_t* p = c->as<int32_t>();
    return std::vector<int32_t>(p, p + c->byteSize() / 4);
}

// The same for channels of four-byte floats. The components of the entries follow each other, so
// the values of vertex i of a three-component channel start at 3 * i.
std::vector<float> channelFloats(const MeshChannel* c) {
    if (!c || !c->data) return {};
    const float* p = c->as<float>();
    return std::vector<float>(p, p + c->byteSize() / 4);
}

// The common starting point: four vertices and one face over all of them, which makes two
// triangles. The callback runs after positions and faces are written and adds what the single test
// is about, such as a parameter or a face set.
std::string quadArchive(const std::string& name, const std::function<void(OGeomObject&)>& more = {}) {
    return writeArchive(name, [&](OArchive& archive) {
        OGeomObject mesh(archive.getTop(), "quad", kPolyMeshSchema);
        mesh.addPositions(kQuad);
        mesh.addFaces({0, 1, 2, 3}, {4});
        if (more) more(mesh);
    });
}

}  // namespace

// A face of n corners gives n - 2 triangles, each starting with the face's last corner: corners 0
// to 4 give (4, 3, 2), (4, 2, 1) and (4, 1, 0). In the case with counts 3, 4, 3 the second face
// takes the indices 5 to 8, and the third would need ten indices where seven exist, so it ends the
// walk without a triangle.
TEST(AlembicMeshFaces, FansAroundTheLastVertexBackwards) {
    const struct {
        std::vector<int32_t> indices, counts, triangles;
    } cases[] = {
        {{0, 1, 2, 3}, {4}, {3, 2, 1, 3, 1, 0}},
        {{0, 1, 2, 3, 4}, {5}, {4, 3, 2, 4, 2, 1, 4, 1, 0}},
        {{0, 1, 2}, {2, 1}, {}},  // fewer than three vertices: nothing, but they still count
        {{0, 1, 2, 5, 6, 7, 8}, {3, 4, 3}, {2, 1, 0, 8, 7, 6, 8, 6, 5}},
        // The last face runs past the indices: the earlier triangles stay.
        {{0, 1, 2, 3, 4}, {3, 3}, {2, 1, 0}},
        // A negative count ends the faces as one past the indices does.
        {{0, 1, 2, 3, 4, 5}, {3, -5, 3}, {2, 1, 0}},
        {{0, 1, 2}, {-5, 3}, {}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> out;
        // Running out of indices still counts as success, with the triangles made so far. A caller
        // that must know whether anything was made has to look at the list.
        ASSERT_TRUE(triangulateFaces(c.indices.data(), int64_t(c.indices.size()),
                                     FaceCounts{c.counts.data(), int64_t(c.counts.size())}, out));
        EXPECT_EQ(out, c.triangles);
    }
    std::vector<int32_t> out;
    // The one failure tested: no counts at all.
    EXPECT_FALSE(triangulateFaces(nullptr, 0, FaceCounts{}, out));
}

// The face info holds three numbers per triangle, the second being edge bits and the third the
// material id. Triangle (3, 2, 1) has the quad's edges 3-2 and 2-1 as its first two, bits 1 + 2 =
// 3; triangle (3, 1, 0) starts with the diagonal 3-1, so its bits are 2 + 4 = 6.
TEST(AlembicMeshFrame, QuadWithAndWithoutReversedWinding) {
    const std::string path = quadArchive("quad.abc");
    // Flag 4 swaps the first and third index of each triangle: (3, 2, 1) becomes (1, 2, 3) and (3,
    // 1, 0) becomes (0, 1, 3). The order of the triangles themselves stays.
    for (const auto& [flags, expected] : {std::pair{0, std::vector<int32_t>{3, 2, 1, 3, 1, 0}},
                                          std::pair{4, std::vector<int32_t>{1, 2, 3, 0, 1, 3}}}) {
        OpenedMeshFile o(path, [flags = flags](AlembicMeshFile& f) { f.meshFlags = flags; });
        auto v = o.frame();
        ASSERT_TRUE(v);
        EXPECT_EQ(ints(v->getChannel(TsUtils::kChanTriangles)), expected);
        EXPECT_EQ(v->getChannel(TsUtils::kChanPositions)->elementCount, 4);
        // One face: a material id of the id base, the quad's own edges visible.
        EXPECT_EQ(ints(v->getChannel(TsUtils::kChanFaceInfo)), (std::vector<int32_t>{0, 3, 0, 0, 6, 0}));
        EXPECT_EQ(ints(v->getChannel(TsUtils::kChanCallerId)), std::vector<int32_t>{0});
        // No object id is stored in this archive; the id test further down stores one and gets
        // that number instead.
        EXPECT_EQ(ints(v->getChannel(TsUtils::kChanObjectId)), std::vector<int32_t>{1});
        ASSERT_NE(v->getChannel(TsUtils::kChanTransforms), nullptr);
        EXPECT_EQ(v->getChannel(TsUtils::kChanTransforms)->elementCount, 2);
        EXPECT_EQ(o.mesh()->getNumPrimitives(0), 2u);
        // Without face sets the count falls back to 1, so a mesh has at least one id.
        EXPECT_EQ(o.mesh()->getNumIDs(), 1);
    }
}

// The quad has the vertices 0 to 3, and one corner names vertex 4. A bad face index costs the
// whole frame, whereas a bad UV index costs only its UV set and a bad crease or corner only its
// own entry.
TEST(AlembicMeshFrame, AnIndexOutsideTheVerticesGivesNoVoxel) {
    const std::string path = writeArchive("bad_index.abc", [](OArchive& archive) {
        OGeomObject mesh(archive.getTop(), "quad", kPolyMeshSchema);
        mesh.addPositions(kQuad);
        mesh.addFaces({0, 1, 2, 4}, {4});
    });
    OpenedMeshFile o(path);
    EXPECT_FALSE(o.frame());
}

TEST(AlembicMeshFrame, VelocitiesFromPositionsAndFromParameters) {
    // Two samples a frame apart, the second moved 0.5 along x; no velocity property.
    const std::string moving = writeArchive("moving.abc", [](OArchive& archive) {
        // Sample 0 lies at time 0 and sample 1 at 1/24, which is exactly the frame time plus the
        // interval that frame() passes. The velocity is therefore the plain difference of the two
        // samples.
        const uint32_t ts = archive.addTimeSampling(TimeSampling(1.0 / 24, 0.0));
        OGeomObject mesh(archive.getTop(), "quad", kPolyMeshSchema, ts);
        for (float dx : {0.0f, 0.5f}) {
            std::vector<float> p = kQuad;
            // Steps over whole points, so only x is moved.
            for (size_t i = 0; i < p.size(); i += 3) p[i] += dx;
            mesh.addPositions(p);
            // The same faces go with both samples, so vertex i of one sample is vertex i of the
            // other and the difference has a meaning.
            mesh.addFaces({0, 1, 2, 3}, {4});
        }
    });
    {
        OpenedMeshFile o(moving);
        auto v = o.frame(0, 0.0);
        ASSERT_TRUE(v);
        const std::vector<float> d = channelFloats(v->getChannel(TsUtils::kChanVelocities));
        // Four vertices with three components each. The expected 0.5 is the movement within the
        // interval, not a speed per second, which would be 12.
        ASSERT_EQ(d.size(), 12u);
        for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], i % 3 == 0 ? 0.5f : 0.0f, 1e-5f);
    }
    // Static geometry with a schema velocity and a parameter "v": the schema's wins unless a
    // velocity name is set, which also searches "v" when the named parameter is missing.
    const std::string both = quadArchive("velocities.abc", [](OGeomObject& mesh) {
        mesh.addVelocities({24, 0, 0, 24, 0, 0, 24, 0, 0, 24, 0, 0});
        addGeomParam(mesh.arbGeomParams(), "v", DataType(kFloat32POD, 3), "vector", kVertexScope)
            .addSample(std::vector<float>{0, 48, 0, 0, 48, 0, 0, 48, 0, 0, 48, 0}.data(), 4);
    });
    // With no name set, the schema's 24 along x gives 24 / 24 = 1. With a name that no parameter
    // has, the search goes on to "v", whose 48 along y gives 48 / 24 = 2. The two sources point
    // along different axes, so the result shows which one was read.
    for (const auto& [name, x, y] : {std::tuple{"", 1.0f, 0.0f}, std::tuple{"missing", 0.0f, 2.0f}}) {
        OpenedMeshFile o(both,
                         [name = name](AlembicMeshFile& f) { f.velocityName = TsUtils::CharString(name); });
        auto v = o.frame();
        ASSERT_TRUE(v);
        const std::vector<float> d = channelFloats(v->getChannel(TsUtils::kChanVelocities));
        ASSERT_EQ(d.size(), 12u) << name;
        EXPECT_NEAR(d[0], x, 1e-5f) << name;
        EXPECT_NEAR(d[1], y, 1e-5f) << name;
    }
}

TEST(AlembicMeshFrame, FileNormalsNegatedAndLeftOutOfPreviewFrames) {
    const std::string path = quadArchive("normals.abc", [](OGeomObject& mesh) {
        addGeomParam(mesh.geom(), "N", DataType(kFloat32POD, 3), "normal", kVertexScope)
            .addSample(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}.data(), 4);
    });
    // Flag 2 negates the stored normals, so the z of the first vertex turns from 1 to -1.
    for (int flags : {0, 2}) {
        OpenedMeshFile o(path, [flags](AlembicMeshFile& f) { f.meshFlags = flags; });
        auto v = o.frame();
        ASSERT_TRUE(v);
        const MeshChannel* n = v->getChannel(TsUtils::kChanNormals);
        ASSERT_NE(n, nullptr);
        // Normals stored per vertex are looked up through the geometry triangles and need no
        // triangle channel of their own, unlike those of the smooth frame below.
        EXPECT_EQ(n->dependentId, TsUtils::kChanTriangles);
        EXPECT_FLOAT_EQ(channelFloats(n)[2], flags ? -1.0f : 1.0f);
    }
    // In this mode the frame has a separate normal triangle channel, although the archive holds
    // the same per-vertex normals as before.
    OpenedMeshFile o(path, [](AlembicMeshFile& f) { f.normalsMode = 1; });
    // Changed on a file that is already open: the switch is read when a frame is built, so the
    // same object gives a frame without normals and then, once it is reset, one with them.
    o.file.previewBuild = 1;
    auto preview = o.frame();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->getChannel(TsUtils::kChanNormals), nullptr);
    o.file.previewBuild = 0;
    auto smooth = o.frame();
    ASSERT_NE(smooth->getChannel(TsUtils::kChanNormals), nullptr);
    EXPECT_NE(smooth->getChannel(TsUtils::kChanNormalTriangles), nullptr);
}

TEST(AlembicMeshFrame, InstanceFrameHoldsOnlyItsReferences) {
    const std::string path = writeArchive("instances.abc", [](OArchive& archive) {
        // Two meshes that differ only in name, so that the second can be taken as a repeat of the
        // first.
        for (const char* name : {"a", "b"}) {
            OGeomObject mesh(archive.getTop(), name, kPolyMeshSchema);
            mesh.addPositions(kQuad);
            mesh.addFaces({0, 1, 2, 3}, {4});
        }
    });
    OpenedMeshFile o(path, [](AlembicMeshFile& f) { f.instancing = 2; });
    // The link to the master is known once the file is open. Without it the frame of voxel 1 would
    // be an ordinary mesh and the checks below would have no meaning.
    ASSERT_EQ(o.file.voxelAt(1)->masterIndex, 0);
    auto v = o.frame(1);
    ASSERT_TRUE(v);
    std::vector<int32_t> ids;
    // The ids are compared as an ordered list, so both an extra channel, such as positions, and a
    // changed channel order fail the test.
    for (int32_t i = 0; i < v->channelCount; ++i) ids.push_back(v->channels[i].id);
    EXPECT_EQ(ids, (std::vector<int32_t>{TsUtils::kChanTransforms, TsUtils::kChanRepeatOf,
                                         TsUtils::kChanCallerId, TsUtils::kChanInstanceIdOffset}));
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanRepeatOf)), std::vector<int32_t>{0});
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanInstanceIdOffset)), std::vector<int32_t>{1});
    // The link is held on both sides: the instance names voxel 0 as its source, and the master
    // lists voxel 1 among those that repeat it.
    auto master = o.frame(0);
    EXPECT_EQ(ints(master->getChannel(TsUtils::kChanRepeatedBy)), std::vector<int32_t>{1});
}

TEST(AlembicMeshBox, StoredBoundsUnderATransformAndVertexBoxes) {
    const std::string path = writeArchive("boxes.abc", [](OArchive& archive) {
        OXform xf(archive.getTop(), "xf");
        XformOp op(kTranslateOperation);
        // Channel 0 of a translation is x. The mesh hangs below this transform, so its unit quad
        // must come out from 10 to 11 in x while y and z stay as stored.
        op.setChannelValue(0, 10);
        XformSample s;
        s.addOp(op);
        xf.addSample(s);
        OGeomObject mesh(xf.object(), "quad", kPolyMeshSchema);
        mesh.addPositions(kQuad);
        mesh.addFaces({0, 1, 2, 3}, {4});
    });
    // Both settings must give the same box, so the transform has to be applied whichever way the
    // box is found.
    for (int bounds : {0, 1}) {
        OpenedMeshFile o(path, [bounds](AlembicMeshFile& f) { f.boundsFlags = bounds; });
        const TsUtils::MeshBox b = o.mesh()->getBBox(0.0, 1.0f / 24);
        EXPECT_FLOAT_EQ(b.min[0], 10.0f);
        EXPECT_FLOAT_EQ(b.max[0], 11.0f);
        EXPECT_FLOAT_EQ(b.max[1], 1.0f);
        EXPECT_FLOAT_EQ(b.min[2], 0.0f);
        // The second request is the cached box.
        EXPECT_NE(o.mesh()->findBox(0.0, 1.0f / 24), nullptr);
    }
}

// The number of values decides how a channel is indexed. The mesh is chosen so that its 6
// vertices, 8 corners and 2 faces all differ, and a count can fit only one rule. The two quads
// share the edge 1-2, which is why there are more corners than vertices.
TEST(AlembicMeshParams, UVSetsSortedAndTheFourFaceRules) {
    // Two quads sharing an edge: 6 vertices, 8 corners, 2 faces.
    const std::string path = writeArchive("uvs.abc", [](OArchive& archive) {
        OGeomObject mesh(archive.getTop(), "pair", kPolyMeshSchema);
        mesh.addPositions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0});
        mesh.addFaces({0, 1, 2, 3, 1, 4, 5, 2}, {4, 4});
        const DataType v2(kFloat32POD, 2);
        // Per vertex, indexed, per corner; stored out of order.
        addGeomParam(mesh.geom(), "uvB", v2, "vector", kVertexScope)
            .addSample(std::vector<float>(12, 0.5f).data(), 6);
        OArrayProperty indices;
        addGeomParam(mesh.geom(), "uv", v2, "vector", kFacevaryingScope, 0, &indices)
            .addSample(std::vector<float>{0, 0, 0.5f, 0.5f}.data(), 2);
        // One index per corner. The first quad has 0, 1, 1, 0, so its corner triangles (3, 2, 1)
        // and (3, 1, 0) become (0, 1, 1) and (0, 1, 0). The second has 1, 0, 0, 1 and gives (1, 0,
        // 0) and (1, 0, 1).
        indices.addSample(std::vector<uint32_t>{0, 1, 1, 0, 1, 0, 0, 1}.data(), 8);
        addGeomParam(mesh.geom(), "uvA", v2, "vector", kFacevaryingScope)
            .addSample(std::vector<float>(16, 0.25f).data(), 8);
        // One value per face, uniform scope: a float parameter grouped into a map channel.
        addGeomParam(mesh.arbGeomParams(), "weight", DataType(kFloat32POD, 1), "", kUniformScope)
            .addSample(std::vector<float>{0.25f, 0.75f}.data(), 2);
    });
    OpenedMeshFile o(path);
    AlembicMesh* mesh = o.mesh();
    ASSERT_EQ(mesh->uvNames.count(), 3);
    // The names are sorted, not kept in stored order, and the place in this list is the map
    // channel number used below: uv is 0, uvA is 1 and uvB is 2.
    EXPECT_STREQ(mesh->uvNames[0].c_str(), "uv");
    EXPECT_STREQ(mesh->uvNames[1].c_str(), "uvA");
    EXPECT_STREQ(mesh->uvNames[2].c_str(), "uvB");
    auto v = o.frame();
    ASSERT_TRUE(v);
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanTriangles)),
              (std::vector<int32_t>{3, 2, 1, 3, 1, 0, 2, 5, 4, 2, 4, 1}));
    // uv: indexed, triangles through the indices in fan order.
    const MeshChannel* uv = v->getChannel(TsUtils::kChanMapVertices + 0);
    ASSERT_NE(uv, nullptr);
    // The dependent id tells a reader which triangle channel indexes these values. For uvB below
    // it names the geometry triangles, and no map triangle channel exists at its number.
    EXPECT_EQ(uv->dependentId, TsUtils::kChanMapTriangles + 0);
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanMapTriangles + 0)),
              (std::vector<int32_t>{0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1}));
    // uvA: per corner, numbered along the corners.
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanMapTriangles + 1)),
              (std::vector<int32_t>{3, 2, 1, 3, 1, 0, 7, 6, 5, 7, 5, 4}));
    // uvB: per vertex, the geometry triangles.
    EXPECT_EQ(v->getChannel(TsUtils::kChanMapVertices + 2)->dependentId, TsUtils::kChanTriangles);
    EXPECT_EQ(v->getChannel(TsUtils::kChanMapTriangles + 2), nullptr);
    // The grouped scalar after the UV sets: per face.
    const int32_t n = o.file.channels.find("r_weight; ");
    // The three UV sets hold the numbers 0 to 2, so the first grouped parameter gets 3.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanMapTriangles + n)),
              (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
    // A scalar fills the first of three components and the other two are zero, so a map channel
    // has the same layout whatever it was made from.
    EXPECT_EQ(channelFloats(v->getChannel(TsUtils::kChanMapVertices + n)),
              (std::vector<float>{0.25f, 0, 0, 0.75f, 0, 0}));
}

TEST(AlembicMeshParams, StringFaceChannels) {
    // Two quads; "label" one value per face, "short" an index list shorter than the faces, which
    // gives no channel. Each channel keeps the number of its parameter in the names list,
    // whichever comes first.
    for (const bool shortFirst : {false, true}) {
        SCOPED_TRACE(shortFirst ? "short first" : "label first");
        const std::string path =
            writeArchive(shortFirst ? "strings_short_first.abc" : "strings.abc", [&](OArchive& archive) {
                OGeomObject mesh(archive.getTop(), "pair", kPolyMeshSchema);
                mesh.addPositions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0});
                mesh.addFaces({0, 1, 2, 3, 1, 4, 5, 2}, {4, 4});
                // The two parameters are written by separate lambdas so that only their order
                // changes between the runs; that order decides their numbers in the names list.
                auto addLabel = [&] {
                    addGeomParam(mesh.arbGeomParams(), "label", DataType(kStringPOD, 1), "", kUniformScope)
                        .addStrings({"left", "right"});
                };
                auto addShort = [&] {
                    OArrayProperty indices;
                    addGeomParam(mesh.arbGeomParams(), "short", DataType(kStringPOD, 1), "", kUniformScope, 0,
                                 &indices)
                        .addStrings({"x"});
                    indices.addSample(std::vector<uint32_t>{0}.data(), 1);
                };
                if (shortFirst) addShort();
                addLabel();
                if (!shortFirst) addShort();
            });
        OpenedMeshFile o(path);
        const int32_t label = shortFirst ? 1 : 0;
        // Both names are listed, although only one leads to a channel. The channel number is the
        // place in this list, so leaving out the unusable name would shift the others.
        ASSERT_EQ(o.mesh()->stringParamNames.count(), 2);
        EXPECT_STREQ(o.mesh()->stringParamNames[label].c_str(), "label");
        auto v = o.frame();
        ASSERT_TRUE(v);
        // One index per triangle, not three as in a map triangle channel: each quad has two
        // triangles, so its string number appears twice.
        EXPECT_EQ(ints(v->getChannel(TsUtils::kChanStringIndex + label)), (std::vector<int32_t>{0, 0, 1, 1}));
        EXPECT_EQ(v->getChannel(TsUtils::kChanStringIndex + (1 - label)), nullptr);
    }
}

// The ids follow the digits in the names as a group. "mat1" and "mat2" count from 1 and give 0 and
// 1, while "mat0" beside "mat1" keeps the digits as they are. "box2" keeps its 2 because the mesh
// is itself named "box". Names without digits are numbered by their order. "Max_MaterialID_1" and
// "Max_MaterialID_4" keep their numbers, and "Max_MaterialID_07" comes out as 6.
TEST(AlembicMeshIds, MaterialIdsFromFaceSetNames) {
    const struct {
        std::vector<std::string> names;
        std::vector<int32_t> ids;
    } cases[] = {
        {{"Max_MaterialID_1", "Max_MaterialID_4"}, {1, 4}},
        {{"mat1", "mat2"}, {0, 1}},
        {{"mat1", "mat0"}, {1, 0}},
        {{"box2"}, {2}},
        {{"Max_MaterialID_07"}, {6}},
        {{"front", "back"}, {0, 1}},
    };
    int k = 0;
    for (const auto& c : cases) {
        // One quad per face set, each set holding its own face.
        const std::string path = writeArchive("sets" + std::to_string(k++) + ".abc", [&](OArchive& archive) {
            OGeomObject mesh(archive.getTop(), "box", kPolyMeshSchema);
            std::vector<float> p;
            std::vector<int32_t> indices, counts;
            // Quad f has vertices of its own, 4 * f to 4 * f + 3, and is moved by f along x, so no
            // two faces share a vertex.
            for (size_t f = 0; f < c.names.size(); ++f) {
                for (size_t i = 0; i < kQuad.size(); ++i)
                    p.push_back(kQuad[i] + (i % 3 == 0 ? float(f) : 0.0f));
                for (int32_t j = 0; j < 4; ++j) indices.push_back(int32_t(4 * f) + j);
                counts.push_back(4);
            }
            mesh.addPositions(p);
            mesh.addFaces(indices, counts);
            // Set f holds just face f, so the id found at face f belongs to the name at the same
            // place in the case.
            for (size_t f = 0; f < c.names.size(); ++f) addFaceSet(mesh, c.names[f], {int32_t(f)});
        });
        OpenedMeshFile o(path);
        auto v = o.frame();
        ASSERT_TRUE(v);
        const std::vector<int32_t> info = ints(v->getChannel(TsUtils::kChanFaceInfo));
        // Two triangles of three numbers per quad. The material ids are therefore at offsets 2 and
        // 5 of each group of six, and both triangles of a face must carry the same one.
        ASSERT_EQ(info.size(), 6 * c.names.size());
        for (size_t f = 0; f < c.names.size(); ++f) {
            EXPECT_EQ(info[6 * f + 2], c.ids[f]) << c.names[f];
            EXPECT_EQ(info[6 * f + 5], c.ids[f]) << c.names[f];
        }
    }
}

TEST(AlembicMeshIds, MaterialIdArrayEdgeBitsFaceSetChannelsAndObjectId) {
    const std::string path = writeArchive("ids.abc", [](OArchive& archive) {
        OGeomObject mesh(archive.getTop(), "m", kPolyMeshSchema);
        mesh.addPositions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0});
        mesh.addFaces({0, 1, 2, 3, 1, 4, 2}, {4, 3});
        // The set holds only the second face, the triangle, so the quad must come out as not
        // belonging to it.
        addFaceSet(mesh, "top", {1});
        const std::vector<uint32_t> ids = {7, 9};
        // One id per face, 7 for the quad and 9 for the triangle. The length has to match the
        // number of faces for the array to be used; the next test stores two ids for one face.
        mesh.geom().addArray(".materialids", DataType(kUint32POD, 1)).addSample(ids.data(), 2);
        addGeomParam(mesh.arbGeomParams(), "zelkObjectID", DataType(kInt32POD, 1), "", kConstantScope)
            .addSample(std::vector<int32_t>{42}.data(), 1);
    });
    OpenedMeshFile o(path, [](AlembicMeshFile& f) { f.alembicMode = 1; });
    auto v = o.frame();
    ASSERT_TRUE(v);
    // The quad's triangles 3 and 6, the triangle 7; the array wins over the face set.
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanFaceInfo)), (std::vector<int32_t>{0, 3, 7, 0, 6, 7, 0, 7, 9}));
    const int32_t n = o.file.channels.find("set:top");
    ASSERT_GE(n, 0);
    // A face set becomes a map channel with one value per face, (0, 0, 0) outside the set and (1,
    // 1, 1) inside. The triangles then refer to their face's number in all three corners.
    EXPECT_EQ(channelFloats(v->getChannel(TsUtils::kChanMapVertices + n)),
              (std::vector<float>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanMapTriangles + n)),
              (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanObjectId)), std::vector<int32_t>{42});
}

TEST(AlembicMeshIds, AMaterialIdArrayOfTheWrongLengthLeavesItToTheFaceSets) {
    const std::string path = quadArchive("short_ids.abc", [](OGeomObject& mesh) {
        // Two ids for a mesh of one face: the whole array is passed over, not just its surplus
        // entry, and the name of the face set decides.
        const std::vector<uint32_t> ids = {7, 9};
        mesh.geom().addArray(".materialids", DataType(kUint32POD, 1)).addSample(ids.data(), 2);
        addFaceSet(mesh, "mat5", {0});
    });
    OpenedMeshFile o(path);
    EXPECT_EQ(o.mesh()->getNumFaceSets(), 1);
    EXPECT_EQ(o.mesh()->getNumIDs(), 1);
    EXPECT_STREQ(o.mesh()->getFaceSetName(0).c_str(), "mat5");
    auto v = o.frame();
    ASSERT_TRUE(v);
    // "mat5": the digits do not follow a name prefix, so the set counts from 1.
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanFaceInfo)), (std::vector<int32_t>{0, 3, 4, 0, 6, 4}));
}

TEST(AlembicMeshParams, AUVIndexBeyondTheValuesGivesNoUVSet) {
    const std::string path = quadArchive("bad_uv.abc", [](OGeomObject& mesh) {
        OArrayProperty indices;
        addGeomParam(mesh.geom(), "uv", DataType(kFloat32POD, 2), "vector", kFacevaryingScope, 0, &indices)
            .addSample(std::vector<float>{0, 0, 1, 1}.data(), 2);
        // Two values exist, so only the indices 0 and 1 are valid and the 2 at the third corner is
        // not. The set is left out with both its channels, while the geometry stays.
        indices.addSample(std::vector<uint32_t>{0, 1, 2, 1}.data(), 4);
    });
    OpenedMeshFile o(path);
    auto v = o.frame();
    ASSERT_TRUE(v);
    EXPECT_NE(v->getChannel(TsUtils::kChanTriangles), nullptr);
    EXPECT_EQ(v->getChannel(TsUtils::kChanMapVertices), nullptr);
    EXPECT_EQ(v->getChannel(TsUtils::kChanMapTriangles), nullptr);
}

// Each attribute is added to one text as "name=value;" in stored order. The name is what follows
// the first underscore, so "zelkUserString_s_t" gives "s_t".
TEST(AlembicMeshAttributes, TextsOfTypedAttributes) {
    const std::string path = quadArchive("attributes.abc", [](OGeomObject& mesh) {
        OCompoundProperty params = mesh.arbGeomParams();
        const float a = 0.5f;
        params.addScalar("zelkUserScalar_a", DataType(kFloat32POD, 1)).addSample(&a);
        // This is 2^24 + 1. Numbers are written with six significant digits, whole numbers too, so
        // the text reads 1.67772e+07.
        const int32_t n = 16777217;
        params.addScalar("zelkUserScalar_n", DataType(kInt32POD, 1)).addSample(&n);
        addGeomParam(params, "zelkUserColor_c", DataType(kFloat32POD, 3), "rgb", kConstantScope)
            .addSample(std::vector<float>{1, 0.5f, 0}.data(), 1);
        // This parameter already holds finished text, which is taken over as it stands and closed
        // with a semicolon.
        params.addArray("zelkUserAttributes", DataType(kStringPOD, 1)).addStrings({"x=1"});
        // This one has no underscore and so no attribute name, and the next one has another
        // prefix. Neither may show up in the text.
        params.addScalar("zelkUserScalar", DataType(kFloat32POD, 1)).addSample(&a);
        params.addScalar("zelkUse_x", DataType(kFloat32POD, 1)).addSample(&a);
        params.addArray("zelkUserString_s_t", DataType(kStringPOD, 1)).addStrings({"hi"});
    });
    OpenedMeshFile o(path);
    auto v = o.frame();
    ASSERT_TRUE(v);
    const MeshChannel* c = v->getChannel(TsUtils::kChanUserAttributes);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->as<char>(), "a=0.5;n=1.67772e+07;c=1,0.5,0;x=1;s_t=hi;");
    // The element size includes the terminating zero, so a reader can take the data as a C string.
    EXPECT_EQ(c->elementSize, int32_t(std::strlen(c->as<char>()) + 1));
}

TEST(AlembicMeshAttributes, NumbersKeepTheirPointUnderACommaLocale) {
    const std::string path = quadArchive("attributes.abc", [](OGeomObject& mesh) {
        OCompoundProperty params = mesh.arbGeomParams();
        const float a = 0.25f;
        params.addScalar("zelkUserScalar_a", DataType(kFloat32POD, 1)).addSample(&a);
        addGeomParam(params, "zelkUserColor_c", DataType(kFloat32POD, 3), "rgb", kConstantScope)
            .addSample(std::vector<float>{1, 0.5f, 0}.data(), 1);
    });
    locale_t comma = kestrix::testing::newCommaLocale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
    // uselocale changes only the calling thread. Opening the file and building the frame both run
    // under the comma locale, since the text could be made in either step.
    const locale_t previous = uselocale(comma);
    OpenedMeshFile o(path);
    auto v = o.frame();
    // Restored before the first assertion, since a failing ASSERT_TRUE returns at once and would
    // leave the comma locale to the tests after it. It must also come before freelocale, as a
    // locale in use must not be freed.
    uselocale(previous);
    freelocale(comma);
    ASSERT_TRUE(v);
    const MeshChannel* c = v->getChannel(TsUtils::kChanUserAttributes);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->as<char>(), "a=0.25;c=1,0.5,0;");
}

TEST(AlembicMeshSubD, CreasesAndCornersOutsideTheVerticesAreDropped) {
    const std::string path = writeArchive("subd.abc", [](OArchive& archive) {
        OGeomObject mesh(archive.getTop(), "s", kSubDSchema);
        mesh.addPositions(kQuad);
        mesh.addFaces({0, 1, 2, 3}, {4});
        // The lengths add up to 4 but there are five indices, so these are read as pairs: (0, 1)
        // stays, (2, 9) is dropped because the quad has no vertex 9, and the lone 3 has no
        // partner.
        mesh.addInts(".creaseIndices", {0, 1, 2, 9, 3});
        mesh.addInts(".creaseLengths", {2, 2});
        mesh.addFloats(".creaseSharpnesses", 1, "", {2.0f, 3.0f});
        mesh.addInts(".cornerIndices", {-1, 2});
        // Each sharpness leaves with its entry: corner -1 takes 5 along, so vertex 2 keeps its own
        // 6 instead of moving up to the first value.
        mesh.addFloats(".cornerSharpnesses", 1, "", {5.0f, 6.0f});
    });
    // No refinement, so the vertex numbers in the frame are those of the archive and can be
    // compared directly.
    OpenedMeshFile o(path, [](AlembicMeshFile& f) { f.subdivSettings.levels = 0; });
    auto v = o.frame();
    ASSERT_TRUE(v);
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanCreaseEdges)), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(channelFloats(v->getChannel(TsUtils::kChanCreaseSharpness)), std::vector<float>{2.0f});
    EXPECT_EQ(ints(v->getChannel(TsUtils::kChanCornerVertices)), std::vector<int32_t>{2});
    EXPECT_EQ(channelFloats(v->getChannel(TsUtils::kChanCornerSharpness)), std::vector<float>{6.0f});
}

// A crease is a chain of creaseLengths vertices: each of its edges is a sharp pair, with the
// chain's sharpness or, one per edge, its own. Lengths that do not add up read the indices as
// pairs, as before.
TEST(AlembicMeshSubD, CreaseChainsBecomeTheirEdges) {
    // A chain of n vertices has n - 1 edges. In the second case three sharpnesses match the 2 + 1
    // edges and are used one by one; in the third, two match the two chains, so 5 covers both
    // edges of the first. In the fifth, two values fit neither the one chain nor its four edges,
    // so the indices are read as pairs and the last one is dropped.
    const struct {
        std::vector<int32_t> indices, lengths;
        std::vector<float> sharpness;
        std::vector<int32_t> edges;
        std::vector<float> edgeSharpness;
    } cases[] = {
        {{0, 1, 2, 3, 0}, {5}, {4}, {0, 1, 1, 2, 2, 3, 3, 0}, {4, 4, 4, 4}},
        {{0, 1, 2, 2, 3}, {3, 2}, {1, 2, 3}, {0, 1, 1, 2, 2, 3}, {1, 2, 3}},
        {{0, 1, 2, 2, 3}, {3, 2}, {5, 6}, {0, 1, 1, 2, 2, 3}, {5, 5, 6}},
        {{0, 1, 2, 3}, {2, 2}, {1, 2}, {0, 1, 2, 3}, {1, 2}},
        {{0, 1, 2, 3, 0}, {5}, {1, 2}, {0, 1, 2, 3}, {1, 2}},
        {{0, 1, 2, 3, 0}, {4}, {7}, {0, 1, 2, 3}, {7}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string path =
            writeArchive("subd_chains" + std::to_string(n++) + ".abc", [&](OArchive& archive) {
                OGeomObject mesh(archive.getTop(), "s", kSubDSchema);
                mesh.addPositions(kQuad);
                mesh.addFaces({0, 1, 2, 3}, {4});
                mesh.addInts(".creaseIndices", c.indices);
                mesh.addInts(".creaseLengths", c.lengths);
                mesh.addFloats(".creaseSharpnesses", 1, "", c.sharpness);
            });
        OpenedMeshFile o(path, [](AlembicMeshFile& f) { f.subdivSettings.levels = 0; });
        auto v = o.frame();
        ASSERT_TRUE(v);
        EXPECT_EQ(ints(v->getChannel(TsUtils::kChanCreaseEdges)), c.edges);
        EXPECT_EQ(channelFloats(v->getChannel(TsUtils::kChanCreaseSharpness)), c.edgeSharpness);
    }
}

// The subdivision the scene asks for through setParams is what the frames are refined with:
// a cube's six quads make 12 triangles unrefined and 12 x 4^level refined; without settings
// the file keeps its own (once), and polygon meshes are refined only when all meshes are asked.
// Levels the subdivider refuses leave the cage, and the log says so.
TEST(AlembicMeshSubD, TheSubdivisionOfTheParamsRefinesTheFrames) {
    const auto cube = [](const char* schema) {
        // The schema is captured by value because the returned lambda is called after the outer
        // one has ended.
        return [schema](OArchive& archive) {
            OGeomObject mesh(archive.getTop(), "cube", schema);
            std::vector<float> p;
            // The bits of the vertex number are its coordinates: vertex 5 is binary 101 and lies
            // at (1, 0, 1). The face lists below rely on this numbering.
            for (int v = 0; v < 8; ++v)
                for (int k = 0; k < 3; ++k) p.push_back(float((v >> k) & 1));
            mesh.addPositions(p);
            mesh.addFaces({0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5},
                          {4, 4, 4, 4, 4, 4});
        };
    };
    const std::string subd = writeArchive("subd_levels.abc", cube(kSubDSchema));
    const std::string poly = writeArchive("poly_levels.abc", cube(kPolyMeshSchema));
    // Each level splits a quad into four, so level 2 gives 6 x 16 = 96 quads and 192 triangles.
    // Fifteen levels would give 12 x 4^15 = 12884901888 triangles with three corners each, the
    // number in the message, and the cage's 12 triangles are kept instead.
    const struct {
        const std::string& path;
        int levels;  // -1: no settings given
        int32_t allMeshes;
        int32_t triangles;
        const char* told = "";
    } cases[] = {
        {subd, -1, 0, 48},
        {subd, 0, 0, 12},
        {subd, 1, 0, 48},
        {subd, 2, 0, 192},
        {subd, 3, 0, 768},
        {poly, 2, 0, 12},
        {poly, 2, 1, 192},
        {subd, 15, 0, 12, "/cube is not subdivided: 15 levels would make 38654705664 triangle corners."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " levels " << c.levels << " all " << c.allMeshes);
        // Set up before the file, so that messages logged while opening are counted as well.
        kestrix::testing::LogCapture log;
        OpenedMeshFile o(c.path);
        TsUtils::SubdivisionSettings settings{0, 1, 1, 0, 1};
        settings.levels = c.levels;
        TsUtils::MeshFileParams params;
        // The pointer stays null for the case without settings, which is how the file is told to
        // keep its own.
        if (c.levels >= 0) params.subdivision = &settings;
        params.subdivideAllMeshes = c.allMeshes;
        // Applied after opening: the refinement takes effect when the frame is built, without
        // reading the archive again.
        o.file.setParams(params);
        auto v = o.frame();
        ASSERT_TRUE(v);
        const MeshChannel* triangles = v->getChannel(TsUtils::kChanTriangles);
        ASSERT_NE(triangles, nullptr);
        EXPECT_EQ(triangles->elementCount, c.triangles);
        if (*c.told) {
            EXPECT_EQ(log.count("Alembic file \"" + c.path + "\": " + c.told), 1) << c.told;
        } else {
            EXPECT_EQ(log.count("subdivided"), 0);
        }
        // A refined cube lies inside its cage.
        const std::vector<float> p = channelFloats(v->getChannel(TsUtils::kChanPositions));
        ASSERT_FALSE(p.empty());
        for (float x : p) {
            EXPECT_GE(x, -1e-5f);
            EXPECT_LE(x, 1.0f + 1e-5f);
        }
    }
}

// The velocity map channel holds the velocities (of the refined mesh when the surface is
// subdivided) in memory of its own: freeing the frame's velocities leaves it readable.
TEST(AlembicMeshSubD, VelocityMapChannelsOutliveTheVelocities) {
    const std::string path = writeArchive("subd_velocities.abc", [](OArchive& archive) {
        OGeomObject mesh(archive.getTop(), "s", kSubDSchema);
        mesh.addPositions(kQuad);
        mesh.addFaces({0, 1, 2, 3}, {4});
        // The same velocity at each vertex, so the points that refinement adds must have it too.
        // This lets one expected value, 24 / 24 = 1 along x, serve both levels.
        mesh.addVelocities({24, 0, 0, 24, 0, 0, 24, 0, 0, 24, 0, 0});
    });
    // Level 0 and level 1 are both needed, since the map channel of a subdivided surface has to be
    // a copy of the refined velocities and match the new vertex count.
    for (int levels : {0, 1}) {
        SCOPED_TRACE(levels);
        OpenedMeshFile o(path, [levels](AlembicMeshFile& f) { f.subdivSettings.levels = levels; });
        // The channel's number is assigned per file and is looked up by name; the frame then has
        // the values at that number from the start of the map channels.
        const int32_t map = o.file.channels.find("velocity");
        ASSERT_GE(map, 0);
        auto v = o.frame();
        ASSERT_TRUE(v);
        const MeshChannel* positions = v->getChannel(TsUtils::kChanPositions);
        const MeshChannel* velocities = v->getChannel(TsUtils::kChanVelocities);
        const MeshChannel* mapped = v->getChannel(TsUtils::kChanMapVertices + map);
        ASSERT_TRUE(positions && velocities && mapped);
        if (levels > 0)
            EXPECT_GT(positions->elementCount, 4);  // refined
        else
            EXPECT_EQ(positions->elementCount, 4);
        ASSERT_EQ(velocities->elementCount, positions->elementCount);
        ASSERT_EQ(mapped->elementCount, positions->elementCount);
        EXPECT_EQ(mapped->dependentId, TsUtils::kChanTriangles);
        // What a consumer that replaces the velocities does: the map channel must not follow.
        MeshVoxel::dropData(*const_cast<MeshChannel*>(velocities));
        const std::vector<float> after = channelFloats(mapped);
        ASSERT_EQ(after.size(), 3 * size_t(positions->elementCount));
        for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], i % 3 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
    }
}

// Face counts that do not match the face indices: a mesh whose faces still triangulate is
// drawn, and the warning must not say it is skipped; one without any face is left out.
TEST(AlembicMesh, MismatchedFaceCountsAreToldAsTheyAreHandled) {
    // In the first case one quad uses four of the six indices and gives its two triangles. In the
    // second the counts do add up to the four indices, but a face of two vertices gives no
    // triangle, so nothing is left to draw and no voxel is made.
    const struct {
        const char* name;
        std::vector<int32_t> indices, counts;
        bool drawn;
        const char* told;
    } cases[] = {
        {"spare indices",
         {0, 1, 2, 3, 0, 1},
         {4},
         true,
         "the mesh /quad is read in part: its face counts add up to 4 of its 6 face indices"},
        {"no face", {0, 1, 2, 3}, {2, 2}, false, "the mesh /quad is skipped: "},
    };
    for (const auto& x : cases) {
        SCOPED_TRACE(x.name);
        const std::string path =
            writeArchive("counts_" + std::to_string(x.counts.size()) + ".abc", [&](OArchive& a) {
                OGeomObject mesh(a.getTop(), "quad", kPolyMeshSchema);
                mesh.addPositions(kQuad);
                mesh.addFaces(x.indices, x.counts);
            });
        kestrix::testing::LogCapture log;
        OpenedMeshFile o(path);
        ASSERT_TRUE(o.mesh());
        auto v = o.frame();
        EXPECT_EQ(v != nullptr, x.drawn);
        if (v) {
            EXPECT_EQ(v->getChannel(TsUtils::kChanTriangles)->elementCount, 2);
        }
        // Exactly one message, even though the file has been both opened and asked for a frame by
        // now.
        EXPECT_EQ(log.count(x.told), 1) << x.told;
        if (x.drawn) {
            EXPECT_EQ(log.count("is skipped"), 0);
        }
    }
}

// A cache that is not there is an error whichever kinds of object the scene asks for, not an
// empty file that opened.
TEST(AlembicMeshFactory, AMissingFileIsAnErrorForEveryObjectSelection) {
    // The values 1, 2 and 4 ask for one kind each and 7 for these three together. The file is used
    // directly here, since OpenedMeshFile expects the opening to succeed.
    for (int32_t flags : {15, 7, 1, 2, 4}) {
        SCOPED_TRACE(flags);
        AlembicMeshFile file;
        file.objectFlags = flags;
        const TsUtils::ErrorCode e = file.initFromFile("no/such/folder/missing.abc");
        ASSERT_TRUE(e.isError());
        // The error has to name the file, so that the message can be understood without knowing
        // which call failed.
        EXPECT_NE(std::string(e.toString().c_str()).find("missing.abc"), std::string::npos)
            << e.toString().c_str();
    }
}

TEST(AlembicMeshFactory, AbcNamesOpenAsAlembicFiles) {
    // The name alone decides the kind of file object, in upper or lower case. Nothing is read
    // until initFromFile, so the file need not exist.
    std::unique_ptr<TsUtils::MeshFile> file(TsUtils::newMeshFile("cache.ABC"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getFileKind(), 2);
    const std::string path = quadArchive("factory.abc");
    std::unique_ptr<TsUtils::MeshFile> opened(TsUtils::newMeshFile(path.c_str()));
    ASSERT_FALSE(opened->initFromFile(path.c_str()).isError());
    // The single mesh of the archive is reported with two voxels here, and the mesh is the first
    // of them.
    EXPECT_EQ(opened->getNumVoxels(), 2);
    MeshVoxel* v = opened->getVoxel(0, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getChannel(TsUtils::kChanTriangles)->elementCount, 2);
    // A voxel obtained through getVoxel goes back to the file object that gave it out, not through
    // the deleter that frame() uses, and must not be read afterwards.
    opened->releaseVoxelMesh(v, nullptr);
}
