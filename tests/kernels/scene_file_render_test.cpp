/*
 * Builds scenes as text, writes them to a scratch folder, has the render core load and render
 * them, and keeps copies of the results in host memory for tests to query. SceneText's methods
 * append plugin blocks to one body and return the names by which later blocks refer to them.
 * SceneFileRender is used in the order open(), load() or loadFile(), render(), then the pixel
 * readers. The readers work on what readBackAll() last copied, so a change to the scene or options
 * shows in them after another render.
 */
#include "tests/kernels/scene_file_render_test.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Data/hlsl_shared_base.h"
#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "src/outputs/output_kinds.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/scene/light_object.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx::testing {

namespace {

// The hex digits of binary data, as the hex lists carry it.
std::string hexOf(const void* data, size_t bytes) {
    // Two digits per byte in memory order, high half first. The float 1.0 on a little-endian
    // machine is the bytes 00 00 80 3F and becomes "0000803F", so the text carries the host's byte
    // order.
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(2 * bytes, '0');
    const uint8_t* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        text[2 * i] = kDigits[b[i] >> 4];
        text[2 * i + 1] = kDigits[b[i] & 15];
    }
    return text;
}

// The pattern may use fewer than three values: printf evaluates and ignores surplus arguments,
// which is why callers with one number pass zeros for the rest. Output beyond 127 characters would
// be cut off.
std::string format(const char* pattern, double a, double b, double c) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}
// Nine significant digits are enough for a 32-bit float to survive the trip through decimal text
// unchanged.
std::string vec(V3 v) { return format("Vector(%.9g, %.9g, %.9g)", v.x, v.y, v.z); }
std::string colour(V3 v) { return format("Color(%.9g, %.9g, %.9g)", v.x, v.y, v.z); }
// The pattern leaves the bracket open and the appended text closes it, since format() takes three
// numbers; alpha is fixed at 1.
std::string acolour(V3 v) { return format("AColor(%.9g, %.9g, %.9g", v.x, v.y, v.z) + ", 1)"; }
const char* const kIdentity =
    "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0))";

}  // namespace

// ---- SceneText --------------------------------------------------------------------------

std::string SceneText::material(const std::string& type, const std::string& parameters) {
    // The BRDF block is named after its material through brdfOf(), so a test holding the returned
    // material name can derive the name of the block with the parameters. The parameters must be
    // complete "  key=value;\n" lines, as they are pasted in unchanged.
    const std::string mtl = name("mtl");
    const std::string brdf = brdfOf(mtl);
    m_body += type + " " + brdf + " {\n" + parameters + "}\nMtlSingleBRDF " + mtl + " {\n  brdf=" + brdf +
              ";\n}\n\n";
    return mtl;
}

std::string SceneText::diffuse(V3 c) { return material("BRDFDiffuse", "  color=" + colour(c) + ";\n"); }

std::string SceneText::emitter(V3 c, bool gi) {
    return material("BRDFLight", "  color=" + acolour(c) + ";\n  affect_gi=" + (gi ? "1" : "0") + ";\n");
}

std::string SceneText::zelk(const std::string& parameters) { return material("BRDFZelkMtl", parameters); }

// Appends the geometry block and returns its name. UVs and normals are indexed with the same
// corner list as the positions, so where present they need an entry for each position index in
// use. Empty lists leave their parameters out of the block altogether.
std::string SceneText::mesh(const TriangleMesh& m) {
    const std::string geometry = name("mesh");
    // Copied into plain consecutive floats, so the hex holds 12 bytes per point whatever the
    // layout or padding of V3.
    std::vector<float> xyz;
    for (V3 p : m.positions) xyz.insert(xyz.end(), {p.x, p.y, p.z});
    m_body += "GeomStaticMesh " + geometry + " {\n  vertices=ListVectorHex(\"" +
              hexOf(xyz.data(), xyz.size() * 4) + "\");\n  faces=ListIntHex(\"" +
              hexOf(m.corners.data(), m.corners.size() * 4) + "\");\n";
    if (!m.uvs.empty()) {
        std::vector<float> uvw;
        for (V3 p : m.uvs) uvw.insert(uvw.end(), {p.x, p.y, p.z});
        m_body += "  map_channels=List(List(1, ListVectorHex(\"" + hexOf(uvw.data(), uvw.size() * 4) +
                  "\"), ListIntHex(\"" + hexOf(m.corners.data(), m.corners.size() * 4) + "\")));\n";
    }
    if (!m.normals.empty()) {
        std::vector<float> n;
        for (V3 v : m.normals) n.insert(n.end(), {v.x, v.y, v.z});
        m_body += "  normals=ListVectorHex(\"" + hexOf(n.data(), n.size() * 4) +
                  "\");\n  faceNormals=ListIntHex(\"" + hexOf(m.corners.data(), m.corners.size() * 4) +
                  "\");\n";
    }
    m_body += "}\n";
    return geometry;
}

