#include "sources/VerrinLib/io/binary_serialization.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/value_corpus_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::BinaryDeserializer;
using Verrin::BinarySerializer;
using Verrin::String;
using namespace Verrin::Io;

using Bytes = std::vector<uint8_t>;
const std::u16string kCorrupted = u"The binary stream is corrupted.";

template <class F>
Bytes written(F&& write) {
    ArrayOutputStream out;
    {
        BinarySerializer s(out);
        write(s);
    }
    const auto data = out.data();
    return Bytes(reinterpret_cast<const uint8_t*>(data.data()),
                 reinterpret_cast<const uint8_t*>(data.data()) + data.size());
}

// A reader over a copy of the bytes, limited to their count unless told otherwise.
struct Reader {
    explicit Reader(const Bytes& b, int64_t limit = -1)
        : bytes(b),
          in(bytes.data(), static_cast<int64_t>(bytes.size())),
          d(in, limit < 0 ? static_cast<int64_t>(bytes.size()) : limit) {}
    Bytes bytes;
    MemoryInputStream in;
    BinaryDeserializer d;
};

TEST(BinarySerialization, SizesAreLeb128) {
    const std::pair<int64_t, Bytes> cases[] = {
        {0, {0x00}},
        {127, {0x7f}},
        {128, {0x80, 0x01}},
        {300, {0xac, 0x02}},
        {16383, {0xff, 0x7f}},
        {16384, {0x80, 0x80, 0x01}},
        {-1, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const auto& [size, bytes] : cases) {
        SCOPED_TRACE(size);
        EXPECT_EQ(written([&](BinarySerializer& s) { s.serializeSize(size); }), bytes);
        Bytes padded = bytes;
        if (size > 0) padded.resize(padded.size() + static_cast<size_t>(size));  // the budget
        Reader r(padded);
        EXPECT_EQ(r.d.deserializeSize(), size);
    }
}

TEST(BinarySerialization, WorkedExampleAndSkippedBlockMember) {
    const Bytes expected = {0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x40, 0x02,
                            0x68, 0x69, 0x03, 0x01, 0x00, 0x02, 0x00, 0x2c, 0x01};
    const Bytes bytes = written([](BinarySerializer& s) {
        s.serializeObject("data", [&] {
            s.serialize("a", int32_t{1});
            s.serialize("b", 2.5f);
        });
        s.serialize("name", String(u"hi"));
        s.serialize("ids", Verrin::Stack<uint16_t>{1, 2, 300});
    });
    EXPECT_EQ(bytes, expected);

    Reader r(bytes);
    int32_t a = 0;
    String name;
    Verrin::Stack<uint16_t> ids;
    r.d.deserializeObject("data", [&] { r.d.deserialize("a", a); });
    r.d.deserialize("name", name);
    r.d.deserialize("ids", ids);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(units(name), u"hi");
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[2], 300);
    EXPECT_TRUE(r.d.isEndOfList(nullptr));
}

TEST(BinarySerialization, EmptyValuesAndDroppedOpenGroup) {
    EXPECT_EQ(written([](BinarySerializer& s) { s.serialize("t", String()); }), Bytes{0x00});
    EXPECT_EQ(written([](BinarySerializer& s) { s.serialize("l", Verrin::Stack<int32_t>{}); }), Bytes{0x00});
    EXPECT_EQ(written([](BinarySerializer& s) { s.serializeObject("o", [] {}); }), Bytes{0x00});
    EXPECT_EQ(written([](BinarySerializer& s) {
                  s.enterObject("open");
                  s.serialize("x", int32_t{5});
              }),
              Bytes{});
}

