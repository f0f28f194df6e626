#include "sdkutils/base/cached_value.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "sdkutils/base/allocator.h"

using TsUtils::CachedTransform;
using TsUtils::CachedValue;
using TsUtils::CharString;
using TsUtils::SharedArray;

TEST(CachedValue, LayoutIsAPayloadAndATag) {
    EXPECT_EQ(sizeof(CachedValue), 72u);
    CachedValue v;
    EXPECT_EQ(v.tag(), CachedValue::kEmpty);
    v.setWord(0x1122334455667788ull);
    int32_t tag;
    std::memcpy(&tag, reinterpret_cast<const unsigned char*>(&v) + 64, sizeof tag);
    EXPECT_EQ(tag, CachedValue::kWord);
    EXPECT_EQ(*static_cast<const uint64_t*>(v.payload()), 0x1122334455667788ull);
}

TEST(CachedValue, SharedValueListIsReleasedOnce) {
    int64_t before = vmallocBytesInUse();
    CharString text("element");
    {
        SharedArray<CachedValue> list;
        ASSERT_TRUE(list.allocate(3));
        EXPECT_EQ(list[1].tag(), CachedValue::kEmpty);  // zero bytes are an empty value
        list[0].setString(text);
        list[2].setString(text);
        EXPECT_EQ(text.refCount(), 3);

        CachedValue a;
        a.setValueList(list);
        list.release();
        CachedValue b;
        b = a;
        EXPECT_EQ(b.tag(), CachedValue::kValueList);
        EXPECT_EQ(a.valueList().data(), b.valueList().data());
        EXPECT_EQ(a.valueList().useCount(), 3);  // a, b and the temporary
        EXPECT_EQ(text.refCount(), 3);           // the elements are shared, not copied

        a.release();
        EXPECT_EQ(b.valueList().useCount(), 2);
        EXPECT_EQ(text.refCount(), 3);
        b.release();
        EXPECT_EQ(text.refCount(), 1);
        EXPECT_EQ(b.valueList().data(), nullptr);
    }
    text = CharString();
    EXPECT_EQ(vmallocBytesInUse(), before);
}

TEST(CachedValue, AssigningEmptyReleasesBothStrings) {
    CharString first("first"), second("second");
    CachedValue v;
    v.setStringPair(first, second);
    EXPECT_EQ(first.refCount(), 2);
    EXPECT_EQ(second.refCount(), 2);
    EXPECT_EQ(v.string(0), "first");
    EXPECT_EQ(v.string(1), "second");
    v = CachedValue();
    EXPECT_EQ(v.tag(), CachedValue::kEmpty);
    EXPECT_EQ(first.refCount(), 1);
    EXPECT_EQ(second.refCount(), 1);
}

TEST(CachedValue, SelfAssignmentKeepsTheContent) {
    CharString text("kept");
    SharedArray<void*> pointers;
    ASSERT_TRUE(pointers.allocate(2));
    CachedValue v;
    v.setStringPointers(text, pointers);
    const CachedValue& same = v;
    v = same;
    EXPECT_EQ(v.tag(), CachedValue::kStringPointers);
    EXPECT_EQ(v.string(), "kept");
    EXPECT_EQ(text.refCount(), 2);
    EXPECT_EQ(pointers.useCount(), 2);
    // Setting a value from its own content is safe as well.
    v.setString(v.string());
    EXPECT_EQ(pointers.useCount(), 1);
    EXPECT_EQ(v.string(), "kept");
    CachedValue list;
    SharedArray<float> floats;
    ASSERT_TRUE(floats.allocate(4));
    list.setFloatList(floats);
    floats.release();
    list.setFloatList(list.floatList());
    EXPECT_EQ(list.floatList().count(), 4);
}

TEST(CachedValue, MatrixReadsAsTransformWithZeroOffset) {
    float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CachedValue v;
    v.setMatrix(m);
    CachedTransform t = v.transform();
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t.v[j][i], m[3 * j + i]);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(t.v[j][3], 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.v[3][i], 0.0f);

    CachedTransform full;
    for (int k = 0; k < 16; ++k) full.v[k / 4][k % 4] = float(k + 1);
    v.setInPlace(CachedValue::kTransform, &full, sizeof full);
    CachedTransform read = v.transform();
    EXPECT_EQ(std::memcmp(&full, &read, sizeof full), 0);

    v.setWord(42);
    CachedTransform zero = v.transform();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(zero.v[k / 4][k % 4], 0.0f);
}

TEST(CachedValue, GettersOfOtherTagsGiveEmptyHandles) {
    SharedArray<int32_t> ints;
    ASSERT_TRUE(ints.allocate(3));
    CachedValue v;
    v.setIntList(ints);
    EXPECT_EQ(v.intList().count(), 3);
    EXPECT_EQ(v.floatList().data(), nullptr);
    EXPECT_EQ(v.valueList().data(), nullptr);
    EXPECT_TRUE(v.string().empty());
    EXPECT_EQ(v.pointer(), nullptr);
    // Another setter drops the array.
    int dummy = 0;
    v.setPointerString(CachedValue::kPointerString2, &dummy, CharString("name"));
    EXPECT_EQ(ints.useCount(), 1);
    EXPECT_EQ(v.tag(), CachedValue::kPointerString2);
    EXPECT_EQ(v.pointer(), &dummy);
    EXPECT_EQ(v.string(), "name");
}

TEST(CachedValue, ByValuePayloadsAreCopied) {
    unsigned char bytes[24];
    for (int i = 0; i < 24; ++i) bytes[i] = static_cast<unsigned char>(i * 3);
    CachedValue a;
    a.setInPlace(CachedValue::kBytes24, bytes, sizeof bytes);
    CachedValue b(a);
    EXPECT_EQ(b.tag(), CachedValue::kBytes24);
    EXPECT_EQ(std::memcmp(b.payload(), bytes, sizeof bytes), 0);
    int dummy = 0;
    a.setPointerIndex(&dummy, 7);
    b = a;
    EXPECT_EQ(b.pointer(), &dummy);
    int32_t index;
    std::memcpy(&index, static_cast<const unsigned char*>(b.payload()) + 8, sizeof index);
    EXPECT_EQ(index, 7);
}

TEST(CachedValue, CopiesReleasedOnOtherThreads) {
    CharString text("shared");
    SharedArray<CachedValue> list;
    ASSERT_TRUE(list.allocate(1));
    list[0].setString(text);
    CachedValue source;
    source.setValueList(list);
    list.release();
    {
        std::vector<CachedValue> copies(64, source);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&copies, t] {
                for (size_t i = t; i < copies.size(); i += 4) copies[i].release();
            });
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(source.valueList().useCount(), 2);
    }
    source.release();
    EXPECT_EQ(text.refCount(), 1);
}
