// Map evaluations per second, as the renderer's shading runs them: each row's map is made by its
// class name through the entity database, its parameters set through its data object, held by
// a colour-or-map value and prepared once; then its evaluator runs over a fixed stream of
// shading points (every pixel of a view of a plane and a sphere) on one thread and on every
// core, each thread with its own shade context and MapCache over the one shared map. Prints
// the median rate of interleaved runs for both, the scaling and its share of the ideal; the
// target, all cores at least 0.8 x cores x one thread, is read, not asserted. A row whose class
// is not registered, or whose parameters do not take, is reported and fails the run.
//
//   tintwork_maps [--quick] [--size N] [--repeat R] [--threads T]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench/common/bench_args.h"
#include "platform/verrin_image/testdata/test_decoders.h"
#include "bench/common/bench_stats.h"
#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/texture_map.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/memory_data_source.h"

namespace Verrin {
// What a typed write of a colour property compares with the stored colour: the three channels
// (the fourth lane carries nothing), as the type's own equality does.
bool operator==(const Rgb& a, const Rgb& b) noexcept { return a.x == b.x && a.y == b.y && a.z == b.z; }
}  // namespace Verrin

namespace {

using namespace Verrin;
using namespace tintwork::testing;
using Clock = std::chrono::steady_clock;

// ---- The rows. A parameter value: a number, a switch, a colour, a ramp input (a colour-or-map
// holding a ramp of u), a texture's filter or a picture (an image source of a square picture in
// the image library's raw test format, with a gamma).
struct Ramp {};
struct Picture {
    Image::PixelFormat format;
    int32_t size;
    float gamma;
};
using Value = std::variant<float, int32_t, bool, Rgb, Ramp, TextureMap::InterpolationMode, Picture>;
struct Param {
    const char16_t* name;
    Value value;
};
struct Row {
    const char* label;
    const char16_t* className;
    EvalKind kind;
    std::vector<Param> params;
};

const Row kRows[] = {
    {"constant, evaluator (floor)", u"Morvek.ConstantColorMap", EvalKind::Color,
     {{u"color", Rgb{0.2f, 0.4f, 0.6f, 0}}, {u"alpha", 0.5f}}},
    {"colour math over a ramp", u"Morvek.ColorMathMap", EvalKind::Color,
     {{u"input", Ramp{}}, {u"multiplier_rgb", Rgb{2, 2, 2, 0}}, {u"clamp", true}}},
    {"fresnel", u"Morvek.FresnelMap", EvalKind::Color, {{u"ior", 1.52f}}},
    {"falloff, view", u"Morvek.FalloffMap", EvalKind::Color, {}},  // mode at its default, "view"
    {"normal map, bump", u"Morvek.NormalMap", EvalKind::Bump, {}},
    // Blending over the whole cell: every point is in a band, nine samples each.
    {"uvw randomiser, nine-sample blend", u"Morvek.UvwRandomizerMap", EvalKind::Color,
     {{u"input", Ramp{}}, {u"randomization.hash_instance", false}, {u"randomization.hash_component", true},
      {u"tiling_count", 8.0f}, {u"tiling_stochastic", true}, {u"tiling_blending", 1.0f}}},
    // Every evaluation runs the mapper's computeUvw and computeDUvw too.
    {"texture, rgba8 1024 mips 2.2", u"Morvek.TextureMap", EvalKind::Color,
     {{u"imageSource", Picture{Image::PixelFormat::Rgba8, 1024, 2.2f}}}},
    {"texture, float rgba bicubic", u"Morvek.TextureMap", EvalKind::Color,
     {{u"imageSource", Picture{Image::PixelFormat::RgbaFloat, 1024, 1.0f}},
      {u"interpolation", TextureMap::InterpolationMode::Bicubic}}},
};

// A square of smooth gradients and a fine checker, so that the levels differ.
EntityHolder<IDataSource> pictureSource(const Picture& picture) {
    const int32_t n = picture.size;
    const bool bytes = picture.format == Image::PixelFormat::Rgba8;
    std::vector<uint8_t> pixels(std::size_t(n) * std::size_t(n) * (bytes ? 4 : 16));
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const float c[4] = {float(x) / float(n), float(y) / float(n), float((x / 4 + y / 4) % 2), 1.0f};
            const std::size_t at = std::size_t(y) * std::size_t(n) + std::size_t(x);
            for (int k = 0; k < 4; ++k) {
                if (bytes)
                    pixels[at * 4 + std::size_t(k)] = uint8_t(c[k] * 255.0f + 0.5f);
                else
                    std::memcpy(&pixels[at * 16 + std::size_t(k) * 4], &c[k], 4);
            }
        }
    const std::vector<uint8_t> raw =
        kestrix::testing::rawTestImage({Pixel{n, n}, picture.format, picture.gamma}, pixels.data(), int64_t(pixels.size()));
    Array<uint8_t> array(int32_t(raw.size()));
    std::memcpy(array.data(), raw.data(), raw.size());
    return MemoryDataSource::create(std::move(array), kestrix::testing::rawTestImageType());
}

