/*
 * Each pixel flows from a camera ray through the scene's first hit into a shade context, from
 * which the map is evaluated into four floats. The threaded check sends pixels down the same path
 * again on several threads and compares them exactly with a single-threaded image. Golden
 * comparison writes the image to disk and lets the external idiff tool judge it by its exit code.
 * Contexts refer back to the scene they were filled from, so the scene has to outlive them.
 */
#include "sources/Tintwork/testdata/map_image.h"

#include <ImfRgbaFile.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "sources/Tintwork/testdata/double_vectors.h"
#include "sources/Tintwork/uv_mapper.h"

namespace tintwork::testing {

namespace {

// An empty TMPDIR counts as unset, so the result is never an empty path.
std::string scratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// The negated test sends NaN to 0 along with zero and negative values, so the caller's cast to
// unsigned char always gets a number from 0 to 255. For example, 0.5 takes the power branch to
// about 0.735 and returns 188.
float toSrgb8(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
    return std::round(s * 255);
}

}  // namespace

// Builds an orthonormal basis in double precision and narrows only the finished direction to
// float. The up vector must not be parallel to the viewing direction: the cross product would then
// be zero, unit() would keep it zero, and every pixel would get the forward ray.
Ray cameraRay(const Camera& camera, double x, double y, int width, int height) {
    const V3 eye{camera.eye.x, camera.eye.y, camera.eye.z};
    const V3 forward = unit(V3{camera.target.x, camera.target.y, camera.target.z} - eye);
    const V3 right = unit(cross3(forward, V3{camera.up.x, camera.up.y, camera.up.z}));
    const V3 up = cross3(right, forward);
    // Dividing by 360 converts degrees to radians and halves the angle in one step, giving the
    // half height of the view at distance 1.
    const double half = std::tan(camera.verticalFovDegrees * M_PI / 360);
    // Maps pixel centres to -1..1 and widens x by the aspect ratio, so pixels stay square. In a 2
    // x 2 image, x = 0 gives 0.25 * 2 - 1 = -0.5 times half; y is negated because row 0 is the
    // top, so y = 0 gives +0.5 times half.
    const double sx = ((x + 0.5) / width * 2 - 1) * half * width / height;
    const double sy = (1 - (y + 0.5) / height * 2) * half;
    const V3 d = unit(V3{forward.x + right.x * sx + up.x * sy, forward.y + right.y * sx + up.y * sy,
                         forward.z + right.z * sx + up.z * sy});
    return Ray{camera.eye, Dir{float(d.x), float(d.y), float(d.z), 0}};
}

void fillHitContext(TestShadeContext& c, const AnalyticScene& scene, const SceneHit& hit, const Ray& ray) {
    const Shape& shape = scene.shape(hit.shape);
    c.hitKind = HitKind::Surface;
    c.ray = ray;
    c.backFace = hit.backFace;
    c.worldPosition = hit.position;
    c.objectPosition = PrecisePos{hit.objectPosition.x, hit.objectPosition.y, hit.objectPosition.z};
    c.normals = {hit.geometricNormal, hit.normal, hit.normal};
    for (int ch = 0; ch < 3; ++ch) c.uvws[ch] = hit.uvw;
    c.defaultUvw = hit.uvw;
    c.barycentrics = hit.barycentrics;
    // Ids left from an earlier fill would otherwise survive, since keys 0 and 1 are set only under
    // conditions.
    c.ids.clear();
    c.ids[2] = hit.shape;
    if (hit.triangle >= 0) {
        c.ids[0] = hit.triangle;
        // A mesh may carry fewer ids than triangles, or none; key 1 then stays absent instead of
        // reading past the end.
        if (shape.kind == ShapeKind::Mesh && std::size_t(hit.triangle) < shape.triangleIds.size())
            c.ids[1] = shape.triangleIds[std::size_t(hit.triangle)];
    }
    if (shape.kind == ShapeKind::Mesh) c.hitTriangle = hit.triangleCorners;
    StaticArray<Pos, 3> corners;
    for (int i = 0; i < 3; ++i) {
        const PrecisePos& p = hit.triangleCorners[i];
        corners[i] = Pos{float(p.x), float(p.y), float(p.z), 0};
    }
    // The frame comes from the triangle's corners and their UVWs, so its tangent is scaled by edge
    // length per unit of u: an edge 2 long over which u runs from 0 to 1 gives a tangent of length
    // 2. All three channels share it, as they share one UVW.
    const Matrix33 frame = UvMapper::bumpBase(hit.normal, corners, hit.triangleUvws, hit.backFace);
    for (int ch = 0; ch < 3; ++ch) c.bumpBases[ch] = frame;
    c.hitObject = shape.handle;
    c.geometry = scene.geometryOf(hit.shape);
    c.instance = scene.instanceOf(hit.shape);
    c.materialName = shape.materialName;
    c.objectToWorld = shape.objectToWorld;
    c.worldToObject = inverseOf(shape.objectToWorld);
    c.textureFiltering = true;
    // Captures the scene by reference, so secondary rays traced through the context are valid only
    // while that scene exists.
    c.tracer = [&scene](const TraceQuery& q, TraceHits& h) { scene.trace(q, h); };
}

// Without a scene, or with a UvSquare camera, no ray is cast and the pixel always counts as a hit
// on the unit square facing +z.
bool fillPixelContext(TestShadeContext& c, const AnalyticScene* scene, const Camera& camera, int x, int y,
                      int width, int height) {
    c.imageSize = Pixel{width, height};
    c.cameraPosition = camera.eye;
    c.worldToCamera = AffineTm{};
    c.cameraToWorld = AffineTm{};
    c.unprojected = Vector2{float(x + 0.5f), float(y + 0.5f)};
    if (camera.kind == Camera::UvSquare || !scene) {
        // v is flipped because image rows run downwards while v grows upwards. In a 4 x 4 image,
        // pixel (0, 0) gets u = 0.125 and v = 0.875, and the step per pixel below is 0.25 on both
        // axes.
        const Pos uvw{(x + 0.5f) / width, 1 - (y + 0.5f) / height, 0, 0};
        c.hitKind = HitKind::Surface;
        for (int ch = 0; ch < 3; ++ch) {
            c.uvws[ch] = uvw;
            c.dUvws[ch] = Dir{1.0f / width, 1.0f / height, 0, 0};
        }
        c.defaultUvw = uvw;
        c.worldPosition = PrecisePos{uvw.x, uvw.y, 0};
        c.objectPosition = c.worldPosition;
        c.normals = {Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}};
        c.ray = Ray{PrecisePos{uvw.x, uvw.y, 1}, Dir{0, 0, -1, 0}};
        c.pixelFootprint = 1.0f / width;
        c.objectBbox = BoundingBox<Pos>{Pos{0, 0, 0, 0}, Pos{1, 1, 0, 0}};
        return true;
    }
    const Ray ray = cameraRay(camera, x, y, width, height);
    const std::optional<SceneHit> hit = scene->intersectFirst(ray.origin, ray.direction);
    if (!hit) {
        c.hitKind = HitKind::Environment;
        c.ray = ray;
        return false;
    }
    fillHitContext(c, *scene, *hit, ray);
    // The change of UVW across one pixel, from the neighbouring rays on the same shape.
    Dir d{};
    // Axis 0 looks at the pixel to the right, axis 1 at the one below, and each component keeps
    // the larger absolute change.
    for (int axis = 0; axis < 2; ++axis) {
        const Ray next = cameraRay(camera, x + (axis == 0), y + (axis == 1), width, height);
        const std::optional<SceneHit> n = scene->intersectFirst(next.origin, next.direction);
        // A UVW on another shape has no continuous relation to this one, so its difference would
        // be a meaningless jump. When both neighbours are skipped the change stays zero.
        if (!n || n->shape != hit->shape) continue;
        d.x = std::max(d.x, std::fabs(n->uvw.x - hit->uvw.x));
        d.y = std::max(d.y, std::fabs(n->uvw.y - hit->uvw.y));
        d.z = std::max(d.z, std::fabs(n->uvw.z - hit->uvw.z));
    }
    for (int ch = 0; ch < 3; ++ch) c.dUvws[ch] = d;
    // The height of the view at the hit distance, shared among the rows: at distance 5 with a 40
    // degree field and 100 rows, 5 * 2 * tan(20°) / 100 is about 0.036.
    c.pixelFootprint = float(hit->distance * 2 * std::tan(camera.verticalFovDegrees * M_PI / 360) / height);
    return true;
}

