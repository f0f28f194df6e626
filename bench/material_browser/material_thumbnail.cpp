// material_thumbnail: one material thumbnail of 197 x 197 as the material browser renders it
// on its own second core over the installed preview scene, at the default 30 samples and at 4.
// Prints the milliseconds of the first request (core, preview scene and render) and the median
// of further renders at each sample count, and the software GPU's render threads; a thumbnail
// takes a whole idle tick, so the target at 30 samples is under 1 s on 2 cores
// (NEBX_SOFTGPU_THREADS=2).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/material_browser/bench_browser_app.h"
#include "bench/common/renderer_session.h"
#include "platform/softgpu/worker_threads.h"
#include "src/materials/material_manager.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
// Qt's keyword macros after the renderer's containers.
#include "src/ui/browser/material_browser.h"
#include "src/ui/browser/material_browser_app.h"
#include "src/ui/browser/material_list_widget.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QResizeEvent>

using Clock = std::chrono::steady_clock;
using kxbench::millisecondsSince;

int main(int argc, char** argv) {
    int32_t repeat = 5;
    std::string scene = KESTRIX_SAMPLE_SCENE;
    if (!kxbench::readQuickBenchArgs(argc, argv,
                                     "usage: material_thumbnail [--quick] [--repeat N] [--scene PATH]",
                                     [&] { repeat = 1; }, {{"--repeat", repeat}, {"--scene", scene}}))
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    registerWindowResources();
    kxbench::quietLog();

    kxbench::RendererSession session;
    if (!session.open(64, 64, true) || !session.load(scene)) {
        std::fprintf(stderr, "material_thumbnail: %s\n", session.error().c_str());
        return 1;
    }
    nebx::MaterialManager* manager = session.core->materialManager();
    const uint32_t at = manager->sceneNames.find(uint32_t(session.core->scene()->sceneId()));
    if (at == manager->sceneNames.capacity()) {
        std::fprintf(stderr, "material_thumbnail: the scene has no materials\n");
        return 1;
    }
    kestrix::BenchBrowserApp app;
    nebx::PropertyDescriptionsManager descriptions;
    auto browser =
        std::make_unique<kestrix::TamiroMaterialBrowserWidget>(&app, nullptr, nullptr, nullptr, descriptions);
    browser->setHub(session.hub());
    browser->setMainCore(session.core);
    for (auto e : manager->sceneNames.valueAt(at)->serials) browser->addMaterial(e.value);
    browser->rebuildFilterMenu();
    browser->rebuildList(true);
    browser->resize(420, 500);
    browser->show();
    QResizeEvent resize(QSize(400, 400), QSize(0, 0));
    QApplication::sendEvent(browser->listWidget()->viewport(), &resize);
    const QSize size = browser->listWidget()->iconSize();

    auto renderOne = [&]() {
        // Stale, so that the request is made again.
        browser->listWidget()->item(0)->setData(kestrix::kThumbnailStampRole + 2, qlonglong(-1));
        browser->clearPendingThumbnails();
        browser->requestThumbnail(browser->listWidget()->model()->index(0, 0), size, 2);
        const Clock::time_point start = Clock::now();
        const bool rendered = browser->renderPendingThumbnail();
        const double ms = millisecondsSince(start);
        return rendered ? ms : -1.0;
    };
    const double first = renderOne();
    if (first < 0 || app.messages > 0) {
        std::fprintf(stderr, "material_thumbnail: the first thumbnail did not render\n");
        return 1;
    }
    std::printf("material thumbnail %dx%d, %u render threads\n", size.width(), size.height(),
                softgpu::workerConcurrency());
    std::printf("  first request (core, preview scene, 30 samples): %.1f ms\n", first);
    for (int samples : {30, 4}) {
        browser->optionNumSamples()->setValue(nebx::Variant(int32_t(samples)));
        std::vector<double> times;
        for (int i = 0; i < repeat; ++i) {
            const double ms = renderOne();
            if (ms < 0) {
                std::fprintf(stderr, "material_thumbnail: a thumbnail did not render\n");
                return 1;
            }
            times.push_back(ms);
        }
        std::printf("  %d samples: %.1f ms (median of %d)%s\n", samples, kxbench::median(times), repeat,
                    samples == 30 ? "  [target: under 1000 ms on 2 cores]" : "");
    }
    browser.reset();
    session.release();
    return 0;
}