void setParam(GenericDataObject& data, const Param& param) {
    data.mutateProperty(String(param.name), [&](GenericProperty& p) {
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, Ramp>)
                    p.setValue(ColorOrMap{Rgb{}, RampMap::make(1), true});
                else if constexpr (std::is_same_v<V, Picture>)
                    p.setValue(pictureSource(v));
                else
                    p.setValue(v);
            },
            param.value);
    });
}

// ---- The stream: what the harness's shade context tells of each pixel, kept compact.
struct Point {
    Ray ray;
    PrecisePos world, object;
    Dir geometricNormal, shadingNormal;
    Matrix33 bumpBase;
    Pos uvw;
    Dir dUvw;
    int64_t primitive;
    int32_t shape;  // -1 on a miss
    bool hasPrimitive, backFace;
};

struct Stream {
    std::vector<Point> points;
    std::vector<AffineTm> worldToObject, objectToWorld;  // per shape
    TestShadeContext rest;                              // answers what a point does not hold
};

// A plane under a unit sphere, seen from above and in front.
Stream makeStream(int size) {
    AnalyticScene scene;
    Shape plane;
    plane.size = 6;
    plane.objectToWorld = scaleTranslate(1, -3, -3, -1);
    scene.add(plane);
    Shape sphere;
    sphere.kind = ShapeKind::Sphere;
    scene.add(sphere);
    Camera camera;
    camera.kind = Camera::Pinhole;
    camera.eye = PrecisePos{0, -4, 2.5};
    camera.target = Pos{0, 0, -0.3f, 0};
    camera.up = Dir{0, 0, 1, 0};
    camera.verticalFovDegrees = 50;

    Stream stream;
    // What environment projections scale their footprint by.
    stream.rest.sceneBbox = BoundingBox<Pos>{{-3, -3, -1, 0}, {3, 3, 1, 0}};
    for (int s = 0; s < 2; ++s) {
        stream.objectToWorld.push_back(scene.shape(s).objectToWorld);
        stream.worldToObject.push_back(inverseOf(scene.shape(s).objectToWorld));
    }
    stream.points.reserve(std::size_t(size) * std::size_t(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            TestShadeContext c;
            const bool hit = fillPixelContext(c, &scene, camera, x, y, size, size);
            Point p{};
            p.ray = c.getRay();
            p.shape = hit ? int32_t(c.ids.at(2)) : -1;
            if (hit) {
                p.world = c.getPosition(0);
                p.object = c.getPosition(1);
                p.geometricNormal = c.getNormal(0);
                p.shadingNormal = c.getNormal(1);
                p.bumpBase = c.getBumpBase(0);
                p.uvw = c.getUvw(0);
                p.dUvw = c.getDUvw(0);
                p.backFace = c.isBackFace();
                if (const auto found = c.ids.find(0); found != c.ids.end()) {
                    p.hasPrimitive = true;
                    p.primitive = found->second;
                }
            }
            stream.points.push_back(p);
        }
    return stream;
}

// One thread's shade context: the current point's answers; the rest from the harness's context,
// which no row's evaluation should need.
class StreamContext : public OverridableShadeContext {
public:
    explicit StreamContext(const Stream& stream) : OverridableShadeContext(stream.rest), m_stream(&stream) {}
    void at(const Point& point) noexcept { m_point = &point; }

    Ray getRay() const override { return m_point->ray; }
    RayType getRayType() const override { return RayType::Base; }
    bool isMaterialPreview() const override { return false; }
    HitKind getHitKind() const override { return m_point->shape < 0 ? HitKind::Environment : HitKind::Surface; }
    bool isBackFace() const override { return m_point->backFace; }
    PrecisePos getPosition(int space) const override { return space == 0 ? m_point->world : m_point->object; }
    Pos getDefaultUvw() const override { return m_point->uvw; }
    Dir getNormal(int kind) const override { return kind == 0 ? m_point->geometricNormal : m_point->shadingNormal; }
    Optional<int64_t> getId(int kind) const override {
        if (kind == 0 && m_point->hasPrimitive) return m_point->primitive;
        if (kind == 2 && m_point->shape >= 0) return int64_t(m_point->shape);
        return nullOptional;
    }
    Matrix33 getBumpBase(int) const override { return m_point->bumpBase; }
    Pos getUvw(int) const override { return m_point->uvw; }
    Dir getDUvw(int) const override { return m_point->dUvw; }
    // Filtered lookups, one pixel wide: the harness's context would log the call.
    bool isTextureFilteringEnabled() const override { return true; }
    float getPixelFootprint(const Optional<PrecisePos>&, float factor) const override { return factor; }
    BoundingBox<Pos> getSceneBbox() const override { return m_stream->rest.sceneBbox; }
    AffineTm getWorldToObjectTransform() const override { return transformOf(m_stream->worldToObject); }
    AffineTm getObjectToWorldTransform() const override { return transformOf(m_stream->objectToWorld); }

private:
    AffineTm transformOf(const std::vector<AffineTm>& perShape) const {
        return m_point->shape < 0 ? AffineTm{} : perShape[std::size_t(m_point->shape)];
    }
    const Stream* m_stream;
    const Point* m_point = nullptr;
};

// ---- Runs.
float firstLane(const ColorOrMap::Evaluator& e, EvalKind kind, const StreamContext& c, MapCache* cache) {
    switch (kind) {
        case EvalKind::Color: return e.evalColor(c, cache).x;
        case EvalKind::Mono: return e.evalMono(c, cache).mono;
        case EvalKind::Bump: return e.evalBump(c, cache).x;
    }
    return 0;
}

// Evaluations per second of threads threads, each passes times over the whole stream from its
// own offset.
double rate(const ColorOrMap::Evaluator& evaluator, EvalKind kind, const Stream& stream, int threads,
            int32_t passes) {
    const std::size_t n = stream.points.size() * std::size_t(passes);
    const std::size_t points = stream.points.size();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<double> sums(std::size_t(threads) * 8, 0.0);  // a cache line apart
    std::vector<std::thread> workers;
    Clock::time_point start;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            StreamContext context(stream);
            MapCache cache;
            double sum = 0;
            ++ready;
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            std::size_t k = points * std::size_t(t) / std::size_t(threads);
            for (std::size_t i = 0; i < n; ++i, k = k + 1 == points ? 0 : k + 1) {
                context.at(stream.points[k]);
                cache.count = 0;  // a new shading point
                sum += firstLane(evaluator, kind, context, &cache);
            }
            sums[std::size_t(t) * 8] = sum;
        });
    while (ready.load() < threads) std::this_thread::yield();
    start = Clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread& w : workers) w.join();
    const double seconds = kxbench::secondsSince(start);
    return seconds > 0 ? double(n) * threads / seconds : 0;
}

