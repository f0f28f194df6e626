/*
 * Checks messages and code sets directly, with no network or session: attachments are added, read
 * and taken back, a payload is deserialized, and code sets are filled, copied and chained as a
 * filter. TestMessage supplies a concrete message with a text field, and readableFile an open file
 * with a chosen size and block size. Refusals are checked by both code and text, mostly in tables
 * of cases that build a new message and Err per row, because an Err that holds an error makes the
 * next call return early.
 */
#include "utils/morvek_networking/include/morvek_networking/message.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/test_message.h"

using Morvek::AttachmentID;
using Morvek::Buffer;
using Morvek::Err;
using Morvek::Message;
using Morvek::MessageCode;
using Morvek::MessageCodeSet;
using Morvek::MessageCodeSetEntry;
using Morvek::ReceiveMessageOptions;
using Morvek::TestMessage;

namespace {

// The length comes from size(), so zero bytes inside the string are kept.
Buffer bytesOf(const std::string& s) {
    Buffer b;
    b.append(s.data(), s.size());
    return b;
}

// Reads the bytes without removing them from b. An empty buffer is answered before pullup, so no
// string is built from its pointer.
std::string textOf(Buffer& b) {
    const size_t n = b.getLength();
    return n ? std::string(static_cast<const char*>(b.pullup(SIZE_MAX)), n) : std::string();
}

}  // namespace

// A message built by hand counts as deserialized from the start, because its fields are set
// directly and there are no bytes to read.
TEST(Message, ConstructedForSending) {
    TestMessage m;
    EXPECT_EQ(m.flags, uint32_t(Message::MF_Deserialized));
    EXPECT_EQ(m.priority, 0);
    EXPECT_EQ(m.id, 0u);
    EXPECT_EQ(m.deliveryState.load(), 0u);
    EXPECT_EQ(m.privatePart()->fragmentsExpected, -1);
}

TEST(Message, GenerateAttachmentIdCountsDownPastUsedIds) {
    TestMessage m;
    EXPECT_EQ(m.generateAttachmentId(), 0xFFFFFFFFu);
    Err err;
    for (AttachmentID id : {0xFFFFFFFFu, 0xFFFFFFFEu}) {
        Buffer b = bytesOf("x");
        ASSERT_TRUE(m.addMemAttachment(err, id, b));
    }
    // The two highest IDs are taken, so the search passes both and stops at the third.
    EXPECT_EQ(m.generateAttachmentId(), 0xFFFFFFFDu);
}

// Follows one attachment through its life: the add empties the caller's buffer, lending and
// copying leave the record's bytes in place, and taking empties the record. The order of the reads
// matters for that reason.
TEST(Message, MemoryAttachmentsTakeOverAndHandBack) {
    TestMessage m;
    Err err;
    Buffer data = bytesOf("hello");
    ASSERT_TRUE(m.addMemAttachment(err, 7, data));
    EXPECT_EQ(data.getLength(), 0u);

    Morvek::FileStatInfo stat;
    EXPECT_EQ(m.getAttachmentInfo(7, &stat, nullptr), Message::AT_Memory);
    EXPECT_EQ(stat.size, 5u);
    EXPECT_EQ(stat.modTime, 0);
    EXPECT_EQ(m.getAttachmentInfo(8, &stat, nullptr), Message::AT_None);
    uint64_t size = 0;

    void* bytes = nullptr;
    ASSERT_TRUE(m.getMemAttachment(err, 7, &bytes, &size));
    EXPECT_EQ(std::string(static_cast<char*>(bytes), size), "hello");
    // A null data pointer is refused without an error being set, which is why err can go on being
    // used below.
    EXPECT_FALSE(m.getMemAttachment(err, 7, nullptr, &size));
    EXPECT_TRUE(err.isOk());

    Buffer copy, taken;
    ASSERT_TRUE(m.getMemAttachment(err, 7, copy, true));
    EXPECT_EQ(textOf(copy), "hello");
    ASSERT_TRUE(m.getMemAttachment(err, 7, taken, false));
    EXPECT_EQ(textOf(taken), "hello");
    // The record outlives its bytes: after the take, ID 7 is still found and yields an empty
    // buffer instead of an error.
    Buffer after;
    ASSERT_TRUE(m.getMemAttachment(err, 7, after, true));
    EXPECT_EQ(after.getLength(), 0u);
}