// The returned name is that of the node, not of its geometry. The geometry block is appended first
// and so stands before the node that refers to it.
std::string SceneText::object(const TriangleMesh& m, const std::string& mtl, int32_t objectId) {
    const std::string geometry = mesh(m);
    const std::string node = name("node");
    m_body += "Node " + node + " {\n  transform=" + kIdentity + ";\n  geometry=" + geometry +
              ";\n  material=" + mtl + ";\n  objectID=" + std::to_string(objectId) + ";\n}\n\n";
    return node;
}

std::string SceneText::lightMesh(const TriangleMesh& m, V3 c, int32_t objectId, float intensity) {
    const std::string geometry = mesh(m);
    const std::string light = name("light");
    m_body += "LightMesh " + light + " {\n  transform=" + kIdentity + ";\n  geometry=" + geometry +
              ";\n  color=" + acolour(c) + format(";\n  intensity=%.9g", intensity, 0, 0) +
              ";\n  units=0;\n  objectID=" + std::to_string(objectId) + ";\n}\n\n";
    return light;
}

std::string SceneText::light(const std::string& type, V3 position, float intensity, V3 c,
                             const std::string& parameters, V3 x, V3 y, V3 z) {
    const std::string light = name("light");
    m_body += type + " " + light + " {\n  transform=Transform(Matrix(" + vec(x) + ", " + vec(y) + ", " +
              vec(z) + "), " + vec(position) + ");\n  color=" + acolour(c) +
              format(";\n  intensity=%.9g", intensity, 0, 0) + ";\n  units=0;\n" + parameters + "}\n\n";
    return light;
}

// Assigns the camera text instead of appending to it, so the last call wins and it can come before
// or after the objects: text() puts the camera ahead of the body. Forward and up need not be unit
// length or perpendicular, but must not be parallel, as their cross product is then zero and
// yields no right axis.
void SceneText::camera(V3 eye, V3 forward, V3 up, float fovDegrees, float orthoWidth,
                       const std::string& physical) {
    // With forward (0, 1, 0) and up (0, 0, 1), right is (1, 0, 0) and the recomputed up is (0, 0,
    // 1). Taking up from the cross product makes it perpendicular to the view even when the given
    // one is tilted.
    const V3 f = normalize(forward), r = normalize(cross(f, up)), u = cross(r, f);
    // The camera's axes as the columns: right, up and backwards.
    m_camera = "RenderView renderView {\n  transform=Transform(Matrix(" + vec(r) + ", " + vec(u) + ", " +
               vec(f * -1.0f) + "), " + vec(eye) + ");\n" +
               format("  fov=%.9g;\n", double(fovDegrees) * 3.14159265358979 / 180.0, 0, 0);
    // Where the test puts it: not moved back out of the scene's bounds.
    if (orthoWidth > 0)
        m_camera += format("  orthographic=1;\n  orthographicWidth=%.9g;\n  ortho_adjust_to_scene=0;\n",
                           orthoWidth, 0, 0);
    m_camera += "}\n\n";
    if (!physical.empty()) m_camera += "CameraPhysical physicalCamera {\n" + physical + "}\n\n";
}

std::string SceneText::text() const {
    return "SettingsUnitsInfo settingsUnitsInfo {\n  meters_scale=1.0;\n  scene_upDir=Vector(0, 0, "
           "1);\n}\n\n" +
           m_camera + m_body;
}

// ---- SceneFileRender ---------------------------------------------------------------------

void SceneFileRender::SetUp() {
    KernelCoreTest::SetUp();
    m_folder = kxos::uniqueScratchFolder("kernel_scene_");
    ASSERT_FALSE(m_folder.empty());
}

