/*
 * Checks how an error object stores codes and messages and how its records form a chain. The cases
 * build errors through Make, setError or setApplicationError, then read them back as a code, a
 * message, a full text with location, and the raw linked records. A non-zero code adds a record in
 * front of the older ones, while code zero empties the chain. Copies and adopted errors share
 * records by reference count, which several cases read directly. One case replaces the record
 * allocator and has to restore it before any later error is built.
 */
#include "utils/morvek_networking/include/morvek_networking/err.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/morvek_networking/include/morvek_networking_private/crt_string.h"
#include "utils/morvek_networking/include/morvek_networking_private/err_private.h"

using Morvek::Err;
using Morvek::mvbool;

namespace {

// The length test comes first so that text + a - b cannot point before the buffer. For
// "src/x.cpp:12" and ":12" the lengths are 12 and 3, and the comparison starts at index 9.
bool endsWith(const char* text, const char* tail) {
    size_t a = std::strlen(text), b = std::strlen(tail);
    return a >= b && std::strcmp(text + a - b, tail) == 0;
}

}  // namespace

TEST(MvBool, IsOneWordOfZeroOrOne) {
    mvbool t = true, f = false;
    EXPECT_EQ(t.value, 1);
    EXPECT_EQ(f.value, 0);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
}

TEST(ErrCodes, TableRunsFrom800To829WithoutTheTwoUnused) {
    // Of the 30 codes visited, 28 must have a meaning; the checks after the loop cover zero and
    // the neighbours just outside both ends.
    for (int code = -800; code >= -829; --code) {
        if (code == -822 || code == -825) {
            EXPECT_EQ(Morvek::errCodeMeaning(code), nullptr) << code;
        } else {
            EXPECT_NE(Morvek::errCodeMeaning(code), nullptr) << code;
        }
    }
    EXPECT_EQ(Morvek::errCodeMeaning(0), nullptr);
    EXPECT_EQ(Morvek::errCodeMeaning(-799), nullptr);
    EXPECT_EQ(Morvek::errCodeMeaning(-830), nullptr);
    EXPECT_EQ(Morvek::ErrCode::kRejected, -811);
    EXPECT_EQ(Morvek::ErrCode::kApplicationError, -828);
    EXPECT_EQ(Morvek::ErrCode::kSynchronizationError, -829);
}

TEST(Err, MakeWithCodeZeroIsEmpty) {
    Err err = Err::Make(0, "file.cpp", 3, "ignored %d", 1);
    EXPECT_EQ(err.getCode(), 0);
    // Success is told by a null message, not by an empty string, although a format and an argument
    // were passed in.
    EXPECT_EQ(err.getErrMsg(), nullptr);
    EXPECT_TRUE(err.getFullErrMsg().empty());
    EXPECT_TRUE(err.getErrorCode().isOk());
}

TEST(Err, MakeWithNullFormatSaysUnspecified) {
    Err err = Err::Make(-815, "src/x.cpp", 12, nullptr);
    EXPECT_EQ(err.getCode(), -815);
    EXPECT_STREQ(err.getErrMsg(), "unspecified error");
    const TsUtils::ErrorRecord* head = err.getErrorCode().first();
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->location, nullptr);
    EXPECT_TRUE(endsWith(head->location, ":12")) << head->location;
    EXPECT_EQ(head->code, -815);
    EXPECT_EQ(err.getFullErrMsg(), "src/x.cpp:12 [-815] unspecified error");
}

TEST(Err, ChainRunsNewestFirst) {
    Err err;
    EXPECT_FALSE(err.setError(-803, "a.cpp", 1, "first %s", "one"));
    EXPECT_FALSE(err.setError(-815, "b.cpp", 2, "second"));
    EXPECT_EQ(err.getCode(), -815);
    EXPECT_STREQ(err.getErrMsg(), "second");
    const TsUtils::ErrorRecord* head = err.getErrorCode().first();
    ASSERT_NE(head, nullptr);
    // The newer record becomes the head and reaches the older one through cause: -815, then -803,
    // then null.
    ASSERT_NE(head->cause, nullptr);
    EXPECT_STREQ(head->cause->message, "first one");
    EXPECT_EQ(head->cause->code, -803);
    EXPECT_STREQ(head->cause->location, "a.cpp:1");
    EXPECT_EQ(head->cause->cause, nullptr);
}

TEST(Err, CodeZeroEmptiesTheChain) {
    Err err;
    err.setError(-803, "a.cpp", 1, "x");
    // With code zero no record is made, so the null file and format are acceptable here.
    EXPECT_TRUE(err.setError(0, nullptr, 0, nullptr));
    EXPECT_EQ(err.getCode(), 0);
    EXPECT_EQ(err.getErrMsg(), nullptr);
    EXPECT_TRUE(err.getErrorCode().isOk());
}

