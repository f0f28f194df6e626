// A borrowed two-dimensional array: element (x, y) lies at data + x + y * stride (stride in
// elements); it owns nothing.
#pragma once

#include <cstdint>

namespace Verrin {

template <class T>
struct BitmapView {
    T* data = nullptr;
    int32_t width = 0, height = 0, stride = 0;

    T& at(int32_t x, int32_t y) const { return data[x + int64_t(y) * stride]; }
};

}  // namespace Verrin