// Files go before the folder, because rmdir() removes nothing but an empty directory. The scene
// files are found again by counting up to m_loads, the same numbering load() names them with.
void SceneFileRender::TearDown() {
    for (const std::string& f : m_files) std::remove(f.c_str());
    for (int i = 0; i < m_loads; ++i)
        std::remove((m_folder + "/scene" + std::to_string(i) + ".tsscene").c_str());
    if (!m_folder.empty()) rmdir(m_folder.c_str());
    KernelCoreTest::TearDown();
    // The core's tear-down leaves the stand-in kernels registered: the renders after this one
    // in the same process run the renderer's own.
    unregisterPipelineExports();
    kernels::registerPathTracingKernels();
}

// Must precede anything that touches the core. The size is stored before buildCore(), and w and h
// stay the basis of every pixel offset below. An ASSERT here returns from this method alone; the
// test body that called it goes on unless it checks for the failure.
void SceneFileRender::open(int32_t width, int32_t height, int32_t devices) {
    coreWidth = w = width;
    coreHeight = h = height;
    buildCore(devices);
    ASSERT_TRUE(core && core->scene());
    RendererOptions& r = options();
    for (auto* p : {r.num_total_bounces, r.num_gi_bounces, r.num_refl_bounces, r.num_refr_bounces})
        p->setValue(Variant(int32_t(8)));
    r.enable_rr_termination->setValue(Variant(false));
    r.clamp_sec_intensity->setValue(Variant(false));
    r.lc_enabled->setValue(Variant(false));
}

void SceneFileRender::withMaterialIds() { options().use_rtxdi->setValue(Variant(true)); }

RendererOptions& SceneFileRender::options() const { return *core->rendererOptions(); }

// Remembers the colour as well as applying it, so that loadPath() can apply it again. The options
// belong to the core, so open() has to come first.
void SceneFileRender::setEnvironment(V3 c) {
    m_environment = c;
    // A load takes the environment from the file: it is set again after each.
    options().env_use_texture->setValue(Variant(int32_t(0)));
    options().env_color->setValue(Variant::color(c.x, c.y, c.z));
}

// To be called after a load: loadPath() hands the core a settings object of its own, in which
// these element flags are not requested.
void SceneFileRender::bindLightElements() {
    RenderSettings settings;
    settings.width = w;
    settings.height = h;
    settings.noDenoise = true;
    for (int k = 0; k < kLightElementKinds; ++k)
        settings.elementFlags |= outputKindBits(kLightingElementKind + k);
    ASSERT_TRUE(core->setRenderSettings(settings));
    restart();
}

// Mean of the red channel alone, so it suits elements whose expected value is grey or stated for
// red. The buffer holds three floats, 12 bytes, per pixel. A missing or short buffer fails the
// test and gives 0 instead of reading past the end.
double SceneFileRender::elementMean(int kind) {
    const auto& buffer = internals(core).outputResources().element(0, internals(core).frameParity(), kind);
    EXPECT_TRUE(buffer) << "element of kind " << kind;
    if (!buffer) return 0;
    const std::vector<uint8_t> bytes = readBack(buffer);
    EXPECT_GE(bytes.size(), size_t(12 * w * h));
    if (bytes.size() < size_t(12 * w * h)) return 0;
    double sum = 0;
    for (int i = 0; i < w * h; ++i) {
        float r;
        std::memcpy(&r, &bytes[12 * size_t(i)], 4);
        sum += r;
    }
    return sum / (w * h);
}

