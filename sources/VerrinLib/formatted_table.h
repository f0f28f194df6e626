// A text table under a header row: keeps the rows and, per header column, the minimum width a
// printed column needs (cell length + 2, never below 5).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class FormattedTable;

class VERRIN_API TableRow {
public:
    TableRow() = default;
    TableRow(std::initializer_list<String> cells) : m_cells(cells) {}

    String& at(int i) { return m_cells[i]; }
    const String& at(int i) const { return m_cells[i]; }
    String& operator[](int i) { return m_cells[i]; }
    const String& operator[](int i) const { return m_cells[i]; }
    void add(String cell) { m_cells.add(std::move(cell)); }
    void clear() { m_cells.clear(); }
    int32_t size() const { return m_cells.size(); }
    bool isEmpty() const { return m_cells.size() == 0; }

    // Appends a copy of this row to the table.
    FormattedTable& operator>>(FormattedTable& table) const;

private:
    Stack<String> m_cells;
};

class VERRIN_API FormattedTable {
public:
    // Every minimum width is 5.
    explicit FormattedTable(TableRow&& header);
    explicit FormattedTable(const TableRow& header);
    // Each minimum width is the larger of 5 and the title's length + 2.
    FormattedTable(std::initializer_list<String> titles);

    FormattedTable& operator<<(TableRow&& row);
    FormattedTable& operator<<(const TableRow& row);

    int32_t getRowCount() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.size() == 0; }
    const TableRow& header() const { return m_header; }
    const TableRow& row(int i) const { return m_rows[i]; }
    int32_t getColumnCount() const { return m_minColumnWidths.size(); }
    int32_t getMinColumnWidth(int column) const { return m_minColumnWidths[column]; }
    // Empties the header and the rows; the minimum widths stay.
    void clear();

private:
    void pushRow(TableRow&& row);
    void pushRow(const TableRow& row);
    void recalcMinColumnWidths(const TableRow& row);

    TableRow m_header;
    Stack<TableRow> m_rows;
    Stack<int32_t> m_minColumnWidths;
};

}  // namespace Verrin