// The result of fillPixelContext is ignored on purpose of coverage: pixels that miss are evaluated
// too, with the context saying Environment.
MapImage renderMap(const IMap& map, EvalKind kind, const AnalyticScene* scene, const Camera& camera,
                   int width, int height, const std::function<void(TestShadeContext&)>& dress) {
    MapImage image{width, height, std::vector<float>(std::size_t(width) * std::size_t(height) * 4, 0)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            TestShadeContext context;
            fillPixelContext(context, scene, camera, x, y, width, height);
            if (dress) dress(context);
            // A new cache for each pixel, since cached results belong to one context and must not
            // reach the next.
            MapCache cache;
            float* p = image.pixel(x, y);
            if (kind == EvalKind::Color) {
                const RgbAlpha c = map.evalColor(context, &cache);
                p[0] = c.x, p[1] = c.y, p[2] = c.z, p[3] = c.w;
            } else if (kind == EvalKind::Mono) {
                const MonoAlpha m = map.evalMono(context, &cache);
                p[0] = p[1] = p[2] = m.mono;
                p[3] = m.alpha;
            } else {
                const Dir b = map.evalBump(context, &cache);
                p[0] = b.x, p[1] = b.y, p[2] = b.z, p[3] = 1;
            }
        }
    return image;
}

