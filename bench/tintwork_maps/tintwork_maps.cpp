// Map evaluations per second, as the renderer's shading runs them: each row's map is made by its
// class name through the entity database, its parameters set through its data object, held by
// a colour-or-map value and prepared once; then its evaluator runs over a fixed stream of
// shading points (every pixel of a view of a plane and a sphere, or of a cube mesh and a sphere
// mesh) on one thread and on every core, each thread with its own shade context and MapCache
// over the one shared map. A thread's context traces rays into the view's scene and draws its
// own random numbers. Prints the median rate of interleaved runs for both, the scaling and its
// share of the ideal; the target, all cores at least 0.8 x cores x one thread, is read, not
// asserted. A row whose class is not registered, whose parameters do not take, or whose map
// asks the context for something the stream does not answer is reported and fails the run.
//
//   tintwork_maps [--quick] [--size N] [--repeat R] [--threads T]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <unistd.h>

#include "bench/common/bench_args.h"
#include "platform/verrin_image/testdata/test_decoders.h"
#include "bench/common/bench_stats.h"
#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/color_correct_map.h"
#include "sources/Tintwork/maps/gradient_map.h"
#include "sources/Tintwork/maps/mix_map.h"
#include "sources/Tintwork/maps/multi_map.h"
#include "sources/Tintwork/maps/noise_map.h"
#include "sources/Tintwork/maps/round_edges_map.h"
#include "sources/Tintwork/maps/texture_map.h"
#include "sources/Tintwork/maps/wireframe_map.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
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
// holding a ramp of u), a texture's filter, a picture (an image source of a square picture in the
// image library's raw test format, with a gamma), an enumeration, a list of map slots or an
// input map made by its class name with parameters of its own.
struct Ramp {};
struct Picture {
    Image::PixelFormat format;
    int32_t size;
    float gamma;
};
// A table file of points^3 entries, written once per run beside the system's temporary files.
struct LutFile {
    int32_t points;
};
struct Slot {
    std::variant<Rgb, Ramp> input;
    float frequency;
};
using Slots = std::vector<Slot>;
// A gradient's stops: position and colour, shaped by the gradient's default interpolation.
using GradientStops = std::vector<std::pair<float, Rgb>>;
// A colour-or-map input of a constant grey (a map input is an Input below).
struct Grey {
    float value;
};
// count small triangles scattered over the view's scene box, the same ones every run.
struct Triangles {
    int32_t count;
};
struct Param;
struct Input {
    const char16_t* className;
    std::vector<Param> params;
};
using Value =
    std::variant<float, int32_t, bool, Rgb, Ramp, TextureMap::InterpolationMode, Picture,
                 RoundEdgesMap::Algorithm, WireframeMap::WidthSpace, Slots, GradientMap::Type, GradientStops,
                 Grey, NoiseMap::Type, MixMap::Mode, Input, LutFile, ColorCurve, Triangles>;
struct Param {
    const char16_t* name;
    Value value;
};
// What the stream shows: analytic shapes, or meshes (with their geometry objects).
enum class View { PlaneAndSphere, Meshes };
constexpr const char* kViewNames[] = {"plane and sphere", "cube and sphere meshes"};
struct Row {
    const char* label;
    const char16_t* className;
    EvalKind kind;
    std::vector<Param> params;
    View view = View::PlaneAndSphere;
};

