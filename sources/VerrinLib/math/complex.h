// A complex number over float or double: the real part, then the imaginary part.
#pragma once

namespace Verrin {

template <class T>
struct ComplexBase {
    T re = 0, im = 0;

    constexpr bool operator==(const ComplexBase&) const = default;
};

static_assert(sizeof(ComplexBase<float>) == 8 && sizeof(ComplexBase<double>) == 16);

}  // namespace Verrin
