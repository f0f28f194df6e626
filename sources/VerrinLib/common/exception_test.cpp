/*
 * Checks the texts, record ownership and conversions of the library's exceptions. The ownership
 * tests follow a record through copy, move and assignment, using hasRecord() and the process-wide
 * free count to see who releases it. The throwing tests read the text inside a handler, since the
 * exception object may be gone after it. The free count is shared by the whole process, so a
 * thread allocating between two readings would upset the exact comparisons.
 */
#include "sources/VerrinLib/common/exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::Exception;
using Verrin::String;

TEST(Exception, EmptyMessageGivesEmptyTexts) {
    // Braces are needed here: with parentheses, Exception e(String()) would declare a function.
    const Exception e{String()};
    // An empty record has null data, so what() must still supply a readable string; the ASSERT
    // stops before the pointer is used as text.
    ASSERT_NE(e.what(), nullptr);
    EXPECT_STREQ(e.what(), "");
    EXPECT_TRUE(e.whatString().empty());
    EXPECT_TRUE(Verrin::exceptionToString(e).empty());
}

TEST(Exception, CopyOwnsItsRecordAndMovedFromFreesNothing) {
    auto* source = new Exception(u"first message");
    const Exception copy(*source);
    // Deleting the source first proves that the copy does not read the source's record.
    delete source;
    EXPECT_STREQ(copy.what(), "first message");

    // Exceptions live on the library's heap too.
    auto* moved = new Exception(u"second");
    const Exception target(std::move(*moved));
    EXPECT_FALSE(moved->hasRecord());
    EXPECT_STREQ(moved->what(), "");
    // Counted after the move, so the two steps below are measured alone.
    const Verrin::MemoryStats before = Verrin::getVerrinMemoryStats();
    // Destructor and release run separately, in place of one delete, so that each effect on the
    // free count shows: none for the missing record, then one for the object's own block.
    moved->~Exception();
    EXPECT_EQ(Verrin::getVerrinMemoryStats().freeCount, before.freeCount);
    Exception::operator delete(moved);
    EXPECT_EQ(Verrin::getVerrinMemoryStats().freeCount, before.freeCount + 1);
    EXPECT_STREQ(target.what(), "second");

    Exception assigned(u"x");
    assigned = copy;
    EXPECT_STREQ(assigned.what(), "first message");
}

TEST(Exception, MoveAssignmentSwapsTheRecords) {
    Exception a(u"a"), b(u"b");
    // The moved-from side stays usable and holds the target's old record, which its own destructor
    // will free.
    a = std::move(b);
    EXPECT_STREQ(a.what(), "b");
    EXPECT_STREQ(b.what(), "a");
}

TEST(Exception, MessagesOfTheFactories) {
    const struct {
        Exception e;
        const char* text;
    } cases[] = {
        // The native form keeps '/' on this platform.
        {Exception::fileAccess(Verrin::Io::Path(String("C:\\a\\b.txt"))),
         "Cannot open/read/write file \"C:/a/b.txt\""},
        {Exception::propertyNotFound(String("width")), "Property not found: width"},
        {Exception::illegalPropertyValue(String("width"), String("-1"), String(">= 0")),
         "Illegal value of property width: '-1'; required: >= 0"},
        {Exception::propertyTypeMismatch(String("w"), String("int"), String("float")),
         "Property w is int, not float"},
    };
    // EXPECT lets the later rows run after a mismatch.
    for (const auto& c : cases) EXPECT_STREQ(c.e.what(), c.text);
}

TEST(Exception, StopExceptionNamesFileAndLine) {
    try {
        Verrin::Detail::throwStopException("f", 42);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "VERRIN_STOP @ f(42)");
        // Leaves before the failure below, which stands for a call that came back without
        // throwing.
        return;
    }
    ADD_FAILURE() << "nothing thrown";
}

TEST(Exception, UnexpectedRethrowsTheCapturedExceptionOrStops) {
    // Catches by the standard base, so foreign and library exceptions both arrive. The std::string
    // result copies the text before the exception is destroyed.
    const auto messageOf = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "nothing thrown";
    };
    const std::exception_ptr captured = std::make_exception_ptr(std::runtime_error("captured"));
    EXPECT_EQ(messageOf([&] { Verrin::Detail::throwUnexpected(captured); }), "captured");
    EXPECT_EQ(messageOf([] { Verrin::Detail::throwUnexpected(); }),
              "VERRIN_STOP @ sources/VerrinLib/VerrinLibMisc(60)");
    // A null pointer must end in the stop exception too, as it holds nothing to rethrow.
    EXPECT_EQ(messageOf([] { Verrin::Detail::throwUnexpected(std::exception_ptr()); }),
              "VERRIN_STOP @ sources/VerrinLib/VerrinLibMisc(60)");
}

TEST(Exception, TextOutsideAsciiStaysInsideButNotThroughForeignExceptions) {
    // Covers both widths: U+00E9 is one UTF-16 unit and two UTF-8 bytes, U+1F600 a surrogate pair
    // and four bytes.
    const String message(u"caf\u00e9 \U0001F600");
    const Exception e(message);
    EXPECT_STREQ(e.what(), "caf\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(units(e.whatString()), units(message));
    EXPECT_EQ(units(Verrin::exceptionToString(e)), units(message));
    // A foreign what-text is taken byte by byte, each byte widened with its sign.
    const std::runtime_error foreign("\xc3\xa9");
    // Byte 0xC3 is -61 as a signed char, and -61 in 16 bits is 0xFFC3; likewise 0xA9 is -87 and
    // gives 0xFFA9.
    EXPECT_EQ(units(Verrin::exceptionToString(foreign)),
              (std::u16string{char16_t(0xFFC3), char16_t(0xFFA9)}));
}

TEST(BadAlloc, IsAStandardBadAllocWhoseTextIsTheReport) {
    try {
        throw Verrin::BadAlloc(1536);
    } catch (const std::bad_alloc& e) {
        const String text = Verrin::exceptionToString(e);
        EXPECT_EQ(text.view().find(u"Bad allocation Exception!\n", 0), 0);
        // 1536 / 1024 = 1.5, hence the kB figure.
        EXPECT_TRUE(
            text.view().find(u"\n\nDebugging details:\nWanted to allocate: 1.5 kB\n\n", 0).hasValue());
        const auto* own = dynamic_cast<const Verrin::BadAlloc*>(&e);
        ASSERT_NE(own, nullptr);
        const Verrin::BadAlloc copy(*own);
        EXPECT_STREQ(copy.what(), e.what());
        // Equal texts would also pass with a shared record; different addresses show that the copy
        // has its own.
        EXPECT_NE(static_cast<const void*>(copy.what()), static_cast<const void*>(e.what()));
        EXPECT_EQ(copy.requestedBytes(), 1536u);
    }
}

TEST(Optional, ReadingAnEmptyOneThrows) {
    const Verrin::Optional<int> empty;
    try {
        (void)empty.value();
        ADD_FAILURE() << "nothing thrown";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "bad_optional_access");
    }
}

}  // namespace