const Row kRows[] = {
    {"constant, evaluator (floor)",
     u"Morvek.ConstantColorMap",
     EvalKind::Color,
     {{u"color", Rgb{0.2f, 0.4f, 0.6f, 0}}, {u"alpha", 0.5f}}},
    {"colour math over a ramp",
     u"Morvek.ColorMathMap",
     EvalKind::Color,
     {{u"input", Ramp{}}, {u"multiplier_rgb", Rgb{2, 2, 2, 0}}, {u"clamp", true}}},
    {"fresnel", u"Morvek.FresnelMap", EvalKind::Color, {{u"ior", 1.52f}}},
    {"falloff, view", u"Morvek.FalloffMap", EvalKind::Color, {}},  // mode at its default, "view"
    {"normal map, bump", u"Morvek.NormalMap", EvalKind::Bump, {}},
    // Blending over the whole cell: every point is in a band, nine samples each.
    {"uvw randomiser, nine-sample blend",
     u"Morvek.UvwRandomizerMap",
     EvalKind::Color,
     {{u"input", Ramp{}},
      {u"randomization.hash_instance", false},
      {u"randomization.hash_component", true},
      {u"tiling_count", 8.0f},
      {u"tiling_stochastic", true},
      {u"tiling_blending", 1.0f}}},
    // Every evaluation runs the mapper's computeUvw and computeDUvw too.
    {"texture, rgba8 1024 mips 2.2",
     u"Morvek.TextureMap",
     EvalKind::Color,
     {{u"imageSource", Picture{Image::PixelFormat::Rgba8, 1024, 2.2f}}}},
    {"texture, float rgba bicubic",
     u"Morvek.TextureMap",
     EvalKind::Color,
     {{u"imageSource", Picture{Image::PixelFormat::RgbaFloat, 1024, 1.0f}},
      {u"interpolation", TextureMap::InterpolationMode::Bicubic}}},
    {"round edges, geometry path",
     u"Morvek.RoundEdgesMap",
     EvalKind::Bump,
     {{u"algorithm", RoundEdgesMap::Algorithm::Geometry}, {u"radius", 0.15f}},
     View::Meshes},
    {"round edges, ray-traced",
     u"Morvek.RoundEdgesMap",
     EvalKind::Bump,
     {{u"radius", 0.15f}, {u"raytraced_samplesCount", int32_t{16}}},
     View::Meshes},
    {"wireframe, edges and vertices",
     u"Morvek.WireframeMap",
     EvalKind::Color,
     {{u"showVertices", true}},
     View::Meshes},
    // Per triangle, so that every slot is chosen.
    {"multi-map, 3 slots, hue and gamma",
     u"Morvek.MultiMap",
     EvalKind::Color,
     {{u"mapSlots",
       Slots{{Rgb{0.8f, 0.3f, 0.2f, 0}, 1.0f}, {Ramp{}, 2.0f}, {Rgb{0.2f, 0.5f, 0.8f, 0}, 1.0f}}},
      {u"randomization.hash_instance", false},
      {u"randomization.hash_primitive", true},
      {u"hueRandomization", 0.5f},
      {u"gammaRandomization", 0.5f}},
     View::Meshes},
    // A band 0.1 wide along every edge: both inputs there, one elsewhere.
    {"checker, soften 0.1", u"Morvek.CheckerMap", EvalKind::Color, {{u"softenFactor", 0.1f}}},
    // A binary search over five stops, then two of them blended.
    {"gradient, radial five stops",
     u"Morvek.GradientMap",
     EvalKind::Color,
     {{u"type", GradientMap::Type::Radial},
      {u"stops", GradientStops{{0.0f, Rgb{0.05f, 0.05f, 0.3f, 0}},
                               {0.3f, Rgb{0.9f, 0.1f, 0.1f, 0}},
                               {0.5f, Rgb{1, 0.85f, 0.1f, 0}},
                               {0.8f, Rgb{0.2f, 0.7f, 0.3f, 0}},
                               {1.0f, Rgb{1, 1, 1, 0}}}}}},
    // Object-space cells (the map's own mapper), nearest point, at the default size.
    {"cellular", u"Morvek.CellularMap", EvalKind::Color, {}},
    // "useOnlyMap0" at its default: the one texture along all three axes, each weighed in on the
    // sphere.
    {"triplanar, blending 1, three projections of a texture",
     u"Morvek.TriplanarMap",
     EvalKind::Color,
     {{u"inputMaps.x",
       Input{u"Morvek.TextureMap", {{u"imageSource", Picture{Image::PixelFormat::Rgba8, 1024, 2.2f}}}}},
      {u"blending", Grey{1}}}},
    {"noise, fractal 6 octaves",
     u"Morvek.NoiseMap",
     EvalKind::Color,
     {{u"type", NoiseMap::Type::Fractal}, {u"levels", 6.0f}}},
    {"mix, overlay in gamma space over a noise and a texture",
     u"Morvek.MixMap",
     EvalKind::Color,
     {{u"mode", MixMap::Mode::Overlay},
      {u"topMap", Input{u"Morvek.NoiseMap", {{u"type", NoiseMap::Type::Fractal}, {u"levels", 3.0f}}}},
      {u"bottomMap",
       Input{u"Morvek.TextureMap", {{u"imageSource", Picture{Image::PixelFormat::Rgba8, 1024, 2.2f}}}}}}},
    // Up to six noise evaluations per bump, each through a displaced context.
    {"bump converter over a noise",
     u"Morvek.BumpConverterMap",
     EvalKind::Bump,
     {{u"map", Input{u"Morvek.NoiseMap", {{u"size", 0.05f}}}}}},
    {"AO, 16 samples",
     u"Morvek.AoMap",
     EvalKind::Color,
     {{u"maxSamplesCount", int32_t{16}}, {u"distanceMultiplier", 1.5f}}},
    {"curvature", u"Morvek.CurvatureMap", EvalKind::Color, {{u"distanceMultiplier", 0.2f}}, View::Meshes},
    // The default mode: prg where its data is installed, else its fallback (preetham without
    // any sky data), over a blurred horizon.
    {"sky, default mode, blurred horizon", u"Morvek.SkyMap", EvalKind::Color, {{u"horizonBlur", 0.2f}}},
    // A warming table read in gamma space, then an S-curve on all channels.
    {"colour correct, curves and a 33x33x33 LUT",
     u"Morvek.ColorCorrectMap",
     EvalKind::Color,
     {{u"inputMap", Ramp{}},
      {u"toneMapping_contrast", 1.5f},
      {u"lut_enable", true},
      {u"lut_fileName", LutFile{33}},
      {u"curves_enable", true},
      {u"curves_colorCurve",
       ColorCurve(ColorCurve::Curves{{Curve(ArrayView<const Vector2>({Vector2{0, 0}, Vector2{0.3f, 0.2f},
                                                                      Vector2{0.7f, 0.85f}, Vector2{1, 1}}),
                                            CurveInterpolation::PiecewiseCubic),
                                      Curve(), Curve(), Curve()}})}}},
    // The map's own evaluation: the scale input, the windowed nearest query and the blend.
    {"distance map, nearest on 100,000 triangles",
     u"Morvek.DistanceMap",
     EvalKind::Color,
     {{u"distanceFrom", Triangles{100000}}, {u"distanceFar", 0.3f}}},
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
    const std::vector<uint8_t> raw = kestrix::testing::rawTestImage(
        {Pixel{n, n}, picture.format, picture.gamma}, pixels.data(), int64_t(pixels.size()));
    Array<uint8_t> array(int32_t(raw.size()));
    std::memcpy(array.data(), raw.data(), raw.size());
    return MemoryDataSource::create(std::move(array), kestrix::testing::rawTestImageType());
}

