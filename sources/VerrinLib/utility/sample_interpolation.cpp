/*
 * Turns a float position into one sample or a weighted pair of samples, and compares, hashes,
 * shifts and stores the result. floorIndex splits a position into a whole index and the fraction
 * above it; calculate then maps that index and its successor into the sequence through mapIndex
 * and hands both to the three-argument constructor. That constructor puts pairs in ascending order
 * and collapses them to a single sample when one weight is negligible. Fields hidden by the state
 * stay stored, so equality and hashing pass over them while serialization writes all four.
 */
#include "sources/VerrinLib/utility/sample_interpolation.h"

#include <cmath>
#include <cstring>

#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {

constexpr const char* kInterpolationFile = "sources/VerrinLib/utility/SampleInterpolation";
// Amounts this close to 0 or 1 land on a sample.
constexpr float kNearZero = 1e-6f;
constexpr float kNearOne = 0.999999f;
constexpr float kEqualAmounts = 1e-4f;

const GenericEnumItem s_stateItems[] = {
    {0, StringView(u"invalid")},
    {1, StringView(u"single_sample")},
    {2, StringView(u"interpolated")},
};

// Out-of-range states only arrive through a reader that takes enumerations by number.
void checkInterpolationState(SampleInterpolation::State state, int32_t line) {
    // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295, which is above
    // 2.
    if (static_cast<uint32_t>(state) > 2) Detail::throwStopException(kInterpolationFile, line);
}

