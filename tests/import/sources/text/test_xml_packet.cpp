// TXMLFile: data packets and desktop-database exports (tests/fixtures/xml,
// written out by make_fixtures.py since no tool writes these shapes).
#include "import/sources/text/XmlPacket.h"

#include "DocTestPrint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kDir = QStringLiteral(VACCORA_XML_FIXTURES);

// Every row as "name=value" pairs of its decoded attributes.
QStringList rowsOf(const TXMLFile& f)
{
    QStringList rows;
    for (int i = 0; i < f.RowCount(); ++i) {
        QStringList pairs;
        // Attribute names are raw bytes read as UTF-8, while values are decoded through f.Value;
        // the pairs keep the tag's own attribute order, and the rows are joined with ';'.
        for (const auto& [n, v] : f.Row(i)->Attributes) pairs << QString::fromUtf8(n) + u'=' + f.Value(v);
        rows << pairs.join(u';');
    }
    return rows;
}

// Gives the message of an EDocReadError thrown by Parse, or "no error" when Parse returns; errors
// of any other type pass on to the test.
QString parseError(const QByteArray& text)
{
    TXMLFile f;
    f.LoadBytes(text);
    try {
        f.Parse();
    } catch (const EDocReadError& e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

// The second row has no SB at all, so a missing attribute is left out of the row rather than shown
// with an empty value.
const QStringList kPacketRows = {
    "FARM=3;NAME=Žofie < Bára;SB=120",
    "FARM=12;NAME=\"Kvěča\"",
    "FARM=147;NAME=Růžena II;SB=80",
};

}  // namespace

TEST(XmlPacket, DataPacketInTreeAndStreamingModes)
{
    // The UTF-16 file must give the same rows as the UTF-8 one, and both report "UTF-8" as the
    // declaration's encoding.
    for (const char* name : {"packet.xml", "packet_utf16.xml"}) {
        SCOPED_TRACE(name);
        TXMLFile f(kDir + u'/' + QLatin1String(name));
        f.LoadText();
        f.Parse();
        ASSERT_EQ(f.FieldCount(), 3);
        EXPECT_EQ(f.FieldName(1), QStringLiteral("NAME"));
        EXPECT_EQ(rowsOf(f), kPacketRows);
        EXPECT_EQ(f.Declaration().Attribute("encoding"), QByteArray("UTF-8"));
        // Asking a row for an attribute it lacks gives a null QByteArray.
        EXPECT_TRUE(f.Row(1)->Attribute("SB").isNull());

        // A second object reads the same file by streaming, with BeginStream and then NextRow
        // until it returns false, and no Parse call at all.
        TXMLFile s(kDir + u'/' + QLatin1String(name));
        s.LoadText();
        EXPECT_EQ(s.BeginStream(), 3);
        QStringList streamed;
        TXMLTag row;
        while (s.NextRow(row)) {
            QStringList pairs;
            for (const auto& [n, v] : row.Attributes) pairs << QString::fromUtf8(n) + u'=' + s.Value(v);
            streamed << pairs.join(u';');
        }
        EXPECT_EQ(streamed, kPacketRows);
    }
}

TEST(XmlPacket, FieldListOnly)
{
    TXMLFile f(kDir + QStringLiteral("/packet.xml"));
    f.LoadText();
    // Parse(true) reads the field list and stops there, so the file's rows are never loaded.
    f.Parse(true);
    EXPECT_EQ(f.FieldCount(), 3);
    EXPECT_EQ(f.RowCount(), 0);
}

TEST(XmlPacket, ParserMessages)
{
    const QByteArray decl = "<?xml version=\"1.0\"?>";
    struct TCase {
        QByteArray Text;
        QString Error;
    };
    // Positions count bytes from 1 at the start of the text. The declaration is 21 bytes long, so
    // "<1A/>" fails at 23, and an unfinished "<A" reports its '<' at 22. Closing tags must match
    // case, as the "</row>" case shows, and leading blanks before the declaration are allowed.
    const std::vector<TCase> cases = {
        {" \r\n\t" + decl + "<DATAPACKET/>", "no error"},
        {"x" + decl, "Unexpected symbol x at position 1"},
        {"<DATAPACKET/>", "XML header failed"},
        {"<?xml encoding=\"UTF-8\"?>", "Version attribute expected but encoding found"},
        {"<?xml version='1.0' foo=\"1\"?>", "Unexpected attriute name foo"},
        {"<?xml version=\"1.0\" encoding=\"a\" encoding=\"b\"?>", "Attribute encoding duplicates"},
        {"<?xml version=\"1.0\" =\"1\"?>", "Unexpected symbol = at position 21"},
        {decl + "<A><!-- c --></A>", "Unexpected symbol ! at position 26"},
        {decl + "<A>text</A>", "Unexpected symbol t at position 25"},
        {decl + "<ROW></row>", "/row - corresponding tag not found"},
        {decl + "</ROW>", "/ROW - corresponding tag not found"},
        {decl + "<1A/>", "Unexpected symbol 1 at position 23"},
        {decl + "<A", "Unexpected symbol < at position 22"},
    };
    for (const TCase& c : cases) EXPECT_EQ(parseError(c.Text), c.Error) << c.Text.constData();
}

TEST(XmlPacket, TagShapes)
{
    TXMLFile f;
    f.LoadBytes("<?xml version=\"1.0\"?><DATAPACKET><ROWDATA><ROW A='1' B=\"2\"/><ROW B=\"x y\"></ROW>"
                "<ROW/></ROWDATA><ROWDATA><ROW C=\"3\"/></ROWDATA></DATAPACKET>");
    f.Parse();
    // the last ROWDATA holds the rows
    ASSERT_EQ(f.RowCount(), 1);
    EXPECT_EQ(f.Row(0)->Attribute("C"), QByteArray("3"));
    // Tags()[0] is DATAPACKET and its first child is the first ROWDATA, whose three ROW tags stay
    // in the tree: self-closing, opened and closed, and without attributes.
    const TXMLTag* first = f.Tags()[0]->Children[0].get();
    ASSERT_EQ(first->Children.size(), 3u);
    // single quotes are not read in a tag
    EXPECT_TRUE(first->Children[0]->Attribute("A").isNull());
    EXPECT_EQ(first->Children[1]->Attribute("B"), QByteArray("x y"));
    EXPECT_EQ(first->Children[2]->Name, QByteArray("ROW"));

    // streaming reads the same rows
    TXMLFile s;
    s.LoadBytes("<?xml version=\"1.0\"?><DATAPACKET><ROWDATA><ROW A=\"1\"/></ROWDATA><ROWDATA><ROW C=\"3\"/>"
                "</ROWDATA></DATAPACKET>");
    // Streaming also skips the first ROWDATA, so NextRow gives only the ROW of the second one.
    EXPECT_EQ(s.BeginStream(), 1);
    TXMLTag row;
    ASSERT_TRUE(s.NextRow(row));
    EXPECT_EQ(row.Attribute("C"), QByteArray("3"));
    EXPECT_FALSE(s.NextRow(row));

    // no DATAPACKET/ROWDATA: no rows, no error
    TXMLFile none;
    none.LoadBytes("<?xml version=\"1.0\"?><OTHER/>");
    none.Parse();
    EXPECT_EQ(none.RowCount(), 0);
}

TEST(XmlPacket, DesktopDatabaseExport)
{
    const QStringList rows = {
        "FARM=3;TDAY=2023-05-17T00:00:00;NAME=Žofie",
        "FARM=12;TDAY=2023-06-01T06:30:00",
        "FARM=147;TDAY=2023-07-02T00:00:00;NAME=Bára & Co",
    };
    struct TCase {
        const char* File;
        QStringList Types;
    };
    for (const TCase& c : {TCase {"access.xml", {"int", "datetime", "nvarchar"}},
                           TCase {"access_noschema.xml", {"varchar", "varchar", "varchar"}}}) {
        SCOPED_TRACE(c.File);
        // With xtAccess, field types come from the export's schema; without a schema, every field
        // is read as varchar.
        TXMLFile f(kDir + u'/' + QLatin1String(c.File), xtAccess);
        f.LoadText();
        f.Parse();
        QStringList names, types;
        for (int i = 0; i < f.FieldCount(); ++i) {
            names << f.FieldName(i);
            types << QString::fromUtf8(f.Field(i)->Attribute("FieldType"));
            // The FieldClass value holds the double quote characters themselves.
            EXPECT_EQ(f.Field(i)->Attribute("FieldClass"), QByteArray("\"TField\""));
        }
        EXPECT_EQ(names, (QStringList {"FARM", "TDAY", "NAME"}));
        EXPECT_EQ(types, c.Types);
        // a record without its last field stays a row of its own
        EXPECT_EQ(rowsOf(f), rows);
    }

    QTemporaryDir dir;
    QFile x(dir.filePath("lost.xml"));
    x.open(QIODevice::WriteOnly);
    x.write("<?xml version=\"1.0\"?><dataroot xsi:noNamespaceSchemaLocation=\"gone.xsd\"></dataroot>");
    x.close();
    TXMLFile f(dir.filePath("lost.xml"), xtAccess);
    f.LoadText();
    try {
        f.Parse();
        ADD_FAILURE() << "no error";
    } catch (const EDocReadError& e) {
        // The schema named in the file is looked up beside the XML file, and the message gives its
        // full path within that folder.
        EXPECT_EQ(e.message(), QStringLiteral("Schema file %1 not found!").arg(dir.filePath("gone.xsd")));
    }
}

TEST(XmlPacket, LoadErrors)
{
    TXMLFile f;
    try {
        f.LoadText();
        ADD_FAILURE();
    } catch (const EDocReadError& e) {
        // LoadText with no file name fails before any file is touched, and FileName can be set on
        // the same object afterwards to try again.
        EXPECT_EQ(e.message(), QStringLiteral("File name is not defined"));
    }
    f.FileName = QStringLiteral("/nonexistent/x.xml");
    try {
        f.LoadText();
        ADD_FAILURE();
    } catch (const EDocReadError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File /nonexistent/x.xml not found"));
    }
}
