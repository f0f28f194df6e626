#include "tools/ply2tsmesh/ply_reader.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sdkutils/proxy/def_mesh_file.h"
#include "sdkutils/proxy/mesh_voxel.h"
#include "sdkutils/proxy/voxel_list_mesh.h"

namespace {

using namespace TsUtils;

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// A unit square (one quad) and a triangle beside it, with normals and texture coordinates.
const char* kAsciiSquare =
    "ply\n"
    "format ascii 1.0\n"
    "comment made by the test\n"
    "element vertex 5\n"
    "property float x\nproperty float y\nproperty float z\n"
    "property float nx\nproperty float ny\nproperty float nz\n"
    "property float s\nproperty float t\n"
    "element face 2\n"
    "property list uchar int vertex_indices\n"
    "end_header\n"
    "0 0 0 0 0 1 0 0\n"
    "1 0 0 0 0 1 1 0\n"
    "1 1 0 0 0 1 1 1\n"
    "0 1 0 0 0 1 0 1\n"
    "2 0 0 0 0 1 0.5 0.5\n"
    "4 0 1 2 3\n"
    "3 1 4 2\n";

// The binary form of a mesh: positions (three float32) and polygons, with a second element
// ("edge") after the faces that the reader skips.
template <bool BigEndian>
std::string binaryPly(const std::vector<float>& positions, const std::vector<std::vector<int32_t>>& faces) {
    std::string out = std::string("ply\nformat ") +
                      (BigEndian ? "binary_big_endian" : "binary_little_endian") + " 1.0\nelement vertex " +
                      std::to_string(positions.size() / 3) +
                      "\nproperty float x\nproperty float y\nproperty float z\n"
                      "property uchar red\n"
                      "element face " +
                      std::to_string(faces.size()) +
                      "\nproperty list uchar int vertex_index\n"
                      "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n";
    auto put = [&](const void* p, size_t n) {
        std::string b(static_cast<const char*>(p), n);
        if (BigEndian) b = std::string(b.rbegin(), b.rend());
        out += b;
    };
    for (size_t i = 0; i < positions.size(); i += 3) {
        for (int a = 0; a < 3; ++a) put(&positions[i + a], 4);
        out += char(200);
    }
    for (const auto& f : faces) {
        out += char(f.size());
        for (int32_t v : f) put(&v, 4);
    }
    const int32_t edge[2] = {0, 1};
    put(&edge[0], 4);
    put(&edge[1], 4);
    return out;
}

TEST(PlyReaderTest, AnAsciiFileGivesItsTrianglesNormalsAndCoordinates) {
    kxply::PlyMesh mesh;
    std::string error;
    const std::string text = kAsciiSquare;
    ASSERT_TRUE(kxply::readPly(bytesOf(text), text.size(), mesh, error)) << error;
    EXPECT_EQ(mesh.vertexCount(), 5);
    EXPECT_EQ(mesh.faces, 2);
    ASSERT_EQ(mesh.triangleCount(), 3);
    EXPECT_EQ(mesh.triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 1, 4, 2}));
    // The quad's diagonal is hidden in both of its triangles; the triangle shows all edges.
    EXPECT_EQ(mesh.visibleEdges, (std::vector<int32_t>{3, 6, 7}));
    ASSERT_EQ(mesh.normals.size(), 15u);
    EXPECT_EQ(mesh.normals[2], 1.0f);
    ASSERT_EQ(mesh.uvs.size(), 15u);
    EXPECT_EQ(mesh.uvs[6], 1.0f);
    EXPECT_EQ(mesh.uvs[7], 1.0f);
    EXPECT_EQ(mesh.uvs[12], 0.5f);
}

TEST(PlyReaderTest, BothBinaryOrdersReadTheSameMesh) {
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 0.5f, 0.25f};
    // A pentagon: a fan of three triangles whose inner edges are hidden.
    const std::vector<std::vector<int32_t>> faces = {{0, 1, 2, 3, 4}, {0, 1}};
    for (const std::string& bytes : {binaryPly<false>(positions, faces), binaryPly<true>(positions, faces)}) {
        kxply::PlyMesh mesh;
        std::string error;
        ASSERT_TRUE(kxply::readPly(bytesOf(bytes), bytes.size(), mesh, error)) << error;
        EXPECT_EQ(mesh.positions, positions);
        EXPECT_TRUE(mesh.normals.empty());
        EXPECT_TRUE(mesh.uvs.empty());
        EXPECT_EQ(mesh.faces, 2);  // the two-corner face is read and gives no triangle
        EXPECT_EQ(mesh.triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
        EXPECT_EQ(mesh.visibleEdges, (std::vector<int32_t>{3, 2, 6}));
    }
}

