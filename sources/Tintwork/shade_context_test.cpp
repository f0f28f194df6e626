/*
 * Tests the 64-bit hash that keys user properties, the fixed codes and sizes of the shade context
 * records, the decorators that wrap a shade context, and the scriptable test context itself. The
 * forwarding tests share one path: a TestShadeContext is scripted in strict mode, one round of
 * calls on it is logged as the reference, and the same round then goes through a decorator so that
 * the two logs can be compared. The reference round has to come first and clear the log, because
 * both rounds write to the same one. The closing tests pin down the defaults, strict failures,
 * trace scripts and random samples that such scripting rests on.
 */
#include "sources/Tintwork/shade_context.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "sources/Tintwork/maps/uvw_randomizer_map.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/Tintwork/uv_mapper.h"

namespace {

using namespace tintwork::testing;

// Pins the hash to fixed numbers, so that a change to the function shows up here and not as user
// properties that are no longer found by their key.
TEST(NameKeyHash, GoldenValues) {
    const struct {
        const char* name;
        uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"abc", 0x1883c496eebd2a0full},
        {"tinwk.persistentId", 0x13b395802faa87e1ull},
        {"tinwk.gBufferId", 0x80e1e8230a8ec611ull},
        {"tinwk.wireCol", 0xe50c034da4b1b797ull},
        {"max.pflow.prim", 0xbf01367b57d5aa96ull},
        {"max.pflow.inst", 0x046fc3d7efc1ecd4ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringHash64(c.name), c.hash) << c.name;
        // The overload with an explicit length must agree with the one above; strlen leaves out
        // the terminating null, so the null must not enter the hash.
        EXPECT_EQ(stringHash64(c.name, std::strlen(c.name)), c.hash) << c.name;
        EXPECT_EQ(userPropertyKey(c.name).hash, c.hash);
        // A key made this way carries no text, which leaves the hash as the means of telling
        // properties apart.
        EXPECT_EQ(userPropertyKey(c.name).text, nullptr);
    }
    // A literal's hash is a constant of the call site.
    static_assert(stringHash64("tinwk.wireCol") == 0xe50c034da4b1b797ull);
}

// These numbers are compared as literals so that reordering or inserting an enumerator fails here.
TEST(ShadeContextRecords, LayoutAndCodes) {
    EXPECT_EQ(static_cast<int>(HitKind::Surface), 38);
    EXPECT_EQ(static_cast<int>(HitKind::Environment), 93);
    EXPECT_EQ(static_cast<int>(RayType::Direct), 3);
    // 0x3fff is the low fourteen bits set: Exposure is bit 0 (0x1) and AcesOt is bit 13 (0x2000),
    // the lowest and the highest of the mask.
    EXPECT_EQ(kExcludeAllColorMapping.bits(), 0x3fffu);
    EXPECT_EQ(static_cast<uint32_t>(ColorMappingExclude::Exposure), 0x1u);
    EXPECT_EQ(static_cast<uint32_t>(ColorMappingExclude::AcesOt), 0x2000u);
    EXPECT_GE(TraceHits::kCapacity, 8);
    // An eight-byte hash next to an eight-byte text pointer comes to 16 bytes.
    EXPECT_EQ(sizeof(UserPropertyKey), 16u);
    EXPECT_EQ(sizeof(IShadeContext), sizeof(void*)) << "no data, only the table pointer";
}

