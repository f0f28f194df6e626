#include "Data/path_tracing_brdf.h"

#include <cmath>
#include <initializer_list>

#include "Data/records/frame_constants.h"

namespace nebx::kernels {

namespace {

constexpr float kMinAlpha = 1e-4f;

// The cosine to the facet's plane a direction across it is bent to: clear of the plane, so
// that it leaves on its side, and within a tenth of a degree of it.
constexpr float kFacetSideCos = 1e-3f;
// The least cosine of a tilted shading normal to the viewer: enough for the lobes to see wo
// above the surface.
constexpr float kFacingCos = 1e-2f;
// The cosine between a facet's normal and the shading normal above which the two count as one
// (within a tenth of a degree): a flat-shaded facet's, which rounding leaves a hair apart.
constexpr float kFlatFacetCos = 1.0f - 1e-6f;

Vec3 reflectLocal(const Vec3& w, const Vec3& m) { return m * (2.0f * dot(w, m)) - w; }

// Refracts wo (pointing away, on the side of m) through m with eta = n_t / n_i; false under
// total internal reflection.
bool refractLocal(const Vec3& wo, const Vec3& m, float eta, Vec3& wi) {
    const float cosO = dot(wo, m);
    const float inv = 1.0f / eta;
    const float sin2T = inv * inv * maxf(0.0f, 1.0f - cosO * cosO);
    if (sin2T >= 1.0f) return false;
    const float cosT = std::sqrt(1.0f - sin2T);
    wi = -wo * inv + m * (inv * cosO - cosT);
    return true;
}

float roughnessOf(const BRDFInputValue& glossiness, bool useRoughness) {
    const float v = clamp01(glossiness.value[0]);
    return useRoughness ? v : 1.0f - v;
}

float alphaOf(float roughness) { return roughness * roughness; }

// A colour below zero (a file's negative value, a map or a texture that gives one) would
// reflect or emit negative light, taken from what lies around: it counts as black, as a NaN
// does; an infinite one (a file's 1e39) is held at 1e30, as a light's texels are, so that the
// lobes' weights and odds stay numbers.
float nonNegative(float c) {
    // Written as a max and a min (NaN fails the first test), which compile without a branch.
    const float positive = 0.0f < c ? c : 0.0f;
    return positive < 1e30f ? positive : 1e30f;
}
Vec3 nonNegative(const Vec3& c) { return {nonNegative(c.x), nonNegative(c.y), nonNegative(c.z)}; }

}  // namespace

float ggxD(float cosH, float alpha) {
    if (cosH <= 0) return 0;
    const float a2 = alpha * alpha;
    const float d = cosH * cosH * (a2 - 1.0f) + 1.0f;
    return a2 / (kPi * d * d);
}

float ggxG1(float cosV, float alpha) {
    if (cosV <= 0) return 0;
    const float a2 = alpha * alpha;
    return 2.0f * cosV / (cosV + std::sqrt(a2 + (1.0f - a2) * cosV * cosV));
}

Vec3 ggxSampleVisibleNormal(const Vec3& wo, float alpha, float u1, float u2) {
    // Stretch, sample the projected hemisphere, unstretch (Heitz 2018).
    const Vec3 v = normalize(Vec3{alpha * wo.x, alpha * wo.y, wo.z});
    const float lensq = v.x * v.x + v.y * v.y;
    const Vec3 t1 = lensq > 0 ? Vec3{-v.y, v.x, 0} / std::sqrt(lensq) : Vec3{1, 0, 0};
    const Vec3 t2 = cross(v, t1);
    const float r = std::sqrt(u1);
    float sinPhi, cosPhi;
    sinCosTurns(u2, sinPhi, cosPhi);
    const float p1 = r * cosPhi;
    float p2 = r * sinPhi;
    const float s = 0.5f * (1.0f + v.z);
    p2 = (1.0f - s) * std::sqrt(maxf(0.0f, 1.0f - p1 * p1)) + s * p2;
    const Vec3 n = t1 * p1 + t2 * p2 + v * std::sqrt(maxf(0.0f, 1.0f - p1 * p1 - p2 * p2));
    return normalize(Vec3{alpha * n.x, alpha * n.y, maxf(1e-6f, n.z)});
}

float ggxReflectionPdf(const Vec3& wo, const Vec3& wi, float alpha) {
    if (wo.z <= 0 || wi.z <= 0) return 0;
    const Vec3 h = normalize(wo + wi);
    return ggxG1(wo.z, alpha) * ggxD(h.z, alpha) / (4.0f * wo.z);
}

float ggxReflection(const Vec3& wo, const Vec3& wi, float alpha) {
    if (wo.z <= 0 || wi.z <= 0) return 0;
    const Vec3 h = normalize(wo + wi);
    return ggxD(h.z, alpha) * ggxG1(wo.z, alpha) * ggxG1(wi.z, alpha) / (4.0f * wo.z * wi.z);
}

float fresnelDielectric(float cosI, float eta) {
    cosI = clamp01(cosI);
    const float sin2T = (1.0f - cosI * cosI) / (eta * eta);
    if (sin2T >= 1.0f) return 1.0f;
    const float cosT = std::sqrt(1.0f - sin2T);
    const float rs = (cosI - eta * cosT) / (cosI + eta * cosT);
    const float rp = (eta * cosI - cosT) / (eta * cosI + cosT);
    return 0.5f * (rs * rs + rp * rp);
}

Vec3 fresnelSchlick(const Vec3& f0, float cosI) {
    const float m = 1.0f - clamp01(cosI);
    const float m5 = m * m * m * m * m;
    return f0 + (Vec3{1, 1, 1} - f0) * m5;
}

void evalGGXDir(GGXDirParams& p) {
    const Vec3 wo(p.wo);
    const float alpha = maxf(p.alpha, kMinAlpha);
    const Vec3 m = ggxSampleVisibleNormal(wo, alpha, p.u[0], p.u[1]);
    const Vec3 wi = reflectLocal(wo, m);
    p.wi[0] = wi.x;
    p.wi[1] = wi.y;
    p.wi[2] = wi.z;
    p.pdf = ggxReflectionPdf(wo, wi, alpha);
}

void evalGGXBRDF(GGXBRDFParams& p) {
    const Vec3 wo(p.wo), wi(p.wi);
    const float alpha = maxf(p.alpha, kMinAlpha);
    p.value = ggxReflection(wo, wi, alpha);
    p.pdf = ggxReflectionPdf(wo, wi, alpha);
}

namespace {
// ggxReflection and ggxReflectionPdf of one pair of directions, with the half vector, D and
// G1 of wo worked out once: the same operations on the same values, so the same results.
float ggxReflectionAndPdf(const Vec3& wo, const Vec3& wi, float alpha, float& pdf) {
    pdf = 0;
    if (wo.z <= 0 || wi.z <= 0) return 0;
    const Vec3 h = normalize(wo + wi);
    const float dg = ggxD(h.z, alpha) * ggxG1(wo.z, alpha);
    pdf = dg / (4.0f * wo.z);
    return dg * ggxG1(wi.z, alpha) / (4.0f * wo.z * wi.z);
}
}  // namespace

namespace {
// The mirror's weight and what it leaves the refraction and the diffuse for Fresnel term f.
struct SplitWeights {
    Vec3 specular, rest;
};
SplitWeights splitWeights(const FresnelSplit& d, float f) {
    const Vec3 fs = lerp(d.reflection * f, d.schlick, d.metalness);
    const Vec3 left{maxf(0.0f, 1.0f - fs.x), maxf(0.0f, 1.0f - fs.y), maxf(0.0f, 1.0f - fs.z)};
    return {d.base * fs, d.base * left * (1.0f - d.metalness)};
}

// A lobe's share of the picks: its weight's luminance, and a little for a colour of no
// luminance.
float pickShare(const Vec3& weight) {
    const float p = maxf(0.0f, luminance(weight));
    return maxComponent(weight) > 0 && p <= 0 ? 1e-4f : p;
}

// The dielectric Fresnel term of the lobes' interface at cosine cosI: a thin wall's is that of a
// thin pane, its two faces' reflections with the light between them, 2R / (1 + R).
float interfaceFresnel(const SurfaceLobes& l, float cosI) {
    const float r = fresnelDielectric(cosI, l.eta);
    return l.thinWalled ? 2.0f * r / (1.0f + r) : r;
}
}  // namespace

SurfaceParams surfaceParams(const HLSLBRDFData& b, const FrameConstants& o) {
    SurfaceParams s;
    const bool useRoughness = b.flags & kBRDFUseRoughness;
    s.diffuse = nonNegative(Vec3(b.diffuse.value));
    s.reflection =
        (o.enableRefl || !(b.flags & kBRDFReflection)) ? nonNegative(Vec3(b.reflection.value)) : Vec3{};
    // The options' minimum reflection glossiness caps the reflection's and the coat's roughness.
    const float maxReflRoughness = 1.0f - o.minReflGlossiness;
    s.reflAlpha = alphaOf(minf(roughnessOf(b.reflectionGlossiness, useRoughness), maxReflRoughness));
    s.refrAlpha = alphaOf(roughnessOf(b.refractionGlossiness, useRoughness));
    // With the lock the Fresnel term takes the refraction's index, which the record then
    // holds alone (its reflection index keeps the default).
    const bool iorLocked = b.flags & kBRDFFresnelIORLock;
    const float fresnelIor = (iorLocked ? b.refractionIOR : b.reflectionIOR).value[0];
    s.ior = fresnelIor > 0 ? fresnelIor : 1.6f;
    s.metalness = clamp01(b.metalness.value[0]);
    s.fresnel = b.flags & kBRDFFresnel;
    s.refractive = (b.flags & kBRDFRefraction) && o.enableRefr;
    s.refraction = s.refractive ? nonNegative(Vec3(b.refractionColor.value)) : Vec3{};
    s.refrIor = iorLocked ? s.ior : (b.refractionIOR.value[0] > 0 ? b.refractionIOR.value[0] : 1.0f);
    s.thinWalled = s.refractive && (b.flags & kBRDFThinWalled);
    s.coat = (b.flags & kBRDFCoat) && o.enableCoat;
    s.coatAmount = s.coat ? clamp01(b.coatAmount.value[0]) : 0.0f;
    s.coatColor = nonNegative(Vec3(b.coatColor.value));
    s.coatAlpha = alphaOf(minf(roughnessOf(b.coatGlossiness, useRoughness), maxReflRoughness));
    s.coatIor = b.coatIOR.value[0] > 0 ? b.coatIOR.value[0] : 1.6f;
    s.emission = nonNegative(Vec3(b.emission.value)) * o.emissionMult;
    s.doubleSided = b.flags & kBRDFDoubleSided;
    return s;
}

SurfaceLobes surfaceLobes(const SurfaceParams& s, const Vec3& wo, bool frontFace) {
    SurfaceLobes l;
    l.front = frontFace;
    const float cosO = clamp01(wo.z);
    Vec3 base{1, 1, 1};
    if (s.coatAmount > 0) {
        const float fc = s.coatAmount * fresnelDielectric(cosO, s.coatIor);
        l.weight[kLobeCoat] = Vec3{fc, fc, fc};
        l.alpha[kLobeCoat] = s.coatAlpha;
        base = lerp(Vec3{1, 1, 1}, s.coatColor, s.coatAmount) * (1.0f - fc);
    }
    // Inside a refractive object the indices swap; a thin wall has no inside.
    const float eta = s.refractive ? (frontFace || s.thinWalled ? s.refrIor : 1.0f / s.refrIor) : s.ior;
    l.eta = eta;
    l.thinWalled = s.thinWalled;
    const float fDielectric = s.fresnel || s.refractive ? interfaceFresnel(l, cosO) : 1.0f;
    l.split = {base, s.reflection, fresnelSchlick(s.diffuse, cosO), s.refraction, s.metalness};
    const SplitWeights split = splitWeights(l.split, fDielectric);
    l.weight[kLobeSpecular] = split.specular;
    l.alpha[kLobeSpecular] = s.reflAlpha;
    const Vec3 rest = split.rest;
    l.weight[kLobeRefraction] = rest * s.refraction;
    l.alpha[kLobeRefraction] = s.refrAlpha;
    // A refraction colour above 1 leaves the diffuse nothing, not less than nothing.
    l.weight[kLobeDiffuse] = rest * nonNegative(Vec3{1, 1, 1} - s.refraction) * s.diffuse;
    // Lobes are picked in proportion to their weights.
    float total = 0;
    for (uint32_t k = 0; k < kLobeCount; ++k) {
        l.probability[k] = pickShare(l.weight[k]);
        total += l.probability[k];
    }
    if (total > 0)
        for (float& p : l.probability) p /= total;
    l.sampledOnly[kLobeSpecular] = l.alpha[kLobeSpecular] < kDeltaAlpha;
    l.sampledOnly[kLobeCoat] = l.alpha[kLobeCoat] < kDeltaAlpha;
    l.sampledOnly[kLobeRefraction] = true;
    l.microfacetSplit =
        s.refractive && l.sampledOnly[kLobeSpecular] && l.alpha[kLobeRefraction] >= kDeltaAlpha;
    return l;
}

bool lobesVaryWithDirection(const SurfaceParams& s) {
    // wo reaches the weights only through cos(wo) in the coat's and the reflection's
    // Fresnel terms and in the metal's Schlick term; the side only through the refraction's
    // index. A reflection of exactly zero zeroes its Fresnel factor whatever the angle.
    const bool reflects = s.reflection.x != 0 || s.reflection.y != 0 || s.reflection.z != 0;
    return s.coatAmount > 0 || s.metalness != 0 || s.refractive || (s.fresnel && reflects);
}

Vec3 facetInShadingFrame(const Frame& frame, const Vec3& ngFacing) {
    const Vec3 f = frame.toLocal(ngFacing);
    return f.z >= kFlatFacetCos ? kShadingPlaneFacet : normalize(f);
}

void evalSurface(const SurfaceLobes& l, const Vec3& wo, const Vec3& wi, Vec3& value, float& pdf,
                 const Vec3& facet) {
    evalSurface(l, wo, wi, facet, 1.0f, 1.0f, value, pdf);
}

void evalSurface(const SurfaceLobes& l, const Vec3& wo, const Vec3& wi, const Vec3& facet,
                 float diffuseWeight, float specularWeight, Vec3& value, float& pdf) {
    value = {};
    pdf = 0;
    if (wi.z <= 0 || wo.z <= 0) return;
    if (l.probability[kLobeDiffuse] > 0) {
        value += l.weight[kLobeDiffuse] * (kInvPi * wi.z * diffuseWeight);
        pdf += l.probability[kLobeDiffuse] * wi.z * kInvPi;
    }
    // The glossy lobes' light across the facet's plane leaves folded back over it (a folded
    // direction lies higher above the shading plane than its image, so none ends below it).
    const float acrossFacet = dot(wi, facet);
    if (acrossFacet < 0) return;
    const Vec3 image = wi - facet * (2.0f * acrossFacet);
    for (uint32_t k : {kLobeSpecular, kLobeCoat}) {
        if (l.probability[k] <= 0 || l.sampledOnly[k]) continue;
        float lobePdf;
        float f = ggxReflectionAndPdf(wo, wi, l.alpha[k], lobePdf) * wi.z;
        if (image.z > 0) [[unlikely]] {
            float imagePdf;
            f += ggxReflectionAndPdf(wo, image, l.alpha[k], imagePdf) * image.z;
            lobePdf += imagePdf;
        }
        value += l.weight[k] * (f * specularWeight);
        pdf += l.probability[k] * lobePdf;
    }
}

uint32_t sampledLobe(const SurfaceLobes& l, float uLobe) {
    uint32_t k = 0;
    float acc = 0;
    for (k = 0; k < kLobeCount - 1; ++k) {
        acc += l.probability[k];
        if (uLobe < acc) break;
    }
    while (k > 0 && l.probability[k] <= 0) --k;
    return k;
}

namespace {
// The refraction through microfacet m of a lobe of weight w picked with probability p: the
// refracted direction, or under total internal reflection the one reflected about m, weighted
// by the masking of wi (the visible normals' sampling leaves only that of the Smith term).
SurfaceSample refractThrough(const SurfaceLobes& l, const Vec3& wo, const Vec3& m, const Vec3& w, float p) {
    SurfaceSample s;
    Vec3 wi;
    Vec3 inside;
    if (l.thinWalled) {
        // Into a thin wall through m and out through its smooth far side, parallel to the
        // surface: straight on through a clear wall, spread about that way by a rough one.
        // What the far side reflects whole is lost.
        if (!refractLocal(wo, m, l.eta, inside) || !refractLocal(-inside, Vec3{0, 0, 1}, 1.0f / l.eta, wi))
            return s;
        s.transmitted = true;
    } else if (refractLocal(wo, m, l.eta, wi)) {
        s.transmitted = true;
    } else {
        wi = reflectLocal(wo, m);
    }
    s.wi = wi;
    s.sampledOnly = true;
    const float alpha = l.alpha[kLobeRefraction];
    const float g = alpha < kDeltaAlpha ? 1.0f : ggxG1(std::fabs(wi.z), alpha);
    s.throughput = w * (g / p);
    s.valid = s.transmitted ? wi.z < 0 : wi.z > 0;
    return s;
}

// The clear mirror and the rough refraction as one pick (see SurfaceLobes::microfacetSplit):
// the refraction's microfacet is sampled first and its Fresnel term shares the light between
// the mirror and the refraction through it.
SurfaceSample sampleMicrofacetSplit(const SurfaceLobes& l, uint32_t k, const Vec3& wo, float uLobe, float u1,
                                    float u2) {
    const float* const p = l.probability;
    const float pair = p[kLobeSpecular] + p[kLobeRefraction];
    // uLobe made uniform again over the pair: its place in the mirror's interval, or in the
    // refraction's after it (sampledLobe's intervals, the coat's between them).
    const float into = k == kLobeSpecular
                           ? uLobe - p[kLobeDiffuse]
                           : p[kLobeSpecular] + (uLobe - (p[kLobeDiffuse] + p[kLobeSpecular] + p[kLobeCoat]));
    const float u = clamp01(into / pair);
    const Vec3 m = ggxSampleVisibleNormal(wo, l.alpha[kLobeRefraction], u1, u2);
    const SplitWeights w = splitWeights(l.split, interfaceFresnel(l, dot(wo, m)));
    const Vec3 refraction = w.rest * l.split.refraction;
    const float mirrorShare = pickShare(w.specular), refractionShare = pickShare(refraction);
    if (!(mirrorShare + refractionShare > 0)) return {};
    const float q = mirrorShare / (mirrorShare + refractionShare);
    if (u < q) {
        SurfaceSample s;
        s.wi = {-wo.x, -wo.y, wo.z};
        s.sampledOnly = true;
        s.throughput = w.specular * (1.0f / (pair * q));
        s.valid = true;
        return s;
    }
    return refractThrough(l, wo, m, refraction, pair * (1.0f - q));
}
}  // namespace

SurfaceSample sampleSurface(const SurfaceLobes& l, const Vec3& wo, float uLobe, float u1, float u2,
                            const Vec3& facet) {
    SurfaceSample s;
    const uint32_t k = sampledLobe(l, uLobe);
    const float p = l.probability[k];
    if (p <= 0 || wo.z <= 0) return s;

    if (k == kLobeDiffuse) {
        s.wi = cosineHemisphereDirection(u1, u2);
        if (l.probability[kLobeSpecular] + l.probability[kLobeCoat] + l.probability[kLobeRefraction] <= 0) {
            // The only lobe: its value and density as evalSurface works them out, without
            // looking at the other lobes.
            if (s.wi.z <= 0) return s;
            s.pdf = p * s.wi.z * kInvPi;
            if (s.pdf <= 0) return s;
            s.throughput = l.weight[kLobeDiffuse] * (kInvPi * s.wi.z) / s.pdf;
            s.valid = true;
            return s;
        }
    } else if (l.microfacetSplit && (k == kLobeSpecular || k == kLobeRefraction)) {
        return sampleMicrofacetSplit(l, k, wo, uLobe, u1, u2);
    } else if (k == kLobeRefraction) {
        const Vec3 m =
            l.alpha[k] < kDeltaAlpha ? Vec3{0, 0, 1} : ggxSampleVisibleNormal(wo, l.alpha[k], u1, u2);
        return refractThrough(l, wo, m, l.weight[k], p);
    } else if (l.sampledOnly[k]) {
        s.wi = {-wo.x, -wo.y, wo.z};
        s.sampledOnly = true;
        s.throughput = l.weight[k] * (1.0f / p);
        s.valid = true;
        return s;
    } else {
        s.wi = reflectLocal(wo, ggxSampleVisibleNormal(wo, l.alpha[k], u1, u2));
        // The lobe ends at the shading plane; across the facet's plane it folds back over it
        // (see evalSurface).
        if (s.wi.z <= 0) return s;
        const float acrossFacet = dot(s.wi, facet);
        if (acrossFacet < 0) s.wi = s.wi - facet * (2.0f * acrossFacet);
    }
    if (s.wi.z <= 0) return s;
    Vec3 value;
    evalSurface(l, wo, s.wi, value, s.pdf, facet);
    if (s.pdf <= 0) return s;
    s.throughput = value / s.pdf;
    s.valid = true;
    return s;
}

namespace {
// v moved along n until its cosine to n is at least `least`: the nearest such direction, its
// part across n kept.
Vec3 liftAlong(const Vec3& v, const Vec3& n, float least) {
    const float c = dot(v, n);
    return c >= least ? v : normalize(v + n * (least - c));
}
}  // namespace

Vec3 keepOnFacetSide(const Vec3& wi, const Vec3& ngFacing, bool transmitted) {
    // Only a direction across the plane moves (the kernel's choice of side: a reflection at
    // cosine 0 stays, a refraction there leaves): a grazing one on its side, as a flat mirror
    // gives along its plane, is left exactly as it was.
    const float c = dot(wi, ngFacing);
    if (transmitted ? c < 0 : c >= 0) return wi;
    return liftAlong(wi, transmitted ? -ngFacing : ngFacing, kFacetSideCos);
}

Vec3 keepFacingViewer(const Vec3& ns, const Vec3& wo) { return liftAlong(ns, wo, kFacingCos); }

}  // namespace nebx::kernels
