// TImportAccess through the engine into KU of a real embedded database.
#include "data/DataStore.h"
#include "import/engine/ImportIni.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "import/sources/text/ImportAccess.h"
#include "tests/support/ImportTestSupport.h"
#include "tests/support/TempDatabaseTest.h"

#include <gtest/gtest.h>

#include <QProcess>

// mdbtools allocates through glib, which is built without frame pointers: the
// sanitizer's fast unwinder stops in glib and the libmdbsql entry of
// tests/lsan.supp could not see whose allocation a report is. Full unwinding
// (a sanitizer build only) shows the whole stack.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

// Joins the build-time Access fixture folder with the given file name.
QString fixture(const char* name) { return QStringLiteral(VACCORA_ACCESS_FIXTURES "/") + QLatin1String(name); }

// Each test gets a temporary database. source() programs an import into its KU table, and rows()
// reads KU back as text lines for comparison.
class ImportAccessTest : public TTempDatabaseTest {
protected:
    // program() from the test support wires the engine to the temporary database, the fixture file
    // and the field map. The caller owns the returned engine.
    std::unique_ptr<TImportAccess> source(const char* file, QStringList map)
    {
        auto s = std::make_unique<TImportAccess>();
        program(*s, db, fixture(file), map);
        return s;
    }

    // Both arguments are spliced into the SQL text as they stand, so they must be column lists and
    // order clauses written by the test. A field that reads as an invalid QVariant prints as "-",
    // and a timestamp prints with seconds, e.g. "1994-11-16 00:00:00".
    QStringList rows(const char* columns, const char* order)
    {
        TIBQuery q(store->IBDatabase1, store->IBTransaction1);
        q.SQL << QStringLiteral("select %1 from KU order by %2").arg(QLatin1String(columns), QLatin1String(order));
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList parts;
            for (int i = 0; i < q.FieldCount(); ++i) {
                const QVariant v = q.Value(i);
                parts << (!v.isValid() ? QStringLiteral("-")
                          : v.typeId() == QMetaType::QDateTime
                              ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                              : v.toString());
            }
            out << parts.join(u'|');
        }
        return out;
    }
};

// Each entry is KU field=source column. The last entry carries a second '=', and the import below
// must still run without errors.
const QStringList kOrdersMap {QStringLiteral("FARMA=EmployeeID"),   QStringLiteral("DATUM=OrderDate"),
                              QStringLiteral("DOJNICE=CustomerID"), QStringLiteral("DOJIVOST=Freight"),
                              QStringLiteral("SB=OrderID"),         QStringLiteral("LAKTACE=ShipVia=anything")};

}  // namespace

TEST_F(ImportAccessTest, TableIntoKU)
{
    auto s = source("nwind.mdb", kOrdersMap);
    s->TableName = QStringLiteral("Orders");
    ASSERT_TRUE(s->Execute());
    // The collected errors are joined into the failure message, so a failing row shows why it
    // failed.
    EXPECT_EQ(s->ErrorCount(), 0) << s->Errors().join(u'\n').toStdString();
    const QStringList all = rows("SB, FARMA, DATUM, DOJNICE, DOJIVOST, LAKTACE", "SB");
    ASSERT_EQ(all.size(), 830);
    // Index 82 is the 83rd row in SB order.
    EXPECT_EQ(all[82], QStringLiteral("10330|3|1994-11-16 00:00:00|LILAS|12.75|1"));
}