TEST(Err, AdoptsUtilityErrors) {
    // stored is what getCode must report afterwards. A null message means getErrMsg must return
    // null, which differs from the empty string in the last row.
    struct Case {
        int32_t code;
        bool withError;
        bool result;
        int32_t stored;
        const char* message;
    };
    const Case cases[] = {
        {0, false, true, 0, nullptr},
        {0, true, false, -811, "disk full"},  // an error without a code is still an error
        {-813, true, false, -813, "disk full"},
        {-813, false, false, -813, ""},  // a code without a record: an empty message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TsUtils::ErrorCode ec;
        if (c.withError) ec = TsUtils::makeError("here", 28, "disk full");
        Err err;
        EXPECT_EQ(bool(err.setError(c.code, ec)), c.result);
        EXPECT_EQ(err.getCode(), c.stored);
        if (c.message) {
            EXPECT_STREQ(err.getErrMsg(), c.message);
        } else {
            EXPECT_EQ(err.getErrMsg(), nullptr);
        }
        if (c.withError) {
            EXPECT_EQ(err.getErrorCode().first(), ec.first());  // shared, not copied
            // One reference belongs to ec and the other to err.
            EXPECT_EQ(ec.first()->refCount, 2);
        }
    }
}

TEST(Err, ApplicationErrorHasNoLocation) {
    Err err;
    EXPECT_FALSE(err.setApplicationError("x %d", 5));
    EXPECT_EQ(err.getCode(), -828);
    EXPECT_STREQ(err.getErrMsg(), "x 5");
    EXPECT_EQ(err.getErrorCode().first()->location, nullptr);
    EXPECT_EQ(err.getFullErrMsg(), "(null) [-828] x 5");
}

TEST(Err, NeedReportIsTrueOnce) {
    Err err;
    err.setError(-801, "a.cpp", 1, nullptr);
    EXPECT_TRUE(err.needReport());
    EXPECT_FALSE(err.needReport());
    err.setError(-802, "a.cpp", 2, "later");
    // The reported mark belongs to the Err, not to a record, so adding a newer error does not
    // bring the report back.
    EXPECT_FALSE(err.needReport());
    Err other;
    other.becomeReported();
    EXPECT_FALSE(other.needReport());
}

TEST(Err, MessagesAreCutAndKeptAsFormatted) {
    std::string longText(3000, 'a');
    Err err;
    err.setError(-815, nullptr, 0, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(err.getErrMsg()), 510u);
    // The percent sign arrives as an argument. Formatting the finished message a second time would
    // treat it as a conversion and garble the text.
    err.setError(-815, nullptr, 0, "%s", "100% done");
    EXPECT_STREQ(err.getErrMsg(), "100% done");
}

TEST(Err, CopiesShareTheChain) {
    Err a;
    a.setError(-803, "a.cpp", 1, "x");
    a.becomeReported();
    {
        Err b(a);
        EXPECT_EQ(b.getCode(), -803);
        EXPECT_EQ(b.getFlags(), Err::kReported);
        EXPECT_EQ(b.getErrorCode().first(), a.getErrorCode().first());
        EXPECT_EQ(a.getErrorCode().first()->refCount, 2);
        Err c;
        c = b;
        // a, b and c each hold the head record. Leaving the block destroys b and c, which brings
        // the count back to 1.
        EXPECT_EQ(a.getErrorCode().first()->refCount, 3);
    }
    EXPECT_EQ(a.getErrorCode().first()->refCount, 1);
}

TEST(Err, FailedRecordKeepsNewCodeAndOldChain) {
    Err err;
    err.setError(-803, "a.cpp", 1, "old");
    // With no memory for a record, setError can still store the code, so code and message come
    // from different errors afterwards.
    Morvek::Networking::setErrRecordAllocatorForTesting([](size_t) -> void* { return nullptr; });
    EXPECT_FALSE(err.setError(-815, "b.cpp", 2, "new"));
    // The hook would outlast this test, so it is removed before the checks.
    Morvek::Networking::setErrRecordAllocatorForTesting(nullptr);
    EXPECT_EQ(err.getCode(), -815);
    EXPECT_STREQ(err.getErrMsg(), "old");
}

TEST(Err, FullMessageCarriesTheRuntimeAllocator) {
    Err err = Err::Make(-815, "f.cpp", 1, "m");
    TsUtils::CharString full = err.getFullErrMsg();
    ASSERT_NE(full.block(), nullptr);
    // The block names the functions that resize and free it, so the text has to be allocated by
    // the matching C runtime.
    EXPECT_EQ(full.block()->reallocFunction, &std::realloc);
    EXPECT_EQ(full.block()->freeFunction, &std::free);
    // The second argument limits the length: two characters of "abc" are taken.
    TsUtils::CharString copy = Morvek::Networking::crtString("abc", 2);
    EXPECT_EQ(copy, "ab");
    EXPECT_TRUE(Morvek::Networking::crtString(nullptr).empty());
}

TEST(Err, RecordsOwnTheirLocationText) {
    Err err;
    {
        // The name has 54 characters. A record that kept only the pointer would show the '#'
        // filling or read freed memory once the block ends.
        std::string file = "generated/" + std::string(40, 'f') + ".cpp";
        err.setError(-803, file.c_str(), 77, "x");
        file.assign(file.size(), '#');  // the caller's text changes and goes
    }
    EXPECT_EQ(err.getFullErrMsg(), ("generated/" + std::string(40, 'f') + ".cpp:77 [-803] x").c_str());
}
