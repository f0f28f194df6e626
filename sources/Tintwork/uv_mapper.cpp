/*
 * Turns the hit held by a shade context into texture coordinates and a matching filter width, from
 * mesh UVWs, positions or an environment projection of the ray. prepare copies the property values
 * and the finished UVW transform into m_state once, under a lock. computeUvw, computeDUvw and
 * domeDirection then read m_state with no lock and no check, so prepare must have completed before
 * them. computeUvw and computeDUvw branch on the same mode and hit kind, so a change to a
 * projection in one usually needs its counterpart in the other. Tiling is a separate step through
 * wrapCoordinate, and the static triangle functions work from their arguments alone.
 */
#include "sources/Tintwork/uv_mapper.h"

#include <cmath>
#include <mutex>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/internal/map_data.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/shade_context.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

// The mapper's own stops (an enumeration value outside its items), lines of our choosing; the
// coordinate wrap keeps the location the maps have always reported.
constexpr const char* kStopSource = "Tintwork/UvMapper";
constexpr int32_t kPlaneSelectionLine = 84;
constexpr int32_t kModeLine = 191;
constexpr int32_t kEnviroModeLine = 226;
constexpr int32_t kFaceLine = 262;
constexpr const char* kWrapStopSource = "sources/Tintwork/UvMapper";
constexpr int32_t kWrapLine = 365;

constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;
constexpr float kInvPi = 0.31830987f;
constexpr float kSixth = 0.16666667f;
constexpr float kThird = 0.33333334f;

const GenericEnumItem s_wrapItems[] = {{0, StringView(u"NoTiling")},
                                       {1, StringView(u"Repeat")},
                                       {2, StringView(u"Mirror")},
                                       {3, StringView(u"Clamp")}};
const GenericEnumItem s_modeItems[] = {{0, StringView(u"uvw")},
                                       {1, StringView(u"world")},
                                       {2, StringView(u"local")},
                                       {3, StringView(u"forceEnviro")}};
const GenericEnumItem s_enviroItems[] = {{0, StringView(u"Spherical")},
                                         {1, StringView(u"Screen")},
                                         {2, StringView(u"Dome")},
                                         {3, StringView(u"Cross")},
                                         {4, StringView(u"MirrorBall")}};
const GenericEnumItem s_planeItems[] = {
    {0, StringView(u"uv")}, {1, StringView(u"vw")}, {2, StringView(u"wu")}};

// The nested group first, then the mapper with its own group: each queued once.
const DataObjects::GroupRegistration<UvMapper::UvMapping> s_mappingGroup;
// Statics of one translation unit are initialised in order of definition, so s_mappingGroup is
// constructed before this; swapping the two lines would reverse that.
const EntityRegistration<UvMapper> s_uvMapperClass;

// When registerFloatProperty returns false the function leaves at once, with default, validator
// and UI flags untouched. Otherwise the value gets a lower bound but no upper one.
void declareClamped(DataObjects::Property<float>& m, StringView name, float defaultValue, float minimum) {
    if (!registerFloatProperty(m, name)) return;
    setPropertyDefault(m, defaultValue);
    addClampValidator(*m.property, minimum, kUnbounded);
    setRuntimeUserData(m.property->getMutableUserData(), StringView(MetadataKey::kUiFlags), UiFlags{1});
}

// Takes the three axes as columns, so each row gathers one lane from all of them: a = (1, 2, 3)
// puts 1, 2 and 3 in the x lanes of rows 0, 1 and 2. The w lanes are zero.
Matrix33 fromColumns(const Dir& a, const Dir& b, const Dir& c) {
    Matrix33 m;
    m.rows[0] = Dir{a.x, b.x, c.x, 0};
    m.rows[1] = Dir{a.y, b.y, c.y, 0};
    m.rows[2] = Dir{a.z, b.z, c.z, 0};
    return m;
}

// Any orthonormal frame about the normal, for UVWs that span no plane.
Matrix33 fallbackFrame(const Dir& normal) {
    const Dir n{normal.x, normal.y, normal.z, 0};
    // The helper axis must not be nearly parallel to n, or the cross product below would be close
    // to zero and could not be normalised. Z serves until n is within 0.999 of it, then X takes
    // over.
    const Dir h = std::fabs(n.z) <= 0.999f ? Dir{0, 0, 1, 0} : Dir{1, 0, 0, 0};
    const Dir x = normaliseByDivision(cross(n, h));
    const Dir y = normaliseByDivision(cross(x, n));
    // The order y, x, n keeps the frame right-handed. For n = (0, 0, 1), h is (1, 0, 0), x becomes
    // (0, 1, 0) and y becomes (1, 0, 0), which gives the identity.
    return fromColumns(y, x, n);
}

