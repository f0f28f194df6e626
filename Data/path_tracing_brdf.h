// The surface model of the path tracer: a BRDF record's lobes (coat, GGX reflection,
// diffuse, refraction) as a mixture weighted by each lobe's share of the energy, with GGX
// microfacet distributions sampled by their visible normals. Directions are local to the
// shading frame (z = normal) and point away from the surface.
#pragma once

#include <cmath>
#include <cstdint>

#include "Data/fast_trig.h"
#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_math.h"

namespace nebx {
struct FrameConstants;
}

namespace nebx::kernels {

// A direction about z with density cos / pi, from two uniforms: the angle's sine and cosine
// by the fast polynomials, as every diffuse bounce and environment sample draws one.
inline Vec3 cosineHemisphereDirection(float u1, float u2) {
    const float r = std::sqrt(u1);
    float s, c;
    sinCosTurns(u2, s, c);
    return {r * c, r * s, std::sqrt(maxf(0.0f, 1.0f - u1))};
}

// ---- GGX (isotropic, Smith height-uncorrelated masking)
float ggxD(float cosH, float alpha);
float ggxG1(float cosV, float alpha);
// A visible normal of the distribution for direction wo (z > 0), from two uniforms.
Vec3 ggxSampleVisibleNormal(const Vec3& wo, float alpha, float u1, float u2);
// The density of reflecting wo into wi by ggxSampleVisibleNormal.
float ggxReflectionPdf(const Vec3& wo, const Vec3& wi, float alpha);
// The reflection lobe without Fresnel: D G / (4 cos_o cos_i).
float ggxReflection(const Vec3& wo, const Vec3& wi, float alpha);

// Fresnel reflectance of a dielectric for cosine cosI on the side of relative index eta
// (transmitted over incident); 1 under total internal reflection.
float fresnelDielectric(float cosI, float eta);
Vec3 fresnelSchlick(const Vec3& f0, float cosI);

// The parameters of the GGX callables. callableGGXDir: wo, alpha and u in; wi and pdf out.
// callableGGXBRDF: wo, wi and alpha in; value (the lobe without Fresnel) and pdf out.
struct GGXDirParams {
    float wo[3];
    float alpha;
    float u[2];
    float wi[3];
    float pdf;
};
struct GGXBRDFParams {
    float wo[3];
    float wi[3];
    float alpha;
    float value;
    float pdf;
};
void evalGGXDir(GGXDirParams& p);
void evalGGXBRDF(GGXBRDFParams& p);

// The inputs of a BRDF record as the lobes use them.
struct SurfaceParams {
    Vec3 diffuse, reflection, refraction, coatColor, emission;
    float reflAlpha = 0, refrAlpha = 0, coatAlpha = 0, ior = 1.6f, refrIor = 1, metalness = 0, coatAmount = 0,
          coatIor = 1.6f;
    bool fresnel = false, refractive = false, coat = false, doubleSided = false;
    bool thinWalled = false;  // a refraction without an inside (see kBRDFThinWalled)
};
// Reads the constants of the record's inputs (inputs computed by a shading graph keep their
// constants) and applies the frame's switches (reflection, refraction, coat, emission).
SurfaceParams surfaceParams(const HLSLBRDFData& brdf, const FrameConstants& options);

enum LobeKind : uint32_t {
    kLobeDiffuse = 0,
    kLobeSpecular = 1,
    kLobeCoat = 2,
    kLobeRefraction = 3,
    kLobeCount = 4
};

// Below this alpha a lobe is a perfect mirror or a clear refraction.
inline constexpr float kDeltaAlpha = 1e-3f;

// What the mirror's and the refraction's weights are made of, but for the dielectric Fresnel
// term that splits the light between them.
struct FresnelSplit {
    Vec3 base;        // what the coat lets through
    Vec3 reflection;  // the reflection's colour, which scales the Fresnel term
    Vec3 schlick;     // the metal's reflectance
    Vec3 refraction;  // the refraction's colour
    float metalness = 0;
};

// The lobes at one shading point for outgoing direction wo.
struct SurfaceLobes {
    Vec3 weight[kLobeCount];
    float probability[kLobeCount] = {0, 0, 0, 0};
    float alpha[kLobeCount] = {0, 0, 0, 0};
    bool sampledOnly[kLobeCount] = {false, false, false, false};  // delta or transmitted: no light sampling
    float eta = 1;  // relative index for refraction (inside over outside as the ray goes)
    bool front = true;
    // Through a thin wall light passes straight on (a rough one spread about that way), and
    // the Fresnel terms are those of a thin pane of index eta, from either side.
    bool thinWalled = false;
    // A clear mirror over a rough refraction: the two share the light by the Fresnel term of the
    // microfacet the refraction samples, as a rough interface does, not by the shading normal's.
    // By the normal's, light inside past the critical angle would all go to the mirror, which on
    // a sphere keeps its angle at every hit: trapped there until the bounce limit.
    bool microfacetSplit = false;
    FresnelSplit split;
};
SurfaceLobes surfaceLobes(const SurfaceParams& s, const Vec3& wo, bool frontFace);
// False when surfaceLobes gives the same lobes for every wo and side (no Fresnel term that
// weighs a lobe, no refraction): a surface's lobes then need working out only once.
bool lobesVaryWithDirection(const SurfaceParams& s);

// About an interpolated or mapped shading normal a glossy lobe reaches across the plane of the
// facet it leaves: near an outline part of its light would go into the surface. The glossy
// lobes fold that part about the facet's plane (`facet`, its normal on the viewer's side in the
// shading frame), so that all of it leaves on the facet's side: sampling mirrors a direction
// across the plane back over it, and a direction on the facet's side is worth the lobe's value
// and density both there and at its mirror image across the plane. With the facet in the
// shading plane, as on a flat-shaded mesh, nothing folds.
inline constexpr Vec3 kShadingPlaneFacet{0, 0, 1};
// ngFacing (world space) in the shading frame; kShadingPlaneFacet where the two planes agree
// but for rounding.
Vec3 facetInShadingFrame(const Frame& frame, const Vec3& ngFacing);

// The lobes that light sampling can evaluate: value (f cos) and mixture density of wi.
void evalSurface(const SurfaceLobes& lobes, const Vec3& wo, const Vec3& wi, Vec3& value, float& pdf,
                 const Vec3& facet = kShadingPlaneFacet);
// The same with a light's weights of the diffuse and the glossy lobes' values (the density is
// the lobes' own).
void evalSurface(const SurfaceLobes& lobes, const Vec3& wo, const Vec3& wi, const Vec3& facet,
                 float diffuseWeight, float specularWeight, Vec3& value, float& pdf);

struct SurfaceSample {
    Vec3 wi;
    Vec3 throughput;  // f cos / pdf
    float pdf = 0;    // density over the light-sampled lobes, for the next hit's weights
    bool sampledOnly = false;
    bool transmitted = false;
    bool valid = false;
};
SurfaceSample sampleSurface(const SurfaceLobes& lobes, const Vec3& wo, float uLobe, float u1, float u2,
                            const Vec3& facet = kShadingPlaneFacet);
// The lobe sampleSurface picks for uLobe.
uint32_t sampledLobe(const SurfaceLobes& lobes, float uLobe);

// A mirror's or a refraction's direction (world space) about an interpolated or mapped shading
// normal can cross the plane of the facet it leaves: a reflection near an outline then goes
// into the surface, a refraction back out of it. Bent just past the plane (ngFacing, the facet's
// normal on the side the ray came from) it keeps its side and its sample's weight, so the light
// it carries is not lost; a direction already on its side comes back unchanged.
Vec3 keepOnFacetSide(const Vec3& wi, const Vec3& ngFacing, bool transmitted);
// A shading normal ns turned from the viewer (wo . ns <= 0), tilted towards wo just far enough
// to face it.
Vec3 keepFacingViewer(const Vec3& ns, const Vec3& wo);

}  // namespace nebx::kernels
