// Colour-mapping rows of the pipeline and the LUT operator, kept apart from the chain row so
// that they move as one piece into the map-benchmark framework:
//   - the default pipeline maps a 1920x1080 bucket in place, on one thread and on every
//     processor (items are pixels: pixels per second);
//   - a LUT operator with a 33^3 table (a graded .cube written to a scratch file) maps and
//     unmaps colours one at a time (items are colours).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/tintwork_maps/color_mapping_pipeline_rows.h"
#include "sources/Tintwork/ColorMapping/color_mapping_pipeline.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"

namespace kestrix::bench {

namespace {

using namespace Verrin;

constexpr int32_t kWidth = 1920, kHeight = 1080, kLutPoints = 33;

const EntityHolder<IColorMappingOperator>& defaultPipeline() {
    static const EntityHolder<IColorMappingOperator> s_pipeline = [] {
        EntityHolder<IColorMappingOperator> p = createDefaultPipeline();
        p->prepareForApplication(ColorMappingContext());
        return p;
    }();
    return s_pipeline;
}

// A gentle warm grade of 33 points per side.
std::string gradedCube() {
    std::string text = "LUT_3D_SIZE " + std::to_string(kLutPoints) + "\n";
    char row[64];
    const float step = 1.0f / float(kLutPoints - 1);
    for (int b = 0; b < kLutPoints; ++b)
        for (int g = 0; g < kLutPoints; ++g)
            for (int r = 0; r < kLutPoints; ++r) {
                std::snprintf(row, sizeof(row), "%.6f %.6f %.6f\n", std::min(1.0f, r * step * 1.05f),
                              g * step, b * step * 0.92f);
                text += row;
            }
    return text;
}

const EntityHolder<IColorMappingOperator>& lutOperator() {
    static const EntityHolder<IColorMappingOperator> s_op = [] {
        const char* dir = getenv("TMPDIR");
        const std::string file =
            std::string(dir && *dir ? dir : "/tmp") + "/tintwork_maps_" + std::to_string(getpid()) + ".cube";
        FILE* f = std::fopen(file.c_str(), "wb");
        const std::string text = gradedCube();
        if (f) std::fwrite(text.data(), 1, text.size(), f), std::fclose(f);
        auto op = Entity::makeEntityByClassName<IColorMappingOperator>(StringView(u"Morvek.LutOperator"));
        writeProperty(*op->getData(), u"enabled", true);
        writeProperty(*op->getData(), u"path", Io::Path(String::fromAscii(file.c_str())));
        op->prepareForApplication(ColorMappingContext());
        std::remove(file.c_str());
        return op;
    }();
    return s_op;
}

void defaultPipelineBucket(benchmark::State& state) {
    std::vector<Rgb> image(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            image[size_t(y) * kWidth + x] = Rgb{2.0f * x / kWidth, float(y) / kHeight, 0.3f, 0};
    const Bucket bucket{Pixel{0, 0}, Pixel{kWidth, kHeight}};
    for (auto _ : state) {
        defaultPipeline()->map(bucket, Pixel{1, 1}, BitmapView<Rgb>{image.data(), kWidth, kHeight, kWidth});
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// Colours along a ramp through the table, one map or unmap each.
template <bool Unmap>
void lutPerColour(benchmark::State& state) {
    const IColorMappingOperator& op = *lutOperator();
    float t = 0;
    for (auto _ : state) {
        t = t < 1.0f ? t + 0.00137f : 0.0f;
        const Rgb c{t, 1.0f - t, 0.5f * t, 0};
        benchmark::DoNotOptimize(Unmap ? op.unmap(c, {}) : op.map(c, Pixel()));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

void registerColorMappingPipelineRows(int processors) {
    defaultPipeline();
    lutOperator();
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark("defaultPipelineBucket", defaultPipelineBucket)
            ->Threads(1)
            ->UseRealTime();
    if (processors > 1) b->Threads(processors);
    b->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lutOperator33/map", lutPerColour<false>);
    benchmark::RegisterBenchmark("lutOperator33/unmap", lutPerColour<true>);
}

}  // namespace kestrix::bench
