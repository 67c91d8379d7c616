/*
 * Turns the map entries of the XLSX source into ranges of cells, hands those cells out one at a
 * time, and converts map texts to and from the TMapRange lists of the XLS range editor.
 * TXlsxMapItem parses the text after '=' into a deque of ranges, one per ';'-separated segment,
 * each optionally led by [name] or [:number]. next() then consumes the front range, with m_step
 * counting the cells already given. xlsxMapRanges reuses that parser, and xlsxMapText writes
 * ranges back in a form the parser reads with the same meaning.
 */
#include "import/sources/spreadsheet/XlsxMap.h"

#include "import/sources/spreadsheet/XlsMap.h"

#include "import/sources/zipdoc/TextGrid.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

#include <QStringList>

namespace {

constexpr int kLastCol = 16384;  // XFD
constexpr int kLastRow = 1048576;

// Counts the capitals A-Z that start part and returns their column through gridColumnNumber. When
// there are none it returns 0 with count 0: "B7" gives count 1, while "7" and lower-case "b7" give
// 0.
int leadingLetters(const QString& part, qsizetype& count)
{
    count = 0;
    while (count < part.size() && part[count] >= QLatin1Char('A') && part[count] <= QLatin1Char('Z')) ++count;
    return count ? gridColumnNumber(part.left(count)) : 0;
}

// Column of one end of a range (0 = none).
int columnOfPart(const QString& part)
{
    // ROWSTART and ROWFINISH fix the column at 1 and kLastCol, while COLSTART and COLFINISH give
    // none, so the constructor copies it from the other end. Failing those, leading letters give
    // the column and digits alone give a column number, "5" being column 5.
    const QString upper = part.toUpper();
    if (upper == QLatin1String("ROWSTART")) return 1;
    if (upper == QLatin1String("ROWFINISH")) return kLastCol;
    if (upper == QLatin1String("COLSTART") || upper == QLatin1String("COLFINISH")) return 0;
    qsizetype letters = 0;
    const int col = leadingLetters(part, letters);
    if (letters) return col;
    bool ok = false;
    const int n = part.toInt(&ok);
    return ok && n > 0 ? n : 0;
}

// Row of one end of a range (0 = none).
int rowOfPart(const QString& part)
{
    // Mirror of columnOfPart for rows; otherwise the row is the number after the leading
    // non-digits, "B7" giving 7 and a bare "B" giving 0.
    const QString upper = part.toUpper();
    if (upper == QLatin1String("COLSTART")) return 1;
    if (upper == QLatin1String("COLFINISH")) return kLastRow;
    if (upper == QLatin1String("ROWSTART") || upper == QLatin1String("ROWFINISH")) return 0;
    qsizetype i = 0;
    while (i < part.size() && !part[i].isDigit()) ++i;
    if (i == part.size()) return 0;
    bool ok = false;
    const int n = part.mid(i).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

}  // namespace

// Example: "Price=[Data]B2-B10;C5" gives a Down range in column 2, rows 2 to 10, on sheet Data. It
// then gives a single Cell at column 3, row 5, with no sheet named.
TXlsxMapItem::TXlsxMapItem(const QString& entry, int skipFirstRows, int skipFirstCols)
{
    QString text = entry;
    if (!text.endsWith(QLatin1Char(';'))) text += QLatin1Char(';');
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq >= 0) text = text.mid(eq + 1);
    for (const QString& raw : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString segment = raw.trimmed();
        if (segment.isEmpty()) continue;
        TXlsxMapRange range;
        if (segment.startsWith(QLatin1Char('['))) {
            const qsizetype close = segment.indexOf(QLatin1Char(']'));
            const QString inner = close < 0 ? segment.mid(1) : segment.mid(1, close - 1);
            if (inner.startsWith(QLatin1Char(':'))) {
                bool ok = false;
                const int n = inner.mid(1).toInt(&ok);
                range.SheetNumber = ok ? n : -1;
            } else {
                range.SheetName = inner;
            }
        }
        const qsizetype bracket = segment.indexOf(QLatin1Char(']'));
        const QString cells = bracket < 0 ? segment : segment.mid(bracket + 1);
        const qsizetype dash = cells.indexOf(QLatin1Char('-'));
        QString first = dash < 0 ? cells : cells.left(dash);
        QString second = dash < 0 ? QString() : cells.mid(dash + 1);
        qsizetype letters = 0;
        // A part of letters only, such as "D", means the whole column: D1 to COLFINISH, that is
        // rows 1 to kLastRow.
        if (dash < 0 && leadingLetters(first, letters) && letters == first.size()) {
            second = QStringLiteral("COLFINISH");  // a bare column: from row 1 down
            first += QLatin1Char('1');
        }
        range.FirstCol = columnOfPart(first);
        range.FirstRow = rowOfPart(first);
        range.LastCol = second.isEmpty() ? 0 : columnOfPart(second);
        range.LastRow = second.isEmpty() ? 0 : rowOfPart(second);
        // A missing end takes the other end's value, so "C5" alone is one cell, and in
        // "B5-COLFINISH" column 2 fills the last end. A part such as "1A" leaves both ends empty
        // and raises.
        if (!range.FirstCol) range.FirstCol = range.LastCol;
        if (!range.LastCol) range.LastCol = range.FirstCol;
        if (!range.FirstRow) range.FirstRow = range.LastRow;
        if (!range.LastRow) range.LastRow = range.FirstRow;
        if (!range.FirstCol || !range.FirstRow) zipDocRaise(SzdMapValueInvalid, {raw});
        // Columns decide first: in "B2-D5" both columns and rows differ, so the range is Right and
        // next() walks row 2 only.
        if (range.FirstCol == range.LastCol && range.FirstRow == range.LastRow)
            range.Kind = TXlsxMapRange::Cell;
        else if (range.FirstCol == range.LastCol)
            range.Kind = range.LastRow >= range.FirstRow ? TXlsxMapRange::Down : TXlsxMapRange::Up;
        else
            range.Kind = range.LastCol >= range.FirstCol ? TXlsxMapRange::Right : TXlsxMapRange::Left;
        m_ranges.push_back(std::move(range));
    }
    // Only the first range is shortened, and only along its own direction. "B2-B10" with one
    // skipped row starts at B3; with nine, its first row 11 passes 10 and the range is dropped. A
    // Cell is never skipped, and negative counts act as 0.
    if (!m_ranges.empty() && (skipFirstRows > 0 || skipFirstCols > 0)) {
        TXlsxMapRange& r = m_ranges.front();
        bool drop = false;
        switch (r.Kind) {
        case TXlsxMapRange::Down:
            r.FirstRow += std::max(skipFirstRows, 0);
            drop = r.FirstRow > r.LastRow;
            break;
        case TXlsxMapRange::Up:
            r.FirstRow -= std::max(skipFirstRows, 0);
            drop = r.FirstRow < r.LastRow;
            break;
        case TXlsxMapRange::Right:
            r.FirstCol += std::max(skipFirstCols, 0);
            drop = r.FirstCol > r.LastCol;
            break;
        case TXlsxMapRange::Left:
            r.FirstCol -= std::max(skipFirstCols, 0);
            drop = r.FirstCol < r.LastCol;
            break;
        case TXlsxMapRange::Cell:
            break;
        }
        if (drop) m_ranges.pop_front();
    }
}

