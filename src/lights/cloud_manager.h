// The cloud and atmosphere textures the cloud passes sample: a 3D noise volume for the cloud
// shapes, the curl, weather and cirrus images, and the transmittance, scattering and
// irradiance tables of the atmosphere. The application reads them from its resources once at
// start-up and hands their bytes over; the manager makes the seven textures in the texture
// manager and fills them.
#pragma once

#include <cstdint>

#include "src/materials/material_seams.h"

namespace nebx {

class TextureManager;

// Bytes of one resource; they belong to the caller and are read only during the call.
struct CloudResource {
    const uint8_t* data = nullptr;
    int64_t size = 0;
};

struct CloudResources {
    CloudResource texHighResNoise;   // cloudShape.raw
    CloudResource texCurl;           // curl.png
    CloudResource texWeather;        // weather.png
    CloudResource texCirrus;         // cirrus.png
    CloudResource texTransmittance;  // transmittance.raw
    CloudResource texScattering;     // inscatter.raw
    CloudResource texIrradiance;     // irradiance.raw
};

inline constexpr int32_t NOISE_RES_HIGH = 128;

class CloudManager {
public:
    // The textures in the order the scene binds them.
    enum Texture : int32_t {
        kNoise,
        kCurl,
        kWeather,
        kCirrus,
        kTransmittance,
        kScattering,
        kIrradiance,
        kCount
    };

    CloudManager() = default;
    ~CloudManager() { release(); }
    CloudManager(const CloudManager&) = delete;
    CloudManager& operator=(const CloudManager&) = delete;

    // Makes the seven textures and fills them. A resource of the wrong size is reported
    // (naming the failed check) and its texture stays without pixels, as does a texture whose
    // pixels cannot be allocated; the images decode later on the manager's load threads.
    void loadTextures(TextureManager& textures, const CloudResources& resources);
    // The slots of the seven textures, -1 where there is none.
    void textureIndices(int32_t out[kCount]) const;
    void release();

    TextureRef textures[kCount];
};

}  // namespace nebx
