// The app's face of the real renderer: options set through the core adapter read back.
#include "src/app/app_renderer_services.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QVariant>
#include <memory>

#include "sdkutils/base/table.h"
#include "src/app/tamiro_app.h"

namespace kestrix {
namespace {

// The application's renderer at 64x64, the hub over it and a core of the hub.
class AppRendererServices : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = createAppRenderer(0, 64, 64, TsUtils::Table<int32_t>(-1));
        ASSERT_TRUE(renderer->errorMessage().isEmpty()) << renderer->errorMessage().toStdString();
        hub = createTamiroHub(sharedPropertyDescriptions(), *renderer, 0);
        core.reset(hub->createCore(64, 64, 0));
        ASSERT_TRUE(core);
    }

    std::unique_ptr<PresentationRenderer> renderer;
    std::unique_ptr<RendererHub> hub;
    std::unique_ptr<RendererCore> core;
};

TEST_F(AppRendererServices, RendererOptionsReadBackThroughTheCore) {
    EXPECT_TRUE(core->setRendererOption("env_use_texture", QVariant(2)));
    EXPECT_EQ(core->rendererOption("env_use_texture").toInt(), 2);
    EXPECT_TRUE(core->setRendererOption("env_image_path", QVariant(QString("/maps/sky.HDR"))));
    EXPECT_EQ(core->rendererOption("env_image_path").toString(), QString("/maps/sky.HDR"));
    EXPECT_FALSE(core->rendererOption("no_such_option").isValid());
}

// The statistics name the devices the hub uses, in order, and the process's video memory.
TEST_F(AppRendererServices, StatisticsNameTheUsedDevices) {
    QStringList used;
    for (const DeviceInfo& d : renderer->deviceInfos())
        if (d.used) used.append(QString::fromStdString(d.name));
    ASSERT_FALSE(used.isEmpty());
    const nebx::RenderStatistics s = core->statistics();
    ASSERT_EQ(s.deviceCount, used.size());
    for (int i = 0; i < s.deviceCount; ++i) EXPECT_EQ(QString::fromUtf8(s.deviceNames[i]), used[i]) << i;
    EXPECT_GT(s.memoryUsage, 0u);
}

}  // namespace
}  // namespace kestrix
