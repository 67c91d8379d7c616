// The DBF, HTML, XML and XMLDoc sources through the engine into KU of a real
// embedded database, over the reader fixtures.
#include "DocTestPrint.h"

#include "data/DataStore.h"
#include "import/sources/text/DocSources.h"
#include "import/sources/text/ImportDBF.h"
#include "import/sources/text/ImportHTML.h"
#include "import/sources/text/ImportXML.h"
#include "import/sources/text/ImportXMLDoc.h"
#include "tests/support/ImportTestSupport.h"
#include "tests/support/TempDatabaseTest.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Joins the build-time document fixture folder with a path relative to it.
QString fixture(const char* path) { return QStringLiteral(VACCORA_DOC_FIXTURES "/") + QLatin1String(path); }

// Each test writes into KU of a temporary database through one of the document engines, then
// compares rows() or the caught error text.
class ImportDocTest : public TTempDatabaseTest {
protected:
    // Registers the document sources once for the whole suite, before its first test.
    static void SetUpTestSuite() { vaccoraRegisterDocSources(); }

    // ErrorLog is always set, so a row that fails is listed in Errors() while the rest of the file
    // still imports.
    void prepare(TImportEngine& s, const QString& file, const QStringList& map)
    {
        program(s, db, file, map);
        s.ErrorLog = true;
    }

    // FARMA|DATUM|DOJNICE|DOJIVOST|SB per row, NULL as "-".
    QStringList rows()
    {
        TIBQuery q(store->IBDatabase1, store->IBTransaction1);
        q.SQL << QStringLiteral("select FARMA, DATUM, DOJNICE, DOJIVOST, SB from KU order by FARMA, DOJNICE");
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList parts;
            for (int i = 0; i < 5; ++i) {
                const QVariant v = q.Value(i);
                // Invalid and null values both print as "-". A DATE and a TIMESTAMP both print as
                // the ISO date, so rows compare the same whatever the column type.
                parts << (!v.isValid() || v.isNull()           ? QStringLiteral("-")
                          : v.typeId() == QMetaType::QDate     ? v.toDate().toString(Qt::ISODate)
                          : v.typeId() == QMetaType::QDateTime ? v.toDateTime().date().toString(Qt::ISODate)
                                                               : v.toString());
            }
            out << parts.join(u'|');
        }
        return out;
    }

    // Returns the message of the import error, or "no error", so an EXPECT_EQ failure shows what
    // actually happened.
    QString runError(TImportEngine& s)
    {
        try {
            s.Execute();
        } catch (const EImportError& e) {
            return e.Message;
        }
        return QStringLiteral("no error");
    }
};

const QStringList kDbfMap {"FARMA=FARM", "DATUM=TDAY", "DOJNICE=NAME", "DOJIVOST=MILK"};

}  // namespace

TEST_F(ImportDocTest, DbfRecordsSkipsAndDeletedRecords)
{
    struct TCase {
        const char* Name;
        bool SkipDeleted;
        int Skip;
        QStringList Rows;
        int RowCompleteCalls;
    };
    const QString a = QStringLiteral("3|2023-05-17|Žluťoučký|28.5|-");
    const QString b = QStringLiteral("12|2023-05-17|Deleted cow|1.25|-");
    const QString c = QStringLiteral("147|-|Bára|7|-");  // a blank date is no date
    const std::vector<TCase> cases = {
        {"deleted skipped", true, 0, {a, c}, 2},
        {"deleted written", false, 0, {a, b, c}, 3},
        {"skip 1 passes over none", true, 1, {a, c}, 2},
        {"skip 2 passes over the first", true, 2, {c}, 2},
    };
    // Each case uses a fresh engine on an emptied KU.
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
        TImportDBF s;
        prepare(s, fixture("dbf/db3_memo.dbf"), kDbfMap);
        s.CharSet = 7;  // cp1250
        s.AutoTrimValue = true;
        s.SkipDeleted = t.SkipDeleted;
        s.SkipFirstRows = t.Skip;
        int completes = 0;
        s.OnImportRowComplete = [&](TImportEngine&, TImportRow&) { ++completes; };
        ASSERT_TRUE(s.Execute());
        // TotalCount is 3 in every case, whether records are deleted, skipped or written.
        EXPECT_EQ(s.TotalCount, 3);
        EXPECT_EQ(rows(), t.Rows);
        // With a skip of 2 only c is stored, yet the callback still fires twice.
        EXPECT_EQ(completes, t.RowCompleteCalls);
        EXPECT_EQ(s.ErrorCount(), 0) << s.Errors().join(u'\n').toStdString();
    }
}

