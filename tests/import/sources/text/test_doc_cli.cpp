// `vaccora import --template` with a template of each of the DBF, HTML, XML
// and XMLDoc kinds, into a real embedded database; the templates keep every
// setting the import needs (table number, document type, character set).
#include "DocTestPrint.h"

#include "data/DataStore.h"
#include "import/engine/ImportIni.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

// Joins a path relative to the document fixture folder that the build passes in as a macro.
QString fixture(const char* path) { return QStringLiteral(VACCORA_DOC_FIXTURES "/") + QLatin1String(path); }

// Runs the built program as a child process against a temporary database and reads KU back in this
// process. Import sources are registered once for the suite, before any TImportSetup here saves or
// loads a template.
class DocCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vaccoraRegisterImportSources(); }
    int run(const QString& templ, QString* out)
    {
        QProcess p;
        // Relative paths the child might use resolve inside the database folder.
        p.setWorkingDirectory(db.Folder());
        p.start(QStringLiteral(VACCORA_BINARY), {QStringLiteral("--database"), db.Path(), QStringLiteral("import"),
                                                 QStringLiteral("--template"), templ});
        // The child gets up to two minutes; both output streams are kept so that a failing
        // assertion can print them.
        EXPECT_TRUE(p.waitForFinished(120000));
        *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }
    // FARMA|DOJNICE|DOJIVOST of every row
    QStringList rows()
    {
        // Opens its own store on the same file after the child has exited. Null values show as
        // "-". All KU rows are deleted before returning, so each case sees only its own rows.
        TDataStore s(db.Path());
        s.IBDatabase1.Open();
        s.IBTransaction1.StartTransaction();
        TIBQuery q(s.IBDatabase1, s.IBTransaction1);
        q.SQL << QStringLiteral("select FARMA, DOJNICE, DOJIVOST from KU order by FARMA");
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList parts;
            for (int i = 0; i < 3; ++i) parts << (q.Value(i).isNull() ? QStringLiteral("-") : q.Value(i).toString());
            out << parts.join(u'|');
        }
        s.IBDatabase1.ExecSQL(s.IBTransaction1, QStringLiteral("delete from KU"));
        s.Close();
        return out;
    }
    QString save(TImportSetup& s, const char* name)
    {
        // Set on every saved template so that padded fixed-width values such as "     3" are
        // trimmed before they are stored.
        s.AutoTrimValue = true;
        const QString path = db.File(QLatin1String(name));
        s.SaveTemplate(path);
        return path;
    }
    TTempDatabase db {QStringLiteral("cli.gdb")};
};

}  // namespace

// Each case builds a setup, saves it as a template, and loads it into a fresh setup to check that
// every option survived. The import is then run from the template path alone and compared by rows.
TEST_F(DocCli, EachKindFromItsTemplate)
{
    struct TCase {
        const char* Name;
        TAllowedImport Kind;
        const char* File;
        QList<QPair<QString, QString>> Map;
        TImportOptions Options;
        QStringList Rows;
    };
    const std::vector<TCase> cases = {
        {"dbf.imp",
         aiDBF,
         "dbf/db3_memo.dbf",
         {{"FARMA", "FARM"}, {"DOJNICE", "NAME"}, {"DOJIVOST", "MILK"}},
         {{"CharSet", "7"}, {"SkipDeleted", "1"}},
         {"3|Žluťoučký|28.5", "147|Bára|7"}},
        {"html.imp",
         aiHTML,
         "html/lo_records.html",
         {{"FARMA", "1"}, {"DOJNICE", "3"}, {"DOJIVOST", "4"}},
         {{"TableNumber", "1"}, {"SkipLines", "1"}},
         {"3|Žofie|28.5", "12|Bára Nová|31.25", "147|Růžena, II|7"}},
        {"xml.imp",
         aiXML,
         "xml/access.xml",
         {{"FARMA", "FARM"}, {"DOJNICE", "NAME"}},
         {{"DocumentType", "1"}, {"WriteOnFly", "0"}},
         {"3|Žofie|-", "12||-", "147|Bára & Co|-"}},
        {"packet.imp",
         aiXML,
         "xml/packet_utf16.xml",
         {{"FARMA", "FARM"}, {"DOJNICE", "NAME"}},
         {{"WriteOnFly", "1"}},
         {"3|Žofie < Bára|-", "12|\"Kvěča\"|-", "147|Růžena II|-"}},
        {"xmldoc.imp",
         aiXMLDoc,
         "xml/herd_attributes.xml",
         {{"FARMA", "4"}, {"DOJNICE", "5"}},
         {{"XPath", "/herd/cow"}, {"DataLocation", "0"}, {"SkipLines", "1"}},
         {"3|Žofie|-", "12|Bára|-", "147||-"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TImportSetup s;
        s.Kind = c.Kind;
        s.FileName = fixture(c.File);
        // DBF locators are field names; HTML and XMLDoc locators are 1-based column numbers
        // written as text.
        for (const auto& [field, locator] : c.Map) s.Current().SetLocator(field, locator);
        for (auto it = c.Options.begin(); it != c.Options.end(); ++it) s.Current().Options.insert(it.key(), it.value());
        const QString templ = save(s, c.Name);
        // the template alone repeats the import
        TImportSetup back;
        back.LoadTemplate(templ);
        for (auto it = c.Options.begin(); it != c.Options.end(); ++it)
            EXPECT_EQ(back.Kinds[c.Kind].Options.value(it.key()), it.value()) << it.key().toStdString();
        QString out;
        EXPECT_EQ(run(templ, &out), 0) << out.toStdString();
        EXPECT_EQ(rows(), c.Rows) << out.toStdString();
    }
}

// Only FARMA is mapped, so the other two columns are null. Three of the table's four rows arrive,
// which shows that SkipRows 1 dropped the header row.
TEST_F(DocCli, SkipRowsIsReadWhereSkipLinesIsMissing)
{
    // a template written by hand with the other name of the skip count
    const QString templ = db.File(QStringLiteral("hand.imp"));
    {
        TImportIniFile ini(templ);
        ini.WriteInteger(QStringLiteral("FIRST_STEP"), QStringLiteral("ImportType"), aiHTML);
        ini.WriteString(QStringLiteral("FIRST_STEP"), QStringLiteral("FileName"), fixture("html/lo_records.html"));
        ini.WriteString(QStringLiteral("HTML_MAP"), QStringLiteral("FARMA"), QStringLiteral("1"));
        ini.WriteInteger(QStringLiteral("HTML_OPTIONS"), QStringLiteral("SkipRows"), 1);
        ini.WriteInteger(QStringLiteral("HTML_OPTIONS"), QStringLiteral("TableNumber"), 1);
        // Written out before the run, since the child reads the file from disk.
        ini.Save();
    }
    QString out;
    EXPECT_EQ(run(templ, &out), 0) << out.toStdString();
    EXPECT_EQ(rows(), (QStringList {"3|-|-", "12|-|-", "147|-|-"}));
}
