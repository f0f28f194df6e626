// Where a continuous position falls between the samples of a sequence (the frames of an image
// sequence, say): nowhere, on one sample, or between two neighbouring samples with the blend
// weight of the second. A trivially copyable value of 16 bytes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API SampleInterpolation {
public:
    // Stored by the names "invalid", "single_sample" and "interpolated".
    enum class State : int32_t { Invalid = 0, SingleSample = 1, Interpolated = 2 };
    // How calculate maps indices outside [0, count).
    enum class Mode : int32_t { Loop = 0, PingPong = 1, Clamp = 2, Exact = 3 };

    // Invalid, every field 0.
    SampleInterpolation() noexcept = default;
    // On one sample.
    explicit SampleInterpolation(int32_t sample) noexcept
        : m_state(State::SingleSample), m_first(sample), m_second(sample) {}
    // Between two samples with the weight of the second; ordered so that first < second, and a
    // single sample when the samples are equal or the amount is within 1e-6 of 0 or 1.
    SampleInterpolation(int32_t first, int32_t second, float amount) noexcept;
    // Between floor(position) and the next sample. Positions outside the 32-bit index range
    // and NaN give an invalid value.
    explicit SampleInterpolation(float position) noexcept;
    // A double would silently pick the index or the float constructor.
    explicit SampleInterpolation(double) = delete;

    bool isValid() const noexcept { return m_state != State::Invalid; }
    bool isInterpolated() const noexcept { return m_state == State::Interpolated; }
    State state() const noexcept { return m_state; }
    // Absent when invalid.
    Optional<int32_t> firstSample() const;
    // Present only when interpolated.
    Optional<int32_t> secondSample() const;
    // 0 unless interpolated.
    float interpolationAmount() const noexcept { return isInterpolated() ? m_amount : 0.0f; }
    // The blended index in single precision; absent when invalid.
    Optional<float> floatValue() const;
    // The same samples moved by offset.
    SampleInterpolation shifted(int32_t offset) const;
    // Keeps only the first sample.
    void snapToFirstFrame() noexcept { m_state = State::SingleSample; }
    uint64_t getHash() const;

    // The exposed samples equal and the amounts within 1e-4.
    friend VERRIN_API bool operator==(const SampleInterpolation& a, const SampleInterpolation& b);

    // position on a sequence of count samples; count <= 0 gives an invalid value.
    static SampleInterpolation calculate(float position, int32_t count, Mode mode);
    // (value - offset) / step, or 0 when step is 0, infinite or NaN.
    static float calculateSubSampleIndex(float value, float step, float offset) noexcept;

    // Every field whatever the state: "state", "firstSample", "secondSample",
    // "interpolationAmount".
    friend VERRIN_API void defineSerialization(SerializationVisitor visitor, SampleInterpolation& value);

private:
    State m_state = State::Invalid;
    int32_t m_first = 0;
    int32_t m_second = 0;
    float m_amount = 0.0f;
};

VERRIN_API EnumItems getEnumItems(SampleInterpolation::State);

namespace Detail {
// Queues the registration of the group SampleInterpolationWithPaths (the value with its two
// samples' paths); called once while the library loads.
VERRIN_API bool queueSampleInterpolationWithPathsGroup();
}  // namespace Detail

static_assert(sizeof(SampleInterpolation) == 16 && alignof(SampleInterpolation) == 4);
static_assert(std::is_trivially_copyable_v<SampleInterpolation>);

}  // namespace Verrin
