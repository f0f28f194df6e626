// An interchange file opened by the real program: the test writes a small glTF scene (a red
// box on a grey plane, seen by the file's own camera), renders it with an offline job of
// kestrix_console -sceneFile= and reads regions of the image back with oiiotool: the box is
// red where the camera sees it, the plane grey below it. A file the library cannot read fails
// the job with the import's message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/offline_job_test.h"
#include "src/app/testdata/process_runs.h"
#include "src/import/interchange_fixture_test.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using testing::kWrapper;
constexpr int kSize = 128;

// The mean of each colour channel over a region, read with oiiotool (0 to 1).
bool regionMean(const std::string& file, int x, int y, int w, int h, double rgb[3]) {
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", w, h, x, y);
    std::string out;
    if (FILE* p = ::popen(
            ("oiiotool " + kxos::shellWord(file) + " --crop " + crop + " --printstats 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    const size_t at = out.find("Stats Avg:");
    if (at == std::string::npos) return false;
    if (std::sscanf(out.c_str() + at, "Stats Avg: %lf %lf %lf", &rgb[0], &rgb[1], &rgb[2]) != 3) return false;
    return true;
}

class InterchangeRender : public testing::OfflineJobTest {
protected:
    void SetUp() override { makeJob(); }

    kxos::ChildResult render(const std::string& scene, const std::string& output) {
        return runJob(jobCommand(kSize, kSize, 16, {"-sceneFile=" + scene, "-o=" + output}));
    }
    // The job folder's file `name`, written with that content, rendered into <name>.png there
    // (image); fails with the job's output unless the job succeeds. The job's result in job.
    ::testing::AssertionResult renders(const std::string& name, const std::string& content,
                                       std::string& image, kxos::ChildResult* job = nullptr) {
        const std::string scene = dir() + "/" + name;
        image = scene + ".png";
        testing::writeFile(scene, content);
        const kxos::ChildResult run = render(scene, image);
        if (job) *job = run;
        if (run.exitCode != 0)
            return ::testing::AssertionFailure() << name << ": the job ended with " << run.exitCode << "\n"
                                                 << run.out << run.err;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(InterchangeRender, AGltfBoxRendersInItsMaterialsColourWhereItsCameraSeesIt) {
    std::string image;
    kxos::ChildResult run;
    ASSERT_TRUE(renders("box.gltf", nebx::testing::boxOnPlaneGltf(), image, &run));
    ASSERT_TRUE(fs::exists(image)) << run.out << run.err;
    if (const char* keep = std::getenv("KESTRIX_INTERCHANGE_VIEWS")) {
        fs::copy_file(image, std::string(keep) + "/box.png", fs::copy_options::overwrite_existing);
        fs::copy_file(dir() + "/box.gltf", std::string(keep) + "/box.gltf",
                      fs::copy_options::overwrite_existing);
    }

    double box[3], left[3], floor[3];
    // The box fills the middle of the view; the plane is beside it and below it.
    ASSERT_TRUE(regionMean(image, 56, 52, 16, 16, box)) << image;
    ASSERT_TRUE(regionMean(image, 4, 80, 16, 16, left));
    ASSERT_TRUE(regionMean(image, 56, 112, 16, 12, floor));
    EXPECT_GT(box[0], 0.3);
    EXPECT_GT(box[0], 2.5 * box[1]) << box[0] << " " << box[1] << " " << box[2];
    EXPECT_GT(box[0], 2.5 * box[2]);
    for (const double* grey : {left, floor}) {
        EXPECT_GT(grey[1], 0.15);
        EXPECT_LT(std::fabs(grey[0] - grey[1]), 0.25 * grey[1]) << grey[0] << " " << grey[1];
        EXPECT_LT(std::fabs(grey[2] - grey[1]), 0.25 * grey[1]) << grey[2] << " " << grey[1];
    }
}

// The plane of four coloured quadrants (red, green / blue, white), 2 wide, seen from straight
// above at `height`: by a perspective camera, or with `orthoHalfWidth` above 0 an orthographic
// one of that half-width.
nebx::testing::GltfScene quadrantPlaneScene(float height, float orthoHalfWidth = 0) {
    nebx::testing::GltfScene s;
    s.meshes = {nebx::testing::gltfTexturedPlane(0, 1)};
    s.materials = {{"quadrants", {1, 1, 1}}};
    s.materials[0].baseColorTexture = 0;
    s.images = {nebx::testing::quadrantPng(16)};
    nebx::testing::GltfNode plane, view;
    plane.name = "plane";
    plane.meshes = {0};
    view.name = "view";
    view.camera = 0;
    view.translation[1] = height;
    view.rotation[0] = -std::sin(3.1415927f / 4);  // looking straight down
    view.rotation[3] = std::cos(3.1415927f / 4);
    s.nodes = {plane, view};
    s.roots = {0, 1};
    if (orthoHalfWidth > 0)
        s.cameraXMag = {orthoHalfWidth};
    else
        s.cameraYFov = {0.8f};
    return s;
}

// The plane filling the view, its texture placed by transform, glTF's texture transform ("" for
// none).
std::string quadrantPlaneGltf(const std::string& transform) {
    std::string text = nebx::testing::writeGltf(quadrantPlaneScene(2.2f));
    if (!transform.empty()) {
        const std::string plain = "\"baseColorTexture\":{\"index\":0}";
        text.replace(text.find(plain), plain.size(),
                     "\"baseColorTexture\":{\"index\":0,\"extensions\":{\"KHR_texture_transform\":" +
                         transform + "}}");
        text.insert(1, "\"extensionsUsed\":[\"KHR_texture_transform\"],");
    }
    return text;
}

TEST_F(InterchangeRender, ATexturesTransformPlacesItOnTheSurface) {
    // Without a transform the four quadrants show as they lie in the image; offset (0.5, 0) and
    // scale 0.5 in glTF's coordinates stretch the top right one, green, over the whole plane.
    struct Case {
        const char* name;
        std::string transform;
        int topLeft, bottomRight;  // 0 red, 1 green, 2 blue, 3 white
    } cases[] = {
        {"plain", "", 0, 3},
        {"placed", "{\"offset\":[0.5,0],\"scale\":[0.5,0.5]}", 1, 1},
    };
    const double kColours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image;
        ASSERT_TRUE(renders(std::string(c.name) + ".gltf", quadrantPlaneGltf(c.transform), image));
        if (const char* keep = std::getenv("KESTRIX_INTERCHANGE_VIEWS"))
            fs::copy_file(image, std::string(keep) + "/" + c.name + ".png",
                          fs::copy_options::overwrite_existing);
        double topLeft[3], bottomRight[3];
        ASSERT_TRUE(regionMean(image, 12, 12, 24, 24, topLeft)) << image;
        ASSERT_TRUE(regionMean(image, 92, 92, 24, 24, bottomRight));
        // The colour's own channels bright, the others well below them (the white sky's
        // reflection lifts them a little).
        for (const auto& [seen, colour] :
             {std::pair{topLeft, c.topLeft}, std::pair{bottomRight, c.bottomRight}}) {
            double on = 1, off = 0;
            for (int k = 0; k < 3; ++k) {
                if (kColours[colour][k] > 0.5)
                    on = std::fmin(on, seen[k]);
                else
                    off = std::fmax(off, seen[k]);
            }
            EXPECT_GT(on, 0.5) << "colour " << colour << ": " << seen[0] << " " << seen[1] << " " << seen[2];
            EXPECT_GT(on - off, 0.3) << "colour " << colour << ": " << seen[0] << " " << seen[1] << " "
                                     << seen[2];
        }
    }
}

TEST_F(InterchangeRender, AnOpaqueGltfMaterialShowsItsColourWhateverItsAlpha) {
    // glTF ignores the base colour's alpha of an opaque material: the box must not let the
    // floor and the sky through.
    nebx::testing::GltfScene s = nebx::testing::boxOnPlaneScene();
    s.materials[0].alpha = 0.25f;
    s.materials[0].alphaMode = "OPAQUE";
    std::string image;
    ASSERT_TRUE(renders("opaque.gltf", nebx::testing::writeGltf(s), image));
    double box[3];
    ASSERT_TRUE(regionMean(image, 56, 52, 16, 16, box)) << image;
    EXPECT_GT(box[0], 0.3);
    EXPECT_GT(box[0], 2.5 * box[1]) << box[0] << " " << box[1] << " " << box[2];
    EXPECT_GT(box[0], 2.5 * box[2]);
}

TEST_F(InterchangeRender, AnOrthographicCameraShowsItsWidthFromAnyHeight) {
    // The quadrant plane (2 wide) seen from 10 above by an orthographic camera 4 wide: the plane
    // fills the middle half of the view, its red quadrant at the top left of that half. A
    // perspective view from that height would show it small in the middle.
    const nebx::testing::GltfScene s = quadrantPlaneScene(10, 2);
    std::string image;
    ASSERT_TRUE(renders("top.gltf", nebx::testing::writeGltf(s), image));
    double red[3], white[3];
    ASSERT_TRUE(regionMean(image, 36, 36, 20, 20, red)) << image;
    ASSERT_TRUE(regionMean(image, 72, 72, 20, 20, white));
    EXPECT_GT(red[0], 0.5) << red[0] << " " << red[1] << " " << red[2];
    EXPECT_GT(red[0] - std::fmax(red[1], red[2]), 0.3) << red[0] << " " << red[1] << " " << red[2];
    for (int k = 0; k < 3; ++k) EXPECT_GT(white[k], 0.5) << k;
}

TEST_F(InterchangeRender, AModelWithoutACameraIsSeenFromItsFront) {
    // A grey box whose front (+Z, where a glTF asset faces) is red and back blue, and no
    // camera: the default one looks down at it from before its front, the red side below the
    // grey top in the middle of the view.
    const nebx::testing::GltfMesh box = nebx::testing::gltfBox(0);
    nebx::testing::GltfMesh sides[3];  // grey, red, blue
    for (int m = 0; m < 3; ++m) sides[m].material = m;
    // gltfBox's faces in order: -X, +X, -Y, +Y, -Z, +Z, four corners each.
    for (size_t face = 0; face < 6; ++face) {
        float corners[4][3], normal[3];
        for (size_t c = 0; c < 4; ++c)
            for (size_t k = 0; k < 3; ++k) corners[c][k] = box.positions[(face * 4 + c) * 3 + k];
        for (size_t k = 0; k < 3; ++k) normal[k] = box.normals[face * 12 + k];
        sides[face == 5 ? 1 : face == 4 ? 2 : 0].quad(corners, normal);
    }
    nebx::testing::GltfScene s;
    s.meshes = {sides[0], sides[1], sides[2]};
    const struct {
        const char* name;
        float color[3];
    } paints[] = {
        {"grey", {0.6f, 0.6f, 0.6f}}, {"front", {0.9f, 0.05f, 0.05f}}, {"back", {0.05f, 0.05f, 0.9f}}};
    for (const auto& p : paints) {
        nebx::testing::GltfMaterial m;
        m.name = p.name;
        for (int k = 0; k < 3; ++k) m.color[k] = p.color[k];
        s.materials.push_back(m);
    }
    nebx::testing::GltfNode node;
    node.name = "box";
    node.meshes = {0, 1, 2};
    s.nodes = {node};
    s.roots = {0};
    std::string image;
    ASSERT_TRUE(renders("front.gltf", nebx::testing::writeGltf(s), image));
    double front[3], top[3];
    ASSERT_TRUE(regionMean(image, 56, 74, 16, 14, front)) << image;
    ASSERT_TRUE(regionMean(image, 56, 50, 16, 10, top));
    EXPECT_GT(front[0], 0.3);
    EXPECT_GT(front[0], 2.5 * front[2]) << front[0] << " " << front[1] << " " << front[2];
    EXPECT_GT(front[0], 2.5 * front[1]);
    EXPECT_GT(top[1], 0.3);
    EXPECT_LT(std::fabs(top[0] - top[2]), 0.25 * top[1]) << top[0] << " " << top[1] << " " << top[2];
}

TEST_F(InterchangeRender, AMeshWithoutAMaterialShowsGreyUnderThePaleSky) {
    // A unit square of two triangles without a material: a PLY's rendered as white as the sky
    // around it; now it is the grey an OBJ's is.
    const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"square.ply",
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n"},
        {"square.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n"},
    };
    double squares[2][3];
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string image;
        ASSERT_TRUE(renders(cases[i].name, cases[i].content, image));
        double sky[3];
        double* square = squares[i];
        ASSERT_TRUE(regionMean(image, 48, 52, 32, 16, square)) << image;
        ASSERT_TRUE(regionMean(image, 100, 100, 24, 24, sky));
        EXPECT_LT(square[1], sky[1] - 0.1) << square[1] << " " << sky[1];
        EXPECT_LT(std::fabs(square[0] - square[2]), 0.1) << square[0] << " " << square[2];
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(squares[0][k], squares[1][k], 0.03) << k;
}

TEST_F(InterchangeRender, AScanWithAVertexThatIsNotAFinitePointRendersItsOtherFaces) {
    // A unit square of two triangles and a third triangle through the bad vertex: the job
    // renders the square, darker than the pale sky around it, and names what it left out.
    const struct {
        const char* name;
        const char* content;
        const char* lost;
    } cases[] = {
        {"scan.ply",
         "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 3\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n1 1 0\n0 1 0\nnan 0.5 0\n3 0 1 2\n3 0 2 3\n3 1 4 2\n",
         "1 of the 3 faces of mesh 1"},
        {"scan.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv nan 0.5 0\nf 1 2 3\nf 1 3 4\nf 2 5 3\n",
         "1 of the 3 faces of mesh 'defaultobject'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image;
        kxos::ChildResult run;
        ASSERT_TRUE(renders(c.name, c.content, image, &run));
        EXPECT_NE((run.out + run.err)
                      .find(std::string("Asset Import: '") + c.name + "' is read in part: " + c.lost +
                            " use a vertex that is not a finite point and are left out."),
                  std::string::npos)
            << run.out << run.err;
        double square[3], sky[3];
        ASSERT_TRUE(regionMean(image, 48, 52, 32, 16, square)) << image;
        ASSERT_TRUE(regionMean(image, 100, 100, 24, 24, sky));
        EXPECT_LT(square[1], sky[1] - 0.1) << square[1] << " " << sky[1];
    }
}

TEST_F(InterchangeRender, AFileTheLibraryCannotReadFailsTheJobWithTheImportsMessage) {
    const std::string scene = dir() + "/broken.gltf", image = dir() + "/broken.png";
    testing::writeFile(scene, "{\"asset\":{\"version\":\"2.0\"},\"meshes\":[{\"primitives\":[");
    const kxos::ChildResult run = render(scene, image);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("Failed to load " + scene + " !"), std::string::npos)
        << run.out << run.err;
    EXPECT_FALSE(fs::exists(image));
}

// Embree's memory for structures running out (NEBX_SOFTGPU_EMBREE_MEMORY stands in for a
// memory limit) fails the load, and with it the job, instead of rendering the sky alone; the
// failed structures are never traced, so no line repeats for each ray.
TEST_F(InterchangeRender, AStructureThatCannotBeBuiltFailsTheJobInsteadOfAnEmptyImage) {
    const std::string scene = dir() + "/box.gltf", image = dir() + "/box.png";
    testing::writeFile(scene, nebx::testing::boxOnPlaneGltf());
    const kxos::ChildResult run = runJob(jobCommand(kSize, kSize, 16, {"-sceneFile=" + scene, "-o=" + image}),
                                         {{"NEBX_SOFTGPU_EMBREE_MEMORY", "1"}});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find("Not enough memory to build the scene's acceleration structures"), std::string::npos)
        << said;
    EXPECT_NE(said.find("ERROR: Failed to load scene file \"" + scene + "\"!"), std::string::npos) << said;
    EXPECT_EQ(said.find("not committed"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(image));
}

}  // namespace
}  // namespace kestrix