// Calls every operation once, in slot order, with distinct arguments.
void callEveryOperation(const IShadeContext& c) {
    // The order below is checked: the forwarding test expects log entry i to have the Op value i,
    // so a new operation belongs at the place of its enumerator. The UVW channel must also be one
    // that scriptEveryAnswer fills, since strict mode reports an unset one.
    TraceHits hits;
    c.getNativeHandle();
    c.getRay();
    c.getRayType();
    c.getRayDepth();
    c.getPathThroughput();
    c.isMaterialPreview();
    c.isScenelessPreview();
    c.getHitKind();
    c.isBackFace();
    c.getPosition(1);
    c.getDefaultUvw();
    c.getNormal(2);
    c.getBarycentrics();
    c.getId(5);
    c.getHitTriangle();
    c.getHitPrimitiveData();
    c.getBumpBase(2);
    c.getUvw(1);
    c.getDUvw(2);
    c.getIor();
    c.traceRay(TraceQuery{PrecisePos{}, Dir{0, 0, 1, 0}, 0.5f, 7.0f, 1e-6f, 0}, hits);
    c.getColorWeight();
    c.isTextureFilteringEnabled();
    // This call passes a filled optional and the next an empty one, so both forms are seen going
    // through a decorator.
    c.unprojectPoint(Optional<PrecisePos>(PrecisePos{1, 2, 3}), UnprojectPoint::ImagePlane);
    c.getPixelFootprint(Optional<PrecisePos>(), 3.0f);
    c.getMaterialName();
    c.getHitDetails();
    c.getWorldToObjectTransform();
    c.getObjectToWorldTransform();
    c.getObjectBbox();
    c.getHitObject();
    c.getGeometry();
    c.getInstance();
    c.getWorldToCameraTransform();
    c.getCameraToWorldTransform();
    c.getMotionVector();
    c.getCameraPosition();
    c.getPositionDerivative();
    c.generateRandom2();
    c.getImageSize();
    c.getSceneBbox();
    c.colorUnMap(Rgb{0.5f, 0.25f, 1, 0}, Flags<ColorMappingExclude>(ColorMappingExclude::Lut));
    c.getUserProperty(userPropertyKey("tinwk.wireCol"));
}

// Every answer of the context set, so that strict mode lets every operation through.
void scriptEveryAnswer(TestShadeContext& inner, int& host) {
    // From here on, asking for an unset answer such as a position, a normal or a UVW channel is a
    // test failure instead of a quiet default.
    inner.strict = true;
    // The address of the caller's variable is a handle that cannot be null, so a forwarded handle
    // can be told from the null a decorator gives. The variable must outlive the checks that
    // compare against it.
    inner.nativeHandle = &host;
    // The two positions share no component at the same index, so an answer from the wrong space
    // shows.
    inner.worldPosition = PrecisePos{1, 2, 3};
    inner.objectPosition = PrecisePos{4, 5, 6};
    inner.defaultUvw = Pos{0.1f, 0.2f, 0.3f, 0};
    // Each normal points along its own axis, so the axis that comes back tells which index was
    // asked for.
    inner.normals = {Dir{1, 0, 0, 0}, Dir{0, 1, 0, 0}, Dir{0, 0, 1, 0}};
    inner.uvws[1] = Pos{0.7f, 0.8f, 0, 0};
    inner.dUvws[2] = Dir{0.01f, 0.02f, 0, 0};
    inner.textureFiltering = true;
    inner.objectBbox = BoundingBox<Pos>{Pos{-1, -1, -1, 0}, Pos{1, 1, 1, 0}};
    inner.worldToCamera = AffineTm{};
    inner.cameraToWorld = AffineTm{};
    inner.cameraPosition = PrecisePos{0, 0, 10};
    inner.imageSize = Pixel{640, 480};
    inner.rayDepth = 4;
    inner.ior = 1.5f;
    inner.ids[5] = 42;
    inner.geometry = &host;
    inner.hitObject = OpaqueHandle::fromIndex(9);
    inner.setUserPropertyRgb("tinwk.wireCol", Rgb{1, 0, 0, 0});
    // Doubling is easy to recognise in a result: 0.5 comes back as 1.0.
    inner.colorMapping = [](const Rgb& c, Flags<ColorMappingExclude>) {
        return Rgb{c.x * 2, c.y * 2, c.z * 2, 0};
    };
    // One sample and one trace step are enough, because a round of callEveryOperation asks for
    // each of them once.
    inner.randomSamples = {Vector2{0.25f, 0.75f}};
    inner.traceScript = {{TraceHit{}}};
}

