// The app's face of the real renderer: options set through the core adapter read back.
#include "src/app/app_renderer_services.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "Data/records/camera.h"
#include "sdkutils/base/table.h"
#include "src/app/tamiro_app.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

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

// A value from outside the program is checked against the option's own description before it is
// set: a value it does not take leaves the option as it was; the forms it takes set it as ever.
TEST_F(AppRendererServices, CheckedOptionValuesAreSetAsBeforeAndOthersLeaveTheOption) {
    struct Case {
        const char* name;
        QVariant value;
        QVariant expected;  // read back; invalid when the value is refused
        const char* why = "";
    };
    const Case cases[] = {
        {"noise_threshold", QString("0.5"), 0.5},
        {"noise_threshold", QVariant(0.25f), 0.25},  // as the command line's switch gives it
        {"noise_threshold", QString("0"), 0.0},
        {"noise_threshold", QString("abc"), {}, "not a number"},
        {"noise_threshold", QString("-1"), {}, "outside 0 to 1"},
        {"noise_threshold", QString("2"), {}, "outside 0 to 1"},
        {"noise_threshold", QString("inf"), {}, "not a finite number"},
        {"noise_threshold", QString(""), {}, "not a number"},
        {"num_gi_bounces", QString("3"), 3},
        {"num_gi_bounces", QVariant(4), 4},
        {"num_gi_bounces", QString("0"), {}, "outside 1 to 4"},
        {"num_gi_bounces", QString("99999999999"), {}, "outside 1 to 4"},
        {"num_gi_bounces", QString("three"), {}, "not a whole number"},
        {"enable_refl_caustics", QString("2"), 2},
        {"enable_refl_caustics", QString("3"), {}, "not one of 0, 1, 2"},
        {"env_use_texture", QString("2"), 2},  // the sky: no item, taken
        {"max_sec_intensity", QString("500"), 500.0},
        {"max_sec_intensity", QString("0.5"), {}, "below 1"},
        {"env_tex_rotation", QString("0.5"), 0.5},  // half a turn
        {"env_tex_rotation", QString("180"), {}, "outside 0 to 1"},
        {"enable_gi", QString("false"), false},
        {"enable_gi", QString("true"), true},
        {"enable_gi", QString("0"), false},
        {"enable_gi", QString("1"), true},
        {"enable_gi", QString("Off"), false},
        {"enable_gi", QVariant(true), true},
        {"enable_gi", QString("maybe"), {}, "not true or false"},
        {"env_image_path", QString("/maps/sky.hdr"), QString("/maps/sky.hdr")},
        {"env_image_path", QString(""), QString("")},
        {"env_image_path", QStringList{"/maps/a", " b.hdr"}, QString("/maps/a,  b.hdr")},
        {"env_color", QString("0.5"), {}, "of a kind that cannot be set this way"},
    };
    nebx::PropertyList* options = core->rendererOptionList();
    ASSERT_TRUE(options);
    for (const Case& c : cases) {
        const nebx::Property* option = options->findProperty(c.name);
        ASSERT_TRUE(option) << c.name;
        // Away from the case's value, so that a refused one shows.
        const QVariant before = core->rendererOption(c.name);
        QVariant value = c.value;
        QString why;
        const bool taken = checkedOptionValue(value, option->description(), &why);
        EXPECT_EQ(taken, c.expected.isValid()) << c.name << " " << c.value.toString().toStdString();
        EXPECT_EQ(why.toStdString(), c.why) << c.name << " " << c.value.toString().toStdString();
        if (!taken) {
            EXPECT_EQ(value, c.value) << c.name;
            continue;
        }
        ASSERT_TRUE(core->setRendererOption(c.name, value)) << c.name;
        const QVariant read = core->rendererOption(c.name);
        if (c.expected.userType() == QMetaType::Double)
            EXPECT_NEAR(read.toDouble(), c.expected.toDouble(), 1e-6)
                << c.name << " " << c.value.toString().toStdString();
        else
            EXPECT_EQ(read, c.expected) << c.name << " " << c.value.toString().toStdString();
        ASSERT_TRUE(core->setRendererOption(c.name, before)) << c.name;
    }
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

// An offline job's stereo panorama takes the layout and the turning in that the render setup
// chose (bit 0: turned in to the focus, bit 1: top and bottom) into the camera the kernels
// trace, with half the eye distance for each eye.
TEST_F(AppRendererServices, AStereoJobsLayoutAndTurningInReachTheTracedCamera) {
    ASSERT_TRUE(core->scene());
    nebx::CameraState& camera = *core->scene()->activeCameraState();
    const int32_t both = nebx::kCameraStereoTopBottom | nebx::kCameraStereoFocusRotation;
    struct Case {
        int32_t type;
        uint32_t flags;
        int32_t bits;
    } cases[] = {
        {nebx::kCameraStereoSpherical, 0, 0},
        {nebx::kCameraStereoSpherical, 1, nebx::kCameraStereoFocusRotation},
        {nebx::kCameraStereoSpherical, 2, nebx::kCameraStereoTopBottom},
        {nebx::kCameraStereoCube6x1, 3, both},
        {nebx::kCameraSpherical, 3, 0},  // one eye: no layout
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << k.type << ", flags " << k.flags);
        camera.lensFlags = k.type;
        core->setStereoCamera(3.1415927f, 1.5707964f, 6.5f, k.flags);
        nebx::HLSLCameraData traced{};
        camera.fillCameraData(traced);
        EXPECT_EQ(traced.physProp.cameraTypeAndFlags & nebx::kCameraTypeMask, k.type);
        EXPECT_EQ(traced.physProp.cameraTypeAndFlags & both, k.bits);
        if (k.type != nebx::kCameraSpherical) EXPECT_FLOAT_EQ(traced.physProp.vertTilt_or_eyeDistance, 3.25f);
        if (k.type != nebx::kCameraStereoCube6x1)
            EXPECT_FLOAT_EQ(traced.physProp.horShift_or_panoCamFovX, 3.1415927f);
    }
}

}  // namespace
}  // namespace kestrix
