// The cell-map notation of the XLSX source: one entry per mapped field,
// "Field=[Sheet]B2-B100;[:2]C5;D", consumed position by position as the
// records are read (each entry gives each cell once).
#pragma once

#include <QString>

#include <deque>

struct TXlsxMapRange {
    enum Shape { Cell, Down, Up, Right, Left };
    QString SheetName;    // empty: the source's sheet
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