TEST_F(ImportAccessTest, QueryWithSkipAndNulls)
{
    auto s = source("nwind.mdb",
                    {QStringLiteral("FARMA=EmployeeID"), QStringLiteral("DATUM=OrderDate"),
                     QStringLiteral("SB=OrderID"), QStringLiteral("DOJNICE=ShipRegion"), QStringLiteral("TUK=Nope")});
    // In SQL mode the statement lines replace TableName. The query returns 5 rows and the skip of
    // 2 leaves 3 in KU.
    s->SourceType = isSQL;
    s->SQL = QStringList {QStringLiteral("select OrderID, EmployeeID, OrderDate, ShipRegion"),
                          QStringLiteral("from Orders where EmployeeID = 3 limit 5")};
    s->SkipFirstRows = 2;
    ASSERT_TRUE(s->Execute());
    EXPECT_EQ(s->ErrorCount(), 0) << s->Errors().join(u'\n').toStdString();
    // employee 3 in table order: 10330, 10332 passed over, then 10346 (NM),
    // 10251 (no region: NULL), 10253 (RJ); the field the query lacks stays empty
    EXPECT_EQ(rows("SB, DOJNICE, TUK", "SB"), QStringList({"10251|-|-", "10253|RJ|-", "10346|NM|-"}));
}

TEST_F(ImportAccessTest, NegativeSkipAndDateRange)
{
    // (ShortTextCol is left out: "Pre-1900 years" is longer than DOJNICE and fails its row)
    auto s = source("DateTestDatabase.mdb", {QStringLiteral("SB=IDCol"), QStringLiteral("DATUM=DateTimeCol")});
    s->TableName = QStringLiteral("DateTest");
    // A negative skip count must still let the import finish without errors and leave six rows.
    s->SkipFirstRows = -3;
    s->Formats.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    s->Formats.DateSeparator = QLatin1Char('-');
    ASSERT_TRUE(s->Execute());
    EXPECT_EQ(s->ErrorCount(), 0) << s->Errors().join(u'\n').toStdString();
    const QStringList all = rows("SB, DATUM", "SB");
    ASSERT_EQ(all.size(), 6);
    // Years at both far ends (9999 and 0632) must reach KU unchanged.
    EXPECT_EQ(all[1], QStringLiteral("2|9999-01-01 00:00:00"));
    EXPECT_EQ(all[3], QStringLiteral("4|0632-01-01 00:00:00"));
}

TEST_F(ImportAccessTest, StatementThatCannotRunStopsTheImport)
{
    auto s = source("nwind.mdb", kOrdersMap);
    s->SourceType = isSQL;
    s->SQL = QStringList {QStringLiteral("select * from Orders order by OrderID")};
    try {
        s->Execute();
        FAIL() << "no error";
    } catch (const EImportError& e) {
        // The error message must quote the failing statement in double quotes. Nothing may have
        // reached KU (checked below).
        EXPECT_TRUE(e.Message.contains(QStringLiteral("\"select * from Orders order by OrderID\"")))
            << e.Message.toStdString();
    }
    EXPECT_TRUE(rows("SB", "SB").isEmpty());

    // An empty statement in SQL mode, and an empty table name in table mode, each stop the import
    // before any reading.
    s->SQL.clear();
    EXPECT_THROW(s->Execute(), EImportError);
    s->SourceType = isTable;
    s->TableName.clear();
    EXPECT_THROW(s->Execute(), EImportError);
}

TEST(ImportAccessSettings, AccdbFlagAndMapNames)
{
    TImportAccess s;
    s.SetFileName(QStringLiteral("/x/data.accdb"));
    // The suffix test is case-sensitive: ".accdb" sets the flag and ".ACCDB" does not.
    EXPECT_TRUE(s.IsAccdb());
    s.SetFileName(QStringLiteral("/x/data.ACCDB"));
    EXPECT_FALSE(s.IsAccdb());
    s.SetFileName(QStringLiteral("/x/data.mdb"));
    EXPECT_FALSE(s.IsAccdb());
    // MapFieldName keeps what stands before the first '=' and trims blanks at both ends, inner
    // blanks kept.
    EXPECT_EQ(TImportAccess::MapFieldName(QStringLiteral("FARMA=x")), QStringLiteral("FARMA"));
    EXPECT_EQ(TImportAccess::MapFieldName(QStringLiteral(" Ship Name ")), QStringLiteral("Ship Name"));
}

