#include "sdkutils/base/error_code.h"
#include "sdkutils/base/error_text_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using TsUtils::addError;
using TsUtils::ErrorCode;
using TsUtils::makeError;
using TsUtils::wrapError;

namespace {
using kxtest::str;
}  // namespace

TEST(ErrorCode, EmptyIsSuccessAndRendersNoError) {
    ErrorCode e;
    EXPECT_FALSE(e.isError());
    EXPECT_EQ(e.getCode(0), 0);
    EXPECT_EQ(str(e), "No error");
    char buf[5];
    e.toString(buf, sizeof buf);
    EXPECT_STREQ(buf, "No e");
}

TEST(ErrorCode, RecordsRenderLocationCodeAndMessage) {
    EXPECT_EQ(str(makeError(nullptr, 3)), "3");
    EXPECT_EQ(str(makeError("X::y", -1)), "[X::y] -1");
    EXPECT_EQ(str(makeError(nullptr, 7, "bad %s", "thing")), "7: bad thing");
    EXPECT_EQ(str(makeError("X::y", 5, "%d items", 4)), "[X::y] 5: 4 items");
}

TEST(ErrorCode, WrapEmptiesTheCauseAndRendersOutermostFirst) {
    ErrorCode inner = makeError(nullptr, 1, "Reached EOF before closing root tag");
    ErrorCode outer =
        wrapError(inner, "PXML::ParseFileStrict", inner.getCode(0), "Failed parsing XML file: %s", "a.xml");
    EXPECT_FALSE(inner.isError());
    EXPECT_EQ(
        str(outer),
        "[PXML::ParseFileStrict] 1: Failed parsing XML file: a.xml | 1: Reached EOF before closing root tag");
    EXPECT_EQ(outer.getCode(1), 1);
    EXPECT_EQ(outer.getCode(2), 0);
    EXPECT_EQ(outer.first()->cause->refCount, 1);
}

TEST(ErrorCode, AddErrorPrependsInPlace) {
    ErrorCode e = makeError("a", 2);
    addError(e, "b", 3, "outer");
    EXPECT_EQ(str(e), "[b] 3: outer | [a] 2");
}

TEST(ErrorCode, MessagesAreCutAt510Characters) {
    std::string longText(600, 'm');
    ErrorCode e = makeError(nullptr, 1, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(e.first()->message), 510u);
}

TEST(ErrorCode, PrependCopyKeepsSourceAndOrder) {
    ErrorCode target = makeError("t", 1);
    ErrorCode source = makeError("s1", 2);
    addError(source, "s0", 3);
    ErrorCode::prependCopy(target, source);
    EXPECT_EQ(str(target), "[s0] 3 | [s1] 2 | [t] 1");
    EXPECT_EQ(str(source), "[s0] 3 | [s1] 2");
    EXPECT_NE(target.first(), source.first());
    ErrorCode empty;
    ErrorCode::prependCopy(target, empty);
    EXPECT_EQ(target.getCode(0), 3);
    ErrorCode none;
    ErrorCode::prependCopy(none, source);
    EXPECT_EQ(str(none), "[s0] 3 | [s1] 2");
}

TEST(ErrorCode, CopiesShareTheChainUntilTheLastIsGone) {
    ErrorCode a = makeError("a", 9, "msg");
    {
        ErrorCode b = a;
        EXPECT_EQ(a.first(), b.first());
        EXPECT_EQ(a.first()->refCount, 2);
        ErrorCode& self = b;
        b = self;
        EXPECT_EQ(a.first()->refCount, 2);
    }
    EXPECT_EQ(a.first()->refCount, 1);
    EXPECT_EQ(str(a), "[a] 9: msg");
    a.clear();
    EXPECT_FALSE(a.isError());
}

