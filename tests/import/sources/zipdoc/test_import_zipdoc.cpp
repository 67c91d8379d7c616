// The XLSX, ODS, DOCX and ODT sources through the engine into KU of a real
// embedded database: the same three records from each kind, the options of
// each source, the template sections both ways, and the errors that end a run.
#include "data/DataStore.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "import/sources/spreadsheet/ImportODS.h"
#include "import/sources/spreadsheet/ImportXlsx.h"
#include "import/sources/text/ImportDocx.h"
#include "import/sources/text/ImportODT.h"
#include "tests/import/sources/zipdoc/ZipDocTest.h"
#include "tests/support/ImportTestSupport.h"
#include "tests/support/TempDatabaseTest.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Builds VACCORA_FIXTURES/kind/name, for example ".../xlsx/ku_records.xlsx".
QString fixture(const char* kind, const char* name)
{
    return QStringLiteral(VACCORA_FIXTURES "/") + QLatin1String(kind) + QLatin1Char('/') + QLatin1String(name);
}

// Each test gets a fresh embedded database from TTempDatabaseTest, whose db and store members the
// helpers below use.
class ImportZipDocTest : public TTempDatabaseTest {
protected:
    // Map entries read "FIELD=locator". program() points the new source at the database, the file
    // and this map, and the test then sets the kind's own options before Execute().
    template <class T> std::unique_ptr<T> source(const QString& file, QStringList map)
    {
        auto s = std::make_unique<T>();
        program(*s, db, file, map);
        return s;
    }

    // Dumps KU ordered by DATUM as "FARMA|DATUM|DOJIVOST|DOJNICE" lines with ISO dates, so a whole
    // table compares as one string. An empty table gives "".
    std::string rows()
    {
        TIBQuery q(store->IBDatabase1, store->IBTransaction1);
        q.SQL << QStringLiteral("select FARMA, DATUM, DOJIVOST, DOJNICE from KU order by DATUM");
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next())
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(q.Value(0).toString(), q.Value(1).toDate().toString(Qt::ISODate), q.Value(2).toString(),
                            q.Value(3).toString());
        return out.join(u'\n').toStdString();
    }
    // Emptying KU between kinds keeps each block's comparison limited to its own three rows.
    void clearKU() { store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU")); }
};

// The three records as rows() prints them, sorted by date, so the 2013 record comes first.
const char* const kExpected = "12|2013-01-31|30|Cilka\n3|2023-03-15|21.5|Alma\n3|2023-03-16|19.25|Běla";

}  // namespace

// Spreadsheet and ODT locators are column letters while DOCX uses column numbers. The sheet is
// named in different letter case for each kind, yet every run reaches the same three rows.
TEST_F(ImportZipDocTest, EachKindReachesKU)
{
    {
        auto s = source<TImportXlsx>(fixture("xlsx", "ku_records.xlsx"),
                                     {"FARMA=A", "DATUM=B", "DOJIVOST=C", "DOJNICE=[Records]D"});
        // Skipping one row drops the header line, whereas the ODT block below uses UseHeader
        // instead.
        s->SkipFirstRows = 1;
        s->SheetName = QStringLiteral("records");
        ASSERT_TRUE(s->Execute());
        EXPECT_EQ(s->ErrorCount(), 0) << s->Errors().join(u'\n').toStdString();
        EXPECT_EQ(rows(), kExpected) << "xlsx";
    }
    clearKU();
    {
        auto s =
            source<TImportODS>(fixture("ods", "ku_records.ods"), {"FARMA=A", "DATUM=B", "DOJIVOST=C", "DOJNICE=D"});
        s->SkipFirstRows = 1;
        s->SheetName = QStringLiteral("Records");
        ASSERT_TRUE(s->Execute());
        EXPECT_EQ(s->TotalCount, 3);
        EXPECT_EQ(rows(), kExpected) << "ods";
    }
    clearKU();
    {
        auto s =
            source<TImportDocx>(fixture("docx", "ku_records.docx"), {"FARMA=1", "DATUM=2", "DOJIVOST=3", "DOJNICE=4"});
        s->SkipFirstRows = 1;
        // Table numbers start at 1; asking for table 2 of this one-table document fails further
        // down.
        s->TableNumber = 1;
        ASSERT_TRUE(s->Execute());
        EXPECT_EQ(rows(), kExpected) << "docx";
    }
    clearKU();
    {
        auto s =
            source<TImportODT>(fixture("odt", "ku_records.odt"), {"FARMA=A", "DATUM=B", "DOJIVOST=C", "DOJNICE=D"});
        s->UseHeader = true;
        s->SheetName = QStringLiteral("RECORDS");
        ASSERT_TRUE(s->Execute());
        EXPECT_EQ(rows(), kExpected) << "odt";
    }
}

