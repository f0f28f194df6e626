// Values made in one module and released in another, and exceptions crossing both ways: the
// library's allocator and type information are the same on both sides.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/testdata/test_peer.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::String;
using Verrin::StringView;
namespace Peer = Verrin::TestPeer;
using kestrix::testing::units;

class CrossModule : public testing::Test {
protected:
    void SetUp() override { m_before = Verrin::getVerrinMemoryStats(); }
    void TearDown() override {
        const Verrin::MemoryStats after = Verrin::getVerrinMemoryStats();
        EXPECT_EQ(after.allocatedMemory, m_before.allocatedMemory);
        EXPECT_EQ(after.allocationCount - m_before.allocationCount, after.freeCount - m_before.freeCount);
        EXPECT_GT(after.allocationCount, m_before.allocationCount);
    }

private:
    Verrin::MemoryStats m_before;
};

TEST_F(CrossModule, ValuesOfThePeerAreReleasedHereAndTheOtherWayRound) {
    {
        const String s = Peer::makeString(StringView(u"text"));
        EXPECT_EQ(units(s), u"text (peer)");
        Verrin::Stack<String> strings = Peer::makeStrings(20);
        strings.add(String(u"grown here"));
        EXPECT_EQ(units(strings[2]), u"ccc");
        Verrin::FlatMap<String, String> map = Peer::makeMap(10);
        EXPECT_EQ(units(map.begin()->first), u"k");
        EXPECT_EQ(units(*map.findValue(StringView(u"kkk"))), u"vvv");
        map[StringView(u"added")] = String(u"here");
    }
    Peer::release(String(u"made here, freed there"));
    Verrin::Stack<String> strings;
    for (int i = 0; i < 30; ++i) strings.add(String(u'z', i + 1));
    Peer::release(std::move(strings));
    Verrin::FlatMap<String, String> map;
    map.insert(String(u"b"), String(u"2"));
    map.insert(String(u"a"), String(u"1"));
    Peer::release(std::move(map));
}

TEST_F(CrossModule, ObjectsOfThePeerAreCastAndDeletedHere) {
    Verrin::Polymorphic* object = Peer::makeObject();
    auto* peerObject = dynamic_cast<Peer::PeerObject*>(object);
    ASSERT_NE(peerObject, nullptr);
    EXPECT_EQ(peerObject->value, 7);
    delete object;
    Peer::destroy(new Peer::PeerObject);
}

TEST_F(CrossModule, SharedPointersAndFunctionsOfThePeerAreReleasedHereAndTheOtherWayRound) {
    {
        Verrin::SharedPtr<String> s = Peer::makeSharedString(StringView(u"shared"));
        Verrin::WeakPtr<String> weak = s;
        EXPECT_EQ(units(*weak.lock()), u"shared");
        Verrin::SharedPtr<Verrin::Polymorphic> object = Peer::makeSharedObject();
        EXPECT_EQ(dynamic_cast<Peer::PeerObject*>(object.get())->value, 7);
    }
    Peer::release(Verrin::makeSharedPtr<String>(StringView(u"made here")));
    Verrin::Function<int(int)> accumulate = Peer::makeAccumulator(10);
    Verrin::Function<int(int)> copy = accumulate;
    EXPECT_EQ(accumulate(5), 15);
    // The copy shares the peer's lambda and its total.
    EXPECT_EQ(copy(1), 16);
    EXPECT_EQ(Peer::callAndRelease(std::move(copy), 4), 20);
    accumulate = nullptr;
    int calls = 0;
    EXPECT_EQ(Peer::callAndRelease([&calls](int x) { return x + ++calls; }, 1), 2);
    EXPECT_EQ(calls, 1);
}

void throwHere() { throw Verrin::Exception(String(u"thrown here")); }
void throwBadAllocHere() { throw Verrin::BadAlloc(77); }

TEST_F(CrossModule, ExceptionsAreCaughtCopiedAndRethrownOnEitherSide) {
    try {
        Peer::throwException(String(u"from the peer \u00e9"));
    } catch (const Verrin::Exception& e) {
        const Verrin::Exception copy(e);
        EXPECT_EQ(units(copy.whatString()), u"from the peer \u00e9");
    }
    try {
        Peer::throwBadAlloc(99);
    } catch (const std::bad_alloc& e) {
        const auto* own = dynamic_cast<const Verrin::BadAlloc*>(&e);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->requestedBytes(), 99u);
    }
    // Thrown here, caught and copied by the peer, the copy caught here again.
    try {
        Peer::catchCopyRethrow(&throwHere);
    } catch (const Verrin::Exception& e) {
        EXPECT_STREQ(e.what(), "thrown here");
    }
    try {
        Peer::catchCopyRethrow(&throwBadAllocHere);
    } catch (const Verrin::BadAlloc& e) {
        EXPECT_EQ(e.requestedBytes(), 77u);
        EXPECT_NE(std::string(e.what()).find("Wanted to allocate: 77"), std::string::npos);
    }
    // A stored exception outlives the module's frame that made it and is rethrown elsewhere.
    std::exception_ptr stored;
    try {
        Peer::throwException(String(u"stored"));
    } catch (...) {
        stored = std::current_exception();
    }
    EXPECT_THROW(std::rethrow_exception(stored), Verrin::Exception);
    stored = nullptr;
}

// The library exports what its headers mark and keeps its engine to itself.
TEST(LibraryExports, MarkedEntryPointsOnly) {
    void* library = dlopen("libVerrinLib.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the tests link the shared library";
    const struct {
        const char* symbol;
        bool exported;
    } cases[] = {
        {"_ZN6Verrin12verrinMallocEmm", true},
        {"_ZN6Verrin6Detail17verrinFreeNonNullEPv", true},
        {"_ZTIN6Verrin9ExceptionE", true},  // type information, for catches in other modules
        {"_ZTIN6Verrin8BadAllocE", true},
        {"_ZN6Verrin6String6growToEi", false},
        {"_ZN6Verrin6Detail28releaseEmergencyReserveBlockEv", false},
        {"_ZN6Verrin6Detail21composeBadAllocReportEm", false},
    };
    for (const auto& c : cases) EXPECT_EQ(dlsym(library, c.symbol) != nullptr, c.exported) << c.symbol;
    dlclose(library);
}

}  // namespace