// Takes four floats per pixel, top row first, and returns the path of the EXR. The path comes back
// even when writing or converting failed; the test is then already marked as failed. The
// conversion needs oiiotool on the search path.
std::string SceneFileRender::floatImage(const std::string& name, int32_t width, int32_t height,
                                        const std::vector<float>& rgba) {
    // Portable float maps (rows bottom first, little-endian) of the colour and of the alpha,
    // then a float EXR of the four channels.
    const std::string colour = m_folder + "/" + name + ".pfm", alpha = m_folder + "/" + name + "_alpha.pfm",
                      exr = m_folder + "/" + name + ".exr";
    // Recorded before anything is written, so TearDown() also removes what a failed conversion
    // leaves behind.
    m_files.insert(m_files.end(), {colour, alpha, exr});
    for (const bool isAlpha : {false, true}) {
        std::ofstream out(isAlpha ? alpha : colour, std::ios::binary);
        // "PF" announces three channels, and the negative scale marks the floats as little-endian.
        out << "PF\n" << width << " " << height << "\n-1.0\n";
        for (int32_t y = height - 1; y >= 0; --y)
            for (int32_t x = 0; x < width; ++x) {
                const float* p = &rgba[size_t(4 * (y * width + x))];
                // The alpha map repeats alpha in all three channels, as the header promises three;
                // the conversion then keeps just one of them.
                const float rgb[3] = {p[isAlpha ? 3 : 0], p[isAlpha ? 3 : 1], p[isAlpha ? 3 : 2]};
                out.write(reinterpret_cast<const char*>(rgb), 12);
            }
        EXPECT_TRUE(out.good()) << name;
    }
    // "--ch R" reduces the alpha map, the image read last, to one channel, and "--chappend" joins
    // it to the colour's three. The names are then set so that the fourth channel is A.
    EXPECT_EQ(std::system(("oiiotool " + kxos::shellWord(colour) + " " + kxos::shellWord(alpha) +
                           " --ch R --chappend --chnames R,G,B,A -d float -o " + kxos::shellWord(exr))
                              .c_str()),
              0)
        << exr;
    return exr;
}

// Writes the scene text as it stands now, so a test can add objects and load again. Each call
// takes a new file number.
void SceneFileRender::load() {
    ASSERT_TRUE(core) << "open() first";
    const std::string path = m_folder + "/scene" + std::to_string(m_loads++) + ".tsscene";
    {
        // The inner block closes the stream, which flushes the text to disk before the core opens
        // the file.
        std::ofstream out(path, std::ios::binary);
        out << scene.text();
        ASSERT_TRUE(out.good());
    }
    loadPath(path, true);
}

// Keeps the environment the file itself describes, where load() puts the test's colour over it.
void SceneFileRender::loadFile(const std::string& path) { loadPath(path, false); }

void SceneFileRender::loadPath(const std::string& path, bool setsEnvironment) {
    ASSERT_TRUE(core) << "open() first";
    SceneLoadOptions load;
    ASSERT_TRUE(core->loadScene(path.c_str(), -1, load, nullptr)) << path;
    if (setsEnvironment) setEnvironment(m_environment);
    // The built-in denoiser's outputs: normal and depth, albedo and the surface ids.
    RenderSettings settings;
    settings.width = w;
    settings.height = h;
    settings.denoiserMode = kDenoiserBuiltIn;
    ASSERT_TRUE(core->setRenderSettings(settings));
    // A trial frame shows at once whether the scene renders without breaking. The devices are
    // waited for and accumulation restarted afterwards, so that the frames of render() start
    // afresh.
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    ASSERT_EQ(core->scene()->brokenState(), 0);
    core->waitForDevices();
    restart();
}

void SceneFileRender::restart() { core->resetAccumulation(false, false); }

// Adds frames to whatever has accumulated since the last restart, so two calls of render(2)
// continue one image. The results are read back once, after the last frame.
void SceneFileRender::render(int frames) {
    for (int f = 0; f < frames; ++f) {
        const RenderFrameResult result = core->renderFrame(0, nullptr, nullptr);
        // Every pixel converged at the noise threshold: the frame only processes the image
        // again, or, the image stable, does nothing.
        if ((result == kFrameReprocessed || result == kSampleLimitStable) && core->imageConverged()) continue;
        ASSERT_EQ(result, kFrameRendered) << f;
    }
    ASSERT_EQ(core->scene()->brokenState(), 0);
    readBackAll();
}

// Drives one frame by hand, in place of renderFrame(), to pass the given shares to the path
// tracing dispatch over all devices. The preparing commands are executed and waited for on each
// device before the dispatch is recorded, and the dispatch is waited for before anything is read.
void SceneFileRender::renderWithShares(const std::vector<int32_t>& shares) {
    core->waitForDevices();
    core->prepareFrame();
    for (Device* d : core->devices()) {
        d->directWrapper->execute();
        d->directWrapper->waitIdle();
    }
    RayDispatchRequest request;
    request.width = uint32_t(w);
    request.height = uint32_t(h);
    request.sampleIndex = uint32_t(core->sampleCount());
    for (int32_t d = 0; d < core->devices().count(); ++d) request.devices.add(d);
    core->scene()->dispatchPathTracing(request, shares.data(), int32_t(shares.size()), kRayGenPathTracing);
    for (Device* d : core->devices()) {
        d->directWrapper->execute();
        d->directWrapper->waitIdle();
    }
    // Comes before the read-back, as currentPair() picks its slots by the scene's frame parity.
    core->advanceFrameParity();
    readBackAll();
    // Has to follow readBackAll(), which sets m_samples from the core's count.
    m_samples = 1;  // the one sample, which the core does not count
}