// Each call gives the cell m_step steps from the front range's first end and advances m_step. When
// m_step reaches the cell count, the range is popped and m_step returns to 0. "B2-B4" gives B2, B3
// and B4, then the next range's cells.
bool TXlsxMapItem::next(TXlsxMapPosition& position)
{
    while (!m_ranges.empty()) {
        const TXlsxMapRange& r = m_ranges.front();
        int col = r.FirstCol, row = r.FirstRow, count = 1;
        switch (r.Kind) {
        case TXlsxMapRange::Cell:
            break;
        case TXlsxMapRange::Down:
            row += m_step;
            count = r.LastRow - r.FirstRow + 1;
            break;
        case TXlsxMapRange::Up:
            row -= m_step;
            count = r.FirstRow - r.LastRow + 1;
            break;
        case TXlsxMapRange::Right:
            col += m_step;
            count = r.LastCol - r.FirstCol + 1;
            break;
        case TXlsxMapRange::Left:
            col -= m_step;
            count = r.FirstCol - r.LastCol + 1;
            break;
        }
        if (m_step >= count) {
            m_ranges.pop_front();
            m_step = 0;
            continue;
        }
        position.SheetName = r.SheetName;
        position.SheetNumber = r.SheetNumber;
        position.Col = col;
        position.Row = row;
        if (++m_step >= count) {
            m_ranges.pop_front();
            m_step = 0;
        }
        return true;
    }
    return false;
}

