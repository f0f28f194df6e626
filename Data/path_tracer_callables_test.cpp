// The camera-ray callable reads its camera from the bound per-frame constants; a dispatch
// without a whole camera there gets no rays and one finding. A forward payload made ready
// for a trace is zero but for its channel rows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_camera.h"
#include "Data/path_tracing_kernels.h"
#include "Data/record_builders_test.h"
#include "Data/records/per_frame.h"
#include "Data/records/registers.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/validation.h"

namespace nebx::testing {
namespace {

using kernels::CameraRayParams;

// The findings about the per-frame constants among those kept so far.
size_t perFrameFindings() {
    size_t n = 0;
    for (const std::string& m : softgpu::takeValidationMessages())
        if (m.rfind("per-frame constants", 0) == 0) ++n;
    return n;
}

class CameraRayCallable : public ::testing::Test {
protected:
    void SetUp() override {
        softgpu::setValidationEnabled(true);
        softgpu::setValidationHandler([](const char*, void*) {}, nullptr);
        softgpu::takeValidationMessages();
    }
    void TearDown() override {
        softgpu::takeValidationMessages();
        softgpu::setValidationEnabled(false);
        softgpu::setValidationHandler(nullptr, nullptr);
    }

    // The per-frame constants bound as a root descriptor of `bytes` bytes (none at 0).
    void bind(uint64_t bytes) {
        softgpu::BindingSlot slot{};
        slot.cls = softgpu::RegisterClass::Cbv;
        slot.source = softgpu::BindingSlot::RootDescriptor;
        slot.space = kSceneRegisterSpace;
        slot.baseRegister = kRegPerFrame.index;
        slot.count = 1;
        slot.address = bytes ? reinterpret_cast<uint64_t>(&frame) : 0;
        slot.size = bytes;
        bindings.clear();
        bindings.add(slot);
    }
    CameraRayParams cameraRay(const softgpu::RayDispatch& dispatch) {
        softgpu::RayContext ctx(dispatch);
        CameraRayParams r{{10.5f, 20.5f}, {0.5f, 0.5f}, {}, 0, {}, 0, 7};
        kernels::callCameraRay(ctx, &r);
        return r;
    }

    HLSLPerFrameData frame{};
    softgpu::Bindings bindings;
};

TEST_F(CameraRayCallable, AMissingOrShortCameraGivesNoRayAndOneFindingPerDispatch) {
    frame.cam = cameraConstants({0, 0, -5}, {0, 0, 1}, {0, 1, 0}, 60, 64, 48);
    const uint64_t whole = offsetof(HLSLPerFrameData, cam) + sizeof(HLSLCameraData);
    struct Case {
        const char* name;
        uint64_t bytes;
        bool camera;
    };
    const Case cases[] = {
        {"nothing at the register's address", 0, false},
        {"one byte short of the camera", whole - 1, false},
        {"the whole camera", whole, true},
    };
    uint64_t serial = 0x5e41a1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.bytes);
        softgpu::RayDispatch dispatch;
        dispatch.bindings = &bindings;
        dispatch.serial = ++serial;
        CameraRayParams expected{{10.5f, 20.5f}, {0.5f, 0.5f}, {}, 0, {}, 0, 7};
        kernels::generateCameraRay(frame.cam, expected);

        // Two calls here and one on another worker of the same dispatch.
        const CameraRayParams first = cameraRay(dispatch);
        const CameraRayParams again = cameraRay(dispatch);
        CameraRayParams other;
        std::thread([&] { other = cameraRay(dispatch); }).join();
        const CameraRayParams* all[] = {&first, &again, &other};
        for (const CameraRayParams* r : all) {
            if (c.camera) {
                EXPECT_EQ(r->valid, expected.valid);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(r->direction[k], expected.direction[k], 1e-6f);
            } else {
                EXPECT_EQ(r->valid, 0u);
            }
        }
        EXPECT_EQ(perFrameFindings(), c.camera ? 0u : 1u);

        // The next dispatch reports again.
        if (!c.camera) {
            dispatch.serial = ++serial;
            EXPECT_EQ(cameraRay(dispatch).valid, 0u);
            EXPECT_EQ(perFrameFindings(), 1u);
        }
    }
}

TEST(ForwardPayloadClear, ZeroesEveryByteBeforeTheChannelRowsAndLeavesThemAsTheyWere) {
    kernels::ForwardPayload p;
    std::memset(&p, 0xAB, sizeof p);
    kernels::clearForwardPayload(p);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
    const size_t rows = offsetof(kernels::ForwardPayload, channelUVW);
    for (size_t i = 0; i < sizeof p; ++i) ASSERT_EQ(bytes[i], i < rows ? 0u : 0xABu) << "byte " << i;
}

}  // namespace
}  // namespace nebx::testing