void SceneFileRender::readBackAll() {
    core->waitForDevices();
    m_samples = core->sampleCount();
    m_sums.clear();
    m_counts.clear();
    const bool adaptive = core->noiseThreshold() > 0.0f;
    for (int32_t d = 0; d < core->devices().count(); ++d) {
        m_sums.push_back(accumulated(d));
        // Without a noise threshold an empty list is stored, so that sums and counts keep the same
        // device index.
        m_counts.push_back(adaptive ? moments(d) : std::vector<float>());
    }
    // These are taken from the first device, unlike the sums, which are kept for each device.
    for (int32_t p :
         {kAlbedoPair, kOutputPair, kNormalDepthPair, kSurfaceIdPair, kMaterialVarsPair, kNoiseLevelPair})
        m_pairs[p] = currentPair(p);
}

int SceneFileRender::pixelSamples(int x, int y, int device) {
    // The count is the fourth float of the pixel's moments. At width 64, pixel (2, 1) is number 66
    // and its count sits at index 4 * 66 + 3 = 267.
    const size_t at = size_t(4 * (y * w + x) + 3);
    if (size_t(device) >= m_counts.size() || at >= m_counts[size_t(device)].size()) {
        ADD_FAILURE() << "no sample counts (noise threshold 0?)";
        return 0;
    }
    return int(m_counts[size_t(device)][at]);
}

float SceneFileRender::noiseLevel(int x, int y) {
    const std::vector<uint8_t>& b = m_pairs[kNoiseLevelPair];
    if (b.size() < size_t(4 * w * h)) {
        ADD_FAILURE() << "no noise levels";
        return 0;
    }
    float v;
    std::memcpy(&v, b.data() + 4 * size_t(y * w + x), 4);
    return v;
}

std::vector<uint8_t> SceneFileRender::currentPair(int32_t pair) {
    // Pair k of the frame's parity sits in slot 2k - 1 + parity.
    const softgpu::Ref<softgpu::Resource> r = core->scene()
                                                  ->deviceData()[0]
                                                  .slots[2 * pair - 1 + core->scene()->frameParity()]
                                                  .as<softgpu::Resource>();
    // Absent outputs read as empty; reading a pixel of one fails.
    return r ? readBack(r) : std::vector<uint8_t>();
}

// The accumulated buffer holds sums over samples, so this divides by the number of them. A sum of
// 6 after four frames gives 1.5, but 2 if the pixel stopped at three samples by its own count.
// With no samples at all it gives zeros rather than dividing by zero.
SceneFileRender::Pixel SceneFileRender::beauty(int x, int y, int device) {
    if (size_t(device) >= m_sums.size() || m_sums[size_t(device)].size() < size_t(4 * w * h)) {
        ADD_FAILURE() << "nothing rendered";
        return {0, 0, 0, 0};
    }
    const float* s = m_sums[size_t(device)].data() + 4 * (y * w + x);
    // A pixel that converged holds fewer samples than the frames counted: its own count.
    const std::vector<float>& counts = m_counts[size_t(device)];
    const size_t at = size_t(4 * (y * w + x) + 3);
    const float n = at < counts.size() && counts[at] >= 1.0f ? counts[at] : float(m_samples);
    const float inv = n > 0 ? 1.0f / n : 0.0f;
    return {s[0] * inv, s[1] * inv, s[2] * inv, s[3] * inv};
}

// Works on the red channel. Spread is the standard deviation relative to the mean, and error, when
// asked for, is the standard error of that mean. Two pixels of 1 and 3 give mean 2, deviation 1,
// spread 0.5 and error 0.707.
void SceneFileRender::meanAndSpread(double& mean, double& spread, double* error) {
    double sum = 0, squares = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = beauty(x, y).r;
            sum += v, squares += v * v;
        }
    const double n = double(w) * h;
    mean = sum / n;
    // In a flat image rounding can leave this difference slightly below zero, and the square root
    // would then be NaN.
    const double deviation = std::sqrt(std::max(0.0, squares / n - mean * mean));
    spread = mean > 0 ? deviation / mean : 0.0;
    if (error) *error = deviation / std::sqrt(n);
}