// The face axis of the cross projection: the largest magnitude, ties to the later axis.
int dominantAxis(const Dir& d) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    // Both comparisons are strict, which sends ties onward: (1, 1, 0) yields 1, while (1, 1, 1)
    // and a zero vector yield 2.
    if (ax > ay && ax > az) return 0;
    return ay > az ? 1 : 2;
}

// Weights the rows by the lanes of d, so d acts as a row vector and row 0 is the image of the X
// axis. For a pure rotation this is the inverse of multiplying the matrix by a column.
Dir rotated(const Matrix33& m, const Dir& d) { return m.rows[0] * d.x + m.rows[1] * d.y + m.rows[2] * d.z; }

// Expects a unit direction with Z up and a rotation in radians. The azimuth gives u and the polar
// angle gives v: (0, -1, 0) with no rotation has phi = 3/4 of a turn and theta = a quarter turn,
// hence (0.75, 0.5). Straight up gives v = 1, straight down v = 0.
Pos spherical(const Dir& d, float rotation) {
    // Rounding can push d.z just past 1 or -1, where acos would return NaN, hence the clamp.
    const float theta = std::acos(d.z < -1.0f ? -1.0f : d.z > 1.0f ? 1.0f : d.z);
    float phi = std::atan2(d.y, d.x);
    if (phi < 0) phi += kTwoPi;
    phi += rotation;
    // The added rotation may be many turns in either direction, so whole turns are removed here;
    // the test below catches a remainder that rounding left slightly negative.
    phi -= kTwoPi * float(std::floor(double(phi) / double(kTwoPi)));
    if (phi < 0) phi += kTwoPi;
    return Pos{phi * kInvTwoPi, 1.0f - theta * kInvPi, 0, 0};
}

// Lays the six cube faces out as a cross of three columns and four rows. The middle column holds,
// from the top, +Z, +Y, -Z and -Y; -X and +X sit left and right of +Y. For example (1, 0, 0) lands
// at (5/6, 0.625), the centre of the +X cell. The direction may have any length except zero, since
// the lanes are divided by the largest one.
Pos crossUv(const Dir& d) {
    const int k = dominantAxis(d);
    const float component = lane(d, k);
    // n is 1 on a negative face and 0 on a positive one, and selects the cell; f is +1 or -1 to
    // match, and mirrors one coordinate on the way.
    const float n = component < 0 ? 1.0f : 0.0f;
    const float f = 2.0f * n - 1.0f;
    const float m = std::fabs(component);
    switch (k) {
        case 0:
            return Pos{(f * d.y / m + 1.0f) * kSixth + (1.0f - n) * 0.6666667f,
                       1.0f - ((1.0f - d.z / m) * 0.125f + 0.25f), 0, 0};
        case 1:
            return Pos{(d.x / m + 1.0f) * kSixth + kThird,
                       1.0f - ((f * d.z / m + 1.0f) * 0.125f + 0.25f + 0.5f * n), 0, 0};
        case 2:
            return Pos{(d.x / m + 1.0f) * kSixth + kThird,
                       1.0f - ((0.125f - f * d.y / m * 0.125f) + 0.5f * n), 0, 0};
        default:
            Detail::throwStopException(kStopSource, kFaceLine);
    }
}

// For a unit direction g equals sqrt(2 * (1 + d.y)), so +Y falls on the centre (0.5, 0.5) and (1,
// 0, 0) on about (0.146, 0.5). The lower bound on h keeps g at 0.002 or more, as d.y = -1 would
// otherwise divide by zero.
Pos mirrorBall(const Dir& d) {
    const float h = (d.y + 1.0f) * 0.5f;
    const float g = 2.0f * std::sqrt(h > 0.000001f ? h : 0.000001f);
    return Pos{(1.0f - d.x / g) * 0.5f, (1.0f + d.z / g) * 0.5f, 0, 0};
}

// The smallest box holding the scene and the camera.
BoundingBox<Pos> sceneAndCamera(const IShadeContext& context) {
    BoundingBox<Pos> b = context.getSceneBbox();
    const PrecisePos c = context.getCameraPosition();
    const float p[3] = {float(c.x), float(c.y), float(c.z)};
    b.min = Pos{std::fmin(b.min.x, p[0]), std::fmin(b.min.y, p[1]), std::fmin(b.min.z, p[2]), 0};
    b.max = Pos{std::fmax(b.max.x, p[0]), std::fmax(b.max.y, p[1]), std::fmax(b.max.z, p[2]), 0};
    return b;
}

