/*
 * Pins how column widths grow: titles and added rows raise a column's minimum width, a header
 * given as a row does not, and clearing the table leaves widths as they were.
 */
#include "sources/VerrinLib/formatted_table.h"

#include <gtest/gtest.h>

namespace Verrin {
namespace {

TEST(FormattedTable, WidthsFromTitlesVersusHeaderRow) {
    const FormattedTable fromTitles{"Name", "A"};
    ASSERT_EQ(fromTitles.getColumnCount(), 2);
    // Four characters plus 2 give 6, while one character plus 2 stays below the smallest width
    // seen here, 5.
    EXPECT_EQ(fromTitles.getMinColumnWidth(0), 6);
    EXPECT_EQ(fromTitles.getMinColumnWidth(1), 5);
    const TableRow header{"Name", "A"};
    const FormattedTable fromRow(header);
    EXPECT_EQ(fromRow.getMinColumnWidth(0), 5);
    EXPECT_EQ(fromRow.getMinColumnWidth(1), 5);
    EXPECT_TRUE(fromRow.isEmpty());
    EXPECT_EQ(fromRow.header().size(), 2);
}

TEST(FormattedTable, RowsRaiseWidthsButNeverLowerThem) {
    FormattedTable table{"Name", "A"};
    table << TableRow{"0123456789", "x"};
    // Ten characters plus 2; the shorter "ab" added next must leave this 12 alone.
    EXPECT_EQ(table.getMinColumnWidth(0), 12);
    const TableRow shorter{"ab", "abcdefgh"};
    shorter >> table;
    EXPECT_EQ(table.getMinColumnWidth(0), 12);
    EXPECT_EQ(table.getMinColumnWidth(1), 10);
    EXPECT_EQ(table.getRowCount(), 2);
    EXPECT_FALSE(table.isEmpty());
    table.clear();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.header().isEmpty());
    // clear() drops header and rows but keeps the widths already reached.
    EXPECT_EQ(table.getMinColumnWidth(0), 12);
}

// Cells beyond the header's columns are kept in the row but raise no width.
TEST(FormattedTable, OversizedRowIgnoresExtraCells) {
    FormattedTable table{"A"};
    table << TableRow{"abc", "a much longer extra cell", "and another"};
    ASSERT_EQ(table.getColumnCount(), 1);
    EXPECT_EQ(table.getMinColumnWidth(0), 5);
    EXPECT_EQ(table.row(0).size(), 3);
}

}  // namespace
}  // namespace Verrin