// Removed again when the run ends.
struct TemporaryFile {
    std::filesystem::path path;
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};
Io::Path lutFilePath(const LutFile& lut) {
    static std::vector<std::unique_ptr<TemporaryFile>> s_files;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("tintwork_maps_" + std::to_string(::getpid()) + "_" + std::to_string(lut.points) + ".cube");
    if (!std::filesystem::exists(path)) {
        std::ofstream cube(path);
        cube << "LUT_3D_SIZE " << lut.points << "\n";
        const double n = lut.points - 1;
        for (int b = 0; b < lut.points; ++b)
            for (int g = 0; g < lut.points; ++g)
                for (int r = 0; r < lut.points; ++r)
                    cube << std::min(1.0, r / n * 1.1) << " " << g / n << " " << b / n * 0.9 << "\n";
        s_files.push_back(std::make_unique<TemporaryFile>(TemporaryFile{path}));
    }
    return Io::Path(String::fromUtf8(path.string().c_str(), '?'));
}

ColorOrMap inputOf(const Rgb& color) { return ColorOrMap{color, {}, true}; }
ColorOrMap inputOf(Ramp) { return ColorOrMap{Rgb{}, RampMap::make(1), true}; }
ColorOrMap inputOf(Grey grey) { return inputOf(Rgb{grey.value, grey.value, grey.value, 0}); }

