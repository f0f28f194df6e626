// Writes the seed archives of alembic_archive_fuzzer with our own writer:
//   alembic_fuzz_seeds tests/data/fuzz/alembic_archive_fuzzer
// Each is small and uses a different part of the layout: meshes under animated transforms with
// indexed parameters and face sets, instances, curves, points and subdivision meshes, and every
// kind of time sampling, strings, long metadata and nested compounds.
#include <cstdio>
#include <string>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"

using namespace kxabc;

namespace {

// Both animated objects share one time sampling index, and each of their per-frame loops adds two
// samples, so the transform and the quad's points change together.
void writeMesh(const std::string& path) {
    OArchive archive(path);
    // A step of 1/24 s from a start at 1.0, so the two samples fall at 1.0 and about 1.0417 s.
    const uint32_t ts = archive.addTimeSampling(TimeSampling(1.0 / 24.0, 1.0));
    OXform xform(archive.getTop(), "move", ts);
    for (double x : {0.0, 2.0}) {
        // Both samples hold the same three operations in the same order; only the x of the
        // translation differs, 0 and then 2.
        XformSample s;
        XformOp t(kTranslateOperation);
        t.setChannelValue(0, x);
        s.addOp(t);
        s.addOp(XformOp(kRotateYOperation));
        s.addOp(XformOp(kScaleOperation));
        xform.addSample(s);
    }
    // One value per transform sample: visible in the first, hidden in the second.
    addVisibility(xform.object(), {1, 0}, ts);
    OGeomObject mesh(xform.object(), "quad", kPolyMeshSchema, ts);
    // The faces repeat while the four points rise by 0.5 in z, so the positions vary over a
    // constant topology.
    for (float z : {0.0f, 0.5f}) {
        mesh.addPositions({0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z});
        mesh.addFaces({0, 1, 2, 3}, {4});
        mesh.addVelocities({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    }
    // addGeomParam is handed this property's address and sets up the index array in it, so the
    // indices can be added only after that call. The count given to addSample is in elements of
    // the data type: 4 pairs from 8 floats.
    OArrayProperty indices;
    const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint32_t idx[] = {0, 1, 2, 3};
    addGeomParam(mesh.geom(), "uv", DataType(kFloat32POD, 2), "vector", kFacevaryingScope, ts, &indices)
        .addSample(uv, 4);
    indices.addSample(idx, 4);
    const float n[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    addGeomParam(mesh.geom(), "N", DataType(kFloat32POD, 3), "normal", kVertexScope, ts).addSample(n, 4);
    // Here the pairing is in the metadata and the data type is a single float, so the count is 8:
    // two floats for each of the 4 points.
    MetaData extent;
    extent.set("arrayExtent", "2");
    addGeomParam(mesh.arbGeomParams(), "pair", DataType(kFloat32POD, 1), "", kVertexScope, ts, nullptr,
                 extent)
        .addSample(uv, 8);
    const uint8_t colour[] = {255, 128, 0, 255};
    addGeomParam(mesh.arbGeomParams(), "Cd", DataType(kUint8POD, 4), "rgba", kConstantScope, ts)
        .addSample(colour, 1);
    addFaceSet(mesh, "front", {0});
    archive.close();
}

// The instance names the group, not a mesh, so both triangles are reached a second time, as
// /other/again/tri and /other/again/copy. The two meshes hold equal data under different names.
void writeInstances(const std::string& path) {
    OArchive archive(path);
    OObject group = archive.getTop().addChild("group");
    OGeomObject tri(group, "tri", kPolyMeshSchema);
    tri.addPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    tri.addFaces({0, 1, 2}, {3});
    OGeomObject copy(group, "copy", kPolyMeshSchema);
    copy.addPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    copy.addFaces({0, 1, 2}, {3});
    archive.getTop().addChild("other").addInstance("again", "/group");
    archive.close();
}

void writeShapes(const std::string& path) {
    OArchive archive(path);
    OGeomObject curves(archive.getTop(), "hair", kCurvesSchema);
    curves.addPositions({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 2, 0});
    // The counts split the five points in order: 2 for the first curve, 3 for the second. The
    // uniform widths below are one per curve.
    curves.addInts("nVertices", {2, 3});
    const float widths[] = {0.1f, 0.2f};
    addGeomParam(curves.geom(), "width", DataType(kFloat32POD, 1), "", kUniformScope).addSample(widths, 2);
    OGeomObject points(archive.getTop(), "dots", kPointsSchema);
    points.addPositions({0, 0, 0, 5, 5, 5});
    const uint64_t ids[] = {3, 4};
    points.array(".pointIds", DataType(kUint64POD, 1)).addSample(ids, 2);
    OGeomObject subd(archive.getTop(), "smooth", kSubDSchema);
    subd.addPositions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    subd.addFaces({0, 1, 2, 3}, {4});
    // The single length 2 takes both indices, making one crease along edge 0-1 with sharpness 100;
    // point 2 is a corner of sharpness 3.
    subd.addInts(".creaseIndices", {0, 1});
    subd.addInts(".creaseLengths", {2});
    subd.addFloats(".creaseSharpnesses", 1, "", {100});
    subd.addInts(".cornerIndices", {2});
    subd.addFloats(".cornerSharpnesses", 1, "", {3});
    archive.close();
}

void writeSamplings(const std::string& path) {
    MetaData top;
    // 400 characters, more than a one-byte length can count.
    top.set("notes", std::string(400, 'n'));
    OArchive archive(path, top);
    // Two samples per 1 s cycle: times run 0, 0.25, 1, 1.25, so the third text sample falls at 1.
    // The acyclic sampling lists its times outright, one for each of the three grid samples.
    const uint32_t cyclic = archive.addTimeSampling(TimeSampling(TimeSamplingType(2, 1.0), {0.0, 0.25}));
    const uint32_t acyclic =
        archive.addTimeSampling(TimeSampling(TimeSamplingType::acyclic(), {0.0, 0.5, 4.0}));
    OObject object = archive.getTop().addChild("things");
    OCompoundProperty props = object.getProperties();
    OScalarProperty text = props.addScalar("text", DataType(kStringPOD, 2), {}, cyclic);
    text.addStrings({"a", "b"});
    // Repeats the sample before it; the next one differs and ends in an empty string.
    text.addStrings({"a", "b"});
    text.addStrings({"c", ""});
    OArrayProperty grid = props.addArray("grid", DataType(kInt16POD, 3), {}, acyclic);
    const int16_t cells[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // An element is 3 int16, so 2 x 3 elements use all 18 values. The same data follows as a flat
    // 6, then as an empty sample.
    grid.addSample(cells, Dimensions(std::vector<uint64_t>{2, 3}));
    grid.addSample(cells, 6);
    grid.addSample(cells, 0);
    OCompoundProperty nested = props.addCompound("outer").addCompound("inner");
    // Each scalar has its own index text, so no two of the twenty share metadata.
    for (int i = 0; i < 20; ++i) {
        MetaData md;
        md.set("index", std::to_string(i));
        const double v = i;
        nested.addScalar("v" + std::to_string(i), DataType(kFloat64POD, 1), md).addSample(&v);
    }
    archive.close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: alembic_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    writeMesh(folder + "seed_mesh.abc");
    writeInstances(folder + "seed_instances.abc");
    writeShapes(folder + "seed_shapes.abc");
    writeSamplings(folder + "seed_samplings.abc");
    return 0;
}
