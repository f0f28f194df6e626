// Tests: every registry root held in memory for one test, then back on the files.
#pragma once

#include "sources/VerrinLib/platform/windows/registry.h"

namespace kestrix::testing {

struct InMemoryRegistry {
    InMemoryRegistry() { Verrin::WinApi::Registry::useInMemoryRegistry(true); }
    ~InMemoryRegistry() { Verrin::WinApi::Registry::useInMemoryRegistry(false); }
    InMemoryRegistry(const InMemoryRegistry&) = delete;
    InMemoryRegistry& operator=(const InMemoryRegistry&) = delete;
};

}  // namespace kestrix::testing