AnalyticScene unitSphereScene(const AffineTm& objectToWorld) {
    AnalyticScene scene;
    Shape sphere;
    sphere.kind = ShapeKind::Sphere;
    sphere.objectToWorld = objectToWorld;
    scene.add(sphere);
    return scene;
}

// The target keeps the Camera default, the origin. An eye on the z axis would look along the up
// vector, which cameraRay cannot turn into a basis.
Camera pinholeCamera(const PrecisePos& eye) {
    Camera camera;
    camera.kind = Camera::Pinhole;
    camera.eye = eye;
    camera.up = Dir{0, 0, 1, 0};
    return camera;
}

Camera sphereCamera() { return pinholeCamera(PrecisePos{0, -4, 1}); }

// Needs at least one panel, and all panels as high as the first, whose height sizes the output.
MapImage sideBySide(const std::vector<MapImage>& panels) {
    MapImage out{0, panels.front().height, {}};
    for (const MapImage& p : panels) out.width += p.width;
    out.rgba.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0);
    int x0 = 0;
    for (const MapImage& p : panels) {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int k = 0; k < 4; ++k)
                    out.pixel(x0 + x, y)[k] =
                        p.rgba[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4 + k];
        // Moves the start column past this panel: after widths 64 and 32 the third panel starts at
        // column 96.
        x0 += p.width;
    }
    return out;
}

// Every thread walks the whole image instead of a share of it, so the same pixels are evaluated
// concurrently. The single image must come from renderMap with the same kind, scene and camera and
// without dress, which is not applied here.
std::vector<int> mismatchesOnThreads(const IMap& map, EvalKind kind, const AnalyticScene& scene,
                                     const Camera& camera, const MapImage& single, int threadCount) {
    std::vector<int> mismatches(std::size_t(threadCount), 0);
    const auto differs = [&](int x, int y) {
        TestShadeContext context;
        // Misses are left out of the count, although renderMap stored a value for them.
        if (!fillPixelContext(context, &scene, camera, x, y, single.width, single.height)) return false;
        const float* p = const_cast<MapImage&>(single).pixel(x, y);
        if (kind == EvalKind::Color) {
            const RgbAlpha c = map.evalColor(context, nullptr);
            // The comparison is exact, without tolerance, so a NaN in either image counts as a
            // mismatch.
            return c.x != p[0] || c.y != p[1] || c.z != p[2] || c.w != p[3];
        }
        if (kind == EvalKind::Mono) {
            const MonoAlpha m = map.evalMono(context, nullptr);
            return m.mono != p[0] || m.alpha != p[3];
        }
        const Dir b = map.evalBump(context, nullptr);
        return b.x != p[0] || b.y != p[1] || b.z != p[2];
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&, i] {
            // Each thread increments only its own element, and the vector is never resized while
            // they run, so the counters need no lock.
            for (int y = 0; y < single.height; ++y)
                for (int x = 0; x < single.width; ++x)
                    if (differs(x, y)) ++mismatches[std::size_t(i)];
        });
    for (std::thread& t : threads) t.join();
    return mismatches;
}

// The reference is rendered with a cache and the threads run without one, so a map whose cached
// and uncached results differ fails here as well.
void expectEveryThreadMatches(const IMap& map, EvalKind kind, const AnalyticScene& scene,
                              const Camera& camera, int size, int threadCount) {
    const MapImage single = renderMap(map, kind, &scene, camera, size, size);
    for (const int mismatches : mismatchesOnThreads(map, kind, scene, camera, single, threadCount))
        EXPECT_EQ(mismatches, 0);
}

