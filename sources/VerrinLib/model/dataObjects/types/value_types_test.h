// Checks shared by the tests of the value-type rows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"

namespace kestrix::testing {

// The message of the operation's exception, or "" when it gives none.
inline std::string operationError(const Verrin::DataObjects::TypeDefinition& d,
                                  Verrin::DataObjects::TypeDefinition::Operation op, const void* a,
                                  const void* b) {
    alignas(16) unsigned char result[256] = {};
    const float t = 0.5f;
    try {
        if (op == Verrin::DataObjects::TypeDefinition::Operation::Less)
            d.performBinaryOperation(op, result, a, b);
        else
            d.performTernaryOperation(op, result, a, b, &t);
    } catch (const Verrin::Exception& e) {
        return e.what();
    }
    return {};
}

// The definition's equality and Less on one pair.
inline void expectEqualityAndLess(const Verrin::DataObjects::TypeDefinition& d, const void* a, const void* b,
                                  bool equal, bool less) {
    EXPECT_EQ(d.areValuesEqual(a, b), equal);
    bool result = !less;
    d.performBinaryOperation(Verrin::DataObjects::TypeDefinition::Operation::Less, &result, a, b);
    EXPECT_EQ(result, less);
}

}  // namespace kestrix::testing