// Steps in double precision from the precise origin; t counts in lengths of d, which need not be a
// unit vector.
PrecisePos along(const PrecisePos& o, const Dir& d, double t) {
    return PrecisePos{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
}

float largestExtent(const BoundingBox<Pos>& b) {
    const Dir e = b.max - b.min;
    return std::fmax(e.x, std::fmax(e.y, e.z));
}

// Keeps a coordinate strictly between the edges. A value of exactly 1 would fold to 0 under
// WrapMode::Repeat and jump to the opposite side.
float clampUnit(float x) { return x < 0.001f ? 0.001f : x > 0.999f ? 0.999f : x; }

}  // namespace

// The unnamed argument just picks the overload by its type; its value is not read.
EnumItems getEnumItems(UvMapper::WrapMode) { return EnumItems(s_wrapItems); }
EnumItems getEnumItems(UvMapper::Mode) { return EnumItems(s_modeItems); }
EnumItems getEnumItems(UvMapper::EnviroMapping) { return EnumItems(s_enviroItems); }
EnumItems getEnumItems(UvMapper::UvPlaneSelection) { return EnumItems(s_planeItems); }

UvMapper::UvMapping::UvMapping() {
    registerEnumProperty(wrapU, u"wrapU", WrapMode::Repeat);
    registerEnumProperty(wrapV, u"wrapV", WrapMode::Repeat);
    registerProperty(offset, u"offset", Dir{});
    registerProperty(rotation, u"rotation", Dir{});
    registerProperty(scale, u"scale", Dir{1, 1, 1, 0});
    registerProperty(isOffsetScaled, u"isOffsetScaled", true);
    registerProperty(useRealWorldScale, u"useRealWorldScale", false);
    registerProperty(forceRotationAroundOrigin, u"forceRotationAroundOrigin", false);
    registerProperty(enviroTransform, u"enviroTransform", Matrix33{});
    registerProperty(rotateEnviro, u"rotateEnviro", 0.0f);
    registerProperty(uvwMapChannel, u"uvwMapChannel", int32_t(0));
    registerEnumProperty(uvPlaneSelection, u"uvPlaneSelection", UvPlaneSelection::Uv);
}

UvMapper::Data::Data() {
    registerEnumProperty(enviroMode, u"enviroMode", EnviroMapping::Spherical);
    registerGroupProperty(mapping, u"mapping");
    registerEnumProperty(mode, u"mode", Mode::Uvw);
    declareClamped(blur, u"blur", 1.0f, 0.0f);
    registerProperty(dome_origin, u"dome_origin", Pos{});
    // The positive minimum matters: computeDUvw divides by the radius when the ray meets the dome.
    declareClamped(dome_radius, u"dome_radius", 2.0f, 1e-6f);
    declareClamped(dome_cameraHeight, u"dome_cameraHeight", 0.2f, 0.0f);
}

