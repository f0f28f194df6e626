// A Qt file where Qt meets the software GPU: Qt's headers come first, and the software GPU's
// and this layer's headers still build after them. The build defines QT_NO_KEYWORDS, so Qt's
// "slots", "signals" and "emit" are no macros that would rewrite the members and locals of those
// names (the shared hash table's, the scene's, the device fixture's) in a header read after Qt's,
// as a unity batch reads them.
#include <QObject>

#ifdef slots
#error "Qt's slots keyword is a macro here: the build is expected to define QT_NO_KEYWORDS"
#endif

#include <gtest/gtest.h>

#include "platform/softgpu/bindings.h"
#include "platform/softgpu/softgpu.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/shader_registry.h"
#include "platform/softgpu/swap_chain.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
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
