// The shading library's colour mapping over image-sized work (the maps' rows are in
// tintwork_maps.cpp).
//
// Colour mapping: a chain of the contrast, filmic and curves operators maps a 1920x1080 bucket
// in place, as the frame buffer's display pass does, on one thread and on every processor (each
// thread its own image, the prepared chain shared). Items are pixels, so the figure is pixels
// per second; all threads scale when their rate is about the processors' count times one's.
// The default pipeline's bucket and the LUT operator's per-colour rows are in
// color_mapping_pipeline_rows.cpp.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "bench/tintwork_maps/color_mapping_pipeline_rows.h"
#include "sources/Tintwork/colorMappingOperators/contrast_and_tone_curve_operators.h"
#include "sources/Tintwork/library.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace {

using namespace Verrin;

constexpr int32_t kWidth = 1920, kHeight = 1080;

template <class T>
EntityHolder<T> make(const char16_t* className) {
    return Entity::makeEntityByClassName<T>(StringView(String(u"Morvek.") + StringView(className)));
}

// Contrast, then filmic, then curves, prepared once; the last operator holds the chain.
EntityHolder<IColorMappingOperator> makeChain() {
    const auto contrast = make<IColorMappingOperator>(u"ContrastOperator");
    writeProperty(*contrast->getData(), u"contrast", 1.4f);
    const auto filmic = make<IColorMappingOperator>(u"FilmicOperator");
    writeProperty(*filmic->getData(), u"highlightCompression", 0.6f);
    writeProperty(*filmic->getData(), u"richShadows", 0.2f);
    writeProperty(*filmic->getData(), u"predecessor", contrast);
    const auto curves = make<IColorMappingOperator>(u"CurvesOperator");
    ColorCurve curve;
    const Vector2 points[] = {{0, 0}, {0.3f, 0.25f}, {0.7f, 0.8f}, {1, 1}};
    curve.curves[CurveChannel::All] =
        Curve(ArrayView<const Vector2>(points, 4), CurveInterpolation::BezierCubic);
    writeProperty(*curves->getData(), u"curveData", curve);
    writeProperty(*curves->getData(), u"predecessor", filmic);
    curves->prepareForApplication(ColorMappingContext());
    return curves;
}

const EntityHolder<IColorMappingOperator>& chain() {
    static const EntityHolder<IColorMappingOperator> s_chain = makeChain();
    return s_chain;
}

// A render's spread of values: shadows to highlights above 1, channels apart.
std::vector<Rgb> renderedImage() {
    std::vector<Rgb> pixels(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const float u = float(x) / kWidth, v = float(y) / kHeight;
            pixels[size_t(y) * kWidth + x] = Rgb{u * 2.0f, v, 0.5f * (u + v) * (u + v), 0};
        }
    return pixels;
}

void colorMappingChain(benchmark::State& state) {
    // Mapped again and again in place: the values stay within the chain's working range.
    std::vector<Rgb> image = renderedImage();
    const Bucket bucket{Pixel{0, 0}, Pixel{kWidth, kHeight}};
    for (auto _ : state) {
        chain()->map(bucket, Pixel{1, 1}, BitmapView<Rgb>{image.data(), kWidth, kHeight, kWidth});
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

}  // namespace

int main(int argc, char** argv) {
    kestrix::bench::initializeWithQuick(argc, argv);
    Tintwork::startup();
    chain();
    const int processors = std::max(1, getLogicalProcessorCount());
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark("colorMappingChain", colorMappingChain)->Threads(1)->UseRealTime();
    if (processors > 1) b->Threads(processors);
    b->Unit(benchmark::kMillisecond);
    const std::string all = "colorMappingChain/real_time/threads:" + std::to_string(processors);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (processors > 1) pairs.push_back({all, "colorMappingChain/real_time/threads:1"});
    kestrix::bench::registerColorMappingPipelineRows(processors);
    if (processors > 1)
        pairs.push_back({"defaultPipelineBucket/real_time/threads:" + std::to_string(processors),
                         "defaultPipelineBucket/real_time/threads:1"});
    // A threaded run's time per bucket is its wall time over all threads' buckets.
    const std::string caption = "ratios (time per bucket, all threads over one: 1/" +
                                std::to_string(processors) + " = " +
                                std::to_string(1.0 / processors).substr(0, 4) + " when it scales):";
    kestrix::bench::RatioReporter reporter(caption, pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Tintwork::shutdown();
    return 0;
}