TEST(ImportAccessSettings, PasswordStoredScrambled)
{
    for (const char* p : {"a", "secret", "heslo s mezerou", "žluťoučký kůň 123"}) {
        const QString plain = QString::fromUtf8(p);
        // The stored form must differ from the plain text, never contain it, have an even length,
        // and unscramble back exactly; empty stays empty.
        const QString stored = vaccoraScrambleAccessPassword(plain);
        EXPECT_NE(stored, plain);
        EXPECT_FALSE(stored.contains(plain));
        EXPECT_EQ(stored.size() % 2, 0);
        EXPECT_EQ(vaccoraUnscrambleAccessPassword(stored), plain) << p;
    }
    EXPECT_EQ(vaccoraScrambleAccessPassword(QString()), QString());
    // plain passwords of older templates read as they stand
    for (const char* p : {"", "secret", "ABCD", "0123456789", "zz", "ABCDEF0123"})
        EXPECT_EQ(vaccoraUnscrambleAccessPassword(QString::fromLatin1(p)), QString::fromLatin1(p)) << p;
    // a valid form with one digit changed fails its checksum and stays text
    QString stored = vaccoraScrambleAccessPassword(QStringLiteral("secret"));
    // The ternary always changes the character: '0' becomes '1', anything else becomes '0'.
    stored[9] = stored[9] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_EQ(vaccoraUnscrambleAccessPassword(stored), stored);
}

