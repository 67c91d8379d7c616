// DOCX and ODT table readers over documents of python-docx, odfpy and
// LibreOffice Writer: paragraphs and runs, spans, vertical merges, nested
// tables, pictures, ODT repeats, spans, sub-tables and text pieces.
#include "import/sources/text/DocxFile.h"
#include "import/sources/text/OdtFile.h"
#include "tests/import/sources/zipdoc/ZipDocTest.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

QString docxFixture(const char* name) { return QStringLiteral(VACCORA_DOCX_FIXTURES "/") + QLatin1String(name); }
QString odtFixture(const char* name) { return QStringLiteral(VACCORA_ODT_FIXTURES "/") + QLatin1String(name); }

}  // namespace

TEST(DocxReader, CellsSpansMergesAndNestedTables)
{
    // Every check runs twice, once with NeedFillMerge off and once on, and the flag is set before
    // load(). Filling changes only the grid positions covered by a gridSpan or a vMerge
    // continuation, which then take the text of the cell they are merged with instead of an empty
    // string.
    for (const bool fill : {false, true}) {
        TDocxFile f;
        f.NeedFillMerge = fill;
        f.setFileName(docxFixture("python_docx_cases.docx"));
        f.load();
        // The nested table is counted as a table of its own, numbered after the table that holds
        // it, so the document gives three tables.
        ASSERT_EQ(f.Tables.size(), 3u);
        const TDocxTable& t = f.Tables[0];
        ASSERT_EQ(t.rowCount(), 3);
        // Each tuple holds a label for the failure message, the row, the position passed to
        // text(), and the expected UTF-8 text.
        const std::tuple<const char*, int, int, const char*> cases[] = {
            {"two paragraphs joined by CR", 0, 1, "a\rb"},
            {"two runs", 0, 2, "xy"},
            {"gridSpan first position", 1, 1, "wide"},
            {"gridSpan second position", 1, 2, fill ? "wide" : ""},
            {"cell after the span", 1, 3, "tall"},
            {"vMerge continuation", 2, 3, fill ? "tall" : ""},
            {"cell holding a nested table has none of its text", 2, 2, ""},
        };
        for (const auto& [what, row, pos, expected] : cases)
            EXPECT_EQ(t.text(row, pos), QString::fromUtf8(expected)) << what << (fill ? " (fill)" : "");
        // Row 1 stores three cells whether filling is on or off, so NeedFillMerge changes what
        // text() answers, not how many cells a row keeps.
        EXPECT_EQ(t.Rows[1].size(), 3u);
        // the nested table has its own, later number
        EXPECT_EQ(f.Tables[1].text(0, 1), QStringLiteral("in1"));
        EXPECT_EQ(f.Tables[1].text(0, 2), QStringLiteral("in2"));
        // a picture cell holds the image bytes in Base64
        const TDocxCell& pic = f.Tables[2].Rows[1][1];
        // The image bytes are checked by decoding the Base64 text and looking for the PNG file
        // signature at its start.
        EXPECT_TRUE(pic.Picture);
        EXPECT_TRUE(QByteArray::fromBase64(pic.Text.toLatin1()).startsWith("\x89PNG"));
        // text(1, 1) gives the plain value "3" while Rows[1][1] is the picture cell, so the Rows
        // indexes and the positions of text() do not name the same cell.
        EXPECT_EQ(f.Tables[2].text(1, 1), QStringLiteral("3"));
    }
}

TEST(DocxReader, LibreOfficeDocumentAndNonDocuments)
{
    TDocxFile f;
    f.setFileName(docxFixture("lo_records.docx"));
    f.load();
    ASSERT_EQ(f.Tables.size(), 1u);
    EXPECT_EQ(f.Tables[0].rowCount(), 3);
    EXPECT_EQ(f.Tables[0].text(2, 3), QStringLiteral("18.25"));
    // Row 5 lies past the table's three rows, and text() answers with an empty string there rather
    // than failing.
    EXPECT_EQ(f.Tables[0].text(5, 1), QString());

    // an archive without word/document.xml has no tables
    TDocxFile other;
    other.setFileName(odtFixture("lo_records.odt"));
    // load() raises no error for an ODT archive; the DOCX reader just finds nothing to read in it.
    other.load();
    EXPECT_TRUE(other.Tables.empty());
}

TEST(OdtReader, RepeatsSpansPiecesAndSubTables)
{
    TODTFile f;
    f.setFileName(odtFixture("odfpy_cases.odt"));
    f.load();
    ASSERT_EQ(f.Tables.size(), 2u);
    // tableByName finds a table by its name and gives a null pointer when none has it, hence the
    // ASSERT before t is used.
    TODTTable* t = f.tableByName(QStringLiteral("table1"));
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->Complex);
    EXPECT_EQ(t->RowCount, 5);
    EXPECT_EQ(t->ColCount, 3);
    const std::tuple<const char*, int, int, const char*> cases[] = {
        {"header", 0, 0, "H1"},
        {"bold word gives three pieces", 0, 1, "a \r\nbold\r\n c"},
        {"repeated cell", 1, 1, "two"},
        {"repeated cell's copy", 2, 1, "two"},
        {"repeated row", 0, 2, "rep"},
        {"repeated row's copy", 2, 3, "y"},
        {"span's top-left", 0, 4, "span"},
        {"covered cell", 1, 4, ""},
        {"after the covered cell", 2, 4, "z"},
    };
    // TODTTable::text takes the column first and the row second, the reverse of TDocxTable::text.
    for (const auto& [what, col, row, expected] : cases)
        EXPECT_EQ(t->text(col, row), QString::fromUtf8(expected)) << what;

    TODTTable* c = f.tableByName(QStringLiteral("COMPLEX"));
    ASSERT_NE(c, nullptr);
    // The sub-table's cells are laid into the outer grid: s1 and s2 take columns 1 and 2 of row 0,
    // s3 row 1, and "right" moves out to column 3.
    EXPECT_TRUE(c->Complex);
    const std::tuple<const char*, int, int, const char*> sub[] = {
        {"left of the sub-table", 0, 0, "left"}, {"sub-table top-left", 1, 0, "s1"},
        {"sub-table top-right", 2, 0, "s2"},     {"sub-table second row", 1, 1, "s3"},
        {"after the sub-table", 3, 0, "right"},  {"next row starts below the sub-table", 0, 2, "next"},
    };
    for (const auto& [what, col, row, expected] : sub)
        EXPECT_EQ(c->text(col, row), QString::fromUtf8(expected)) << what;
    // The sub-table's second row adds a row to the outer table, so the row after it is row 2 and
    // RowCount is 3.
    EXPECT_EQ(c->RowCount, 3);
}

TEST(OdtReader, LibreOfficeDocumentAndErrors)
{
    TODTFile f;
    f.setFileName(odtFixture("lo_records.odt"));
    f.load();
    ASSERT_EQ(f.Tables.size(), 1u);
    EXPECT_EQ(f.Tables[0].RowCount, 3);
    EXPECT_EQ(f.Tables[0].text(2, 2), QStringLiteral("18.25"));

    TODTFile none;
    none.setFileName(odtFixture("odfpy_no_tables.odt"));
    // zipDocErrorOf runs the lambda and gives back the message of the error that load() throws.
    EXPECT_EQ(zipDocErrorOf([&] { none.load(); }), QStringLiteral("No tables were found"));
}
