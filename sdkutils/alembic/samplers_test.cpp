/*
 * Writes a small Alembic archive before each fixture test, reopens it and reads its parameters
 * back through the openers and makeSampler, comparing the results with the values written. Stored
 * samples lie 1000 s apart, so up to 1000 s the interpolation weight is time divided by 1000. The
 * fixture holds the settings, archive and top property compound that its tests use. Two further
 * tests need no archive: one covers the extent metadata, the other the reference counting of
 * SamplerPtr.
 */
#include "sdkutils/alembic/samplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"
#include "sdkutils/alembic/alembic_fixture_test.h"

using namespace kxabc;

namespace {

MetaData interpretation(const char* text) {
    MetaData md;
    if (*text) md.set("interpretation", text);
    return md;
}

// Parameters of every kind under the top object's properties, samples at 0 s and 1000 s.
class SamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = writeArchive("samplers.abc", [&](OArchive& archive) {
            const uint32_t ts = archive.addTimeSampling(TimeSampling(1000.0, 0.0));
            OCompoundProperty p = archive.getTop().getProperties();
            const uint16_t halves[] = {0x3e00, 0x0001, 0x7c00, 0xc000};  // 1.5, smallest subnormal, inf, -2
            p.addArray("half", DataType(kFloat16POD, 1)).addSample(halves, 4);
            const uint8_t bytes[] = {0xff, 0x80, 0x00, 0xff};
            p.addArray("rgba8", DataType(kUint8POD, 4), interpretation("rgba")).addSample(bytes, 1);
            p.addArray("u8", DataType(kUint8POD, 1)).addSample(bytes, 4);
            const int8_t signedBytes[] = {-1, 127};
            p.addArray("i8", DataType(kInt8POD, 1)).addSample(signedBytes, 2);
            const uint64_t big[] = {18446744073709551615ull};
            p.addArray("u64", DataType(kUint64POD, 1)).addSample(big, 1);
            // Two samples of ten points, then twelve (changing topology).
            OArrayProperty moving =
                p.addArray("moving", DataType(kFloat32POD, 3), interpretation("point"), ts);
            std::vector<float> a(30, 1.0f), b(30, 3.0f), c(36, 9.0f);
            moving.addSample(a.data(), 10);
            moving.addSample(b.data(), 10);
            moving.addSample(c.data(), 12);
            const float q0[] = {1, 0, 0, 0};
            // Negating all four components leaves the rotation unchanged but makes the dot product
            // with q0 negative (-0.707), which is the case where a blend has to flip one side's
            // sign.
            const float q1[] = {-0.70710678f, 0, 0, -0.70710678f};  // 90 degrees about z, negated
            OArrayProperty quat = p.addArray("quat", DataType(kFloat32POD, 4), interpretation("quat"), ts);
            quat.addSample(q0, 1);
            quat.addSample(q1, 1);
            p.addArray("notquat", DataType(kFloat32POD, 4), interpretation("rgba"), ts).addSample(q0, 1);
            OArrayProperty names = p.addArray("names", DataType(kStringPOD, 1), {}, ts);
            names.addStrings({"first", "a"});
            names.addStrings({"second", "b"});
            MetaData extent = interpretation("");
            extent.set("arrayExtent", "3");
            const float nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
            p.addArray("flat", DataType(kFloat32POD, 1), extent).addSample(nine, 9);
            p.addArray("vec3", DataType(kFloat32POD, 3), interpretation("normal")).addSample(nine, 3);
            p.addArray("empty", DataType(kFloat32POD, 3)).addSample(nullptr, 0);
            OArrayProperty indices;
            OArrayProperty uv =
                addGeomParam(p, "uv", DataType(kFloat32POD, 2), "vector", kFacevaryingScope, 0, &indices);
            uv.addSample(nine, 2);
            const uint32_t idx[] = {1, 0, 1};
            indices.addSample(idx, 3);
        });
        m_archive = openArchive(path);
        m_props = m_archive.getTop().getProperties();
    }

    template <class Sampler>
    int openVector(const char* name, SamplerPtr<Sampler>& out, double time = 0.0, int interpolate = 0,
                   int alpha = 1) {
        return openVectorSampler(m_settings, time, m_props, name, alpha, interpolate, out);
    }

    SamplingSettings m_settings;
    IArchive m_archive;
    ICompoundProperty m_props;
};

TEST_F(SamplerTest, HalvesWidenExactly) {
    SamplerPtr<ScalarSampler> s;
    ASSERT_EQ(openScalarSampler(m_settings, 0, m_props, "half", 0, s), 1);
    ASSERT_EQ(s->getCount(), 4u);
    EXPECT_EQ(s->getValue(0), 1.5f);
    EXPECT_EQ(s->getValue(1), std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(s->getValue(2)));
    EXPECT_EQ(s->getValue(3), -2.0f);
}