struct Prepared {
    const Row* row;
    EntityHolder<IMap> map;
    ColorOrMap::Evaluator evaluator;
    int32_t passes;
    std::vector<double> single, all;
};

// The row's map as a host makes it; empty, with the reason on stderr, when it cannot be made.
EntityHolder<IMap> makeRowMap(const Row& row) {
    const std::string label = row.label;
    if (!EntityDatabase::getEntityClassInfo(StringView(row.className))) {
        std::fprintf(stderr, "tintwork_maps: row \"%s\": class \"%s\" is not registered\n", label.c_str(),
                     String(row.className).toUtf8().text());
        return {};
    }
    try {
        EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(row.className));
        if (!map || !map->getData()) throw Exception(u"it made no map with data");
        for (const Param& param : row.params) setParam(*map->getData(), param);
        map->callPrepareForRendering();
        return map;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tintwork_maps: row \"%s\": %s\n", label.c_str(), e.what());
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    int32_t size = 512, repeat = 5, minMilliseconds = 200;
    int32_t threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    const char* usage = "tintwork_maps [--quick] [--size N] [--repeat R] [--threads T] [--ms M]";
    if (!kxbench::readQuickBenchArgs(
            argc, argv, usage,
            [&] {
                size = 32;
                repeat = 1;
                minMilliseconds = 0;
            },
            {{"--size", size}, {"--repeat", repeat}, {"--threads", threads}, {"--ms", minMilliseconds}}))
        return 2;
    if (size < 1 || repeat < 1 || threads < 1 || minMilliseconds < 0) return kxbench::benchUsage(usage);

    Tintwork::startup();
    kestrix::testing::registerTestImageDecoders();
    bool failed = false;
    {
        const Stream stream = makeStream(size);
        std::vector<Prepared> rows;
        for (const Row& row : kRows) {
            EntityHolder<IMap> map = makeRowMap(row);
            if (!map) {
                failed = true;
                continue;
            }
            ColorOrMap::Evaluator evaluator(ColorOrMap{Rgb{}, map, true});
            // Enough passes for a run of about minMilliseconds on one thread, so that starting
            // the threads is a small part of the all-core run.
            const double once = rate(evaluator, row.kind, stream, 1, 1);
            const double passes = std::ceil(minMilliseconds * 1e-3 * once / double(stream.points.size()));
            rows.push_back(Prepared{&row, std::move(map), std::move(evaluator),
                                    int32_t(std::clamp(passes, 1.0, 10000.0)), {}, {}});
        }
        // Interleaved: every row once on one thread and once on all, then the next repeat, so
        // that a change of the machine's load spreads over all rows alike.
        for (int32_t r = 0; r < repeat; ++r)
            for (Prepared& p : rows) {
                p.single.push_back(rate(p.evaluator, p.row->kind, stream, 1, p.passes));
                p.all.push_back(rate(p.evaluator, p.row->kind, stream, threads, p.passes));
            }
        const auto hits = std::count_if(stream.points.begin(), stream.points.end(),
                                        [](const Point& p) { return p.shape >= 0; });
        std::printf("tintwork_maps: %d x %d view of the plane and the sphere (%zu shading points, %zd on a "
                    "surface), %d threads, median of %d interleaved runs\n",
                    size, size, stream.points.size(), hits, threads, repeat);
        std::printf("  %-30s %7s %16s %16s %9s %9s\n", "row", "passes", "1 thread, ev/s", "all, ev/s", "scaling",
                    "of ideal");
        for (const Prepared& p : rows) {
            const double one = kxbench::median(p.single), all = kxbench::median(p.all);
            const double scaling = one > 0 ? all / one : 0;
            std::printf("  %-30s %7d %16.4g %16.4g %8.2fx %9.2f\n", p.row->label, p.passes, one, all, scaling,
                        scaling / threads);
        }
        std::printf("  target (read, not asserted): scaling at least %.1fx, 0.8 of ideal\n", 0.8 * threads);
    }
    Tintwork::shutdown();
    return failed ? 1 : 0;
}
