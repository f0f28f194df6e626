#include "utils/morvek_networking/include/morvek_networking/headers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Morvek {
namespace {

TEST(Atom, TextsMapToTheirAtomsInAnyCase) {
    struct Case {
        const char* text;
        int length;
        int32_t type;
    };
    const Case cases[] = {
        {"content-length", -1, Atom::kContentLength},
        {"CONTENT-TYPE", -1, Atom::kContentType},
        {"Connection", -1, Atom::kConnection},
        {"host", -1, Atom::kHost},
        {"Location", -1, Atom::kLocation},
        {"user-agent", -1, Atom::kUserAgent},
        {"x-forwarded-for", -1, Atom::kXForwardedFor},
        {"Hostname", 4, Atom::kHost},
        {"Hostname", -1, Atom::kNotAnAtom},
        {"Accept", -1, Atom::kNotAnAtom},
        {nullptr, -1, Atom::kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Atom::fromString(c.text, c.length).type, c.type) << (c.text ? c.text : "(null)");
    }
    EXPECT_STREQ(Atom(Atom::kXForwardedFor).toString(), "X-Forwarded-For");
    EXPECT_STREQ(Atom(Atom::kNone).toString(), "");
    EXPECT_EQ(Atom(2).toString(), nullptr);
}

TEST(Headers, AWellKnownNameIsStoredAsItsAtomAndFoundInAnyCase) {
    Headers h;
    h.set("content-length", "12");
    Headers::const_iterator it = h.enumerate();
    ASSERT_FALSE(it.atEnd());
    EXPECT_EQ(it.keyAtom(), Atom::kContentLength);
    EXPECT_STREQ(it.keyName(), "Content-Length");
    EXPECT_TRUE(it.keyMatches("CONTENT-LENGTH", -1));
    EXPECT_TRUE(it.keyMatches(Atom(Atom::kContentLength).asName(), 0));
    EXPECT_FALSE(it.keyMatches("Content-Type", -1));

    Headers::const_iterator found = h.find("CONTENT-LENGTH");
    ASSERT_FALSE(found.atEnd());
    EXPECT_STREQ(found.value(), "12");
    EXPECT_FALSE(h.find(Atom(Atom::kContentLength).asName(), 0).atEnd());
    EXPECT_FALSE(h.hasErrorMark());
}

TEST(Headers, InvalidArgumentsSetTheErrorMarkWhichClearResets) {
    struct Case {
        const char* what;
        const char* name;
        int nameLength;
        const char* value;
        int valueLength;
    };
    const char* atom = Atom(Atom::kHost).asName();
    const Case cases[] = {
        {"null name", nullptr, -1, "v", -1},
        {"empty text", "", -1, "v", -1},
        {"text length 0", "Accept", 0, "v", -1},
        {"atom with a length", atom, 4, "v", -1},
        {"null value with a length", "Accept", -1, nullptr, 3},
        {"value length below -1", "Accept", -1, "v", -2},
        {"zero byte inside a counted name", "Acc\0ept", 7, "v", -1},
    };
    for (const Case& c : cases) {
        Headers h;
        EXPECT_TRUE(h.setAndInspect(c.name, c.nameLength, c.value, c.valueLength, false).atEnd()) << c.what;
        EXPECT_TRUE(h.hasErrorMark()) << c.what;
        EXPECT_EQ(h.count(), 0) << c.what;
    }
    Headers h;
    h.set("Accept", "x");
    EXPECT_TRUE(h.find("Accept", 0).atEnd());
    EXPECT_TRUE(h.hasErrorMark());
    h.clear();
    EXPECT_FALSE(h.hasErrorMark());
    EXPECT_EQ(h.count(), 0);
    // Null values with length -1 or 0 are empty values, not misuse.
    h.set("A", -1, nullptr, -1, false);
    h.set("B", -1, nullptr, 0, false);
    EXPECT_FALSE(h.hasErrorMark());
    EXPECT_STREQ(h.find("B").value(), "");
}

TEST(Headers, DuplicatesAreKeptUnlessReplaced) {
    Headers h;
    h.set("Accept", "a");
    h.set("accept", "b");
    ASSERT_EQ(h.count(), 2);
    EXPECT_STREQ(h.find("ACCEPT").value(), "a");
    h.set("ACCEPT", "c", true);
    ASSERT_EQ(h.count(), 2);
    Headers::const_iterator it = h.enumerate();
    EXPECT_STREQ(it.value(), "c");
    EXPECT_STREQ(it.keyName(), "Accept");
    it.next();
    EXPECT_STREQ(it.value(), "b");
    it.next();
    EXPECT_TRUE(it.atEnd());
    it.next();
    EXPECT_TRUE(it.atEnd());
    EXPECT_EQ(it.keyName(), nullptr);
}

TEST(Headers, UnquotingDropsAPairOfQuotesOnly) {
    struct Case {
        const char* value;
        const char* stored;
        bool setsEntry;
    };
    const Case cases[] = {
        {"\"abc\"", "abc", true}, {"\"abc", "", false},     {"\"", "\"", true},
        {"\"\"", "", true},       {"abc\"", "abc\"", true},
    };
    for (const Case& c : cases) {
        Headers h;
        h.setUnquoteValuesIfNeeded();
        const bool atEnd = h.setAndInspect("Name", -1, c.value, -1, false).atEnd();
        EXPECT_EQ(!atEnd, c.setsEntry) << c.value;
        ASSERT_EQ(h.count(), 1) << c.value;
        EXPECT_STREQ(h.enumerate().value(), c.stored) << c.value;
    }
    Headers plain;
    plain.set("Name", "\"abc\"");
    EXPECT_STREQ(plain.enumerate().value(), "\"abc\"");
}

TEST(Headers, RemoveMovesTheLastEntryIntoTheHole) {
    Headers h;
    h.set("One", "1");
    h.set("Two", "2");
    h.set("Three", "3");
    h.remove("one", -1);
    ASSERT_EQ(h.count(), 2);
    Headers::const_iterator it = h.enumerate();
    EXPECT_STREQ(it.keyName(), "Three");
    it.next();
    EXPECT_STREQ(it.keyName(), "Two");
    h.remove("Absent", -1);
    EXPECT_EQ(h.count(), 2);
    EXPECT_FALSE(h.hasErrorMark());
}

TEST(Headers, ExternalStringsBorrowTheCallersTextAndRefuseLateOrUnquotedUse) {
    std::string name = "X-Name";
    std::string value = "v1";
    Headers h;
    h.setUseExternalStrings();
    h.set(name.c_str(), value.c_str());
    EXPECT_EQ(h.enumerate().keyName(), name.c_str());
    EXPECT_EQ(h.enumerate().value(), value.c_str());
    h.setUnquoteValuesIfNeeded();
    EXPECT_TRUE(h.hasErrorMark());

    Headers late;
    late.set("A", "b");
    late.setUseExternalStrings();
    EXPECT_TRUE(late.hasErrorMark());
    EXPECT_FALSE(late.flags() & Headers::kExternalStrings);

    Headers unquoting;
    unquoting.setUnquoteValuesIfNeeded();
    unquoting.setUseExternalStrings();
    EXPECT_TRUE(unquoting.hasErrorMark());
}

TEST(Headers, CopiesAreDeepOrShareBorrowedStrings) {
    std::string value = "borrowed";
    Headers external;
    external.setUseExternalStrings();
    external.set("X-A", value.c_str());
    external.set(Atom(Atom::kHost), "h");

    Headers shallow;
    shallow.copy(external, false);
    EXPECT_TRUE(shallow.flags() & Headers::kExternalStrings);
    EXPECT_EQ(shallow.enumerate().value(), value.c_str());

    Headers deep;
    deep.copy(external, true);
    EXPECT_FALSE(deep.flags() & Headers::kExternalStrings);
    EXPECT_NE(deep.enumerate().value(), value.c_str());
    value = "changed!";
    EXPECT_STREQ(deep.enumerate().value(), "borrowed");
    EXPECT_STREQ(deep.find("host").value(), "h");

    Headers moved;
    moved.set("Old", "o");
    moved.moveAssign(deep);
    EXPECT_EQ(moved.count(), 2);
    EXPECT_TRUE(moved.find("Old").atEnd());
    EXPECT_EQ(deep.count(), 0);
    Headers constructed(std::move(moved));
    EXPECT_EQ(constructed.count(), 2);
    EXPECT_EQ(moved.count(), 0);  // NOLINT: the moved-from list is left empty
}

TEST(Headers, ValueAsIntTakesWholeDecimalIntegersOnly) {
    struct Case {
        const char* value;
        bool ok;
        int out;
    };
    const Case cases[] = {
        {"12", true, 12}, {"-7", true, -7},  {"+3", true, 3},
        {"", false, 0},   {"12x", false, 0}, {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        Headers h;
        h.set("N", c.value);
        int out = 0;
        EXPECT_EQ(static_cast<bool>(h.enumerate().valueAsInt(out)), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.value;
        }
    }
}

TEST(Headers, ManyEntriesGrowTheArray) {
    Headers h;
    for (int i = 0; i < 100; ++i) h.set(("H" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    ASSERT_EQ(h.count(), 100);
    int n = 0;
    ASSERT_TRUE(h.find("h57").valueAsInt(n));
    EXPECT_EQ(n, 57);
}

}  // namespace
}  // namespace Morvek
