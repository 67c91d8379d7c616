// XLSX and ODS readers over files of independent producers (openpyxl,
// LibreOffice, Gnumeric, odfpy) and a few hand-made parts: value texts,
// number formats, dates (also the 1904 calendar), merges, hidden sheets,
// the map notation, ODS repeats, spans and a million trailing empty rows.
#include "import/sources/spreadsheet/OdsFile.h"
#include "import/sources/spreadsheet/XlsMap.h"
#include "import/sources/spreadsheet/XlsxFile.h"
#include "import/sources/spreadsheet/XlsxMap.h"
#include "tests/import/sources/zipdoc/ZipDocTest.h"

#include <gtest/gtest.h>

#include "import/common/DateNumberText.h"

#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

namespace {

// Loads spreadsheet fixtures through TXlsxFile and TODSFile and checks cell texts, sheet lists,
// the XLSX map notation and the conversions between XLSX map texts and XLS ranges. Each XLSX test
// sets the reading flags and Format on a TXlsxFile before load. After that, cells are asked for
// through cellText(col, row), counted from 1, while ODS sheets answer text(col, row) counted from
// 0. Case tables pair a description with the expected text, and the description is streamed into
// each expectation so a failure names its case. Load and map errors are compared as messages taken
// through zipDocErrorOf.
QString xlsxFixture(const char* name) { return QStringLiteral(VACCORA_XLSX_FIXTURES "/") + QLatin1String(name); }
QString odsFixture(const char* name) { return QStringLiteral(VACCORA_ODS_FIXTURES "/") + QLatin1String(name); }

// Both flags are set before setFileName and load, because the loaded sheets depend on them:
// HiddenSheetsAndMerges loads the same file both ways. The defaults leave hidden sheets out and
// merged ranges unfilled.
void loadXlsx(TXlsxFile& f, const char* name, bool hidden = false, bool fill = false)
{
    f.LoadHiddenSheet = hidden;
    f.NeedFillMerge = fill;
    f.setFileName(xlsxFixture(name));
    f.load();
}

}  // namespace

TEST(XlsxReader, ValueTextsOfOpenpyxl)
{
    TXlsxFile f;
    loadXlsx(f, "openpyxl_values.xlsx");
    // An empty name gives the first loaded sheet, here Data.
    TXlsxWorkSheet* s = f.sheetByName(QString());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Name, QStringLiteral("Data"));
    // Each case is a description, column, row and expected text. Under the default Format a date
    // reads 15.3.2023: dots, with no padding of day or month.
    const std::tuple<const char*, int, int, const char*> cases[] = {
        {"inline string", 1, 1, "Name"},
        {"number 2.50", 3, 1, "2.5"},
        {"built-in date 14", 4, 1, "15.3.2023"},
        {"percent 10", 5, 1, "12.34%"},
        {"code with slashes", 6, 1, "15.3.2023"},
        {"code with dots keeps the number", 7, 1, "45000"},
        {"boolean", 8, 1, "True"},
        {"escape in an inline string", 9, 1, "line\rbreak"},
        {"date and time code without slashes", 10, 1, "15.3.2023 12:30:00"},
        {"built-in time 21", 11, 1, "12:00:00"},
        {"merged cell without fill", 2, 2, ""},
        {"plain numbers", 2, 8, "80"},
    };
    for (const auto& [what, col, row, expected] : cases)
        EXPECT_EQ(s->cellText(col, row), QString::fromUtf8(expected)) << what;
    // Row 300 holds the value far, which HiddenSheetsAndMerges checks, so MaxRow reaches it past
    // the empty rows.
    EXPECT_EQ(s->MaxRow, 300);
    EXPECT_EQ(s->MaxCol, 11);

    // the current decimal separator and date format
    TXlsxFile cz;
    // A second object is loaded with other formats. The slashes of ShortDateFormat come out as
    // DateSeparator, so dd/MM/yyyy with '-' gives 15-03-2023, and 2.5 becomes 2,5.
    cz.Format.DecimalSeparator = QLatin1Char(',');
    cz.Format.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    cz.Format.DateSeparator = QLatin1Char('-');
    loadXlsx(cz, "openpyxl_values.xlsx");
    EXPECT_EQ(cz.sheet(0).cellText(3, 1), QStringLiteral("2,5"));
    EXPECT_EQ(cz.sheet(0).cellText(5, 1), QStringLiteral("12,34%"));
    EXPECT_EQ(cz.sheet(0).cellText(4, 1), QStringLiteral("15-03-2023"));
}

