// timeline_paint: the animation timeline of a long walkthrough. The camera track holds N items,
// cameras and transitions in turn, each camera with a thumbnail; the editor is expanded and
// 1920 px wide. Prints the median milliseconds of one full paint (into an image, as the window
// system would ask for it) and of one scrub step (the root's time moves one pixel and the editor
// paints again), for the whole span and for a view of a quarter of it (two Alt+wheel steps).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "src/animation/animation.h"
#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/timeline/timeline_host.h"
#include "src/ui/widgets/app_palette.h"

// The icons live in the window's resources, linked statically.
static void registerWindowResources() { Q_INIT_RESOURCE(window_resources); }

namespace {

using Clock = std::chrono::steady_clock;

// Saved cameras and new items without an application.
class BenchHost : public kestrix::TimelineHost {
public:
    nebx::CameraConfig* createCameraConfig(const QString& name, int sceneCameraIndex) override {
        auto* cam = new nebx::CameraConfig(&owner, sceneCameraIndex);
        cam->setObjectName(name.isEmpty() ? QStringLiteral("Camera %1").arg(cameras.size()) : name);
        cam->keyframes.resize(1);
        cam->setThumbnail(nebx::CameraConfig::blankThumbnail(1.0));
        cameras.push_back(cam);
        return cam;
    }
    nebx::CameraConfig* findCameraConfig(const QString& name) override {
        for (nebx::CameraConfig* c : cameras)
            if (c->objectName() == name) return c;
        return nullptr;
    }
    QStringList cameraConfigNames() override { return {}; }
    bool isSavedCamera(const nebx::CameraConfig*) override { return true; }
    nebx::CameraAnimation* createCameraAnimation(nebx::CameraConfig* camera) override {
        return nebx::createCameraAnimation(&owner, camera, 3.0);
    }
    nebx::CameraTransitionAnimation* createCameraTransition(nebx::CameraAnimation* before,
                                                            nebx::CameraAnimation* after) override {
        return nebx::createCameraTransition(&owner, before, after, 1.0);
    }
    nebx::NullAnimation* createPauseAnimation() override { return nebx::createNullAnimation(&owner, 1.0); }
    double camTransitionTime() override { return 1.0; }

    QObject owner;
    std::vector<nebx::CameraConfig*> cameras;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double paint;
    double scrub;
};

Figures measure(kestrix::TamiroAnimationEditor& editor, nebx::AnimationGroup& root, QImage& image,
                int repeat) {
    std::vector<double> paints, scrubs;
    const double step = (editor.viewEnd() - editor.viewStart()) / editor.width();
    double t = editor.viewStart() + (editor.viewEnd() - editor.viewStart()) / 3;
    for (int i = 0; i < repeat; ++i) {
        image.fill(Qt::black);
        auto start = Clock::now();
        editor.render(&image);
        paints.push_back(ms(Clock::now() - start));

        t += step;
        start = Clock::now();
        root.setTime(t);
        editor.render(&image);
        scrubs.push_back(ms(Clock::now() - start));
    }
    return {kxbench::median(paints), kxbench::median(scrubs)};
}

}  // namespace

int main(int argc, char** argv) {
    int32_t items = 1000, width = 1920, repeat = 60;
    if (!kxbench::readQuickBenchArgs(
            argc, argv, "usage: timeline_paint [--quick] [--items N] [--width W] [--repeat N]",
            [&] { repeat = 5; }, {{"--items", items}, {"--width", width}, {"--repeat", repeat}}))
        return 2;
    items = std::max(items, 1);
    width = std::max(width, 400);
    repeat = std::max(repeat, 1);

    QApplication app(argc, argv);
    registerWindowResources();
    nebx::AppTimeline timeline;
    BenchHost host;
    timeline.scene.setRange(0, 60);
    nebx::CameraAnimation* previous = nullptr;
    for (int i = 0; i < items; ++i) {
        if (i % 2 == 0) {
            nebx::CameraAnimation* cam = host.createCameraAnimation(host.createCameraConfig(QString(), 0));
            if (previous)
                if (nebx::Animation* last = timeline.cameraTrack.animations().isEmpty()
                                                ? nullptr
                                                : timeline.cameraTrack.animations().last())
                    if (auto* t = qobject_cast<nebx::CameraTransitionAnimation*>(last)) t->setTo(cam);
            timeline.cameraTrack.insertAnimation(cam);
            previous = cam;
        } else {
            timeline.cameraTrack.insertAnimation(host.createCameraTransition(previous, nullptr));
        }
    }

    kestrix::TamiroAnimationEditor editor(&timeline.tracks, nullptr, &host);
    editor.setPalette(kestrix::appPalette());
    editor.resize(width, 196);
    editor.setExpanded(true);
    editor.resetView();
    QImage image(editor.size(), QImage::Format_ARGB32_Premultiplied);
    editor.render(&image);  // first use: fonts and icons

    std::printf("timeline_paint: %d items on the camera track over %.0f s, %d px wide, median of %d\n", items,
                timeline.tracks.duration(), width, repeat);
    const Figures whole = measure(editor, timeline.tracks, image, repeat);
    std::printf("  whole span: full paint %.3f ms, scrub step %.3f ms (target: a paint within 16 ms)\n",
                whole.paint, whole.scrub);
    // Two zoom steps about the middle: a quarter of the span, where texts and thumbnails show.
    const QPoint middle(width / 2, 150);
    for (int i = 0; i < 2; ++i) {
        const QPointF at(middle);
        QWheelEvent zoom(at, at, QPoint(), QPoint(120, 0), Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase,
                         false);
        QApplication::sendEvent(&editor, &zoom);
    }
    const Figures zoomed = measure(editor, timeline.tracks, image, repeat);
    std::printf("  zoom level %.0f (%.1f s visible): full paint %.3f ms, scrub step %.3f ms\n",
                editor.zoomLevel(), editor.viewEnd() - editor.viewStart(), zoomed.paint, zoomed.scrub);
    return 0;
}
