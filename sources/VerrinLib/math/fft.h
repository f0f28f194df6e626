// In-place fast Fourier transforms of complex float data in one and two dimensions, and the
// circular convolution of two real signals packed into one complex bitmap. Every transformed
// length must be a power of two (1 included): another length throws Verrin::Exception before
// any element is touched; an empty array or bitmap stays as it is.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/math/bitmap_view.h"
#include "sources/VerrinLib/math/complex.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct Pixel;

enum class FftComputationFlag : uint32_t {
    Parallel = 1,         // rows and columns spread over the default scheduler
    DoublePrecision = 2,  // the convolution computes in double
};

// X[k] = (1/N) sum_j x[j] e^(+2 pi i jk/N).
VERRIN_API void fft(ArrayView<ComplexBase<float>> data);
// x[j] = sum_k X[k] e^(-2 pi i jk/N), unscaled: it undoes fft.
VERRIN_API void inverseFft(ArrayView<ComplexBase<float>> data);
// Rows, then columns; the forward transform scales by 1/(width * height).
VERRIN_API void fft2d(BitmapView<ComplexBase<float>> data, Flags<FftComputationFlag> flags = {});
VERRIN_API void inverseFft2d(BitmapView<ComplexBase<float>> data, Flags<FftComputationFlag> flags = {});
// The size of bitmap to pad two signals to for their linear convolution: per axis the
// smallest power of two above a + b - 1.
VERRIN_API Pixel getConvolutionResultSize(const Pixel& a, const Pixel& b);

namespace Detail {
// Signal A in the real parts, B in the imaginary parts: the real parts become their circular
// convolution divided by width * height. With DoublePrecision the imaginary parts keep their
// input; without it they hold the rounding residue, close to 0.
VERRIN_API void convolveSignals(BitmapView<ComplexBase<float>> data, Flags<FftComputationFlag> flags = {});
}  // namespace Detail

}  // namespace Verrin