TEST(Message, AttachmentErrors) {
    // add is the ID to be added and get the ID to look up. A get of 9 selects the lookup in the
    // loop; the other rows test the add.
    struct Case {
        AttachmentID add;
        AttachmentID get;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, -815, "unspecified error"},
        {5, 5, -817, "unspecified error"},  // the second add of ID 5
        {0, 9, -817, "No attachment with ID 9"},
    };
    for (const Case& c : cases) {
        TestMessage m;
        Err err;
        Buffer first = bytesOf("a");
        // The first add of ID 5 must succeed so that the second one meets a duplicate.
        if (c.add == 5) {
            ASSERT_TRUE(m.addMemAttachment(err, 5, first));
        }
        Buffer data = bytesOf("b");
        if (c.get == 9) {
            Buffer out;
            EXPECT_FALSE(m.getMemAttachment(err, c.get, out, true));
        } else {
            EXPECT_FALSE(m.addMemAttachment(err, c.add, data));
            EXPECT_EQ(data.getLength(), 1u) << "a failed add leaves the caller's bytes";
        }
        EXPECT_EQ(err.getCode(), c.code);
        EXPECT_STREQ(err.getErrMsg(), c.text);
    }
}

TEST(Message, DeserializeKeepsBytesUntilItSucceeds) {
    TestMessage m;
    // Clears MF_Deserialized, which a new message carries; with it set, deserialize would return
    // true without reading the payload.
    m.flags = 0;
    m.privatePart()->payload.append("abc", 3);
    Err err;
    Message::DeserializeInfo info;
    ASSERT_TRUE(m.deserialize(err, info));
    EXPECT_EQ(m.text, "abc");
    EXPECT_TRUE(m.flags & Message::MF_Deserialized);
    EXPECT_EQ(m.privatePart()->payload.getLength(), 0u);
}

TEST(Message, PrepareForReuse) {
    TestMessage m;
    m.id = 0x2000000100000000ull;
    m.flags = Message::MF_Barrier;
    m.privatePart()->waitList = {1, 2};
    Err err;
    Message::ReuseOptions bad;
    // Lies above FAOpt_Forward, the highest value accepted. This check comes before any field is
    // changed, so the same message can be used for the good call below.
    bad.faopt = 2;
    EXPECT_FALSE(m.prepareForReuse(err, bad));
    EXPECT_EQ(err.getCode(), -815);
    EXPECT_STREQ(err.getErrMsg(), ".faopt");

    // A new Err is needed, since prepareForReuse returns false at once for one that holds an
    // error.
    Err ok;
    ASSERT_TRUE(m.prepareForReuse(ok, Message::ReuseOptions{}));
    EXPECT_EQ(m.id, 0u);
    EXPECT_EQ(m.flags, uint32_t(Message::MF_Deserialized));
    EXPECT_TRUE(m.privatePart()->waitList.empty());
}

// Code 64 is added both ways and so is stored twice in bucket 0, once plain and once with the top
// bit set. The plain entry sorts first and is the one found.
TEST(MessageCodeSet, IncludedBeatsExcluded) {
    MessageCodeSet set;
    const MessageCode codes[] = {64, 72, 65};
    set.addCodes(codes, 3, false);
    set.addCodes(codes, 1, true);
    EXPECT_EQ(set.contains(64), MessageCodeSet::TR_Included);
    EXPECT_EQ(set.contains(72), MessageCodeSet::TR_Included);
    EXPECT_EQ(set.contains(66), MessageCodeSet::TR_Absent);
    EXPECT_EQ(set.contains(0), MessageCodeSet::TR_Absent);
    EXPECT_FALSE(set.exclusionsOnly());

    MessageCodeSet excluded;
    const MessageCode more[] = {80};
    excluded.addCodes(more, 1, true);
    EXPECT_EQ(excluded.contains(80), MessageCodeSet::TR_Excluded);
    EXPECT_TRUE(excluded.exclusionsOnly());

    // 81 is valid by itself, but the 0 beside it makes addCodes return before it stores anything.
    const MessageCode withZero[] = {81, 0};
    excluded.addCodes(withZero, 2, false);
    EXPECT_EQ(excluded.contains(81), MessageCodeSet::TR_Absent) << "a code below 1 adds nothing";
}