// The stops as list items of the gradient's stop group, the list set as a whole.
void setGradientStops(GenericDataObject& data, const char16_t* name, const GradientStops& stops) {
    DataObjects::ListValue list(
        DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<GradientMap::GradientStop>()));
    for (const auto& [position, color] : stops) {
        GradientMap::GradientStop stop;
        stop.position.set(position);
        stop.color.set(inputOf(color));
        list.insertItem(list.getSize(), stop.group.getData());
    }
    GradientMap::Data values;
    values.stops.set(list);
    GenericDataObject(values.group).visitProperty(String(name), [&](const GenericProperty& source) {
        data.mutateProperty(String(name), [&](GenericProperty& p) { p.set(source); });
    });
}

std::vector<TriangleGeometry> trianglesOf(const Triangles& t) {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return float(state >> 40) * 0x1p-24f;
    };
    std::vector<TriangleGeometry> triangles;
    triangles.reserve(std::size_t(t.count));
    for (int32_t i = 0; i < t.count; ++i) {
        const Pos p{next() * 6 - 3, next() * 6 - 3, next() * 3 - 1.5f, 0};
        triangles.push_back(TriangleGeometry{p, Dir{(next() - 0.5f) * 0.1f, (next() - 0.5f) * 0.1f, 0, 0},
                                             Dir{0, (next() - 0.5f) * 0.1f, (next() - 0.5f) * 0.1f, 0}});
    }
    return triangles;
}

void setParam(GenericDataObject& data, const Param& param);
// An input map as a host makes it: by its class name, its parameters set through its data.
ColorOrMap inputOf(const Input& input) {
    EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(input.className));
    if (!map || !map->getData()) throw Exception(u"an input made no map with data");
    for (const Param& param : input.params) setParam(*map->getData(), param);
    return ColorOrMap{Rgb{}, std::move(map), true};
}

void setParam(GenericDataObject& data, const Param& param) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Slots>) {
                std::vector<MultiMap::MapSlot> slots;
                for (const Slot& slot : v)
                    slots.push_back(
                        {std::visit([](const auto& in) { return inputOf(in); }, slot.input), slot.frequency});
                setListItems(data, param.name, slots);
            } else if constexpr (std::is_same_v<V, GradientStops>) {
                setGradientStops(data, param.name, v);
            } else if constexpr (std::is_same_v<V, Triangles>) {
                setListItems(data, param.name, trianglesOf(v));
            } else {
                data.mutateProperty(String(param.name), [&](GenericProperty& p) {
                    if constexpr (std::is_same_v<V, Ramp> || std::is_same_v<V, Grey> ||
                                  std::is_same_v<V, Input>)
                        p.setValue(inputOf(v));
                    else if constexpr (std::is_same_v<V, Picture>)
                        p.setValue(pictureSource(v));
                    else if constexpr (std::is_same_v<V, LutFile>)
                        p.setValue(lutFilePath(v));
                    else
                        p.setValue(v);
                });
            }
        },
        param.value);
}

// ---- The stream: what the harness's shade context tells of each pixel, kept compact.
struct Point {
    Ray ray;
    PrecisePos world, object;
    Dir geometricNormal, shadingNormal;
    Matrix33 bumpBase;
    Pos uvw, barycentrics;
    Dir dUvw;
    Optional<StaticArray<PrecisePos, 3>> triangle;  // on meshes
    float pixelFootprint;
    int64_t primitive;
    int32_t shape;  // -1 on a miss
    bool hasPrimitive, backFace;
};

struct Stream {
    View view;
    AnalyticScene scene;  // traced into, and the meshes' geometry objects
    std::vector<Point> points;
    std::vector<AffineTm> worldToObject, objectToWorld;  // per shape
    String noMaterial;
    TestShadeContext rest;  // answers what a point does not hold; no row should ask it
};

