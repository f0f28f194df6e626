// The scene's per-frame uploads (frame_uploads.cpp): the CPU copies of the "Per Frame Data"
// and RTXDI per-frame blocks, the motion interval with the shutter records it keeps, and the
// uploads of the small constant blocks to the devices. The scene owns one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/scene/scene_part.h"
#include "src/scene/scene_resources.h"

namespace nebx {

class Scene;
namespace testing {
struct SceneInternals;
}

// The interval the motion outputs (velocity) measure. Since the last rendered frame for
// interactive rendering; for an offline sequence, from the previous sequence frame to this
// one: the previous camera and instance records are kept across all samples of a frame
// and refreshed when the animation time moves on; for a still, none (previous = current).
enum class SceneMotionInterval : uint8_t { SinceLastFrame, SequenceFrame, None };

// The RTXDI option values and the core's request of one frame.
struct RtxdiFrameOptions {
    int32_t resamplingMode = 0;  // rtxdi_resampling_mode
    int32_t regirOn = 0;         // rtxdi_regir_on
    int32_t spatialSamples = 0;  // rtxdi_num_spatial_samples
};
struct RtxdiFrameRequest {
    int32_t accumulatedSamples = 0;
    uint8_t firstFlag = 0;
    uint8_t secondFlag = 0;
};

class SceneFrameUploads : private ScenePart {
public:
    using MotionInterval = SceneMotionInterval;

    // The scene's devices, per-device records, camera, frame counter and animation time.
    using ScenePart::ScenePart;

    void uploadPerFrameData(float value, bool firstDeviceOnly);
    void uploadCollisionData(const uint8_t data[112]);
    void uploadDebugData(const uint8_t data[96]);
    void uploadRtxdiFrameData(const RtxdiFrameOptions& options, const RtxdiFrameRequest& request);
    void clearLutBuffers();
    // Writes bytes into the block's upload buffer and records their copy into the GPU buffer
    // of device 0 or of every device. A device without the block's buffers is skipped and
    // logged, and so is one whose upload buffer cannot be mapped; false when any was.
    bool uploadConstantBlock(SceneConstantBlock block, const void* bytes, uint64_t size,
                             bool firstDeviceOnly);

    // The 560-byte record mirroring the "Per Frame Data" constant buffer: the current
    // animation frame at 32, the current and previous camera blocks at 48 and 304.
    static constexpr size_t kPerFrameDataSize = 560;
    uint8_t* perFrameData() { return m_perFrameData; }
    const uint8_t* perFrameData() const { return m_perFrameData; }
    // The RTXDI per-frame block as last uploaded.
    static constexpr size_t kRtxdiFrameDataSize = 1456;
    const uint8_t* rtxdiFrameData() const { return m_rtxdiFrameData; }

    void setMotionInterval(MotionInterval interval) {
        m_motionInterval = interval;
        m_shutterCameraKept = m_shutterInstancesKept = false;
    }
    MotionInterval motionInterval() const { return m_motionInterval; }
    // Whether the camera was cut to another one (not moved) since the last upload: the next
    // one then measures no motion of the camera, only the objects' own.
    void setCameraCut(bool cut) { m_cameraCut = cut; }
    // How many per-frame uploads there have been: the renders between two camera changes.
    uint64_t perFrameUploads() const { return m_perFrameUploads; }
    // Whether the dynamic update at the animation time copies the instance records: always,
    // except within a sequence frame, where only its first sample does.
    bool copyInstanceRecords(double time) {
        if (m_motionInterval != MotionInterval::SequenceFrame) return true;
        const bool copy = !m_shutterInstancesKept || time != m_shutterInstancesTime;
        m_shutterInstancesKept = true;
        m_shutterInstancesTime = time;
        return copy;
    }
    // Length of one scene unit as the renderer options give it; the core keeps it current.
    float sceneUnitLength() const { return m_sceneUnitLength; }
    void setSceneUnitLength(float meters) { m_sceneUnitLength = meters; }

private:
    friend struct testing::SceneInternals;
    float m_sceneUnitLength = 0.01f;
    uint8_t m_rtxdiFrameData[kRtxdiFrameDataSize] = {};
    uint8_t m_perFrameData[kPerFrameDataSize] = {};
    // The sequence shutter: the animation times the previous records were taken at, the
    // camera block of the last upload and the one the frame measures against.
    MotionInterval m_motionInterval = MotionInterval::SinceLastFrame;
    bool m_shutterCameraKept = false, m_shutterInstancesKept = false;
    bool m_cameraCut = false;
    uint64_t m_perFrameUploads = 0;
    double m_shutterCameraTime = 0, m_shutterInstancesTime = 0;
    uint8_t m_shutterLastCamera[256] = {};
    uint8_t m_shutterPreviousCamera[256] = {};
};

}  // namespace nebx
