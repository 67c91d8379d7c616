// Cell-range maps: notation, resolution against a workbook, counting,
// fetching and the editing operations of the wizard's grid.
#include "import/sources/spreadsheet/XlsMap.h"
#include "import/sources/spreadsheet/XlsSheetBook.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds the path of a test workbook inside the directory given by the VACCORA_XLS_FIXTURES macro,
// which the build must define.
QString fixture(const char* name) { return QStringLiteral(VACCORA_XLS_FIXTURES "/") + QLatin1String(name); }

// Parses a map and renders it back to text, or returns "error: " plus the ExlsError message, so
// one string per case covers both outcomes. Default-constructed limits give the bounds [A..IV] and
// [1..65536] that appear in the error texts below.
std::string parseResult(const char* text, const TMapLimits& limits = {})
{
    try {
        return xlsMapText(xlsParseMap(QString::fromUtf8(text), limits)).toStdString();
    } catch (const ExlsError& e) {
        return std::string("error: ") + e.what();
    }
}

// Parses a map with default limits, applies one editing operation and returns the resulting text,
// so each editing case reads as map in, text out.
QString edit(const char* map, const std::function<void(TMapRow&)>& op)
{
    TMapRow row;
    row.Parse(QString::fromUtf8(map));
    op(row);
    return row.Text();
}

}  // namespace

TEST(XlsMap, NotationTable)
{
    struct Case {
        const char* text;
        const char* result;
    };
    // Rendering upper-cases names and ends every range with ";". A range whose two ends coincide
    // collapses to one cell (A1-A1 becomes A1). A later sheet prefix replaces an earlier one, so
    // [x][:3] keeps [:3]. Sheet number 0 drops the prefix, and blank text gives an empty map. A
    // range's two ends must share a column or a row. Column numbers follow the letters: IW is
    // 9*26+23 = 257 and AAA is 26*26+26+1 = 703, both past IV = 256. Error positions count from 1,
    // so position 4 in "A1-" is just past the end.
    const Case cases[] = {
        {"a1-a3", "A1-A3;"},
        {"A3-A1;", "A3-A1;"},
        {"A1-E1", "A1-E1;"},
        {"E1-A1", "E1-A1;"},
        {"A1-A1", "A1;"},
        {"[Data]B-COLFINISH;[:2]C1", "[DATA]B-COLFINISH;[:2]C1;"},
        {"[x][:3]A1", "[:3]A1;"},
        {"[:0]A1", "A1;"},
        {"[My Sheet;1]IV65536", "[MY SHEET;1]IV65536;"},
        {"B3-COLFINISH;B30-COLSTART;B3-ROWFINISH;H3-ROWSTART", "B3-COLFINISH;B30-COLSTART;B3-ROWFINISH;H3-ROWSTART;"},
        {"COLSTART-B30;COLFINISH-B3;ROWSTART-H3;ROWFINISH-B3", "COLSTART-B30;COLFINISH-B3;ROWSTART-H3;ROWFINISH-B3;"},
        {"B-COLFINISH;B-COLSTART;3-ROWFINISH;3-ROWSTART", "B-COLFINISH;B-COLSTART;3-ROWFINISH;3-ROWSTART;"},
        {"   ", ""},
        {"A1-B2", "error: Range A1-B2 is fail. It must be COL or ROW"},
        {"A1;;", "error: Unexpected end of range"},
        {"[S]", "error: Unexpected end of range"},
        {"A-B", "error: Expect COLSTART or COLFINISH but B found"},
        {"3-COLFINISH", "error: Expect ROWSTART or ROWFINISH but COLFINISH found"},
        {"A1-XYZ", "error: Expect COLSTART, COLFINISH, ROWSTART or ROWFINISH but XYZ found"},
        {"IW-COLFINISH", "error: Expect COLSTART, COLFINISH, ROWSTART or ROWFINISH but IW found"},
        {"AA1-IW1", "error: Column 257 is out of range [A..IV]"},
        {"AAA1", "error: Column 703 is out of range [A..IV]"},
        {"A0", "error: Row 0 is out of range [1..65536]"},
        {"A65537", "error: Row 65537 is out of range [1..65536]"},
        {"A99999999999", "error: '99999999999' is not a valid integer value"},
        {"[Sheet?1]A1", "error: Illegal char ? in sheet name at position 7"},
        {"[]A1", "error: Illegal char ] in sheet name at position 2"},
        {"[:X]A1", "error: The symbol X at position 3 is unexpected"},
        {"A1]", "error: The symbol ] at position 3 is unexpected"},
        {"A1 ;A2", "error: The   symbol at position 3 is unknown"},
        {"A1-", "error: Letter expected but end of range found (position 4)"},
        {"A1-1", "error: Letter expected but 1 found (position 4)"},
    };
    // The map text is streamed after a failure so the failing case can be told apart.
    for (const Case& c : cases) EXPECT_EQ(parseResult(c.text), c.result) << c.text;
}

