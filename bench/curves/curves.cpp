// Curve::operator() for the cubic kinds and for Bezier against a plain piecewise-linear
// evaluation of the same 16 points, on one thread and, for Bezier and the plain one, on every
// processor sharing one curve. Render threads evaluate one tone or falloff curve together: once
// its sample table exists, a Bezier evaluation must take no lock and scale with the threads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/utility/curves.h"

namespace {

using Verrin::Curve;
using Verrin::CurveInterpolation;
using Verrin::Vector2;

constexpr int kPoints = 16;
constexpr int kQueries = 1024;

const std::vector<Vector2>& controlPoints() {
    static const std::vector<Vector2> points = [] {
        std::vector<Vector2> made;
        for (int i = 0; i < kPoints; ++i) {
            const float x = static_cast<float>(i) / (kPoints - 1);
            made.push_back({x, x * x + 0.1f * static_cast<float>(i % 3)});
        }
        return made;
    }();
    return points;
}

// Spread over [0, 1] in no order, so that the search does not learn one path.
const std::array<float, kQueries>& queries() {
    static const std::array<float, kQueries> xs = [] {
        std::array<float, kQueries> made{};
        double x = 0;
        for (float& q : made) {
            x += 0.6180339887498949;
            x -= static_cast<int>(x);
            q = static_cast<float>(x);
        }
        return made;
    }();
    return xs;
}

const Curve& curveOf(CurveInterpolation kind) {
    static const std::array<Curve, 5> curves = [] {
        const Verrin::ArrayView<const Vector2> points(controlPoints().data(), kPoints);
        return std::array<Curve, 5>{Curve(points, CurveInterpolation::PiecewiseCubic),
                                    Curve(points, CurveInterpolation::PiecewiseLinear),
                                    Curve(points, CurveInterpolation::PiecewiseCubicUniform),
                                    Curve(points, CurveInterpolation::PiecewiseCubicChordal),
                                    Curve(points, CurveInterpolation::BezierCubic)};
    }();
    return curves[static_cast<int>(kind)];
}

float plainLinear(const std::vector<Vector2>& points, float x) {
    const auto hi = std::upper_bound(points.begin() + 1, points.end() - 1, x,
                                     [](float v, const Vector2& p) { return v < p.x; });
    const Vector2 a = *(hi - 1), b = *hi;
    const float t = (x - a.x) / (b.x - a.x);
    return (1 - t) * a.y + t * b.y;
}

template <class Evaluate>
void evaluateLoop(benchmark::State& state, Evaluate evaluate) {
    const std::array<float, kQueries>& xs = queries();
    std::size_t i = static_cast<std::size_t>(state.thread_index() * 97) % kQueries;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate(xs[i]));
        i = (i + 1) & (kQueries - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

template <CurveInterpolation Kind>
void curveKind(benchmark::State& state) {
    const Curve& curve = curveOf(Kind);
    evaluateLoop(state, [&](float x) { return curve(x); });
}

void plainLinearPoints(benchmark::State& state) {
    const std::vector<Vector2>& points = controlPoints();
    evaluateLoop(state, [&](float x) { return plainLinear(points, x); });
}

}  // namespace

int main(int argc, char** argv) {
    kestrix::bench::initializeWithQuick(argc, argv);
    Verrin::Lib::startup();
    // The first use builds the Bezier table; the runs measure what comes after.
    benchmark::DoNotOptimize(curveOf(CurveInterpolation::BezierCubic)(0.5f));

    const int processors = std::max(1, Verrin::getLogicalProcessorCount());
    const std::pair<const char*, void (*)(benchmark::State&)> oneThread[] = {
        {"curvePiecewiseCubic", curveKind<CurveInterpolation::PiecewiseCubic>},
        {"curvePiecewiseCubicUniform", curveKind<CurveInterpolation::PiecewiseCubicUniform>},
        {"curvePiecewiseCubicChordal", curveKind<CurveInterpolation::PiecewiseCubicChordal>},
        {"curvePiecewiseLinear", curveKind<CurveInterpolation::PiecewiseLinear>}};
    for (const auto& [name, function] : oneThread)
        benchmark::RegisterBenchmark(name, function)->Threads(1)->UseRealTime();
    const std::pair<const char*, void (*)(benchmark::State&)> shared[] = {
        {"curveBezier", curveKind<CurveInterpolation::BezierCubic>}, {"plainLinear", plainLinearPoints}};
    for (const auto& [name, function] : shared) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark(name, function)->Threads(1)->UseRealTime();
        if (processors > 1) b->Threads(processors);
    }

    const std::string all = "/real_time/threads:" + std::to_string(processors);
    std::vector<std::pair<std::string, std::string>> pairs = {{"curvePiecewiseCubic/", "plainLinear/"},
                                                              {"curvePiecewiseCubicUniform/", "plainLinear/"},
                                                              {"curvePiecewiseCubicChordal/", "plainLinear/"},
                                                              {"curvePiecewiseLinear/", "plainLinear/"},
                                                              {"curveBezier/", "plainLinear/"}};
    // The plain evaluation's scaling beside it: what the machine gives at the time.
    if (processors > 1)
        for (const char* name : {"curveBezier", "plainLinear"})
            pairs.push_back({name + all, std::string(name) + "/real_time/threads:1"});
    // A threaded run's time per evaluation is its wall time over all threads' evaluations: all
    // threads over one comes to 1 / threads when the evaluations scale.
    const std::string caption =
        "ratios (time per evaluation, Bezier after its first use; all threads over one: 1/" +
        std::to_string(processors) + " = " + std::to_string(1.0 / processors).substr(0, 4) +
        " when it scales):";
    kestrix::bench::RatioReporter reporter(caption, pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Verrin::Lib::shutdown();
    return 0;
}