TEST(XlsxReader, NumberTextsReadAsTheirValue)
{
    // a number cell shows the general text of its value, whether or not the
    // stored text is already that text
    TXlsxFile f;
    // The hand-picked texts cover signs, leading zeros, exponents, trailing zeros, and values near
    // 15 to 17 significant digits such as 0.30000000000000004.
    std::vector<QByteArray> texts = {"0",
                                     "-0",
                                     "7",
                                     "-7",
                                     "0.5",
                                     "-0.5",
                                     "5.0",
                                     "5.",
                                     ".5",
                                     "+3",
                                     "00012",
                                     "1e5",
                                     "1E-7",
                                     "0.00001",
                                     "0.000010",
                                     "0.000001",
                                     "123456789012345",
                                     "1234567890123456",
                                     "999999999999999.9",
                                     "99999999999999.9",
                                     "0.1",
                                     "0.30000000000000004",
                                     "3.3000000000000003",
                                     "12345.678901234567",
                                     "100000000000000",
                                     "1000000000000000",
                                     "4.35",
                                     "-12.5e1",
                                     "2.5E+3"};
    // The fixed seed makes the 3000 random texts identical on every run, so a failing text can be
    // reproduced.
    std::mt19937_64 random(12);
    for (int i = 0; i < 3000; ++i) {
        // digits is 1 to 17 and point is -2 to digits. With d = 427: point -1 gives 0.0427, point
        // 0 gives 0.427, point 1 gives 4.27, and point 3 (>= digits) gives 427. A minus sign is
        // added when random() % 4 is 0.
        const int digits = 1 + int(random() % 17), point = int(random() % (digits + 3)) - 2;
        QByteArray t = random() % 4 ? "" : "-";
        QByteArray d;
        for (int k = 0; k < digits; ++k) d += char('0' + random() % 10);
        if (point <= 0)
            t += "0." + QByteArray(-point, '0') + d;
        else if (point >= digits)
            t += d;
        else
            t += d.left(point) + "." + d.mid(point);
        texts.push_back(t);
    }
    // The third separator is U+066B, a non-ASCII character, so the expected text must carry the
    // separator exactly as set.
    for (const QChar sep : {QChar(u'.'), QChar(u','), QChar(0x066B)}) {
        f.Format.DecimalSeparator = sep;
        for (const QByteArray& t : texts) {
            // The expectation comes from strtod's value through vaccoraFloatToStr. The test
            // therefore ties valueText to the value of the stored text, not to its spelling:
            // 00012, +3 and 5. must read like 12, 3 and 5.
            const QString expected = vaccoraFloatToStr(std::strtod(t.constData(), nullptr), sep);
            EXPECT_EQ(f.valueText("n", -1, t, true), expected) << t.constData();
            EXPECT_EQ(f.valueText("", -1, t, true), expected) << t.constData();
        }
    }
}

TEST(XlsxReader, HiddenSheetsAndMerges)
{
    TXlsxFile f;
    loadXlsx(f, "openpyxl_values.xlsx");
    ASSERT_EQ(f.sheetCount(), 2);  // Data, Third: hidden and very hidden left out
    EXPECT_EQ(f.sheet(1).Name, QStringLiteral("Third"));
    EXPECT_EQ(f.sheetByName(QStringLiteral("secret")), nullptr);
    // The name lookup ignores letter case: third finds Third.
    EXPECT_EQ(f.sheetByName(QStringLiteral("third"))->cellText(3, 5), QStringLiteral("c5"));

    TXlsxFile all;
    // With hidden and fill both true, the plain hidden sheet is added, and a merged range's value
    // is copied into each covered cell of the merge checked below.
    loadXlsx(all, "openpyxl_values.xlsx", true, true);
    ASSERT_EQ(all.sheetCount(), 3);  // a very hidden sheet is never loaded
    EXPECT_TRUE(all.sheetByName(QStringLiteral("Secret"))->Hidden);
    EXPECT_EQ(all.sheetByName(QStringLiteral("Secret"))->cellText(1, 1), QStringLiteral("hidden value"));
    const TXlsxWorkSheet& s = all.sheet(0);
    for (int row = 2; row <= 3; ++row)
        for (int col = 1; col <= 3; ++col)
            EXPECT_EQ(s.cellText(col, row), QStringLiteral("merged")) << col << "," << row;
    EXPECT_EQ(s.cellText(2, 300), QString());  // a merge from row 300 is not filled
    EXPECT_EQ(s.cellText(1, 300), QStringLiteral("far"));
}

