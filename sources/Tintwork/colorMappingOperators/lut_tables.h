// The colour look-up tables: a 1D table of one entry per input step and a 3D table of one entry
// per grid point, both over one scalar domain shared by the three channels, with their lookups.
// Entries are four-float colours so that a lookup works on whole vectors. A table holds at
// least two points per side: fewer cannot be interpolated, and the constructors refuse them.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

class TINTWORK_API LutBase {
public:
    // The entries allocated, zero, over [0, 1]; throws Exception when pointsPerSide is below 2.
    LutBase(int32_t entryCount, int32_t pointsPerSide);
    LutBase(const LutBase&) = default;
    LutBase(LutBase&&) noexcept = default;
    LutBase& operator=(const LutBase&) = default;
    LutBase& operator=(LutBase&&) noexcept = default;
    virtual ~LutBase();

    // The message of a table refused for having fewer than two points per side.
    static const String& tooFewPointsMessage();

    Stack<Rgb> entries;
    float domainMin = 0.0f;
    float domainMax = 1.0f;
    int32_t pointsPerSide = 0;
};

// Entry i is the output for domainMin + i (domainMax - domainMin) / (N - 1), per channel.
class TINTWORK_API Lut1D : public LutBase {
public:
    explicit Lut1D(int32_t pointsPerSide);

    // Linear within the domain, the first entry below it; above it a channel continues with the
    // slope over the last 0.2 of the domain. Never below 0.
    Rgb lookup(const Rgb& x) const;

private:
    Rgb lookupInDomain(const Rgb& x) const;
};

// N^3 entries; grid point (r, g, b) at r + N g + N^2 b.
class TINTWORK_API Lut3D : public LutBase {
public:
    explicit Lut3D(int32_t pointsPerSide);

    // Tetrahedral within the domain; above it each channel that exceeds it adds its slope over
    // the last 0.2 of the domain. Never below 0.
    Rgb lookup(const Rgb& x) const;

    int32_t indexOf(int32_t r, int32_t g, int32_t b) const noexcept {
        return r + pointsPerSide * (g + pointsPerSide * b);
    }

private:
    Rgb lookupInDomain(const Rgb& x) const;
};

}  // namespace Verrin
