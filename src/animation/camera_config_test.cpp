#include "src/animation/camera_config.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <cstring>

namespace nebx {
namespace {

CameraKeyframe key(float ms, float x) {
    CameraKeyframe k;
    k.time = ms;
    k.position = {x, 0, 0};
    k.matrix = rotationZ(x * 0.1f);
    k.focalLength = 10 * x;
    return k;
}

TEST(CameraConfig, ConstructionDefaults) {
    CameraConfig camera(nullptr, -1, QSize(640, 480));
    EXPECT_EQ(camera.sceneCameraIndex, -1);
    EXPECT_TRUE(camera.keyframes.empty());
    EXPECT_EQ(camera.params.cameraEnabled, 1);
    EXPECT_EQ(camera.params.fieldOfView, 0.0f);
    EXPECT_EQ(camera.cameraType, 0);
    EXPECT_EQ(camera.renderWidth, 640u);
    EXPECT_EQ(camera.renderHeight, 480u);
    EXPECT_EQ(camera.linkedSceneState, -1);
    EXPECT_EQ(camera.groupIndex, -1);
    EXPECT_TRUE(camera.thumbnail().isNull());
    CameraConfig unsized;
    EXPECT_EQ(unsized.renderWidth, 1280u);
    EXPECT_EQ(unsized.renderHeight, 720u);
}

TEST(CameraConfig, CameraAtTimeClampsAndBlends) {
    CameraConfig camera;
    EXPECT_EQ(camera.cameraAtTime(1).time, 0.0f);  // no keyframes: a default camera
    camera.keyframes = {key(0, 1)};
    EXPECT_EQ(camera.cameraAtTime(5).position.x, 1.0f);
    camera.keyframes = {key(1000, 1), key(3000, 3)};
    EXPECT_EQ(camera.cameraAtTime(0).position.x, 1.0f);
    EXPECT_EQ(camera.cameraAtTime(0).time, 1000.0f);
    EXPECT_EQ(camera.cameraAtTime(9).position.x, 3.0f);
    EXPECT_EQ(camera.cameraAtTime(9).time, 3000.0f);
    const CameraKeyframe mid = camera.cameraAtTime(2);
    EXPECT_FLOAT_EQ(mid.position.x, 2.0f);
    EXPECT_FLOAT_EQ(mid.focalLength, 20.0f);
    EXPECT_EQ(mid.time, 0.0f);
    camera.keyframes = {key(0, 0), key(2000, 4)};
    EXPECT_FLOAT_EQ(camera.cameraAtTime(0.5).position.x, 1.0f);  // f = 0.25
}

TEST(CameraConfig, KeyframesAtTheSameTime) {
    CameraConfig camera;
    camera.keyframes = {key(0, 0), key(1000, 1), key(1000, 2), key(2000, 3)};
    const CameraKeyframe at = camera.cameraAtTime(1.0);
    EXPECT_EQ(at.position.x, 1.0f);
    EXPECT_EQ(std::memcmp(&at.matrix, &camera.keyframes[1].matrix, sizeof(at.matrix)), 0);
    EXPECT_NEAR(camera.cameraAtTime(1.0001).position.x, 2.0f, 1e-3);
    camera.keyframes = {key(1000, 1), key(1000, 2)};
    EXPECT_EQ(camera.cameraAtTime(1.0).position.x, 1.0f);
    EXPECT_EQ(camera.cameraAtTime(1.0001).position.x, 2.0f);
}

QPixmap filled(int w, int h, Qt::GlobalColor color) {
    QPixmap p(w, h);
    p.fill(color);
    return p;
}

TEST(CameraConfig, ThumbnailsFitTheirBoxAtTheDevicePixelRatio) {
    struct Case {
        int w, h;
        qreal ratio;
        int expectedW, expectedH;
    };
    for (const Case c :
         {Case{1920, 1080, 1, 144, 81}, Case{1000, 1000, 1, 81, 81}, Case{1920, 1080, 1.5, 216, 122},
          Case{144, 81, 1, 144, 81}, Case{100, 400, 2, 40, 162}}) {
        const QPixmap t = CameraConfig::scaledThumbnail(filled(c.w, c.h, Qt::red), c.ratio);
        EXPECT_EQ(t.width(), c.expectedW) << c.w << "x" << c.h << " @" << c.ratio;
        EXPECT_EQ(t.height(), c.expectedH) << c.w << "x" << c.h << " @" << c.ratio;
        EXPECT_EQ(t.devicePixelRatio(), c.ratio);
    }
    const QPixmap blank = CameraConfig::blankThumbnail(1.5);
    EXPECT_EQ(blank.size(), QSize(216, 122));
    const QImage image = blank.toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(215, 121), QColor(Qt::black));
}

TEST(CameraConfig, SignalsCarryTheStoredValues) {
    CameraConfig camera;
    QSignalSpy thumbnails(&camera, &CameraConfig::thumbnailUpdated);
    camera.setThumbnail(filled(1920, 1080, Qt::blue));
    ASSERT_EQ(thumbnails.count(), 1);
    const QPixmap sent = thumbnails[0].at(0).value<QPixmap>();
    EXPECT_EQ(sent.size(), camera.thumbnail().size());
    EXPECT_EQ(sent.toImage().pixelColor(10, 10), QColor(Qt::blue));
    // A receiver of the scene-state signal may change the index it is given.
    QObject::connect(&camera, &CameraConfig::sceneStateUpdated, [](int& idx) { idx += 1; });
    camera.setSceneState(4);
    EXPECT_EQ(camera.linkedSceneState, 5);
}

}  // namespace
}  // namespace nebx
