// Rectangle selection over a large scene: a 1920 x 1080 viewport looking down on a grid of
// 10,000 boxes, a selection rectangle dragged from 200 x 200 pixels to the whole viewport in
// 100 mouse moves through the gizmo manager's mouse handler (which reads back only the strips
// that changed), against reading the whole rectangle back at every move. Prints the
// milliseconds per move (median and worst) and the pixels read per move of both.
//
//   gizmo_select [--quick] [--width W] [--height H] [--boxes N] [--moves N]
//
// The target (a full-HD move under 10 ms, reading only its strips) is printed beside the
// figures, not asserted. --quick runs a small viewport and scene in a few seconds for CI.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/renderer_session.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"

namespace {

struct Options {
    int32_t width = 1920, height = 1080, boxes = 10000, moves = 100;
};

constexpr double kTargetMs = 10;

using Clock = std::chrono::steady_clock;

using kxbench::median;

// The cube sample's settings, camera, mesh and material, a camera above the grid looking
// down, and n boxes on a square grid.
bool writeScene(const std::string& path, int32_t n, int32_t width, int32_t height) {
    std::ifstream in(KESTRIX_CUBE_SCENE);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const size_t node = s.find("Node cube@node");
    const size_t view = s.find("transform=Transform(", s.find("RenderView"));
    if (node == std::string::npos || view == std::string::npos) return false;
    s.resize(node);
    const int32_t side = std::max(1, int32_t(std::ceil(std::sqrt(double(n)))));
    const double spacing = 2, extent = side * spacing;
    // The horizontal field of view of 45 degrees takes in the grid's width and height.
    const double aspect = double(width) / std::max(height, 1);
    const double half = 0.5 * extent * std::max(1.0, aspect) * 1.05;
    const double eye = half / std::tan(22.5 * 3.14159265358979 / 180);
    char line[320];
    std::snprintf(line, sizeof line,
                  "transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, %g));",
                  eye);
    s.replace(view, s.find('\n', view) - view, line);
    for (int32_t i = 0; i < n; ++i) {
        const double x = (i % side - 0.5 * (side - 1)) * spacing, y = (i / side - 0.5 * (side - 1)) * spacing;
        std::snprintf(line, sizeof line,
                      "Node box_%d@node {\n  transform=Transform(Matrix(Vector(0.5, 0, 0), Vector(0, 0.5, 0), "
                      "Vector(0, 0, 0.5)), Vector(%g, %g, 0.5));\n  geometry=cube_mesh;\n  material=red_mtl;\n}\n",
                      int(i), x, y);
        s += line;
    }
    std::ofstream out(path);
    out << s;
    return bool(out);
}

struct Figures {
    std::vector<double> ms;
    std::vector<double> pixels;
    size_t hovered = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (kxbench::hasBenchSwitch(argc, argv, "--quick")) o = {480, 270, 400, 20};
    bool quick = false;
    if (!kxbench::readBenchArgs(argc, argv,
                                {{"--quick", quick}, {"--width", o.width}, {"--height", o.height},
                                 {"--boxes", o.boxes}, {"--moves", o.moves}}))
        return 2;
    if (o.width < 200 || o.height < 200 || o.boxes < 1 || o.moves < 1) {
        std::fprintf(stderr, "gizmo_select: the viewport must be at least 200 x 200, with boxes and moves\n");
        return 2;
    }
    kxbench::quietLog();
    const std::string path = kxbench::tempFolder() + "/gizmo_select_" + std::to_string(getpid()) + ".tsscene";
    if (!writeScene(path, o.boxes, o.width, o.height)) {
        std::fprintf(stderr, "gizmo_select: cannot write %s\n", path.c_str());
        return 1;
    }
    kxbench::RendererSession session;
    if (!session.open(o.width, o.height, false) || !session.load(path)) {
        std::fprintf(stderr, "gizmo_select: %s\n", session.error().c_str());
        std::remove(path.c_str());
        return 1;
    }
    std::remove(path.c_str());
    nebx::Scene& scene = *session.core->scene();
    nebx::GizmoManager& g = *scene.gizmos();
    nebx::GizmoSettings settings;
    settings.tool = 1;
    g.updateFrame(settings);

    // The cursor's path: from 200 x 200 pixels to the whole viewport.
    auto cursor = [&](int32_t move, int32_t& x, int32_t& y) {
        const double t = o.moves > 1 ? double(move) / (o.moves - 1) : 1;
        x = int32_t(std::lround(199 + t * (o.width - 200)));
        y = int32_t(std::lround(199 + t * (o.height - 200)));
    };
    Figures strips, whole;
    nebx::GizmoTransform total;
    bool worldAxes = false;
    TsUtils::Table<int32_t> removed, added;
    g.onMouse(0, 0, false, nebx::kSelectReplace, total, worldAxes, removed, added);
    g.onMouse(0, 0, true, nebx::kSelectReplace, total, worldAxes, removed, added);
    for (int32_t m = 0; m < o.moves; ++m) {
        int32_t x, y;
        cursor(m, x, y);
        const int64_t before = g.pixelsRead;
        const Clock::time_point start = Clock::now();
        g.onMouse(x, y, true, nebx::kSelectReplace, total, worldAxes, removed, added);
        strips.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        strips.pixels.push_back(double(g.pixelsRead - before));
    }
    strips.hovered = g.pickSet.count();
    g.onMouse(0, 0, false, nebx::kSelectAdd, total, worldAxes, removed, added);

    TsUtils::Table<int32_t> ids;
    ids.setCount(o.width * o.height);
    for (int32_t m = 0; m < o.moves; ++m) {
        int32_t x, y;
        cursor(m, x, y);
        const Clock::time_point start = Clock::now();
        if (!scene.readObjectAndGizmoIds(ids, 0, x, 0, y, o.width)) {
            std::fprintf(stderr, "gizmo_select: the id read-back failed\n");
            return 1;
        }
        whole.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        whole.pixels.push_back(double(x + 1) * (y + 1));
    }
    const double last = strips.ms.empty() ? 0 : *std::max_element(strips.ms.begin(), strips.ms.end());
    std::printf("gizmo_select: %d x %d viewport, %d boxes, %d moves from 200 x 200 to the whole viewport\n", o.width,
                o.height, o.boxes, o.moves);
    std::printf("  strips:      %.2f ms per move (median), %.2f ms worst, %.0f pixels read per move (median), "
                "%zu boxes hovered at the end\n",
                median(strips.ms), last, median(strips.pixels), strips.hovered);
    std::printf("  whole reads: %.2f ms per move (median), %.2f ms worst, %.0f pixels read per move (median)\n",
                median(whole.ms), *std::max_element(whole.ms.begin(), whole.ms.end()), median(whole.pixels));
    std::printf("  target: a move under %.0f ms reading only its changed strips\n", kTargetMs);
    if (strips.hovered == 0 || median(strips.pixels) >= median(whole.pixels)) {
        std::fprintf(stderr, "gizmo_select: the figures cannot be right\n");
        return 1;
    }
    return 0;
}
