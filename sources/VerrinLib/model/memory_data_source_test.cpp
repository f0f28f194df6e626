/*
 * Checks the buffer's text and binary forms, its type registration, and the source's reading,
 * writing and versioning. The buffer tests start from a buffer holding "old", so a load that
 * wrongly does nothing, or a failed one that wrongly changes something, shows up. The source tests
 * write through real streams and read the version, key and bytes back. The last ones cover a
 * failing store, readers on several threads and lookup by registered name.
 */
#include "sources/VerrinLib/model/memory_data_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/data_source_test.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::bytesReadFrom;
using kestrix::testing::messageOf;
using kestrix::testing::StructuredDeserializer;
using kestrix::testing::StructuredSerializer;
using kestrix::testing::TapeEntry;
using Verrin::MemoryDataSource;

// Makes a new array on each call, so two results are unequal as Buffers even when their bytes
// match.
MemoryDataSource::Buffer bufferOf(const std::string& bytes) {
    auto array = Verrin::makeSharedPtr<Verrin::Array<uint8_t>>(static_cast<int32_t>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) (*array)[static_cast<int32_t>(i)] = uint8_t(bytes[i]);
    return MemoryDataSource::Buffer{array};
}

// The buffer must hold an array; callers check for null or supply bytes themselves.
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

// Null and empty are separate cases, since they must not turn into each other. The three bytes of
// "abc" fill one group of four characters, "YWJj", while the two of "ab" need a padding sign,
// "YWI=".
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
        // Two entries, two ends and the text between them, which is therefore at index 2.
        ASSERT_EQ(s.tape.size(), 5u);
        EXPECT_EQ(s.tape[2].text, c.text);

        StructuredDeserializer d(s.tape);
        MemoryDataSource::Buffer read = bufferOf("old");
        d.deserialize(nullptr, read);
        ASSERT_EQ(static_cast<bool>(read.bytes), c.present);
        if (c.present) {
            EXPECT_EQ(bytesOf(read), c.bytes);
        }
    }
}

TEST(MemoryDataBuffer, CorruptedTextThrowsAndKeepsTheBuffer) {
    // The first text has five characters, which is no whole number of groups; the second contains
    // a sign outside the alphabet. The third is close to the marker for no data but not equal to
    // it, so it must go to the decoder and fail.
    for (const std::u16string text : {u"YWJjZ", u"YW*j", u"(nul)"}) {
        StructuredDeserializer d(textTape(text));
        MemoryDataSource::Buffer read = bufferOf("old");
        const MemoryDataSource::Buffer before = read;
        EXPECT_EQ(messageOf([&] { d.deserialize(nullptr, read); }), u"Base64-encoded data is corrupted.");
        // Buffer equality compares the array's identity, so this proves that the old array itself
        // is still there, not merely equal bytes.
        EXPECT_TRUE(read == before);
    }
}

// The zero byte in the middle shows that the length comes from the stored count and not from a
// terminator. The explicit 3 is needed, as a string built from the literal alone would stop at
// "x".
TEST(MemoryDataBuffer, BinaryFormRoundTripsThroughTheBinaryEncoding) {
    for (const bool present : {false, true}) {
        Verrin::Io::ArrayOutputStream out;
        {
            // Lives in its own scope, so it has ended before the written bytes are looked at.
            Verrin::BinarySerializer s(out);
            s.serialize(nullptr, present ? bufferOf(std::string("x\0y", 3)) : MemoryDataSource::Buffer{});
        }
        const auto written = out.data();
        Verrin::Io::MemoryInputStream in(written.data(), written.size());
        Verrin::BinaryDeserializer d(in, written.size());
        MemoryDataSource::Buffer read = bufferOf("old");
        d.deserialize(nullptr, read);
        ASSERT_EQ(static_cast<bool>(read.bytes), present);
        if (present) {
            EXPECT_EQ(bytesOf(read), std::string("x\0y", 3));
        }
    }
}

// States a count and records what it is asked to fill; knows no stream length.
class StatedCountLoader : public Verrin::IBinaryDataLoader {
public:
    explicit StatedCountLoader(int64_t c) : count(c) {}
    int64_t deserializeSize() override { return count; }
    void deserializeData(void*, int64_t size) override { filled = size; }
    // Accepts any count, so the refusal under test has to come from the buffer's own range check.
    void sanitizeSize(int64_t) const override {}
    int64_t count;
    // Stays -1 unless the loader is asked for bytes, which even a request for 0 bytes would
    // change.
    int64_t filled = -1;
};