TEST(ImportAccessSettings, TemplatesKeepSkipAndScrambledPassword)
{
    // The static initialiser runs the registration once per test process, however many tests reach
    // this line. The cast silences the unused-variable warning.
    static const bool registered = (vaccoraRegisterImportSources(), true);
    (void)registered;
    TImportSetup s;
    s.Kind = aiAccess;
    s.FileName = QStringLiteral("nwind.mdb");
    s.Current().Options.insert(TImportAccess::kPassword, QStringLiteral("tajné heslo"));
    s.Current().Options.insert(TImportAccess::kTableName, QStringLiteral("Order Details"));
    s.Current().Options.insert(ImportOption::SkipRows, QStringLiteral("4"));
    s.Current().SetLocator(QStringLiteral("FARMA"), QStringLiteral("ProductID"));
    TImportIniFile ini;
    s.WriteTemplate(ini);
    const QString text = ini.ToText();
    // The search is for the first four letters only, so the check does not depend on how the
    // accented letter would be written in the ini text.
    EXPECT_FALSE(text.contains(QStringLiteral("tajn"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("SkipRows=4"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("TableName=Order Details"))) << text.toStdString();

    TImportSetup back;
    // Reading the written template back must restore the kind, the clear password, the skip count
    // and the locator.
    back.ReadTemplate(ini);
    EXPECT_EQ(back.Kind, aiAccess);
    EXPECT_EQ(back.Current().Options.value(TImportAccess::kPassword), QStringLiteral("tajné heslo"));
    EXPECT_EQ(back.Current().Options.value(ImportOption::SkipRows), QStringLiteral("4"));
    EXPECT_EQ(back.Current().Locator(QStringLiteral("FARMA")), QStringLiteral("ProductID"));

    // a template of before: plain password, the skip count under SkipLines
    TImportIniFile old;
    // The value after the first '=' of Password is kept whole, blanks and the second '=' included.
    // SkipLines is read as SkipRows, and the Line_0, Line_1 entries of ACCESS_SQL are joined with
    // a newline.
    old.FromText(QStringLiteral("[FIRST_STEP]\nImportType=5\nFileName=x.mdb\n[ACCESS_OPTIONS]\nPassword=s e=cret\n"
                                "SourceType=1\nSkipLines=3\n[ACCESS_MAP]\nSB=OrderID\n[ACCESS_SQL]\n"
                                "Line_0=select *\nLine_1=from Orders\n"));
    TImportSetup older;
    older.ReadTemplate(old);
    EXPECT_EQ(older.Current().Options.value(TImportAccess::kPassword), QStringLiteral("s e=cret"));
    EXPECT_EQ(older.Current().Options.value(ImportOption::SkipRows), QStringLiteral("3"));
    EXPECT_EQ(older.Current().Options.value(TImportAccess::kSQL), QStringLiteral("select *\nfrom Orders"));
    TImportAccess engine;
    // ApplyOptions turns the string options into the engine's typed fields. SourceType "1" must
    // give isSQL, and the skip count must give an int.
    engine.ApplyOptions(aiAccess, older.Current().Options);
    EXPECT_EQ(engine.SkipFirstRows, 3);
    EXPECT_EQ(engine.SourceType, isSQL);
    EXPECT_EQ(engine.Password, QStringLiteral("s e=cret"));
}

// `vaccora import --template` with Access templates: a table whose name has
// a blank, and a query.
TEST_F(ImportAccessTest, CommandLineRunsAccessTemplates)
{
    static const bool registered = (vaccoraRegisterImportSources(), true);
    (void)registered;
    db.CloseStore();  // the program opens the database itself
    struct Case {
        int type;
        const char* table;
        const char* sql;
        int skip;
        long long rows;
    };
    // The first case reads the table "Order Details", whose name contains a blank, and passes over
    // five records. The second reads by a query that has no skip.
    const Case cases[] = {
        {isTable, "Order Details", "", 5, 2150},
        {isSQL, "", "select OrderID, ProductID, Quantity\nfrom [Order Details]\nwhere Quantity > 100", 0, 13},
    };
    long long total = 0;
    for (const Case& c : cases) {
        TImportSetup t;
        t.Kind = aiAccess;
        t.FileName = fixture("nwind.mdb");
        t.Current().Options.insert(TImportAccess::kSourceType, QString::number(c.type));
        t.Current().Options.insert(TImportAccess::kTableName, QString::fromUtf8(c.table));
        t.Current().Options.insert(TImportAccess::kSQL, QString::fromUtf8(c.sql));
        t.Current().Options.insert(ImportOption::SkipRows, QString::number(c.skip));
        t.Current().SetLocator(QStringLiteral("FARMA"), QStringLiteral("ProductID"));
        t.Current().SetLocator(QStringLiteral("SB"), QStringLiteral("OrderID"));
        t.Current().SetLocator(QStringLiteral("LAKTACE"), QStringLiteral("Quantity"));
        // DATUM has no locator; this field format gives every imported row the same constant date.
        t.FieldFormats.Add(QStringLiteral("DATUM")).ConstantValue = QStringLiteral("1.1.2013");
        // One template file per source type, so the second case does not overwrite the first.
        const QString file = db.File(QStringLiteral("access%1.imp").arg(c.type));
        t.SaveTemplate(file);
        QProcess p;
        p.setWorkingDirectory(db.Folder());
        // The program is run as a child process on the database file, with the template as its
        // only import setting.
        p.start(QStringLiteral(VACCORA_BINARY), {QStringLiteral("--database"), db.Path(), QStringLiteral("import"),
                                                 QStringLiteral("--template"), file});
        // waitForFinished returns false if the child has not ended within 120 s, which fails the
        // test.
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        ASSERT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
        // The trailing comma keeps a count of 13 from matching e.g. "inserted 130".
        EXPECT_TRUE(out.contains(QStringLiteral("inserted %1,").arg(c.rows))) << out.toStdString();
        total += c.rows;
    }
    // The store was closed before the child ran, so a store is taken from db again before rows()
    // queries KU.
    store = &db.Store();
    const QStringList all = rows("SB, FARMA, LAKTACE", "SB, FARMA");
    // KU holds the rows of both runs together: 2150 + 13 = 2163.
    EXPECT_EQ(all.size(), total);
    // the first five records (10248/11 ... 10249/51) are passed over, the sixth is read
    EXPECT_FALSE(all.contains(QStringLiteral("10248|11|12")));
    EXPECT_FALSE(all.contains(QStringLiteral("10249|51|40")));
    EXPECT_TRUE(all.contains(QStringLiteral("10250|41|10")));
    // The same record, read once by each run, is stored twice.
    EXPECT_EQ(all.count(QStringLiteral("10451|55|120")), 2);  // by the table and by the query
}
