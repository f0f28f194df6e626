// Portals over the window of a closed room: the environment's light through them is sampled
// where they face the floor, so that the floor converges to the same light as without them
// with far less noise; where they show their back nothing changes.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "tests/kernels/render_constants_test.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

// The room: x and y in [-2, 2], z in [0, 2.5], its window in the wall at x = 2 over y in
// [-0.5, 0.5] and z in [1, 2].
constexpr float kRoomHalf = 2.0f, kRoomHeight = 2.5f;
constexpr float kWindowHalf = 0.5f, kSillHeight = 1.0f, kLintelHeight = 2.0f;

// The form factor from the floor point at the origin (normal +z) to the window, by the
// midpoint rule over its face.
double windowFormFactor() {
    constexpr int kSteps = 400;
    const double dy = 2.0 * kWindowHalf / kSteps, dz = (kLintelHeight - kSillHeight) / double(kSteps);
    double sum = 0;
    for (int i = 0; i < kSteps; ++i)
        for (int j = 0; j < kSteps; ++j) {
            const double y = -kWindowHalf + (i + 0.5) * dy, z = kSillHeight + (j + 0.5) * dz;
            const double d2 = double(kRoomHalf) * kRoomHalf + y * y + z * z;
            sum += z * kRoomHalf / (kPiD * d2 * d2) * dy * dz;
        }
    return sum;
}

class PortalRender : public SceneFileRender {
protected:
    // The mean and noise of the red channel over the pixels, every one of which sees the same
    // patch of floor: the noise is their spread, relative to the mean, and `error` the
    // mean's standard error.
    struct Figures {
        double mean = 0, noise = 0, error = 0;
    };

    // The room's walls, floor and ceiling, of one diffuse albedo.
    void room(float albedo) {
        const float s = kRoomHalf, t = kRoomHeight, wy = kWindowHalf, lo = kSillHeight, hi = kLintelHeight;
        TriangleMesh m;
        m.quad({-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0});  // floor
        m.quad({-s, -s, t}, {-s, s, t}, {s, s, t}, {s, -s, t});  // ceiling
        m.quad({-s, -s, 0}, {-s, s, 0}, {-s, s, t}, {-s, -s, t});
        m.quad({-s, -s, 0}, {-s, -s, t}, {s, -s, t}, {s, -s, 0});
        m.quad({-s, s, 0}, {s, s, 0}, {s, s, t}, {-s, s, t});
        // The window's wall, around its opening.
        m.quad({s, -s, 0}, {s, -s, lo}, {s, s, lo}, {s, s, 0});
        m.quad({s, -s, hi}, {s, -s, t}, {s, s, t}, {s, s, hi});
        m.quad({s, -s, lo}, {s, -s, hi}, {s, -wy, hi}, {s, -wy, lo});
        m.quad({s, wy, lo}, {s, wy, hi}, {s, s, hi}, {s, s, lo});
        scene.object(m, scene.diffuse({albedo, albedo, albedo}));
    }
    // The same portal as a mesh light's square, which lights the side it faces.
    void meshPortal() {
        const std::string geometry = scene.mesh(squareMesh(
            {kRoomHalf - 1e-3f, 0, 0.5f * (kSillHeight + kLintelHeight)}, {-1, 0, 0}, kWindowHalf));
        scene.add(
            "LightMesh mesh_portal {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
            "Vector(0, 0, 1)), Vector(0, 0, 0));\n  geometry=" +
            geometry + ";\n  color=AColor(1, 1, 1, 1);\n  units=0;\n  lightPortal=2;\n}\n\n");
    }
    // A portal over the window, just inside it, lighting the room (its -Z points in), or
    // turned the other way just outside it.
    void portal(bool inwards = true) {
        const float x = inwards ? kRoomHalf - 1e-3f : kRoomHalf + 1e-3f;
        const std::string size = "  u_size=0.5;\n  v_size=0.5;\n  lightPortal=2;\n";
        const V3 at{x, 0, 0.5f * (kSillHeight + kLintelHeight)};
        if (inwards)
            scene.light("LightRectangle", at, 1, {1, 1, 1}, size, {0, 1, 0}, {0, 0, 1}, {1, 0, 0});
        else
            scene.light("LightRectangle", at, 1, {1, 1, 1}, size, {0, -1, 0}, {0, 0, 1}, {-1, 0, 0});
    }
    // A narrow orthographic view of the floor at the origin from inside the room.
    void viewTheFloor() { scene.camera({0.5f, 0, 1}, {-0.5f, 0, -1}, {0, 1, 0}, 40, 0.02f); }
    // The same of the ground outside, beyond the window's wall.
    void viewTheGroundOutside() { scene.camera({3.5f, 0, 1}, {-0.5f, 0, -1}, {0, 1, 0}, 40, 0.02f); }

