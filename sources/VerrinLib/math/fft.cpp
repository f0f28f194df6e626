#include "sources/VerrinLib/math/fft.h"

#include <cmath>
#include <new>
#include <numbers>
#include <string>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace Verrin {

namespace {

// The butterflies index element[g + n] up to N - 1 only when N is a power of two: any other
// length would be written past its end, so it is refused before any element moves.
void requirePowerOfTwo(int64_t length) {
    if (length > 0 && (length & (length - 1)) == 0) return;
    const std::string text = "FFT length " + std::to_string(length) + " is not a power of two.";
    throw Exception(String::fromAscii(text.c_str()));
}

// Scratch memory from the library heap, freed when the pass ends (also by an exception).
template <class T>
class Scratch {
public:
    explicit Scratch(int64_t count) : m_data(static_cast<T*>(verrinMalloc(sizeof(T) * count, alignof(T)))) {
        for (int64_t i = 0; i < count; ++i) new (m_data + i) T();
    }
    ~Scratch() { Detail::verrinFreeNonNull(m_data); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* data() const { return m_data; }

private:
    T* m_data;
};

// direction +1: forward and scaled by 1/N; -1: inverse, unscaled.
template <class T>
void transform(ComplexBase<T>* element, int64_t count, int direction) {
    for (int64_t i = 0, j = 0; i < count; ++i) {
        if (i < j) std::swap(element[i], element[j]);
        int64_t m = count / 2;
        while ((j & m) != 0) {
            j ^= m;
            m /= 2;
        }
        j |= m;
    }
    for (int64_t n = 1; n < count; n *= 2) {
        // One sine and cosine per stage; the twiddle advances by a multiplication in double.
        const double theta = direction * std::numbers::pi / double(n);
        const double stepRe = std::cos(theta), stepIm = std::sin(theta);
        double wRe = 1, wIm = 0;
        for (int64_t i = 0; i < n; ++i) {
            const T twRe = T(wRe), twIm = T(wIm);
            for (int64_t g = i; g < count; g += 2 * n) {
                ComplexBase<T>& a = element[g];
                ComplexBase<T>& b = element[g + n];
                const T tRe = b.re * twRe - b.im * twIm;
                const T tIm = b.re * twIm + b.im * twRe;
                b.re = a.re - tRe;
                b.im = a.im - tIm;
                a.re = a.re + tRe;
                a.im = a.im + tIm;
            }
            const double nextRe = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
        }
    }
    if (direction > 0) {
        const T scale = T(1) / T(count);
        for (int64_t i = 0; i < count; ++i) {
            element[i].re *= scale;
            element[i].im *= scale;
        }
    }
}

// The rows or columns of one pass are independent of each other: in parallel, one task per
// line on the default scheduler, served first; otherwise in order on the calling thread.
template <class Body>
void forEachLine(int32_t count, bool parallel, Body body) {
    if (!parallel) {
        for (int32_t line = 0; line < count; ++line) body(line);
        return;
    }
    const Function<void(int32_t)> function = [&](int32_t line) { body(line); };
    Detail::parallelFor(0, count, 1, TaskPriority::Highest, Scheduler::getDefaultScheduler(), {}, function);
}

template <class T>
void transform2d(BitmapView<ComplexBase<T>> view, Flags<FftComputationFlag> flags, int direction) {
    if (view.width <= 0 || view.height <= 0) return;
    requirePowerOfTwo(view.width);
    requirePowerOfTwo(view.height);
    const bool parallel = flags.has(FftComputationFlag::Parallel);
    if (view.width > 1)
        forEachLine(view.height, parallel && view.height > 1,
                    [&](int32_t y) { transform(&view.at(0, y), view.width, direction); });
    if (view.height > 1) {
        // Each column is copied into a contiguous scratch column, one per worker that can run
        // the pass, so its butterflies run on adjacent elements.
        const bool parallelColumns = parallel && view.width >= 2;
        const int32_t columns =
            parallelColumns ? Scheduler::getDefaultScheduler().maxParallelWorkerThreadsCount() : 1;
        Scratch<ComplexBase<T>> scratch(int64_t(columns) * view.height);
        forEachLine(view.width, parallelColumns, [&](int32_t x) {
            ComplexBase<T>* column =
                scratch.data() +
                (parallelColumns ? int64_t(*Scheduler::getWorkerThreadIndex()) * view.height : 0);
            for (int32_t y = 0; y < view.height; ++y) column[y] = view.at(x, y);
            transform(column, view.height, direction);
            for (int32_t y = 0; y < view.height; ++y) view.at(x, y) = column[y];
        });
    }
}

// Turns the packed transform of A + iB into the product of the transforms of A and B.
template <class T>
void multiplyPair(ComplexBase<T>& a, ComplexBase<T>& b) {
    const T g = a.re, h = a.im, l = b.re, m = b.im;
    const T o = (g + l) * T(0.25), q = (h - m) * T(0.25);
    const T product = o * (h + m) + q * (g - l);
    const T turned = o * (g - l) - q * (h + m);
    if (&a == &b) {
        a = {product, T(0)};
        return;
    }
    a = {product, -turned};
    b = {product, turned};
}

template <class T>
void multiplySpectra(BitmapView<ComplexBase<T>> z, Flags<FftComputationFlag> flags) {
    const int32_t w = z.width, h = z.height;
    const auto mirror = [&](int32_t x, int32_t y) -> ComplexBase<T>& {
        return z.at((w - x) % w, (h - y) % h);
    };
    ComplexBase<T>& origin = z.at(0, 0);
    origin = {origin.re * origin.im, T(0)};
    for (int32_t x = 1; x <= w / 2; ++x) multiplyPair(z.at(x, 0), mirror(x, 0));
    for (int32_t y = 1; y <= h / 2; ++y) multiplyPair(z.at(0, y), mirror(0, y));
    if (h / 2 > 0)
        for (int32_t x = 1; x <= w / 2; ++x) multiplyPair(z.at(x, h / 2), mirror(x, h / 2));
    // Rows 1 to h/2 - 1 pair with rows above h/2, so no two rows touch the same elements.
    if (h / 2 > 1)
        forEachLine(h / 2 - 1, flags.has(FftComputationFlag::Parallel), [&](int32_t line) {
            const int32_t y = line + 1;
            for (int32_t x = 1; x < w; ++x) multiplyPair(z.at(x, y), mirror(x, y));
        });
}

template <class T>
void convolve(BitmapView<ComplexBase<T>> view, Flags<FftComputationFlag> flags) {
    transform2d(view, flags, +1);
    multiplySpectra(view, flags);
    transform2d(view, flags, -1);
}

}  // namespace

void fft(ArrayView<ComplexBase<float>> data) {
    if (data.empty()) return;
    requirePowerOfTwo(data.size());
    transform(data.data(), data.size(), +1);
}

void inverseFft(ArrayView<ComplexBase<float>> data) {
    if (data.empty()) return;
    requirePowerOfTwo(data.size());
    transform(data.data(), data.size(), -1);
}

void fft2d(BitmapView<ComplexBase<float>> data, Flags<FftComputationFlag> flags) {
    transform2d(data, flags, +1);
}

void inverseFft2d(BitmapView<ComplexBase<float>> data, Flags<FftComputationFlag> flags) {
    transform2d(data, flags, -1);
}

Pixel getConvolutionResultSize(const Pixel& a, const Pixel& b) {
    const auto axis = [](int32_t first, int32_t second) {
        int32_t n = first + second - 1;
        for (int shift = 1; shift <= 16; shift *= 2) n |= n >> shift;
        return n + 1;
    };
    return Pixel{axis(a.x, b.x), axis(a.y, b.y)};
}

namespace Detail {

void convolveSignals(BitmapView<ComplexBase<float>> data, Flags<FftComputationFlag> flags) {
    if (data.width <= 0 || data.height <= 0) return;
    requirePowerOfTwo(data.width);
    requirePowerOfTwo(data.height);
    if (!flags.has(FftComputationFlag::DoublePrecision)) {
        convolve(data, flags);
        return;
    }
    const int64_t count = int64_t(data.width) * data.height;
    Scratch<ComplexBase<double>> wide(count);
    const BitmapView<ComplexBase<double>> view{wide.data(), data.width, data.height, data.width};
    for (int32_t y = 0; y < data.height; ++y)
        for (int32_t x = 0; x < data.width; ++x) view.at(x, y) = {data.at(x, y).re, data.at(x, y).im};
    convolve(view, flags);
    for (int32_t y = 0; y < data.height; ++y)
        for (int32_t x = 0; x < data.width; ++x) data.at(x, y).re = float(view.at(x, y).re);
}

}  // namespace Detail

}  // namespace Verrin