TEST(MessageCodeSet, GetCodesAndCopy) {
    MessageCodeSet set;
    // 73 and 65 both have low bits 1 and share bucket 1, 64 falls in bucket 0 and 66 in bucket 2.
    // Giving 73 first shows that the result follows the sorting and not the order of the adds.
    const MessageCode in[] = {73, 64, 65}, out[] = {66};
    set.addCodes(in, 3, false);
    set.addCodes(out, 1, true);
    MessageCodeSet copy;
    copy = set;
    // Emptying the source before the copy is read shows that the copy has buckets of its own.
    set.freeMem();
    EXPECT_EQ(set.contains(64), MessageCodeSet::TR_Absent);

    MessageCode *included = nullptr, *excludedCodes = nullptr;
    int nIn = 0, nOut = 0;
    copy.getCodes(&included, &nIn, &excludedCodes, &nOut);
    ASSERT_EQ(nIn, 3);
    ASSERT_EQ(nOut, 1);
    // Bucket by bucket: 64 and 72-style codes share bucket 0 and 1 in ascending order.
    EXPECT_EQ(included[0].code, 64);
    EXPECT_EQ(included[1].code, 65);
    EXPECT_EQ(included[2].code, 73);
    EXPECT_EQ(excludedCodes[0].code, 66);
    MessageCodeSet::freeCodesBuffer(included);
    MessageCodeSet::freeCodesBuffer(excludedCodes);
}

TEST(ReceiveMessageOptions, FreeMessageFilter) {
    ReceiveMessageOptions options;
    EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(64), MessageCodeSet::TR_Included);

    // The entries live on the stack and are only linked, so they must outlast the calls that walk
    // the chain.
    MessageCodeSetEntry a, b;
    const MessageCode x[] = {64}, y[] = {65}, z[] = {66};
    a.set.addCodes(x, 1, true);
    b.set.addCodes(y, 1, true);
    a.next = &b;
    options.freeMessagesFilter = &a;
    EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(64), MessageCodeSet::TR_Excluded);
    // The first set does not list 65, so the search goes on to the second.
    EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(65), MessageCodeSet::TR_Excluded);
    EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(70), MessageCodeSet::TR_Included)
        << "exclusions-only sets accept what none lists";
    // No set can hold code 0, so contains reports it absent and the exclusions-only rule lets it
    // through.
    EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(0), MessageCodeSet::TR_Included);

    // One included code ends the exclusions-only state of b and thereby of the whole chain: 66 is
    // now accepted by name, and 70, which no set lists, is no longer accepted.
    b.set.addCodes(z, 1, false);
    EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(66), MessageCodeSet::TR_Included);
    EXPECT_EQ(options.messageCodeMatchesFreeMessagesFilter(70), MessageCodeSet::TR_Absent);
}

using Morvek::readableFile;