// Builds one matrix whose steps apply to a coordinate in this order: subtract the offset, select
// the plane, move the pivot to the origin, rotate about X, Y and Z, tile, move the pivot back, and
// double mirrored axes. With tiling 2 and offset 0.25, u = 0.75 becomes (0.75 - 0.25 - 0.5) * 2 +
// 0.5 = 0.5.
AffineTm UvMapper::UvMapping::compute3dsMaxStdUvGenTransform() const {
    // The pivot of rotation and tiling is the tile centre, or the origin if either flag is set.
    const float a = (*useRealWorldScale.get() || *forceRotationAroundOrigin.get()) ? 0.0f : 0.5f;
    const Dir o = *offset.get(), r = *rotation.get(), s = *scale.get();
    AffineTm m;
    m.rows[0].w = -o.x;
    m.rows[1].w = -o.y;
    m.rows[2].w = -o.z;
    // The row shuffles below read from this copy, because assigning in place would overwrite rows
    // still to be read. Vw turns (u, v, w) into (v, w, u), and Wu turns it into (w, u, v).
    const AffineTm start = m;
    switch (*uvPlaneSelection.get()) {
        case UvPlaneSelection::Uv:
            break;
        case UvPlaneSelection::Vw:
            m.rows[0] = start.rows[1], m.rows[1] = start.rows[2], m.rows[2] = start.rows[0];
            break;
        case UvPlaneSelection::Wu:
            m.rows[0] = start.rows[2], m.rows[1] = start.rows[0], m.rows[2] = start.rows[1];
            break;
        default:
            Detail::throwStopException(kStopSource, kPlaneSelectionLine);
    }
    for (Float4& row : m.rows) row.w -= a;
    const auto [sines, cosines] = sincos(Float4{r.x, r.y, r.z, 0});
    // Rows p and q turn by the angle; the third axis stays.
    const auto turn = [&m](int p, int q, float sn, float cs) {
        // Both rows are copied before either is written, as each new row needs both old ones. The
        // w lanes turn too, so the translation gathered so far is rotated with the axes.
        const Float4 rp = m.rows[p], rq = m.rows[q];
        m.rows[p] = rp * cs - rq * sn;
        m.rows[q] = rp * sn + rq * cs;
    };
    // The order of the three turns is part of the result; rotations about different axes do not
    // commute.
    turn(1, 2, sines.x, cosines.x);
    turn(2, 0, sines.y, cosines.y);
    turn(0, 1, sines.z, cosines.z);
    const float tiles[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) {
        const float w = m.rows[i].w;
        m.rows[i] = m.rows[i] * tiles[i];
        // Restores the translation from before tiling, pivot shift included. In the example with
        // tiling 2 and offset 0.25, the row is then 2u - 0.25 instead of 2u - 1.
        if (!*isOffsetScaled.get()) m.rows[i].w = w;
        m.rows[i].w += a;
    }
    // Mirror in wrapCoordinate repeats every 2 units, so doubling fits the tile and its reflection
    // into one unit. The doubling comes after the pivot is restored and therefore scales the
    // translation as well.
    if (*wrapU.get() == WrapMode::Mirror) m.rows[0] = m.rows[0] * 2.0f;
    if (*wrapV.get() == WrapMode::Mirror) m.rows[1] = m.rows[1] * 2.0f;
    return m;
}

UvMapper::UvMapper() = default;
UvMapper::~UvMapper() = default;

KESTRIX_ENTITY_CLASS(UvMapper, s_uvMapperClass)

void UvMapper::prepare() const {
    // The acquire load pairs with the release store at the end, so a thread that sees true also
    // sees the complete m_state. From then on the properties are not read again here.
    if (m_prepared.load(std::memory_order_acquire)) return;
    std::lock_guard<Mutex> lock(m_prepareMutex);
    // Another thread may have finished while this one waited for the mutex; the lock already
    // supplies the ordering, so a relaxed load is enough.
    if (m_prepared.load(std::memory_order_relaxed)) return;
    const Data data = dataOf<Data>(*this);
    const UvMapping mapping = data.mapping.getRecord();
    Prepared p;
    p.enviroMode = *data.enviroMode.get();
    p.mode = *data.mode.get();
    p.blur = *data.blur.get();
    p.domeOrigin = *data.dome_origin.get();
    p.domeRadius = *data.dome_radius.get();
    p.domeCameraHeight = *data.dome_cameraHeight.get();
    p.uvwTransform = mapping.compute3dsMaxStdUvGenTransform();
    p.wrapU = *mapping.wrapU.get();
    p.wrapV = *mapping.wrapV.get();
    p.mapChannel = *mapping.uvwMapChannel.get();
    p.enviroTransform = *mapping.enviroTransform.get();
    p.enviroRotation = *mapping.rotateEnviro.get();
    // Assigned after all values have been gathered. If an enumeration stop is thrown above,
    // m_state is unchanged, the flag stays false and the next call tries again.
    m_state = p;
    m_prepared.store(true, std::memory_order_release);
}

// The dome's hit point relative to its origin for the untransformed direction, and the
// direction from the camera height to it; nothing when the ray meets neither ground nor dome.
Optional<Dir> UvMapper::domeDirection(const Pos& origin, const Dir& d, bool* sphereHit, Dir* hit) const {
    // Here d must have unit length, as the sphere equation below leaves out its squared length.
    // The ground is tried first, then the dome.
    const Prepared& s = m_state;
    const Dir p = origin - s.domeOrigin;
    const float r2 = s.domeRadius * s.domeRadius;
    Optional<Dir> h;
    *sphereHit = false;
    // The ground is the plane z = 0 through the dome origin, met from above and counted within the
    // radius. From p = (0, 0, 1) along (0.6, 0, -0.8) the hit is q = (0.75, 0, 0).
    if (p.z >= 0 && d.z < 0) {
        const Dir q = p - d * (p.z / d.z);
        if (dot(q, q) < r2) h = q;
    }
    if (!h) {
        const float b = dot(p, d);
        const float delta = r2 - dot(p, p) + b * b;
        if (delta >= 0) {
            // Takes the far root of the quadratic, which is the exit point for a ray starting
            // inside the dome. The hit counts on the upper half alone.
            const Dir e = p + d * (std::sqrt(delta) - b);
            if (e.z >= 0) h = e, *sphereHit = true;
        }
    }
    // On this path *hit is not written, so a caller must test the result before reading it;
    // *sphereHit is set either way.
    if (!h) return nullOptional;
    *hit = *h;
    // Measuring from a point dome_cameraHeight above the origin gives ground hits a downward
    // direction, so they map to the part of the image below the horizon.
    return normaliseByDivision(*h - Dir{0, 0, s.domeCameraHeight, 0});
}

