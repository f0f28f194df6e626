// Renders of small scenes as the program renders them: the test writes a tsscene, the hub's
// core on software adapters loads it through the importer, and progressive frames run
// through the core's frame loop (its pipeline state, fixed descriptors and the scene's ray
// dispatch). The outputs are read back from the scene's own buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Data/record_builders_test.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "tests/kernels/mesh_shapes_test.h"

namespace nebx {
class LightEx;
class RendererOptions;
}  // namespace nebx

namespace nebx::testing {

// The text of a scene file: materials, meshes with their nodes, lights and a camera.
class SceneText {
public:
    // ---- Materials; each returns the material's name.
    std::string diffuse(V3 colour);
    // A BRDFLight: emits `colour`, lighting the scene through bounce rays when gi.
    std::string emitter(V3 colour, bool gi = true);
    // A BRDFZelkMtl with these parameter lines ("reflect=AColor(1, 1, 1, 1);" ...).
    std::string zelk(const std::string& parameters);
    // A material over a BRDF of that plugin type with these parameter lines.
    std::string material(const std::string& type, const std::string& parameters);
    // The name of a material's BRDF (the material id derives from it).
    static std::string brdfOf(const std::string& material) { return material + "_brdf"; }

    // ---- Geometry; each returns the node's name.
    std::string object(const TriangleMesh& mesh, const std::string& material, int32_t objectId = 0);
    // A mesh light of radiance `colour` x intensity over the mesh.
    std::string lightMesh(const TriangleMesh& mesh, V3 colour, int32_t objectId = 0, float intensity = 1);
    // A light plugin of that type at `position` with its axes x, y, z (its -Z is where it
    // points), colour and intensity in radiance units, and further parameter lines.
    std::string light(const std::string& type, V3 position, float intensity = 1, V3 colour = {1, 1, 1},
                      const std::string& parameters = "", V3 x = {1, 0, 0}, V3 y = {0, 1, 0},
                      V3 z = {0, 0, 1});
    // A GeomStaticMesh; returns its name.
    std::string mesh(const TriangleMesh& mesh);

    // ---- The camera: at eye, looking along forward; the horizontal field of view in
    // degrees, or orthographic of that width when orthoWidth > 0. `physical` adds lines of a
    // CameraPhysical that goes with the view (none when empty).
    void camera(V3 eye, V3 forward, V3 up, float fovDegrees, float orthoWidth = 0,
                const std::string& physical = "");

    // Any other plugin text.
    void add(const std::string& text) { m_body += text; }

    std::string text() const;

private:
    std::string name(const char* prefix) { return prefix + std::to_string(m_names++); }

    std::string m_camera, m_body;
    int32_t m_names = 0;
};

class SceneFileRender : public KernelCoreTest {
public:
    struct Pixel {
        float r, g, b, a;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    // The core on `devices` software adapters at width x height, with the options of a plain
    // progressive render: every lobe on, eight bounces of each kind, no roulette, no
    // clamping, no light cache, a black environment. Options set afterwards hold, except what
    // a load takes from the file (the environment's and the fog's): set those after load().
    void open(int32_t width, int32_t height, int32_t devices = 1);
    RendererOptions& options() const;
    // The output of object and material ids, which exists while direct-light resampling is
    // on (scenes without lights render as without it).
    void withMaterialIds();
    // The colour of the uniform environment (black unless set).
    void setEnvironment(V3 colour);
    // The light elements' outputs bound (Lighting, GI, Reflection, Specular, Refraction,
    // Atmosphere: kLightElementKinds from kLightingElementKind), without the denoiser; after load().
    static constexpr int kLightingElementKind = 13, kLightElementKinds = 6;
    void bindLightElements();
    // The mean over the pixels of the red channel of the light element of that output kind.
    double elementMean(int kind);

    // A float RGBA image file of width x height in the test's folder from rows of RGBA floats,
    // top row first, through the image tool; its path.
    std::string floatImage(const std::string& name, int32_t width, int32_t height,
                           const std::vector<float>& rgba);

    // Writes `scene` to a file of the test's folder and loads it through the importer (a
    // later call replaces the scene), renders the one whole frame that settles the outputs
    // and starts the accumulation again.
    void load();
    // The same for a scene file of its own (the environment and fog are the file's).
    void loadFile(const std::string& path);
    // `frames` progressive frames through the core's frame loop.
    void render(int frames);
    // One frame recorded as the frame loop records it, with the row shares given per device
    // in place of the balancer's, dispatched through the scene's ray dispatch.
    void renderWithShares(const std::vector<int32_t>& shares);
    // Starts the accumulation again: the next frame is sample 0.
    void restart();

    // ---- What the frames left (read back after each render).
    // The mean of the accumulated samples (full precision) of a device.
    Pixel beauty(int x, int y, int device = 0);
    Pixel meanBeauty();
    // The red channel's mean over the pixels and its spread relative to the mean: where every
    // pixel sees the same, the spread is the noise. With `error`, the mean's standard error too.
    void meanAndSpread(double& mean, double& spread, double* error = nullptr);
    // The half-float RGBA outputs of the current frame.
    Pixel output(int x, int y) { return halfPixel(kOutputPair, x, y); }
    Pixel normalDepth(int x, int y) { return halfPixel(kNormalDepthPair, x, y); }
    Pixel albedo(int x, int y) { return halfPixel(kAlbedoPair, x, y); }
    // The instance id + 1 of the first hit, 0 for the background.
    uint32_t surfaceId(int x, int y);
    // The object id (k = 0) and material id (k = 1) of the first hit.
    uint32_t materialVar(int x, int y, int k);
    // Adaptive sampling: the samples the pixel holds, and the noise level the adaptive pass
    // left for the active-pixel overlay (0 converged, else at least the threshold).
    int pixelSamples(int x, int y, int device = 0);
    float noiseLevel(int x, int y);

    // The instance the node of that object id became; -1 when none.
    int32_t instanceOfObject(int32_t objectId) const;
    // The mean beauty (red) over the pixels whose first hit is the instance of that object
    // id; -1 when no pixel sees it.
    double objectMean(int32_t objectId);
    // The light object the light plugin of that name became; null when none.
    LightEx* lightObject(const std::string& name) const;
    // The camera record the last frame used.
    HLSLCameraData cameraRecord() const;

    SceneText scene;
    int32_t w = 0, h = 0;

private:
    // The render-element pairs of the outputs read here.
    static constexpr int32_t kAlbedoPair = 2, kOutputPair = 4, kNormalDepthPair = 5, kSurfaceIdPair = 6,
                             kMaterialVarsPair = 8, kNoiseLevelPair = 15;
    std::vector<uint8_t> currentPair(int32_t pair);
    // Loads the file; setsEnvironment: then sets the test's environment over the file's.
    void loadPath(const std::string& path, bool setsEnvironment);
    Pixel halfPixel(int32_t pair, int x, int y);
    void readBackAll();

    V3 m_environment{0, 0, 0};
    std::string m_folder;
    std::vector<std::string> m_files;
    int m_loads = 0;
    // Read back after each render.
    std::vector<std::vector<float>> m_sums;
    // The pixels' own sample counts (every fourth float) with adaptive sampling on.
    std::vector<std::vector<float>> m_counts;
    std::vector<uint8_t> m_pairs[16];
    int32_t m_samples = 0;
};

}  // namespace nebx::testing