bool writeExr(const std::string& path, const MapImage& image) {
    try {
        std::vector<Imf::Rgba> pixels(image.rgba.size() / 4);
        // Imf::Rgba holds half floats, so values are rounded on the way out: 0.1 is stored as
        // about 0.09998.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = Imf::Rgba(image.rgba[i * 4], image.rgba[i * 4 + 1], image.rgba[i * 4 + 2],
                                  image.rgba[i * 4 + 3]);
        Imf::RgbaOutputFile file(path.c_str(), image.width, image.height, Imf::WRITE_RGBA, 1,
                                 Imath::V2f(0, 0), 1, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
        // The strides count pixels, not bytes.
        file.setFrameBuffer(pixels.data(), 1, std::size_t(image.width));
        file.writePixels(image.height);
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "writing " << path << ": " << e.what();
        return false;
    }
}

bool writePng(const std::string& path, const MapImage& image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot open " << path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<unsigned char> row(std::size_t(image.width) * 4);
    bool ok = true;
    // libpng reports errors by jumping back here, so both outcomes fall through to the same
    // cleanup. The row buffer is created before this point so that a jump does not skip its
    // destructor.
    if (setjmp(png_jmpbuf(png))) {
        ok = false;
    } else {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < image.height; ++y) {
            const float* p = &image.rgba[std::size_t(y) * std::size_t(image.width) * 4];
            // x counts channel values, not pixels. Every fourth one is alpha, which stays linear:
            // 0.5 becomes 128 as alpha but 188 as a colour.
            for (int x = 0; x < image.width * 4; ++x)
                row[std::size_t(x)] = (x % 4 == 3)
                                          ? (unsigned char)std::round(std::clamp(p[x], 0.0f, 1.0f) * 255)
                                          : (unsigned char)toSrgb8(p[x]);
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    if (!ok) ADD_FAILURE() << "libpng failed writing " << path;
    return ok;
}

// The ASSERT macros return from this function only; the calling test carries on after a failure.
void expectMatchesGolden(const MapImage& image, const std::string& name, float maxError, float failPercent) {
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(TINTWORK_GOLDEN_DIR) / (name + ".exr");
    const char* update = std::getenv("TINTWORK_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites the reference, and nothing is compared in that run.
    if (update && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        ASSERT_TRUE(writeExr(golden.string(), image));
        ASSERT_TRUE(writePng((fs::path(TINTWORK_GOLDEN_DIR) / (name + ".png")).string(), image));
        std::printf("wrote the reference %s: look at it before committing\n", golden.c_str());
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << "no reference image " << golden
                                    << "; make it with TINTWORK_UPDATE_GOLDEN=1, look at it, commit it";
    // Beside the process's private scratch folder, which is removed when the tests end.
    const fs::path failures = fs::path(scratchFolder()).parent_path() / "tintwork_golden_failures";
    fs::create_directories(failures);
    // Test processes run at once: each names its files by its process id.
    const std::string stem = name + "." + std::to_string(::getpid());
    const fs::path fresh = failures / (stem + ".exr"), diff = failures / (stem + ".diff.exr");
    // Reference and new image pass through the same writer, so both carry the same half-float
    // rounding.
    ASSERT_TRUE(writeExr(fresh.string(), image));
    char command[4096];
    std::snprintf(command, sizeof command,
                  "idiff -q -a -fail %g -failpercent %g -o '%s' '%s' '%s' > /dev/null 2>&1", double(maxError),
                  double(failPercent), diff.c_str(), golden.c_str(), fresh.c_str());
    const int status = std::system(command);
    // A tool that was killed or never started gives -1, and a shell that cannot find idiff exits
    // with 127, so a missing tool fails the test instead of passing it.
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // 0 the same within the tolerance, 1 warnings only.
    if (rc == 0 || rc == 1) {
        // fs::remove accepts a file that does not exist, so it does not matter whether idiff wrote
        // a difference image.
        fs::remove(fresh);
        fs::remove(diff);
        return;
    }
    writePng((failures / (stem + ".png")).string(), image);
    ADD_FAILURE() << "image " << name << " differs from its reference (idiff exit " << rc
                  << "); the new image is " << fresh << ", the difference " << diff;
}

}  // namespace tintwork::testing