TEST(XlsxReader, Date1904Workbook)
{
    TXlsxFile f;
    loadXlsx(f, "openpyxl_1904.xlsx");
    // The 1904 flag comes from the workbook, and its date cell shows the same 15.3.2023 as the
    // 1900-based fixture, so the calendar offset is applied before formatting.
    EXPECT_TRUE(f.date1904());
    EXPECT_EQ(f.sheet(0).cellText(1, 1), QStringLiteral("15.3.2023"));
}

TEST(XlsxReader, SharedStringsRichTextAndOddParts)
{
    TXlsxFile f;
    loadXlsx(f, "handmade_rich.xlsx");
    // "weird" state is never loaded; a non-rIdN relationship still finds its sheet
    ASSERT_EQ(f.sheetCount(), 2);
    const TXlsxWorkSheet& s = f.sheet(0);
    // Per these cases, _x000D_ is decoded only with capital hex digits. An error cell keeps its
    // code, and a formula's cached string stays as stored. Cells written without a reference take
    // the next column: row 3 gets columns 1 and 2.
    const std::tuple<const char*, int, int, const char*> cases[] = {
        {"rich inline string: every run", 1, 1, "Hello world"},
        {"escape with capital hex", 2, 1, "a\rb"},
        {"escape with small hex stays", 3, 1, "a_x000d_b"},
        {"rich shared string without phonetic text", 4, 1, "rich"},
        {"error value", 5, 1, "#DIV/0!"},
        {"formula string unchanged", 6, 1, "1.50"},
        {"boolean false", 7, 1, "False"},
        {"plain inline", 8, 1, "plain"},
        {"cell without reference", 1, 3, "1"},
        {"next cell without reference", 2, 3, "2"},
    };
    for (const auto& [what, col, row, expected] : cases)
        EXPECT_EQ(s.cellText(col, row), QString::fromUtf8(expected)) << what;
    EXPECT_EQ(f.sheet(1).Name, QStringLiteral("Named"));
    EXPECT_EQ(f.sheet(1).cellText(2, 2), QStringLiteral("7"));
}

TEST(XlsxReader, OtherProducers)
{
    for (const char* name : {"lo_records.xlsx", "gnumeric_records.xlsx", "openpyxl_writeonly.xlsx"}) {
        TXlsxFile f;
        loadXlsx(f, name);
        ASSERT_GE(f.sheetCount(), 1) << name;
        const TXlsxWorkSheet& s = f.sheet(0);
        EXPECT_EQ(s.cellText(1, 1), QStringLiteral("FARM")) << name;
        EXPECT_EQ(s.cellText(2, 2), QStringLiteral("1001")) << name;
        EXPECT_EQ(s.cellText(3, 2), QStringLiteral("20.5")) << name;
    }
}

TEST(XlsxReader, NotAWorkbookHasNoSheets)
{
    TXlsxFile f;
    // A file that is not a ZIP does not make load throw; it leaves 0 sheets. Only the later lookup
    // throws, even for an empty name.
    f.setFileName(QStringLiteral(VACCORA_ZIPDOC_FIXTURES "/not_a_zip.xlsx"));
    f.load();
    EXPECT_EQ(f.sheetCount(), 0);
    EXPECT_EQ(zipDocErrorOf([&] { f.sheetByName(QString()); }), QStringLiteral("Sheets Count must be > 0!"));
    TXlsxFile bomb;
    // Here load itself throws, and the message names the xl/workbook.xml part.
    bomb.setFileName(QStringLiteral(VACCORA_ZIPDOC_FIXTURES "/bomb.xlsx"));
    EXPECT_TRUE(zipDocErrorOf([&] { bomb.load(); }).contains(QStringLiteral("xl/workbook.xml")));
}