Pos UvMapper::computeUvw(const IShadeContext& context) const {
    const Prepared& s = m_state;
    const HitKind kind = context.getHitKind();
    Pos raw;
    // Environment hits use the projection in enviroMode whatever the mode says; ForceEnviro
    // extends that to the other hit kinds.
    if (s.mode != Mode::ForceEnviro && kind != HitKind::Environment) {
        switch (s.mode) {
            case Mode::Uvw:
                // The map channel applies to surface hits; the other kinds reaching this case take
                // the default UVW.
                raw = kind == HitKind::Surface ? context.getUvw(s.mapChannel) : context.getDefaultUvw();
                break;
            case Mode::World:
            case Mode::Local: {
                raw = singlePrecision(context.getPosition(s.mode == Mode::World ? 0 : 1));
                break;
            }
            default:
                Detail::throwStopException(kStopSource, kModeLine);
        }
    } else {
        const Ray ray = context.getRay();
        const Dir& d = ray.direction;
        switch (s.enviroMode) {
            case EnviroMapping::Spherical:
                raw = spherical(rotated(s.enviroTransform, d), s.enviroRotation);
                break;
            case EnviroMapping::Screen: {
                const BoundingBox<Pos> b = sceneAndCamera(context);
                const Vector2 uv = computeScreenEnviroUv(context, length3(b.max - b.min));
                raw = Pos{uv.x, uv.y, 0, 0};
                break;
            }
            case EnviroMapping::Dome: {
                bool sphereHit;
                Dir hit;
                const Optional<Dir> dir = domeDirection(singlePrecision(ray.origin), d, &sphereHit, &hit);
                // A ray that meets neither ground nor dome is looked up as if it pointed straight
                // up, before enviroTransform is applied.
                raw = spherical(rotated(s.enviroTransform, dir ? *dir : Dir{0, 0, 1, 0}), s.enviroRotation);
                break;
            }
            case EnviroMapping::Cross:
                raw = crossUv(rotated(s.enviroTransform, d));
                break;
            case EnviroMapping::MirrorBall:
                raw = mirrorBall(rotated(s.enviroTransform, d));
                break;
            default:
                Detail::throwStopException(kStopSource, kEnviroModeLine);
        }
    }
    // The transform also applies to environment coordinates. The result is not wrapped yet and may
    // lie outside 0 to 1.
    return transformPoint(s.uvwTransform, raw);
}

