/*
 * Tests the table reader on texts in memory and the writer on files in a scratch folder. The
 * reader cases fix how empty fields, blank lines, quotes and NUL are treated. The writer cases
 * compare the exact bytes on disk and check that the old file survives both an exception and a
 * failed commit.
 */
#include "sources/VerrinLib/io/csv.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::String;
using namespace Verrin::Io;

using Rows = std::vector<std::vector<std::u16string>>;

// Collects rows until the reader returns an empty Optional. A blank line comes back as a row
// without fields, so it does not stop the loop.
Rows readAllRows(CsvReader& reader) {
    Rows rows;
    while (auto row = reader.readRow()) {
        std::vector<std::u16string> fields;
        for (int32_t i = 0; i < row->size(); ++i) fields.push_back(units((*row)[i]));
        rows.push_back(fields);
    }
    return rows;
}

TEST(CsvReader, Rows) {
    struct Case {
        std::u16string text;
        Rows rows;
    };
    // Some rows are less obvious: empty last fields vanish, quoted or not; text directly after a
    // closing quote starts a field of its own, so "q"x,y has three; and a NUL ends the table.
    const Case cases[] = {
        {u"a,b\nc", {{u"a", u"b"}, {u"c"}}},
        {u"a,,b", {{u"a", u"", u"b"}}},
        {u",x", {{u"", u"x"}}},
        {u"a,\n", {{u"a"}}},
        {u"a,\"\"\n", {{u"a"}}},
        {u"\"1,\"\"2\n3\"", {{u"1,\"2\n3"}}},
        {u"a\n\nb\n", {{u"a"}, {}, {u"b"}}},
        {u"a\n", {{u"a"}}},
        {u"", {}},
        {u"\"open,\nrest", {{u"open,\nrest"}}},
        {u"\"q\"x,y", {{u"q", u"x", u"y"}}},
        {std::u16string(u"a\0b", 3), {{u"a"}}},
    };
    for (const Case& c : cases) {
        // The length is passed explicitly because one text contains a NUL.
        CsvReader reader(String(c.text.c_str(), static_cast<int>(c.text.size())));
        EXPECT_EQ(readAllRows(reader), c.rows) << std::string(c.text.begin(), c.text.end());
        // Asking again after the end must stay empty.
        EXPECT_FALSE(reader.readRow());
    }
}

using CsvFile = kestrix::testing::ScratchTree;

TEST_F(CsvFile, WritesQuotedFieldsWithBomAndCrLf) {
    {
        CsvWriter writer(path("t.csv"));
        const String row[] = {String(u"a"), String(u"b,c"), String(u"x\"y")};
        writer.write(row);
        const String second[] = {String(u"two\nlines"), String(u"cr\ronly")};
        writer.write(second);
        writer.close();
    }
    // The line feed inside the quoted field also becomes CR LF on disk, and reading turns it back.
    EXPECT_EQ(content("t.csv"),
              "\xEF\xBB\xBF"
              "a,\"b,c\",\"x\"\"y\"\r\n\"two\r\nlines\",cr\ronly\r\n");
    CsvReader reader(path("t.csv"));
    // Reading converts line ends, so the lone carriage return, written unquoted, ends a row.
    EXPECT_EQ(readAllRows(reader), (Rows{{u"a", u"b,c", u"x\"y"}, {u"two\nlines", u"cr"}, {u"only"}}));
}

TEST_F(CsvFile, RoundTripKeepsBytesButLosesEmptyLastFields) {
    {
        CsvWriter writer(path("a.csv"), TextEncoding::Utf16LittleEndian);
        const String first[] = {String(u"k"), String(u"\"v\""), String(u"")};
        const String second[] = {String(u""), String(u"z")};
        writer.write(first);
        writer.write(second);
    }  // the destructor commits
    // No encoding is given here, so the reader has to detect the UTF-16 by itself.
    CsvReader reader(path("a.csv"));
    const Rows rows = readAllRows(reader);
    // The empty third field of the first row is gone, but the empty first field of the second row
    // stays, since a comma follows it.
    EXPECT_EQ(rows, (Rows{{u"k", u"\"v\""}, {u"", u"z"}}));
    const auto writeRows = [&](const std::string& name) {
        CsvWriter writer(path(name), TextEncoding::Utf16LittleEndian);
        for (const auto& row : rows) {
            std::vector<String> fields;
            for (const auto& f : row) fields.emplace_back(f.c_str(), static_cast<int>(f.size()));
            writer.write(Verrin::ArrayView<const String>(fields.data(), static_cast<int64_t>(fields.size())));
        }
    };
    // Rows that have been read once have no empty last fields left, so from here on writing and
    // reading must reproduce them exactly.
    writeRows("b.csv");
    CsvReader again(path("b.csv"));
    EXPECT_EQ(readAllRows(again), rows);
    writeRows("c.csv");
    EXPECT_EQ(content("b.csv"), content("c.csv"));
}

TEST_F(CsvFile, UnwindingKeepsTheOldFile) {
    put("t.csv", "old");
    try {
        CsvWriter writer(path("t.csv"));
        const String row[] = {String(u"new")};
        writer.write(row);
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(content("t.csv"), "old");
    {
        CsvWriter writer(path("t.csv"));
        // Two writers now leave the scope, but the moved-from one has no stream and its destructor
        // returns at once; the file is committed once, by the new owner.
        CsvWriter moved(std::move(writer));
        const String row[] = {String(u"new")};
        moved.write(row);
    }
    EXPECT_EQ(content("t.csv"), "\xEF\xBB\xBFnew\r\n");
}

// A commit that fails is thrown by close() and, from the destructor, swallowed; either way the
// old table stays.
TEST_F(CsvFile, AFailedCommitKeepsTheOldFile) {
    put("t.csv", "old");
    const String row[] = {String(u"new")};
    // Replaces the sync call by one that sets errno to EIO and returns -1. It stays in force until
    // resetFileCalls(), so each use is followed by a reset.
    const auto failSync = [] { Verrin::Linux::fileCalls().sync = [](int) { return errno = EIO, -1; }; };
    {
        CsvWriter writer(path("t.csv"));
        writer.write(row);
        failSync();
        const std::u16string message = messageOf([&] { writer.close(); });
        // rfind with position 0 can only match at the start, so this tests the prefix of the
        // message.
        EXPECT_EQ(message.rfind(u"Cannot open/read/write file ", 0), 0u)
            << std::string(message.begin(), message.end());
        EXPECT_NE(message.find(u"t.csv"), std::u16string::npos);
        Verrin::Linux::resetFileCalls();
    }
    EXPECT_EQ(content("t.csv"), "old");
    // The writer is destroyed inside the braces while the sync still fails, so the error arises in
    // its destructor.
    EXPECT_NO_THROW({
        CsvWriter writer(path("t.csv"));
        writer.write(row);
        failSync();
    });
    Verrin::Linux::resetFileCalls();
    EXPECT_EQ(content("t.csv"), "old");
}

}  // namespace