namespace {
// Collects up to limit positions of one map entry, each as sheet name, sheet number (0 written as
// nothing), colon, column and row. For example, [:2]B2 gives 2:2,2 and a bare A1 gives :1,1. The
// limit stops open ranges long before their far end.
QStringList positions(const char* entry, int skipRows = 0, int skipCols = 0, int limit = 8)
{
    TXlsxMapItem item(QString::fromLatin1(entry), skipRows, skipCols);
    QStringList out;
    TXlsxMapPosition p;
    while (out.size() < limit && item.next(p))
        out << QStringLiteral("%1%2:%3,%4")
                   .arg(p.SheetName)
                   .arg(p.SheetNumber ? QString::number(p.SheetNumber) : QString())
                   .arg(p.Col)
                   .arg(p.Row);
    return out;
}
}  // namespace

TEST(XlsxMap, Notation)
{
    // Each case is a description, entry, rows to skip, columns to skip, and the first three
    // positions joined with |. A1-C3 is read along row 1 only. Skipping 1 row moves A1-COLFINISH
    // to start at row 2 but leaves C5 alone. Skipping 5 carries A1-A2 past its end, so only D4
    // remains.
    const std::tuple<const char*, const char*, int, int, const char*> cases[] = {
        {"single cell", "F=C5", 0, 0, ":3,5"},
        {"down", "F=B2-B4", 0, 0, ":2,2|:2,3|:2,4"},
        {"up", "F=B4-B2", 0, 0, ":2,4|:2,3|:2,2"},
        {"right along the first row", "F=A1-C3", 0, 0, ":1,1|:2,1|:3,1"},
        {"left", "F=C1-A1", 0, 0, ":3,1|:2,1|:1,1"},
        {"bare column from row 1 down", "F=B", 0, 0, ":2,1|:2,2|:2,3"},
        {"B-COLFINISH is one cell", "F=B-COLFINISH", 0, 0, ":2,1048576"},
        {"3-ROWFINISH starts at column 3", "F=3-ROWFINISH", 0, 0, ":3,3|:4,3|:5,3"},
        {"keywords in any case", "F=a1-colfinish", 0, 0, ""},
        {"sheet name and number", "F=[Data]A1;[:2]B2", 0, 0, "Data:1,1|2:2,2"},
        {"skip shortens the first range only", "F=A1-COLFINISH;C5", 1, 0, ":1,2|:1,3|:1,4"},
        {"skip leaves single cells", "F=C5;A1-A2", 1, 0, ":3,5|:1,1|:1,2"},
        {"skip columns on a right range", "F=A1-C1", 0, 2, ":3,1"},
        {"a skipped range past its end is dropped", "F=A1-A2;D4", 5, 0, ":4,4"},
    };
    for (const auto& [what, entry, skipRows, skipCols, expected] : cases) {
        // Only one case expects an error, so its message is written with that entry; another error
        // case would need its own message.
        if (QByteArray(expected).isEmpty()) {
            EXPECT_EQ(zipDocErrorOf([&] { positions(entry, skipRows, skipCols); }),
                      QStringLiteral("Map value a1-colfinish is not valid"))
                << what;
            continue;
        }
        EXPECT_EQ(positions(entry, skipRows, skipCols, 3).join(QLatin1Char('|')), QString::fromLatin1(expected))
            << what;
    }
}

