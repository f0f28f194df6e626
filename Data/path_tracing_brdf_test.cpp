// The surface model: GGX sampling matches its density, lobes never reflect more than
// arrives, and the sampled throughput agrees with the evaluated lobes.
#include "Data/path_tracing_brdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Data/record_builders_test.h"

namespace nebx::kernels {
namespace {

Vec3 outgoing(float thetaDegrees) {
    const float t = thetaDegrees * kPi / 180;
    return {std::sin(t), 0, std::cos(t)};
}

// Integrates g over the upper hemisphere with a midpoint grid in (cos theta, phi).
template <class G>
double hemisphere(G&& g, int n = 256) {
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            const float c = (i + 0.5f) / n, phi = kPi * (j + 0.5f) / n;
            const float s = std::sqrt(1 - c * c);
            sum += g(Vec3{s * std::cos(phi), s * std::sin(phi), c});
        }
    return sum * (2 * kPi) / (2.0 * n * n);
}

// The same with a midpoint grid in (theta, phi), finer about the pole, where a sharp lobe about
// the normal lies.
template <class G>
double hemisphereByAngle(G&& g, int n) {
    double sum = 0;
    const double dTheta = 0.5 * kPi / n, dPhi = kPi / n;
    for (int i = 0; i < n; ++i) {
        const float theta = float((i + 0.5) * dTheta), s = std::sin(theta), c = std::cos(theta);
        for (int j = 0; j < 2 * n; ++j) {
            const float phi = float((j + 0.5) * dPhi);
            sum += g(Vec3{s * std::cos(phi), s * std::sin(phi), c}) * s;
        }
    }
    return sum * dTheta * dPhi;
}

struct GGXCase {
    float alpha, theta;
};

class GGXTest : public ::testing::TestWithParam<GGXCase> {};

TEST_P(GGXTest, SampledDirectionsFollowTheDensityAndReflectNoMoreThanArrives) {
    const GGXCase k = GetParam();
    const Vec3 wo = outgoing(k.theta);
    // The density over the hemisphere is the share of samples that stay above it.
    const double mass = hemisphere([&](const Vec3& wi) { return ggxReflectionPdf(wo, wi, k.alpha); });
    Rng rng(7, 11);
    int above = 0;
    const int n = 20000;
    double meanWeight = 0;
    for (int i = 0; i < n; ++i) {
        GGXDirParams p{{wo.x, wo.y, wo.z}, k.alpha, {rng.next(), rng.next()}, {}, 0};
        evalGGXDir(p);
        if (p.wi[2] <= 0) continue;
        ++above;
        GGXBRDFParams b{{wo.x, wo.y, wo.z}, {p.wi[0], p.wi[1], p.wi[2]}, k.alpha, 0, 0};
        evalGGXBRDF(b);
        EXPECT_NEAR(b.pdf, p.pdf, 1e-3f * std::fmax(1.0f, p.pdf));
        meanWeight += b.value * p.wi[2] / b.pdf;
    }
    EXPECT_NEAR(mass, double(above) / n, 0.02);
    EXPECT_LE(mass, 1.0 + 1e-3);
    // The lobe's albedo: the mean sample weight, and the integral, agree and stay below 1.
    const double albedo = hemisphere([&](const Vec3& wi) { return ggxReflection(wo, wi, k.alpha) * wi.z; });
    EXPECT_NEAR(meanWeight / n, albedo, 0.02);
    EXPECT_LE(albedo, 1.0 + 1e-3);
    // Single scattering loses energy at high roughness, never most of it.
    EXPECT_GT(albedo, 0.35);
}

// evalSurface works a glossy lobe's value and density out together: they must be what the
// lobe's own functions give, for the reflection's lobe and the coat's, over directions above
// and below the surface. Bit for bit: both are the same IEEE operations in the same order, so a
// rewrite that is equal only on paper (the value from the density, say) changes the images and
// fails here.
TEST_P(GGXTest, SurfaceEvaluatesAGlossyLobeAsItsOwnFunctionsDo) {
    const GGXCase k = GetParam();
    const Vec3 wo = outgoing(k.theta);
    for (uint32_t lobe : {kLobeSpecular, kLobeCoat}) {
        SCOPED_TRACE(lobe == kLobeSpecular ? "reflection" : "coat");
        SurfaceLobes l;
        l.weight[lobe] = {0.9f, 0.6f, 0.3f};
        l.probability[lobe] = 0.75f;
        l.alpha[lobe] = k.alpha;
        Rng rng(5, 17);
        for (int i = 0; i < 64; ++i) {
            const Vec3 wi =
                cosineHemisphereDirection(rng.next(), rng.next()) * Vec3{1, 1, i % 2 ? 1.0f : -1.0f};
            Vec3 value;
            float pdf;
            evalSurface(l, wo, wi, value, pdf);
            const float f = wi.z > 0 ? ggxReflection(wo, wi, k.alpha) * wi.z : 0.0f;
            const float expectedPdf = wi.z > 0 ? 0.75f * ggxReflectionPdf(wo, wi, k.alpha) : 0.0f;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(value[c], l.weight[lobe][c] * f) << i;
            EXPECT_EQ(pdf, expectedPdf) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lobes, GGXTest,
                         ::testing::Values(GGXCase{0.1f, 0}, GGXCase{0.1f, 60}, GGXCase{0.4f, 30},
                                           GGXCase{0.4f, 75}, GGXCase{0.8f, 0}, GGXCase{0.8f, 80}));

TEST(Fresnel, DielectricAtNormalIncidenceAndUnderTotalReflection) {
    const struct {
        float cosI, eta, want;
    } cases[] = {{1, 1.5f, 0.04f}, {1, 1.0f, 0}, {1, 1 / 1.5f, 0.04f}, {0.2f, 1 / 1.5f, 1}, {0, 1.5f, 1}};
    for (const auto& k : cases)
        EXPECT_NEAR(fresnelDielectric(k.cosI, k.eta), k.want, 1e-4f) << k.cosI << ", " << k.eta;
}

// Under the Fresnel IOR lock the record holds the index as its refraction's (the reflection's
// keeps the default 1.6): the Fresnel term and the refraction both take that one.
TEST(Fresnel, IndexUnderTheLockIsTheRefractions) {
    const struct {
        uint32_t flags;
        float reflectionIOR, refractionIOR, wantIor, wantRefrIor;
    } cases[] = {
        {kBRDFFresnel | kBRDFFresnelIORLock, 1.6f, 3.0f, 3.0f, 3.0f},
        {kBRDFFresnel | kBRDFFresnelIORLock | kBRDFRefraction, 1.6f, 1.33f, 1.33f, 1.33f},
        {kBRDFFresnel, 2.5f, 1.33f, 2.5f, 1.33f},
        {kBRDFFresnel | kBRDFRefraction, 2.5f, 1.33f, 2.5f, 1.33f},
        {kBRDFFresnel | kBRDFFresnelIORLock, 1.6f, 0.0f, 1.6f, 1.6f},
    };
    for (const auto& k : cases) {
        HLSLBRDFData b = testing::brdfRecord({0, 0, 0}, {1, 1, 1});
        b.flags |= k.flags;
        b.reflectionIOR.value[0] = k.reflectionIOR;
        b.refractionIOR.value[0] = k.refractionIOR;
        const SurfaceParams s = surfaceParams(b, testing::defaultFrameConstants());
        EXPECT_FLOAT_EQ(s.ior, k.wantIor) << k.flags << ", " << k.refractionIOR;
        EXPECT_FLOAT_EQ(s.refrIor, k.wantRefrIor) << k.flags << ", " << k.refractionIOR;
    }
}

// A material's colours out of range (negative, above 1 for the refraction, NaN or infinite,
// from a file or a texture) give lobes of no negative and no unnumbered weight, odds that add
// up to one and no negative emission: a negative diffuse took light from what lay around it.
TEST(SurfaceColours, OutOfRangeColoursGiveNoNegativeOrUnnumberedLight) {
    const float nan = std::nanf(""), inf = INFINITY;
    const struct {
        const char* name;
        testing::V3 diffuse, reflection, refraction, coat, emission;
    } cases[] = {
        {"negative diffuse", {-1, 0.5f, 0.5f}, {}, {}, {}, {}},
        {"negative reflection", {0.5f, 0.5f, 0.5f}, {-2, 1, 1}, {}, {}, {}},
        {"refraction above 1", {0.5f, 0.5f, 0.5f}, {}, {2, 2, 2}, {}, {}},
        {"negative refraction", {0.5f, 0.5f, 0.5f}, {}, {-1, 1, 1}, {}, {}},
        {"negative coat", {0.5f, 0.5f, 0.5f}, {}, {}, {-1, 0.5f, 0.5f}, {}},
        {"negative emission", {0.5f, 0.5f, 0.5f}, {}, {}, {}, {-5, 1, 1}},
        {"NaN diffuse", {nan, 0.5f, 0.5f}, {1, 1, 1}, {}, {}, {nan, 0, 0}},
        {"infinite diffuse", {inf, 0.5f, 0.5f}, {}, {}, {}, {inf, 0, 0}},
    };
    auto usable = [](const Vec3& c) {
        for (float v : {c.x, c.y, c.z})
            if (!(v >= 0.0f && std::isfinite(v))) return false;
        return true;
    };
    for (const auto& c : cases) {
        HLSLBRDFData b = testing::brdfRecord(c.diffuse, c.reflection, c.emission);
        b.flags |= kBRDFReflection | kBRDFFresnel;
        const float refraction[3] = {c.refraction.x, c.refraction.y, c.refraction.z},
                    coat[3] = {c.coat.x, c.coat.y, c.coat.z};
        for (int k = 0; k < 3; ++k) {
            b.refractionColor.value[k] = refraction[k];
            b.coatColor.value[k] = coat[k];
        }
        if (refraction[0] != 0) b.flags |= kBRDFRefraction;
        if (coat[0] != 0) {
            b.flags |= kBRDFCoat;
            b.coatAmount.value[0] = 1;
        }
        const SurfaceParams s = surfaceParams(b, testing::defaultFrameConstants());
        EXPECT_TRUE(usable(s.emission)) << c.name;
        for (float theta : {0.0f, 60.0f})
            for (bool front : {true, false}) {
                const SurfaceLobes l = surfaceLobes(s, outgoing(theta), front);
                float odds = 0;
                for (uint32_t k = 0; k < kLobeCount; ++k) {
                    EXPECT_TRUE(usable(l.weight[k])) << c.name << ", lobe " << k << ", " << theta;
                    odds += l.probability[k];
                }
                EXPECT_NEAR(odds, 1.0f, 1e-5f) << c.name << ", " << theta;
            }
    }
}

struct MaterialCase {
    const char* name;
    void (*setUp)(HLSLBRDFData&);
    bool lobesFixed = false;  // the same lobes at every angle and on both sides
};

class SurfaceTest : public ::testing::TestWithParam<MaterialCase> {};

// Lobe weights add up to at most one in every channel, and the sampled throughput of the
// lobes that light sampling evaluates averages to their evaluated albedo.
TEST_P(SurfaceTest, ConservesEnergyAndSamplesWhatItEvaluates) {
    HLSLBRDFData b = testing::brdfRecord({0.8f, 0.5f, 0.2f});
    GetParam().setUp(b);
    const FrameConstants o = testing::defaultFrameConstants();
    const SurfaceParams s = surfaceParams(b, o);
    for (float theta : {0.0f, 40.0f, 80.0f}) {
        const Vec3 wo = outgoing(theta);
        const SurfaceLobes l = surfaceLobes(s, wo, true);
        Vec3 total;
        float p = 0;
        for (uint32_t k = 0; k < kLobeCount; ++k) {
            total += l.weight[k];
            p += l.probability[k];
        }
        EXPECT_LE(maxComponent(total), 1.0f + 1e-5f) << theta;
        EXPECT_NEAR(p, 1.0f, 1e-5f) << theta;

        const double evaluated = hemisphere([&](const Vec3& wi) {
            Vec3 f;
            float pdf;
            evalSurface(l, wo, wi, f, pdf);
            return double(f.x);
        });
        Rng rng(3, uint32_t(theta));
        double sampled = 0, all = 0;
        const int n = 40000;
        for (int i = 0; i < n; ++i) {
            const SurfaceSample ss = sampleSurface(l, wo, rng.next(), rng.next(), rng.next());
            if (!ss.valid) continue;
            all += ss.throughput.x;
            if (!ss.sampledOnly) sampled += ss.throughput.x;
        }
        EXPECT_NEAR(sampled / n, evaluated, 0.02 + 0.02 * evaluated) << theta;
        EXPECT_LE(all / n, 1.0 + 0.02) << theta;
    }
}

// The kernel keeps a surface's lobes once where they hold for every direction: they must
// then be the ones worked out at any angle, on either side.
TEST_P(SurfaceTest, LobesSaidToHoldForEveryDirectionDo) {
    HLSLBRDFData b = testing::brdfRecord({0.8f, 0.5f, 0.2f});
    GetParam().setUp(b);
    const SurfaceParams s = surfaceParams(b, testing::defaultFrameConstants());
    EXPECT_EQ(!lobesVaryWithDirection(s), GetParam().lobesFixed);
    const SurfaceLobes once = surfaceLobes(s, Vec3{0, 0, 1}, true);
    float largestChange = 0;
    for (float theta : {0.0f, 40.0f, 80.0f, 89.0f})
        for (bool front : {true, false}) {
            const SurfaceLobes l = surfaceLobes(s, outgoing(theta), front);
            for (uint32_t k = 0; k < kLobeCount; ++k) {
                const Vec3 d = l.weight[k] - once.weight[k];
                largestChange =
                    std::fmax(largestChange, maxComponent({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}));
                largestChange = std::fmax(largestChange, std::fabs(l.probability[k] - once.probability[k]));
                largestChange = std::fmax(largestChange, std::fabs(l.alpha[k] - once.alpha[k]));
                if (l.sampledOnly[k] != once.sampledOnly[k]) largestChange = 1;
            }
            largestChange = std::fmax(largestChange, std::fabs(l.eta - once.eta));
        }
    if (GetParam().lobesFixed)
        EXPECT_EQ(largestChange, 0.0f);
    else
        EXPECT_GT(largestChange, 1e-3f);
}

// A mirror's or a refraction's direction is bent only when it leaves on the wrong side of its
// facet: one on its side, however grazing (a flat mirror seen along its plane), comes back as it
// is, so flat-shaded surfaces render as they did; one across is lifted just past the plane, its
// part along the plane kept.
TEST(FacetSide, OnlyADirectionAcrossTheFacetIsBent) {
    const Vec3 n = normalize(Vec3{0.3f, -0.2f, 0.9f}), along = normalize(cross(n, Vec3{1, 0, 0}));
    const struct {
        float cosToFacet;  // of wi to n, the facet's normal on the side the ray came from
        bool transmitted, bent;
    } cases[] = {{0.5f, false, false}, {5e-4f, false, false}, {1e-5f, false, false}, {-1e-5f, false, true},
                 {-0.4f, false, true}, {-0.5f, true, false},  {-5e-4f, true, false}, {-1e-5f, true, false},
                 {1e-5f, true, true},  {0.4f, true, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.cosToFacet << (k.transmitted ? " transmitted" : " reflected"));
        const float c = k.cosToFacet;
        const Vec3 wi = n * c + along * std::sqrt(1 - c * c);
        const Vec3 out = keepOnFacetSide(wi, n, k.transmitted);
        if (!k.bent) {
            EXPECT_TRUE(out.x == wi.x && out.y == wi.y && out.z == wi.z);
            continue;
        }
        const float side = k.transmitted ? -dot(out, n) : dot(out, n);
        EXPECT_GT(side, 5e-4f);
        EXPECT_LT(side, 2e-3f);
        EXPECT_NEAR(length(out), 1.0f, 1e-5f);
        EXPECT_GT(dot(out, along), 0.999f * std::sqrt(1 - c * c));
    }
}

// A glossy lobe about a shading normal tilted from its facet folds what crosses the facet's
// plane back over it. Its samples then stay on the facet's side, they are spread as the density
// that the light-sampling road evaluates says (the share of samples in each patch of the
// facet's hemisphere is the density's integral over it, near the plane and across the fold
// alike), their mean weight is the evaluated albedo, and that is the unfolded lobe's: nothing
// is lost to the fold or gained by it.
TEST(FacetFold, SamplesFollowTheDensityThatLightSamplingEvaluates) {
    const struct {
        float alpha, theta, tilt;  // the facet's normal tilted by `tilt` degrees towards wo
        float diffuse;             // the diffuse lobe's share of the mixture
    } cases[] = {{0.04f, 75, 20, 0}, {0.16f, 80, 15, 0}, {0.16f, 60, 35, 0.3f}, {0.4f, 85, 10, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "alpha " << k.alpha << ", wo at " << k.theta << ", tilt " << k.tilt);
        const Vec3 wo = outgoing(k.theta), facet = outgoing(k.tilt);
        SurfaceLobes l;
        l.weight[kLobeSpecular] = {0.9f, 0.9f, 0.9f};
        l.alpha[kLobeSpecular] = k.alpha;
        l.probability[kLobeSpecular] = 1 - k.diffuse;
        l.weight[kLobeDiffuse] = {k.diffuse, k.diffuse, k.diffuse};
        l.probability[kLobeDiffuse] = k.diffuse;
        // Patches of the facet's hemisphere: bands of equal solid angle by quarters of its azimuth.
        constexpr int kBands = 8, kQuarters = 4;
        const Frame onFacet(facet);
        auto patch = [&](const Vec3& w) {
            const Vec3 f = onFacet.toLocal(w);
            const int band = std::min(kBands - 1, int(std::fmax(f.z, 0.0f) * kBands));
            const float turn = std::atan2(f.y, f.x) / (2 * kPi) + 0.5f;
            return band * kQuarters + std::min(kQuarters - 1, int(turn * kQuarters));
        };
        auto folded = [&](const Vec3& wi, bool density) {
            Vec3 f;
            float pdf;
            evalSurface(l, wo, wi, f, pdf, facet);
            return double(density ? pdf : f.x);
        };
        // A fine grid: the sharpest lobe spans a few degrees.
        const double albedo = hemisphere([&](const Vec3& wi) { return folded(wi, false); }, 1024);
        const double mass = hemisphere([&](const Vec3& wi) { return folded(wi, true); }, 1024);
        const double unfolded = hemisphere(
            [&](const Vec3& wi) {
                Vec3 f;
                float pdf;
                evalSurface(l, wo, wi, f, pdf);
                return double(f.x);
            },
            1024);
        // Folded, the lobes keep the albedo they have unfolded over the shading hemisphere.
        EXPECT_NEAR(albedo, unfolded, 2e-3 + 2e-3 * unfolded);
        double expected[kBands * kQuarters] = {};
        hemisphere([&](const Vec3& v) {
            const Vec3 wi = onFacet.toWorld(v);
            expected[patch(wi)] += folded(wi, true);
            return 0.0;
        });
        for (double& e : expected) e *= (2 * kPi) / (2.0 * 256 * 256);

        Rng rng(9, uint32_t(k.theta * 10 + k.tilt));
        const int n = 200000;
        int count[kBands * kQuarters] = {}, valid = 0;
        double weight = 0;
        for (int i = 0; i < n; ++i) {
            const SurfaceSample s = sampleSurface(l, wo, rng.next(), rng.next(), rng.next(), facet);
            if (!s.valid) continue;
            ++valid;
            weight += s.throughput.x;
            // The diffuse lobe is not folded: its directions about the shading normal may cross.
            if (k.diffuse == 0) ASSERT_GE(dot(s.wi, facet), -1e-6f) << i;
            Vec3 f;
            float pdf;
            evalSurface(l, wo, s.wi, f, pdf, facet);
            ASSERT_NEAR(pdf, s.pdf, 1e-5f * s.pdf) << i;
            ASSERT_NEAR(s.throughput.x, f.x / pdf, 1e-5f * s.throughput.x) << i;
            if (dot(s.wi, facet) >= 0) ++count[patch(s.wi)];
        }
        EXPECT_NEAR(double(valid) / n, mass, 0.01);
        for (int b = 0; b < kBands * kQuarters; ++b) {
            const double share = double(count[b]) / n, want = expected[b];
            EXPECT_NEAR(share, want, 0.002 + 4 * std::sqrt(want / n)) << "patch " << b;
        }
        EXPECT_NEAR(weight / n, albedo, 0.01 + 0.01 * albedo);
    }
}

// A facet in the shading plane, as a flat-shaded mesh's is but for rounding, folds nothing: the
// facet the kernel hands the lobes is the shading normal itself, and the lobes sample and
// evaluate as they do without a facet, bit for bit.
TEST(FacetFold, AFacetInTheShadingPlaneFoldsNothing) {
    const Vec3 ns = normalize(Vec3{0.3f, -0.2f, 0.9f});
    const Frame frame(ns);
    const Vec3 nearly = normalize(ns + normalize(cross(ns, Vec3{1, 0, 0})) * 1e-4f);
    for (const Vec3& ng : {ns, nearly}) {
        const Vec3 f = facetInShadingFrame(frame, ng);
        EXPECT_TRUE(f.x == 0 && f.y == 0 && f.z == 1) << f.x << ", " << f.y << ", " << f.z;
    }
    const Vec3 tilted = facetInShadingFrame(frame, normalize(ns + Vec3{0, 0.1f, 0}));
    EXPECT_LT(tilted.z, 0.999f);
    EXPECT_NEAR(length(tilted), 1.0f, 1e-6f);
}

// White glass of index 1.5 with a Fresnel mirror, smooth.
void clearGlass(HLSLBRDFData& b) {
    b.flags |= kBRDFReflection | kBRDFFresnel | kBRDFRefraction;
    for (float& v : b.reflection.value) v = 1;
    for (float& v : b.refractionColor.value) v = 1;
    b.refractionIOR.value[0] = 1.5f;
}

INSTANTIATE_TEST_SUITE_P(
    Materials, SurfaceTest,
    ::testing::Values(MaterialCase{"Diffuse", [](HLSLBRDFData&) {}, true},
                      MaterialCase{"DiffuseWithFresnelButNoReflection",
                                   [](HLSLBRDFData& b) { b.flags |= kBRDFFresnel; }, true},
                      MaterialCase{"GlossyWithoutFresnel",
                                   [](HLSLBRDFData& b) {
                                       b.flags |= kBRDFReflection;
                                       for (float& v : b.reflection.value) v = 0.5f;
                                       b.reflectionGlossiness.value[0] = 0.6f;
                                   },
                                   true},
                      MaterialCase{"GlossyFresnel",
                                   [](HLSLBRDFData& b) {
                                       b.flags |= kBRDFReflection | kBRDFFresnel;
                                       for (float& v : b.reflection.value) v = 1;
                                       b.reflectionGlossiness.value[0] = 0.6f;
                                   }},
                      MaterialCase{"RoughMetal",
                                   [](HLSLBRDFData& b) {
                                       b.flags |= kBRDFReflection | kBRDFUseRoughness;
                                       for (float& v : b.reflection.value) v = 1;
                                       b.reflectionGlossiness.value[0] = 0.5f;
                                       b.metalness.value[0] = 1;
                                   }},
                      MaterialCase{"Coated",
                                   [](HLSLBRDFData& b) {
                                       b.flags |= kBRDFCoat;
                                       b.coatAmount.value[0] = 1;
                                       b.coatGlossiness.value[0] = 0.7f;
                                       for (float& v : b.coatColor.value) v = 0.9f;
                                   }},
                      MaterialCase{"Glass", clearGlass},
                      MaterialCase{"FrostedGlass",
                                   [](HLSLBRDFData& b) {
                                       clearGlass(b);
                                       b.refractionGlossiness.value[0] = 0.5f;
                                   }}),
    [](const ::testing::TestParamInfo<MaterialCase>& i) { return std::string(i.param.name); });

// Clear glass of index 1.5 whose refraction is rough under a clear mirror splits the light as a
// rough interface does, by each microfacet's Fresnel term, from outside and from inside. The
// mirror's samples weigh on average what that term does over the visible normals; the refracted
// ones what the microfacet refraction integrates to over the far side (with the Jacobian of the
// refracted half vector and the |i.m||o.m| / (|i.n||o.n|) factor), and they spread over it as
// that density says. Together they reflect and pass no more than arrives, and at low roughness
// nearly all of it. Past the critical angle inside, microfacets tilted towards wo still let
// part of the light out (the shading normal's term gave it all to the mirror).
TEST(RoughRefraction, SplitsTheLightByEachMicrofacetsFresnelTerm) {
    const struct {
        float alpha, theta;
        bool front;
        float least;  // the least the two together keep
    } cases[] = {{0.04f, 30, true, 0.995f}, {0.16f, 0, true, 0.99f},   {0.16f, 75, true, 0.98f},
                 {0.36f, 60, true, 0.9f},   {0.16f, 20, false, 0.98f}, {0.04f, 45, false, 0.99f},
                 {0.16f, 50, false, 0.96f}, {0.16f, 70, false, 0.96f}, {0.36f, 60, false, 0.85f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "alpha " << k.alpha << ", wo at " << k.theta << (k.front ? " outside" : " inside"));
        HLSLBRDFData b = testing::brdfRecord({0, 0, 0});
        clearGlass(b);
        b.refractionGlossiness.value[0] = 1 - std::sqrt(k.alpha);
        const SurfaceParams s = surfaceParams(b, testing::defaultFrameConstants());
        const Vec3 wo = outgoing(k.theta);
        const SurfaceLobes l = surfaceLobes(s, wo, k.front);
        ASSERT_NEAR(l.alpha[kLobeRefraction], k.alpha, 1e-5f);
        const float eta = l.eta, a = k.alpha;
        // The mirror's share: the Fresnel term's mean over the visible normals.
        const double mirror = hemisphereByAngle(
            [&](const Vec3& m) {
                return double(ggxG1(wo.z, a) * maxf(0.0f, dot(wo, m)) * ggxD(m.z, a) / wo.z *
                              fresnelDielectric(dot(wo, m), eta));
            },
            1024);
        // The refraction into wi (on the far side) through the half vector it and wo refract by:
        // its density and the weight it carries.
        auto refracted = [&](const Vec3& up, bool density) {
            const Vec3 wi{up.x, up.y, -up.z};
            Vec3 h = normalize(wo + wi * eta);
            if (h.z < 0) h = -h;
            const float om = dot(wo, h), im = dot(wi, h);
            if (om <= 0 || im >= 0) return 0.0;
            const float d = eta * im + om;
            const float toWi = eta * eta * std::fabs(im) / (d * d);  // d(half vector) / d(wi)
            const float pdf =
                (1 - fresnelDielectric(om, eta)) * ggxG1(wo.z, a) * om * ggxD(h.z, a) / wo.z * toWi;
            return double(density ? pdf : pdf * ggxG1(up.z, a));
        };
        const double passed = hemisphereByAngle([&](const Vec3& up) { return refracted(up, false); }, 1024);
        constexpr int kBands = 8;
        double expected[kBands] = {};
        for (int band = 0; band < kBands; ++band)
            expected[band] = hemisphereByAngle(
                [&](const Vec3& up) {
                    return std::min(kBands - 1, int(up.z * kBands)) == band ? refracted(up, true) : 0.0;
                },
                512);

        Rng rng(13, uint32_t(k.theta * 10 + k.alpha * 100));
        const int n = 200000;
        int count[kBands] = {};
        double reflectedWeight = 0, passedWeight = 0;
        for (int i = 0; i < n; ++i) {
            const SurfaceSample ss = sampleSurface(l, wo, rng.next(), rng.next(), rng.next());
            if (!ss.valid) continue;
            if (!ss.transmitted) {
                reflectedWeight += ss.throughput.x;
                continue;
            }
            passedWeight += ss.throughput.x;
            ++count[std::min(kBands - 1, int(-ss.wi.z * kBands))];
        }
        EXPECT_GT(passed, 0.01) << "some light passes";
        EXPECT_NEAR(reflectedWeight / n, mirror, 0.004 + 0.01 * mirror) << "reflected";
        EXPECT_NEAR(passedWeight / n, passed, 0.004 + 0.01 * passed) << "passed";
        for (int band = 0; band < kBands; ++band)
            EXPECT_NEAR(double(count[band]) / n, expected[band], 0.002 + 4 * std::sqrt(expected[band] / n))
                << "band " << band;
        const double kept = (reflectedWeight + passedWeight) / n;
        EXPECT_LE(kept, 1.005);
        EXPECT_GE(kept, k.least);
    }
}

}  // namespace
}  // namespace nebx::kernels