// What the scripted context logs when asked everything directly, as the reference; the log is
// cleared after.
std::vector<Call> directCalls(TestShadeContext& inner) {
    callEveryOperation(inner);
    // The log is copied before it is cleared; the copy is what the decorated round is measured
    // against.
    const std::vector<Call> direct = inner.log;
    inner.clearLog();
    // The round above drew on the random samples and the trace script, so both are set again and
    // the next round starts from the same state.
    inner.randomSamples = {Vector2{0.25f, 0.75f}};
    inner.traceScript = {{TraceHit{}}};
    return direct;
}

TEST(OverridableShadeContextTest, ForwardsEveryOperationButTheNativeHandle) {
    int host = 0;
    TestShadeContext inner;
    scriptEveryAnswer(inner, host);
    const std::vector<Call> direct = directCalls(inner);
    // This has to be an ASSERT: the loop below indexes the log up to kOperationCount - 1.
    ASSERT_EQ(direct.size(), static_cast<std::size_t>(kOperationCount));
    for (int i = 0; i < kOperationCount; ++i)
        EXPECT_EQ(static_cast<int>(direct[static_cast<std::size_t>(i)].op), i);

    const OverridableShadeContext decorator(inner);
    const IShadeContext& c = decorator;
    callEveryOperation(c);
    // Every operation but the first reached the wrapped context, with the same arguments.
    std::vector<Call> expected(direct.begin() + 1, direct.end());
    // The logs are compared before the checks further down, since those ask more questions and
    // would lengthen the inner log.
    EXPECT_EQ(inner.log, expected);
    // The count is taken before inner is asked for its handle directly two lines below, because
    // that call is logged as well.
    EXPECT_EQ(inner.count(Op::getNativeHandle), 0);
    EXPECT_EQ(c.getNativeHandle(), nullptr);
    EXPECT_EQ(inner.getNativeHandle(), &host);

    // And the answers are the wrapped context's.
    EXPECT_EQ(c.getPosition(1).y, 5.0);
    // Space 1 gives the object position {4, 5, 6} and space 2 the world position {1, 2, 3}, hence
    // 5 for y above and 3 for z here.
    EXPECT_EQ(c.getPosition(2).z, 3.0);
    EXPECT_EQ(c.getNormal(1).y, 1.0f);
    EXPECT_EQ(c.getUvw(1).y, 0.8f);
    EXPECT_EQ(c.getDUvw(2).y, 0.02f);
    EXPECT_EQ(c.getRayDepth(), 4);
    EXPECT_EQ(c.getIor(), 1.5f);
    EXPECT_EQ(*c.getId(5), 42);
    // Id 4 was not scripted. Even in strict mode an unset id is an empty answer and no failure.
    EXPECT_FALSE(c.getId(4).hasValue());
    EXPECT_EQ(c.getGeometry(), &host);
    EXPECT_EQ(c.getHitObject(), OpaqueHandle::fromIndex(9));
    EXPECT_EQ(c.getImageSize().x, 640);
    EXPECT_EQ(c.getObjectBbox().max.x, 1.0f);
    // The scene box was not scripted either, so it is the empty box, whose minimum is plus
    // infinity.
    EXPECT_EQ(c.getSceneBbox().min.x, INFINITY);
    EXPECT_EQ(c.getCameraPosition().z, 10.0);
    EXPECT_EQ(c.colorUnMap(Rgb{0.5f, 0, 0, 0}, kExcludeAllColorMapping).x, 1.0f);
    // The test context keeps the flags of each unmapping call, which shows that the whole mask
    // arrived and not just the colour.
    EXPECT_EQ(inner.unmapFlags.back().bits(), 0x3fffu);
    EXPECT_TRUE(c.isTextureFilteringEnabled());
    const UserPropertyValue* wire = c.getUserProperty(userPropertyKey("tinwk.wireCol"));
    // The pointer is dereferenced below, so the test must stop here if it is null.
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->type, UserPropertyType::Rgb);
    EXPECT_EQ(static_cast<const Rgb*>(wire->data)->x, 1.0f);
    // A property that was not set is answered with null, also in strict mode.
    EXPECT_EQ(c.getUserProperty(userPropertyKey("tinwk.gBufferId")), nullptr);
}

