/*
 * Checks construction, mapping onto a sequence, the operations, equality, hashing and storage of
 * SampleInterpolation, largely through tables of inputs and expected texts. describe shows only
 * what the accessors expose, whereas written and fieldOf look at the stored fields on a
 * serialization tape, including those the state hides. Some tests edit or cut such a tape, or read
 * it back through readWithState, to obtain values that no constructor produces.
 */
#include "sources/VerrinLib/utility/sample_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/utility/fixed_enum_reader_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::SampleInterpolation;
using Mode = SampleInterpolation::Mode;
using kestrix::testing::messageOf;
using kestrix::testing::TapeEntry;

// "invalid", "single f" or "f-s@amount", with the amount to four places.
std::string describe(const SampleInterpolation& v) {
    if (!v.isValid()) return "invalid";
    if (!v.isInterpolated()) return "single " + std::to_string(*v.firstSample());
    char amount[16];
    std::snprintf(amount, sizeof amount, "%.4f", v.interpolationAmount());
    return std::to_string(*v.firstSample()) + "-" + std::to_string(*v.secondSample()) + "@" + amount;
}

// The fields as written, in order.
std::vector<TapeEntry> written(const SampleInterpolation& v) {
    kestrix::testing::StructuredSerializer s;
    s.serialize("v", v);
    return s.tape;
}

// The scalar of the named field on a tape; the state's text for "state".
TapeEntry& fieldOf(std::vector<TapeEntry>& tape, const std::string& name) {
    // A field's scalar directly follows its EnterValue entry; the state has one more entry in
    // between, hence the offset 2. The returned reference lets callers change the tape in place.
    for (std::size_t i = 0; i + 1 < tape.size(); ++i)
        if (tape[i].kind == TapeEntry::EnterValue && tape[i].name == name)
            return tape[i + (name == "state" ? 2 : 1)];
    throw Verrin::Exception(u"no such field");
}
TapeEntry fieldOf(const SampleInterpolation& v, const std::string& name) {
    std::vector<TapeEntry> tape = written(v);
    // Returned by value, since the local tape ends with this call.
    return fieldOf(tape, name);
}

// A value read with the given state number and the fields of `fields`.
SampleInterpolation readWithState(int64_t state, const SampleInterpolation& fields) {
    kestrix::testing::StructuredDeserializer d(written(fields));
    // The context supplies the state number in place of the state's text on the tape, which is how
    // a number such as 5 gets in.
    d.addContext(Verrin::makeSharedPtr<kestrix::testing::FixedEnumReader>(state));
    SampleInterpolation v;
    d.deserialize("v", v);
    return v;
}

// In (4, 2, 0.25) the samples swap and the weight becomes 0.75. The weights 0.9999995 and 5e-7 are
// within 1e-6 of an end and give one sample, and a NaN weight falls to the first sample. 3e9 lies
// above the int32_t maximum of 2147483647, so that position is invalid.
TEST(SampleInterpolation, ConstructorsNormalise) {
    struct Case {
        SampleInterpolation value;
        const char* expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {SampleInterpolation(), "invalid"},
        {SampleInterpolation(5), "single 5"},
        {SampleInterpolation(3, 3, 0.5f), "single 3"},
        {SampleInterpolation(4, 2, 0.25f), "2-4@0.7500"},
        {SampleInterpolation(2, 4, 0.9999995f), "single 4"},
        {SampleInterpolation(2, 4, 5e-7f), "single 2"},
        {SampleInterpolation(2, 4, nan), "single 2"},
        {SampleInterpolation(2, 4, 0.3f), "2-4@0.3000"},
        {SampleInterpolation(2.25f), "2-3@0.2500"},
        {SampleInterpolation(-0.5f), "-1-0@0.5000"},
        {SampleInterpolation(7.0f), "single 7"},
        {SampleInterpolation(-3.0f), "single -3"},
        {SampleInterpolation(nan), "invalid"},
        {SampleInterpolation(3e9f), "invalid"},
    };
    int row = 0;
    for (const Case& c : cases) EXPECT_EQ(describe(c.value), c.expected) << "row " << row++;

    // A single sample keeps the other fields it was given; only the first counts.
    const SampleInterpolation single(3, 3, 0.5f);
    // The accessors hide what the tape still holds: second sample 3 and amount 0.5.
    EXPECT_FALSE(single.secondSample());
    EXPECT_EQ(single.interpolationAmount(), 0.0f);
    EXPECT_EQ(fieldOf(single, "secondSample").integer, 3);
    EXPECT_EQ(fieldOf(single, "interpolationAmount").floating, 0.5);
}