TEST(MemoryDataBuffer, StoredCountBeyondTheArrayRangeIsRefused) {
    // The first count is the smallest one refused. The second, 4294967299, would become 3 if cut
    // to 32 bits, so without the check a three-byte array would be made for a far larger block.
    for (const int64_t count : {int64_t(INT32_MAX) + 1, (int64_t(1) << 32) + 3}) {
        StatedCountLoader loader(count);
        // The tape has no text entry: the value has to come from the loader added below, which the
        // buffer's code finds as a decorator.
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
    // Called here because this test does not use the fixture that calls it for the source tests.
    kestrix::testing::testTypes();
    using namespace Verrin::DataObjects;
    const auto definition =
        TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<MemoryDataSource::Buffer>());
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->getName().view(), u"Morvek.MemoryDataSource.Buffer");
    // The buffer's one member is a shared pointer, so size and alignment are those of that pointer
    // on a 64-bit platform.
    EXPECT_EQ(definition->getSize(), 16u);
    EXPECT_EQ(definition->getAlignment(), 8u);
    const MemoryDataSource::Buffer a = bufferOf("abc"), sameBytes = bufferOf("abc"), share = a;
    EXPECT_TRUE(definition->areValuesEqual(&a, &share));
    // Equal bytes in separate arrays count as different, in line with the buffer's own operator.
    EXPECT_FALSE(definition->areValuesEqual(&a, &sameBytes));
    EXPECT_TRUE(definition->getSupportedOperations() == TypeDefinition::Operations());
}

Verrin::Array<uint8_t> byteArrayOf(const std::string& bytes) {
    Verrin::Array<uint8_t> a(static_cast<int32_t>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) a[static_cast<int32_t>(i)] = uint8_t(bytes[i]);
    return a;
}

