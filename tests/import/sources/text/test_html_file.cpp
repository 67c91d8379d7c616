// THTMLFile: a page saved by LibreOffice Calc (tests/fixtures/html) and
// hand-written pages for the table shapes and encodings.
#include "import/sources/text/HtmlFile.h"

#include "DocTestPrint.h"

#include <gtest/gtest.h>

namespace {

// Fixture folder is set at build time; each test appends a file name to it.
const QString kDir = QStringLiteral(VACCORA_HTML_FIXTURES);

// Flattens a parsed table into one string per row, with cells joined by '|', so a whole table can
// be compared as a QStringList. Newlines and tabs inside a cell stay in its text, as in
// "out\ni1\ti2\ni3".
QStringList rowsOf(const THTMLTable& t)
{
    QStringList rows;
    for (const THTMLRow& r : t.Rows) {
        QStringList cells;
        for (const THTMLCell& c : r.Cells) cells << c.Text;
        rows << cells.join(u'|');
    }
    return rows;
}

}  // namespace

TEST(HtmlFile, LibreOfficePage)
{
    THTMLFile f;
    f.FileName = kDir + QStringLiteral("/lo_records.html");
    f.Load();
    ASSERT_TRUE(f.Loaded());
    ASSERT_EQ(f.Tables.size(), 1u);
    // The commas in "Růžena, II" stay inside one cell, because '|' is the joiner. Dates and
    // decimals come through as text exactly as the page shows them.
    EXPECT_EQ(rowsOf(f.Tables[0]), (QStringList {"FARM|DATE|NAME|MILK", "3|17.05.2023|Žofie|28.5",
                                                 "12|01.06.2023|Bára Nová|31.25", "147|02.07.2023|Růžena, II|7"}));
}

TEST(HtmlFile, TablesRowsAndRenderedText)
{
    const QByteArray page = "<html><head><title>t</title><style>td{color:red}</style></head><body>\n"
                            "<table><tfoot><tr><td>foot</td></tr></tfoot><thead><tr><th>A</th><th>B</th></tr></thead>\n"
                            "<tbody><tr><td colspan=2>span</td><td>after</td></tr>\n"
                            "<tr><td>  a   b\n c </td><td>x<br>y</td><td><p>p1</p><p>p2</p></td></tr>\n"
                            "<tr><td>&amp;&lt;&nbsp;&#269;</td><td>out<table><tr><td>i1</td><td>i2</td></"
                            "tr><tr><td>i3</td></tr></table></td>"
                            "<td><script>var x;</script>  </td></tr>\n"
                            "</tbody></table>\n"
                            "<table><tr><td>second</td></tr></table></body></html>";
    THTMLFile f;
    f.LoadBytes(page);
    // Three tables: the outer table, the table nested in one of its cells, and the last table. The
    // title and style blocks give no table.
    ASSERT_EQ(f.Tables.size(), 3u);
    // The tfoot row is written first in the page but comes last. colspan adds no empty cell
    // ("span|after"). Runs of white space collapse to one blank. br gives a newline, and two
    // paragraphs give a blank line between them. Entities decode, with &nbsp; kept as U+00A0. The
    // nested table is rendered into its outer cell (tab between cells, newline between rows). The
    // script-only cell is empty, hence the trailing '|'.
    EXPECT_EQ(rowsOf(f.Tables[0]), (QStringList {"A|B", "span|after", "a b c|x\ny|p1\n\np2",
                                                 QStringLiteral("&<\u00A0č|out\ni1\ti2\ni3|"), "foot"}));
    // The nested table is also listed on its own, after the outer table that holds it.
    EXPECT_EQ(rowsOf(f.Tables[1]), (QStringList {"i1|i2", "i3"}));
    EXPECT_EQ(rowsOf(f.Tables[2]), QStringList {"second"});
}

TEST(HtmlFile, Encodings)
{
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        int Fallback;
    };
    // These bytes are expected to decode to the same text as expected only under windows-1250. The
    // cases differ in how that code page, or another encoding, is made known.
    const QByteArray cp1250 = "<table><tr><td>\x8Elu\x9Dou\xE8k\xFD</td></tr></table>";
    const QString expected = QStringLiteral("Žluťoučký");
    QByteArray utf16 = "\xFF\xFE";
    for (QChar c : QStringLiteral("<table><tr><td>Žluťoučký</td></tr></table>"))
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    // Fallback is the code page used when the bytes carry no charset or mark. The "utf-8 without
    // meta" case passes 1250 yet expects the UTF-8 reading, so valid UTF-8 is preferred over the
    // fallback.
    const std::vector<TCase> cases = {
        {"meta charset", "<meta charset=\"windows-1250\">" + cp1250, 0},
        {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\">" + cp1250, 0},
        {"fallback code page", cp1250, 1250},
        {"utf-8 without meta", "<table><tr><td>Žluťoučký</td></tr></table>", 1250},
        {"utf-8 mark", "\xEF\xBB\xBF<table><tr><td>Žluťoučký</td></tr></table>", 1250},
        {"utf-16 mark", utf16, 0},
    };
    for (const TCase& c : cases) {
        THTMLFile f;
        f.LoadBytes(c.Bytes, c.Fallback);
        ASSERT_EQ(f.Tables.size(), 1u) << c.Name;
        EXPECT_EQ(f.Tables[0].Rows[0].Cells[0].Text, expected) << c.Name;
    }
}

TEST(HtmlFile, LoadErrors)
{
    THTMLFile f;
    // ADD_FAILURE only records the failure, so the test still goes on to the second check if Load
    // returns normally.
    try {
        f.Load();
        ADD_FAILURE();
    } catch (const EDocReadError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File name is not defined"));
    }
    // The missing-file message quotes the path exactly as it was set.
    f.FileName = QStringLiteral("/nonexistent/p.html");
    try {
        f.Load();
        ADD_FAILURE();
    } catch (const EDocReadError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File /nonexistent/p.html not found"));
    }
}
