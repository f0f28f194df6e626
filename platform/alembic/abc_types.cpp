/*
 * Does the computing behind the value types: element type lookup, metadata text, digests,
 * dimension products and the mapping from times to sample indices. The sampling constructor
 * refuses times that do not strictly increase, because the floor and ceiling lookups bisect over
 * them. A selector uses a requested index directly, or passes its time to one of those lookups;
 * the nearest lookup runs both and compares.
 */
#include "platform/alembic/abc_types.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/alembic/abc_error.h"

namespace kxabc {

namespace {

struct PodInfo {
    const char* name;
    size_t bytes;
};
// Indexed by the enum value, so the rows must stay in enum order. Strings have 0 bytes because
// they have no fixed element size.
constexpr PodInfo kPods[kNumPlainOldDataTypes] = {
    {"bool_t", 1},    {"uint8_t", 1},   {"int8_t", 1},   {"uint16_t", 2}, {"int16_t", 2},
    {"uint32_t", 4},  {"int32_t", 4},   {"uint64_t", 8}, {"int64_t", 8},  {"float16_t", 2},
    {"float32_t", 4}, {"float64_t", 8}, {"string", 0},   {"wstring", 0},
};

// Each step is invertible, so different inputs give different outputs. Zero maps to zero.
uint64_t mix64(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

// The bisection of the floor and ceiling lookups over samples 0 to n - 1 (n > 1), where
// before(0) holds and before(n - 1) does not: the last index for which before holds, the
// next one being the first for which it fails.
template <class Before>
index_t lastBefore(index_t n, Before before) {
    index_t lo = 0, hi = n - 1;
    // Keeps before(lo) true and before(hi) false until they are neighbours. With n = 5 and before
    // true for 0 to 2: mid 2 moves lo, mid 3 moves hi, and 2 is returned.
    while (hi - lo > 1) {
        const index_t mid = lo + (hi - lo) / 2;
        if (before(mid))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

size_t podNumBytes(PlainOldDataType pod) { return pod < kNumPlainOldDataTypes ? kPods[pod].bytes : 0; }

const char* podName(PlainOldDataType pod) {
    return pod < kNumPlainOldDataTypes ? kPods[pod].name : "unknown";
}

PlainOldDataType podFromName(std::string_view name) {
    for (uint8_t i = 0; i < kNumPlainOldDataTypes; ++i)
        if (name == kPods[i].name) return static_cast<PlainOldDataType>(i);
    return kUnknownPOD;
}

// Metadata

MetaData MetaData::parse(std::string_view text) {
    MetaData md;
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view pair = text.substr(0, end);
        const size_t eq = pair.find('=');
        // Splits at the first "=", so "k=a=b" stores "a=b" under k. A repeated key overwrites:
        // "a=1;b;=x;a=2" leaves only a with value 2.
        if (eq != std::string_view::npos && eq > 0) md.set(pair.substr(0, eq), pair.substr(eq + 1));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return md;
}

std::string MetaData::serialize() const {
    std::string out;
    for (const auto& [key, value] : m_pairs) {
        // Each written pair contains at least "=", so out is empty only before the first one.
        if (!out.empty()) out += ';';
        out += key;
        out += '=';
        out += value;
    }
    return out;
}

std::string MetaData::get(std::string_view key) const {
    for (const auto& [k, v] : m_pairs)
        if (k == key) return v;
    return {};
}

bool MetaData::has(std::string_view key) const {
    for (const auto& pair : m_pairs)
        if (pair.first == key) return true;
    return false;
}

void MetaData::set(std::string_view key, std::string_view value) {
    // Replacing in place keeps keys unique and in the order they were first set.
    for (auto& [k, v] : m_pairs) {
        if (k == key) {
            v = value;
            return;
        }
    }
    m_pairs.emplace_back(std::string(key), std::string(value));
}

// Digests and dimensions

Digest digestOf(const void* data, size_t size, uint64_t seed) {
    // Runs two 64-bit lanes over the data in 8-byte words. The words are read in the machine's
    // byte order, so the digest depends on it.
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t a = mix64(seed ^ 0x9e3779b97f4a7c15ull);
    uint64_t b = mix64(~seed + 0x632be59bd9b4e019ull);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t k;
        std::memcpy(&k, p + i, 8);
        a = mix64(a ^ k) + 0x9e3779b97f4a7c15ull;
        // Uses the a just updated, so swapping these two lines would change every digest of 8
        // bytes or more.
        b = mix64(b + k * 0x87c37b91114253d5ull) ^ a;
    }
    uint64_t tail = 0;
    // The remaining 1 to 7 bytes are padded with zeros. Mixing in the size below separates inputs
    // that pad alike, such as the single byte 1 and the bytes 1, 0.
    if (i < size) std::memcpy(&tail, p + i, size - i);
    a = mix64(a ^ tail ^ (static_cast<uint64_t>(size) << 1));
    b = mix64(b ^ a ^ size);
    Digest d;
    std::memcpy(d.bytes.data(), &a, 8);
    std::memcpy(d.bytes.data() + 8, &b, 8);
    return d;
}

uint64_t Dimensions::numPoints() const {
    if (m_sizes.empty()) return 0;
    uint64_t n = 1;
    for (uint64_t s : m_sizes) {
        // Divides instead of multiplying so that the test itself cannot overflow. A zero size
        // skips the division and makes the product 0.
        if (s != 0 && n > UINT64_MAX / s) fail("array dimensions overflow");
        n *= s;
    }
    return n;
}

// Time sampling

chrono_t TimeSamplingType::acyclicTimePerCycle() { return DBL_MAX / 32.0; }

TimeSampling::TimeSampling(const TimeSamplingType& type, std::vector<chrono_t> storedTimes)
    : m_type(type), m_storedTimes(std::move(storedTimes)) {
    if (m_storedTimes.empty()) fail("a time sampling without times");
    for (size_t i = 0; i < m_storedTimes.size(); ++i) {
        if (!std::isfinite(m_storedTimes[i])) fail("a time sampling with a time that is not finite");
        // Written as a negation of "greater", so equal times are refused too.
        if (i > 0 && !(m_storedTimes[i] > m_storedTimes[i - 1]))
            fail("a time sampling whose times do not increase");
    }
    // The remaining checks concern the cycle, which acyclic sampling does not use.
    if (m_type.isAcyclic()) return;
    const chrono_t tpc = m_type.getTimePerCycle();
    if (!std::isfinite(tpc) || !(tpc > 0.0)) fail("a time sampling whose time per cycle is not positive");
    if (m_storedTimes.size() != m_type.getNumSamplesPerCycle())
        fail("a cyclic time sampling whose times do not match its samples per cycle");
    // Keeps times increasing across cycles: with times 0 and 0.6 and a cycle of 1, the next cycle
    // starts at 1, after 0.6. A span equal to the cycle would repeat a time.
    if (!(m_storedTimes.back() - m_storedTimes.front() < tpc))
        fail("a cyclic time sampling longer than its cycle");
}

index_t TimeSampling::usable(index_t numSamples) const {
    // At least 1, so that the lookups can use n - 1 as an index.
    if (numSamples < 1) return 1;
    if (m_type.isAcyclic()) return std::min<index_t>(numSamples, static_cast<index_t>(m_storedTimes.size()));
    return numSamples;
}

chrono_t TimeSampling::getSampleTime(index_t index) const {
    if (index < 0) index = 0;
    const index_t n = static_cast<index_t>(m_storedTimes.size());
    if (m_type.isAcyclic()) return m_storedTimes[static_cast<size_t>(std::min(index, n - 1))];
    // With stored times 0 and 0.25 and a cycle of 1, index 5 is cycle 2, position 1, giving 2.25.
    const index_t cycle = index / n;
    return m_storedTimes[static_cast<size_t>(index % n)] +
           static_cast<chrono_t>(cycle) * m_type.getTimePerCycle();
}

std::pair<index_t, chrono_t> TimeSampling::getFloorIndex(chrono_t t, index_t numSamples) const {
    const index_t n = usable(numSamples);
    // The negated test also sends a NaN time to sample 0. Together with the next line it sets up
    // the bisection: the first sample is at or before t, the last is after it, so n is above 1.
    if (!(t >= getSampleTime(0))) return {0, getSampleTime(0)};
    if (t >= getSampleTime(n - 1)) return {n - 1, getSampleTime(n - 1)};
    // The last index with a time at or before t.
    const index_t lo = lastBefore(n, [&](index_t i) { return getSampleTime(i) <= t; });
    return {lo, getSampleTime(lo)};
}

std::pair<index_t, chrono_t> TimeSampling::getCeilIndex(chrono_t t, index_t numSamples) const {
    const index_t n = usable(numSamples);
    // A time equal to the first sample returns here, because the bisection below needs the first
    // sample to be strictly earlier than t.
    if (!(t > getSampleTime(0))) return {0, getSampleTime(0)};
    if (t >= getSampleTime(n - 1)) return {n - 1, getSampleTime(n - 1)};
    // The first index with a time at or after t: the one after the last earlier one.
    const index_t hi = lastBefore(n, [&](index_t i) { return getSampleTime(i) < t; }) + 1;
    return {hi, getSampleTime(hi)};
}

std::pair<index_t, chrono_t> TimeSampling::getNearIndex(chrono_t t, index_t numSamples) const {
    const auto floor = getFloorIndex(t, numSamples);
    const auto ceil = getCeilIndex(t, numSamples);
    // Outside the sampled range both lookups give the same end. Between times 0 and 1, t = 0.5 is
    // a tie and gives sample 0.
    return (t - floor.second) <= (ceil.second - t) ? floor : ceil;
}

index_t ISampleSelector::getIndex(const TimeSamplingPtr& sampling, index_t numSamples) const {
    if (numSamples <= 0) return 0;
    // A requested index wins over any time. Every negative index, not only -1, falls through to
    // the time lookup.
    if (m_index >= 0) return std::min(m_index, numSamples - 1);
    if (!sampling) return 0;
    switch (m_type) {
        case kFloorIndex:
            return sampling->getFloorIndex(m_time, numSamples).first;
        case kCeilIndex:
            return sampling->getCeilIndex(m_time, numSamples).first;
        case kNearIndex:
            // Nearest is handled after the switch, so every path returns a value.
            break;
    }
    return sampling->getNearIndex(m_time, numSamples).first;
}

}  // namespace kxabc