// Some rows worked out: 5.5 in a loop of 4 has base 5, and 5 and 6 map to 1 and 2. -7.75 in a loop
// of 3 has base -8 and fraction 0.25, and -8 and -7 map to 1 and 2. PingPong at 4.5 of 4 maps 4
// and 5 to 3 and 2, which the constructor reorders. 3.9999995 is moved up to index 4, which loops
// to 0.
TEST(SampleInterpolation, CalculateTable) {
    struct Case {
        float position;
        int32_t count;
        Mode mode;
        const char* expected;
    };
    const Case cases[] = {
        {5.5f, 4, Mode::Loop, "1-2@0.5000"},
        {-0.5f, 4, Mode::Loop, "0-3@0.5000"},
        {3.5f, 4, Mode::Clamp, "single 3"},
        {3.5f, 4, Mode::Exact, "single 3"},
        {4.0f, 4, Mode::Exact, "invalid"},
        {-0.5f, 4, Mode::Exact, "invalid"},
        {4.5f, 4, Mode::PingPong, "2-3@0.5000"},
        {1.0000001f, 4, Mode::Loop, "single 1"},
        {1.9999995f, 4, Mode::Loop, "single 2"},
        {3.9999995f, 4, Mode::Loop, "single 0"},
        {-2.5f, 4, Mode::Clamp, "single 0"},
        {1.25f, 4, Mode::Clamp, "1-2@0.2500"},
        {-7.75f, 3, Mode::Loop, "1-2@0.2500"},
        {2.0f, 1, Mode::PingPong, "single 0"},
        {std::numeric_limits<float>::quiet_NaN(), 4, Mode::Loop, "invalid"},
        {-3e9f, 4, Mode::Clamp, "invalid"},
    };
    int row = 0;
    for (const Case& c : cases)
        EXPECT_EQ(describe(SampleInterpolation::calculate(c.position, c.count, c.mode)), c.expected)
            << "row " << row++;
}

TEST(SampleInterpolation, PingPongRunsBackAndForth) {
    std::vector<int> forward, backward;
    for (int i = 0; i <= 8; ++i)
        forward.push_back(
            *SampleInterpolation::calculate(static_cast<float>(i), 3, Mode::PingPong).firstSample());
    // Negative indices are mirrored about 0 before mapping, so sample 0 is not repeated on this
    // side: -1 gives 1, -2 gives 2, and -3 begins the backward run at 2 again.
    for (int i = -1; i >= -3; --i)
        backward.push_back(
            *SampleInterpolation::calculate(static_cast<float>(i), 3, Mode::PingPong).firstSample());
    EXPECT_EQ(forward, (std::vector<int>{0, 1, 2, 2, 1, 0, 0, 1, 2}));
    EXPECT_EQ(backward, (std::vector<int>{1, 2, 2}));
}

// No sample to land on: invalid, instead of an integer division by zero (PingPong) or a sample
// that does not exist (Clamp gave sample 0, Loop a converted NaN).
TEST(SampleInterpolation, CalculateWithoutSamplesIsInvalid) {
    // The count is tested before position and mode are looked at, so every combination gives the
    // same answer.
    for (const int32_t count : {0, -3})
        for (const Mode mode : {Mode::Loop, Mode::PingPong, Mode::Clamp, Mode::Exact})
            for (const float position : {0.0f, 2.5f, -1.5f})
                EXPECT_EQ(describe(SampleInterpolation::calculate(position, count, mode)), "invalid")
                    << count << " " << static_cast<int>(mode) << " " << position;
}