// The same notation with the limits of an Excel 2007 sheet (the XLSX page
// edits its maps as these ranges).
TEST(XlsMap, NotationWithXlsxLimits)
{
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"xfd1048576", "XFD1048576;"},
        {"[Data]KN1-KN300;AAA-COLFINISH", "[DATA]KN1-KN300;AAA-COLFINISH;"},
        {"XFE1", "error: Column 16385 is out of range [A..XFD]"},
        {"A1048577", "error: Row 1048577 is out of range [1..1048576]"},
        {"AAAA1", "error: Column 18279 is out of range [A..XFD]"},
    };
    // XFD = 24*676+6*26+4 = 16384 is the last column here and 1048576 the last row, so XFE yields
    // 16385 and AAAA yields 26^3+26^2+26+1 = 18279.
    for (const Case& c : cases) EXPECT_EQ(parseResult(c.text, kXlsxMapLimits), c.result) << c.text;
    TMapRow row;
    // The limits must be set before Parse, because KN is 11*26+14 = 300, past the default IV.
    row.Limits = kXlsxMapLimits;
    row.Parse(QStringLiteral("KN1-KN3"));
    // Removing row 2 of column 300 splits KN1-KN3 into its two remaining cells; this only works
    // while the row keeps the wider limits.
    row.RemoveCell(QString(), 1, 2, 300);
    EXPECT_EQ(row.Text(), QStringLiteral("KN1;KN3;"));
}

// Opens basic.xls once per test and wraps it in a sheet book, which is what map rows resolve
// against.
class XlsMapOnWorkbook : public ::testing::Test {
protected:
    void SetUp() override
    {
        file.open();
        // The book is built from the file, so file must be opened first. Members are destroyed in
        // reverse order, so book goes before file.
        book = std::make_unique<TxlsSheetBook>(file, TxlsFormatSettings());
    }

    // The values of one map, joined by "|", or the error text.
    std::string values(const char* map, int skipRows = 0, int skipCols = 0)
    {
        // skipRows and skipCols drop leading rows and columns of each sheet from every map added
        // to this list.
        TMapRowList list(book.get(), skipRows, skipCols);
        try {
            TMapRow& row = list.Add(QString::fromUtf8(map));
            QStringList out;
            // Values are numbered from 1 to Total. The two checks after the loop expect an empty
            // string for 0 and for Total+1 rather than an error.
            for (int k = 1; k <= row.Total; ++k) out << row.Value(k);
            EXPECT_EQ(row.Value(row.Total + 1), QString());
            EXPECT_EQ(row.Value(0), QString());
            // The result is "Total:" followed by the values joined with "|", so empty cells show
            // as adjacent separators.
            return QString::number(row.Total).toStdString() + ":" + out.join(u'|').toStdString();
        } catch (const ExlsError& e) {
            return std::string("error: ") + e.what();
        }
    }

    TxlsFile file {fixture("basic.xls")};
    std::unique_ptr<TxlsSheetBook> book;
};

