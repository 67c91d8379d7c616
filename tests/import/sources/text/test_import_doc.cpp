// The DBF, HTML, XML and XMLDoc sources through the engine into KU of a real
// embedded database, over the reader fixtures.
#include "DocTestPrint.h"

#include "data/DataStore.h"
#include "data/Schema.h"
#include "import/sources/text/DocSources.h"
#include "import/sources/text/ImportDBF.h"
#include "import/sources/text/ImportHTML.h"
#include "import/sources/text/ImportXML.h"
#include "import/sources/text/ImportXMLDoc.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

QString fixture(const char* path) { return QStringLiteral(VACCORA_DOC_FIXTURES "/") + QLatin1String(path); }

class ImportDocTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vaccoraRegisterDocSources(); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("test.gdb"));
        vaccoraCreateDatabase(path, false);
        store = std::make_unique<TDataStore>(path);
        store->Open();
    }
    void TearDown() override { store.reset(); }

    void prepare(TImportEngine& s, const QString& file, const QStringList& map)
    {
        s.DataSet = &store->IBTable1;
        s.Formats = TImportFormats::ProgramDefaults();
        s.SetFileName(file);
        s.Map = map;
        s.ProgramDirectory = dir.path();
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
                parts << (!v.isValid() || v.isNull() ? QStringLiteral("-")
                          : v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                          : v.typeId() == QMetaType::QDateTime ? v.toDateTime().date().toString(Qt::ISODate)
                                                                : v.toString());
            }
            out << parts.join(u'|');
        }
        return out;
    }

    QString runError(TImportEngine& s)
    {
        try {
            s.Execute();
        } catch (const EImportError& e) {
            return e.Message;
        }
        return QStringLiteral("no error");
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TDataStore> store;
};

const QStringList kDbfMap{"FARMA=FARM", "DATUM=TDAY", "DOJNICE=NAME", "DOJIVOST=MILK"};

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
        EXPECT_EQ(s.TotalCount, 3);
        EXPECT_EQ(rows(), t.Rows);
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
    EXPECT_EQ(rows(), (QStringList{"3|-|Šťastná|-|-", "4|-|Ωmega ∑|-|-"}));

    store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
    TImportDBF vfp;
    prepare(vfp, fixture("dbf/vfp_types.dbf"), {"DATUM=STAMP", "DOJNICE=NAME", "SB=CNT", "DOJIVOST=MILK"});
    vfp.CharSet = 7;
    vfp.AutoTrimValue = true;
    ASSERT_TRUE(vfp.Execute());
    EXPECT_EQ(rows(), (QStringList{"-|-|Zero|0.1|0", "-|2023-05-17|Čestmír|28.75|-42"}));
}

TEST_F(ImportDocTest, DbfErrors)
{
    TImportDBF s;
    const QString empty = dir.filePath(QStringLiteral("empty.dbf"));
    QFile(empty).open(QIODevice::WriteOnly);
    prepare(s, empty, kDbfMap);
    EXPECT_EQ(runError(s), QStringLiteral("File is empty!"));
    s.SetFileName(fixture("dbf/utf8.dbf"));
    s.CharSet = 2;  // armscii-8 has no code page
    EXPECT_EQ(runError(s), QStringLiteral("Encoding armscii8 (ARMSCII-8 Armenian) has no code page and cannot be read"));
}