TEST(SampleInterpolation, BadModeAndStateStop) {
    const std::u16string stop = u"VERRIN_STOP @ sources/VerrinLib/utility/SampleInterpolation(";
    // Position and count must be usable here, because the mode is not examined until mapIndex;
    // with a count of 0 the call would return an invalid value instead of throwing.
    EXPECT_EQ(messageOf([] { SampleInterpolation::calculate(1.5f, 4, static_cast<Mode>(9)); }),
              stop + u"202)");

    const SampleInterpolation bad = readWithState(5, SampleInterpolation(1, 2, 0.5f));
    EXPECT_EQ(static_cast<int32_t>(bad.state()), 5);
    EXPECT_EQ(messageOf([&] { bad.floatValue(); }), stop + u"127)");
    EXPECT_EQ(messageOf([&] { bad.shifted(1); }), stop + u"146)");
    EXPECT_EQ(messageOf([&] { bad.getHash(); }), stop + u"162)");
    // isValid only asks whether the state differs from Invalid, so state 5 passes, while
    // isInterpolated needs the exact value.
    EXPECT_TRUE(bad.isValid());
    EXPECT_FALSE(bad.isInterpolated());
}

TEST(SampleInterpolation, OperationsTable) {
    EXPECT_FALSE(SampleInterpolation().floatValue());
    EXPECT_FLOAT_EQ(*SampleInterpolation(6).floatValue(), 6.0f);
    // The blend is 0.75 * 2 + 0.25 * 4 = 2.5.
    EXPECT_FLOAT_EQ(*SampleInterpolation(2, 4, 0.25f).floatValue(), 2.5f);
    EXPECT_FLOAT_EQ(*SampleInterpolation(-0.5f).floatValue(), -0.5f);

    EXPECT_EQ(describe(SampleInterpolation(1, 2, 0.3f).shifted(5)), "6-7@0.3000");
    EXPECT_EQ(describe(SampleInterpolation(4).shifted(-6)), "single -2");
    EXPECT_EQ(describe(SampleInterpolation().shifted(5)), "invalid");
    // shifted returns a fresh default for an invalid value, so the offset does not reach the
    // stored fields.
    EXPECT_EQ(fieldOf(SampleInterpolation().shifted(5), "firstSample").integer, 0);
    // A single sample shifts with second = first and amount 0.
    const SampleInterpolation shifted = SampleInterpolation(3, 3, 0.5f).shifted(2);
    EXPECT_EQ(fieldOf(shifted, "firstSample").integer, 5);
    EXPECT_EQ(fieldOf(shifted, "secondSample").integer, 5);
    EXPECT_EQ(fieldOf(shifted, "interpolationAmount").floating, 0.0);

    SampleInterpolation snapped(2, 4, 0.25f);
    snapped.snapToFirstFrame();
    EXPECT_EQ(describe(snapped), "single 2");
    EXPECT_EQ(fieldOf(snapped, "secondSample").integer, 4);  // nothing else changes

    // (10 - 2) / 4 = 2. The next three steps are 0, infinite and NaN and give 0; a negative step
    // is divided as usual, (1 - 5) / -2 = 2.
    EXPECT_EQ(SampleInterpolation::calculateSubSampleIndex(10, 4, 2), 2.0f);
    EXPECT_EQ(SampleInterpolation::calculateSubSampleIndex(10, 0, 2), 0.0f);
    EXPECT_EQ(SampleInterpolation::calculateSubSampleIndex(10, INFINITY, 2), 0.0f);
    EXPECT_EQ(SampleInterpolation::calculateSubSampleIndex(10, NAN, 2), 0.0f);
    EXPECT_EQ(SampleInterpolation::calculateSubSampleIndex(1, -2, 5), 2.0f);
}

