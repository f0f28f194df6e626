/*
 * Checks the byte hash, type equality across modules and files, and the readable names. Hash
 * values are written out as literals, so a change of the hash function fails here. The peer
 * supplies types from another module and from other files, which lets the tests tell equality of
 * records from equality of names. Name normalisation is tested both through real types and on
 * hand-written demangled text.
 */
#include "sources/VerrinLib/utility/type_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/testdata/test_peer.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {
struct Anon {};
}  // namespace

namespace Verrin {
struct Widget {};
template <bool B>
struct BoolT {};
}  // namespace Verrin

namespace {

using kestrix::testing::units;
using Verrin::TypeIndex;
namespace Peer = Verrin::TestPeer;

std::u16string u16(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

TEST(ByteHash, LiteralByteStrings) {
    const struct {
        const char* bytes;
        uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},    {"H", 0x92a1c4a89872c54dull}, {"M", 0xcbe41eb80e399db4ull},
        {"abc", 0x1883c496eebd2a0full}, {"i", 0x2a6b5573ba1334e5ull}, {"f", 0x44fd11e8dbcbb6cfull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Verrin::hashZeroTerminated(c.bytes), c.hash) << c.bytes;
        // Both functions must agree: one stops at the zero, the other gets the length.
        EXPECT_EQ(Verrin::hashBytes(c.bytes, std::strlen(c.bytes)), c.hash) << c.bytes;
    }
}

TEST(TypeIndex, FundamentalsHashTheirDecoratedNames) {
    EXPECT_EQ(units(TypeIndex::of<int>().getInternalName()), u"i");
    // The same value as for "i" above: the hash is taken over the decorated name.
    EXPECT_EQ(TypeIndex::of<int>().getHash(), 0x2a6b5573ba1334e5ull);
    EXPECT_EQ(TypeIndex::of<float>().getHash(), 0x44fd11e8dbcbb6cfull);
    EXPECT_EQ(units(TypeIndex::of<int>().getName()), u"int");
    // typeid drops a top-level const, so both sides are the same type.
    EXPECT_TRUE(TypeIndex::of<int>() == TypeIndex::of<const int>());
    EXPECT_FALSE(TypeIndex::of<int>() == TypeIndex::of<unsigned>());
}

TEST(TypeIndex, SameTypeOfAnotherModuleIsEqualAndHashesEqual) {
    const TypeIndex here = TypeIndex::of<Peer::PeerShape>();
    const TypeIndex there = Peer::typeOfPeerShape();
    // Each module holds its own record; the test means nothing otherwise.
    ASSERT_NE(&here.info(), &there.info());
    // The addresses differ, so this holds only through the comparison of the records themselves.
    EXPECT_TRUE(here == there);
    EXPECT_EQ(here.getHash(), there.getHash());
    EXPECT_EQ(units(there.getName()), u"Verrin::TestPeer::PeerShape");
}

TEST(TypeIndex, AnonymousTypesOfDifferentFilesStayApart) {
    const TypeIndex types[] = {TypeIndex::of<Anon>(), Peer::typeOfAnonymous(),
                               Peer::typeOfAnonymousInSecondFile()};
    for (int i = 0; i < 3; ++i) {
        // The 12 and 4 in the name are lengths, of _GLOBAL__N_1 and Anon. The three names are
        // identical.
        EXPECT_EQ(units(types[i].getInternalName()), u"N12_GLOBAL__N_14AnonE") << i;
        EXPECT_EQ(units(types[i].getName()), u"(anonymous namespace)::Anon") << i;
        // Equal hashes of unequal types are allowed: the hash sees only the name, which the three
        // share.
        EXPECT_EQ(types[i].getHash(), types[0].getHash()) << i;
        for (int j = 0; j < 3; ++j) EXPECT_EQ(types[i] == types[j], i == j) << i << " " << j;
    }
}

// int64_t and long long may be different types to the compiler, yet both must read "__int64"; the
// same goes for the unsigned pair.
TEST(TypeIndex, ReadableNamesInCanonicalForm) {
    const struct {
        TypeIndex type;
        const char* name;
    } cases[] = {
        {TypeIndex::of<Verrin::Stack<Verrin::Widget>>(),
         "Verrin::Stack<Verrin::Widget, Verrin::HeapAllocator>"},
        {TypeIndex::of<const Verrin::Widget*>(), "Verrin::Widget const*"},
        {TypeIndex::of<int64_t>(), "__int64"},
        {TypeIndex::of<uint64_t>(), "unsigned __int64"},
        {TypeIndex::of<long long>(), "__int64"},
        {TypeIndex::of<unsigned long long>(), "unsigned __int64"},
        {TypeIndex::of<long double>(), "long double"},
        {TypeIndex::of<Verrin::BoolT<true>>(), "Verrin::BoolT<true>"},
        {TypeIndex::of<std::byte>(), "std::byte"},
        {TypeIndex::of<std::string>(),
         "std::basic_string<char, std::char_traits<char>, std::allocator<char> >"},
    };
    for (const auto& c : cases) EXPECT_EQ(units(c.type.getName()), u16(c.name)) << c.name;
    // Asked again, the cached text.
    EXPECT_EQ(units(TypeIndex::of<uint64_t>().getName()), u"unsigned __int64");
}

// In "-3l" the minus is copied as a single character and "3l" is then a word of its own, giving
// -3. "v2ul" starts with a letter and "longer" is a whole word, so neither is rewritten.
TEST(TypeIndex, NormalisationOfDemangledNames) {
    const struct {
        const char* demangled;
        const char* name;
    } cases[] = {
        {"Verrin::StaticArray<int, 4ul, Verrin::CurveChannel>",
         "Verrin::StaticArray<int, 4, Verrin::CurveChannel>"},
        {"Verrin::Grid<-3l, 7u, 12ull, 5ll>", "Verrin::Grid<-3, 7, 12, 5>"},
        {"std::__cxx11::basic_string<char>", "std::basic_string<char>"},
        {"Verrin::Map<long, unsigned long, long long, unsigned long long>",
         "Verrin::Map<__int64, unsigned __int64, __int64, unsigned __int64>"},
        {"Verrin::longer<long double, unsigned int, v2ul>",
         "Verrin::longer<long double, unsigned int, v2ul>"},
        {"(anonymous namespace)::Anon", "(anonymous namespace)::Anon"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(units(Verrin::Detail::normalizeDemangledName(c.demangled)), u16(c.name)) << c.demangled;
}

}  // namespace