// The stream ends on return, and its destructor stores the bytes; no flush is needed. Each call
// therefore raises the source's version by one.
void writeThroughStream(MemoryDataSource& source, const std::string& bytes,
                        const Verrin::Optional<Verrin::Io::ContentType>& type = {}) {
    auto stream = source.openForWriting(type);
    stream->write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

class MemoryDataSourceTest : public ::testing::Test {
protected:
    // Runs once before the tests of this fixture, whose sources are built from a registered group.
    static void SetUpTestSuite() { kestrix::testing::testTypes(); }
};

TEST_F(MemoryDataSourceTest, BytesGiveVersionSizeTimeStampAndContentKey) {
    const auto source = MemoryDataSource::create(byteArrayOf("abc"));
    // The constructor's own store is already counted, so a source with initial bytes starts at 1
    // and not at 0.
    EXPECT_EQ(source->getVersion(), 1);
    EXPECT_EQ(source->getSize(), Verrin::Optional<int64_t>(3));
    ASSERT_TRUE(source->getTimeStamp());
    EXPECT_EQ(source->getTimeStamp()->fileTime, 1u);
    // Pins the hash of these three bytes, so a change of the hash function shows here.
    EXPECT_EQ(source->getCacheKey(), Verrin::Io::FileId::createPseudoId(0x1883c496eebd2a0full, {}));
    EXPECT_FALSE(source->getName());
    EXPECT_FALSE(source->getContentType());
    // Compares the first 13 characters, the length of "memory buffer", because a development
    // environment appends an address and a size.
    EXPECT_EQ(source->getDescription().view().sub(0, 13), u"memory buffer");
    EXPECT_EQ(bytesReadFrom(*source), "abc");
}

TEST_F(MemoryDataSourceTest, WritingThroughAStreamReplacesTheDataWhenItEnds) {
    const auto source = MemoryDataSource::create(byteArrayOf("abc"));
    // Also fills the hash cache, so the later comparison fails if a store does not invalidate it.
    const Verrin::Io::FileId before = source->getCacheKey();
    // Opened before the write, to show that replacing the data leaves a running reader alone.
    auto reader = source->openForReading();
    writeThroughStream(*source, "wxyz", Verrin::Io::ContentType(Verrin::String(u"text/plain")));
    EXPECT_EQ(source->getVersion(), 2);
    EXPECT_EQ(source->getTimeStamp()->fileTime, 2u);
    EXPECT_NE(source->getCacheKey(), before);
    EXPECT_EQ(source->getContentType()->str().view(), u"text/plain");
    EXPECT_EQ(bytesReadFrom(*source), "wxyz");
    // The earlier reader still holds the earlier bytes.
    char old[4] = {};
    // Asks for four bytes and gets three, the length of the old data rather than of "wxyz".
    EXPECT_EQ(reader->read(old, 4), 3);
    EXPECT_EQ(std::string(old, 3), "abc");
}

TEST_F(MemoryDataSourceTest, OnlyOneOutputStreamAtATime) {
    const auto source = MemoryDataSource::create();
    {
        auto first = source->openForWriting({});
        // Must be tried while the first stream is alive; the end of the scope lifts the block.
        EXPECT_EQ(messageOf([&] { source->openForWriting({}); }), u"Another output stream already exists.");
    }
    EXPECT_TRUE(source->openForWriting({}));
}

TEST_F(MemoryDataSourceTest, WithoutDataNothingCanBeRead) {
    const auto source = MemoryDataSource::create();
    EXPECT_FALSE(source->getSize());
    EXPECT_FALSE(source->getTimeStamp());
    EXPECT_EQ(messageOf([&] { source->openForReading(); }), u"Unable to read from undefined memory source.");
    // No data has a key as well, built from hash 0.
    EXPECT_EQ(source->getCacheKey(), Verrin::Io::FileId::createPseudoId(0, {}));
    const Verrin::String description = source->getDescription();
    // Either text is right, depending on whether the test runs in a development environment.
    EXPECT_TRUE(description.view() == u"memory buffer" || description.view() == u"memory buffer (invalid)");
    // An empty buffer is data: a stream at its end.
    const auto empty = MemoryDataSource::create(Verrin::Array<uint8_t>());
    EXPECT_EQ(empty->getSize(), Verrin::Optional<int64_t>(0));
    EXPECT_EQ(bytesReadFrom(*empty), "");
}

TEST_F(MemoryDataSourceTest, AFailingStoreAtTheStreamsEndDoesNotEscapeItsDestructor) {
    const auto source = MemoryDataSource::create(byteArrayOf("abc"));
    // An observer that refuses every change makes the store throw.
    Verrin::CallbackLifetime refusal =
        source->addObserver([](const Verrin::ObservedDataObject&) { throw Verrin::Exception(u"refused"); },
                            Verrin::Entity::Observe::AllChanges);
    {
        auto stream = source->openForWriting({});
        stream->write("xyz", 3);
        // An explicit flush reports the failure to its caller, whereas the store in the destructor
        // swallows it.
        EXPECT_EQ(messageOf([&] { stream->flush(); }), u"refused");
    }  // the destructor stores again, and catches
    refusal.reset();
    // The stream ended: another may open.
    EXPECT_TRUE(source->openForWriting({}));
}

// The content is 512 equal letters in each version, so a mix of two versions would show as a
// second letter. Reading the key alongside exercises the cached hash while the data changes.
TEST_F(MemoryDataSourceTest, ReadersOnSeveralThreadsSeeWholeVersionsWhileOneWrites) {
    const auto source = MemoryDataSource::create(byteArrayOf(std::string(512, 'a')));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::string bytes = bytesReadFrom(*source);
                // The size is tested first, so bytes[0] is not read from an empty string.
                if (bytes.size() != 512 || bytes.find_first_not_of(bytes[0]) != std::string::npos) ++torn;
                (void)source->getCacheKey();
            }
        });
    // From 'b' to 'u' there are 20 letters and so 20 stores, which with the initial bytes gives
    // version 21.
    for (char c = 'b'; c <= 'u'; ++c) writeThroughStream(*source, std::string(512, c));
    done = true;
    // Joined before the checks, so the count of torn reads is final.
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(source->getVersion(), 21);
    EXPECT_EQ(bytesReadFrom(*source), std::string(512, 'u'));
}

TEST_F(MemoryDataSourceTest, ClassesAndGroupAreRegisteredUnderTheirCanonicalNames) {
    using Verrin::EntityDatabase;
    EXPECT_EQ(EntityDatabase::isEntityAbstract(Verrin::EntityClassInfo::of<Verrin::IDataSource>()),
              Verrin::Optional<bool>(true));
    const auto made = Verrin::Entity::makeEntityByClassName<Verrin::IDataSource>(u"Morvek.MemoryDataSource");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getClassName(), u"Morvek.MemoryDataSource");
    // An entity made by class name comes from create without bytes, so it has its properties but
    // no data yet.
    EXPECT_FALSE(made->getSize());
    EXPECT_TRUE(Verrin::DataObjects::TypeDatabase::lookupTypeDefinition(
        Verrin::String(u"Morvek.MemoryDataSource.Data")));
    ASSERT_TRUE(made->getData());
    EXPECT_TRUE(made->getData()->getPropertyDefinition(Verrin::StringView(u"data")));
    EXPECT_TRUE(made->getData()->getPropertyDefinition(Verrin::StringView(u"contentType")));
}

}  // namespace
