/*
 * Checks the transforms and the packed convolution against answers found another way: known
 * spectra of impulses, the definition summed in double, and a plain loop over both signals. Inputs
 * are written by hand or drawn from a seeded generator, transformed in place, then compared within
 * a tolerance; comparisons are exact where data must stay untouched or where serial and parallel
 * runs must agree. The fixture keeps one scheduler for the whole suite and makes it the default
 * before each test.
 */
#include "sources/VerrinLib/math/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace {

using Verrin::FftComputationFlag;
using C = Verrin::ComplexBase<float>;
using Verrin::BitmapView;

constexpr float kTolerance = 1e-5f;

// A size mismatch leaves this helper before an index is used, but the calling test goes on, since
// ASSERT macros return only from the function they stand in.
void expectNear(const std::vector<C>& actual, const std::vector<C>& expected, float tolerance = kTolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].re, expected[i].re, tolerance) << "element " << i;
        EXPECT_NEAR(actual[i].im, expected[i].im, tolerance) << "element " << i;
    }
}

Verrin::ArrayView<C> view(std::vector<C>& data) { return {data.data(), int64_t(data.size())}; }

std::vector<C> randomData(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<C> data(count);
    // Braces fix the order of the two draws, real part first, so a seed keeps giving the same
    // data.
    for (C& c : data) c = {value(random), value(random)};
    return data;
}

// The parallel passes run on a private scheduler, the calling thread's default.
class Fft : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_scheduler = new Verrin::Scheduler(Verrin::String(u"Fft_Test"),
                                            Verrin::SchedulerWorkerThreadPriority::Normal, 4);
    }
    static void TearDownTestSuite() {
        delete s_scheduler;
        s_scheduler = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(Verrin::Scheduler::setDefaultScheduler(*s_scheduler)); }
    static inline Verrin::Scheduler* s_scheduler = nullptr;
};

TEST_F(Fft, ImpulsesAndTheirInverse) {
    struct Case {
        std::vector<C> input, transformed;
    };
    // An impulse at index 1 has the spectrum e^(+2 pi i k/4) / 4: k = 1 gives 0.25i and k = 3
    // gives -0.25i. The opposite sign convention would swap these two.
    const Case cases[] = {
        {{{1, 0}, {0, 0}, {0, 0}, {0, 0}}, {{0.25f, 0}, {0.25f, 0}, {0.25f, 0}, {0.25f, 0}}},
        {{{0, 0}, {1, 0}, {0, 0}, {0, 0}}, {{0.25f, 0}, {0, 0.25f}, {-0.25f, 0}, {0, -0.25f}}},
        {{{3, -2}}, {{3, -2}}},  // one element: unchanged both ways
    };
    for (const Case& c : cases) {
        std::vector<C> data = c.input;
        Verrin::fft(view(data));
        expectNear(data, c.transformed);
        Verrin::inverseFft(view(data));
        expectNear(data, c.input);
    }
    // Zero is no power of two, yet an empty array has to pass without an exception.
    std::vector<C> empty;
    Verrin::fft(view(empty));
    EXPECT_TRUE(empty.empty());
}

// The definition summed directly: (1/N) sum x[j] e^(+2 pi i jk/N) per axis for the forward way.
std::vector<C> directTransform2d(const std::vector<C>& data, int width, int height, int direction) {
    std::vector<C> result(data.size());
    for (int ky = 0; ky < height; ++ky)
        for (int kx = 0; kx < width; ++kx) {
            // Summed in double, so the reference's own rounding stays far below the float
            // tolerance.
            std::complex<double> sum;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const double angle =
                        direction * 2 * std::numbers::pi * (double(kx * x) / width + double(ky * y) / height);
                    sum += std::complex<double>(data[x + y * width].re, data[x + y * width].im) *
                           std::polar(1.0, angle);
                }
            if (direction > 0) sum /= double(width * height);
            result[kx + ky * width] = {float(sum.real()), float(sum.imag())};
        }
    return result;
}

TEST_F(Fft, TwoDimensionsMatchTheDefinitionInAStridedViewWithOrWithoutParallel) {
    struct Case {
        int width, height;
    };
    // The sizes 1 x 8 and 16 x 1 leave one axis with length 1, whose transform must change
    // nothing.
    for (const Case c : {Case{8, 4}, Case{1, 8}, Case{16, 1}, Case{2, 2}}) {
        for (const auto flags :
             {Verrin::Flags<FftComputationFlag>(), Verrin::Flags(FftComputationFlag::Parallel)}) {
            const int stride = c.width + 3;  // the gap at each row's end is never touched
            std::vector<C> input = randomData(size_t(c.width * c.height), unsigned(c.width * 31 + c.height));
            // The marker 7 + 7i lies outside the input range of -1 to 1, so a pass that ran over a
            // row's end would show in the gap.
            std::vector<C> storage(size_t(stride * c.height), C{7, 7});
            const BitmapView<C> bitmap{storage.data(), c.width, c.height, stride};
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) bitmap.at(x, y) = input[x + y * c.width];
            // Copies the rows out without their gaps, which gives the x + y * width layout of
            // input and of directTransform2d.
            const auto contents = [&] {
                std::vector<C> out;
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x) out.push_back(bitmap.at(x, y));
                return out;
            };
            Verrin::fft2d(bitmap, flags);
            expectNear(contents(), directTransform2d(input, c.width, c.height, +1));
            Verrin::inverseFft2d(bitmap, flags);
            // The tolerance is ten times wider here because the round trip gathers the rounding of
            // two transforms.
            expectNear(contents(), input, 1e-4f);
            for (int y = 0; y < c.height; ++y)
                for (int x = c.width; x < stride; ++x) EXPECT_EQ(storage[x + y * stride], (C{7, 7}));
        }
    }
}