TEST_F(ImportZipDocTest, SetupOptionsReachTheSources)
{
    // Builds an option map from Latin-1 key/value pairs, as a setup section would store them.
    auto o = [](std::initializer_list<std::pair<const char*, const char*>> kv) {
        TImportOptions opts;
        for (const auto& [k, v] : kv) opts.insert(QString::fromLatin1(k), QString::fromLatin1(v));
        return opts;
    };
    TImportXlsx x;
    // The "SkipLines" key lands in SkipFirstRows, and the value "1" turns a flag on.
    x.ApplyOptions(aiXlsx,
                   o({{"SkipLines", "2"}, {"SheetName", "Data"}, {"LoadHiddenSheet", "1"}, {"NeedFillMerge", "1"}}));
    EXPECT_EQ(std::tie(x.SkipFirstRows, x.SheetName, x.LoadHiddenSheet, x.NeedFillMerge),
              std::make_tuple(2, QStringLiteral("Data"), true, true));
    TImportODS s;
    s.ApplyOptions(aiODS, o({{"SkipLines", "3"}, {"SheetName", "List"}}));
    EXPECT_EQ(std::tie(s.SkipFirstRows, s.SheetName), std::make_tuple(3, QStringLiteral("List")));
    TImportDocx d;
    d.ApplyOptions(aiDocx, o({{"SkipLines", "1"}, {"TableNumber", "4"}}));
    EXPECT_EQ(std::tie(d.SkipFirstRows, d.TableNumber), std::make_tuple(1, 4));
    TImportODT t;
    t.ApplyOptions(aiODT, o({{"SkipLines", "5"}, {"SheetName", "T"}, {"UseHeader", "1"}}));
    EXPECT_EQ(std::tie(t.SkipFirstRows, t.SheetName, t.UseHeader), std::make_tuple(5, QStringLiteral("T"), true));
}

TEST_F(ImportZipDocTest, ErrorsEndTheRunWithTheirMessage)
{
    struct Case {
        const char* what;
        std::function<void()> run;
        QString message;
    };
    // Each case throws EZipDocError from Execute() with the message shown.
    const Case cases[] = {
        {"unknown XLSX sheet",
         [&] {
             auto s = source<TImportXlsx>(fixture("xlsx", "ku_records.xlsx"), {"FARMA=A"});
             s->SheetName = QStringLiteral("Nope");
             s->Execute();
         },
         QStringLiteral("Sheet Nope is not found in the document")},
        {"unknown ODS sheet",
         [&] {
             auto s = source<TImportODS>(fixture("ods", "ku_records.ods"), {"FARMA=A"});
             s->SheetName = QStringLiteral("Sheet1");
             s->Execute();
         },
         QStringLiteral("Sheet Sheet1 is not found in the document")},
        {"lower-case ODT column",
         [&] {
             // ODT locators must be upper-case letters, so "a" is refused.
             auto s = source<TImportODT>(fixture("odt", "ku_records.odt"), {"FARMA=a"});
             s->SheetName = QStringLiteral("Records");
             s->Execute();
         },
         QStringLiteral("Column a of field FARMA is not valid")},
        {"complex ODT table refused",
         [&] {
             auto s = source<TImportODT>(fixture("odt", "odfpy_cases.odt"), {"DOJNICE=A"});
             s->SheetName = QStringLiteral("Complex");
             s->UseComplexTables = false;
             s->Execute();
         },
         QStringLiteral("Trying to convert complex tables")},
        {"DOCX table past the last",
         [&] {
             auto s = source<TImportDocx>(fixture("docx", "ku_records.docx"), {"FARMA=1"});
             s->TableNumber = 2;
             s->Execute();
         },
         QStringLiteral("Table 2 does not exist (the document has 1 tables)")},
        {"DOCX position not a number",
         [&] {
             // DOCX locators are column numbers, so the letter "A" is refused.
             auto s = source<TImportDocx>(fixture("docx", "ku_records.docx"), {"FARMA=A"});
             s->TableNumber = 1;
             s->Execute();
         },
         QStringLiteral("Column A of field FARMA is not valid")},
        {"XLSX map without a row",
         [&] {
             // The ROWSTART-ROWFINISH form without a row number fails as soon as the map is
             // checked.
             auto s = source<TImportXlsx>(fixture("xlsx", "ku_records.xlsx"), {"FARMA=ROWSTART-ROWFINISH"});
             s->Execute();
         },
         QStringLiteral("Map value ROWSTART-ROWFINISH is not valid")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zipDocErrorOf(c.run), c.message) << c.what;
        // After each error KU is still empty, so no partial rows were written.
        EXPECT_EQ(rows(), "") << c.what;
    }
}

