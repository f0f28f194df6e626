// The scriptable shade context of the shading library's tests: every one of the 43 operations
// answers a settable value (a plain field, or a callable when set), by default what a context
// answers when it lacks the information; every call is logged with its arguments and counted.
// In strict mode an operation without a neutral answer fails the test when its value is unset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sources/Tintwork/shade_context.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {
struct MaxParticleRecord;
}

namespace tintwork::testing {

using namespace Verrin;

enum class Op : int {
    getNativeHandle,
    getRay,
    getRayType,
    getRayDepth,
    getPathThroughput,
    isMaterialPreview,
    isScenelessPreview,
    getHitKind,
    isBackFace,
    getPosition,
    getDefaultUvw,
    getNormal,
    getBarycentrics,
    getId,
    getHitTriangle,
    getHitPrimitiveData,
    getBumpBase,
    getUvw,
    getDUvw,
    getIor,
    traceRay,
    getColorWeight,
    isTextureFilteringEnabled,
    unprojectPoint,
    getPixelFootprint,
    getMaterialName,
    getHitDetails,
    getWorldToObjectTransform,
    getObjectToWorldTransform,
    getObjectBbox,
    getHitObject,
    getGeometry,
    getInstance,
    getWorldToCameraTransform,
    getCameraToWorldTransform,
    getMotionVector,
    getCameraPosition,
    getPositionDerivative,
    generateRandom2,
    getImageSize,
    getSceneBbox,
    colorUnMap,
    getUserProperty,
};
constexpr int kOperationCount = 43;
const char* opName(Op op);

struct Call {
    Op op;
    std::string args;  // "" for none; "1", "0.5 3" ...
    bool operator==(const Call&) const = default;
};

// One user property: a typed payload kept by the context.
struct UserProperty {
    UserPropertyValue value;
    std::vector<unsigned char> bytes;
};

class TestShadeContext : public IShadeContext {
public:
    TestShadeContext();

    // ---- Answers. Unset optionals are the operations without a neutral answer.
    void* nativeHandle = nullptr;
    std::optional<Ray> ray;  // unset: origin = position, direction = shading normal
    RayType rayType = RayType::Direct;
    int rayDepth = 1;
    Rgb pathThroughput{1, 1, 1, 0};
    bool materialPreview = false;
    bool scenelessPreview = false;
    HitKind hitKind = HitKind::Surface;
    bool backFace = false;
    std::optional<PrecisePos> worldPosition, objectPosition;
    std::optional<Pos> defaultUvw;
    std::array<std::optional<Dir>, 3> normals;
    Pos barycentrics{};
    std::map<int, int64_t> ids;
    Optional<StaticArray<PrecisePos, 3>> hitTriangle;
    Optional<HitPrimitiveData> hitPrimitiveData;
    std::map<int, Matrix33> bumpBases;  // missing channel: identity
    std::map<int, Pos> uvws;            // missing channel: unset (strict) or zero
    std::map<int, Dir> dUvws;           // missing channel: zero
    float ior = 1;
    Rgb colorWeight{1, 1, 1, 0};
    std::optional<bool> textureFiltering;
    Vector2 unprojected{};
    float pixelFootprint = 1;
    String materialName;
    HitDetails hitDetails{};
    AffineTm worldToObject, objectToWorld;
    std::optional<BoundingBox<Pos>> objectBbox;
    OpaqueHandle hitObject = OpaqueHandle::empty();
    const void* geometry = nullptr;
    const IMeshDataSource* instance = nullptr;
    std::optional<AffineTm> worldToCamera, cameraToWorld;
    float motionVector = 0;
    std::optional<PrecisePos> cameraPosition;
    float positionDerivative = 0;
    std::optional<Pixel> imageSize;
    BoundingBox<Pos> sceneBbox;

    // Callables that, when set, answer instead of the fields.
    std::function<Pos(int)> uvwFunction;
    std::function<Rgb(const Rgb&, Flags<ColorMappingExclude>)> colorMapping;  // unset: unchanged
    std::function<void(const TraceQuery&, TraceHits&)> tracer;                // unset: the script

