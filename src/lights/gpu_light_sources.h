// What the GPU light records take from outside the light objects: the photometric file of
// an IES light (from the scene's photometric file manager) and the sun terms of the sky. A
// source may be installed in their place (tests do); the default sun gets its frame from its
// own geometry but no radiance until the sky's sun data are read here.
#pragma once

#include <cstdint>

#include "src/lights/light_property_handlers.h"

namespace nebx {

class LightEx;
class Scene;

// The entry of a light's IES profile.
struct GpuIesProfile {
    bool loaded = false;  // read without failure
    LightIesInfo info;    // shape code, sizes in metres, powers, maximum intensity
    bool oneDimensional = false;
    int32_t textureIndex = -1;  // the baked profile, -1 none
};

// The sun of a sun light, brought up to date for its record.
struct GpuSunTerms {
    float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // three axes, then the offset
    float tangent[3] = {1, 0, 0}, bitangent[3] = {0, 1, 0}, direction[3] = {0, 0, 1};
    float sunTerm[3] = {0, 0, 0};            // the sky's sun term
    float correctedRadiance[3] = {0, 0, 0};  // after the sky's colour correction
    float cosAngularRadius = 1;
    // 1 - cosAngularRadius, kept apart: the float cosine of a small sun's radius rounds to 1.
    double oneMinusCos = 0;
};

class GpuLightSources {
public:
    virtual ~GpuLightSources() = default;
    // False when the light has no profile; otherwise the entry (loaded false when failed).
    virtual bool iesProfile(const LightEx& light, GpuIesProfile& out) const;
    // Fills the terms of a sun light from its sun data, created when missing and brought up
    // to date.
    virtual void sunTerms(Scene& scene, LightEx& light, GpuSunTerms& out) const;
};

// The installed sources (the defaults above when none is installed, or after null).
const GpuLightSources& gpuLightSources();
void setGpuLightSources(const GpuLightSources* sources);

// The default sun: the frame from the light's transform (its third axis points towards the
// sun), the disc of the sun's size, no radiance.
void sunTermsFromGeometry(const LightEx& light, GpuSunTerms& out);

}  // namespace nebx