TEST(BinarySerialization, DamagedInputGetsOneOfThreeMessages) {
    const Bytes minusOne = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
    struct Case {
        const char* what;
        Bytes bytes;
        std::function<void(BinaryDeserializer&)> read;
        std::u16string message;
    };
    const Case cases[] = {
        {"unterminated size", Bytes(9, 0x80), [](BinaryDeserializer& d) { d.deserializeSize(); }, kCorrupted},
        {"list of unknown size", minusOne, [](BinaryDeserializer& d) { d.enterList(nullptr); },
         u"Invalid list size."},
        {"block of unknown size", minusOne, [](BinaryDeserializer& d) { d.enterObject(nullptr); },
         u"Invalid block size."},
        {"string of unknown size", minusOne,
         [](BinaryDeserializer& d) {
             String s;
             d.deserializeString(s);
         },
         kCorrupted},
        {"size beyond the budget",
         {0x05, 'a', 'b'},
         [](BinaryDeserializer& d) {
             String s;
             d.deserializeString(s);
         },
         kCorrupted},
        {"string beyond its block",
         {0x03, 0x7f, 'a', 'b'},
         [](BinaryDeserializer& d) {
             d.enterObject(nullptr);
             String s;
             d.deserializeString(s);
         },
         kCorrupted},
        {"surrogate", {0x00, 0xd8}, [](BinaryDeserializer& d) { d.deserializeChar(2); }, kCorrupted},
        {"short scalar", {0x01, 0x02}, [](BinaryDeserializer& d) { d.deserializeInt(4); }, kCorrupted},
        {"member the writer did not write",
         {0x01, 0x07, 0x09},
         [](BinaryDeserializer& d) {
             d.enterObject(nullptr);
             d.deserializeInt(1);
             d.deserializeInt(1);
         },
         kCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(c.bytes);
        EXPECT_EQ(messageOf([&] { c.read(r.d); }), c.message);
    }
}

TEST(BinarySerialization, LimitBelowTheDataIsTheEnd) {
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    Reader r(bytes, 6);
    EXPECT_EQ(r.d.deserializeInt(4), 0x04030201);
    EXPECT_FALSE(r.d.isEndOfList(nullptr));
    EXPECT_EQ(messageOf([&] { r.d.deserializeInt(4); }), kCorrupted);

    Reader used(bytes, 4);
    used.d.deserializeInt(4);
    EXPECT_TRUE(used.d.isEndOfList(nullptr));
    EXPECT_EQ(messageOf([&] { used.d.sanitizeSize(1); }), kCorrupted);
    EXPECT_EQ(messageOf([&] { used.d.sanitizeSize(-1); }), kCorrupted);
}

TEST(BinarySerialization, SurrogateIsRefusedWhenWritten) {
    ArrayOutputStream out;
    BinarySerializer s(out);
    EXPECT_FALSE(messageOf([&] { s.serialize("c", char16_t{0xdc00}); }).empty());
    EXPECT_EQ(out.data().size(), 0);
    s.serialize("c", char16_t{0xe9});
    EXPECT_EQ(out.data().size(), 2);
}

// A stream that claims far more than it delivers: the reader fails at the end of the bytes
// without having allocated or reserved room for the claim.
TEST(BinarySerialization, LyingClaimsFailWithoutAllocatingThem) {
    const struct {
        const char* what;
        Bytes head;
        std::function<void(Reader&)> read;
    } cases[] = {
        // 2^27 * 1 ... a block of 128 MiB
        {"a block's size", {0x80, 0x80, 0x80, 0x40}, [](Reader& r) { r.d.enterObject(nullptr); }},
        // 2^26 items of eight bytes: 512 MiB claimed
        {"a list's count",
         {0x80, 0x80, 0x80, 0x20},
         [](Reader& r) {
             Verrin::Stack<int64_t> items;
             r.d.deserialize(nullptr, items);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.head;
        bytes.resize(bytes.size() + 1000, 0x11);
        Reader r(bytes, int64_t{1} << 40);
        Verrin::resetPeakVerrinAllocatedMemory();
        const int64_t before = Verrin::getVerrinMemoryStats().allocatedMemory;
        EXPECT_EQ(messageOf([&] { c.read(r); }), kCorrupted);
        EXPECT_LT(Verrin::getVerrinMemoryStats().peakAllocatedMemory - before, int64_t{8} << 20);
    }
}

TEST(BinarySerialization, CorpusRoundTripIsByteStable) {
    using kestrix::testing::corpus::Everything;
    const Bytes first =
        written([](BinarySerializer& s) { s.serialize(nullptr, kestrix::testing::corpus::sample()); });
    Reader r(first);
    Everything back;
    r.d.deserialize(nullptr, back);
    EXPECT_TRUE(r.d.isEndOfList(nullptr));
    EXPECT_EQ(back.i64, INT64_MIN);
    EXPECT_EQ(back.u64, UINT64_MAX);
    EXPECT_EQ(units(back.text), units(kestrix::testing::corpus::sample().text));
    ASSERT_EQ(back.many.size(), 2);
    EXPECT_EQ(written([&](BinarySerializer& s) { s.serialize(nullptr, back); }), first);
}

TEST(BinarySerialization, RawByteDecorationsAreInstalled) {
    ArrayOutputStream out;
    {
        BinarySerializer s(out);
        auto* saver = s.getDecorator<Verrin::IBinaryDataSaver>();
        ASSERT_EQ(saver, static_cast<Verrin::IBinaryDataSaver*>(&s));
        saver->serializeSize(3);
        saver->serializeData("xyz", 3);
    }
    MemoryInputStream in(out.data().data(), out.data().size());
    BinaryDeserializer d(in, out.data().size());
    auto* loader = d.getDecorator<Verrin::IBinaryDataLoader>();
    ASSERT_EQ(loader, static_cast<Verrin::IBinaryDataLoader*>(&d));
    const int64_t n = loader->deserializeSize();
    loader->sanitizeSize(n);
    char back[3];
    loader->deserializeData(back, n);
    EXPECT_EQ(std::string(back, 3), "xyz");
}

}  // namespace