// The range maps of the XLS source read the sheets of XLSX and ODS files
// alike: the same records, open ends resolved from each sheet's data.
TEST(SheetBook, RangeMapsOverXlsxAndOdsSheets)
{
    // The same records are loaded from XLSX and from ODS and filled into two TSheetBook objects,
    // so every map must give identical values from either.
    TXlsxFile x;
    loadXlsx(x, "ku_records.xlsx");
    TODSFile o;
    o.setFileName(odsFixture("ku_records.ods"));
    o.load();
    TSheetBook xb, ob;
    x.fillBook(xb, QString());
    o.fillBook(ob);
    // Open ends resolve against each sheet's data. A2-COLFINISH stops at A4, the last filled row.
    // 4-ROWSTART runs back from D4 to A4, giving Cilka|30|31.1.2013|12. COLFINISH-C3 runs up from
    // C4.
    const std::pair<const char*, const char*> cases[] = {
        {"A2-COLFINISH", "3|3|12"},
        {"[records]D-COLFINISH", "DOJNICE|Alma|Běla|Cilka"},
        {"[:1]COLFINISH-C3", "30|19.25"},
        {"1-ROWFINISH", "FARMA|DATUM|DOJIVOST|DOJNICE"},
        {"4-ROWSTART", "Cilka|30|31.1.2013|12"},
    };
    for (const TSheetBook* book : {&xb, &ob}) {
        // A TMapRow's values are numbered from 1 to Total.
        TMapRowList list(book, 0, 0);
        for (const auto& [map, values] : cases) {
            const TMapRow& row = list.Add(QString::fromUtf8(map));
            QStringList got;
            for (int k = 1; k <= row.Total; ++k) got << row.Value(k);
            EXPECT_EQ(got.join(u'|'), QString::fromUtf8(values)) << map << (book == &xb ? " xlsx" : " ods");
        }
    }
    TMapRowList list(&xb, 0, 0);
    // An unknown sheet name makes Add throw ExlsError rather than give an empty row.
    EXPECT_THROW(list.Add(QStringLiteral("[Nope]A1")), ExlsError);
}

// The wizard edits XLSX maps as XLS ranges; what it writes reads back with
// the same meaning in the XLSX notation, and the XLSX texts become ranges.
TEST(XlsxMap, RangesOfTheRangeEditorAndBack)
{
    TXlsxFile x;
    loadXlsx(x, "ku_records.xlsx");
    TSheetBook book;
    x.fillBook(book, QString());
    // Each pair is an XLS range and the XLSX text written for it against this book. Open ends are
    // fixed from the data: column B ends at row 4, so B-COLSTART becomes B4-B1. A known sheet
    // takes its own spelling, and an unknown one is written in capitals.
    const std::pair<const char*, const char*> written[] = {
        {"[records]B2-B4", "[Records]B2-B4;"},
        {"B-COLFINISH", "B1-COLFINISH;"},
        {"B3-COLFINISH", "B3-COLFINISH;"},
        {"B-COLSTART", "B4-B1;"},  // backwards: from the last row with data
        {"COLFINISH-B2", "B4-B2;"},
        {"B3-COLSTART", "B3-B1;"},
        {"3-ROWFINISH", "A3-ROWFINISH;"},  // a row from its first cell, not from column 3
        {"3-ROWSTART", "D3-A3;"},
        {"[:1]C2;D4", "[:1]C2;D4;"},
        {"[Nope]E9-E7", "[NOPE]E9-E7;"},
    };
    for (const auto& [xls, xlsx] : written)
        EXPECT_EQ(xlsxMapText(xlsParseMap(QString::fromUtf8(xls)), book), QString::fromUtf8(xlsx)) << xls;
    // Reading back, a bare column starts at row 1, a row range starts at its stated column,
    // B-COLFINISH stays the single cell B1048576, and an empty text gives no ranges.
    const std::pair<const char*, const char*> read[] = {
        {"B", "B1-COLFINISH;"},
        {"[Records]B2-B4;C5", "[Records]B2-B4;C5;"},
        {"3-ROWFINISH", "C3-ROWFINISH;"},
        {"COLFINISH-B3", "COLFINISH-B3;"},
        {"B-COLFINISH", "B1048576;"},
        {"[:2]A1-C5", "[:2]A1-C1;"},  // a block is read along its first row
        {"", ""},
    };
    for (const auto& [xlsx, xls] : read)
        EXPECT_EQ(xlsMapText(xlsxMapRanges(QString::fromUtf8(xlsx))), QString::fromUtf8(xls)) << xlsx;
    // what the wizard writes, the source reads position by position as meant
    TXlsxMapItem item(QStringLiteral("F=") + xlsxMapText(xlsParseMap(QStringLiteral("COLFINISH-B2")), book), 0, 0);
    TXlsxMapPosition p;
    QStringList cells;
    while (item.next(p)) cells << xlsColumnLetters(p.Col) + QString::number(p.Row);
    EXPECT_EQ(cells.join(u','), QStringLiteral("B4,B3,B2"));
}

