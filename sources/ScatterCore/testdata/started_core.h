// The fixture of the core's tests: the scatter core started around each test.
#pragma once

#include <gtest/gtest.h>

#include "sources/ScatterCore/scatter_core.h"

namespace Verrin::Scatter::testing {

class StartedCoreTest : public ::testing::Test {
protected:
    void SetUp() override { startup(); }
    void TearDown() override { shutdown(); }
};

}  // namespace Verrin::Scatter::testing