TEST_F(Fft, TheSmallConvolutionInSingleAndDoublePrecision) {
    for (const bool wide : {false, true}) {
        // A = 1, 2, 0, 0 and B = 1, 1, 0, 0 convolve to 1, 3, 2, 0; divided by 4 * 1 that is 0.25,
        // 0.75, 0.5, 0.
        std::vector<C> data = {{1, 1}, {2, 1}, {0, 0}, {0, 0}};
        Verrin::Detail::convolveSignals(
            {data.data(), 4, 1, 4},
            wide ? Verrin::Flags(FftComputationFlag::DoublePrecision) : Verrin::Flags<FftComputationFlag>());
        const float expected[] = {0.25f, 0.75f, 0.5f, 0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(data[i].re, expected[i], kTolerance) << i;
            if (wide)
                EXPECT_EQ(data[i].im, i < 2 ? 1.0f : 0.0f) << i;  // kept as given
            else
                EXPECT_NEAR(data[i].im, 0, kTolerance) << i;
        }
    }
}

TEST_F(Fft, PaddedSignalsConvolveLinearlyAndParallelEqualsSerial) {
    // A is 3 x 2, B is 2 x 3: padded to the result size their circular convolution is linear.
    const int aw = 3, ah = 2, bw = 2, bh = 3;
    const float a[ah][aw] = {{1, 2, 3}, {-1, 0.5f, 2}};
    const float b[bh][bw] = {{2, -1}, {0.25f, 1}, {3, 0}};
    // Each axis needs 3 + 2 - 1 = 4 elements, and the power of two strictly above 4 is 8. The
    // indices x + u and y + v reach 3 at most, so nothing wraps round.
    const Verrin::Pixel size = Verrin::getConvolutionResultSize({aw, ah}, {bw, bh});
    ASSERT_EQ(size.x, 8);
    ASSERT_EQ(size.y, 8);
    std::vector<C> direct(size_t(size.x * size.y));
    // Each product lands at the sum of its two positions, and the division by 64 matches the
    // scaling of convolveSignals.
    for (int y = 0; y < ah; ++y)
        for (int x = 0; x < aw; ++x)
            for (int v = 0; v < bh; ++v)
                for (int u = 0; u < bw; ++u)
                    direct[(x + u) + (y + v) * size.x].re += a[y][x] * b[v][u] / float(size.x * size.y);
    std::vector<std::vector<C>> results;
    // Value 1 is Parallel and 2 is DoublePrecision, so an index into results equals the flag bits
    // of that run.
    for (const uint32_t bits : {0u, 1u, 2u, 3u}) {
        std::vector<C> data(size_t(size.x * size.y));
        for (int y = 0; y < ah; ++y)
            for (int x = 0; x < aw; ++x) data[x + y * size.x].re = a[y][x];
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) data[x + y * size.x].im = b[y][x];
        Verrin::Detail::convolveSignals({data.data(), size.x, size.y, size.x},
                                        Verrin::Flags<FftComputationFlag>(bits, 0));
        for (size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(data[i].re, direct[i].re, kTolerance) << i;
        results.push_back(data);
    }
    // No tolerance here: spreading the work over threads may not change a result. The two
    // precisions are not compared with each other, as their imaginary parts hold different things.
    EXPECT_EQ(results[0], results[1]);  // serial and parallel, single precision
    EXPECT_EQ(results[2], results[3]);  // and in double
}

TEST_F(Fft, ConvolutionResultSizes) {
    struct Case {
        Verrin::Pixel a, b, expected;
    };
    // The size is strictly above a + b - 1: 5 + 4 - 1 = 8 gives 16, and 1 + 1 - 1 = 1 gives 2.
    const Case cases[] = {
        {{3, 5}, {2, 4}, {8, 16}},
        {{1, 1}, {1, 1}, {2, 2}},
        {{2, 2}, {2, 2}, {4, 4}},
        {{3, 1}, {2, 1}, {8, 2}},
    };
    for (const Case& c : cases) {
        const Verrin::Pixel size = Verrin::getConvolutionResultSize(c.a, c.b);
        EXPECT_EQ(size.x, c.expected.x);
        EXPECT_EQ(size.y, c.expected.y);
    }
}

TEST_F(Fft, LengthsThatAreNotPowersOfTwoAreRefusedUntouched) {
    // Six elements: the butterflies would reach element[g + n] past the end.
    std::vector<C> data = randomData(6, 1);
    const std::vector<C> before = data;
    EXPECT_THROW(Verrin::fft(view(data)), Verrin::Exception);
    EXPECT_THROW(Verrin::inverseFft(view(data)), Verrin::Exception);
    EXPECT_EQ(data, before);
    struct Case {
        int width, height;
    };
    // At 4 x 3 the rows alone could be transformed, so an unchanged bitmap shows that the height
    // is checked before the row pass writes.
    for (const Case c : {Case{6, 4}, Case{4, 3}, Case{3, 1}, Case{1, 5}}) {
        std::vector<C> bitmap = randomData(size_t(c.width * c.height), 2);
        const std::vector<C> original = bitmap;
        const BitmapView<C> v{bitmap.data(), c.width, c.height, c.width};
        EXPECT_THROW(Verrin::fft2d(v), Verrin::Exception) << c.width << "x" << c.height;
        EXPECT_THROW(Verrin::inverseFft2d(v, FftComputationFlag::Parallel), Verrin::Exception);
        EXPECT_THROW(Verrin::Detail::convolveSignals(v, FftComputationFlag::DoublePrecision),
                     Verrin::Exception);
        EXPECT_THROW(Verrin::Detail::convolveSignals(v), Verrin::Exception);
        EXPECT_EQ(bitmap, original);
    }
}

}  // namespace