Dir UvMapper::computeDUvw(const IShadeContext& context) const {
    const Prepared& s = m_state;
    const AffineTm& t = s.uvwTransform;
    const HitKind kind = context.getHitKind();
    // Length of a row's linear part, the factor by which that output coordinate can stretch a
    // step. The w lane is a translation and does not affect widths.
    const auto rowLength = [&t](int i) {
        const Float4& r = t.rows[i];
        return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    };
    Dir result;
    if (s.mode != Mode::ForceEnviro && kind != HitKind::Environment) {
        const float f = context.getPixelFootprint(nullOptional, 1.0f);
        switch (s.mode) {
            case Mode::Uvw:
                if (kind == HitKind::Surface) {
                    const Dir d = context.getDUvw(s.mapChannel);
                    result = Dir{rowLength(0) * d.x * f, rowLength(1) * d.y * f, rowLength(2) * d.z * f, 0};
                } else {
                    const BoundingBox<Pos> b = context.getObjectBbox();
                    // Gives a flat object lying at z = 0 a size.z of 2e-6, so the divisions below
                    // do not meet a zero extent there.
                    const Dir widen{1e-6f, 1e-6f, 1e-6f, 0};
                    const Dir size =
                        (b.max + widen) - Pos{b.min.x - widen.x, b.min.y - widen.y, b.min.z - widen.z, 0};
                    result = Dir{rowLength(0) * f / size.x, rowLength(1) * f / size.y,
                                 rowLength(2) * f / size.z, 0};
                }
                break;
            case Mode::World:
            case Mode::Local: {
                const auto sum = [&t](int i) { return t.rows[i].x + t.rows[i].y + t.rows[i].z; };
                result = Dir{sum(0) * f, sum(1) * f, sum(2) * f, 0};
                break;
            }
            default:
                Detail::throwStopException(kStopSource, kModeLine);
        }
    } else {
        const Ray ray = context.getRay();
        const Dir& d = ray.direction;
        const float l = largestExtent(context.getSceneBbox());
        const auto footprintAt = [&](const PrecisePos& p) { return context.getPixelFootprint(p, 1.0f); };
        Dir e;
        switch (s.enviroMode) {
            case EnviroMapping::Spherical:
            case EnviroMapping::MirrorBall: {
                // The footprint at distance l divided by l is the pixel's angular size. It is then
                // scaled as spherical scales its angles, by 1/2π for u and 1/π for v: k = 0.01
                // gives about 0.0016 and 0.0032.
                const float k = footprintAt(along(ray.origin, d, l)) / l;
                e = Dir{k * kInvTwoPi, k * kInvPi, 0, 0};
                break;
            }
            case EnviroMapping::Screen: {
                const Pixel size = context.getImageSize();
                // One pixel expressed as a fraction of the image, the same units
                // computeScreenEnviroUv returns.
                e = Dir{1.0f / float(size.x), 1.0f / float(size.y), 0, 0};
                break;
            }
            case EnviroMapping::Dome: {
                bool sphereHit;
                Dir hit;
                if (domeDirection(singlePrecision(ray.origin), d, &sphereHit, &hit)) {
                    // g is not normalised, so along reaches a point l times its length away. That
                    // is why k is divided by l and then by a length; on the dome the radius stands
                    // in for it, exact when the camera height is zero.
                    const Dir g = hit - Dir{0, 0, s.domeCameraHeight, 0};
                    const PrecisePos o{s.domeOrigin.x, s.domeOrigin.y, s.domeOrigin.z};
                    const float k = footprintAt(along(o, g, l)) / l / (sphereHit ? s.domeRadius : length3(g));
                    e = Dir{k * kInvTwoPi, k * kInvPi, 0, 0};
                }
                break;
            }
            case EnviroMapping::Cross: {
                const int k = dominantAxis(d);
                // Scaling by the largest lane puts n on the unit cube, so 1 - m is its distance to
                // the nearest edge of that face.
                const Dir n = d * (1.0f / std::fabs(lane(d, k)));
                const float m = std::fmax(std::fabs(lane(n, (k + 1) % 3)), std::fabs(lane(n, (k + 2) % 3)));
                float kk = footprintAt(along(ray.origin, n, l)) / l;
                // Keeps kk times blur within the distance to the edge: m = 0.9 and blur = 2 cap kk
                // at 0.05. With blur = 0 the quotient is infinite or NaN, the comparison fails for
                // a finite kk, and kk stays.
                const float limit = (1.0f - m) / s.blur;
                if (limit <= kk) kk = limit;
                e = Dir{kk * kSixth, kk * 0.125f, 0, 0};
                break;
            }
            default:
                Detail::throwStopException(kStopSource, kEnviroModeLine);
        }
        // Passes the step through the linear part of the transform and drops the sign, since a
        // width has none.
        const auto row = [&](int i) {
            return std::fabs(t.rows[i].x * e.x + t.rows[i].y * e.y + t.rows[i].z * e.z);
        };
        result = Dir{row(0), row(1), row(2), 0};
    }
    // The result is half the footprint, multiplied by blur, so a blur of 0 reduces any finite
    // width to zero.
    return result * (s.blur * 0.5f);
}

// An empty result means that NoTiling found x outside 0 to 1, or NaN; the remaining modes return a
// value.
Optional<float> UvMapper::wrapCoordinate(float x, WrapMode mode) {
    const auto fraction = [](float v, double period) {
        // floor rather than truncation makes negatives continue the pattern: -0.25 with period 1
        // gives 0.75. A tiny negative such as -1e-9 rounds to the period itself, so the upper end
        // can be reached.
        float r = v - float(period * std::floor(double(v) / period));
        if (r < 0) r += float(period);
        return r;
    };
    switch (mode) {
        case WrapMode::NoTiling:
            if (x >= 0.0f && x <= 1.0f) return x;
            return nullOptional;
        case WrapMode::Repeat:
            return fraction(x, 1.0);
        case WrapMode::Mirror: {
            // The reflected pattern is symmetric about 0, which lets the sign go. Then 1.25 has
            // fraction 0.25 and lies in the odd tile, so it returns 0.75.
            const float a = std::fabs(x);
            const float f = fraction(a, 1.0);
            return fraction(a, 2.0) >= 1.0f ? 1.0f - f : f;
        }
        case WrapMode::Clamp:
            return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
        default:
            Detail::throwStopException(kWrapStopSource, kWrapLine);
    }
}

