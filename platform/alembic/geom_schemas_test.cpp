/*
 * Writes small archives with the writer classes, reads them back through the geometry schemas and
 * compares what returns with the numbers that went in. writeGeometry makes one file holding a
 * mesh, curves and points; the mesh test and the curves and points test each write it anew and
 * open it through topOf, so neither needs the other to have run. The transform round trip writes
 * its own file, while the scope and composition tests work in memory. Expected values are worked
 * out by hand from the literals written, so changing a literal means changing the matching
 * expectations.
 */
#include "platform/alembic/geom_schemas.h"

#include <gtest/gtest.h>

#include "platform/alembic/abc_error.h"
#include "platform/alembic/factory.h"
#include "platform/alembic/geom_writer.h"
#include "platform/alembic/testdata/scratch_files.h"

namespace kxabc {
namespace {

// The archive handle is local and gone on return, so callers rely on the returned object working
// without it. The check is an EXPECT because gtest's ASSERT macros need a function returning void.
IObject topOf(const std::string& path) {
    IFactory::CoreType type;
    const IArchive a = IFactory().getArchive(path, type);
    EXPECT_TRUE(a.valid());
    return a.getTop();
}

// A quad mesh with two samples (moved by 1 in x), an indexed uv, normals, a face set and an
// arbitrary parameter; a curves object; a points object.
std::string writeGeometry() {
    const std::string path = scratch("geometry.abc");
    OArchive archive(path);
    const uint32_t ts = archive.addTimeSampling(TimeSampling(0.5, 0.0));
    OGeomObject mesh(archive.getTop(), "quad", kPolyMeshSchema, ts);
    // Both samples have the same faces and only the points move, which is what makes the topology
    // homogenous rather than constant. The x range is 0 to 1 in the first sample and 1 to 2 in the
    // second.
    for (float dx : {0.0f, 1.0f}) {
        mesh.addPositions({dx, 0, 0, dx + 1, 0, 0, dx + 1, 1, 0, dx, 1, 0});
        mesh.addFaces({0, 1, 2, 3}, {4});
    }
    OArrayProperty uvIndices;
    // Passing uvIndices asks for an indexed parameter. Two values serve four face corners: indices
    // 0, 1, 1, 0 stand for (0,0), (1,1), (1,1), (0,0).
    OArrayProperty uvs = addGeomParam(mesh.geom(), "uv", DataType(kFloat32POD, 2), "vector",
                                      kFacevaryingScope, ts, &uvIndices);
    const float uv[] = {0, 0, 1, 1};
    const uint32_t idx[] = {0, 1, 1, 0};
    uvs.addSample(uv, 2);
    uvIndices.addSample(idx, 4);
    const float n[] = {0, 0, 1};
    addGeomParam(mesh.geom(), "N", DataType(kFloat32POD, 3), "normal", kVertexScope, ts).addSample(n, 1);
    const float weights[] = {0.5f, 0.25f};
    addGeomParam(mesh.arbGeomParams(), "weight", DataType(kFloat32POD, 1), "", kUniformScope, ts)
        .addSample(weights, 2);
    addFaceSet(mesh, "top", {0});

    OGeomObject curves(archive.getTop(), "hair", kCurvesSchema);
    curves.addPositions({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 2, 0});
    // The counts must add up to the positions: 2 + 3 = 5 points, from 15 floats.
    curves.addInts("nVertices", {2, 3});
    OGeomObject points(archive.getTop(), "dots", kPointsSchema);
    points.addPositions({0, 0, 0, 5, 5, 5});
    // The second id is the largest 64-bit unsigned value, so narrowing it or passing it through a
    // double would show.
    const uint64_t ids[] = {7, 18446744073709551615ull};
    points.array(".pointIds", DataType(kUint64POD, 1)).addSample(ids, 2);
    archive.close();
    return path;
}

TEST(GeomSchemas, APolygonMeshReadsItsSamplesParametersAndFaceSets) {
    const IObject top = topOf(writeGeometry());
    const IObject quad = top.getChild("quad");
    EXPECT_TRUE(objectHasSchema(quad.getHeader(), kPolyMeshSchema));
    const IPolyMeshSchema mesh(quad);
    ASSERT_TRUE(mesh.valid());
    EXPECT_FALSE(ISubDSchema(quad).valid());
    EXPECT_EQ(mesh.getNumSamples(), 2);
    EXPECT_EQ(mesh.getPositionsProperty().getNumSamples(), 2);
    EXPECT_DOUBLE_EQ(mesh.getTimeSampling()->getSampleTime(1), 0.5);
    EXPECT_EQ(mesh.getTopologyVariance(), kHomogenousTopology);

    IPolyMeshSchema::Sample sample;
    // Samples lie at 0 and 0.5, so time 0.5 with floor selects index 1, the mesh moved by 1: first
    // x is 1, bounds run from 1 to 2.
    mesh.get(sample, ISampleSelector(0.5, ISampleSelector::kFloorIndex));
    ASSERT_EQ(sample.getPositions()->size(), 4u);
    EXPECT_EQ(static_cast<const float*>(sample.getPositions()->getData())[0], 1.0f);
    EXPECT_EQ(sample.getFaceCounts()->size(), 1u);
    EXPECT_EQ(sample.getSelfBounds()[0], 1.0);
    EXPECT_EQ(sample.getSelfBounds()[3], 2.0);
    // No velocities were written, and the sample reports that with a null pointer, not an empty
    // array.
    EXPECT_FALSE(sample.getVelocities());

    const IV2fGeomParam uv = mesh.getUVsParam();
    ASSERT_TRUE(uv.valid());
    EXPECT_TRUE(uv.isIndexed());
    EXPECT_EQ(uv.getScope(), kFacevaryingScope);
    IV2fGeomParam::Sample uvSample;
    uv.getIndexed(uvSample);
    EXPECT_EQ(uvSample.getVals()->size(), 2u);
    EXPECT_EQ(uvSample.getIndices()->size(), 4u);
    const IN3fGeomParam normals = mesh.getNormalsParam();
    ASSERT_TRUE(normals.valid());
    EXPECT_FALSE(normals.isIndexed());
    EXPECT_EQ(normals.getScope(), kVertexScope);
    // Under kNoMatching a float parameter of any extent fits the plain float traits.
    EXPECT_TRUE(IFloatGeomParam(mesh.getCompound(), "N").valid());
    // Relaxed matching still has a limit: three-component traits do not fit the two-component uv.
    EXPECT_FALSE(ITypedGeomParam<V3fTPTraits>(mesh.getCompound(), "uv").valid());
    EXPECT_TRUE(IFloatGeomParam(mesh.getArbGeomParams(), "weight").valid());

    ASSERT_EQ(mesh.getFaceSetNames(), std::vector<std::string>{"top"});
    const IFaceSetSchema set = mesh.getFaceSet("top");
    ASSERT_TRUE(set.valid());
    EXPECT_EQ(set.get().getFaces()->size(), 1u);
    EXPECT_FALSE(mesh.getFaceSet("none").valid());
}

TEST(GeomSchemas, CurvesAndPointsReadTheirCountsAndIds) {
    const IObject top = topOf(writeGeometry());
    const ICurvesSchema curves(top.getChild("hair"));
    ASSERT_TRUE(curves.valid());
    ICurvesSchema::Sample c;
    curves.get(c);
    ASSERT_EQ(c.getCurvesNumVertices()->size(), 2u);
    EXPECT_EQ(static_cast<const int32_t*>(c.getCurvesNumVertices()->getData())[1], 3);
    EXPECT_EQ(c.getPositions()->size(), 5u);
    const IPointsSchema points(top.getChild("dots"));
    IPointsSchema::Sample p;
    points.get(p);
    ASSERT_EQ(p.getIds()->size(), 2u);
    EXPECT_EQ(static_cast<const uint64_t*>(p.getIds()->getData())[1], 18446744073709551615ull);
    // Bounds hold the minimum x, y, z and then the maximum, so index 4 is the maximum y.
    EXPECT_EQ(p.getSelfBounds()[4], 5.0);
    // The default time sampling of an object without one.
    EXPECT_DOUBLE_EQ(points.getTimeSampling()->getSampleTime(3), 3.0);
}

TEST(GeomSchemas, GeometryScopesReadFromMetadata) {
    struct Case {
        const char* text;
        GeometryScope scope;
    };
    const Case cases[] = {{"", kConstantScope},   {"con", kConstantScope}, {"uni", kUniformScope},
                          {"var", kVaryingScope}, {"vtx", kVertexScope},   {"fvr", kFacevaryingScope},
                          {"xyz", kUnknownScope}};
    for (const Case& c : cases) {
        MetaData md;
        // The key is set only for nonempty text, so a case with empty text covers metadata that
        // lacks the key.
        if (*c.text) md.set("geoScope", c.text);
        EXPECT_EQ(getGeometryScope(md), c.scope) << c.text;
    }
}

// Multiplies the row vector (x, y, z, 1) by the matrix: component j sums column j, and the fourth
// row adds the translation.
void expectPoint(const M44d& m, const double p[3], const double expected[3]) {
    for (int j = 0; j < 3; ++j) {
        const double v = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
        EXPECT_NEAR(v, expected[j], 1e-12) << j;
    }
}

TEST(GeomSchemas, TransformOperationsComposeTheFirstOutermost) {
    XformSample s;
    XformOp translate(kTranslateOperation), rotate(kRotateZOperation), scale(kScaleOperation);
    translate.setChannelValue(0, 10);
    rotate.setChannelValue(0, 90);
    // Setting only the x factor is enough, since the tested point has zero y and z.
    scale.setChannelValue(0, 2);
    s.addOp(translate);
    s.addOp(rotate);
    s.addOp(scale);
    // (1, 0, 0) scaled to (2, 0, 0), turned to (0, 2, 0), moved to (10, 2, 0).
    const double p[3] = {1, 0, 0}, expected[3] = {10, 2, 0};
    expectPoint(s.getMatrix(), p, expected);
    // Channels 0 to 2 are the axis and 3 the angle. A quarter turn about x takes y to z; a
    // transposed matrix would give (0, 0, -1) instead.
    XformOp axis(kRotateOperation);
    axis.setChannelValue(0, 1);
    axis.setChannelValue(3, 90);
    const double q[3] = {0, 1, 0}, turned[3] = {0, 0, 1};
    expectPoint(axis.getMatrix(), q, turned);
}

TEST(GeomSchemas, TransformSamplesReadBackWithTheirInheritance) {
    const std::string path = scratch("xform.abc");
    {
        OArchive archive(path);
        const uint32_t ts = archive.addTimeSampling(TimeSampling(1.0, 0.0));
        OXform xform(archive.getTop(), "move", ts);
        for (double x : {1.0, 3.0}) {
            XformSample s;
            XformOp t(kTranslateOperation, 0);
            t.setChannelValue(0, x);
            s.addOp(t);
            s.addOp(XformOp(kMatrixOperation));
            // False for the first sample (x = 1) and true for the second (x = 3), so the flag has
            // to be read per sample.
            s.setInheritsXforms(x > 2);
            xform.addSample(s);
        }
        archive.close();
    }
    const IXformSchema xform(topOf(path).getChild("move"));
    ASSERT_TRUE(xform.valid());
    EXPECT_EQ(xform.getNumSamples(), 2);
    XformSample s;
    // An index_t selects by sample number, while the double used further down selects by time.
    xform.get(s, index_t(1));
    ASSERT_EQ(s.getNumOps(), 2u);
    EXPECT_EQ(s.getOp(0).getType(), kTranslateOperation);
    EXPECT_EQ(s.getOp(0).getChannelValue(0), 3.0);
    EXPECT_EQ(s.getOp(1).getType(), kMatrixOperation);
    // No channel of the matrix operation was set, so the 1 in its last place comes from its
    // initial value.
    EXPECT_EQ(s.getOp(1).getChannelValue(15), 1.0);
    EXPECT_TRUE(s.getInheritsXforms());
    // Time 0.2 floors to sample 0. The same object is reused, so get must replace the old
    // operations: if it appended them, the x translation would be 3 + 1 = 4, not 1.
    xform.get(s, ISampleSelector(0.2, ISampleSelector::kFloorIndex));
    EXPECT_FALSE(s.getInheritsXforms());
    EXPECT_EQ(s.getMatrix()[12], 1.0);
}

}  // namespace
}  // namespace kxabc