TEST(OdsReader, RepeatsSpansAndTrailingRows)
{
    // Both settings load the same file. Only cells covered by a column or row span differ: they
    // are empty when NotExpandMergedValue is true and copy the span's value when it is false.
    for (const bool notExpand : {true, false}) {
        TODSFile f;
        f.NotExpandMergedValue = notExpand;
        f.setFileName(odsFixture("odfpy_cases.ods"));
        f.load();
        ASSERT_EQ(f.sheetCount(), 2);
        TODSSpreadSheet* s = f.sheetByName(QStringLiteral("records"));
        ASSERT_NE(s, nullptr);
        // the million repeated empty rows at the end are not expanded
        EXPECT_EQ(s->rowCount(), 12);
        // Rows here reach index 11, the last of the 12 kept.
        const std::tuple<const char*, int, int, const char*> cases[] = {
            {"header", 0, 0, "FARM"},
            {"repeated row 1", 0, 2, "X"},
            {"repeated row 3", 0, 4, "X"},
            {"span's first cell", 0, 5, "Y"},
            {"span's second cell", 1, 5, notExpand ? "" : "Y"},
            {"after the covered cell", 2, 5, "after span"},
            {"empty rows in the middle", 0, 6, ""},
            {"run of spaces adds nothing", 0, 8, "a b"},
            {"span element keeps the text before it", 1, 8, "bold word"},
            {"paragraphs", 2, 8, "first\nsecond"},
            {"repeated cell", 1, 9, "R"},
            {"after the repeated cell", 2, 9, "end"},
            {"row span, first row", 0, 10, "tall"},
            {"row span, covered row", 0, 11, notExpand ? "" : "tall"},
            {"cell after the row span stays in its row", 1, 10, "m1"},
            {"next row", 1, 11, "m2"},
        };
        for (const auto& [what, col, row, expected] : cases)
            EXPECT_EQ(s->text(col, row), QString::fromUtf8(expected)) << what << (notExpand ? " (not expanded)" : "");
    }
}

TEST(OdsReader, OtherProducersAndErrors)
{
    for (const char* name : {"lo_records.ods", "gnumeric_records.ods"}) {
        TODSFile f;
        f.setFileName(odsFixture(name));
        f.load();
        ASSERT_GE(f.sheetCount(), 1) << name;
        const TODSSpreadSheet& s = f.sheet(0);
        EXPECT_EQ(s.text(0, 0), QStringLiteral("FARM")) << name;
        EXPECT_EQ(s.text(2, 2), QStringLiteral("18.25")) << name;
        EXPECT_EQ(s.rowCount(), 4) << name;
    }
    // Letters count in base 26 from A = 1: AA = 26 + 1 = 27 and AAA = 676 + 26 + 1 = 703. A
    // lower-case letter gives 0.
    EXPECT_EQ(gridColumnNumber(QStringLiteral("AA")), 27);
    EXPECT_EQ(gridColumnNumber(QStringLiteral("AAA")), 703);
    EXPECT_EQ(gridColumnNumber(QStringLiteral("b")), 0);

    // a workbook of another kind has no content.xml; a text document has no spreadsheet
    TODSFile other;
    other.setFileName(xlsxFixture("lo_records.xlsx"));
    EXPECT_EQ(zipDocErrorOf([&] { other.load(); }),
              QStringLiteral("The part content.xml is missing from the document"));
    other.setFileName(QStringLiteral(VACCORA_ODT_FIXTURES "/odfpy_no_tables.odt"));
    EXPECT_EQ(zipDocErrorOf([&] { other.load(); }), QStringLiteral("No spreadsheets were found"));
}