// The maps' decorators: each forwards what it does not override with the same arguments, and its
// overrides ask the wrapped context only for the channel or space they were asked for.
TEST(MapDecoratorsTest, EveryOperationTheyDoNotAnswerThemselvesIsForwardedUnchanged) {
    // Being static, the record can be used in the lambda below without a capture, and it outlives
    // the decorators made in the loop.
    static const UvwRandomizerMap::Prepared randomizerRecord;
    const struct Row {
        const char* name;
        std::function<std::unique_ptr<OverridableShadeContext>(const IShadeContext&)> make;
        // From the direct log to what the wrapped context sees through the decorator.
        std::function<void(std::vector<Call>&)> adjust;
    } rows[] = {
        {"blurring", [](const IShadeContext& c) { return std::make_unique<BlurringShadeContext>(c, 2.0f); },
         [](std::vector<Call>&) {}},
        {"randomised UVW",
         [](const IShadeContext& c) {
             return std::make_unique<RandomizedUvwShadeContext>(c, randomizerRecord, 5);
         },
         [](std::vector<Call>&) {}},
        // The footprint is the step; the object-space position turns its offset by the
        // world-to-object transform.
        {"bump converter",
         [](const IShadeContext& c) { return std::make_unique<BumpConverterShadeContext>(c); },
         [](std::vector<Call>& calls) {
             // The converter answers getDUvw itself, so that call leaves the expected log. Erasing
             // comes before the search because it can move the elements and invalidate an iterator
             // taken earlier.
             std::erase_if(calls, [](const Call& c) { return c.op == Op::getDUvw; });
             const auto position = std::find_if(calls.begin(), calls.end(),
                                                [](const Call& c) { return c.op == Op::getPosition; });
             // callEveryOperation asks for one position, the object-space one, and the converter
             // then needs the transform, so the extra call sits right behind it. The log must
             // contain a getPosition call for this place to exist.
             calls.insert(position + 1, Call{Op::getWorldToObjectTransform, ""});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int host = 0;
        // Each row gets a fresh context, so neither log entries nor used-up scripts carry over
        // from the decorator before.
        TestShadeContext inner;
        scriptEveryAnswer(inner, host);
        std::vector<Call> expected = directCalls(inner);
        expected.erase(expected.begin());  // the native handle is never forwarded
        row.adjust(expected);
        // The decorator is made after directCalls has cleared the log, so a call made by its
        // constructor would also show up as a difference.
        const std::unique_ptr<OverridableShadeContext> decorator = row.make(inner);
        callEveryOperation(*decorator);
        EXPECT_EQ(inner.log, expected);
        EXPECT_EQ(decorator->getNativeHandle(), nullptr);
        EXPECT_EQ(decorator->getIor(), 1.5f);
        EXPECT_EQ(*decorator->getId(5), 42);
        EXPECT_EQ(decorator->getPosition(2).z, 3.0);
    }
}

TEST(OverridableUvwShadeContextTest, OneUvwForEveryChannelAndTheBumpFrameRule) {
    TestShadeContext inner;
    // The wrapped channels have y = 0 while the override has y = 0.6, so an answer taken from the
    // wrapped context would be noticed.
    inner.uvws = {{0, Pos{0.1f, 0, 0, 0}}, {1, Pos{0.2f, 0, 0, 0}}};
    inner.normals[1] = Dir{0, 0, 1, 0};
    Matrix33 frame1;
    // The first row points along y, unlike the default frame, whose first row is x. That tells the
    // frame of channel 1 from the default one given for channel 0.
    frame1.rows[0] = Dir{0, 1, 0, 0};
    inner.bumpBases[1] = frame1;
    OverridableUvwShadeContext uvw(inner);
    uvw.uvw = Pos{0.5f, 0.6f, 0.7f, 0};
    uvw.dUvw = Dir{0.01f, 0.02f, 0.03f, 0};
    const IShadeContext& c = uvw;
    // Channels 2 and 99 are unknown to the wrapped context; the override must serve them just as
    // well.
    for (int channel : {0, 1, 2, 99}) {
        EXPECT_EQ(c.getUvw(channel).y, 0.6f);
        EXPECT_EQ(c.getDUvw(channel).z, 0.03f);
    }
    EXPECT_EQ(inner.count(Op::getUvw), 0);
    EXPECT_EQ(inner.count(Op::getDUvw), 0);

    // Clear: exactly the wrapped frame of the channel asked for.
    EXPECT_EQ(c.getBumpBase(1).rows[0].y, 1.0f);
    EXPECT_EQ(c.getBumpBase(0).rows[0].x, 1.0f);
    // The parentheses around the Call keep the macro from splitting its arguments at the comma
    // inside the braces.
    ASSERT_EQ(inner.log.back(), (Call{Op::getBumpBase, "0"}));

    // Set: the triangle's frame about the shading normal, whatever the channel, flipped on
    // back faces.
    uvw.rebuildBumpBase = true;
    // A right triangle in the xy plane whose UVs equal its positions: u grows along x and v along
    // y, so the expected tangent is x and the bitangent is y.
    uvw.trianglePositions = StaticArray<Pos, 3>{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    uvw.triangleUvws = uvw.trianglePositions;
    inner.clearLog();
    const Matrix33 front = c.getBumpBase(3);
    // A rebuilt frame needs just the shading normal, index 1, and the side that was hit. The
    // wrapped getBumpBase must not be asked.
    EXPECT_EQ(inner.ops(), (std::vector<Op>{Op::getNormal, Op::isBackFace}));
    EXPECT_EQ(inner.log[0].args, "1");
    EXPECT_EQ(front.rows[0].x, 1.0f);  // tangent x
    EXPECT_EQ(front.rows[1].y, 1.0f);  // bitangent y
    EXPECT_EQ(c.getBumpBase(0).rows[0].x, 1.0f);
    inner.backFace = true;
    const Matrix33 back = c.getBumpBase(3);
    // On a back face the tangent and bitangent change sign while the normal row stays at z = 1.
    EXPECT_EQ(back.rows[0].x, -1.0f);
    EXPECT_EQ(back.rows[1].y, -1.0f);
    EXPECT_EQ(back.rows[2].z, 1.0f);
    const Matrix33 expected =
        UvMapper::bumpBase(Dir{0, 0, 1, 0}, uvw.trianglePositions, uvw.triangleUvws, true);
    // Twelve bytes are the three floats x, y and z; the fourth component is left out. Comparing
    // bytes also tells -0 from 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&back.rows[i], &expected.rows[i], 12), 0);
}

TEST(TestShadeContextSelf, DefaultsAreTheMissingInformationAnswers) {
    TestShadeContext c;
    c.worldPosition = PrecisePos{1, 2, 3};
    c.normals[1] = Dir{0, 1, 0, 0};
    EXPECT_EQ(c.getNativeHandle(), nullptr);
    // The default ray is derived from other answers: its origin is the world position {1, 2, 3}
    // and its direction matches normal 1, which points along y.
    EXPECT_EQ(c.getRay().origin.y, 2.0);
    EXPECT_EQ(c.getRay().direction.y, 1.0f);
    EXPECT_EQ(c.getRayType(), RayType::Direct);
    EXPECT_EQ(c.getRayDepth(), 1);
    EXPECT_EQ(c.getPathThroughput().y, 1.0f);
    EXPECT_EQ(c.getHitKind(), HitKind::Surface);
    EXPECT_FALSE(c.isBackFace());
    EXPECT_FALSE(c.getId(0).hasValue());
    EXPECT_FALSE(c.getHitTriangle().hasValue());
    EXPECT_EQ(c.getBumpBase(0).rows[1].y, 1.0f);
    EXPECT_EQ(c.getDUvw(0).x, 0.0f);
    EXPECT_EQ(c.getIor(), 1.0f);
    EXPECT_EQ(c.getPixelFootprint(Optional<PrecisePos>(), 1), 1.0f);
    EXPECT_EQ(c.getMaterialName().length(), 0);
    EXPECT_EQ(c.getWorldToObjectTransform().rows[0].x, 1.0f);
    EXPECT_TRUE(c.getHitObject().isEmpty());
    EXPECT_EQ(c.getGeometry(), nullptr);
    EXPECT_EQ(c.getInstance(), nullptr);
    EXPECT_EQ(c.getSceneBbox().max.x, -INFINITY);
    // Without a mapping function the colour comes back as it went in.
    EXPECT_EQ(c.colorUnMap(Rgb{0.5f, 0, 0, 0}, Flags<ColorMappingExclude>()).x, 0.5f);
    EXPECT_EQ(c.getUserProperty(userPropertyKey("x")), nullptr);
    TraceHits hits;
    // A stale count shows that traceRay resets the result itself when there is no script: 5 must
    // become 0.
    hits.count = 5;
    c.traceRay(TraceQuery{}, hits);
    EXPECT_EQ(hits.count, 0);
}

TEST(TestShadeContextSelf, StrictModeFailsOnUnsetAnswers) {
    TestShadeContext c;
    c.strict = true;
    // The macro wants exactly one non-fatal failure whose message contains the given text, here
    // the operation's name.
    EXPECT_NONFATAL_FAILURE(c.getPosition(0), "getPosition");
    EXPECT_NONFATAL_FAILURE(c.getNormal(1), "getNormal");
    EXPECT_NONFATAL_FAILURE(c.getUvw(0), "getUvw");
    EXPECT_NONFATAL_FAILURE(c.getDefaultUvw(), "getDefaultUvw");
    EXPECT_NONFATAL_FAILURE(c.isTextureFilteringEnabled(), "isTextureFilteringEnabled");
    EXPECT_NONFATAL_FAILURE(c.getObjectBbox(), "getObjectBbox");
    EXPECT_NONFATAL_FAILURE(c.getWorldToCameraTransform(), "getWorldToCameraTransform");
    EXPECT_NONFATAL_FAILURE(c.getCameraToWorldTransform(), "getCameraToWorldTransform");
    EXPECT_NONFATAL_FAILURE(c.getCameraPosition(), "getCameraPosition");
    EXPECT_NONFATAL_FAILURE(c.getImageSize(), "getImageSize");
    // A zero UVW counts as set: what matters is that the channel has an entry, not what its value
    // is.
    c.uvws[0] = Pos{};
    c.getUvw(0);  // set: no failure
}

TEST(TestShadeContextSelf, ScriptedTracerRecordsQueriesAndKeepsItsBudget) {
    TestShadeContext c;
    TraceHit first, second;
    first.distance = 1.5f;
    second.distance = 4.0f;
    // Each inner list answers one query: a hit at 1.5, a hit at 4.0, then no hit, which ends the
    // loop after two rounds and three queries.
    c.traceScript = {{first}, {second}, {}};
    // A continuation loop: raise tMin to the last hit's distance until nothing is hit.
    TraceQuery q{PrecisePos{}, Dir{0, 0, 1, 0}, 0, 100, 1e-6f, 0};
    TraceHits hits;
    int rounds = 0;
    for (c.traceRay(q, hits); hits.count > 0; c.traceRay(q, hits)) {
        // The loop condition has just shown that count is above zero, so the index of the last hit
        // is valid.
        q.tMin = hits.entries[hits.count - 1].distance;
        ++rounds;
    }
    EXPECT_EQ(rounds, 2);
    ASSERT_EQ(c.traceQueries.size(), 3u);
    // The recorded queries keep the tMin of their own call, 0, then 1.5, then 4.0, although the
    // loop goes on changing the same query object.
    EXPECT_EQ(c.traceQueries[0].tMin, 0.0f);
    EXPECT_EQ(c.traceQueries[1].tMin, 1.5f);
    EXPECT_EQ(c.traceQueries[2].tMin, 4.0f);
    EXPECT_EQ(c.traceQueries[2].epsilon, 1e-6f);

    // A loop that never ends is stopped by the budget.
    TestShadeContext endless;
    endless.traceBudget = 5;
    // This tracer reports a hit each time, so the loop can end only through the budget. The sixth
    // call must fail once and leave no hits; a further call would add a second failure, which the
    // macro rejects.
    endless.tracer = [](const TraceQuery& query, TraceHits& h) {
        h.count = 1;
        h.entries[0].distance = query.tMin + 1;
    };
    EXPECT_NONFATAL_FAILURE(
        {
            TraceQuery q2{};
            TraceHits h2;
            for (endless.traceRay(q2, h2); h2.count > 0; endless.traceRay(q2, h2))
                q2.tMin = h2.entries[0].distance;
        },
        "traceRay called more than 5 times");
}

TEST(TestShadeContextSelf, RandomSamplesUserPropertiesAndUnmapping) {
    TestShadeContext c;
    c.randomSamples = {Vector2{0.1f, 0.2f}};
    EXPECT_EQ(c.generateRandom2().y, 0.2f);
    TestShadeContext d, e;
    // Without scripted samples the seed drives the sequence, so two contexts with the same seed
    // must agree draw by draw, with values from 0 up to but not including 1.
    d.randomSeed = e.randomSeed = 7;
    for (int i = 0; i < 10; ++i) {
        const Vector2 a = d.generateRandom2(), b = e.generateRandom2();
        EXPECT_EQ(a.x, b.x);
        EXPECT_GE(a.x, 0.0f);
        EXPECT_LT(a.y, 1.0f);
    }
    // The value needs 33 bits, so a cut to 32 bits on the way would be seen.
    c.setUserPropertyUInt64("tinwk.persistentId", 0x123456789ull);
    c.setUserPropertyUInt32("tinwk.gBufferId", 17);
    const uint32_t records[6] = {1, 2, 3, 4, 5, 6};
    // Three records of 8 bytes cover the six 4-byte values, 24 bytes in all, so index 5 below is
    // the last word of the third record.
    c.setUserPropertyRecords("max.pflow.prim", records, 8, 3);
    const UserPropertyValue* id = c.getUserProperty(userPropertyKey("tinwk.persistentId"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*static_cast<const uint64_t*>(id->data), 0x123456789ull);
    EXPECT_EQ(*static_cast<const uint32_t*>(c.getUserProperty(userPropertyKey("tinwk.gBufferId"))->data),
              17u);
    const UserPropertyValue* prim = c.getUserProperty(userPropertyKey("max.pflow.prim"));
    ASSERT_NE(prim, nullptr);
    EXPECT_EQ(prim->count, 3);
    EXPECT_EQ(static_cast<const uint32_t*>(prim->data)[5], 6u);
    // The log names a property by its hash in hex; this is the number GoldenValues lists for the
    // same name.
    EXPECT_EQ(c.log.back(), (Call{Op::getUserProperty, "bf01367b57d5aa96"}));
    c.colorUnMap(Rgb{}, Flags<ColorMappingExclude>(ColorMappingExclude::Exposure) | ColorMappingExclude::Lut);
    // Exposure is 0x1, so the other bit of 0x81, 0x80, comes from Lut.
    EXPECT_EQ(c.unmapFlags.back().bits(), 0x81u);
}

}  // namespace