TEST_F(SamplerTest, IntegersConvertWithTheirSignAndBytesAreNotScaled) {
    SamplerPtr<ScalarSampler> s;
    ASSERT_EQ(openScalarSampler(m_settings, 0, m_props, "u8", 0, s), 1);
    EXPECT_EQ(s->getValue(0), 255.0f);
    ASSERT_EQ(openScalarSampler(m_settings, 0, m_props, "i8", 0, s), 1);
    EXPECT_EQ(s->getValue(0), -1.0f);
    ASSERT_EQ(openScalarSampler(m_settings, 0, m_props, "u64", 0, s), 1);
    // 2^64 - 1 needs 64 bits and a float has 24, so it rounds to 2^64, about 1.8446744e19; the
    // discrete sampler further down must keep every digit.
    EXPECT_FLOAT_EQ(s->getValue(0), 1.8446744e19f);

    SamplerPtr<AColorSampler> colour;
    ASSERT_EQ(openAColorSampler(m_settings, 0, m_props, "rgba8", 0, colour), 1);
    float rgba[4];
    colour->getValue(0, rgba);
    EXPECT_EQ(rgba[0], 255.0f);
    EXPECT_EQ(rgba[1], 128.0f);
    EXPECT_EQ(rgba[3], 255.0f);

    SamplerPtr<DiscreteScalarSampler> ids;
    makeSampler(m_settings, 0, IUInt64ArrayProperty(m_props, "u64"), 0, ids);
    EXPECT_EQ(ids->getValue(0), 18446744073709551615ull);
}

TEST_F(SamplerTest, ColoursWithAlphaAreVectorsOnlyWhenAllowed) {
    SamplerPtr<VectorSampler> v;
    EXPECT_EQ(openVector("rgba8", v, 0, 0, 0), 0);
    // alpha defaults to 1 in openVector, so from here the flags alone decide: 7 refuses the rgba
    // parameter and 8 opens it.
    m_settings.flags = 7;
    EXPECT_EQ(openVector("rgba8", v), 0);
    m_settings.flags = 8;
    ASSERT_EQ(openVector("rgba8", v), 1);
    float xyz[3];
    v->getValue(0, xyz);
    EXPECT_EQ(xyz[2], 0.0f);
    // Interpretations are not compared: a normal is a vector.
    ASSERT_EQ(openVector("vec3", v), 1);
    EXPECT_EQ(v->getValue(2, xyz)[2], 9.0f);
}

TEST_F(SamplerTest, InterpolationNeedsAWeightAndEqualCounts) {
    const IP3fArrayProperty moving(m_props, "moving");
    ASSERT_TRUE(moving.valid());
    SamplerPtr<VectorSampler> s;
    float xyz[3];
    struct Case {
        const char* what;
        double time;
        float expected;
    };
    // Weights are time / 1000: 250 gives 0.25 and a value of 1.5, 5e-4 gives 5e-7, below the 1e-6
    // limit, and 2e-3 gives 2e-6, above it. 1500 falls midway between the second and third
    // samples, whose counts are 10 and 12, so the second is read unblended.
    const Case cases[] = {
        {"a quarter", 250.0, 0.75f * 1.0f + 0.25f * 3.0f},
        {"a weight of 5e-7 reads the first sample", 5e-4, 1.0f},
        {"a weight of 2e-6 blends", 2e-3, float(1.0 - 2e-6) * 1.0f + float(2e-6) * 3.0f},
        {"ten points to twelve read the first sample", 1500.0, 3.0f},
    };
    for (const Case& c : cases) {
        makeSampler(m_settings, c.time, moving, 1, s);
        ASSERT_EQ(s->getCount(), 10u) << c.what;
        // Equality is exact, so the expected values are spelled out as float weights times
        // samples; a blend written as a + w * (b - a) could round differently.
        EXPECT_EQ(s->getValue(9, xyz)[1], c.expected) << c.what;
    }
    // Without interpolation the next sample is read.
    makeSampler(m_settings, 250.0, moving, 0, s);
    // 250 s is nearer to the first sample, yet the value is the second's: the choice goes forward
    // in time, not to the closest.
    EXPECT_EQ(s->getValue(0, xyz)[0], 3.0f);
}

