#include "sources/VerrinLib/formatted_table.h"

namespace Verrin {

namespace {
constexpr int32_t kMinWidth = 5;
}

FormattedTable& TableRow::operator>>(FormattedTable& table) const { return table << *this; }

FormattedTable::FormattedTable(TableRow&& header) : m_header(std::move(header)) {
    for (int32_t i = 0; i < m_header.size(); ++i) m_minColumnWidths.add(kMinWidth);
}

FormattedTable::FormattedTable(const TableRow& header) : FormattedTable(TableRow(header)) {}

FormattedTable::FormattedTable(std::initializer_list<String> titles) : FormattedTable(TableRow(titles)) {
    recalcMinColumnWidths(m_header);
}

FormattedTable& FormattedTable::operator<<(TableRow&& row) {
    pushRow(std::move(row));
    return *this;
}

FormattedTable& FormattedTable::operator<<(const TableRow& row) {
    pushRow(row);
    return *this;
}

void FormattedTable::clear() {
    m_header.clear();
    m_rows.clear();
}

void FormattedTable::pushRow(TableRow&& row) {
    recalcMinColumnWidths(row);
    m_rows.add(std::move(row));
}

void FormattedTable::pushRow(const TableRow& row) {
    recalcMinColumnWidths(row);
    m_rows.add(row);
}

// Cells beyond the header's columns have no width to raise: they are ignored.
void FormattedTable::recalcMinColumnWidths(const TableRow& row) {
    const int32_t n = row.size() < m_minColumnWidths.size() ? row.size() : m_minColumnWidths.size();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t width = row[i].length() + 2;
        if (width > m_minColumnWidths[i]) m_minColumnWidths[i] = width;
    }
}

}  // namespace Verrin