TEST(PlyReaderTest, AFileCutAtAnyByteIsAnError) {
    const std::string whole = binaryPly<false>({0, 0, 0, 1, 0, 0, 1, 1, 0}, {{0, 1, 2}});
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const std::vector<unsigned char> part(whole.begin(), whole.begin() + long(cut));
        kxply::PlyMesh mesh;
        std::string error;
        EXPECT_FALSE(kxply::readPly(part.data(), part.size(), mesh, error)) << "cut at " << cut;
        EXPECT_FALSE(error.empty());
    }
    const std::string text = kAsciiSquare;
    // The last row's final number can lose its line end and still be whole; every earlier cut
    // leaves a value, a row or the header short.
    for (size_t cut = 0; cut + 2 < text.size(); ++cut) {
        kxply::PlyMesh mesh;
        std::string error;
        EXPECT_FALSE(kxply::readPly(bytesOf(text), cut, mesh, error)) << "cut at " << cut;
    }
}

TEST(PlyReaderTest, CountsAndIndicesAreCheckedAgainstTheFile) {
    struct Case {
        std::string text, reason;
    };
    const std::string head =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\n";
    const std::vector<Case> cases = {
        {head + "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 "
                "0 1 3\n",
         "vertex that does not exist"},
        {head + "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 "
                "0 1 -1\n",
         "vertex that does not exist"},
        {"ply\nformat ascii 1.0\nelement vertex 400000000\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n0 0 0\n",
         "more rows than the file holds"},
        {head + "element face 1\nproperty list uint int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
                "4000000000 0 1 2\n",
         "runs past the end"},
        {"ply\nformat binary_middle_endian 1.0\nend_header\n", "unknown format"},
        {"ply\nelement vertex 0\nend_header\n", "no format line"},
        {"plyx\n", "not a PLY file"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n", "no x, y and z"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n1\n",
         "unknown property type"},
        {"ply\nformat ascii 1.0\nelement face 0\nproperty list float int vertex_indices\nend_header\n",
         "bad list property"},
        {head + "end_header\n0 0 zero\n1 0 0\n0 1 0\n", "ends inside element vertex"},
        // More faces announced than the file holds: its end comes where a count is due.
        {head + "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 "
                "0 1 2\n",
         "the file ends inside element face"},
        {head + "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
                "2.5 0 1 2\n",
         "bad list count in element face"},
    };
    for (const Case& c : cases) {
        kxply::PlyMesh mesh;
        std::string error;
        EXPECT_FALSE(kxply::readPly(bytesOf(c.text), c.text.size(), mesh, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(PlyReaderTest, FlippingTurnsYUpIntoZUp) {
    kxply::PlyMesh mesh;
    mesh.positions = {1, 2, 3};
    mesh.normals = {0, 1, 0};
    kxply::flipYZ(mesh);
    EXPECT_EQ(mesh.positions, (std::vector<float>{1, -3, 2}));
    EXPECT_EQ(mesh.normals, (std::vector<float>{0, -0.0f, 1}));
}

// A strip of n quads along x with texture coordinates.
kxply::PlyMesh strip(int32_t n) {
    kxply::PlyMesh mesh;
    for (int32_t i = 0; i <= n; ++i) {
        mesh.positions.insert(mesh.positions.end(), {float(i), 0, 0, float(i), 1, 0});
        mesh.uvs.insert(mesh.uvs.end(), {float(i) / float(n), 0, 0, float(i) / float(n), 1, 0});
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = 2 * i, b = a + 2, c = a + 3, d = a + 1;
        mesh.triangles.insert(mesh.triangles.end(), {a, b, c, a, c, d});
        mesh.visibleEdges.insert(mesh.visibleEdges.end(), {3, 6});
    }
    mesh.faces = n;
    return mesh;
}

// The triangles of a file's voxels as corner positions, with their edge bits.
std::multiset<std::tuple<float, float, float, float, int32_t>> readBack(const std::string& path,
                                                                        int32_t& voxels, int32_t& largest) {
    std::multiset<std::tuple<float, float, float, float, int32_t>> out;
    DefMeshFile file;
    EXPECT_TRUE(file.initFromFile(path.c_str()).isOk());
    voxels = file.getNumVoxels();
    largest = 0;
    for (int32_t v = 0; v < voxels; ++v) {
        EXPECT_EQ(file.getVoxelFlags(v) & kVoxelFlagMesh, kVoxelFlagMesh);
        MeshVoxel* voxel = file.getVoxel(v, nullptr);
        if (!voxel) {
            ADD_FAILURE() << "voxel " << v;
            continue;
        }
        const MeshChannel* p = voxel->getChannel(kChanPositions);
        const MeshChannel* t = voxel->getChannel(kChanTriangles);
        const MeshChannel* f = voxel->getChannel(kChanFaceInfo);
        const MeshChannel* uv = voxel->getChannel(kChanMapVertices);
        const MeshChannel* ut = voxel->getChannel(kChanMapTriangles);
        EXPECT_TRUE(p && t && f && uv && ut);
        if (p && t && f && uv && ut) {
            largest = std::max(largest, t->elementCount);
            EXPECT_EQ(f->elementCount, t->elementCount);
            EXPECT_EQ(uv->elementCount, p->elementCount);
            for (int32_t i = 0; i < t->elementCount; ++i) {
                const int32_t* tri = t->as<int32_t>() + i * 3;
                // Each triangle: its first corner's x, the x of the others summed, the first
                // corner's u, its y, and its edge bits.
                const float* q = p->as<float>();
                out.insert({q[tri[0] * 3], q[tri[1] * 3] + q[tri[2] * 3],
                            uv->as<float>()[ut->as<int32_t>()[i * 3] * 3],
                            q[tri[0] * 3 + 1] + q[tri[1] * 3 + 1] + q[tri[2] * 3 + 1],
                            f->as<int32_t>()[i * 3 + 1]});
            }
        }
        file.releaseVoxel(v, nullptr);
    }
    return out;
}

std::multiset<std::tuple<float, float, float, float, int32_t>> trianglesOf(const kxply::PlyMesh& mesh) {
    std::multiset<std::tuple<float, float, float, float, int32_t>> out;
    for (int32_t i = 0; i < mesh.triangleCount(); ++i) {
        const int32_t* tri = &mesh.triangles[size_t(i) * 3];
        const float* q = mesh.positions.data();
        out.insert({q[tri[0] * 3], q[tri[1] * 3] + q[tri[2] * 3], mesh.uvs[size_t(tri[0]) * 3],
                    q[tri[0] * 3 + 1] + q[tri[1] * 3 + 1] + q[tri[2] * 3 + 1], mesh.visibleEdges[size_t(i)]});
    }
    return out;
}

// The strip winds about +z: normals on that side stay as they are, bent ones too; those
// against it (a mesh wound inside out) are turned, and so point where the renderer takes them.
TEST(PlyReaderTest, NormalsAgainstTheWindingAreTurnedToIt) {
    const float up[3] = {0, 0.6f, 0.8f}, down[3] = {0, -0.6f, -0.8f};
    struct Case {
        const char* what;
        std::vector<bool> against;  // per vertex
        int32_t turned;
    };
    const Case cases[] = {
        {"all on the winding's side", {false, false, false, false, false, false}, 0},
        {"all against it", {true, true, true, true, true, true}, 6},
        {"some against it", {true, false, false, true, false, false}, 2},
        {"no normals", {}, 0},
    };
    for (const Case& c : cases) {
        kxply::PlyMesh mesh = strip(2);
        for (bool a : c.against) mesh.normals.insert(mesh.normals.end(), a ? down : up, (a ? down : up) + 3);
        EXPECT_EQ(kxply::orientNormals(mesh), c.turned) << c.what;
        ASSERT_EQ(mesh.normals.size(), c.against.empty() ? 0u : mesh.positions.size()) << c.what;
        for (size_t i = 0; i < mesh.normals.size(); ++i)
            EXPECT_EQ(mesh.normals[i], up[i % 3]) << c.what << " " << i;
    }
}

// A normal that points nowhere is not against its faces: a NaN one is kept as it is and not
// counted, as is one at a vertex whose only face has no area.
TEST(PlyReaderTest, NormalsThatPointNowhereAreNeitherTurnedNorCounted) {
    kxply::PlyMesh mesh = strip(2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    mesh.normals = {nan, nan, nan, 0, 0, -1, 0, 0, 1, nan, 0, 1, 0, 0, 1, 0, 0, 1};
    // A seventh vertex whose one face lies on a line, its normal against the strip's side.
    mesh.positions.insert(mesh.positions.end(), {3, 0, 0});
    mesh.normals.insert(mesh.normals.end(), {0, 0, -1});
    mesh.triangles.insert(mesh.triangles.end(), {0, 2, 6});
    EXPECT_EQ(kxply::orientNormals(mesh), 1);  // the second vertex's
    EXPECT_TRUE(std::isnan(mesh.normals[0]) && std::isnan(mesh.normals[1]) && std::isnan(mesh.normals[2]));
    EXPECT_EQ(mesh.normals[5], 1.0f);
    EXPECT_TRUE(std::isnan(mesh.normals[9]));
    EXPECT_EQ(mesh.normals[11], 1.0f);
    EXPECT_EQ(mesh.normals[20], -1.0f);
}

TEST(PlyVoxelsTest, TheMeshIsCutIntoVoxelsOfAtMostTheGivenSizeAndSavedWhole) {
    const kxply::PlyMesh mesh = strip(50);  // 100 triangles
    VoxelListMesh out;
    EXPECT_EQ(kxply::addVoxels(mesh, 16, out), 8);
    const std::string path = scratch("strip.tsmesh");
    ErrorCode error;
    ASSERT_TRUE(out.saveToFile(path.c_str(), &error)) << error.toString().c_str();
    int32_t voxels = 0, largest = 0;
    EXPECT_EQ(readBack(path, voxels, largest), trianglesOf(mesh));
    EXPECT_EQ(voxels, 8);
    EXPECT_LE(largest, 16);

    // Each voxel holds only the vertices its triangles use: cut along x, the boxes are narrow.
    DefMeshFile file;
    ASSERT_TRUE(file.initFromFile(path.c_str()).isOk());
    for (int32_t v = 0; v < file.getNumVoxels(); ++v) {
        const MeshBox box = file.getVoxelBBox(v);
        EXPECT_LE(box.max[0] - box.min[0], 8.0f) << v;
    }
}

TEST(PlyVoxelsTest, AnEmptyMeshGivesNoVoxels) {
    VoxelListMesh out;
    EXPECT_EQ(kxply::addVoxels(kxply::PlyMesh(), 16, out), 0);
    EXPECT_EQ(out.getNumVoxels(), 0);
}

int run(const std::string& args) {
    const int status =
        std::system((std::string(KESTRIX_PLY2TSMESH_PATH) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the converter writes on standard error.
std::string errorsOf(const std::string& args) {
    std::string out;
    if (FILE* p =
            popen((std::string(KESTRIX_PLY2TSMESH_PATH) + " " + args + " 2>&1 >/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

TEST(Ply2TsmeshTest, TheConverterWritesTheFileAndAnswersWithItsExitCode) {
    const std::string ply = scratch("square.ply"), out = scratch("square.tsmesh");
    std::ofstream(ply) << kAsciiSquare;
    // The options the program passes for other formats are accepted.
    EXPECT_EQ(run(ply + " " + out + " -flipYZ -frame 3 -padding 1 -flipNormals -voxelFaces 2"), 0);
    kxply::PlyMesh mesh;
    std::string error;
    ASSERT_TRUE(kxply::readPlyFile(ply.c_str(), mesh, error)) << error;
    kxply::flipYZ(mesh);
    int32_t voxels = 0, largest = 0;
    EXPECT_EQ(readBack(out, voxels, largest), trianglesOf(mesh));
    EXPECT_EQ(voxels, 2);

    EXPECT_EQ(run(scratch("missing.ply") + " " + scratch("missing.tsmesh")), 1);
    EXPECT_FALSE(std::ifstream(scratch("missing.tsmesh")).good());
    EXPECT_EQ(run(ply + " " + scratch("other.tsmesh") + " -noSuchOption"), 2);
    EXPECT_EQ(run(ply + " " + scratch("other.tsmesh") + " -voxelFaces 0"), 2);
    EXPECT_EQ(run(ply), 2);
    // An output that names the input, by its path or through a link, is refused and the input kept.
    const std::string link = scratch("square_link.tsmesh");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(ply, link);
    for (const std::string& same : {ply, link}) {
        EXPECT_EQ(run(ply + " " + same), 2) << same;
        ASSERT_TRUE(kxply::readPlyFile(ply.c_str(), mesh, error)) << same << ": " << error;
    }
    // An output that cannot be written: exit code 1, and standard error says why.
    EXPECT_EQ(run(ply + " " + scratch("no/such/folder/x.tsmesh")), 1);
    const struct {
        std::string output, reason;
    } unwritable[] = {
        {scratch("no/such/folder/x.tsmesh"), "its folder " + scratch("no/such/folder") + " does not exist"},
        {ply + "/x.tsmesh", ply + " is a file, not a folder"},
    };
    for (const auto& u : unwritable) {
        const std::string said = errorsOf(ply + " " + u.output);
        EXPECT_NE(said.find("ply2tsmesh: " + u.output + ": " + u.reason + "\n"), std::string::npos) << said;
    }
}

}  // namespace
