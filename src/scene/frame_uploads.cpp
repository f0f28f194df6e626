// The scene's per-frame uploads: the "Per Frame Data" block with the motion interval's
// previous camera, the RTXDI per-frame block, and the other small constant blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/scene/scene.h"
#include "src/scene/scene_constant_blocks.h"
#include "src/scene/scene_frame_uploads.h"

namespace nebx {

namespace {

// The line the map failure of an upload is reported with.
constexpr int kFillBufferLine = 212;

// Maps the upload buffer and copies the bytes into it; false (reported) when the buffer
// cannot be mapped or is too small, so that no copy of stale bytes is recorded.
bool fillUploadBuffer(const softgpu::Ref<softgpu::Resource>& buffer, const void* bytes, uint64_t size) {
    void* data = nullptr;
    softgpu::Range nothingRead{0, 0};
    softgpu::Result hr = buffer->map(0, &nothingRead, &data);
    if (softgpu::succeeded(hr) && (size > buffer->dataSize() || !data)) {
        buffer->unmap(0, &nothingRead);
        hr = softgpu::kErrorInvalidArg;
    }
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::fillBuffer", kFillBufferLine);
        return false;
    }
    std::memcpy(data, bytes, size);
    buffer->unmap(0, nullptr);
    return true;
}

// Blocks that every device must have once its per-frame buffers exist; the others (the
// RTXDI block) exist only while their feature is on.
bool requiredBlock(SceneConstantBlock block) { return block != kRtxdiPerFrameBlock; }

int32_t readInt(const uint8_t* record, size_t offset) {
    int32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}
void writeInt(uint8_t* record, size_t offset, int32_t v) { std::memcpy(record + offset, &v, 4); }
void writeFloat(uint8_t* record, size_t offset, float v) { std::memcpy(record + offset, &v, 4); }

}  // namespace

bool SceneFrameUploads::uploadConstantBlock(SceneConstantBlock block, const void* bytes, uint64_t size,
                                            bool firstDeviceOnly) {
    const ConstantBlockLayout& layout = kConstantBlockLayouts[block];
    const int32_t n =
        firstDeviceOnly ? std::min<int32_t>(1, m_scene.devices().count()) : m_scene.devices().count();
    bool ok = true;
    for (int32_t d = 0; d < n; ++d) {
        Device* device = m_scene.devices()[d];
        const ConstantBlockBuffers* pair =
            d < m_scene.deviceData().count() ? &m_scene.deviceData()[d].gpu.blocks[block] : nullptr;
        if (!pair || !pair->cpu || !pair->gpu || !device || !device->directWrapper) {
            logError("ERROR: \"%s\" of device %d is missing; its upload is skipped.",
                     pair && pair->cpu ? layout.gpuName : layout.cpuName, d);
            if (requiredBlock(block)) m_scene.markUploadFailed();
            ok = false;
            continue;
        }
        if (!fillUploadBuffer(pair->cpu, bytes, size)) {
            ok = false;
            continue;
        }
        device->directWrapper->copyResource(pair->gpu, pair->cpu);
    }
    return ok;
}

void SceneFrameUploads::uploadPerFrameData(float value, bool firstDeviceOnly) {
    // A new frame keeps the last frame's camera as the previous one (the motion outputs
    // measure against it); another upload within a frame keeps both.
    if (readInt(m_perFrameData, 0) != m_scene.frameCounter())
        std::memcpy(m_perFrameData + 304, m_perFrameData + 48, 256);
    writeInt(m_perFrameData, 0, m_scene.frameCounter());
    writeFloat(m_perFrameData, 24, value);
    writeFloat(m_perFrameData, 28, m_sceneUnitLength);
    if (CameraState* camera = m_scene.activeCameraState()) writeCameraBlock(*camera, m_perFrameData + 48);
    // The previous block is empty on the first frame after a reset: it starts as the current.
    const float zero[3] = {0, 0, 0};
    if (std::memcmp(m_perFrameData + 304, zero, sizeof zero) == 0)
        std::memcpy(m_perFrameData + 304, m_perFrameData + 48, 256);
    if (m_motionInterval == MotionInterval::SequenceFrame) {
        // The camera of the previous sequence frame's last sample, for every sample of this one.
        const double time = m_scene.animationState().currentTime();
        if (!m_shutterCameraKept || time != m_shutterCameraTime) {
            std::memcpy(m_shutterPreviousCamera,
                        m_shutterCameraKept ? m_shutterLastCamera : m_perFrameData + 48, 256);
            m_shutterCameraKept = true;
            m_shutterCameraTime = time;
        }
        // A cut starts a new shot: its first frame has no motion from the camera before it.
        if (m_cameraCut) std::memcpy(m_shutterPreviousCamera, m_perFrameData + 48, 256);
        std::memcpy(m_shutterLastCamera, m_perFrameData + 48, 256);
        std::memcpy(m_perFrameData + 304, m_shutterPreviousCamera, 256);
    } else if (m_motionInterval == MotionInterval::None || m_cameraCut) {
        std::memcpy(m_perFrameData + 304, m_perFrameData + 48, 256);
    }
    m_cameraCut = false;
    ++m_perFrameUploads;
    uploadConstantBlock(kPerFrameDataBlock, m_perFrameData, sizeof m_perFrameData, firstDeviceOnly);
}