// Projects a point on the ray into the image and uses its relative pixel position. Rays that leave
// the image are mapped through the faces of a box around scene and camera instead.
Vector2 UvMapper::computeScreenEnviroUv(const IShadeContext& context, float distance) {
    const Ray ray = context.getRay();
    const Dir& d = ray.direction;
    const Vector2 xy = context.unprojectPoint(along(ray.origin, d, distance), UnprojectPoint::ImagePlane);
    const Pixel size = context.getImageSize();
    float u = xy.x / float(size.x), v = xy.y / float(size.y);
    // Written as a negated range test so that a NaN from the projection also takes the box path.
    // The 0.001 margin tolerates rounding at the border.
    if (!(u >= -0.001f && u <= 1.001f && v >= -0.001f && v <= 1.001f)) {
        const BoundingBox<Pos> b = sceneAndCamera(context);
        const Dir extent = b.max - b.min;
        const Pos centre = (b.max + b.min) * 0.5f;
        const float o[3] = {float(ray.origin.x), float(ray.origin.y), float(ray.origin.z)};
        float lo[3], hi[3], tNear = -INFINITY, tFar = INFINITY;
        for (int i = 0; i < 3; ++i) {
            const float e = lane(extent, i);
            // Half the box size: slightly more than half the extent plus 1% of the diagonal. The
            // second term gives a flat scene thickness, so for extents (10, 10, 0) h is about 0.14
            // in z and hi - lo is not zero.
            const float h = 0.01f * length3(extent) + 0.5677f * e;
            const float c = i == 0 ? centre.x : i == 1 ? centre.y : centre.z;
            lo[i] = std::fmin(c - h, c + h);
            hi[i] = std::fmax(c - h, c + h);
            const float t1 = (lo[i] - o[i]) / lane(d, i), t2 = (hi[i] - o[i]) / lane(d, i);
            // fmin and fmax pass over a NaN (a zero direction lane from inside a slab face).
            tNear = std::fmax(tNear, std::fmin(t1, t2));
            tFar = std::fmin(tFar, std::fmax(t1, t2));
        }
        // tFar is where the ray leaves the box. A ray that misses it uses the image width as its
        // parameter; r may then fall outside 0 to 1, which the final clamp bounds.
        const float t = tFar >= tNear ? tFar : float(size.x);
        float r[3];
        for (int i = 0; i < 3; ++i) r[i] = (o[i] + t * lane(d, i) - lo[i]) / (hi[i] - lo[i]);
        int largest = 0, smallest = 0;
        for (int i = 1; i < 3; ++i) {
            if (r[i] >= r[largest]) largest = i;
            if (r[i] <= r[smallest]) smallest = i;
        }
        // The exit point has a relative coordinate near 1 on a high face and near 0 on a low one.
        // That axis is dropped and the other two become u and v: r = (0.3, 1, 0.6) selects axis 1
        // and gives (0.3, 0.6).
        const int axis = r[largest] >= 0.999f ? largest : smallest;
        u = axis == 0 ? r[1] : r[0];
        v = axis == 2 ? r[1] : r[2];
    }
    return Vector2{clampUnit(u), clampUnit(v)};
}

// Solves the two edges for the directions in which u and v grow, using just the sign of the
// determinant instead of dividing by it. Tangent and bitangent are therefore neither unit length
// nor made perpendicular to the normal. With UVs (0, 0), (1, 0), (0, 1) they are e1 and e2. flip
// negates both, but has no effect on the fallback frame.
Matrix33 UvMapper::bumpBase(const Dir& normal, const StaticArray<Pos, 3>& positions,
                            const StaticArray<Pos, 3>& uvws, bool flip) {
    const float du1 = uvws[1].x - uvws[0].x;
    const float dv1 = uvws[1].y - uvws[0].y;
    const float du2 = uvws[2].x - uvws[0].x;
    const float dv2 = uvws[2].y - uvws[0].y;
    const Dir e1 = positions[1] - positions[0];
    const Dir e2 = positions[2] - positions[0];
    const float det = du1 * dv2 - dv1 * du2;
    float s = det > 0 ? 1.0f : det < 0 ? -1.0f : 0.0f;
    if (flip) s = -s;
    const Dir t = (e1 * dv2 - e2 * dv1) * s;
    const Dir b = (e2 * du1 - e1 * du2) * s;
    const Dir n{normal.x, normal.y, normal.z, 0};
    // A zero or NaN determinant sets s to 0, which leaves the vectors zero or NaN; both fail these
    // tests.
    if (dot(t, t) >= 1e-12f && dot(b, b) >= 1e-12f) return fromColumns(t, b, n);
    // Degenerate UVWs (or a NaN among them).
    return fallbackFrame(n);
}

