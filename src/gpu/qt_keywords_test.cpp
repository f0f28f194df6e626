// A Qt file where Qt meets the software GPU: Qt's keywords come first (its "slots" is a macro
// that expands to nothing), and the software GPU's and this layer's headers still build after
// them. (The device layer's own device header does not yet: the shared hash table's header names
// locals "slots", and the fixture reaches it, so the device for the wrapper comes from the
// software GPU directly.)
#include <QObject>

#ifndef slots
#error "Qt's slots keyword is expected to be a macro here"
#endif

#include <gtest/gtest.h>

#include "platform/softgpu/bindings.h"
#include "platform/softgpu/softgpu.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/shader_registry.h"
#include "platform/softgpu/swap_chain.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/resource_ref.h"

namespace {

TEST(QtKeywords, TheDeviceLayersHeadersBuildAfterQtAndTheWrapperKeepsItsRing) {
    softgpu::Ref<softgpu::Device> device;
    ASSERT_FALSE(softgpu::adapters().empty());
    ASSERT_EQ(softgpu::createDevice(softgpu::adapters()[0].get(), softgpu::FeatureLevel::Level12_0, device),
              softgpu::kOk);
    softgpu::Ref<softgpu::CommandQueue> queue;
    nebx::CommandWrapper wrapper(device, 1, queue, 3, softgpu::CommandListType::Direct);
    EXPECT_EQ(wrapper.allocatorSlots.count(), 3);
    QObject owner;
    owner.setObjectName(QStringLiteral("overlay"));
    EXPECT_EQ(owner.objectName(), QStringLiteral("overlay"));
}

}  // namespace
