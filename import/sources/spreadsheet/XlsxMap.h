// The cell-map notation of the XLSX source: one entry per mapped field,
// "Field=[Sheet]B2-B100;[:2]C5;D", consumed position by position as the
// records are read (each entry gives each cell once).
#pragma once

#include <QString>

#include <deque>
#include <vector>

class TMapRange;
class TSheetBook;

struct TXlsxMapRange {
    enum Shape { Cell, Down, Up, Right, Left };
    QString SheetName;  // empty: the source's sheet
    int SheetNumber = 0;  // "[:n]"; -1 when n is not an integer; 0 none
    int FirstCol = 0, FirstRow = 0, LastCol = 0, LastRow = 0;  // 1-based
    Shape Kind = Cell;
};

struct TXlsxMapPosition {
    QString SheetName;
    int SheetNumber = 0;
    int Col = 0, Row = 0;  // 1-based
};

class TXlsxMapItem {
public:
    // entry = the whole map entry: field name, "=", map text. Raises
    // "Map value %s is not valid" for a segment without a first column or row.
    TXlsxMapItem(const QString& entry, int skipFirstRows, int skipFirstCols);

    // The next position; false when every range is used up.
    bool next(TXlsxMapPosition& position);
    const std::deque<TXlsxMapRange>& ranges() const { return m_ranges; }

private:
    std::deque<TXlsxMapRange> m_ranges;
    int m_step = 0;  // positions already given from the first range
};

// The wizard edits XLSX maps as the ranges of the XLS range maps (the same
// grid and range editor). A map text as those ranges: a column or row end
// at the sheet's limit becomes an open end.
std::vector<TMapRange> xlsxMapRanges(const QString& text);
// The ranges as a map text that this notation reads with the same meaning:
// every column range names its first row (a bare column or "B-COLFINISH"
// would mean something else here), every row range its first column, and
// an open end against the direction is taken from the sheet's data.
QString xlsxMapText(const std::vector<TMapRange>& ranges, const TSheetBook& book);
