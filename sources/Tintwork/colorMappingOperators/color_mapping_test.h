// What the colour-mapping tests share: the library started for a suite, operators made by their
// class names, typed edits of their parameters and colour comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/colorMappingOperators/lut_tables.h"
#include "sources/Tintwork/library.h"
#include "sources/VerrinLib/verrin_test.h"

namespace color_mapping_testing {

using namespace Verrin;

class StartedLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tintwork::startup(); }
    static void TearDownTestSuite() { Tintwork::shutdown(); }
};

using OperatorHolder = EntityHolder<IColorMappingOperator>;
// A table row's edit of its operator away from neutral.
using Setup = std::function<void(const OperatorHolder&)>;

// "SaturationOperator" made as "Morvek.SaturationOperator".
template <class T>
EntityHolder<T> create(const char16_t* className) {
    return Entity::makeEntityByClassName<T>(StringView(String(u"Morvek.") + StringView(className)));
}

template <class T>
void set(const EntityHolder<T>& op, const char16_t* name, const auto& value) {
    writeProperty(*op->getData(), name, value);
}
template <class V, class T>
V get(const EntityHolder<T>& op, const char16_t* name) {
    return readProperty<V>(*op->getData(), name);
}

// One class of a suite run for each operator class: its name, its exclusion bit, a setting far
// from neutral, the levels of each channel of its round trip's grid, and that trip's tolerance
// (relative above 1).
struct OperatorRow {
    const char16_t* className;
    uint32_t bit;
    Setup configure;
    std::vector<float> levels;
    float roundTripTolerance;
};

class EachOperatorClass : public StartedLibrary, public ::testing::WithParamInterface<OperatorRow> {
protected:
    // Made by the row's class name, set by the row and prepared for the context.
    OperatorHolder made(const ColorMappingContext& context = {}) const {
        const OperatorHolder op = create<IColorMappingOperator>(GetParam().className);
        GetParam().configure(op);
        op->prepareForApplication(context);
        return op;
    }
    // Every colour whose channels are levels of the row, blue varying fastest.
    std::vector<Rgb> grid() const {
        std::vector<Rgb> colors;
        for (float r : GetParam().levels)
            for (float g : GetParam().levels)
                for (float b : GetParam().levels) colors.push_back(Rgb{r, g, b, 0});
        return colors;
    }
};

// A row's test is named after its class.
inline std::string operatorRowName(const ::testing::TestParamInfo<OperatorRow>& info) {
    return kestrix::testing::utf8(String(info.param.className));
}

inline void link(const EntityHolder<IColorMappingOperator>& op,
                 const EntityHolder<IColorMappingOperator>& predecessor) {
    writeProperty(*op->getData(), u"predecessor", predecessor);
}

inline std::string text(const Rgb& c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ")";
}
// Within tolerance relative to the larger magnitude (absolute below 1).
inline ::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, float tolerance) {
    const float a[] = {actual.x, actual.y, actual.z}, e[] = {expected.x, expected.y, expected.z};
    for (int i = 0; i < 3; ++i) {
        const float scale = std::max(1.0f, std::fabs(e[i]));
        if (!(std::fabs(a[i] - e[i]) <= tolerance * scale))
            return ::testing::AssertionFailure()
                   << text(actual) << " is not within " << tolerance << " of " << text(expected);
    }
    return ::testing::AssertionSuccess();
}
inline bool same(const Rgb& a, const Rgb& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Tables of N points per side whose entry at input x (a grid colour in 3D) is f(x).
template <class F>
Lut1D table1D(int32_t n, F f) {
    Lut1D t(n);
    for (int32_t i = 0; i < n; ++i) t.entries[i] = f(float(i) / float(n - 1));
    return t;
}
template <class F>
Lut3D table3D(int32_t n, F f) {
    Lut3D t(n);
    const float step = 1.0f / float(n - 1);
    for (int32_t b = 0; b < n; ++b)
        for (int32_t g = 0; g < n; ++g)
            for (int32_t r = 0; r < n; ++r)
                t.entries[t.indexOf(r, g, b)] = f(Rgb{float(r) * step, float(g) * step, float(b) * step, 0});
    return t;
}

}  // namespace color_mapping_testing