TEST_F(ImportDocTest, DbfTextStaysUnicode)
{
    // letters outside the desktop's single-byte code page arrive unchanged
    TImportDBF s;
    prepare(s, fixture("dbf/utf8.dbf"), {"FARMA=FARM", "DOJNICE=NAME"});
    s.CharSet = dcsUtf8;
    s.AutoTrimValue = true;
    ASSERT_TRUE(s.Execute());
    EXPECT_EQ(rows(), (QStringList {"3|-|Šťastná|-|-", "4|-|Ωmega ∑|-|-"}));

    store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
    TImportDBF vfp;
    prepare(vfp, fixture("dbf/vfp_types.dbf"), {"DATUM=STAMP", "DOJNICE=NAME", "SB=CNT", "DOJIVOST=MILK"});
    vfp.CharSet = 7;
    vfp.AutoTrimValue = true;
    ASSERT_TRUE(vfp.Execute());
    // A record with no stamp, name "Zero", gives a NULL date. The negative count -42 and the
    // fraction 0.28.75 come through unchanged.
    EXPECT_EQ(rows(), (QStringList {"-|-|Zero|0.1|0", "-|2023-05-17|Čestmír|28.75|-42"}));
}

TEST_F(ImportDocTest, DbfErrors)
{
    TImportDBF s;
    const QString empty = db.File(QStringLiteral("empty.dbf"));
    // The temporary QFile creates a zero-byte file and closes it at the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    prepare(s, empty, kDbfMap);
    EXPECT_EQ(runError(s), QStringLiteral("File is empty!"));
    s.SetFileName(fixture("dbf/utf8.dbf"));
    s.CharSet = 2;  // armscii-8 has no code page
    EXPECT_EQ(runError(s),
              QStringLiteral("Encoding armscii8 (ARMSCII-8 Armenian) has no code page and cannot be read"));
}

TEST_F(ImportDocTest, HtmlTable)
{
    TImportHTML s;
    prepare(s, fixture("html/lo_records.html"), {"FARMA=1", "DATUM=2", "DOJNICE=3", "DOJIVOST=4"});
    // Table numbers count from 1. 0 imports nothing, and 2 is past the only table, as the checks
    // below show.
    s.TableNumber = 1;
    // The skip of 1 passes over the page's header row "FARM|DATE|NAME|MILK".
    s.SkipFirstRows = 1;
    ASSERT_TRUE(s.Execute());
    EXPECT_EQ(s.TotalCount, 3);
    // The page's dd.MM.yyyy dates arrive in KU as dates (2023-05-17).
    EXPECT_EQ(rows(), (QStringList {"3|2023-05-17|Žofie|28.5|-", "12|2023-06-01|Bára Nová|31.25|-",
                                    "147|2023-07-02|Růžena, II|7|-"}));

    TImportHTML none;
    prepare(none, fixture("html/lo_records.html"), {"FARMA=1"});
    ASSERT_TRUE(none.Execute());  // table 0 imports nothing
    EXPECT_EQ(none.TotalCount, 0);
    none.TableNumber = 2;
    EXPECT_EQ(runError(none), QStringLiteral("Table 2 is not found: the page has 1 table(s)"));
    none.TableNumber = 1;
    none.Map = QStringList {"FARMA=x"};
    // HTML columns are mapped by number, so a name like "x" fails as a missing map.
    EXPECT_EQ(runError(none), QStringLiteral("Missing definition of map"));
}

