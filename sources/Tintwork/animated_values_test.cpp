/*
 * Exercises AnimatedType in its two forms, one static value or a counted run of samples. The
 * helpers run the same defineSerialization with just one side of the visitor set, a writer to
 * record events or a reader to replay them, so a test can record a value, edit the events and read
 * them back. The remaining tests check the predicates for invertible and finite content, then the
 * per-sample bounds and inverses.
 */
#include "sources/Tintwork/animated_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sources/Tintwork/testdata/recording_serializer.h"
#include "sources/VerrinLib/common/exception.h"

namespace animated_values_test {

using namespace Verrin;
using namespace tintwork::testing;

template <class T>
std::vector<SerialEvent> write(AnimatedType<T> value) {
    RecordingSerializer writer;
    defineSerialization(SerializationVisitor{&writer, nullptr}, value);
    return writer.events;
}
template <class T>
std::vector<std::string> lines(AnimatedType<T> value) {
    RecordingSerializer writer;
    defineSerialization(SerializationVisitor{&writer, nullptr}, value);
    return writer.lines();
}
// The events are taken by value and moved into the reader, so a caller's recording survives. What
// value held before the call matters, since a list without elements leaves part of it in place.
template <class T>
void read(std::vector<SerialEvent> events, AnimatedType<T>& value) {
    RecordedDeserializer reader(std::move(events));
    defineSerialization(SerializationVisitor{nullptr, &reader}, value);
}

TEST(AnimatedValues, AStaticValueIsAnArrayOfOneAndReadsBackStatic) {
    EXPECT_EQ(lines(AnimatedType<float>(0.5f)),
              (std::vector<std::string>{"enterList null 1", "enterValue key", "float 0.5/4",
                                        "endGroup key Value", "endGroup null List"}));
    // The target starts with two samples, so the read has to turn an animated value back into a
    // static one and drop its sample pointer.
    const float two[] = {1, 2};
    AnimatedType<float> value(two, 2);
    read(write(AnimatedType<float>(0.75f)), value);
    EXPECT_TRUE(value.isStatic());
    EXPECT_EQ(value.samples, nullptr);
    EXPECT_EQ(value.value, 0.75f);

    // No element: static, the value as it was.
    std::vector<SerialEvent> empty = write(AnimatedType<float>(0.0f));
    // A static float records five events: list start, key start, float, key end, list end. Erasing
    // indices 1 to 3 leaves an empty list, and the stated count then has to become 0 to agree with
    // it.
    empty.erase(empty.begin() + 1, empty.begin() + 4);
    empty[0].integer = 0;
    AnimatedType<float> kept(two, 2);
    // 3 differs from both samples, so the last check can tell the kept value field from a sample
    // that was copied into it.
    kept.value = 3;
    read(empty, kept);
    EXPECT_TRUE(kept.isStatic());
    EXPECT_EQ(kept.value, 3.0f);
}

TEST(AnimatedValues, SamplesRoundTripWithTheirParts) {
    const Pos samples[] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    const AnimatedType<Pos> three(samples, 3);
    AnimatedType<Pos> back;
    read(write(three), back);
    ASSERT_EQ(back.count, 3);
    EXPECT_TRUE(back == three);
    EXPECT_EQ(write(back).size(), write(three).size());
    EXPECT_EQ(lines(back), lines(three));

    // A reader that states no count reads up to the end of the array.
    std::vector<SerialEvent> uncounted = write(three);
    uncounted[0].integer = -1;
    AnimatedType<Pos> open;
    read(uncounted, open);
    EXPECT_EQ(open.count, 3);

    // A transform element writes its parts by name.
    const std::vector<std::string> prs = lines(AnimatedType<PosRotScaleTm>(PosRotScaleTm{}));
    std::vector<std::string> parts;
    // The filter keeps the order of the events, so the comparison checks order as well as names.
    // "enterValue " is 11 characters long, hence substr(11).
    for (const std::string& line : prs)
        if (line == "enterValue p" || line == "enterValue r" || line == "enterValue sc" ||
            line == "enterValue sh")
            parts.push_back(line.substr(11));
    EXPECT_EQ(parts, (std::vector<std::string>{"p", "r", "sc", "sh"}));
}

// The count is the data's claim: a corrupt count of a hundred million samples with three
// present fails where the data ends and never reserves room for the claim.
TEST(AnimatedValues, AStatedCountIsNotReservedUpFront) {
    AffineTm tm;
    const AffineTm samples[] = {tm, tm, tm};
    std::vector<SerialEvent> stored = write(AnimatedType<AffineTm>(samples, 3));
    // Even at one byte per sample this claim would take about 100 MB, far above the 1 MiB of
    // growth allowed below.
    stored[0].integer = 100'000'000;
    // The peak is reset before the baseline is read, so that earlier allocations do not count.
    resetPeakVerrinAllocatedMemory();
    const int64_t before = getVerrinMemoryStats().allocatedMemory;
    AnimatedType<AffineTm> value;
    EXPECT_THROW(read(stored, value), Exception);
    EXPECT_LT(getVerrinMemoryStats().peakAllocatedMemory - before, int64_t{1} << 20);
    // The failed read must not leave a partly filled animation behind.
    EXPECT_TRUE(value.isStatic());
}

AffineTm scaled(float x, float y, float z) {
    AffineTm tm;
    tm.rows[0].x = x;
    tm.rows[1].y = y;
    tm.rows[2].z = z;
    return tm;
}

TEST(AnimatedValues, RegularAndRealTransforms) {
    EXPECT_TRUE(isRegular(AnimatedType<AffineTm>(AffineTm{})));
    // A zero scale on y flattens space, so no inverse exists. The same matrix still passes isReal
    // below, because all its entries are finite.
    EXPECT_FALSE(isRegular(AnimatedType<AffineTm>(scaled(1, 0, 1))));
    AffineTm nanMove;
    nanMove.rows[1].w = NAN;
    EXPECT_FALSE(isRegular(AnimatedType<AffineTm>(nanMove)));
    EXPECT_FALSE(isReal(AnimatedType<AffineTm>(nanMove)));
    EXPECT_TRUE(isReal(AnimatedType<AffineTm>(scaled(1, 0, 1))));
    const AffineTm pair[] = {AffineTm{}, scaled(2, 0, 2)};
    // One singular sample is enough to fail the whole animation, even though the first one is the
    // default transform.
    EXPECT_FALSE(isRegular(AnimatedType<AffineTm>(pair, 2)));

    // Finite components only: the spare lane of a direction does not count.
    EXPECT_TRUE(isReal(AnimatedType<Dir>(Dir{1, 2, 3, NAN})));
    EXPECT_FALSE(isReal(AnimatedType<Pos>(Pos{1, INFINITY, 3, 0})));
    const float floats[] = {1, 2, NAN};
    EXPECT_FALSE(isReal(AnimatedType<float>(floats, 3)));
    // With a count of 2 the NaN in third place lies outside the samples and is not looked at.
    EXPECT_TRUE(isReal(AnimatedType<float>(floats, 2)));
    Matrix33 m;
    m.rows[2].y = -INFINITY;
    EXPECT_FALSE(isReal(AnimatedType<Matrix33>(m)));
    PosRotScaleTm prs;
    prs.sc.z = NAN;
    EXPECT_FALSE(isReal(AnimatedType<PosRotScaleTm>(prs)));
    EXPECT_TRUE(isReal(AnimatedType<PosRotScaleTm>(PosRotScaleTm{})));
}

TEST(AnimatedValues, BoundsAndInversesKeepTheForm) {
    const AnimatedType<float> one = Detail::getMaximum(AnimatedType<float>(0.5f), 1.0f);
    EXPECT_TRUE(one.isStatic());
    EXPECT_EQ(one.value, 1.0f);
    const float floats[] = {0.5f, 2.0f, -1.0f};
    // The bound applies to each sample by itself: 0.5 and -1 are already below 1 and stay, 2
    // becomes 1.
    const AnimatedType<float> low = Detail::getMinimum(AnimatedType<float>(floats, 3), 1.0f);
    ASSERT_EQ(low.count, 3);
    EXPECT_EQ(low.getSample(0), 0.5f);
    EXPECT_EQ(low.getSample(1), 1.0f);
    EXPECT_EQ(low.getSample(2), -1.0f);
    const AnimatedType<Dir> dirs = Detail::getMaximum(AnimatedType<Dir>(Dir{-1, 2, -3, 0}), Dir{0, 0, 0, 0});
    EXPECT_EQ(dirs.value.x, 0.0f);
    EXPECT_EQ(dirs.value.y, 2.0f);
    EXPECT_EQ(Detail::getMinimum(AnimatedType<Pos>(Pos{-1, 2, -3, 0}), Pos{}).value.y, 0.0f);

    const AffineTm pair[] = {scaled(2, 4, 8), scaled(1, 1, 0.5f)};
    // Each sample is inverted on its own: z scales of 8 and 0.5 give 0.125 and 2. These are powers
    // of two, so exact comparison works.
    const AnimatedType<AffineTm> inv = inverse(AnimatedType<AffineTm>(pair, 2));
    ASSERT_EQ(inv.count, 2);
    EXPECT_EQ(inv.getSample(0).rows[2].z, 0.125f);
    EXPECT_EQ(inv.getSample(1).rows[2].z, 2.0f);
    EXPECT_TRUE(inverse(AnimatedType<AffineTm>(AffineTm{})).isStatic());
}

}  // namespace animated_values_test
