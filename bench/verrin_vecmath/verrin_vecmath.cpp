// The four-lane approximations against the C library's scalar functions on the same inputs:
// 1024 values a run, reported as time per four values, with the ratio of each pair.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace {

// Times each four-lane function and its C library counterpart on the same stored inputs. Each
// benchmark function picks a set from inputs() and hands a small lambda to lanes() or scalars(),
// which run it over the whole set and store one Float4 per step. Both end in perFourValues(), so
// the two sides report in the same unit. main registers them in pairs whose names differ only in
// the prefix, which is what the reporter is given to match them by.
constexpr int kValues = 1024;

using Values = std::vector<Verrin::Float4>;

Values uniform(float low, float high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(low, high);
    Values v(kValues / 4);
    // Braced initialisers are evaluated left to right, so x, y, z and w take consecutive draws,
    // and a fixed seed repeats the set from run to run.
    for (Verrin::Float4& f : v) f = Verrin::Float4{d(random), d(random), d(random), d(random)};
    return v;
}

// The inputs of each function, made once.
enum Input { Angles, Bases, Exponents, Powers, Positives };
// The array order must follow the enum, since the enumerator is the index. The first call builds
// all five sets; callers make it while passing arguments, before the timed loop starts. Bases and
// Positives start above zero, which keeps pow and log defined.
const Values& inputs(Input which) {
    static const Values all[] = {uniform(-10, 10, 1), uniform(0.01f, 100, 2), uniform(0.2f, 3, 3),
                                 uniform(-20, 20, 4), uniform(0.001f, 1000, 5)};
    return all[which];
}

void perFourValues(benchmark::State& state) {
    // The inverted rate is elapsed time / (256 * iterations): a pass over the 256 vectors that
    // takes 2560 ns reports 10 ns.
    state.counters["per_4_values"] = benchmark::Counter(
        kValues / 4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class F>
void lanes(benchmark::State& state, const Values& in, F&& f) {
    Values out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = f(in[i], i);
        // Together these two calls make the compiler treat the results as read, so the loop above
        // cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perFourValues(state);
}

// The same values one lane at a time.
template <class F>
void scalars(benchmark::State& state, const Values& in, F&& f) {
    Values out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            const Verrin::Float4& v = in[i];
            out[i] = Verrin::Float4{f(v.x, i, 0), f(v.y, i, 1), f(v.z, i, 2), f(v.w, i, 3)};
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perFourValues(state);
}

float lane(const Verrin::Float4& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }

void verrinSincos(benchmark::State& state) {
    lanes(state, inputs(Angles), [](const Verrin::Float4& x, std::size_t) {
        const auto [s, c] = Verrin::sincos(x);
        // Adding sine and cosine uses both results; libmSincos does the same addition, so the pair
        // does equal work.
        return Verrin::Float4{s.x + c.x, s.y + c.y, s.z + c.z, s.w + c.w};
    });
}
void libmSincos(benchmark::State& state) {
    scalars(state, inputs(Angles), [](float x, std::size_t, int) {
        float s, c;
        sincosf(x, &s, &c);
        return s + c;
    });
}
void verrinPow(benchmark::State& state) {
    const Values& e = inputs(Exponents);
    lanes(state, inputs(Bases),
          [&](const Verrin::Float4& x, std::size_t i) { return Verrin::powApprox(x, e[i]); });
}
void libmPow(benchmark::State& state) {
    const Values& e = inputs(Exponents);
    // Vector index and lane number together find the exponent that verrinPow uses for the same
    // base.
    scalars(state, inputs(Bases), [&](float x, std::size_t i, int l) { return powf(x, lane(e[i], l)); });
}
void verrinExp(benchmark::State& state) {
    lanes(state, inputs(Powers), [](const Verrin::Float4& x, std::size_t) { return Verrin::exp(x); });
}
void libmExp(benchmark::State& state) {
    scalars(state, inputs(Powers), [](float x, std::size_t, int) { return expf(x); });
}
void verrinLog(benchmark::State& state) {
    lanes(state, inputs(Positives), [](const Verrin::Float4& x, std::size_t) { return Verrin::log(x); });
}
void libmLog(benchmark::State& state) {
    scalars(state, inputs(Positives), [](float x, std::size_t, int) { return logf(x); });
}

}  // namespace

int main(int argc, char** argv) {
    kestrix::bench::initializeWithQuick(argc, argv);
    benchmark::RegisterBenchmark("verrin/sincos", verrinSincos);
    benchmark::RegisterBenchmark("libm/sincos", libmSincos);
    benchmark::RegisterBenchmark("verrin/powApprox", verrinPow);
    benchmark::RegisterBenchmark("libm/powApprox", libmPow);
    benchmark::RegisterBenchmark("verrin/exp", verrinExp);
    benchmark::RegisterBenchmark("libm/exp", libmExp);
    benchmark::RegisterBenchmark("verrin/log", verrinLog);
    benchmark::RegisterBenchmark("libm/log", libmLog);
    kestrix::bench::RatioReporter reporter(
        "ratios (four lanes / C library scalars, time per four values; target at most 0.5):",
        {{"verrin/", "libm/"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
