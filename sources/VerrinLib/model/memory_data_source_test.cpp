#include "sources/VerrinLib/model/memory_data_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/string/string.h"

namespace {

using kestrix::testing::StructuredDeserializer;
using kestrix::testing::StructuredSerializer;
using kestrix::testing::TapeEntry;
using Verrin::MemoryDataSource;

MemoryDataSource::Buffer bufferOf(const std::string& bytes) {
    auto array = Verrin::makeSharedPtr<Verrin::Array<uint8_t>>(static_cast<int32_t>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) (*array)[static_cast<int32_t>(i)] = uint8_t(bytes[i]);
    return MemoryDataSource::Buffer{array};
}

std::string bytesOf(const MemoryDataSource::Buffer& b) {
    return std::string(reinterpret_cast<const char*>(b.bytes->data()),
                       static_cast<std::size_t>(b.bytes->size()));
}

// The tape of a buffer's record: one unnamed string value inside the unnamed value.
std::vector<TapeEntry> textTape(const std::u16string& text) {
    const TapeEntry enter{TapeEntry::EnterValue, "null"}, end{TapeEntry::End, "null"};
    TapeEntry value{TapeEntry::Text};
    value.text = text;
    return {enter, enter, value, end, end};
}

TEST(MemoryDataBuffer, TextFormRoundTripsAndNamesNoData) {
    struct Case {
        bool present;
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {false, "", u"(null)"}, {true, "", u""}, {true, "abc", u"YWJj"}, {true, "ab", u"YWI="}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const MemoryDataSource::Buffer written = c.present ? bufferOf(c.bytes) : MemoryDataSource::Buffer{};
        StructuredSerializer s;
        s.serialize(nullptr, written);
        ASSERT_EQ(s.tape.size(), 5u);
        EXPECT_EQ(s.tape[2].text, c.text);

        StructuredDeserializer d(s.tape);
        MemoryDataSource::Buffer read = bufferOf("old");
        d.deserialize(nullptr, read);
        ASSERT_EQ(static_cast<bool>(read.bytes), c.present);
        if (c.present) EXPECT_EQ(bytesOf(read), c.bytes);
    }
}

TEST(MemoryDataBuffer, CorruptedTextThrowsAndKeepsTheBuffer) {
    for (const std::u16string text : {u"YWJjZ", u"YW*j", u"(nul)"}) {
        StructuredDeserializer d(textTape(text));
        MemoryDataSource::Buffer read = bufferOf("old");
        const MemoryDataSource::Buffer before = read;
        try {
            d.deserialize(nullptr, read);
            ADD_FAILURE() << "no exception";
        } catch (const Verrin::Exception& e) {
            EXPECT_STREQ(e.what(), "Base64-encoded data is corrupted.");
        }
        EXPECT_TRUE(read == before);
    }
}

TEST(MemoryDataBuffer, BinaryFormRoundTripsThroughTheBinaryEncoding) {
    for (const bool present : {false, true}) {
        Verrin::Io::ArrayOutputStream out;
        {
            Verrin::BinarySerializer s(out);
            s.serialize(nullptr, present ? bufferOf(std::string("x\0y", 3)) : MemoryDataSource::Buffer{});
        }
        const auto written = out.data();
        Verrin::Io::MemoryInputStream in(written.data(), written.size());
        Verrin::BinaryDeserializer d(in, written.size());
        MemoryDataSource::Buffer read = bufferOf("old");
        d.deserialize(nullptr, read);
        ASSERT_EQ(static_cast<bool>(read.bytes), present);
        if (present) EXPECT_EQ(bytesOf(read), std::string("x\0y", 3));
    }
}

// States a count and records what it is asked to fill; knows no stream length.
class StatedCountLoader : public Verrin::IBinaryDataLoader {
public:
    explicit StatedCountLoader(int64_t c) : count(c) {}
    int64_t deserializeSize() override { return count; }
    void deserializeData(void*, int64_t size) override { filled = size; }
    void sanitizeSize(int64_t) const override {}
    int64_t count;
    int64_t filled = -1;
};

TEST(MemoryDataBuffer, StoredCountBeyondTheArrayRangeIsRefused) {
    for (const int64_t count : {int64_t(INT32_MAX) + 1, (int64_t(1) << 32) + 3}) {
        StatedCountLoader loader(count);
        StructuredDeserializer d(
            {TapeEntry{TapeEntry::EnterValue, "null"}, TapeEntry{TapeEntry::End, "null"}});
        d.addContext(
            Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::IBinaryDataLoader>>(&loader));
        MemoryDataSource::Buffer read = bufferOf("old");
        const MemoryDataSource::Buffer before = read;
        EXPECT_THROW(d.deserialize(nullptr, read), Verrin::Exception);
        EXPECT_EQ(loader.filled, -1);
        EXPECT_TRUE(read == before);
    }
}

TEST(MemoryDataBuffer, IsRegisteredUnderItsCanonicalNameWithIdentityEquality) {
    kestrix::testing::testTypes();
    using namespace Verrin::DataObjects;
    const auto definition =
        TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<MemoryDataSource::Buffer>());
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->getName().view(), u"Morvek.MemoryDataSource.Buffer");
    EXPECT_EQ(definition->getSize(), 16u);
    EXPECT_EQ(definition->getAlignment(), 8u);
    const MemoryDataSource::Buffer a = bufferOf("abc"), sameBytes = bufferOf("abc"), share = a;
    EXPECT_TRUE(definition->areValuesEqual(&a, &share));
    EXPECT_FALSE(definition->areValuesEqual(&a, &sameBytes));
    EXPECT_TRUE(definition->getSupportedOperations() == TypeDefinition::Operations());
}

}  // namespace
