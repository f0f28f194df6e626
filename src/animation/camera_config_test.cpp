/*
 * Checks a saved camera from outside: what construction leaves in it, how its keyframes are
 * clamped and blended over time, how thumbnails are sized and averaged, and what its signals
 * carry. Keyframes come from one helper that derives the pose and focal length from a single x, so
 * a blended camera can be judged by its x; test pixmaps are filled by another. The test without
 * threads does its scaling in a forked child, which hands its verdict back as bits of the exit
 * status. Pixmaps need a running QGuiApplication, so one must exist before these tests start.
 */
#include "src/animation/camera_config.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace nebx {
namespace {

// The time is in milliseconds, whereas cameraAtTime takes seconds. key(3000, 3) stands at x = 3
// with focal length 30, reached at 3 s.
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
    // Outside 1 s to 3 s the end keyframe itself is returned, so its own time comes back too; a
    // blended result has time 0.
    camera.keyframes = {key(1000, 1), key(3000, 3)};
    EXPECT_EQ(camera.cameraAtTime(0).position.x, 1.0f);
    EXPECT_EQ(camera.cameraAtTime(0).time, 1000.0f);
    EXPECT_EQ(camera.cameraAtTime(9).position.x, 3.0f);
    EXPECT_EQ(camera.cameraAtTime(9).time, 3000.0f);
    // f = (2 - 1) / (3 - 1) = 0.5, halfway from x 1 to 3 and from focal length 10 to 30.
    const CameraKeyframe mid = camera.cameraAtTime(2);
    EXPECT_FLOAT_EQ(mid.position.x, 2.0f);
    EXPECT_FLOAT_EQ(mid.focalLength, 20.0f);
    EXPECT_EQ(mid.time, 0.0f);
    // An uneven fraction catches swapped weights, which the halfway case cannot: they would give x
    // = 3 here.
    camera.keyframes = {key(0, 0), key(2000, 4)};
    EXPECT_FLOAT_EQ(camera.cameraAtTime(0.5).position.x, 1.0f);  // f = 0.25
}

TEST(CameraConfig, KeyframesAtTheSameTime) {
    CameraConfig camera;
    camera.keyframes = {key(0, 0), key(1000, 1), key(1000, 2), key(2000, 3)};
    // The search stops at the first keyframe not before 1000 ms, index 1, and blends from index 0
    // with f = 1. The matrix must then equal the keyframe's bit for bit, hence the memcmp.
    const CameraKeyframe at = camera.cameraAtTime(1.0);
    EXPECT_EQ(at.position.x, 1.0f);
    EXPECT_EQ(std::memcmp(&at.matrix, &camera.keyframes[1].matrix, sizeof(at.matrix)), 0);
    // Just past the pair the search lands on index 3 and blends from index 2 with f = 0.0001, so x
    // is about 2.0001: the second of the pair starts the next stretch.
    EXPECT_NEAR(camera.cameraAtTime(1.0001).position.x, 2.0f, 1e-3);
    // With nothing around the pair, the time itself takes the front keyframe and any later time
    // the back one; no blend divides by their zero distance.
    camera.keyframes = {key(1000, 1), key(1000, 2)};
    EXPECT_EQ(camera.cameraAtTime(1.0).position.x, 1.0f);
    EXPECT_EQ(camera.cameraAtTime(1.0001).position.x, 2.0f);
}

QPixmap filled(int w, int h, Qt::GlobalColor color) {
    QPixmap p(w, h);
    p.fill(color);
    return p;
}

// Expected sizes are device pixels. At 1.5 the box is 216 by 121.5, rounded to 122. At 2 it is 288
// by 162, and a 100 x 400 pixmap fits by height: 162 * 100 / 400 = 40.5, cut to 40.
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

// Qt's smooth scaling of an image this large waits for its global thread pool, which starts no
// thread when there is no room for a thread's stack: the wait never ended. The thumbnails are
// made all the same, averaged as a smooth scaling averages: the child may grow by 2 MB, less
// than a thread's stack, and its alarm ends a wait that does not end.
TEST(CameraConfig, ThumbnailsAreMadeWhenNoThreadCanStart) {
    // Columns one pixel wide: black and white by turns over the top half; below, opaque blue
    // and red of no alpha.
    QImage stripes(1920, 1080, QImage::Format_ARGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(stripes.scanLine(y));
        for (int x = 0; x < stripes.width(); ++x)
            line[x] = y < 540 ? (x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                              : (x % 2 ? qRgba(255, 0, 0, 0) : qRgb(0, 0, 255));
    }
    // All inputs are made before the fork, so that the child spends its little memory on the
    // thumbnails alone.
    const QPixmap pixmap = QPixmap::fromImage(stripes);
    // The renderer's bytes taken as an opaque image (its alpha is none of the picture's), and
    // that image in grey.
    const QImage opaque = QImage(stripes.constBits(), stripes.width(), stripes.height(),
                                 stripes.bytesPerLine(), QImage::Format_RGB32)
                              .copy();
    // Grey is none of the formats readRow reads directly, so this image takes its row-by-row
    // conversion.
    const QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
    const int lower = (grey.pixelColor(0, 600).red() + grey.pixelColor(1, 600).red() + 1) / 2;
    // Each target pixel covers 1920 / 144 = 13.33 columns. Pixel 10 spans 133.33 to 146.67, half
    // of it odd columns: black and white average 127.5, rounded to 128. Lower down, blue beside
    // transparent red keeps full blue at half alpha, while the opaque image mixes both colours.
    const struct Case {
        const char* name;
        QColor top, bottom;  // at (10, 10) and (10, 70) of a 144 x 81 thumbnail
    } cases[] = {
        {"pixmap", QColor(128, 128, 128), QColor(0, 0, 255, 128)},
        {"opaque image", QColor(128, 128, 128), QColor(128, 0, 128)},
        {"grey image", QColor(128, 128, 128), QColor(lower, lower, lower)},
    };
    // The limit and the alarm bind the whole process, so they are set in a child and the other
    // tests keep their memory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);
        long pages = 0;
        // The first number in statm is the process's total size in pages, the quantity RLIMIT_AS
        // bounds.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(2) << 20);
        rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
        // One bit per case: 5 means that the first and third failed.
        int wrong = 0;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const QImage made = i == 0   ? CameraConfig::scaledThumbnail(pixmap, 1.0).toImage()
                                : i == 1 ? CameraConfig::thumbnailImage(opaque, QSize(144, 81))
                                         : CameraConfig::thumbnailImage(grey, QSize(144, 81));
            auto near = [&](const QColor& a, const QColor& b) {
                return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
                       std::abs(a.blue() - b.blue()) <= 2 && std::abs(a.alpha() - b.alpha()) <= 2;
            };
            // The size is compared first, so a null image fails without its pixels being read.
            if (made.size() != QSize(144, 81) || !near(made.pixelColor(10, 10), cases[i].top) ||
                !near(made.pixelColor(10, 70), cases[i].bottom))
                wrong |= 1 << i;
        }
        // Leaves without running exit handlers or flushing buffers copied from the parent, and
        // without returning into the test runner.
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "no thumbnail: ended by signal " << WTERMSIG(status);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(WEXITSTATUS(status) & (1 << i))
            << cases[i].name << ": the thumbnail's size or colours are wrong";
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
    // The signal passes a reference to the stored field and the receiver runs before the emit
    // returns, so 4 has become 5 by the next line.
    camera.setSceneState(4);
    EXPECT_EQ(camera.linkedSceneState, 5);
}

}  // namespace
}  // namespace nebx
