/*
 * Plays back answers that a test sets and logs what the shading code asks for. A getter first
 * calls record, which counts the operation and keeps its arguments as text, and then returns the
 * stored value, in most cases through answered and required. Since the getters are const, the log,
 * the counters and the positions in the scripted hits and random samples are mutable. Free
 * functions at the end build contexts, handles and tracers for common test situations.
 */
#include "sources/Tintwork/testdata/test_shade_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "sources/Tintwork/maps/internal/max_particle_age_map.h"
#include "sources/Tintwork/maps/misc_maps.h"

namespace tintwork::testing {

namespace {

// Indexed by the numeric value of Op, so the names must stand in the enum's order. A name too many
// does not compile, but one too few leaves a null pointer at the end.
const char* const s_opNames[kOperationCount] = {"getNativeHandle",
                                                "getRay",
                                                "getRayType",
                                                "getRayDepth",
                                                "getPathThroughput",
                                                "isMaterialPreview",
                                                "isScenelessPreview",
                                                "getHitKind",
                                                "isBackFace",
                                                "getPosition",
                                                "getDefaultUvw",
                                                "getNormal",
                                                "getBarycentrics",
                                                "getId",
                                                "getHitTriangle",
                                                "getHitPrimitiveData",
                                                "getBumpBase",
                                                "getUvw",
                                                "getDUvw",
                                                "getIor",
                                                "traceRay",
                                                "getColorWeight",
                                                "isTextureFilteringEnabled",
                                                "unprojectPoint",
                                                "getPixelFootprint",
                                                "getMaterialName",
                                                "getHitDetails",
                                                "getWorldToObjectTransform",
                                                "getObjectToWorldTransform",
                                                "getObjectBbox",
                                                "getHitObject",
                                                "getGeometry",
                                                "getInstance",
                                                "getWorldToCameraTransform",
                                                "getCameraToWorldTransform",
                                                "getMotionVector",
                                                "getCameraPosition",
                                                "getPositionDerivative",
                                                "generateRandom2",
                                                "getImageSize",
                                                "getSceneBbox",
                                                "colorUnMap",
                                                "getUserProperty"};

// Streams with the default six significant digits, so 1.0 / 3 becomes "0.333333". Expected
// arguments in a test have to be written in this rounded form.
std::string text(double a) {
    std::ostringstream s;
    s << a;
    return s.str();
}
std::string text(const PrecisePos& p) { return text(p.x) + "," + text(p.y) + "," + text(p.z); }
std::string text(const Rgb& c) { return text(c.x) + "," + text(c.y) + "," + text(c.z); }
std::string text(const Optional<PrecisePos>& p) { return p ? text(*p) : std::string("none"); }

// splitmix64: a repeatable sequence from the seed.
uint64_t nextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

const char* opName(Op op) { return s_opNames[static_cast<int>(op)]; }

// An inverted box is an empty one: no point lies between plus and minus infinity, and growing it
// by a first point gives exactly that point.
TestShadeContext::TestShadeContext() {
    sceneBbox.min = Pos{INFINITY, INFINITY, INFINITY, 0};
    sceneBbox.max = Pos{-INFINITY, -INFINITY, -INFINITY, 0};
}

void TestShadeContext::record(Op op, std::string args) const {
    ++counts[static_cast<int>(op)];
    log.push_back(Call{op, std::move(args)});
}

// In strict mode a missing value is reported with ADD_FAILURE, which fails the test without
// leaving the function, so the evaluation runs on with the fallback and can report further missing
// answers.
template <class T>
T TestShadeContext::required(Op op, const std::optional<T>& value, T fallback) const {
    if (value) return *value;
    if (strict) ADD_FAILURE() << "strict test context: " << opName(op) << " was asked but is not set";
    return fallback;
}

// For fields that hold an answer at all times, so strict mode plays no part. Returning a reference
// to the member lets getMaterialName hand out a reference that outlives the call.
template <class T>
const T& TestShadeContext::answered(Op op, const T& value) const {
    record(op);
    return value;
}

template <class T>
T TestShadeContext::answered(Op op, const std::optional<T>& value, T fallback) const {
    record(op);
    return required(op, value, fallback);
}

std::vector<Op> TestShadeContext::ops() const {
    std::vector<Op> result;
    for (const Call& c : log) result.push_back(c.op);
    return result;
}

// Forgets what was asked but not where the scripts stand: random samples and scripted hits go on
// from their positions. Emptying traceQueries also renews the trace budget, since traceRay counts
// its calls by that list's size.
void TestShadeContext::clearLog() const {
    log.clear();
    counts = {};
    unmapFlags.clear();
    traceQueries.clear();
}

namespace {
// Copies size * count bytes, so the caller's data may go away afterwards; count must not be
// negative. The data pointer stays unset here because the property still has to move into the map;
// getUserProperty sets it on lookup.
UserProperty makeProperty(UserPropertyType type, const void* data, uint32_t size, int64_t count) {
    UserProperty p;
    p.bytes.assign(static_cast<const unsigned char*>(data),
                   static_cast<const unsigned char*>(data) + size * static_cast<std::size_t>(count));
    p.value.type = type;
    p.value.recordSize = size;
    p.value.count = count;
    return p;
}
}  // namespace

// Like the other setters, stores the payload under the hash of its name, so setting a name again
// replaces the old payload whatever its type was.
void TestShadeContext::setUserPropertyUInt64(const char* name, uint64_t value) {
    m_userProperties[stringHash64(name)] = makeProperty(UserPropertyType::UInt64, &value, sizeof value, 1);
}
void TestShadeContext::setUserPropertyUInt32(const char* name, uint32_t value) {
    m_userProperties[stringHash64(name)] = makeProperty(UserPropertyType::UInt32, &value, sizeof value, 1);
}
void TestShadeContext::setUserPropertyRgb(const char* name, const Rgb& value) {
    m_userProperties[stringHash64(name)] = makeProperty(UserPropertyType::Rgb, &value, sizeof value, 1);
}
void TestShadeContext::setInstanceUserProperty(const std::string& name, const Rgb& value) {
    setUserPropertyRgb(("tinwk.instUser." + name).c_str(), value);
}
void TestShadeContext::setWireColor(const Rgb& value) { setUserPropertyRgb(kWireColorProperty, value); }
void TestShadeContext::setUserPropertyRecords(const char* name, const void* records, uint32_t recordSize,
                                              int64_t count) {
    m_userProperties[stringHash64(name)] =
        makeProperty(UserPropertyType::Records, records, recordSize, count);
}

void* TestShadeContext::getNativeHandle() const { return answered(Op::getNativeHandle, nativeHandle); }
// An empty vector still stores a property, with count 0, so a lookup finds it instead of getting
// null.
void TestShadeContext::setParticleRecords(const std::vector<MaxParticleRecord>& perPrimitive) {
    setUserPropertyRecords(kMaxParticlePrimProperty, perPrimitive.data(), sizeof(MaxParticleRecord),
                           int64_t(perPrimitive.size()));
}
void TestShadeContext::setParticleRecord(const MaxParticleRecord& record) {
    setUserPropertyRecords(kMaxParticleInstProperty, &record, sizeof record, 1);
}
// Reads the fields directly instead of calling getPosition and getNormal, so one request makes one
// log entry, and unset fields are no failure even in strict mode.
Ray TestShadeContext::getRay() const {
    record(Op::getRay);
    if (ray) return *ray;
    const PrecisePos origin = worldPosition.value_or(PrecisePos{});
    return Ray{origin, normals[1].value_or(Dir{0, 0, 1, 0})};
}
RayType TestShadeContext::getRayType() const { return answered(Op::getRayType, rayType); }
int TestShadeContext::getRayDepth() const { return answered(Op::getRayDepth, rayDepth); }
Rgb TestShadeContext::getPathThroughput() const { return answered(Op::getPathThroughput, pathThroughput); }
bool TestShadeContext::isMaterialPreview() const { return answered(Op::isMaterialPreview, materialPreview); }
bool TestShadeContext::isScenelessPreview() const {
    return answered(Op::isScenelessPreview, scenelessPreview);
}
HitKind TestShadeContext::getHitKind() const { return answered(Op::getHitKind, hitKind); }
bool TestShadeContext::isBackFace() const { return answered(Op::isBackFace, backFace); }
// Space 1 reads objectPosition, spaces 0 and 2 read worldPosition. Another space fails the test,
// strict or not, and then still answers the world position so that the evaluation can go on.
PrecisePos TestShadeContext::getPosition(int space) const {
    record(Op::getPosition, std::to_string(space));
    if (space == 1) return required(Op::getPosition, objectPosition, PrecisePos{});
    if (space != 0 && space != 2) ADD_FAILURE() << "getPosition of space " << space;
    return required(Op::getPosition, worldPosition, PrecisePos{});
}
Pos TestShadeContext::getDefaultUvw() const { return answered(Op::getDefaultUvw, defaultUvw, Pos{}); }
// The kind indexes an array of three, so it is checked before use. A valid kind whose normal is
// unset falls back to +z, with a failure only in strict mode.
Dir TestShadeContext::getNormal(int kind) const {
    record(Op::getNormal, std::to_string(kind));
    if (kind < 0 || kind > 2) {
        ADD_FAILURE() << "getNormal of kind " << kind;
        return Dir{};
    }
    return required(Op::getNormal, normals[static_cast<std::size_t>(kind)], Dir{0, 0, 1, 0});
}
Pos TestShadeContext::getBarycentrics() const { return answered(Op::getBarycentrics, barycentrics); }
Optional<int64_t> TestShadeContext::getId(int kind) const {
    record(Op::getId, std::to_string(kind));
    const auto found = ids.find(kind);
    if (found == ids.end()) return nullOptional;
    return Optional<int64_t>(found->second);
}
// hitTriangle is the library's Optional, not std::optional, so the two-argument answered is
// chosen: an empty one is itself the answer and strict mode reports nothing.
Optional<StaticArray<PrecisePos, 3>> TestShadeContext::getHitTriangle() const {
    return answered(Op::getHitTriangle, hitTriangle);
}
Optional<HitPrimitiveData> TestShadeContext::getHitPrimitiveData() const {
    return answered(Op::getHitPrimitiveData, hitPrimitiveData);
}
Matrix33 TestShadeContext::getBumpBase(int channel) const {
    record(Op::getBumpBase, std::to_string(channel));
    const auto found = bumpBases.find(channel);
    return found == bumpBases.end() ? Matrix33{} : found->second;
}
// A set uvwFunction hides uvws altogether. With neither a function nor an entry for the channel,
// the empty optional makes required report the gap in strict mode.
Pos TestShadeContext::getUvw(int channel) const {
    record(Op::getUvw, std::to_string(channel));
    if (uvwFunction) return uvwFunction(channel);
    const auto found = uvws.find(channel);
    if (found != uvws.end()) return found->second;
    return required(Op::getUvw, std::optional<Pos>(), Pos{});
}
Dir TestShadeContext::getDUvw(int channel) const {
    record(Op::getDUvw, std::to_string(channel));
    const auto found = dUvws.find(channel);
    return found == dUvws.end() ? Dir{} : found->second;
}
float TestShadeContext::getIor() const { return answered(Op::getIor, ior); }
// Empties hits before anything else can return, so a call over the budget or past the end of the
// script leaves no hits from an earlier call behind.
void TestShadeContext::traceRay(const TraceQuery& query, TraceHits& hits) const {
    record(Op::traceRay, text(query.tMin) + " " + text(query.tMax));
    traceQueries.push_back(query);
    hits.count = 0;
    // The query was pushed already, so the size includes this call: with a budget of 64 the 65th
    // call is the first to fail.
    if (static_cast<int>(traceQueries.size()) > traceBudget) {
        ADD_FAILURE() << "traceRay called more than " << traceBudget << " times in one evaluation";
        return;
    }
    if (tracer) {
        tracer(query, hits);
        return;
    }
    if (m_nextTrace >= traceScript.size()) return;
    const std::vector<TraceHit>& script = traceScript[m_nextTrace++];
    for (const TraceHit& hit : script) {
        // Hits beyond the capacity are dropped, which keeps the writes inside entries.
        if (hits.count == TraceHits::kCapacity) break;
        hits.entries[hits.count++] = hit;
    }
}
Rgb TestShadeContext::getColorWeight() const { return answered(Op::getColorWeight, colorWeight); }
bool TestShadeContext::isTextureFilteringEnabled() const {
    return answered(Op::isTextureFilteringEnabled, textureFiltering, false);
}
Vector2 TestShadeContext::unprojectPoint(const Optional<PrecisePos>& point, UnprojectPoint mode) const {
    record(Op::unprojectPoint, text(point) + " " + std::to_string(static_cast<int>(mode)));
    return unprojected;
}
float TestShadeContext::getPixelFootprint(const Optional<PrecisePos>& point, float factor) const {
    record(Op::getPixelFootprint, text(point) + " " + text(factor));
    return pixelFootprint * factor;
}
const String& TestShadeContext::getMaterialName() const {
    return answered(Op::getMaterialName, materialName);
}
HitDetails TestShadeContext::getHitDetails() const { return answered(Op::getHitDetails, hitDetails); }
AffineTm TestShadeContext::getWorldToObjectTransform() const {
    return answered(Op::getWorldToObjectTransform, worldToObject);
}
AffineTm TestShadeContext::getObjectToWorldTransform() const {
    return answered(Op::getObjectToWorldTransform, objectToWorld);
}
BoundingBox<Pos> TestShadeContext::getObjectBbox() const {
    return answered(Op::getObjectBbox, objectBbox, BoundingBox<Pos>{});
}
OpaqueHandle TestShadeContext::getHitObject() const { return answered(Op::getHitObject, hitObject); }
const void* TestShadeContext::getGeometry() const { return answered(Op::getGeometry, geometry); }
const IMeshDataSource* TestShadeContext::getInstance() const { return answered(Op::getInstance, instance); }
AffineTm TestShadeContext::getWorldToCameraTransform() const {
    return answered(Op::getWorldToCameraTransform, worldToCamera, AffineTm{});
}
AffineTm TestShadeContext::getCameraToWorldTransform() const {
    return answered(Op::getCameraToWorldTransform, cameraToWorld, AffineTm{});
}
float TestShadeContext::getMotionVector() const { return answered(Op::getMotionVector, motionVector); }
PrecisePos TestShadeContext::getCameraPosition() const {
    return answered(Op::getCameraPosition, cameraPosition, PrecisePos{});
}
float TestShadeContext::getPositionDerivative() const {
    return answered(Op::getPositionDerivative, positionDerivative);
}
Vector2 TestShadeContext::generateRandom2() const {
    record(Op::generateRandom2);
    if (m_nextRandom < randomSamples.size()) return randomSamples[m_nextRandom++];
    // Zero marks a generator not yet started. The seed is read at the first draw past the listed
    // samples, so changing randomSeed after that does not restart the sequence.
    if (m_randomState == 0) m_randomState = randomSeed;
    // One draw gives both coordinates, x from bits 40 to 63 and y from bits 8 to 31, which do not
    // overlap. The largest result is (2^24 - 1) / 2^24, still below 1.
    const uint64_t r = nextRandom(m_randomState);
    // 24 bits each: exact floats in [0, 1).
    return Vector2{static_cast<float>(r >> 40) * 0x1p-24f,
                   static_cast<float>((r >> 8) & 0xffffff) * 0x1p-24f};
}
Pixel TestShadeContext::getImageSize() const { return answered(Op::getImageSize, imageSize, Pixel{}); }
BoundingBox<Pos> TestShadeContext::getSceneBbox() const { return answered(Op::getSceneBbox, sceneBbox); }
Rgb TestShadeContext::colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    record(Op::colorUnMap, text(color) + " " + std::to_string(exclude.bits()));
    unmapFlags.push_back(exclude);
    return colorMapping ? colorMapping(color, exclude) : color;
}
// Logs the hash in hexadecimal without a prefix, so 255 reads "ff". A name that was not set
// answers null, in strict mode too.
const UserPropertyValue* TestShadeContext::getUserProperty(const UserPropertyKey& key) const {
    std::ostringstream hash;
    hash << std::hex << key.hash;
    record(Op::getUserProperty, hash.str());
    const auto found = m_userProperties.find(key.hash);
    if (found == m_userProperties.end()) return nullptr;
    // The pointer is renewed on each lookup because a copied context would otherwise still point
    // at the bytes of the one it came from. The result holds until the property is set again or
    // the context goes away.
    UserProperty& p = const_cast<UserProperty&>(found->second);
    p.value.data = p.bytes.data();
    return &p.value;
}

OwnObjectCases ownObjectCases() {
    // Equal values at distinct addresses, so a comparison by content instead of by pointer would
    // show. Being static, they outlive the call and the returned handles stay valid.
    static const int object = 0, another = 0;
    const OpaqueHandle own = OpaqueHandle::fromPointer(&object);
    return {
        own,
        {{"the same pointer", own, true},
         {"the same pointer, tagged otherwise", OpaqueHandle::fromPointer(const_cast<int*>(&object)), true},
         {"another pointer", OpaqueHandle::fromPointer(&another), false},
         {"an index of the same value", OpaqueHandle::fromIndex(int64_t(reinterpret_cast<intptr_t>(&object))),
          false}}};
}

// Leaves the object position, uvw and camera unset, so a map that asks for one of them fails the
// test once strict is switched on.
TestShadeContext floorContext(OpaqueHandle object) {
    TestShadeContext c;
    c.worldPosition = PrecisePos{0, 0, 0};
    c.normals = {Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}};
    c.hitObject = object;
    return c;
}

// The returned function keeps a reference to calls, which must outlive it; the other arguments are
// copied. With step 0.5 and first 1, a query from 0 is hit at 1.5 and the next one, from 1.5, at
// 2.
std::function<void(const TraceQuery&, TraceHits&)> stuckTracer(
    float step, float stall, float first, int& calls, std::function<TraceHit(float distance)> hitAt) {
    return [=, &calls](const TraceQuery& q, TraceHits& hits) {
        ++calls;
        hits.count = 1;
        hits.entries[0] = hitAt(step == 0 ? stall : q.tMin + step + (q.tMin == 0 ? first : 0));
    };
}

}  // namespace tintwork::testing