TEST(Message, FileAttachments) {
    // 80 bytes in blocks of 8 make 10 blocks, the limit that the cases below are measured against.
    Morvek::AssetFile::Ref file = readableFile("message_file", 80, 8);
    struct Case {
        int start;
        unsigned count;
        int code;
        const char* text;
    };
    // The first row takes the whole file. In the second, count 0 becomes 10 and 1 + 10 = 11
    // exceeds the 10 blocks; in the third, 5 + 6 = 11 does too.
    const Case cases[] = {
        {0, 0, 0, nullptr},
        {1, 0, -815, "startBlock=1 and/or numBlocks 10 is invalid for data.bin"},
        {5, 6, -815, "startBlock=5 and/or numBlocks 6 is invalid for data.bin"},
    };
    for (const Case& c : cases) {
        TestMessage m;
        Err err;
        const bool ok = m.addFileAttachment(err, 3, file, 9, nullptr, c.start, c.count);
        EXPECT_EQ(ok, c.code == 0);
        EXPECT_EQ(err.getCode(), c.code);
        if (c.text) {
            EXPECT_STREQ(err.getErrMsg(), c.text);
        }
        if (!ok) continue;
        Morvek::FileStatInfo stat;
        const char* path = nullptr;
        EXPECT_EQ(m.getAttachmentInfo(3, &stat, &path), Message::AT_File);
        EXPECT_STREQ(path, "data.bin");
        EXPECT_EQ(stat.size, 80u);
        Message::TransmittedFileAttachmentInfo info;
        Morvek::AssetFile::Ref got = m.getFileAttachment(err, 3, &info);
        EXPECT_EQ(got.get(), file.get());
        EXPECT_EQ(info.blockCount, 10u);
        EXPECT_EQ(info.hint1, 9u);
        // The record is still found, so the call sets no error; only the returned reference is
        // empty.
        EXPECT_FALSE(m.getFileAttachment(err, 3, &info)) << "the file was handed over";
        EXPECT_TRUE(err.isOk());
        Buffer out;
        EXPECT_FALSE(m.getMemAttachment(err, 3, out, true));
        EXPECT_STREQ(err.getErrMsg(), "File-based attachments cannot be retrieved as a memory buffer");
    }
}

// Each row gets past the checks that stop the rows before it, so together they fix the order of
// the checks: null file, specific path, open state, block range.
TEST(Message, FileAttachmentRefusals) {
    Morvek::AssetFile::Ref empty = readableFile("message_empty_file", 0, 10);
    Morvek::AssetFile::Ref unopened = Morvek::AssetFile::New();
    ASSERT_TRUE(unopened->setPath("/tmp", "x.bin"));
    Morvek::AssetFile::Ref noName = Morvek::AssetFile::New();
    // A simple path alone leaves the specific path unset.
    ASSERT_TRUE(noName->setSimplePath("/tmp/y.bin"));
    Morvek::AssetFile::Ref none;
    struct Case {
        // A pointer, because addFileAttachment takes a non-const reference and the table itself is
        // const.
        Morvek::AssetFile::Ref* file;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {&none, -815, "unspecified error"},
        {&noName, -820, "dataFile must have a specific path"},
        {&unopened, -820, "dataFile has not been open"},
        {&empty, -815, "startBlock=0 and/or numBlocks 0 is invalid for data.bin"},
    };
    for (const Case& c : cases) {
        TestMessage m;
        Err err;
        EXPECT_FALSE(m.addFileAttachment(err, 3, *c.file, 0, nullptr, 0, 0));
        EXPECT_EQ(err.getCode(), c.code);
        EXPECT_STREQ(err.getErrMsg(), c.text);
    }
    Morvek::AssetFile::Ref file = readableFile("message_hint_file", 10, 10);
    TestMessage m;
    Err err;
    Buffer hint;
    // 65536 bytes is one more than the largest hint accepted.
    hint.append(std::string(65536, 'h').data(), 65536);
    EXPECT_FALSE(m.addFileAttachment(err, 3, file, 0, &hint, 0, 0));
    EXPECT_STREQ(err.getErrMsg(), "hint2 is limited at 64KB");
    // err already holds the hint error and would make getFileAttachment return before its size
    // check. No attachment 3 exists, as the add was refused, but the size is compared before the
    // lookup and so decides the error.
    Err sizeErr;
    Message::TransmittedFileAttachmentInfo info;
    info.structSize = 12;
    EXPECT_FALSE(m.getFileAttachment(sizeErr, 3, &info));
    EXPECT_STREQ(sizeErr.getErrMsg(), "TransmittedFileAttachmentInfo: received sizeof()=12 expected 16");
}