TEST_F(ImportDocTest, XmlDataPacketTreeAndStreaming)
{
    // The same packet is read once as a whole tree and once while streaming, and both must store
    // the same rows.
    for (bool onFly : {false, true}) {
        SCOPED_TRACE(onFly ? "WriteOnFly" : "tree");
        store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
        TImportXML s;
        // The blanks around " NAME " are ignored, because NAME still fills DOJNICE.
        prepare(s, fixture("xml/packet.xml"), {"FARMA=FARM", "DOJNICE= NAME ", "SB=SB"});
        s.WriteOnFly = onFly;
        s.SkipFirstRows = 0;
        ASSERT_TRUE(s.Execute());
        // The escaped '<' in the packet arrives as a plain '<' in "Žofie < Bára".
        EXPECT_EQ(rows(), (QStringList {"3|-|Žofie < Bára|-|120", "12|-|\"Kvěča\"|-|-", "147|-|Růžena II|-|80"}));
    }
}

TEST_F(ImportDocTest, XmlDesktopDatabaseExport)
{
    TImportXML s;
    prepare(s, fixture("xml/access.xml"), {"FARMA=FARM", "DATUM=TDAY", "DOJNICE=NAME"});
    s.DocumentType = xtAccess;
    ASSERT_TRUE(s.Execute());
    // An empty NAME is stored as an empty string, not NULL, while the missing DOJIVOST and SB stay
    // NULL.
    EXPECT_EQ(rows(), (QStringList {"3|2023-05-17|Žofie|-|-", "12|2023-06-01||-|-", "147|2023-07-02|Bára & Co|-|-"}));

    QDateTime dt;
    EXPECT_TRUE(TImportXML::ParseExportDate(QStringLiteral("2023-06-01T06:30:15"), dt));
    EXPECT_EQ(dt, QDateTime(QDate(2023, 6, 1), QTime(6, 30, 15)));
    // A date that does not exist, 30 February, is rejected rather than rolled over.
    EXPECT_FALSE(TImportXML::ParseExportDate(QStringLiteral("2023-02-30T00:00:00"), dt));
}