// A plane under a unit sphere, seen from above and in front; or a flat-shaded cube mesh beside a
// sphere mesh, seen from the same side.
Stream makeStream(int size, View view) {
    Stream stream{view, {}, {}, {}, {}, {}, {}};
    AnalyticScene& scene = stream.scene;
    Camera camera;
    camera.kind = Camera::Pinhole;
    camera.up = Dir{0, 0, 1, 0};
    camera.verticalFovDegrees = 50;
    if (view == View::PlaneAndSphere) {
        Shape plane;
        plane.size = 6;
        plane.objectToWorld = scaleTranslate(1, -3, -3, -1);
        scene.add(plane);
        Shape sphere;
        sphere.kind = ShapeKind::Sphere;
        scene.add(sphere);
        camera.eye = PrecisePos{0, -4, 2.5};
        camera.target = Pos{0, 0, -0.3f, 0};
    } else {
        Shape cube = cubeMesh(false);
        cube.objectToWorld = scaleTranslate(1, -1.3f, 0, 0);
        scene.add(std::move(cube));
        Shape sphere = sphereMesh(8, 12);
        sphere.objectToWorld = scaleTranslate(1, 1.3f, 0, 0);
        scene.add(std::move(sphere));
        camera.eye = PrecisePos{1.2, -4.2, 2.9};
        camera.target = Pos{0, 0, 0, 0};
    }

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
            const bool hit = fillPixelContext(c, &stream.scene, camera, x, y, size, size);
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
                p.barycentrics = c.getBarycentrics();
                p.triangle = c.getHitTriangle();
                p.pixelFootprint = c.getPixelFootprint(nullOptional, 1);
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

// One thread's shade context: the current point's answers, rays traced into the view's scene
// over the thread's own scratch, its own random sequence; the rest from the harness's context,
// which no row's evaluation should need (it records, so it is neither thread-safe nor free of
// allocation).
class StreamContext : public OverridableShadeContext {
public:
    StreamContext(const Stream& stream, int thread)
        : OverridableShadeContext(stream.rest),
          m_stream(&stream),
          m_random(0x9E3779B97F4A7C15ull * uint64_t(thread + 1)) {
        m_traced.reserve(64);
    }
    void at(const Point& point) noexcept { m_point = &point; }

    Ray getRay() const override { return m_point->ray; }
    RayType getRayType() const override { return RayType::Base; }
    int getRayDepth() const override { return 0; }
    Rgb getPathThroughput() const override { return Rgb{1, 1, 1, 0}; }
    bool isMaterialPreview() const override { return false; }
    bool isScenelessPreview() const override { return false; }
    HitKind getHitKind() const override {
        return m_point->shape < 0 ? HitKind::Environment : HitKind::Surface;
    }
    bool isBackFace() const override { return m_point->backFace; }
    PrecisePos getPosition(int space) const override { return space == 0 ? m_point->world : m_point->object; }
    Pos getDefaultUvw() const override { return m_point->uvw; }
    Dir getNormal(int kind) const override {
        return kind == 0 ? m_point->geometricNormal : m_point->shadingNormal;
    }
    Pos getBarycentrics() const override { return m_point->barycentrics; }
    Optional<StaticArray<PrecisePos, 3>> getHitTriangle() const override { return m_point->triangle; }
    float getPixelFootprint(const Optional<PrecisePos>&, float factor) const override {
        return m_point->pixelFootprint * factor;
    }
    void traceRay(const TraceQuery& query, TraceHits& hits) const override {
        m_stream->scene.trace(query, hits, m_traced);
    }
    const String& getMaterialName() const override {
        return m_point->shape < 0 ? m_stream->noMaterial : m_stream->scene.shape(m_point->shape).materialName;
    }
    OpaqueHandle getHitObject() const override {
        return m_point->shape < 0 ? OpaqueHandle::empty() : m_stream->scene.shape(m_point->shape).handle;
    }
    const void* getGeometry() const override {
        return m_point->shape < 0 ? nullptr : m_stream->scene.geometryOf(m_point->shape);
    }
    const IMeshDataSource* getInstance() const override {
        return m_point->shape < 0 ? nullptr : m_stream->scene.instanceOf(m_point->shape);
    }
    // splitmix64, 24 bits to each coordinate in [0, 1).
    Vector2 generateRandom2() const override {
        uint64_t z = (m_random += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return Vector2{float(z >> 40) * 0x1p-24f, float((z >> 16) & 0xFFFFFF) * 0x1p-24f};
    }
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
    BoundingBox<Pos> getSceneBbox() const override { return m_stream->rest.sceneBbox; }
    AffineTm getWorldToObjectTransform() const override { return transformOf(m_stream->worldToObject); }
    AffineTm getObjectToWorldTransform() const override { return transformOf(m_stream->objectToWorld); }

private:
    AffineTm transformOf(const std::vector<AffineTm>& perShape) const {
        return m_point->shape < 0 ? AffineTm{} : perShape[std::size_t(m_point->shape)];
    }
    const Stream* m_stream;
    const Point* m_point = nullptr;
    mutable uint64_t m_random;
    mutable std::vector<SceneHit> m_traced;
};

// ---- Runs.
float firstLane(const ColorOrMap::Evaluator& e, EvalKind kind, const StreamContext& c, MapCache* cache) {
    switch (kind) {
        case EvalKind::Color:
            return e.evalColor(c, cache).x;
        case EvalKind::Mono:
            return e.evalMono(c, cache).mono;
        case EvalKind::Bump:
            return e.evalBump(c, cache).x;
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
            StreamContext context(stream, t);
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
    const Stream* stream;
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

// Empty when the map asked the stream's context only; else the operations it left to the
// harness's context (which answers them, but records: a lock-free, allocation-free run cannot
// use it), and the log is cleared.
std::string leftToHarness(const Stream& stream) {
    std::string ops;
    for (const Call& call : stream.rest.log)
        if (ops.find(opName(call.op)) == std::string::npos)
            ops += std::string(ops.empty() ? "" : ", ") + opName(call.op);
    stream.rest.clearLog();
    return ops;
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
        const Stream streams[] = {makeStream(size, View::PlaneAndSphere), makeStream(size, View::Meshes)};
        std::vector<Prepared> rows;
        for (const Row& row : kRows) {
            const Stream& stream = streams[int(row.view)];
            EntityHolder<IMap> map = makeRowMap(row);
            if (!map) {
                failed = true;
                continue;
            }
            ColorOrMap::Evaluator evaluator(ColorOrMap{Rgb{}, map, true});
            // Enough passes for a run of about minMilliseconds on one thread, so that starting
            // the threads is a small part of the all-core run. This first pass also fills what a
            // map caches on first use (the edge records of a mesh).
            const double once = rate(evaluator, row.kind, stream, 1, 1);
            if (const std::string ops = leftToHarness(stream); !ops.empty()) {
                std::fprintf(stderr, "tintwork_maps: row \"%s\": the stream does not answer %s\n", row.label,
                             ops.c_str());
                failed = true;
                continue;
            }
            const double passes = std::ceil(minMilliseconds * 1e-3 * once / double(stream.points.size()));
            rows.push_back(Prepared{&row,
                                    &stream,
                                    std::move(map),
                                    std::move(evaluator),
                                    int32_t(std::clamp(passes, 1.0, 10000.0)),
                                    {},
                                    {}});
        }
        // Interleaved: every row once on one thread and once on all, then the next repeat, so
        // that a change of the machine's load spreads over all rows alike.
        for (int32_t r = 0; r < repeat; ++r)
            for (Prepared& p : rows) {
                p.single.push_back(rate(p.evaluator, p.row->kind, *p.stream, 1, p.passes));
                p.all.push_back(rate(p.evaluator, p.row->kind, *p.stream, threads, p.passes));
            }
        std::printf("tintwork_maps: %d x %d views, %d threads, median of %d interleaved runs\n", size, size,
                    threads, repeat);
        for (const Stream& stream : streams) {
            const auto hits = std::count_if(stream.points.begin(), stream.points.end(),
                                            [](const Point& p) { return p.shape >= 0; });
            std::printf("  view %d, %s: %zu shading points, %zd on a surface\n", int(stream.view),
                        kViewNames[int(stream.view)], stream.points.size(), hits);
        }
        std::printf("  %-54s %4s %7s %16s %16s %9s %9s\n", "row", "view", "passes", "1 thread, ev/s",
                    "all, ev/s", "scaling", "of ideal");
        for (const Prepared& p : rows) {
            const double one = kxbench::median(p.single), all = kxbench::median(p.all);
            const double scaling = one > 0 ? all / one : 0;
            std::printf("  %-54s %4d %7d %16.4g %16.4g %8.2fx %9.2f\n", p.row->label, int(p.row->view),
                        p.passes, one, all, scaling, scaling / threads);
        }
        std::printf("  target (read, not asserted): scaling at least %.1fx, 0.8 of ideal\n", 0.8 * threads);
    }
    Tintwork::shutdown();
    return failed ? 1 : 0;
}