TEST_F(XlsMapOnWorkbook, ResolveCountAndFetch)
{
    struct Case {
        const char* map;
        int skipRows, skipCols;
        const char* result;
    };
    // Column B of Second is filled only in rows 3..7. B-COLFINISH starts at row 1 and gives 7
    // values, two of them empty, while B-COLSTART reads upward from row 7 and stops at row 3,
    // giving 5. With skipRows 2, A1-A10 keeps rows 3..10 (8 values) and A1-A2 keeps none. With
    // skipCols 1, column A vanishes and 1-ROWFINISH starts at B. Sheet names are reported
    // upper-cased, and [:3] on a two-sheet book fails with index 2, since sheet numbers start at
    // 1.
    const Case cases[] = {
        {"a1-a3", 0, 0, "3:Farm|3|3"},
        {"A3-A1", 0, 0, "3:3|3|Farm"},
        // Second: column B holds rows 3..7, row 2 holds C..E, C1 a text
        {"[second]B-COLFINISH", 0, 0, "7:||3|4|5|6|7"},
        {"[Second]B-COLSTART", 0, 0, "5:7|6|5|4|3"},
        {"[Second]B5-COLSTART", 0, 0, "3:5|4|3"},
        {"[Second]COLFINISH-B6", 0, 0, "2:7|6"},
        {"[:2]2-ROWFINISH", 0, 0, "3:c|d|e"},
        {"[:2]2-ROWSTART", 0, 0, "3:e|d|c"},
        {"[DATA]B-COLFINISH;[:2]C1", 0, 0,
         "10:Date|15.3.2023|16.3.2023|31.1.2013|15.3.2023|18:00:00|1.1.1900 12:00:00|1.3.1900|11.1.1900 12:00:00|"
         "C1 on second"},
        {"A1-A10", 2, 0, "8:3|7||||||"},
        {"A5-A10", 2, 0, "6:|||||"},
        {"A1-A2", 2, 0, "0:"},
        {"A10-A1", 2, 0, "8:||||||7|3"},
        {"A1-A10", 0, 1, "0:"},
        {"1-ROWFINISH", 0, 1, "3:Date|Milk|Name"},
        {"D1", 0, 4, "0:"},
        {"D1;B2", 1, 0, "1:15.3.2023"},
        // ends that stay open on an empty column, or fall behind the set end
        {"[Second]F3-COLFINISH", 0, 0, "0:"},
        {"[Second]F-COLFINISH", 0, 0, "0:"},
        {"[Second]B9-COLFINISH", 0, 0, "0:"},
        {"", 0, 0, "0:"},
        {"[Nope]A1", 0, 0, "error: Sheet with name NOPE is not found in the source file"},
        {"[:3]A1", 0, 0, "error: List index out of bounds (2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(values(c.map, c.skipRows, c.skipCols), c.result) << c.map;
}

TEST_F(XlsMapOnWorkbook, RecordCountOfSeveralMaps)
{
    TMapRowList list(book.get(), 0, 0);
    list.Add(QStringLiteral("A1-A10"));
    list.Add(QStringLiteral("B1-B3;C1-C3"));
    list.Add(QStringLiteral("D1-D6"));
    // UpdateMinMax must run after the last Add; it records which map has the most values and which
    // the fewest. Totals here are 10, 6 and 6.
    list.UpdateMinMax();
    EXPECT_EQ(list.RecordCount(qirMax), 10);
    EXPECT_EQ(list.RecordCount(qirMin), 6);
    EXPECT_EQ(list.MaxIndex, 0);
    EXPECT_EQ(list.MinIndex, 1);  // the first of equal totals wins
    TMapRowList empty(book.get(), 0, 0);
    empty.UpdateMinMax();
    // A list with no maps has no record count, so RecordCount throws rather than returning 0.
    EXPECT_THROW(empty.RecordCount(qirMax), ExlsError);
}

TEST(XlsMapEditing, ContainsAndOutline)
{
    struct Case {
        const char* map;
        const char* sheet;
        int number, row, col;
        bool in;
    };
    // Contains takes sheet name, sheet number, row and column, rows and columns counted from 1.
    // Without a workbook an open end is unbounded, so row 900 lies inside B3-COLFINISH, and
    // COLSTART runs to row 1. A sheet-number prefix matches only that number. A name prefix
    // matches the name case-insensitively, whatever the number. A map without a prefix matches any
    // sheet.
    const Case cases[] = {
        {"B3-COLFINISH", "S", 1, 3, 2, true},  {"B3-COLFINISH", "S", 1, 900, 2, true},
        {"B3-COLFINISH", "S", 1, 2, 2, false}, {"B3-COLFINISH", "S", 1, 3, 3, false},
        {"B30-COLSTART", "S", 1, 1, 2, true},  {"B30-COLSTART", "S", 1, 31, 2, false},
        {"COLFINISH-B3", "S", 1, 9, 2, true},  {"COLFINISH-B3", "S", 1, 2, 2, false},
        {"B-COLSTART", "S", 1, 77, 2, true},   {"A5-A2", "S", 1, 3, 1, true},
        {"A5-A2", "S", 1, 6, 1, false},        {"3-ROWFINISH", "S", 1, 3, 200, true},
        {"[:2]A1", "S", 1, 1, 1, false},       {"[:2]A1", "S", 2, 1, 1, true},
        {"[data]A1", "DATA", 5, 1, 1, true},   {"[data]A1", "Other", 1, 1, 1, false},
        {"A1", "Any", 9, 1, 1, true},
    };
    for (const Case& c : cases) {
        TMapRow row;
        row.Parse(QString::fromUtf8(c.map));
        EXPECT_EQ(row.Contains(QString::fromUtf8(c.sheet), c.number, c.row, c.col), c.in)
            << c.map << " " << c.row << "," << c.col;
    }
    TMapRow row;
    row.Parse(QStringLiteral("A1-A3;B2"));
    // The expected flags match which neighbours of A2 belong to the map: A1 above, A3 below and B2
    // to the right do, while nothing lies left of column A.
    const TMapRow::TOutline o = row.Outline(QStringLiteral("S"), 1, 2, 1);
    EXPECT_TRUE(o.Top);
    EXPECT_TRUE(o.Bottom);
    EXPECT_FALSE(o.Left);
    EXPECT_TRUE(o.Right);
    // FindRange compares range texts case-insensitively and gives the matching range's index, or
    // -1 when none matches.
    EXPECT_EQ(row.FindRange(QStringLiteral("a1-a3;")), 0);
    EXPECT_EQ(row.FindRange(QStringLiteral("B2;")), 1);
    EXPECT_EQ(row.FindRange(QStringLiteral("C2;")), -1);
}

TEST(XlsMapEditing, RemoveCellAndJoin)
{
    struct Case {
        const char* map;
        int row, col;
        const char* removed;
    };
    // Removing a cell trims an end or splits the range in two, keeping its direction (A5-A1 minus
    // A5 is A4-A1). A one-cell range disappears, and B-COLFINISH splits into COLSTART-B4 and
    // B6-COLFINISH. Every range holding the cell loses it, and a range on sheet [:2] is left alone
    // when sheet 1 is edited.
    const Case removals[] = {
        {"A1-A5", 3, 1, "A1-A2;A4-A5;"},
        {"A1-A5", 1, 1, "A2-A5;"},
        {"A1-A5", 5, 1, "A1-A4;"},
        {"A5-A1", 5, 1, "A4-A1;"},
        {"A5-A1", 1, 1, "A5-A2;"},
        {"A1-A2", 1, 1, "A2;"},
        {"B3;A1-E1", 3, 2, "A1-E1;"},
        {"A1-E1", 1, 3, "A1-B1;D1-E1;"},
        {"B-COLFINISH", 5, 2, "COLSTART-B4;B6-COLFINISH;"},
        {"B3-COLFINISH", 3, 2, "B4-COLFINISH;"},
        {"A1-A3;A2", 2, 1, "A1;A3;"},
        {"[:2]A1-A3", 2, 1, "[:2]A1-A3;"},
    };
    for (const Case& c : removals)
        EXPECT_EQ(edit(c.map, [&](TMapRow& r) { r.RemoveCell(QStringLiteral("S"), 1, c.row, c.col); }),
                  QString::fromUtf8(c.removed))
            << c.map;

    struct Join {
        const char* map;
        const char* joined;
    };
    // Neighbouring ranges merge only when the second continues the first in the same direction and
    // on the same sheet, with names compared case-insensitively. A gap, an opposite direction or
    // different sheets keep them apart.
    const Join joins[] = {
        {"A1;A2;A3", "A1-A3;"},
        {"A3;A2;A1", "A3-A1;"},
        {"A1-A3;A4-A6", "A1-A6;"},
        {"A6-A4;A3-A1", "A6-A1;"},
        {"A5;A6-A9", "A5-A9;"},
        {"A1-A3;A4", "A1-A4;"},
        {"A1;B1;C1", "A1-C1;"},
        {"A1-A3;A4-COLFINISH", "A1-COLFINISH;"},
        {"A1;A3", "A1;A3;"},
        {"A1-A3;A5-A6", "A1-A3;A5-A6;"},
        {"A1-A3;A6-A4", "A1-A3;A6-A4;"},
        {"A10;A6-A9", "A10;A6-A9;"},  // would change the order of the values
        {"[X]A1;[Y]A2", "[X]A1;[Y]A2;"},
        {"[x]A1;[X]A2", "[X]A1-A2;"},
        {"A1;B2", "A1;B2;"},
    };
    for (const Join& j : joins)
        EXPECT_EQ(edit(j.map, [](TMapRow& r) { r.JoinAdjacent(); }), QString::fromUtf8(j.joined)) << j.map;
}

TEST(XlsMapEditing, RangeEditorBoxesAndChoices)
{
    auto box = [](const std::function<void()>& f) -> std::string {
        try {
            f();
            return "ok";
        } catch (const ExlsError& e) {
            return e.what();
        }
    };
    int row = 0, col = 0;
    // Box checks trim and upper-case their input before parsing, so " iv " gives 256.
    EXPECT_EQ(xlsCheckColumnBox(QStringLiteral(" iv ")), 256);
    EXPECT_EQ(xlsCheckRowBox(QStringLiteral("65536")), 65536);
    // The cell box returns its row and column through the two references: b7 is row 7, column 2,
    // checked as 7002.
    xlsCheckCellBox(QStringLiteral("b7"), row, col);
    EXPECT_EQ(row * 1000 + col, 7002);
    struct Case {
        std::function<void()> f;
        const char* message;
    };
    // Each box accepts only its own kind of token and reports trailing characters as a too long
    // definition. The lambdas capture row and col because the cell box needs them as output
    // arguments.
    const Case cases[] = {
        {[] { xlsCheckColumnBox(QString()); }, "Col is empty"},
        {[] { xlsCheckColumnBox(QStringLiteral("AB1")); }, "So long col definition"},
        {[] { xlsCheckColumnBox(QStringLiteral("1A")); }, "Letter expected but 1 found (position 1)"},
        {[] { xlsCheckColumnBox(QStringLiteral("IW")); }, "Column 257 is out of range [A..IV]"},
        {[] { xlsCheckRowBox(QStringLiteral(" ")); }, "Row is empty"},
        {[] { xlsCheckRowBox(QStringLiteral("12x")); }, "So long row definition"},
        {[] { xlsCheckRowBox(QStringLiteral("x1")); }, "Number expected but X found (position 1)"},
        {[] { xlsCheckRowBox(QStringLiteral("0")); }, "Row 0 is out of range [1..65536]"},
        {[&] { xlsCheckCellBox(QString(), row, col); }, "Cell is empty"},
        {[&] { xlsCheckCellBox(QStringLiteral("A1B"), row, col); }, "So long cell definition"},
        {[&] { xlsCheckCellBox(QStringLiteral("A#"), row, col); }, "The # symbol at position 2 is unknown"},
        {[] { xlsCheckSheetNumberBox(QString()); }, "Sheet is empty"},
        {[] { xlsCheckSheetNumberBox(QStringLiteral("2a")); }, "So long sheet definition"},
        {[] { xlsCheckSheetNameBox(QStringLiteral("a/b")); }, "Illegal char / in sheet name at position 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(box(c.f), c.message);

    struct Choice {
        TMapRangeChoice c;
        const char* text;
    };
    // Builds a choice on column 2 (B). A Start or Finish of 0 leaves that end open; the cases
    // below show which keyword each combination of open end and Forward yields.
    auto col2 = [](int start, int finish, bool forward) {
        TMapRangeChoice c;
        c.Line = 2;
        c.Start = start;
        c.Finish = finish;
        c.Forward = forward;
        return c;
    };
    // With both ends open and Forward false the result is B-COLSTART. A named sheet keeps the case
    // it was given, unlike parsed text.
    TMapRangeChoice named = col2(0, 0, false);
    named.Sheet = msrName;
    named.SheetName = QStringLiteral("Data");
    TMapRangeChoice cell;
    cell.Type = mshCell;
    cell.CellRow = 4;
    cell.CellCol = 3;
    cell.Sheet = msrNumber;
    cell.SheetNumber = 2;
    // With Type set to mshRow, Line is the row and Start the column, so column 5 of row 3 renders
    // as E3.
    TMapRangeChoice row3 = col2(5, 0, true);
    row3.Type = mshRow;
    row3.Line = 3;
    const Choice choices[] = {
        {col2(3, 9, false), "B3-B9;"},  // both ends: the order decides
        {col2(9, 3, true), "B9-B3;"},  {col2(3, 0, true), "B3-COLFINISH;"}, {col2(0, 3, false), "COLFINISH-B3;"},
        {col2(4, 4, true), "B4;"},     {named, "[Data]B-COLSTART;"},        {cell, "[:2]C4;"},
        {row3, "E3-ROWFINISH;"},
    };
    for (const Choice& c : choices) EXPECT_EQ(xlsRangeFromChoice(c.c).Text().toStdString(), c.text);
}