TEST_F(ImportDocTest, HtmlTable)
{
    TImportHTML s;
    prepare(s, fixture("html/lo_records.html"), {"FARMA=1", "DATUM=2", "DOJNICE=3", "DOJIVOST=4"});
    s.TableNumber = 1;
    s.SkipFirstRows = 1;
    ASSERT_TRUE(s.Execute());
    EXPECT_EQ(s.TotalCount, 3);
    EXPECT_EQ(rows(), (QStringList{"3|2023-05-17|Žofie|28.5|-", "12|2023-06-01|Bára Nová|31.25|-",
                                   "147|2023-07-02|Růžena, II|7|-"}));

    TImportHTML none;
    prepare(none, fixture("html/lo_records.html"), {"FARMA=1"});
    ASSERT_TRUE(none.Execute());  // table 0 imports nothing
    EXPECT_EQ(none.TotalCount, 0);
    none.TableNumber = 2;
    EXPECT_EQ(runError(none), QStringLiteral("Table 2 is not found: the page has 1 table(s)"));
    none.TableNumber = 1;
    none.Map = QStringList{"FARMA=x"};
    EXPECT_EQ(runError(none), QStringLiteral("Missing definition of map"));
}

TEST_F(ImportDocTest, XmlDataPacketTreeAndStreaming)
{
    for (bool onFly : {false, true}) {
        SCOPED_TRACE(onFly ? "WriteOnFly" : "tree");
        store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
        TImportXML s;
        prepare(s, fixture("xml/packet.xml"), {"FARMA=FARM", "DOJNICE= NAME ", "SB=SB"});
        s.WriteOnFly = onFly;
        s.SkipFirstRows = 0;
        ASSERT_TRUE(s.Execute());
        EXPECT_EQ(rows(), (QStringList{"3|-|Žofie < Bára|-|120", "12|-|\"Kvěča\"|-|-", "147|-|Růžena II|-|80"}));
    }
}

TEST_F(ImportDocTest, XmlDesktopDatabaseExport)
{
    TImportXML s;
    prepare(s, fixture("xml/access.xml"), {"FARMA=FARM", "DATUM=TDAY", "DOJNICE=NAME"});
    s.DocumentType = xtAccess;
    ASSERT_TRUE(s.Execute());
    EXPECT_EQ(rows(), (QStringList{"3|2023-05-17|Žofie|-|-", "12|2023-06-01||-|-", "147|2023-07-02|Bára & Co|-|-"}));

    QDateTime dt;
    EXPECT_TRUE(TImportXML::ParseExportDate(QStringLiteral("2023-06-01T06:30:15"), dt));
    EXPECT_EQ(dt, QDateTime(QDate(2023, 6, 1), QTime(6, 30, 15)));
    EXPECT_FALSE(TImportXML::ParseExportDate(QStringLiteral("2023-02-30T00:00:00"), dt));
}

TEST_F(ImportDocTest, XmlDocumentNodes)
{
    TImportXMLDoc s;
    prepare(s, fixture("xml/herd_attributes.xml"), {"FARMA=4", "DOJNICE=5"});
    s.XPath = QStringLiteral("/herd/*");
    s.SkipFirstRows = 1;  // the header row
    ASSERT_TRUE(s.Execute());
    EXPECT_EQ(s.TotalCount, 4);
    EXPECT_EQ(rows(), (QStringList{"-|-||-|-", "3|-|Žofie|-|-", "12|-|Bára|-|-", "147|-||-|-"}));

    // without the skip the header row is the first row: "farm" is no number
    store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
    s.SkipFirstRows = 0;
    ASSERT_TRUE(s.Execute());
    EXPECT_EQ(s.ValueErrorCount(), 1);
    EXPECT_TRUE(rows().contains(QStringLiteral("-|-|name|-|-")));

    // a document that is not well-formed stops the import with its position
    const QString broken = dir.filePath(QStringLiteral("broken.xml"));
    QFile b(broken);
    b.open(QIODevice::WriteOnly);
    b.write("<herd><cow farm=\"3\"></herd>");
    b.close();
    s.SetFileName(broken);
    EXPECT_TRUE(runError(s).startsWith(QStringLiteral("File %1 is not well-formed XML: line 1, column").arg(broken)));
    s.SetFileName(fixture("xml/herd_attributes.xml"));
    s.XPath = QStringLiteral("/herd/[");
    EXPECT_TRUE(runError(s).startsWith(QStringLiteral("XPath expression \"/herd/[\" is invalid")));
}
