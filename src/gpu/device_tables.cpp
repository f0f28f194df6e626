// The constant tables and ray buffers of a Device.
#include <algorithm>

#include "sdkutils/log/log.h"
#include "src/gpu/device.h"
#include "src/gpu/device_constant_data.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_report.h"

namespace nebx {

namespace {
constexpr uint32_t kRayWordsPerRay = 222;
constexpr uint32_t kDeviceRecordSize = 20;
constexpr uint32_t kShadowRaySize = 64;
constexpr uint32_t kShadowRayInfoSize = 16;
constexpr uint32_t kShadowRayPitchPerRequest = 32;

// A committed unordered-access buffer of count elements, replacing the one held.
void createRayBuffer(Device& device, D3DBuffer& buffer, uint64_t count, uint32_t elementSize) {
    softgpu::HeapProperties heap;
    heap.type = softgpu::HeapType::Default;
    heap.creationNodeMask = device.nodeMask;
    heap.visibleNodeMask = device.nodeMask;
    buffer.resource.reset();
    buffer.elementCount = 0;
    buffer.elementSize = elementSize;
    buffer.resource = createBuffer(device, count * elementSize, softgpu::ResourceFlags::AllowUnorderedAccess,
                                   softgpu::ResourceStates::UnorderedAccess, heap);
    if (buffer.resource) buffer.elementCount = static_cast<uint32_t>(count);
}
}  // namespace

void Device::uploadConstantTables(const TsUtils::Table<uint32_t>& perlinNoise,
                                  const TsUtils::Table<int32_t>& primes,
                                  const TsUtils::Table<int32_t>& permutations) {
    uploadBuffer(perlinNoiseData, perlinNoise.items(), static_cast<uint32_t>(perlinNoise.count()), 4,
                 "Perlin Noise Data");
    {
        TsUtils::Table<int32_t> bercon;
        buildBerconNoiseData(bercon);
        uploadBuffer(berconNoiseData, bercon.items(), static_cast<uint32_t>(bercon.count()), 4,
                     "Bercon Noise Data");
        TsUtils::Table<int32_t> cubes;
        buildClosestNeighbourCubes(cubes);
        uploadBuffer(closestNeighboursCubes, cubes.items(), static_cast<uint32_t>(cubes.count()), 4,
                     "Closest Neighbours Cubes");
        TsUtils::Table<uint32_t> subdiv;
        buildLocalSubdivIndices(subdiv);
        uploadBuffer(localSubdivIndices, subdiv.items(), static_cast<uint32_t>(subdiv.count()), 4,
                     "Local subdiv indices");
        createRayBuffer(*this, rayWordsBuffer, uint64_t(rayCapacity) * kRayWordsPerRay, 4);
        createRayBuffer(*this, raySlotBuffer, rayCapacity, 4);
        createRayBuffer(*this, deviceRecordBuffer, 1, kDeviceRecordSize);
        uploadBuffer(primeTable, primes.items(), static_cast<uint32_t>(primes.count()), 4);
        uploadBuffer(primePermutations, permutations.items(), static_cast<uint32_t>(permutations.count()), 4);
    }  // the host copy of the Bercon data goes here
}

bool Device::setShadowRayRequest(uint32_t key, int32_t count, uint32_t deviceIndex) {
    if (count < 0)
        shadowRayRequests.erase(key);
    else
        shadowRayRequests[key] = static_cast<uint32_t>(count);
    uint32_t largest = 0;
    for (auto entry : shadowRayRequests) largest = std::max(largest, entry.value);
    shadowRayPitch = largest * kShadowRayPitchPerRequest;
    uint64_t rays = uint64_t(largest) * rayCapacity;
    if (rays == shadowRayBuffer.elementCount) return true;
    createRayBuffer(*this, shadowRayBuffer, rays, kShadowRaySize);
    createRayBuffer(*this, shadowRayInfoBuffer, rays, kShadowRayInfoSize);
    if (rays == 0) return true;
    char size[kMemorySizeTextSize];
    formatMemorySize(static_cast<int64_t>(rays * (kShadowRaySize + kShadowRayInfoSize)), size);
    if (shadowRayBuffer.resource && shadowRayInfoBuffer.resource) {
        logDev("Using %sbytes for shadow rays buffer on device %d.", size, static_cast<int>(deviceIndex));
        return true;
    }
    logError("ERROR: Failed to allocate %sbytes for shadow rays buffer on device %d.", size,
             static_cast<int>(deviceIndex));
    return false;
}

}  // namespace nebx