TEST(ErrorCode, BufferFormStopsAtThePieceThatDoesNotFit) {
    ErrorCode e = makeError("loc", 2, "second");
    addError(e, nullptr, 1, "first");
    // "1: first" (8) + " | " (3) fit in 12 with the NUL; "[loc] " does not.
    char buf[12];
    e.toString(buf, sizeof buf);
    EXPECT_STREQ(buf, "1: first | ");
    char big[64];
    e.toString(big, sizeof big);
    EXPECT_STREQ(big, "1: first | [loc] 2: second");
    // A separator that is cut short ends the text.
    char cut[10];
    e.toString(cut, sizeof cut);
    EXPECT_STREQ(cut, "1: first ");
    // Fewer than two bytes: the first record is not written at all.
    char one[1] = {'x'};
    e.toString(one, 1);
    EXPECT_EQ(one[0], '\0');
}

TEST(ErrorCode, SystemMessagesCarryTheCodeAndText) {
    EXPECT_STREQ(TsUtils::getSystemErrorMessage(0).c_str(), "");
    std::string m = TsUtils::getSystemErrorMessage(2).c_str();
    EXPECT_EQ(m.rfind("(2) The system cannot find the file specified.", 0), 0u);
}

namespace {
void* failingAlloc(size_t) { return nullptr; }
struct FailingRecords {
    FailingRecords() { TsUtils::setErrorRecordAllocatorForTesting(failingAlloc); }
    ~FailingRecords() { TsUtils::setErrorRecordAllocatorForTesting(nullptr); }
};
}  // namespace

TEST(ErrorCode, AllocationFailureNeverReadsAsSuccess) {
    ErrorCode cause = makeError("inner", 4);
    FailingRecords failing;
    ErrorCode e = makeError("X", 1, "lost");
    ASSERT_TRUE(e.isError());
    EXPECT_EQ(e.getCode(0), 14);
    {
        ErrorCode copy = e;  // the shared record survives any number of holders
    }
    e.clear();
    ErrorCode again = makeError("Y", 2);
    EXPECT_EQ(str(again), "[makeError] 14: Out of memory");
    // wrap keeps the cause, add leaves the chain as it was
    ErrorCode wrapped = wrapError(cause, "outer", 5);
    EXPECT_EQ(str(wrapped), "[inner] 4");
    addError(wrapped, "more", 6);
    EXPECT_EQ(str(wrapped), "[inner] 4");
}

TEST(ErrorCode, OutOfMemoryRecordIsStaticAndSurvivesWrapping) {
    ErrorCode oom;
    {
        FailingRecords failing;
        oom = makeError("X", 1);
    }
    const TsUtils::ErrorRecord* record = oom.first();
    ASSERT_NE(record, nullptr);
    const int32_t count = record->refCount;
    {
        ErrorCode copies[3] = {oom, oom, oom};
        ErrorCode wrapped = wrapError(copies[0], "outer", 2, "context");
        EXPECT_EQ(str(wrapped), "[outer] 2: context | [makeError] 14: Out of memory");
    }
    EXPECT_EQ(record->refCount, count);
    oom.clear();
    EXPECT_EQ(record->code, 14);
    EXPECT_STREQ(record->message, "Out of memory");
}

TEST(ErrorCode, PrependCopyKeepsUpTo511Characters) {
    // Records made here keep 510 characters; a copy has room for one more.
    auto* r = static_cast<TsUtils::ErrorRecord*>(std::malloc(sizeof(TsUtils::ErrorRecord)));
    r->location = "src";
    std::memset(r->message, 'm', 511);
    r->message[511] = '\0';
    r->code = 8;
    r->cause = nullptr;
    r->freeFunction = std::free;
    r->refCount = 1;
    ErrorCode source(r);
    ErrorCode target;
    ErrorCode::prependCopy(target, source);
    ASSERT_TRUE(target.isError());
    EXPECT_EQ(std::strlen(target.first()->message), 511u);
    EXPECT_EQ(target.first()->location, r->location);
    EXPECT_EQ(target.first()->refCount, 1);
}

TEST(ErrorCode, LongChainsRenderWhole) {
    ErrorCode e = makeError("base", 0, "%s", std::string(400, 'a').c_str());
    for (int i = 1; i <= 5; ++i) addError(e, "layer", i, "%s", std::string(300, 'b').c_str());
    std::string text = str(e);
    EXPECT_EQ(text.rfind("[layer] 5: bbb", 0), 0u);
    EXPECT_EQ(text.size(), 5 * (8 + 3 + 300 + 3) + 7 + 3 + 400);
}