// Wraps instead of overflowing at the ends of the index range.
int32_t addIndices(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The greatest integer not above p, when p is inside the 32-bit index range.
Optional<int32_t> floorIndex(float p) noexcept {
    // Written as a negation so that NaN, which fails both comparisons, is turned away too; casting
    // such values to int32_t would be undefined.
    if (!(p >= -2147483648.0f && p < 2147483648.0f)) return nullOptional;
    int32_t i = static_cast<int32_t>(p);
    // The cast truncates towards zero, so -0.5 gives 0 and is moved down to -1, while -3.0 is
    // already whole and stays.
    if (p < 0.0f && static_cast<float>(i) != p) --i;
    return i;
}

// FNV-1a over the four bytes of x, least significant first.
uint64_t hashSampleWord(uint32_t x) noexcept {
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 4; ++i) {
        h ^= (x >> (8 * i)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t combineHash(uint64_t c, uint64_t h) noexcept {
    return c ^ ((c >> 2) + 0x9e3779b9ull + h + (c << 6));
}

// The sample that index i of a sequence of n > 0 samples stands for.
Optional<int32_t> mapIndex(int64_t i, int64_t n, SampleInterpolation::Mode mode) {
    const auto wrap = [n](int64_t x) {
        // x minus n times the floored quotient: for x = -1 and n = 4 that is -1 - 4 * -1 = 3,
        // where % would give -1.
        int64_t r = x - static_cast<int64_t>(static_cast<double>(n) *
                                             std::floor(static_cast<double>(x) / static_cast<double>(n)));
        if (r < 0) r += n;
        return r;
    };
    switch (mode) {
        case SampleInterpolation::Mode::Loop:
            return static_cast<int32_t>(wrap(i));
        case SampleInterpolation::Mode::PingPong: {
            const int64_t m = i < 0 ? -i : i;
            const int64_t r = wrap(m);
            // Odd-numbered runs go backwards and repeat the end sample: with n = 3, index 3 is in
            // run 1 with r = 0 and gives 2, and index 4 gives 1.
            return static_cast<int32_t>((m / n) % 2 == 1 ? n - r - 1 : r);
        }
        case SampleInterpolation::Mode::Clamp: {
            const int64_t c = i < n - 1 ? i : n - 1;
            return static_cast<int32_t>(c <= 0 ? 0 : c);
        }
        case SampleInterpolation::Mode::Exact:
            if (i >= 0 && i < n) return static_cast<int32_t>(i);
            return nullOptional;
    }
    // Reached only by a mode outside the four enumerators, since each case returns.
    Detail::throwStopException(kInterpolationFile, 202);
}

}  // namespace

SampleInterpolation::SampleInterpolation(int32_t first, int32_t second, float amount) noexcept
    : m_state(State::Interpolated), m_first(first), m_second(second), m_amount(amount) {
    // The negated comparison sends a NaN amount here as well; m_second and m_amount keep what was
    // passed.
    if (first == second || !(amount > kNearZero)) {
        m_state = State::SingleSample;
    } else if (amount >= kNearOne) {
        m_first = second;
        m_state = State::SingleSample;
    } else if (second < first) {
        // Swapping the samples turns the weight round: (4, 2, 0.25) becomes (2, 4, 0.75), the same
        // blend.
        m_first = second;
        m_second = first;
        m_amount = 1.0f - amount;
    }
}

SampleInterpolation::SampleInterpolation(float position) noexcept {
    const Optional<int32_t> base = floorIndex(position);
    // Without a base the member defaults stand, which is the invalid value. For -0.5 the base is
    // -1 and the weight is 0.5.
    if (base) *this = SampleInterpolation(*base, addIndices(*base, 1), position - static_cast<float>(*base));
}

Optional<int32_t> SampleInterpolation::firstSample() const {
    if (m_state == State::Invalid) return nullOptional;
    return m_first;
}

Optional<int32_t> SampleInterpolation::secondSample() const {
    if (m_state != State::Interpolated) return nullOptional;
    return m_second;
}

Optional<float> SampleInterpolation::floatValue() const {
    checkInterpolationState(m_state, 127);
    switch (m_state) {
        case State::Invalid:
            return nullOptional;
        case State::SingleSample:
            return static_cast<float>(m_first);
        case State::Interpolated:
            break;
    }
    return (1.0f - m_amount) * static_cast<float>(m_first) + m_amount * static_cast<float>(m_second);
}

SampleInterpolation SampleInterpolation::shifted(int32_t offset) const {
    checkInterpolationState(m_state, 146);
    switch (m_state) {
        case State::Invalid:
            return {};
        case State::SingleSample:
            return SampleInterpolation(addIndices(m_first, offset));
        case State::Interpolated:
            break;
    }
    // Going through the constructor restores the ascending order if one of the indices wraps
    // round.
    return SampleInterpolation(addIndices(m_first, offset), addIndices(m_second, offset), m_amount);
}

uint64_t SampleInterpolation::getHash() const {
    checkInterpolationState(m_state, 162);
    switch (m_state) {
        case State::Invalid:
            return 0;
        case State::SingleSample:
            return hashSampleWord(static_cast<uint32_t>(m_first));
        case State::Interpolated:
            break;
    }
    // +0 and -0 hash alike, as they compare equal.
    uint32_t bits = 0;
    if (m_amount != 0.0f && !std::isnan(m_amount)) std::memcpy(&bits, &m_amount, sizeof(bits));
    uint64_t c = hashSampleWord(static_cast<uint32_t>(m_first));
    c = combineHash(c, hashSampleWord(static_cast<uint32_t>(m_second)));
    return combineHash(c, hashSampleWord(bits));
}

bool operator==(const SampleInterpolation& a, const SampleInterpolation& b) {
    // Compares through the accessors, so fields hidden by the state do not count and a state
    // outside the enumerators does not throw.
    return a.firstSample() == b.firstSample() && a.secondSample() == b.secondSample() &&
           !(std::fabs(a.interpolationAmount() - b.interpolationAmount()) > kEqualAmounts);
}

SampleInterpolation SampleInterpolation::calculate(float position, int32_t count, Mode mode) {
    // A sequence without samples has no sample to land on (and PingPong would divide by 0).
    if (count <= 0) return {};
    const Optional<int32_t> base = floorIndex(position);
    if (!base) return {};
    // Held in 64 bits so that stepping to the next index cannot overflow.
    int64_t index = *base;
    float fraction = position - static_cast<float>(*base);
    if (!(fraction >= kNearZero)) {
        fraction = 0.0f;
    } else if (fraction > kNearOne) {
        ++index;
        fraction = 0.0f;
    }
    const Optional<int32_t> first = mapIndex(index, count, mode);
    if (!first) return {};
    if (fraction != 0.0f) {
        // Mapping may reverse the pair (Loop at -0.5 of 4 gives 3 and 0), which the constructor
        // reorders. In Exact mode a missing successor leaves the first sample alone, as at 3.5 of
        // 4.
        if (const Optional<int32_t> second = mapIndex(index + 1, count, mode))
            return SampleInterpolation(*first, *second, fraction);
    }
    return SampleInterpolation(*first);
}

float SampleInterpolation::calculateSubSampleIndex(float value, float step, float offset) noexcept {
    if (step == 0.0f || std::isinf(step) || std::isnan(step)) return 0.0f;
    return (value - offset) / step;
}

EnumItems getEnumItems(SampleInterpolation::State) { return EnumItems(s_stateItems); }

void defineSerialization(SerializationVisitor visitor, SampleInterpolation& value) {
    // A read that fails half-way leaves the value as it was.
    SampleInterpolation fields = value;
    visitor.visit("state", fields.m_state);
    visitor.visit("firstSample", fields.m_first);
    visitor.visit("secondSample", fields.m_second);
    visitor.visit("interpolationAmount", fields.m_amount);
    // Assigned as read, without the constructor's normalising, so an interpolated value with
    // amount 0 can come from storage.
    if (visitor.deserializer) value = fields;
}

}  // namespace Verrin