TEST_F(SamplerTest, QuaternionsTakeTheShorterArc) {
    SamplerPtr<QuatSampler> q;
    // 500 s is halfway, so the result should be a 45 degree turn about z, whose quaternion holds
    // the cosine and sine of half of that, pi / 8.
    ASSERT_EQ(openQuatSampler(m_settings, 500.0, m_props, "quat", 1, q), 1);
    float r[4];
    q->getValue(0, r);
    // Half of 90 degrees about z, not the long way round.
    EXPECT_NEAR(r[0], std::cos(M_PI / 8), 1e-6);
    // r[0] and r[3] are both expected positive, so it is the second sample whose sign is flipped;
    // flipping the first would give the same rotation negated.
    EXPECT_NEAR(r[3], std::sin(M_PI / 8), 1e-6);
    EXPECT_NEAR(r[1], 0.0, 1e-7);
    EXPECT_EQ(openQuatSampler(m_settings, 0, m_props, "notquat", 1, q), 0);
}

TEST_F(SamplerTest, StringsAreNeverBlended) {
    SamplerPtr<StringSampler> s;
    ASSERT_EQ(openStringSampler(m_settings, 400.0, m_props, "names", s), 1);
    ASSERT_EQ(s->getCount(), 2u);
    EXPECT_EQ(s->getValue(0), "second");
    ASSERT_EQ(openStringSampler(m_settings, 0.0, m_props, "names", s), 1);
    EXPECT_EQ(s->getValue(1), "a");
}

TEST_F(SamplerTest, OpenersFillTheirOutputsOnlyOnSuccess) {
    SamplerPtr<ScalarSampler> s;
    int scope = -5, extent = -5;
    IUInt32ArrayProperty indices;
    ASSERT_EQ(openScalarSampler(m_settings, 0, m_props, "flat", 0, s, &indices, &scope, &extent), 1);
    EXPECT_EQ(extent, 3);
    EXPECT_EQ(scope, 0);
    EXPECT_FALSE(indices.valid());
    ScalarSampler* before = s.get();
    EXPECT_EQ(openScalarSampler(m_settings, 0, m_props, "missing", 0, s, &indices, &scope, &extent), 0);
    EXPECT_EQ(s.get(), before);
    EXPECT_EQ(extent, 3);
    // A float parameter of extent 3 through the plain float type: its element count.
    ASSERT_EQ(openScalarSampler(m_settings, 0, m_props, "vec3", 0, s), 1);
    EXPECT_EQ(s->getCount(), 3u);
    // The index runs over single floats here: position 2 is 3.0, the z of the first normal, not
    // the start of the third element, which is 7.0.
    EXPECT_EQ(s->getValue(2), 3.0f);
    ASSERT_EQ(openScalarSampler(m_settings, 0, m_props, "empty", 0, s), 1);
    EXPECT_EQ(s->getCount(), 0u);

    SamplerPtr<Vector2Sampler> uv;
    ASSERT_EQ(openGeomParamSampler<V2fTPTraits>(m_settings, 0, m_props, "uv", 0, uv, &indices, &scope), 1);
    EXPECT_EQ(scope, int(kFacevaryingScope));
    ASSERT_TRUE(indices.valid());
    EXPECT_EQ(indices.getNumSamples(), 1);
    // Two values, although three indices refer to them: the count is that of the values, and
    // looking up through the indices is left to the caller.
    EXPECT_EQ(uv->getCount(), 2u);
    EXPECT_EQ(openGeomParamSampler<V2fTPTraits>(m_settings, 0, ICompoundProperty(), "uv", 0, uv), 0);
}

TEST(ReadArrayExtent, TakesOneToFourAndNothingElse) {
    struct Case {
        const char* text;
        int expected;
    };
    // A null text means that the key is not set at all. "4x" counts through its leading 4; 7 and 0
    // fall outside 1 to 4, "x" has no number, and the last one does not fit in 32 bits.
    const Case cases[] = {{nullptr, 1}, {"", 1},  {"3", 3}, {"4x", 4},
                          {"7", 0},     {"x", 0}, {"0", 0}, {"99999999999", 0}};
    for (const Case& c : cases) {
        PropertyHeader h;
        if (c.text) h.metaData.set("arrayExtent", c.text);
        EXPECT_EQ(readArrayExtent(h), c.expected) << (c.text ? c.text : "absent");
    }
}

TEST(SamplerPtr, TheLastReferenceDeletesTheSampler) {
    struct Counted : ScalarSampler {
        int* deleted;
        explicit Counted(int* d) : deleted(d) {}
        ~Counted() override { ++*deleted; }
        uint64_t getCount() const override { return 0; }
        float getValue(int32_t) const override { return 0; }
    };
    // Declared before a, so that it outlives the samplers that write to it on destruction.
    int deleted = 0;
    SamplerPtr<ScalarSampler> a;
    a.reset(new Counted(&deleted));
    {
        SamplerPtr<ScalarSampler> b = a;
        // a lets go of the first sampler, taking its count from 2 to 1; b still holds it, so
        // nothing is deleted until b leaves the scope.
        a.reset(new Counted(&deleted));
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
    a.release();
    EXPECT_EQ(deleted, 2);
}

}  // namespace