    Figures figures() {
        Figures f;
        meanAndSpread(f.mean, f.noise, &f.error);
        return f;
    }

    // The scene as set up, loaded under the environment (an image when given, turned by
    // `rotation`), rendered at `samples`.
    Figures renderRoom(int samples, const std::string& image = "", float rotation = 0) {
        EXPECT_NO_FATAL_FAILURE(load());
        if (!image.empty()) {
            RendererOptions& o = options();
            o.env_use_texture->setValue(Variant(int32_t(1)));
            o.env_image_path->setValue(Variant::string(image.c_str()));
            o.env_tex_rotation->setValue(Variant(rotation));
            restart();
            EXPECT_EQ(o.env_image_path_error->value().string().c_str(), std::string());
        }
        EXPECT_NO_FATAL_FAILURE(render(samples));
        return figures();
    }
};

// An image of the sky: dim, but for a bright band of longitudes that a quarter turn brings in
// front of the window.
std::vector<float> bandedSky(int width, int height) {
    std::vector<float> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width), v = u > 0.6f && u < 0.9f ? 6.0f : 0.3f;
            rgba.insert(rgba.end(), {v, v, v, 1.0f});
        }
    return rgba;
}

// The floor lit through the window, with and without the portal over it, at the same samples:
// the same mean (under a uniform sky the window's form factor times the albedo for direct
// light), and with the portal a fraction of the noise. Without portals the environment's
// cosine or importance-map directions mostly meet the walls.
struct RoomCase {
    const char* what;
    int32_t bounces;
    bool image;
    float rotation;
    double noiseRatio;  // at least this much more noise without the portal
    bool mesh = false;  // the portal a mesh light's
};

class PortalRoomRender : public PortalRender, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(PortalRoomRender, APortalOverTheWindowGivesTheFloorTheSameLightWithLessNoise) {
    const RoomCase c = GetParam();
    open(32, 32);
    options().num_total_bounces->setValue(Variant(c.bounces));
    const float albedo = 0.5f;
    const std::string image = c.image ? floatImage("banded_sky", 64, 32, bandedSky(64, 32)) : std::string();
    Figures without, with;
    for (const bool withPortal : {false, true}) {
        scene = SceneText();
        room(albedo);
        if (withPortal) c.mesh ? meshPortal() : portal();
        viewTheFloor();
        setEnvironment({1, 1, 1});
        (withPortal ? with : without) = renderRoom(16, image, c.rotation);
    }
    RecordProperty("mean_without", std::to_string(without.mean));
    RecordProperty("mean_with", std::to_string(with.mean));
    RecordProperty("noise_without", std::to_string(without.noise));
    RecordProperty("noise_with", std::to_string(with.noise));
    ASSERT_GT(without.mean, 0.0);
    EXPECT_NEAR(with.mean, without.mean, 4 * std::hypot(with.error, without.error));
    if (c.bounces == 1 && !c.image) {
        const double want = albedo * windowFormFactor();
        EXPECT_NEAR(without.mean, want, 4 * without.error + 0.01 * want);
        EXPECT_NEAR(with.mean, want, 4 * with.error + 0.01 * want);
    }
    EXPECT_GT(without.noise, c.noiseRatio * with.noise)
        << "noise " << without.noise << " without the portal, " << with.noise << " with it";
}

INSTANTIATE_TEST_SUITE_P(Rooms, PortalRoomRender,
                         ::testing::Values(RoomCase{"direct light, a uniform sky", 1, false, 0, 10.0},
                                           RoomCase{"four bounces, a uniform sky", 4, false, 0, 4.0},
                                           RoomCase{"direct light, a sky image turned", 1, true, 0.25f, 10.0},
                                           RoomCase{"four bounces, a sky image turned", 4, true, 0.6f, 3.0},
                                           RoomCase{"direct light, a mesh portal", 1, false, 0, 10.0, true}));

