// A worksheet as the range maps, the range editor and the previews see it,
// whatever file it came from: a name, a number, its bounds and the text of
// a cell. Rows and columns are 1-based.
#pragma once

#include <QString>

#include <vector>

class TSheet {
public:
    virtual ~TSheet() = default;
    virtual QString sheetName() const = 0;
    // The number a map's "[:n]" names the sheet by.
    virtual int sheetNumber() const = 0;
    // Highest row and column that may hold a cell (0 for an empty sheet).
    virtual int sheetRows() const = 0;
    virtual int sheetCols() const = 0;
    // Text of a cell; empty outside the sheet or where there is no cell.
    virtual QString cellText(int col, int row) const = 0;
    // Whether there is a cell (an empty one counts).
    virtual bool hasCell(int col, int row) const { return !cellText(col, row).isEmpty(); }
    // First and last column holding a cell in a row, first and last row
    // holding a cell in a column; false when there is none.
    virtual bool rowExtent(int row, int& first, int& last) const;
    virtual bool colExtent(int col, int& first, int& last) const;
};

// The sheets of one file, in their order.
class TSheetBook {
public:
    std::vector<const TSheet*> Sheets;
    // The sheet of ranges that name none; null: the first sheet.
    const TSheet* DefaultSheet = nullptr;

    int count() const { return int(Sheets.size()); }
    // By name without regard to case; null when none.
    const TSheet* byName(const QString& name) const;
    // The sheet with this number; null when none.
    const TSheet* byNumber(int number) const;
};

namespace sheet_detail {
// First and last of 1..count for which has(i) holds; false when none.
template <class F> bool extent(int count, F has, int& first, int& last)
{
    first = last = 0;
    for (int i = 1; i <= count; ++i)
        if (has(i)) {
            if (!first) first = i;
            last = i;
        }
    return first > 0;
}
}  // namespace sheet_detail

inline bool TSheet::rowExtent(int row, int& first, int& last) const
{
    return sheet_detail::extent(
        sheetCols(), [&](int c) { return hasCell(c, row); }, first, last);
}

inline bool TSheet::colExtent(int col, int& first, int& last) const
{
    return sheet_detail::extent(
        sheetRows(), [&](int r) { return hasCell(col, r); }, first, last);
}

inline const TSheet* TSheetBook::byName(const QString& name) const
{
    for (const TSheet* s : Sheets)
        if (QString::compare(s->sheetName(), name, Qt::CaseInsensitive) == 0) return s;
    return nullptr;
}

inline const TSheet* TSheetBook::byNumber(int number) const
{
    for (const TSheet* s : Sheets)
        if (s->sheetNumber() == number) return s;
    return nullptr;
}