TEST_F(ImportZipDocTest, TemplatesRunThroughTheCommandLine)
{
    struct Case {
        TAllowedImport kind;
        const char* file;
        QList<std::pair<const char*, const char*>> options;
        QStringList locators;
    };
    const Case cases[] = {
        {aiXlsx, "xlsx/ku_records.xlsx", {{"SkipLines", "1"}, {"SheetName", "Records"}}, {"A", "B", "C", "D"}},
        {aiODS, "ods/ku_records.ods", {{"SkipLines", "1"}, {"SheetName", "Records"}}, {"A", "B", "C", "D"}},
        {aiDocx, "docx/ku_records.docx", {{"SkipLines", "1"}, {"TableNumber", "1"}}, {"1", "2", "3", "4"}},
        {aiODT, "odt/ku_records.odt", {{"SheetName", "Records"}, {"UseHeader", "1"}}, {"A", "B", "C", "D"}},
    };
    // The field order matches each case's locators, index by index.
    const char* const fields[] = {"FARMA", "DATUM", "DOJIVOST", "DOJNICE"};
    db.CloseStore();  // the command line opens the database itself
    // A function-local static runs the registration once, even though the test could be entered
    // again in the same process.
    static const bool registered = (vaccoraRegisterImportSources(), true);
    (void)registered;
    for (const Case& c : cases) {
        TImportSetup s;
        s.Kind = c.kind;
        s.FileName = QStringLiteral(VACCORA_FIXTURES "/") + QLatin1String(c.file);
        // Options and locators go into the current section, which SaveTemplate writes to t.imp.
        // The program binary then runs the import from that template against the same database.
        for (const auto& [key, value] : c.options) s.Current().Options.insert(QLatin1String(key), QLatin1String(value));
        for (int i = 0; i < 4; ++i) s.Current().SetLocator(QLatin1String(fields[i]), c.locators[i]);
        const QString t = db.File(QStringLiteral("t.imp"));
        s.SaveTemplate(t);
        QProcess p;
        p.setWorkingDirectory(db.Folder());
        p.start(QStringLiteral(VACCORA_BINARY),
                {QStringLiteral("--database"), db.Path(), QStringLiteral("import"), QStringLiteral("--template"), t});
        // The child process gets up to two minutes before the assertion stops the test.
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << c.file << ": " << p.readAllStandardError().toStdString();
        EXPECT_TRUE(
            out.contains(QStringLiteral("Finished: inserted 3, updated 0, deleted 0, skipped 0, failed 0 rows")))
            << c.file << ": " << out.toStdString();
        // The store is reopened after the child exits, because rows() and clearKU() read through
        // it.
        store = &db.Store();
        EXPECT_EQ(rows(), kExpected) << c.file;
        clearKU();
        // The delete is committed and the store closed so that the next child opens the database
        // and finds KU empty.
        store->IBTransaction1.Commit();
        db.CloseStore();
    }
}