// The light through a portal is the environment's: in the elements the floor's direct light is
// Lighting and what the walls send on GI, as without the portal, and they add up to the beauty.
TEST_F(PortalRender, ThePortalsLightCountsInTheElementsAsTheEnvironments) {
    open(32, 32);
    options().num_total_bounces->setValue(Variant(int32_t(4)));
    double lighting[2], gi[2];
    Figures beauty[2];
    for (const bool withPortal : {false, true}) {
        SCOPED_TRACE(withPortal ? "with the portal" : "without it");
        scene = SceneText();
        room(0.5f);
        if (withPortal) portal();
        viewTheFloor();
        setEnvironment({1, 1, 1});
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(bindLightElements());
        ASSERT_NO_FATAL_FAILURE(render(16));
        const Figures b = beauty[withPortal] = figures();
        ASSERT_GT(b.mean, 0.0);
        lighting[withPortal] = elementMean(kLightingElementKind);
        gi[withPortal] = elementMean(kLightingElementKind + 1);
        EXPECT_NEAR(lighting[withPortal] + gi[withPortal], b.mean, 0.01 * b.mean);
        for (int k = 2; k < kLightElementKinds; ++k)
            EXPECT_NEAR(elementMean(kLightingElementKind + k), 0.0, 1e-3 * b.mean) << "element " << k;
    }
    const double error = 4 * std::hypot(beauty[0].error, beauty[1].error);
    EXPECT_NEAR(lighting[1], lighting[0], error);
    EXPECT_NEAR(gi[1], gi[0], error);
}

// A portal samples nothing for a point behind it: turned outwards, the floor inside renders as
// without it, and so does the ground outside the window of a portal that faces in. The lights
// are off so that the portal's record, which the light list would draw numbers for, leaves
// every path its numbers: the images agree pixel by pixel.
TEST_F(PortalRender, APortalWhoseBackFacesThePointAddsNothing) {
    open(8, 8);
    // Outside, one bounce: the rays that go in through the window end on the walls there,
    // which the portal faces.
    const struct {
        const char* what;
        bool inwards, outside;
        int32_t bounces;
    } kCases[] = {{"the portal turned out, the floor inside", false, false, 2},
                  {"the portal facing in, the ground outside", true, true, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        options().num_total_bounces->setValue(Variant(c.bounces));
        std::vector<float> images[2];
        for (const bool withPortal : {false, true}) {
            scene = SceneText();
            room(0.5f);
            if (c.outside)
                scene.object(squareMesh({12, 0, 0}, {0, 0, 1}, 10), scene.diffuse({0.5f, 0.5f, 0.5f}));
            if (withPortal) portal(c.inwards);
            c.outside ? viewTheGroundOutside() : viewTheFloor();
            setEnvironment({1, 1, 1});
            ASSERT_NO_FATAL_FAILURE(load());
            options().enable_lights->setValue(Variant(false));
            restart();
            ASSERT_NO_FATAL_FAILURE(render(8));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) images[withPortal].push_back(beauty(x, y).r);
        }
        ASSERT_GT(images[0][0], 0.0f);
        for (size_t i = 0; i < images[0].size(); ++i)
            EXPECT_NEAR(images[1][i], images[0][i], 1e-4f * images[0][i]) << "pixel " << i;
    }
}

// A path passes at most a few portals; past them a portal's record, whose radiance is a marker,
// must bring no light of its own: seen from the side it lights the ray leaves through its
// opening to the environment; from behind it the ray goes into the room it lights, whose light
// it cannot know, and brings none. The camera sees them in a mirror (its own rays pass portals
// by).
TEST_F(PortalRender, PastTheMostPortalsAPathPassesTheNextIsItsOpening) {
    open(8, 8);
    const struct {
        const char* what;
        int count;
        bool facing;  // the portals light the camera's side
        float want;
    } kCases[] = {{"a few portals facing the camera", 4, true, 1.0f},
                  {"a few turned away", 4, false, 1.0f},
                  {"more than a path passes, facing the camera", 12, true, 1.0f},
                  {"more than a path passes, turned away", 12, false, 0.0f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        scene = SceneText();
        const std::string size = "  u_size=0.5;\n  v_size=0.5;\n  lightPortal=2;\n";
        const float f = c.facing ? 1.0f : -1.0f;
        for (int i = 0; i < c.count; ++i)
            scene.light("LightRectangle", {1.0f + float(i), 0, 0}, 1, {1, 1, 1}, size, {0, f, 0}, {0, 0, 1},
                        {f, 0, 0});
        // Straight down onto a mirror turned to send the view along +x, through the portals.
        const float r = std::sqrt(0.5f);
        scene.object(squareMesh({0, 0, 0}, {r, 0, r}, 0.2f),
                     scene.zelk("  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(1, 1, 1, 1);\n"
                                "  reflect_glossiness=1;\n  fresnel=0;\n"));
        scene.camera({0, 0, 1}, {0, 0, -1}, {0, 1, 0}, 40, 0.02f);
        setEnvironment({1, 1, 1});
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(4));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(beauty(x, y).r, c.want, 1e-3f) << "pixel " << x << ", " << y;
    }
}

}  // namespace
}  // namespace nebx::testing