std::vector<TMapRange> xlsxMapRanges(const QString& text)
{
    std::vector<TMapRange> out;
    if (text.trimmed().isEmpty()) return out;
    // The '=' prefix makes the whole text the map value, even though it has no field name.
    const TXlsxMapItem item(QLatin1Char('=') + text, 0, 0);
    for (const TXlsxMapRange& x : item.ranges()) {
        TMapRange r;
        if (x.SheetNumber > 0) {
            r.SheetRef = msrNumber;
            r.SheetNumber = x.SheetNumber;
        } else if (!x.SheetName.isEmpty()) {
            r.SheetRef = msrName;
            r.SheetName = x.SheetName;
        }
        const bool down = x.Kind == TXlsxMapRange::Down || x.Kind == TXlsxMapRange::Up;
        r.Direction = x.Kind == TXlsxMapRange::Cell                                    ? mdNone
                      : (x.Kind == TXlsxMapRange::Up || x.Kind == TXlsxMapRange::Left) ? mdBackward
                                                                                       : mdForward;
        r.FirstRow = x.FirstRow;
        r.FirstCol = x.FirstCol;
        if (x.Kind == TXlsxMapRange::Cell) {
            r.LastRow = x.FirstRow;
            r.LastCol = x.FirstCol;
        } else if (down) {
            r.LastCol = x.FirstCol;
            r.LastRow = x.LastRow;
            // A column reaching the last row gets an open end: "D" parses as D1 to row kLastRow
            // and comes out with LastRow 0. Row ranges do the same with kLastCol.
            if (r.LastRow == kLastRow) r.LastRow = 0;
            if (r.FirstRow == kLastRow) r.FirstRow = 0;
        } else {
            r.LastRow = x.FirstRow;
            r.LastCol = x.LastCol;
            if (r.LastCol == kLastCol) r.LastCol = 0;
            if (r.FirstCol == kLastCol) r.FirstCol = 0;
        }
        r.UpdateShape();
        out.push_back(r);
    }
    return out;
}

QString xlsxMapText(const std::vector<TMapRange>& ranges, const TSheetBook& book)
{
    QString out;
    auto addr = [](int col, int row) { return xlsColumnLetters(col) + QString::number(row); };
    // Taken as a copy, so UpdateShape leaves the caller's ranges as they are; ranges with an
    // undefined shape are skipped.
    for (TMapRange r : ranges) {
        r.UpdateShape();
        if (r.Shape == mshUndefined) continue;
        const TSheet* sheet = nullptr;
        if (r.SheetRef == msrName) {
            sheet = book.byName(r.SheetName);
            out += QLatin1Char('[') + (sheet ? sheet->sheetName() : r.SheetName) + QLatin1Char(']');
        } else if (r.SheetRef == msrNumber && r.SheetNumber > 0) {
            sheet = book.byNumber(r.SheetNumber);
            out += QStringLiteral("[:%1]").arg(r.SheetNumber);
        } else {
            // With no sheet reference the book's default sheet is used, else its first sheet, else
            // none; with no sheet, every open first end becomes 1.
            sheet = book.DefaultSheet ? book.DefaultSheet : (book.count() ? book.Sheets.front() : nullptr);
        }
        if (r.Shape == mshCell) {
            out += addr(r.FirstCol, r.FirstRow) + QLatin1Char(';');
            continue;
        }
        const bool col = r.Shape == mshCol;
        const bool forward = r.Direction != mdBackward;
        int first = col ? r.FirstRow : r.FirstCol, last = col ? r.LastRow : r.LastCol;
        int lo = 0, hi = 0;
        const bool data = sheet && (col ? sheet->colExtent(r.FirstCol, lo, hi) : sheet->rowExtent(r.FirstRow, lo, hi));
        // as the XLS maps resolve them: a column from row 1, a row from its first cell
        if (!first) first = forward ? (col || !data ? 1 : lo) : (data ? hi : 1);
        // A backward range without a last end stops at the data's far end. For a backward column C
        // with no ends where colExtent reports lo 4 and hi 9, the text is "C9-C4". Forward open
        // ends are written as COLFINISH or ROWFINISH.
        if (!last && !forward) last = data ? lo : 1;
        if (col)
            out += addr(r.FirstCol, first) + QLatin1Char('-') +
                   (last ? addr(r.FirstCol, last) : QStringLiteral("COLFINISH"));
        else
            out += addr(first, r.FirstRow) + QLatin1Char('-') +
                   (last ? addr(last, r.FirstRow) : QStringLiteral("ROWFINISH"));
        out += QLatin1Char(';');
    }
    return out;
}
