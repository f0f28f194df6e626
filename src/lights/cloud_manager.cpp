/*
 * Fills the texture slots of a CloudManager from resource bytes in memory. loadTextures first
 * requests the images, then creates the textures that kTables describes, and only then checks
 * sizes and copies pixels, so a failed check or allocation leaves a texture that exists but is
 * empty. Noise rows are padded and put into the manager's entry under its lock, while the
 * atmosphere tables go through setTexturePixels. New references pass through replace, which lets a
 * second load supersede the first, and release gives them up.
 */
#include "src/lights/cloud_manager.h"

#include <cstring>
#include <mutex>

#include "sdkutils/base/shared_array.h"
#include "sdkutils/log/log.h"
#include "src/textures/texture_manager.h"

namespace nebx {

namespace {

// Noise rows are padded to the row alignment of texture uploads.
constexpr uint32_t kNoiseRowPitch = 256;

// One program-filled texture: its size, depth and channels, and the row pitch of its pixels.
struct CloudTable {
    int32_t texture;
    int32_t width, height, depth, channels, bits;
    // Bytes from one row to the next: 256 texels of 4 channels of 4 bytes make 4096, and 64 texels
    // make 1024. Only the noise has a pitch wider than its row, 256 for 128 bytes.
    uint32_t rowPitch;
    const char* name;
    const char* sizeCheck;  // the check a resource of another size fails
};
// The order matters: loadTextures takes entry 0 as the noise and entries 1 to 3 as the atmosphere
// tables, in step with its own list of resources.
constexpr CloudTable kTables[] = {
    {CloudManager::kNoise, 128, 128, 128, 1, 8, kNoiseRowPitch, "noise",
     "resources.texHighResNoise.size == NOISE_RES_HIGH * NOISE_RES_HIGH * NOISE_RES_HIGH"},
    {CloudManager::kTransmittance, 256, 64, 1, 4, 32, 4096, "transmittance",
     "resources.texTransmittance.size == transmittanceData.count() * sizeof(float)"},
    {CloudManager::kScattering, 256, 128, 32, 4, 32, 4096, "scattering",
     "resources.texScattering.size == scatteringData.count() * sizeof(float)"},
    {CloudManager::kIrradiance, 64, 16, 1, 4, 32, 1024, "irradiance",
     "resources.texIrradiance.size == irradianceData.count() * sizeof(float)"},
};

// The new texture is an argument, so it already exists when the old reference is released.
void replace(TextureRef& held, const TextureRef& made) {
    releaseTextureRef(held);
    held = made;
}

// A resource of another size than its texture's is a fault of the application's resources:
// nothing of it is copied.
bool sizeMatches(const CloudResource& r, int64_t expected, const char* check) {
    // Null data fails even where the size would match, so the copies that follow have a source.
    if (r.data && r.size == expected) return true;
    logError("ERROR: cloud_manager: check failed: %s (%lld bytes)", check, (long long)r.size);
    return false;
}

void reportAllocation(const char* texture, int64_t bytes) {
    logError("ERROR: cloud_manager: could not allocate %lld bytes for the %s texture; it stays empty.",
             (long long)bytes, texture);
}

}  // namespace

void CloudManager::loadTextures(TextureManager& manager, const CloudResources& resources) {
    // 1. The images, decoded by the manager's load threads.
    TextureColorSettings settings;
    settings.fullResolutionOnly = 1;
    settings.colorSpace = 0;
    settings.gamma = 1.0f;
    const struct {
        int32_t texture;
        const CloudResource* bytes;
    } images[] = {
        {kCirrus, &resources.texCirrus}, {kWeather, &resources.texWeather}, {kCurl, &resources.texCurl}};
    for (const auto& image : images)
        replace(textures[image.texture],
                manager.requestTextureFromMemory(image.bytes->data, image.bytes->size, "png", settings));

    // 2. The program-filled textures.
    for (const CloudTable& t : kTables)
        replace(textures[t.texture], manager.createTexture(t.width, t.height, t.channels, t.bits, false,
                                                           nullptr, false, true, uint32_t(t.depth)));

    // 3. The noise volume, its rows of 128 bytes padded to 256.
    const CloudTable& noise = kTables[0];
    const int64_t noiseRows = int64_t(noise.height) * noise.depth;
    if (sizeMatches(resources.texHighResNoise, int64_t(NOISE_RES_HIGH) * NOISE_RES_HIGH * NOISE_RES_HIGH,
                    noise.sizeCheck)) {
        TsUtils::SharedArray<uint8_t> padded;
        // 16384 rows of 256 bytes are 4,194,304, well within the int32_t passed to the allocation.
        const int64_t bytes = noiseRows * kNoiseRowPitch;
        // Each byte written once: the row, then its padding, zero.
        if (!padded.allocateUninitialized(int32_t(bytes))) {
            reportAllocation(noise.name, bytes);
        } else {
            for (int64_t k = 0; k < noiseRows; ++k) {
                uint8_t* row = padded.data() + k * kNoiseRowPitch;
                std::memcpy(row, resources.texHighResNoise.data + k * NOISE_RES_HIGH, NOISE_RES_HIGH);
                std::memset(row + NOISE_RES_HIGH, 0, kNoiseRowPitch - NOISE_RES_HIGH);
            }
            // Negative where no texture was made; the range check keeps entry() within the table.
            const int32_t index = textures[kNoise].index;
            if (index >= 0 && index < manager.entryCount()) {
                // Pitch and pixels change together under the lock, so code that holds it cannot
                // see padded rows with the pitch of packed ones.
                std::lock_guard<TextureManager::Lock> guard(manager.lock);
                manager.changeCounter.fetch_add(1);
                TextureData& d = manager.entry(index).data;
                d.clearPixels();
                d.rowPitch[0] = kNoiseRowPitch;
                d.pixels8 = padded;
                manager.residencyChanged.store(1);
            }
        }
    }

    // 4. The atmosphere tables, as they are.
    const CloudResource* tables[] = {&resources.texTransmittance, &resources.texScattering,
                                     &resources.texIrradiance};
    for (int k = 0; k < 3; ++k) {
        const CloudTable& t = kTables[k + 1];
        // For the scattering 256 * 128 * 32 * 4 = 4,194,304 floats, which are 16,777,216 bytes.
        const int64_t floats = int64_t(t.width) * t.height * t.depth * t.channels;
        // A table that fails is passed over and the next one is still filled.
        if (!sizeMatches(*tables[k], floats * int64_t(sizeof(float)), t.sizeCheck)) continue;
        TsUtils::SharedArray<float> pixels;
        if (!pixels.allocateUninitialized(int32_t(floats))) {
            reportAllocation(t.name, floats * int64_t(sizeof(float)));
            continue;
        }
        std::memcpy(pixels.data(), tables[k]->data, size_t(floats) * sizeof(float));
        if (textures[t.texture].index < 0) continue;
        // setTexturePixels gets a copy counted by addRef, apart from the reference that textures[]
        // holds until release().
        TextureRef counted = textures[t.texture];
        manager.addRef(counted);
        manager.setTexturePixels(counted, pixels, t.rowPitch);
    }
}

void CloudManager::textureIndices(int32_t out[kCount]) const {
    for (int32_t i = 0; i < kCount; ++i) out[i] = textures[i].index;
}

void CloudManager::release() {
    for (TextureRef& t : textures) releaseTextureRef(t);
}

}  // namespace nebx