TEST(SampleInterpolation, EqualityAndHash) {
    // Invalid values compare equal whatever their hidden fields hold.
    const SampleInterpolation hidden = readWithState(0, SampleInterpolation(7, 9, 0.5f));
    EXPECT_EQ(hidden, SampleInterpolation());
    EXPECT_EQ(SampleInterpolation(3, 3, 0.5f), SampleInterpolation(3));
    // The amounts differ by 0.00005, inside the 1e-4 tolerance; the 0.0002 of the next pair is
    // outside it.
    EXPECT_EQ(SampleInterpolation(1, 2, 0.5f), SampleInterpolation(1, 2, 0.50005f));
    EXPECT_FALSE(SampleInterpolation(1, 2, 0.5f) == SampleInterpolation(1, 2, 0.5002f));
    EXPECT_FALSE(SampleInterpolation(1, 2, 0.5f) == SampleInterpolation(1, 3, 0.5f));
    EXPECT_FALSE(SampleInterpolation(1) == SampleInterpolation());
    EXPECT_FALSE(SampleInterpolation(1) == SampleInterpolation(1, 2, 0.5f));

    EXPECT_EQ(SampleInterpolation().getHash(), 0u);
    EXPECT_EQ(hidden.getHash(), 0u);
    // Fixed numbers pin the byte order, the constants and the order in which the fields are
    // combined, so a change to the hash shows up here.
    EXPECT_EQ(SampleInterpolation(3).getHash(), 0xed202287f403d086ull);
    EXPECT_EQ(SampleInterpolation(-1).getHash(), 0x994f76653e2a3951ull);
    EXPECT_EQ(SampleInterpolation(1, 2, 0.5f).getHash(), 0xab558fafd4dfbb09ull);
    // An amount of 0 or -0 (only a stored value holds one) hashes as bits 0.
    SampleInterpolation zero(1, 2, 0.5f), negativeZero(1, 2, 0.5f);
    std::vector<TapeEntry> tape = written(zero);
    // The amount is changed on the tape because the constructor would turn an amount of 0 into a
    // single sample.
    fieldOf(tape, "interpolationAmount").floating = 0.0;
    kestrix::testing::StructuredDeserializer(tape).deserialize("v", zero);
    fieldOf(tape, "interpolationAmount").floating = -0.0;
    kestrix::testing::StructuredDeserializer(tape).deserialize("v", negativeZero);
    EXPECT_TRUE(zero.isInterpolated());
    EXPECT_EQ(zero.getHash(), 0xab555cafd4dfcb6cull);
    EXPECT_EQ(negativeZero.getHash(), zero.getHash());
}

TEST(SampleInterpolation, SerializesEveryField) {
    // Snapping leaves 8 and 0.75 in place behind the single-sample state, so the text below shows
    // that hidden fields are written too.
    SampleInterpolation single(3, 8, 0.75f);
    single.snapToFirstFrame();
    Verrin::SimpleTextSerializer text;
    text.serializeContent(single);
    EXPECT_EQ(kestrix::testing::utf8(text.getResult()), "single_sample 3 8 0.75");

    struct Case {
        SampleInterpolation value;
        const char* state;
    };
    const Case cases[] = {{SampleInterpolation(), "invalid"},
                          {single, "single_sample"},
                          {SampleInterpolation(1, 2, 0.5f), "interpolated"}};
    for (const Case& c : cases) {
        std::vector<TapeEntry> tape = written(c.value);
        std::vector<std::string> names;
        for (const TapeEntry& e : tape)
            if (e.kind == TapeEntry::EnterValue) names.push_back(e.name);
        // The entry named "null" comes between the state and its text, which is why fieldOf moves
        // two entries on for the state.
        EXPECT_EQ(names, (std::vector<std::string>{"v", "state", "null", "firstSample", "secondSample",
                                                   "interpolationAmount"}));
        const std::u16string& state = fieldOf(tape, "state").text;
        EXPECT_EQ(std::string(state.begin(), state.end()), c.state);
        SampleInterpolation back(42);
        kestrix::testing::StructuredDeserializer(tape).deserialize("v", back);
        // Compared on the tape, since operator== does not look at the second sample of an invalid
        // or single value.
        EXPECT_EQ(fieldOf(back, "secondSample").integer, fieldOf(tape, "secondSample").integer);
        EXPECT_EQ(back, c.value) << c.state;
    }

    // A read that fails half-way keeps the value it had.
    std::vector<TapeEntry> cut = written(SampleInterpolation(1, 2, 0.5f));
    // With only the first eight entries left the read throws part-way. defineSerialization assigns
    // its working copy only after the four visits, so kept is untouched.
    cut.erase(cut.begin() + 8, cut.end());
    SampleInterpolation kept(4, 6, 0.25f);
    EXPECT_FALSE(
        messageOf([&] { kestrix::testing::StructuredDeserializer(cut).deserialize("v", kept); }).empty());
    EXPECT_EQ(describe(kept), "4-6@0.2500");
}

}  // namespace