TEST_F(ImportDocTest, InvalidUtf8FailsTheRowWhoseMappedValueHoldsIt)
{
    // Broken UTF-8 becomes U+FFFD without taking the byte after it (a quote,
    // a tag, the next field); the row whose mapped value holds it fails with
    // its line, an unmapped value does not fail its row, and a U+FFFD written
    // as a character reference is a value like any other.
    QByteArray dbf;
    {
        QFile f(fixture("dbf/utf8.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        dbf = f.readAll();
        const qsizetype at = dbf.indexOf("\xC5\xA0\xC5\xA5");  // "Šť" of the first record
        // at > 0 also fails if the text is not found at all, when indexOf returns -1.
        ASSERT_GT(at, 0);
        dbf[at] = '\xE8';  // E8 A0 then C5: a sequence cut short
    }
    const QByteArray html = "<meta charset=\"utf-8\"><table>"
                            "<tr><td>3</td><td>\xE8"
                            "ern\xE1</td><td>x</td></tr>"
                            "<tr><td>4</td><td>B\xC3\xA1ra</td><td>\xFF</td></tr>"
                            "<tr><td>5</td><td>&#xFFFD;ok</td><td>y</td></tr></table>";
    const QByteArray packet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"FARM\" fieldtype=\"i4\"/><FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"12\"/>"
        "<FIELD attrname=\"NOTE\" fieldtype=\"string\" WIDTH=\"12\"/>"
        "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW FARM=\"3\" NAME=\"\xE8"
        "ern\xE1\" NOTE=\"x\"/>"
        "<ROW FARM=\"4\" NAME=\"B\xC3\xA1ra\" NOTE=\"\xFF\"/><ROW FARM=\"5\" "
        "NAME=\"&#65533;ok\"/></ROWDATA></DATAPACKET>";
    struct TCase {
        const char* Name;
        const char* File;
        QByteArray Bytes;
        QStringList Map;
        QStringList Rows;
        QString Error;
    };
    const QString bad =
        QStringLiteral("Line 1: The value \"\uFFFDern\uFFFD\" of field DOJNICE holds bytes that are not valid UTF-8");
    const QStringList stored {"4|-|Bára|-|-", QStringLiteral("5|-|\uFFFDok|-|-")};
    // In each case only the row with the broken mapped value fails. In HTML and XML the \xFF sits
    // in the unmapped third value, so that row is stored, and the escaped U+FFFD row is stored as
    // text.
    const std::vector<TCase> cases = {
        {"DBF",
         "t.dbf",
         dbf,
         {"FARMA=FARM", "DOJNICE=NAME"},
         {"4|-|Ωmega ∑|-|-"},
         QStringLiteral("Line 1: The value \"\uFFFDťastná\" of field DOJNICE holds bytes that are not valid UTF-8")},
        {"HTML", "t.html", html, {"FARMA=1", "DOJNICE=2"}, stored, bad},
        {"XML tree", "t.xml", packet, {"FARMA=FARM", "DOJNICE=NAME"}, stored, bad},
        {"XML on the fly", "t.xml", packet, {"FARMA=FARM", "DOJNICE=NAME"}, stored, bad},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
        // Both XML cases write the same t.xml, so the file is truncated before each write.
        const QString file = db.File(QLatin1String(t.File));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(t.Bytes);
        }
        std::unique_ptr<TImportEngine> s;
        const QString kind = QLatin1String(t.Name);
        // The engine is chosen by case name, and the name ending in "fly" switches XML to
        // streaming.
        if (kind == QLatin1String("DBF")) {
            auto d = std::make_unique<TImportDBF>();
            d->CharSet = dcsUtf8;
            s = std::move(d);
        } else if (kind == QLatin1String("HTML")) {
            auto h = std::make_unique<TImportHTML>();
            h->TableNumber = 1;
            s = std::move(h);
        } else {
            auto x = std::make_unique<TImportXML>();
            x->WriteOnFly = kind.endsWith(QLatin1String("fly"));
            s = std::move(x);
        }
        prepare(*s, file, t.Map);
        s->AutoTrimValue = true;
        ASSERT_TRUE(s->Execute());
        EXPECT_EQ(rows(), t.Rows);
        // Exactly one error per case: the one broken mapped value.
        ASSERT_EQ(s->Errors().size(), 1) << s->Errors().join(u'\n').toStdString();
        EXPECT_TRUE(s->Errors()[0].endsWith(t.Error)) << s->Errors()[0].toStdString();
    }
}

TEST_F(ImportDocTest, XmlDocumentNodes)
{
    TImportXMLDoc s;
    prepare(s, fixture("xml/herd_attributes.xml"), {"FARMA=4", "DOJNICE=5"});
    // The XPath selects every child of herd as a row, and the map numbers pick values within each
    // node.
    s.XPath = QStringLiteral("/herd/*");
    s.SkipFirstRows = 1;  // the header row
    ASSERT_TRUE(s.Execute());
    // Four nodes are counted and four rows stored; two nodes give neither farm nor name.
    EXPECT_EQ(s.TotalCount, 4);
    EXPECT_EQ(rows(), (QStringList {"-|-||-|-", "3|-|Žofie|-|-", "12|-|Bára|-|-", "147|-||-|-"}));

    // without the skip the header row is the first row: "farm" is no number
    store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
    s.SkipFirstRows = 0;
    ASSERT_TRUE(s.Execute());
    // The header row's "farm" is not a number. That counts as one value error, but the row is
    // still stored, with FARMA NULL and DOJNICE "name".
    EXPECT_EQ(s.ValueErrorCount(), 1);
    EXPECT_TRUE(rows().contains(QStringLiteral("-|-|name|-|-")));

    // a document that is not well-formed stops the import with its position
    const QString broken = db.File(QStringLiteral("broken.xml"));
    QFile b(broken);
    b.open(QIODevice::WriteOnly);
    b.write("<herd><cow farm=\"3\"></herd>");
    // The file is closed before the import opens it, so all bytes are on disk.
    b.close();
    s.SetFileName(broken);
    // The message must name the file and give the line and column of the parse failure.
    EXPECT_TRUE(runError(s).startsWith(QStringLiteral("File %1 is not well-formed XML: line 1, column").arg(broken)));
    s.SetFileName(fixture("xml/herd_attributes.xml"));
    s.XPath = QStringLiteral("/herd/[");
    // An XPath that does not compile stops the import, with the expression quoted in the message.
    EXPECT_TRUE(runError(s).startsWith(QStringLiteral("XPath expression \"/herd/[\" is invalid")));
}
