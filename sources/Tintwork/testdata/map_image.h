// Renders a map to a small image: a camera fills one test shade context per pixel (from the
// first hit of an analytic scene, or straight from the UV square), the map is evaluated there, and
// the image is written as a float EXR with a PNG preview. Golden tests compare it with a reviewed
// reference through OpenImageIO's idiff; TINTWORK_UPDATE_GOLDEN=1 writes the reference instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/testdata/analytic_scene.h"
#include "sources/Tintwork/testdata/test_shade_context.h"

namespace tintwork::testing {

struct Camera {
    enum Kind { UvSquare, Pinhole };
    Kind kind = UvSquare;
    PrecisePos eye{0, 0, 5};
    Pos target{0, 0, 0, 0};
    Dir up{0, 1, 0, 0};
    float verticalFovDegrees = 40;
};

struct MapImage {
    int width = 0, height = 0;
    std::vector<float> rgba;  // rows top first
    float* pixel(int x, int y) { return &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
};

enum class EvalKind { Color, Mono, Bump };

// The context of one pixel; false on a miss (the context then says Environment and holds the ray).
bool fillPixelContext(TestShadeContext& context, const AnalyticScene* scene, const Camera& camera, int x,
                      int y, int width, int height);
// The primary ray of a pinhole camera through the pixel's centre (+ offset in pixels).
Ray cameraRay(const Camera& camera, double x, double y, int width, int height);
// Fills the context from a scene hit.
void fillHitContext(TestShadeContext& context, const AnalyticScene& scene, const SceneHit& hit,
                    const Ray& ray);

// dress, when set, completes each pixel's context after it is filled (a host's own answers: user
// properties, a camera transform).
MapImage renderMap(const IMap& map, EvalKind kind, const AnalyticScene* scene, const Camera& camera,
                   int width, int height, const std::function<void(TestShadeContext&)>& dress = {});

// A pinhole at eye looking at the origin, z up.
Camera pinholeCamera(const PrecisePos& eye);
// The unit sphere alone (placed by objectToWorld), and the pinhole that sees it from the front
// and a little above, z up.
AnalyticScene unitSphereScene(const AffineTm& objectToWorld = AffineTm{});
Camera sphereCamera();
// Images of one height side by side, in order.
MapImage sideBySide(const std::vector<MapImage>& panels);

// Each of threadCount threads evaluates, at the same time and without a cache, every pixel of
// single (renderMap's image of the map) that hits the scene; per thread, how many of those pixels
// differ from single in red, green, blue (and alpha for colours and monos).
std::vector<int> mismatchesOnThreads(const IMap& map, EvalKind kind, const AnalyticScene& scene,
                                     const Camera& camera, const MapImage& single, int threadCount);
// Fails the test for each thread of threadCount, evaluating the map at once, whose results differ
// anywhere from the single-threaded image of size x size pixels.
void expectEveryThreadMatches(const IMap& map, EvalKind kind, const AnalyticScene& scene,
                              const Camera& camera, int size, int threadCount);

// False (with a test failure) when the file cannot be written.
bool writeExr(const std::string& path, const MapImage& image);
bool writePng(const std::string& path, const MapImage& image);

// Compares with testdata/golden/<name>.exr: at most maxError per channel, except failPercent of
// the pixels (hard edges). A missing reference fails; a failure leaves the new image and the
// difference image beside the test process's scratch folder and names them.
void expectMatchesGolden(const MapImage& image, const std::string& name, float maxError,
                         float failPercent = 0);

}  // namespace tintwork::testing
