// TXMLDocFile over documents written by python3-lxml (tests/fixtures/xml).
#include "import/sources/text/XmlDocFile.h"

#include "DocTestPrint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Fixture folder given by the build through VACCORA_XML_FIXTURES; each case appends one file name
// to it.
const QString kDir = QStringLiteral(VACCORA_XML_FIXTURES);

// The table as rows of cells joined by '|'.
QStringList tableOf(const TXMLDocFile& f)
{
    QStringList rows;
    // Row 0 is the header row of column names, so RowCount() counts the nodes plus one. Cell()
    // takes the column first and the row second.
    for (int r = 0; r < f.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < f.ColCount(); ++c) cells << f.Cell(c, r);
        rows << cells.join(u'|');
    }
    return rows;
}

// Only EDocReadError is caught, so any other exception still fails the test. A call that throws
// nothing yields "no error", which lets a check tell success apart from a message.
QString message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDocReadError& e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

}  // namespace

TEST(XmlDocFile, TablesOfAttributesAndSubNodes)
{
    struct TCase {
        QString File;
        QString XPath;
        TXMLDataLocation Location;
        QStringList Table;
    };
    // The columns after "Node name" and "Text" are attribute names. A node without a given
    // attribute gets an empty cell, and a prefixed element keeps its prefix, as in "v:cow".
    const QStringList herd = {
        "Node name|Text|id|farm|name|extra",
        "cow||1|3|Žofie|",
        "cow||2|12|Bára|x",
        "cow|loose text||147||",
        "v:cow||4|||",
    };
    // Selecting an attribute gives one row named after the attribute, with its value as Text. An
    // empty expression leaves only the header. With tlSubNodes, child elements become columns, and
    // mixed content shows up under "#text" and "#comment".
    const std::vector<TCase> cases = {
        {"herd_attributes.xml", "/herd/*", tlAttributes, herd},
        // text and comment nodes are selected but give no rows
        {"herd_attributes.xml", "/herd/node()", tlAttributes, herd},
        {"herd_utf16.xml", "/herd/*", tlAttributes, herd},
        {"herd_attributes.xml", "//cow[@farm='12']/@name", tlAttributes, {"Node name|Text", "name|Bára"}},
        {"herd_attributes.xml", "", tlAttributes, {"Node name|Text"}},
        {"records_subnodes.xml",
         "//record",
         tlSubNodes,
         {"Node name|Text|FARM|NAME|SB|#text|#comment|PHOTO", "record|3\n    Šárka\n    120|3|Šárka|120|||",
          "record|mixed12b2Jyw6F6ZWs=|12|||mixed|note|obrázek"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.File + u' ' + c.XPath).toStdString());
        TXMLDocFile f;
        f.SetFileName(kDir + u'/' + c.File);
        f.Load();
        // Load() comes first because SetXPath builds the table from the loaded document.
        f.SetDataLocation(c.Location);
        f.SetXPath(c.XPath);
        EXPECT_EQ(tableOf(f), c.Table);
    }
}

TEST(XmlDocFile, CellsBeyondTheTableAreEmpty)
{
    TXMLDocFile f;
    f.SetFileName(kDir + QStringLiteral("/herd_attributes.xml"));
    f.Load();
    f.SetXPath(QStringLiteral("/herd/*"));
    // Five rows here means the header plus four selected elements.
    EXPECT_EQ(f.RowCount(), 5);
    EXPECT_EQ(f.Cell(5, 1), QString());  // "extra" is stored only up to row 2
    EXPECT_EQ(f.Cell(40, 1), QString());
    EXPECT_EQ(f.Cell(0, 40), QString());
    EXPECT_EQ(f.Cell(-1, 0), QString());
    // setting another expression rebuilds the table
    f.SetXPath(QStringLiteral("/herd"));
    // "/herd" gives the header and one row, and the xmlns:v declaration is listed as an attribute
    // column.
    EXPECT_EQ(f.RowCount(), 2);
    EXPECT_EQ(f.ColCount(), 3);  // Node name, Text, xmlns:v
}

TEST(XmlDocFile, ErrorsNameTheirCause)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.xml");
    QFile b(broken);
    b.open(QIODevice::WriteOnly);
    b.write("<?xml version=\"1.0\"?>\n<herd>\n  <cow id=\"1\">\n</herd>\n");
    b.close();

    TXMLDocFile f;
    EXPECT_EQ(message([&] { f.Load(); }), QStringLiteral("File name is not defined"));
    f.SetFileName(dir.filePath("none.xml"));
    EXPECT_EQ(message([&] { f.Load(); }), QStringLiteral("File %1 not found").arg(dir.filePath("none.xml")));
    f.SetFileName(broken);
    const QString m = message([&] { f.Load(); });
    EXPECT_TRUE(m.startsWith(QStringLiteral("File %1 is not well-formed XML: line 4, column").arg(broken)))
        << m.toStdString();
    // A failed load leaves the object unloaded rather than half-filled.
    EXPECT_FALSE(f.Loaded());

    // bytes that are not UTF-8 in a UTF-8 document stop the load (libxml2's
    // own error) instead of arriving as U+FFFD
    const QString notUtf8 = dir.filePath("cp1250.xml");
    QFile c(notUtf8);
    c.open(QIODevice::WriteOnly);
    // The name attribute holds raw bytes that do not form valid UTF-8 sequences, although the
    // declaration says UTF-8.
    c.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<herd>\n  <cow name=\"\xC8"
            "ern\xE1\"/>\n</herd>\n");
    c.close();
    f.SetFileName(notUtf8);
    const QString u = message([&] { f.Load(); });
    EXPECT_TRUE(u.startsWith(QStringLiteral("File %1 is not well-formed XML: line 3, column").arg(notUtf8)))
        << u.toStdString();
    EXPECT_TRUE(u.contains(QStringLiteral("UTF-8"))) << u.toStdString();
    EXPECT_FALSE(f.Loaded());

    // A good file is loaded again so that expression errors are checked apart from load errors.
    f.SetFileName(kDir + QStringLiteral("/herd_attributes.xml"));
    f.Load();
    const QString x = message([&] { f.SetXPath(QStringLiteral("//cow[")); });
    EXPECT_EQ(x, QStringLiteral("XPath expression \"//cow[\" is invalid: Invalid expression"));
    // The expression parses but yields a number, so it is refused because it selects no nodes.
    EXPECT_EQ(message([&] { f.SetXPath(QStringLiteral("count(//cow)")); }),
              QStringLiteral("XPath expression \"count(//cow)\" is invalid: it does not select nodes"));
}