SceneFileRender::Pixel SceneFileRender::meanBeauty() {
    return meanPixel<Pixel>(w, h, [&](int x, int y) { return beauty(x, y); });
}

// For pairs stored as four half floats, 8 bytes, per pixel. The size check catches a buffer that
// is absent or too small, not one of another format, so the caller has to choose a suitable pair.
SceneFileRender::Pixel SceneFileRender::halfPixel(int32_t pair, int x, int y) {
    const std::vector<uint8_t>& b = m_pairs[pair];
    if (b.size() < size_t(8 * w * h)) {
        ADD_FAILURE() << "no output of pair " << pair;
        return {0, 0, 0, 0};
    }
    uint16_t s[4];
    std::memcpy(s, b.data() + 8 * size_t(y * w + x), 8);
    return {softgpu::halfBitsToFloat(s[0]), softgpu::halfBitsToFloat(s[1]), softgpu::halfBitsToFloat(s[2]),
            softgpu::halfBitsToFloat(s[3])};
}

uint32_t SceneFileRender::surfaceId(int x, int y) {
    const std::vector<uint8_t>& b = m_pairs[kSurfaceIdPair];
    if (b.size() < size_t(4 * w * h)) {
        ADD_FAILURE() << "no surface ids";
        return 0;
    }
    uint32_t v;
    std::memcpy(&v, b.data() + 4 * size_t(y * w + x), 4);
    return v;
}

// Each pixel holds two 32-bit values and k, 0 or 1, selects one; a larger k would land in the next
// pixel. At width 64, pixel (2, 1) with k = 1 is value 133, at byte 532.
uint32_t SceneFileRender::materialVar(int x, int y, int k) {
    const std::vector<uint8_t>& b = m_pairs[kMaterialVarsPair];
    if (b.size() < size_t(8 * w * h)) {
        ADD_FAILURE() << "no material ids";
        return 0;
    }
    uint32_t v;
    std::memcpy(&v, b.data() + 4 * size_t(2 * (y * w + x) + k), 4);
    return v;
}

// Returns the lowest instance id carrying this object id, or -1 if there is none. Ids without an
// instance are skipped, so gaps in the range do no harm.
int32_t SceneFileRender::instanceOfObject(int32_t objectId) const {
    const TLASWrapper* tlas = core->scene()->tlas();
    for (int32_t id = 0; id < tlas->instanceDataCount; ++id) {
        const TLASInstance* i = tlas->findInstance(id);
        if (i && i->objectId == objectId) return id;
    }
    return -1;
}

// Mean red over the pixels showing the object. The low 24 bits of a surface id hold the instance
// id plus one, so instance 4 is looked for as 5; the upper 8 bits are masked off. A result of -1
// means that no pixel matched, which a black object's 0 does not.
double SceneFileRender::objectMean(int32_t objectId) {
    const uint32_t id = uint32_t(instanceOfObject(objectId)) + 1;
    double sum = 0;
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((surfaceId(x, y) & 0xFFFFFFu) == id) sum += beauty(x, y).r, ++count;
    return count ? sum / count : -1;
}

// Passes over lights marked as removed, which can still be in the scene's list, and returns null
// when no live light has the name. The name is the one SceneText returned for the light.
LightEx* SceneFileRender::lightObject(const std::string& name) const {
    for (LightEx* l : core->scene()->lightObjects())
        if (!l->removed && l->name.c_str() == name) return l;
    return nullptr;
}

// Reads the host copy of the per-frame block of the first device and returns the camera part by
// value, so the result stays as it was when later frames rewrite the block.
HLSLCameraData SceneFileRender::cameraRecord() const {
    HLSLPerFrameData pfd;
    const softgpu::Ref<softgpu::Resource>& block =
        core->scene()->deviceData()[0].gpu.blocks[kPerFrameDataBlock].cpu;
    std::memcpy(&pfd, block->hostData(), sizeof pfd);
    return pfd.cam;
}

}  // namespace nebx::testing