void SceneFrameUploads::uploadCollisionData(const uint8_t data[112]) {
    uploadConstantBlock(kCollisionDataBlock, data, 112, false);
}

void SceneFrameUploads::uploadDebugData(const uint8_t data[96]) {
    uploadConstantBlock(kDebugDataBlock, data, 96, false);
}

void SceneFrameUploads::uploadRtxdiFrameData(const RtxdiFrameOptions& options,
                                             const RtxdiFrameRequest& request) {
    uint8_t* t = m_rtxdiFrameData;
    // The kit's runtime block stays as the kit left it; the light count is the sum of the
    // scene's lights and the pieces less the important ones.
    const int32_t lights =
        readInt(m_perFrameData, 16) + readInt(m_perFrameData, 4) - readInt(m_perFrameData, 8);
    // Resampling: one device only, from the second frame; mode 1 only before anything accumulates.
    const bool enabled = m_scene.devices().count() == 1 && options.resamplingMode != 0 &&
                         m_scene.frameCounter() != 0 &&
                         (options.resamplingMode == 2 || request.accumulatedSamples == 0);
    // The candidate counts grow with the lights; the reservoir pair swaps on each resampled frame.
    const int32_t n = std::max(lights, 0);
    const int32_t base = n >= 8 ? 8 : (n >= 4 ? n : 4);
    const int32_t extra = std::min(8, int32_t(4.0 * std::log10(std::max(1.0, double(n) / 100.0))));
    int32_t& parity = m_scene.resources().rtxdiReservoirIndex;
    int32_t written = parity;
    bool on = enabled;
    if (parity < 0) {
        written = 0;
        on = false;
        parity = 1;
    } else if (enabled) {
        parity = parity == 0 ? 1 : 0;
    }
    writeInt(t, 80, on ? options.regirOn : 0);
    writeInt(t, 1360, on ? 1 : 0);
    writeInt(t, 1364, 2);
    writeInt(t, 1368, base + extra);
    writeInt(t, 1372, options.spatialSamples);
    writeInt(t, 1376, 1);
    writeInt(t, 1380, written);
    writeInt(t, 1384, 1 - written);
    writeInt(t, 1388, 0);
    writeInt(t, 1392, m_scene.frameCounter());
    writeInt(t, 1396, 8);
    writeInt(t, 1400, 10);
    writeInt(t, 1404, 32);
    writeFloat(t, 1408, 0.1f);
    writeFloat(t, 1412, 0.5f);
    writeInt(t, 1416, request.accumulatedSamples == 0 && request.secondFlag ? 1 : 0);
    writeInt(t, 1420, 0);
    const int32_t pattern[4] = {0, 1, 1, 0};
    std::memcpy(t + 1424, pattern, sizeof pattern);
    writeInt(t, 1444, 0);
    writeInt(t, 1452, 8);
    // Upload the block.
    uploadConstantBlock(kRtxdiPerFrameBlock, t, sizeof m_rtxdiFrameData, false);
}

void SceneFrameUploads::clearLutBuffers() {
    m_scene.resources().lutEntries.clear();
    for (SceneDeviceData& dd : m_scene.deviceData()) {
        dd.lutData.reset();
        dd.lutElementCount = 0;
        dd.lutElementStride = 12;
    }
}

}  // namespace nebx