// Uses all three UVW coordinates, so the triangle may lie in any UVW plane. Unlike bumpBase it
// returns unit columns and derives the third from the positions; the normal passed in serves the
// fallbacks.
Matrix33 UvMapper::generalizedBumpBase(const Dir& normal, const StaticArray<Pos, 3>& positions,
                                       const StaticArray<Pos, 3>& uvws, bool flip) {
    const Dir a = uvws[1] - uvws[0], b = uvws[2] - uvws[0];
    const Dir c = cross(a, b);
    if (!(dot(c, c) >= 1e-12f)) return fallbackFrame(normal);
    const Dir e1 = positions[1] - positions[0], e2 = positions[2] - positions[0];
    // Each normal is scaled to the mean edge length of its own space, so that the third direction
    // stretches in proportion to the other two. This shows when a UVW axis is tilted out of the
    // triangle's plane.
    const Dir nw = normaliseByDivision(c) * (0.5f * (length3(a) + length3(b)));
    const Dir np = normaliseByDivision(cross(e1, e2)) * (0.5f * (length3(e1) + length3(e2)));
    // J maps a, b and the UVW normal onto e1, e2 and the position normal.
    AffineTm uvw;
    for (int i = 0; i < 3; ++i) uvw.rows[i] = Float4{lane(a, i), lane(b, i), lane(nw, i), 0};
    // The determinant can still underflow to zero for tiny UVWs that passed the area test, and the
    // matrix would have no inverse.
    if (determinant(uvw) == 0.0f) return fallbackFrame(normal);
    const AffineTm inv = inverse(uvw);
    const Dir p[3] = {e1, e2, np};
    const auto entry = [&inv](int k, int j) {
        const Float4& r = inv.rows[k];
        return j == 0 ? r.x : j == 1 ? r.y : r.z;
    };
    // Column j is the image of UVW axis j: the edges and position normal weighted by column j of
    // the inverse. If a and b are the U and V axes, the inverse is the identity and the columns
    // are e1, e2 and np, normalised.
    Dir columns[3];
    for (int j = 0; j < 3; ++j)
        columns[j] = normaliseByDivision(p[0] * entry(0, j) + p[1] * entry(1, j) + p[2] * entry(2, j));
    if (flip) columns[0] = -columns[0], columns[1] = -columns[1];
    return fromColumns(columns[0], columns[1], columns[2]);
}

// Returns how fast each UVW lane changes per unit of distance across the triangle. For corners (0,
// 0, 0), (2, 0, 0), (0, 2, 0) with u = 0, 1, 0, the x result is 0.5.
Dir UvMapper::computeTriangleDUvw(const StaticArray<Pos, 3>& positions, const StaticArray<Pos, 3>& uvws) {
    const Dir n = cross(positions[1] - positions[0], positions[2] - positions[0]);
    const float n2 = dot(n, n);
    // Coincident or collinear corners have no area, and the reciprocals below would divide by
    // zero.
    if (n2 == 0.0f) return Dir{};
    const float length = std::sqrt(n2);
    const Dir unit = n * (1.0f / length);
    // Gradients of the three corner weights: each is the opposite edge turned within the plane by
    // the unit normal, over twice the area. The edge directions must stay consistent, or a
    // gradient would change sign.
    const Dir g[3] = {cross(positions[1] - positions[2], unit) * (1.0f / length),
                      cross(positions[2] - positions[0], unit) * (1.0f / length),
                      cross(positions[0] - positions[1], unit) * (1.0f / length)};
    // Sums the corner gradients weighted by one lane of the UVWs and takes the length, so the
    // direction of change is lost.
    const auto gradientLength = [&](auto component) {
        const Dir d = g[0] * component(uvws[0]) + g[1] * component(uvws[1]) + g[2] * component(uvws[2]);
        return length3(d);
    };
    return Dir{
        gradientLength([](const Pos& w) { return w.x; }), gradientLength([](const Pos& w) { return w.y; }),
        gradientLength([](const Pos& w) { return w.z; }), gradientLength([](const Pos& w) { return w.w; })};
}

}  // namespace Verrin
