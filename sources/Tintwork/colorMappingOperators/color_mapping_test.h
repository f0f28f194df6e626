// What the colour-mapping tests share: the library started for a suite, operators made by their
// class names, typed edits of their parameters and colour comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/library.h"
#include "sources/VerrinLib/verrin_test.h"

namespace color_mapping_testing {

using namespace Verrin;

class StartedLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tintwork::startup(); }
    static void TearDownTestSuite() { Tintwork::shutdown(); }
};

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

}  // namespace color_mapping_testing
