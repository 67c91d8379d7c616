/*
 * Parses, prints and edits cell maps: ';'-separated ranges that each name one cell, part of a
 * column or part of a row, with an optional "[sheet name]" or "[:sheet number]" prefix.
 * xlsParseMap normalizes the text and runs TMapParser, which fills TMapRange values;
 * TMapRange::Text writes a range back in the same syntax. RemoveCell and JoinAdjacent rebuild a
 * row's ranges by printing and reparsing them. Before values are read, TMapRow::Resolve binds each
 * range to a sheet of the owning list's book, fills open ends from the data and counts cells past
 * the list's skipped first rows and columns. The box checks validate single edit fields against
 * fixed limits.
 */
#include "import/sources/spreadsheet/XlsMap.h"

#include "import/sources/spreadsheet/XlsMessages.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Fixed limits used only by the edit-box checks below; the map parser takes its limits from
// TMapLimits instead.
constexpr int kMaxCol = 256;
constexpr int kMaxRow = 65536;

bool isLetter(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
// Characters the map grammar uses. Any other character is reported as an unknown symbol rather
// than an unexpected one.
bool isKnown(QChar c)
{
    return isLetter(c) || isDigit(c) || c == QLatin1Char(';') || c == QLatin1Char('-') || c == QLatin1Char('[') ||
           c == QLatin1Char(']') || c == QLatin1Char(':');
}
// Characters refused in a sheet name, both inside "[...]" in map text and in the sheet-name box.
bool illegalInName(QChar c)
{
    return c == QLatin1Char(':') || c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char('?') ||
           c == QLatin1Char('*') || c == QLatin1Char('[') || c == QLatin1Char(']');
}

QString num(long long v) { return QString::number(v); }

// Single-pass cursor parser over text that xlsParseMap has already uppercased and ended with ';'.
// It keeps a reference to that text, so the string must outlive the parser.
class TMapParser {
public:
    // m_letters is the letter count of the largest allowed column. For example, MaxCol 256 prints
    // as "IV", so 2 letters; longer letter runs can only be keywords.
    TMapParser(const QString& text, const TMapLimits& limits)
        : s(text), n(text.size()), m_maxCol(limits.MaxCol), m_maxRow(limits.MaxRow),
          m_letters(int(xlsColumnLetters(limits.MaxCol).size()))
    {
    }

    // Each range is optional sheet prefixes, a body and a mandatory ';'. Every range starts from a
    // fresh TMapRange, so in "[DATA]A1;B2;" only A1 carries the sheet name and B2 uses the default
    // sheet.
    std::vector<TMapRange> parse()
    {
        std::vector<TMapRange> out;
        while (i < n) {
            TMapRange r;
            sheetParts(r);
            // A ';' straight after the prefixes means the body is empty.
            if (at() == QLatin1Char(';')) throw EMapError(TImportLocale::Text(SxlsUnexpectedEnd));
            body(r);
            if (at() != QLatin1Char(';')) fail();
            ++i;
            // The shape is derived from the ends just set; later code switches on it.
            r.UpdateShape();
            out.push_back(r);
        }
        return out;
    }

private:
    QChar at() const { return i < n ? s[i] : QChar(); }
    // 1-based position in the normalized text, used in error messages.
    int pos() const { return int(i) + 1; }

    // Reports the end of text, an unknown character or a known character in the wrong place, in
    // that order of checks.
    [[noreturn]] void fail() const
    {
        if (i >= n) throw EMapError(TImportLocale::Text(SxlsUnexpectedEnd));
        if (!isKnown(s[i])) throw EMapError(ImportFmt(SxlsUnknownSymbol, {QString(s[i]), QString::number(pos())}));
        throw EMapError(ImportFmt(SxlsUnexpectedSymbol, {QString(s[i]), QString::number(pos())}));
    }

    // Returns quietly on a letter. Reaching the end or a ';' is reported as "end of range", and an
    // unknown character goes through fail().
    void expectLetter() const
    {
        if (i < n && isLetter(s[i])) return;
        if (i < n && !isKnown(s[i])) fail();
        const QString what = (i >= n || s[i] == QLatin1Char(';')) ? TImportLocale::Text(SxlsEndOfRange) : QString(s[i]);
        throw EMapError(ImportFmt(SxlsLetterExpected, {what, QString::number(pos())}));
    }

    // Can return an empty string when no letter is at the cursor; callers check what follows.
    QString letters()
    {
        const qsizetype start = i;
        while (i < n && isLetter(s[i])) ++i;
        return s.mid(start, i - start);
    }

    // An empty digit run, or one too large for int, fails toInt and is reported as not an integer.
    int integer()
    {
        const qsizetype start = i;
        while (i < n && isDigit(s[i])) ++i;
        const QString d = s.mid(start, i - start);
        bool ok = false;
        const int v = d.toInt(&ok);
        if (!ok) throw EMapError(ImportFmt(SxlsNotAnInteger, {d}));
        return v;
    }

    // Row numbers are 1-based; 0 is never accepted here because 0 marks an open end in TMapRange.
    int rowNumber()
    {
        const int r = integer();
        if (r < 1 || r > m_maxRow)
            throw EMapError(
                ImportFmt(SxlsRowOutOfRange, {QString::number(r), QStringLiteral("1"), QString::number(m_maxRow)}));
        return r;
    }

    // The letter count is checked as well as the value because xlsColumnNumber clamps long letter
    // runs instead of overflowing.
    int requireColumn(const QString& l) const
    {
        const int c = xlsColumnNumber(l);
        if (l.size() > m_letters || c > m_maxCol)
            throw EMapError(
                ImportFmt(SxlsColumnOutOfRange, {QString::number(c), xlsColumnLetters(1), xlsColumnLetters(m_maxCol)}));
        return c;
    }

    // Non-throwing column test. It tells "C-COLFINISH", a whole column, apart from keyword-first
    // forms such as "COLSTART-C5".
    bool isColumn(const QString& l) const { return l.size() <= m_letters && xlsColumnNumber(l) <= m_maxCol; }

    [[noreturn]] static void expect(const char* allowed, const QString& found)
    {
        throw EMapError(ImportFmt(SxlsExpectFound, {QLatin1String(allowed), found}));
    }

    // Several prefixes may follow each other; each one overwrites the sheet name, number and
    // reference kind, so the last prefix wins. "[:0]" selects the default sheet.
    void sheetParts(TMapRange& r)
    {
        while (at() == QLatin1Char('[')) {
            ++i;
            if (at() == QLatin1Char(':')) {
                ++i;
                if (!isDigit(at())) fail();
                const int number = integer();
                if (at() != QLatin1Char(']')) fail();
                ++i;
                r.SheetName.clear();
                r.SheetNumber = number;
                r.SheetRef = number > 0 ? msrNumber : msrDefault;
                continue;
            }
            const qsizetype start = i;
            while (i < n && s[i] != QLatin1Char(']')) {
                if (illegalInName(s[i]))
                    throw EMapError(ImportFmt(SxlsIllegalSheetChar, {QString(s[i]), QString::number(pos())}));
                ++i;
            }
            if (i >= n) throw EMapError(TImportLocale::Text(SxlsUnexpectedEnd));
            // "[]" is rejected, reporting the ']' at its position.
            if (i == start) throw EMapError(ImportFmt(SxlsIllegalSheetChar, {QString(s[i]), QString::number(pos())}));
            r.SheetName = s.mid(start, i - start);
            r.SheetNumber = 0;
            r.SheetRef = msrName;
            ++i;
        }
    }

    // Accepted bodies: "A1", "A1-A9", "A1-H1", "A3-COLFINISH", "A3-COLSTART", "A3-ROWFINISH",
    // "A3-ROWSTART", "C-COLFINISH", "C-COLSTART", "COLSTART-C5", "COLFINISH-C5", "ROWSTART-C5",
    // "ROWFINISH-C5", "5-ROWFINISH" and "5-ROWSTART". A 0 end means the end stays open until
    // Resolve fills it.
    void body(TMapRange& r)
    {
        const QChar c = at();
        if (isLetter(c)) {
            const QString l = letters();
            if (isDigit(at())) {
                const int col = requireColumn(l);
                const int row = rowNumber();
                if (at() == QLatin1Char(';')) {
                    setCell(r, row, col);
                    return;
                }
                if (at() != QLatin1Char('-')) fail();
                ++i;
                expectLetter();
                const QString l2 = letters();
                if (isDigit(at())) {
                    const int col2 = requireColumn(l2);
                    const int row2 = rowNumber();
                    // Naming the same cell twice, as in "B2-B2", gives a single cell. A5-A1 is
                    // stored as rows 5..1 read backward.
                    if (col == col2 && row == row2) {
                        setCell(r, row, col);
                    } else if (col == col2) {
                        r.FirstCol = r.LastCol = col;
                        r.FirstRow = row;
                        r.LastRow = row2;
                        r.Direction = row2 > row ? mdForward : mdBackward;
                    } else if (row == row2) {
                        r.FirstRow = r.LastRow = row;
                        r.FirstCol = col;
                        r.LastCol = col2;
                        r.Direction = col2 > col ? mdForward : mdBackward;
                    } else {
                        throw EMapError(
                            ImportFmt(SxlsRangeNotColOrRow, {xlsColumnLetters(col) + num(row) + QLatin1Char('-') +
                                                             xlsColumnLetters(col2) + num(row2)}));
                    }
                    return;
                }
                // "A3-COLFINISH" reads column A from row 3 downward with LastRow left open.
                // "A3-COLSTART" reads from row 3 back toward the top.
                if (l2 == QLatin1String("COLFINISH") || l2 == QLatin1String("COLSTART")) {
                    r.FirstCol = r.LastCol = col;
                    r.FirstRow = row;
                    r.LastRow = 0;
                    r.Direction = l2 == QLatin1String("COLFINISH") ? mdForward : mdBackward;
                } else if (l2 == QLatin1String("ROWFINISH") || l2 == QLatin1String("ROWSTART")) {
                    r.FirstRow = r.LastRow = row;
                    r.FirstCol = col;
                    r.LastCol = 0;
                    r.Direction = l2 == QLatin1String("ROWFINISH") ? mdForward : mdBackward;
                } else {
                    expect("COLSTART, COLFINISH, ROWSTART or ROWFINISH", l2);
                }
                return;
            }
            if (at() != QLatin1Char('-')) fail();
            // A whole column has both row ends open; COLSTART makes it read bottom-up.
            if (isColumn(l)) {
                ++i;
                expectLetter();
                const QString l2 = letters();
                if (l2 != QLatin1String("COLFINISH") && l2 != QLatin1String("COLSTART"))
                    expect("COLSTART or COLFINISH", l2);
                r.FirstCol = r.LastCol = xlsColumnNumber(l);
                r.FirstRow = r.LastRow = 0;
                r.Direction = l2 == QLatin1String("COLFINISH") ? mdForward : mdBackward;
                return;
            }
            // In keyword-first forms the given cell is the last end. "COLSTART-C5" reads C from
            // the top down to row 5 (forward), and "COLFINISH-C5" reads from the bottom up to row
            // 5 (backward).
            const bool colKw = l == QLatin1String("COLSTART") || l == QLatin1String("COLFINISH");
            const bool rowKw = l == QLatin1String("ROWSTART") || l == QLatin1String("ROWFINISH");
            if (!colKw && !rowKw) expect("COLSTART, COLFINISH, ROWSTART or ROWFINISH", l);
            ++i;
            expectLetter();
            const QString l2 = letters();
            const int col2 = requireColumn(l2);
            if (!isDigit(at())) fail();
            const int row2 = rowNumber();
            const bool forward = l == QLatin1String("COLSTART") || l == QLatin1String("ROWSTART");
            r.Direction = forward ? mdForward : mdBackward;
            if (colKw) {
                r.FirstCol = r.LastCol = col2;
                r.FirstRow = 0;
                r.LastRow = row2;
            } else {
                r.FirstRow = r.LastRow = row2;
                r.FirstCol = 0;
                r.LastCol = col2;
            }
            return;
        }
        // A leading number can only start a whole-row form such as "5-ROWFINISH".
        if (isDigit(c)) {
            const int row = rowNumber();
            if (at() != QLatin1Char('-')) fail();
            ++i;
            expectLetter();
            const QString l2 = letters();
            if (l2 != QLatin1String("ROWFINISH") && l2 != QLatin1String("ROWSTART"))
                expect("ROWSTART or ROWFINISH", l2);
            r.FirstRow = r.LastRow = row;
            r.FirstCol = r.LastCol = 0;
            r.Direction = l2 == QLatin1String("ROWFINISH") ? mdForward : mdBackward;
            return;
        }
        fail();
    }

    static void setCell(TMapRange& r, int row, int col)
    {
        r.FirstRow = r.LastRow = row;
        r.FirstCol = r.LastCol = col;
        r.Direction = mdNone;
    }

    const QString& s;
    qsizetype n;
    qsizetype i = 0;
    const int m_maxCol, m_maxRow, m_letters;
};

// Position along a range's axis (row for columns, column for rows).
struct TAxis {
    int first, last;
};

// For a row the varying axis is the column; for a column it is the row.
TAxis axisOf(const TMapRange& r)
{
    return r.Shape == mshRow ? TAxis {r.FirstCol, r.LastCol} : TAxis {r.FirstRow, r.LastRow};
}

void setAxis(TMapRange& r, int first, int last)
{
    if (r.Shape == mshRow) {
        r.FirstCol = first;
        r.LastCol = last;
    } else {
        r.FirstRow = first;
        r.LastRow = last;
    }
}

// A 0 end is open. With only first set, forward covers first and beyond and backward covers first
// and below. For example, A5-COLSTART (first 5, backward) contains rows up to 5.
bool axisContains(TMapDirection dir, int first, int last, int v)
{
    const bool forward = dir != mdBackward;
    if (first && last) return v >= std::min(first, last) && v <= std::max(first, last);
    if (first) return forward ? v >= first : v <= first;
    if (last) return forward ? v <= last : v >= last;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- helpers

int xlsColumnNumber(const QString& letters)
{
    // Bijective base-26: "A"=1, "Z"=26, "AB"=1*26+2=28. Past INT_MAX/27 the result is clamped, so
    // long keyword words cannot overflow. Non-letters are not checked here; callers pass letters
    // only.
    long long v = 0;
    for (QChar c : letters) {
        v = v * 26 + (c.unicode() - 'A' + 1);
        if (v > INT_MAX / 27) return INT_MAX / 27;
    }
    return int(v);
}

// Inverse of xlsColumnNumber. For 28: (27)%26=1 gives 'B', then 27/26=1 gives 'A', so "AB". Zero
// or a negative value gives an empty string.
QString xlsColumnLetters(int column)
{
    QString s;
    while (column > 0) {
        const int m = (column - 1) % 26;
        s.prepend(QChar(u'A' + m));
        column = (column - 1) / 26;
    }
    return s;
}

std::vector<TMapRange> xlsParseMap(const QString& text, const TMapLimits& limits)
{
    // Only ASCII a–z are uppercased, so keywords and columns match in any case. Sheet names in
    // brackets are uppercased too, which works because sheet names are compared
    // case-insensitively.
    QString s = text.trimmed();
    if (s.isEmpty()) return {};
    for (QChar& c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    // The closing ';' of the last range is optional in user text.
    if (!s.endsWith(QLatin1Char(';'))) s.append(QLatin1Char(';'));
    return TMapParser(s, limits).parse();
}

QString xlsMapText(const std::vector<TMapRange>& ranges)
{
    QString s;
    for (const TMapRange& r : ranges) s += r.Text();
    return s;
}

// ---------------------------------------------------------------- TMapRange

void TMapRange::UpdateShape()
{
    // Checked in this order, so a column range whose two row ends are equal becomes a cell. Ends
    // left at 0 by open forms keep the line shape as long as the fixed axis is set.
    if (FirstRow > 0 && FirstCol > 0 && FirstRow == LastRow && FirstCol == LastCol)
        Shape = mshCell;
    else if (FirstCol > 0 && FirstCol == LastCol)
        Shape = mshCol;
    else if (FirstRow > 0 && FirstRow == LastRow)
        Shape = mshRow;
    else
        Shape = mshUndefined;
}

// Output follows the parser's syntax, so parsing Text() rebuilds the range. An undefined shape
// prints nothing, which is why reparsing drops such ranges.
QString TMapRange::Text() const
{
    if (Shape == mshUndefined) return QString();
    QString t;
    if (SheetRef == msrName)
        t = QLatin1Char('[') + SheetName + QLatin1Char(']');
    else if (SheetRef == msrNumber && SheetNumber > 0)
        t = QStringLiteral("[:") + QString::number(SheetNumber) + QLatin1Char(']');
    auto addr = [](int col, int row) { return xlsColumnLetters(col) + QString::number(row); };
    const bool fwd = Direction != mdBackward;
    if (Shape == mshCell) {
        t += addr(FirstCol, FirstRow);
    } else if (Shape == mshCol) {
        const QString c = xlsColumnLetters(FirstCol);
        if (FirstRow && LastRow)
            t += addr(FirstCol, FirstRow) + QLatin1Char('-') + addr(FirstCol, LastRow);
        else if (FirstRow)
            t += addr(FirstCol, FirstRow) + (fwd ? QLatin1String("-COLFINISH") : QLatin1String("-COLSTART"));
        else if (LastRow)
            t += (fwd ? QLatin1String("COLSTART-") : QLatin1String("COLFINISH-")) + addr(FirstCol, LastRow);
        else
            t += c + (fwd ? QLatin1String("-COLFINISH") : QLatin1String("-COLSTART"));
    } else {
        const QString r = QString::number(FirstRow);
        if (FirstCol && LastCol)
            t += addr(FirstCol, FirstRow) + QLatin1Char('-') + addr(LastCol, FirstRow);
        else if (FirstCol)
            t += addr(FirstCol, FirstRow) + (fwd ? QLatin1String("-ROWFINISH") : QLatin1String("-ROWSTART"));
        else if (LastCol)
            t += (fwd ? QLatin1String("ROWSTART-") : QLatin1String("ROWFINISH-")) + addr(LastCol, FirstRow);
        else
            t += r + (fwd ? QLatin1String("-ROWFINISH") : QLatin1String("-ROWSTART"));
    }
    return t + QLatin1Char(';');
}

// Two default-sheet references always match; names match case-insensitively.
bool TMapRange::SameSheet(const TMapRange& o) const
{
    if (SheetRef != o.SheetRef) return false;
    if (SheetRef == msrNumber) return SheetNumber == o.SheetNumber;
    if (SheetRef == msrName) return QString::compare(SheetName, o.SheetName, Qt::CaseInsensitive) == 0;
    return true;
}

// A default-sheet range matches a cell on any sheet.
bool TMapRange::Contains(const QString& sheetName, int sheetNumber, int row, int col) const
{
    if (SheetRef == msrNumber && SheetNumber != sheetNumber) return false;
    if (SheetRef == msrName && QString::compare(SheetName, sheetName, Qt::CaseInsensitive) != 0) return false;
    switch (Shape) {
    case mshCell:
        return row == FirstRow && col == FirstCol;
    case mshCol:
        return col == FirstCol && axisContains(Direction, FirstRow, LastRow, row);
    case mshRow:
        return row == FirstRow && axisContains(Direction, FirstCol, LastCol, col);
    default:
        return false;
    }
}

// Sheet lookup errors report a number sheet as its 0-based index (SheetNumber - 1).
void TMapRange::Resolve(const TSheetBook& book)
{
    UpdateShape();
    m_openEndFilled = false;
    if (SheetRef == msrNumber && SheetNumber > 0) {
        Sheet = book.byNumber(SheetNumber);
        if (!Sheet) throw ExlsError(ImportFmt(SxlsListIndex, {QString::number(SheetNumber - 1)}));
    } else if (SheetRef == msrName) {
        Sheet = book.byName(SheetName);
        if (!Sheet) throw ExlsError(ImportFmt(SxlsSheetNotFound, {SheetName}));
    } else {
        Sheet = book.DefaultSheet ? book.DefaultSheet : (book.count() > 0 ? book.Sheets.front() : nullptr);
        if (!Sheet) throw ExlsError(ImportFmt(SxlsListIndex, {QStringLiteral("0")}));
    }
    const bool fwd = Direction != mdBackward;
    int lo = 0, hi = 0;
    // Open ends are filled from the data extent of that row or column, with lo/hi taken in the
    // range's direction. A forward column starts at row 1 rather than lo. When the extent call
    // fails, the ends stay 0 and CalcCount yields 0.
    if (Shape == mshRow) {
        if (Sheet->rowExtent(FirstRow, lo, hi)) {
            if (FirstCol == 0) {
                FirstCol = fwd ? lo : hi;
                m_openEndFilled = true;
            }
            if (LastCol == 0) {
                LastCol = fwd ? hi : lo;
                m_openEndFilled = true;
            }
        }
    } else if (Shape == mshCol) {
        if (Sheet->colExtent(FirstCol, lo, hi)) {
            if (FirstRow == 0) {
                FirstRow = fwd ? 1 : hi;
                m_openEndFilled = true;
            }
            if (LastRow == 0) {
                LastRow = fwd ? hi : lo;
                m_openEndFilled = true;
            }
        }
    }
    // Filling can turn a line into a cell, e.g. row 5 with data only in column C becomes C5.
    UpdateShape();
}

// The count is taken after skipping the first skipR rows and skipC columns. For example, column C
// rows 1..10 with skipR 2 clamps the first end to 3 and gives 8; backward rows 10..1 clamps the
// last end to 3 and also gives 8.
void TMapRange::CalcCount(int skipR, int skipC)
{
    Count = 0;
    auto run = [&](int fixed, int skipFixed, int first, int last, int skipAxis) {
        // An end that stayed open (no data on that row or column) yields nothing.
        if (first == 0 || last == 0) return 0;
        // An end filled from the data that lies behind the set end (against
        // the direction) leaves nothing to read either.
        if (m_openEndFilled && Direction != mdNone && ((Direction == mdForward) != (last >= first))) return 0;
        // The fixed row or column must lie past the skipped ones, and at least one end must lie
        // past the skipped area.
        if (!(skipFixed < fixed && (skipAxis < first || skipAxis < last))) return 0;
        if (first <= skipAxis) first = skipAxis + 1;
        if (last <= skipAxis) last = skipAxis + 1;
        return std::abs(last - first) + 1;
    };
    switch (Shape) {
    case mshCol:
        Count = run(FirstCol, skipC, FirstRow, LastRow, skipR);
        break;
    case mshRow:
        Count = run(FirstRow, skipR, FirstCol, LastCol, skipC);
        break;
    case mshCell:
        Count = (skipR < FirstRow && skipC < FirstCol) ? 1 : 0;
        break;
    default:
        Count = 0;
        break;
    }
}

// k is 1-based. Forward reading starts after the skipped lines: FirstRow 1, skipR 2, k 1 gives row
// 3. Backward reading counts down from FirstRow, so 10 with k 8 gives row 3, matching CalcCount.
// mdNone reads as forward.
void TMapRange::CellOf(int k, int skipR, int skipC, int& row, int& col) const
{
    const bool fwd = Direction != mdBackward;
    switch (Shape) {
    case mshCol:
        col = FirstCol;
        row = fwd ? std::max(FirstRow, skipR + 1) + k - 1 : FirstRow - k + 1;
        break;
    case mshRow:
        row = FirstRow;
        col = fwd ? std::max(FirstCol, skipC + 1) + k - 1 : FirstCol - k + 1;
        break;
    default:
        row = FirstRow;
        col = FirstCol;
        break;
    }
}

// ---------------------------------------------------------------- TMapRow

void TMapRow::Parse(const QString& text)
{
    // Total is reset; Resolve must run again before Value can return anything.
    Ranges = xlsParseMap(text, Limits);
    Total = 0;
}

void TMapRow::Resolve()
{
    Total = 0;
    for (TMapRange& r : Ranges) {
        r.Resolve(*m_list->Book);
        r.CalcCount(m_list->SkipFirstRows, m_list->SkipFirstCols);
        Total += r.Count;
    }
}

// k is a 1-based index across all ranges in order. Each range's Count is subtracted until k falls
// inside one; an index out of 1..Total gives an empty string.
QString TMapRow::Value(int k) const
{
    if (!m_list || !m_list->Book || k <= 0 || k > Total) return QString();
    for (const TMapRange& r : Ranges) {
        if (k > r.Count) {
            k -= r.Count;
            continue;
        }
        int row = 0, col = 0;
        r.CellOf(k, m_list->SkipFirstRows, m_list->SkipFirstCols, row, col);
        // cellText takes the column first.
        return r.Sheet ? r.Sheet->cellText(col, row) : QString();
    }
    return QString();
}

bool TMapRow::Contains(const QString& sheetName, int sheetNumber, int row, int col) const
{
    for (const TMapRange& r : Ranges)
        if (r.Contains(sheetName, sheetNumber, row, col)) return true;
    return false;
}

// Reports, for each of the four neighbours of the cell, whether it also belongs to this map row.
TMapRow::TOutline TMapRow::Outline(const QString& sheetName, int sheetNumber, int row, int col) const
{
    TOutline o;
    o.Left = Contains(sheetName, sheetNumber, row, col - 1);
    o.Right = Contains(sheetName, sheetNumber, row, col + 1);
    o.Top = Contains(sheetName, sheetNumber, row - 1, col);
    o.Bottom = Contains(sheetName, sheetNumber, row + 1, col);
    return o;
}

// A cell at either end shrinks the range by one step in its direction, and a cell inside splits
// it. For example, removing A5 from A1-A10 leaves A1-A4 and A6-A10, and a range holding just that
// cell disappears. Open ends (0) never match as ends.
void TMapRow::RemoveCell(const QString& sheetName, int sheetNumber, int row, int col)
{
    std::vector<TMapRange> out;
    for (const TMapRange& r : Ranges) {
        if (!r.Contains(sheetName, sheetNumber, row, col)) {
            out.push_back(r);
            continue;
        }
        if (r.Shape == mshCell) continue;
        const int v = r.Shape == mshRow ? col : row;
        const TAxis a = axisOf(r);
        const int step = r.Direction == mdBackward ? -1 : 1;
        TMapRange x = r;
        if (a.first && v == a.first) {
            setAxis(x, a.first + step, a.last);
            out.push_back(x);
        } else if (a.last && v == a.last) {
            setAxis(x, a.first, a.last - step);
            out.push_back(x);
        } else {
            TMapRange before = r, after = r;
            setAxis(before, a.first, v - step);
            setAxis(after, v + step, a.last);
            out.push_back(before);
            out.push_back(after);
        }
    }
    // Printing and reparsing normalizes shapes, e.g. a leftover "A2-A2" becomes a cell, and resets
    // Total, so Resolve is needed afterwards.
    Parse(xlsMapText(out));
}

// Walks from the end so a chain collapses into one range. For A1;A2;A3, A2 and A3 first merge into
// A2-A3, then A1 joins to give A1-A3. Only neighbours on the same sheet, on the same row or column
// and one step apart in reading order are merged; open ends are never joined.
void TMapRow::JoinAdjacent()
{
    for (size_t j = Ranges.size(); j-- > 1;) {
        TMapRange& a = Ranges[j - 1];
        const TMapRange& b = Ranges[j];
        if (!a.SameSheet(b)) continue;
        bool merged = false;
        if (a.Shape == mshCell && b.Shape == mshCell) {
            if (a.FirstCol == b.FirstCol && std::abs(a.FirstRow - b.FirstRow) == 1) {
                a.LastRow = b.FirstRow;
                a.Direction = b.FirstRow > a.FirstRow ? mdForward : mdBackward;
                merged = true;
            } else if (a.FirstRow == b.FirstRow && std::abs(a.FirstCol - b.FirstCol) == 1) {
                a.LastCol = b.FirstCol;
                a.Direction = b.FirstCol > a.FirstCol ? mdForward : mdBackward;
                merged = true;
            }
        } else if ((a.Shape == mshCol || a.Shape == mshRow || a.Shape == mshCell) &&
                   (b.Shape == mshCol || b.Shape == mshRow || b.Shape == mshCell)) {
            // One of the two is a line, the other a line of the same kind or a
            // single cell; the values must keep their order.
            const TMapShape line = a.Shape == mshCell ? b.Shape : a.Shape;
            if ((a.Shape != mshCell && a.Shape != line) || (b.Shape != mshCell && b.Shape != line)) continue;
            auto fixed = [line](const TMapRange& r) { return line == mshCol ? r.FirstCol : r.FirstRow; };
            auto first = [line](const TMapRange& r) { return line == mshCol ? r.FirstRow : r.FirstCol; };
            auto last = [line](const TMapRange& r) { return line == mshCol ? r.LastRow : r.LastCol; };
            if (fixed(a) != fixed(b)) continue;
            if (a.Shape != mshCell && b.Shape != mshCell) {
                if (a.Direction != b.Direction || !last(a) || !first(b)) continue;
                const int step = a.Direction == mdBackward ? -1 : 1;
                if (first(b) != last(a) + step) continue;
                if (line == mshCol)
                    a.LastRow = b.LastRow;
                else
                    a.LastCol = b.LastCol;
                merged = true;
            } else if (a.Shape == mshCell) {
                // cell just before the first end of the following line
                if (!first(b)) continue;
                const int step = b.Direction == mdBackward ? -1 : 1;
                if (first(a) != first(b) - step) continue;
                // The merged range keeps the cell's sheet fields, since SameSheet lets names
                // differ in case.
                const TMapRange c = a;
                a = b;
                a.SheetRef = c.SheetRef;
                a.SheetNumber = c.SheetNumber;
                a.SheetName = c.SheetName;
                if (line == mshCol)
                    a.FirstRow = c.FirstRow;
                else
                    a.FirstCol = c.FirstCol;
                merged = true;
            } else {
                // line followed by the cell just past its last end
                if (!last(a)) continue;
                const int step = a.Direction == mdBackward ? -1 : 1;
                if (first(b) != last(a) + step) continue;
                if (line == mshCol)
                    a.LastRow = b.FirstRow;
                else
                    a.LastCol = b.FirstCol;
                merged = true;
            }
        }
        // The merged range b is erased; because j only decreases, the range now at j-1 is compared
        // with j-2 next.
        if (merged) {
            a.UpdateShape();
            Ranges.erase(Ranges.begin() + std::ptrdiff_t(j));
        }
    }
    Parse(xlsMapText(Ranges));
}

// Compares against Text(), so text must be in that form, including the closing ';'; case is
// ignored. Returns -1 when no range matches.
int TMapRow::FindRange(const QString& text) const
{
    for (size_t i = 0; i < Ranges.size(); ++i)
        if (QString::compare(Ranges[i].Text(), text, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// ---------------------------------------------------------------- TMapRowList

TMapRow& TMapRowList::Add(const QString& text)
{
    // The list owns the new row; it is parsed and resolved at once, so an error in either step
    // throws before the row is stored.
    auto row = std::make_unique<TMapRow>(this);
    row->Parse(text);
    row->Resolve();
    Rows.push_back(std::move(row));
    return *Rows.back();
}

// Strict comparisons keep the first row among equal totals. With no rows both indices stay -1.
void TMapRowList::UpdateMinMax()
{
    MinIndex = MaxIndex = -1;
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (MinIndex < 0 || Rows[i]->Total < Rows[size_t(MinIndex)]->Total) MinIndex = int(i);
        if (MaxIndex < 0 || Rows[i]->Total > Rows[size_t(MaxIndex)]->Total) MaxIndex = int(i);
    }
}

// Throws when the chosen index is -1, which happens with no rows or before UpdateMinMax has run.
int TMapRowList::RecordCount(TImportRange range) const
{
    const int i = range == qirMax ? MaxIndex : MinIndex;
    if (i < 0 || size_t(i) >= Rows.size()) throw ExlsError(ImportFmt(SxlsListIndex, {QString::number(i)}));
    return Rows[size_t(i)]->Total;
}

// ---------------------------------------------------------------- range editor

namespace {

// Same normalization as xlsParseMap, without appending ';'.
QString prepareBox(const QString& text)
{
    QString s = text.trimmed();
    for (QChar& c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return s;
}

// what chooses the letter-expected message for "Letter" and the number-expected message otherwise;
// an unknown character takes precedence.
[[noreturn]] void boxExpected(const char* what, const QString& s, qsizetype i)
{
    if (i < s.size() && !isKnown(s[i]))
        throw EMapError(ImportFmt(SxlsUnknownSymbol, {QString(s[i]), QString::number(i + 1)}));
    const QString found = i < s.size() ? QString(s[i]) : TImportLocale::Text(SxlsEndOfRange);
    throw EMapError(ImportFmt(std::strcmp(what, "Letter") == 0 ? SxlsLetterExpected : SxlsNumberExpected,
                              {found, QString::number(i + 1)}));
}

int boxColumn(const QString& s, qsizetype& i)
{
    if (i >= s.size() || !isLetter(s[i])) boxExpected("Letter", s, i);
    const qsizetype start = i;
    while (i < s.size() && isLetter(s[i])) ++i;
    const QString l = s.mid(start, i - start);
    const int c = xlsColumnNumber(l);
    // Unlike the map parser, the box limits are fixed at two letters and column 256.
    if (l.size() > 2 || c > kMaxCol)
        throw EMapError(
            ImportFmt(SxlsColumnOutOfRange, {QString::number(c), xlsColumnLetters(1), xlsColumnLetters(kMaxCol)}));
    return c;
}

int boxNumber(const QString& s, qsizetype& i)
{
    if (i >= s.size() || !isDigit(s[i])) boxExpected("Number", s, i);
    const qsizetype start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    bool ok = false;
    const QString d = s.mid(start, i - start);
    const int v = d.toInt(&ok);
    if (!ok) throw EMapError(ImportFmt(SxlsNotAnInteger, {d}));
    return v;
}

int boxRow(const QString& s, qsizetype& i)
{
    const int r = boxNumber(s, i);
    if (r < 1 || r > kMaxRow)
        throw EMapError(
            ImportFmt(SxlsRowOutOfRange, {QString::number(r), QStringLiteral("1"), QString::number(kMaxRow)}));
    return r;
}

}  // namespace

// Text left after the column, such as "A1", is reported as too long.
int xlsCheckColumnBox(const QString& text)
{
    const QString s = prepareBox(text);
    if (s.isEmpty()) throw EMapError(TImportLocale::Text(SxlsColEmpty));
    qsizetype i = 0;
    const int c = boxColumn(s, i);
    if (i < s.size()) throw EMapError(TImportLocale::Text(SxlsLongCol));
    return c;
}

// Any text left after the row number is reported as too long.
int xlsCheckRowBox(const QString& text)
{
    const QString s = prepareBox(text);
    if (s.isEmpty()) throw EMapError(TImportLocale::Text(SxlsRowEmpty));
    qsizetype i = 0;
    const int r = boxRow(s, i);
    if (i < s.size()) throw EMapError(TImportLocale::Text(SxlsLongRow));
    return r;
}

// Column first, then row, e.g. "c7" gives col 3, row 7; nothing may follow.
void xlsCheckCellBox(const QString& text, int& row, int& col)
{
    const QString s = prepareBox(text);
    if (s.isEmpty()) throw EMapError(TImportLocale::Text(SxlsCellEmpty));
    qsizetype i = 0;
    col = boxColumn(s, i);
    row = boxRow(s, i);
    if (i < s.size()) throw EMapError(TImportLocale::Text(SxlsLongCell));
}

// Digits only, so a sign is refused; 0 passes and later selects the default sheet.
int xlsCheckSheetNumberBox(const QString& text)
{
    const QString s = text.trimmed();
    if (s.isEmpty()) throw EMapError(TImportLocale::Text(SxlsSheetEmpty));
    qsizetype i = 0;
    const int n = boxNumber(s, i);
    if (i < s.size()) throw EMapError(TImportLocale::Text(SxlsLongSheet));
    return n;
}

// The name is not trimmed, so surrounding spaces stay part of it; positions are 1-based.
QString xlsCheckSheetNameBox(const QString& text)
{
    if (text.isEmpty()) throw EMapError(TImportLocale::Text(SxlsSheetEmpty));
    for (qsizetype i = 0; i < text.size(); ++i)
        if (illegalInName(text[i]))
            throw EMapError(ImportFmt(SxlsIllegalSheetChar, {QString(text[i]), QString::number(i + 1)}));
    return text;
}

// Builds a range from the editor's fields. A sheet number of 0 or below falls back to the default
// sheet. With both ends set, the direction follows their order; otherwise it comes from the
// Forward flag.
TMapRange xlsRangeFromChoice(const TMapRangeChoice& c)
{
    TMapRange r;
    r.SheetRef = c.Sheet;
    if (c.Sheet == msrNumber) {
        r.SheetNumber = c.SheetNumber;
        if (c.SheetNumber <= 0) r.SheetRef = msrDefault;
    } else if (c.Sheet == msrName) {
        r.SheetName = c.SheetName;
    }
    if (c.Type == mshCell) {
        r.FirstRow = r.LastRow = c.CellRow;
        r.FirstCol = r.LastCol = c.CellCol;
        r.Direction = mdNone;
    } else {
        const int first = c.Start, last = c.Finish;
        r.Direction = (first && last) ? (last >= first ? mdForward : mdBackward) : (c.Forward ? mdForward : mdBackward);
        if (c.Type == mshCol) {
            r.FirstCol = r.LastCol = c.Line;
            r.FirstRow = first;
            r.LastRow = last;
        } else {
            r.FirstRow = r.LastRow = c.Line;
            r.FirstCol = first;
            r.LastCol = last;
        }
        // Equal ends make a single cell. For example, column 3 with Start 4 and Finish 4 becomes
        // C4 once UpdateShape runs.
        if (first && first == last) r.Direction = mdNone;
    }
    r.UpdateShape();
    return r;
}