    // generateRandom2: the listed samples in order, then a seeded sequence.
    std::vector<Vector2> randomSamples;
    uint64_t randomSeed = 1;

    // User properties per hashed name.
    void setUserPropertyUInt64(const char* name, uint64_t value);
    void setUserPropertyUInt32(const char* name, uint32_t value);
    void setUserPropertyRgb(const char* name, const Rgb& value);
    void setUserPropertyRecords(const char* name, const void* records, uint32_t recordSize, int64_t count);
    // The colour payloads as a host stores them: the user property "tinwk.instUser." + name (name
    // already in its 8-bit key form), and the wire colour "tinwk.wireCol".
    void setInstanceUserProperty(const std::string& name, const Rgb& value);
    void setWireColor(const Rgb& value);
    // The particle payloads: one record per primitive ("max.pflow.prim", with its count), or the
    // hit object's one ("max.pflow.inst").
    void setParticleRecords(const std::vector<MaxParticleRecord>& perPrimitive);
    void setParticleRecord(const MaxParticleRecord& record);

    // The scripted tracer: hits per call, in order (an exhausted script answers no hit). Every
    // query is recorded; more calls than the budget fail the test and answer no hit, so a loop
    // that would not end stops.
    std::vector<std::vector<TraceHit>> traceScript;
    mutable std::vector<TraceQuery> traceQueries;
    int traceBudget = 64;

    bool strict = false;

    // ---- What was asked.
    mutable std::vector<Call> log;
    mutable std::array<int, kOperationCount> counts{};
    mutable std::vector<Flags<ColorMappingExclude>> unmapFlags;
    int count(Op op) const { return counts[static_cast<int>(op)]; }
    std::vector<Op> ops() const;
    void clearLog() const;

    // ---- IShadeContext.
    KESTRIX_SHADE_CONTEXT_OPERATIONS;

private:
    void record(Op op, std::string args = {}) const;
    template <class T>
    T required(Op op, const std::optional<T>& value, T fallback) const;
    // The getters without arguments: the call logged, then the member, or what required gives.
    template <class T>
    const T& answered(Op op, const T& value) const;
    template <class T>
    T answered(Op op, const std::optional<T>& value, T fallback) const;

    std::map<uint64_t, UserProperty> m_userProperties;
    mutable std::size_t m_nextRandom = 0;
    mutable uint64_t m_randomState = 0;
    mutable std::size_t m_nextTrace = 0;
};

// Hits set against the shaded object own, a pointer handle: the same pointer, the same pointer
// tagged with another type, another pointer, and an index handle of the pointer's value. Objects
// agree by their first word and kind, so the first two rows are the shaded object and the others
// are not.
struct OwnObjectCase {
    const char* name;
    OpaqueHandle hit;
    bool own;
};
struct OwnObjectCases {
    OpaqueHandle own;
    std::vector<OwnObjectCase> rows;
};
OwnObjectCases ownObjectCases();

// A hit on a floor facing +z at the origin, on object.
TestShadeContext floorContext(OpaqueHandle object);

// A tracer that gets nowhere, for the maps' guards against a host's: each call answers the one hit
// hitAt(distance) and counts itself in calls. With step 0 the distance is stall every time (a tracer
// that does not advance); else it is step past the query's tMin, and first past the origin for a
// query from 0 (a tracer that creeps).
std::function<void(const TraceQuery&, TraceHits&)> stuckTracer(float step, float stall, float first,
                                                               int& calls,
                                                               std::function<TraceHit(float distance)> hitAt);
// The two steps for stuckTracer, with the calls a ray may make on each before the map gives it up:
// two at the same distance, and one more than its limit of retraces when the tracer creeps by creep.
struct StuckTracerCase {
    const char* name;
    float step;
    int callsPerRay;
};
inline std::array<StuckTracerCase, 2> stuckTracerCases(float creep, int retraces) {
    return {{{"same distance", 0, 2}, {"creeping", creep, 1 + retraces}}};
}

}  // namespace tintwork::testing
