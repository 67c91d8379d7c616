// The look before writing: the value check over the first rows with the
// formats it suggests, and the count of rows already in KU, against a real
// embedded database.
#include "import/common/ImportEncoding.h"
#include "import/engine/ImportCheck.h"
#include "import/engine/ImportKind.h"
#include "tests/support/TempDatabaseTest.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Converts a UTF-8 literal to a QString.
QString q(const char* s) { return QString::fromUtf8(s); }

// Each test gets its own database; a test writes CSV files next to it and checks them against KU.
class ImportCheckTest : public TTempDatabaseTest {
protected:
    void SetUp() override
    {
        // The static local runs the registration once per process, even though SetUp runs before
        // every test.
        static const bool registered = (vaccoraRegisterImportSources(), true);
        (void)registered;
        TTempDatabaseTest::SetUp();
    }
    // A CSV file of `rows` lines and a setup mapping its four columns.
    TImportSetup csv(const QByteArray& text, QChar delimiter = u';')
    {
        // A numbered name per call, so the files of earlier cases in the same test are not
        // overwritten.
        const QString file = db.File(QStringLiteral("data%1.csv").arg(++m_files));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        TImportSetup s;
        s.Kind = aiCSV;
        s.FileName = file;
        s.Current().Options.insert(q("Delimiter"), QString(delimiter));
        // The encoding option is stored as the number of ctUtf8, not as a name.
        s.Current().Options.insert(q("Encoding"), QString::number(int(ctUtf8)));
        s.Current().SetLocator(q("FARMA"), q("1"));
        s.Current().SetLocator(q("DATUM"), q("2"));
        s.Current().SetLocator(q("DOJIVOST"), q("3"));
        s.Current().SetLocator(q("DOJNICE"), q("4"));
        return s;
    }
    // Dates cycle through the 20 days from 11.1.2024 and cows run CZ0, CZ1 and on. So i = 9, 29,
    // 49 and so on all fall on 20.1.2024.
    static QByteArray rows(int n, const char* dateFormat, const char* milk)
    {
        QByteArray out;
        for (int i = 0; i < n; ++i) {
            const QDate d = QDate(2024, 1, 11).addDays(i % 20);
            out += QStringLiteral("3;%1;%2;CZ%3\n")
                       .arg(d.toString(QString::fromLatin1(dateFormat)), QString::fromLatin1(milk))
                       .arg(i)
                       .toUtf8();
        }
        return out;
    }
    // Counts KU through the fixture's transaction, to show whether a check wrote anything.
    long long kuRows()
    {
        TIBQuery qr(store->IBDatabase1, store->IBTransaction1);
        qr.SQL << q("select count(*) from KU");
        qr.Open();
        return qr.Row(0)[0].toLongLong();
    }
    int m_files = 0;
};

// Linear search by field name; returns nullptr when the field was not checked.
const TImportFieldCheck* field(const TImportCheck& c, const char* name)
{
    for (const TImportFieldCheck& f : c.Fields)
        if (f.Field == QLatin1String(name)) return &f;
    return nullptr;
}

// Each case has one field that fails, or none. It checks the count, the summary with any format
// that would read every value, and that the suggested formats really make the file clean.
TEST_F(ImportCheckTest, CountsFailuresPerFieldAndNamesTheFormatThatReadsThem)
{
    struct {
        const char* name;
        QByteArray text;
        QChar delimiter;
        const char* failing;  // nullptr: a clean file
        int failed, checked;
        const char* summary;
    } cases[] = {
        {"ISO dates with d.M.yyyy", rows(72, "yyyy-MM-dd", "26.5"), u';', "DATUM", 72, 72,
         "DATUM: 72 of 72 fail with \"Wrong date format \"2024-01-11\"\"; yyyy-MM-dd reads all"},
        {"decimal commas with a decimal point", rows(72, "d.M.yyyy", "26,5"), u';', "DOJIVOST", 72, 72,
         "DOJIVOST: 72 of 72 fail with \"'26,5' is not a valid floating point value\"; decimal separator \",\" reads "
         "all"},
        {"the wrong delimiter", rows(72, "d.M.yyyy", "26.5"), u',', "FARMA", 72, 72, nullptr},
        {"a clean file", rows(72, "d.M.yyyy", "26.5"), u';', nullptr, 0, 72, nullptr},
        {"a cow number longer than its field", QByteArray("3;11.1.2024;20;CZ1234567890123\n3;11.1.2024;20;CZ1\n"), u';',
         "DOJNICE", 1, 2,
         "DOJNICE: 1 of 2 fail with \"The value \"CZ1234567890123\" of field DOJNICE is longer than its 12 "
         "characters\""},
        {"a mixed date column: no other format reads all", QByteArray("3;11.1.2024;20;A\n3;2024-01-12;20;B\n"), u';',
         "DATUM", 1, 2, "DATUM: 1 of 2 fail with \"Wrong date format \"2024-01-12\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TImportSetup s = csv(c.text, c.delimiter);
        s.Formats = TImportFormats::ProgramDefaults();
        const TImportCheck check = vaccoraCheckImport(s, store->IBTable1);
        EXPECT_TRUE(check.WholeSource);
        // FailedRows counts rows the source could not read; every row here is readable.
        EXPECT_EQ(check.FailedRows, 0);
        EXPECT_EQ(check.Fields.size(), 4u);
        EXPECT_EQ(check.Clean(), c.failing == nullptr);
        if (!c.failing) continue;
        const TImportFieldCheck* f = field(check, c.failing);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Failed, c.failed);
        EXPECT_EQ(f->Checked, c.checked);
        // Only one field fails, so the total of failed values equals that field's count.
        EXPECT_EQ(check.FailedValues(), c.failed);
        if (c.summary) {
            EXPECT_EQ(f->Summary(), q(c.summary));
        }
        EXPECT_LE(f->Examples.size(), 3u);
        // Round trip: a field with a suggestion is checked again with the formats it suggests.
        if (!f->Suggestion.isEmpty()) {
            // the suggested formats do read the file
            s.Formats = f->SuggestedFormats;
            EXPECT_TRUE(vaccoraCheckImport(s, store->IBTable1).Clean());
        }
    }
    EXPECT_EQ(kuRows(), 0);  // nothing was written
}

// Farm x is put on every row dated 20.1.2024, i.e. every 20th data row. That is 75 of the 1500
// rows, of which 50 fall within the 1000 rows the check reads.
TEST_F(ImportCheckTest, ReportsTheFirstThousandRowsAndTheLinesOfFailures)
{
    QByteArray text("FARMA;DATUM;DOJIVOST;DOJNICE\n");
    text += rows(1500, "d.M.yyyy", "26.5");
    text.replace("3;20.1.2024", "x;20.1.2024");  // rows 10, 30, ... of the data
    TImportSetup s = csv(text);
    s.Formats = TImportFormats::ProgramDefaults();
    s.Current().Options.insert(q("SkipLines"), q("1"));
    const TImportCheck check = vaccoraCheckImport(s, store->IBTable1);
    EXPECT_EQ(check.Rows, 1000);
    // Only 1000 of the 1500 data rows were read, so the check did not cover the whole source.
    EXPECT_FALSE(check.WholeSource);
    const TImportFieldCheck* farm = field(check, "FARMA");
    ASSERT_NE(farm, nullptr);
    EXPECT_EQ(farm->Failed, 50);
    ASSERT_EQ(farm->Examples.size(), 3u);
    // the header is line 1, so data row 10 is line 11
    EXPECT_EQ(farm->Examples[0].Line, 11);
    EXPECT_EQ(farm->Examples[1].Line, 31);
    EXPECT_EQ(farm->Examples[0].Value, q("x"));
    const QStringList lines = check.Lines();
    ASSERT_GE(lines.size(), 3);
    // Lines() starts with the overall count, then one summary per failing field, then the examples
    // indented by two spaces.
    EXPECT_EQ(lines[0], q("Checked the first 1000 rows: 50 value(s) do not convert"));
    EXPECT_TRUE(lines[1].startsWith(q("FARMA: 50 of 1000 fail with")));
    EXPECT_EQ(lines[2], q("  line 11: \"x\""));
}

// A row the decoder rejects counts as a failed row, reported by its line, and not as a failed
// value of any field.
TEST_F(ImportCheckTest, RowsTheSourceCannotReadAreReportedApart)
{
    // a byte that is not UTF-8 in the cow of the second row
    TImportSetup s = csv(QByteArray("3;11.1.2024;20;A\n3;11.1.2024;20;B\xff\n3;11.1.2024;20;C\n"));
    s.Formats = TImportFormats::ProgramDefaults();
    const TImportCheck check = vaccoraCheckImport(s, store->IBTable1);
    EXPECT_EQ(check.Rows, 3);
    EXPECT_EQ(check.FailedRows, 1);
    ASSERT_EQ(check.RowExamples.size(), 1u);
    EXPECT_EQ(check.RowExamples[0].Line, 2);
    EXPECT_FALSE(check.Clean());
}

// The rows a source passes over itself (deleted DBF records) are not checked.
TEST_F(ImportCheckTest, ChecksOnlyTheRowsTheImportWouldWrite)
{
    TImportSetup s;
    s.Kind = aiDBF;
    s.FileName = QStringLiteral(VACCORA_FIXTURES "/dbf/db3_memo.dbf");
    s.Current().SetLocator(q("FARMA"), q("FARM"));
    s.Current().SetLocator(q("DOJNICE"), q("NAME"));
    s.AutoTrimValue = true;  // the names are padded to 20 characters
    const TImportCheck check = vaccoraCheckImport(s, store->IBTable1);
    // Rows counts only the records the source hands over, so the deleted one is neither read nor
    // checked.
    EXPECT_EQ(check.Rows, 2);  // of three records, one deleted
    ASSERT_NE(field(check, "FARMA"), nullptr);
    EXPECT_EQ(field(check, "FARMA")->Checked, 2);
    EXPECT_TRUE(check.Clean()) << check.Lines().join(u'\n').toStdString();
}

// An unknown map column stops the check with the same message the engine gives. A missing file
// throws as well.
TEST_F(ImportCheckTest, SettingsErrorsStopTheCheckAsTheyStopTheImport)
{
    TImportSetup s = csv(rows(3, "d.M.yyyy", "1"));
    s.Current().SetLocator(q("NO_SUCH"), q("5"));
    s.DestinationFields.clear();
    try {
        vaccoraCheckImport(s, store->IBTable1);
        FAIL() << "no error";
    } catch (const EImportError& e) {
        EXPECT_EQ(e.Message, q("Column NO_SUCH is defined in the MAP is not found in the import destination"));
    }
    s = csv(rows(3, "d.M.yyyy", "1"));
    s.FileName = db.File(q("missing.csv"));
    EXPECT_THROW(vaccoraCheckImport(s, store->IBTable1), EImportError);
}

// Rows already in KU: the same farm, test day and cow (the cow in any case).
TEST_F(ImportCheckTest, CountsRowsAlreadyPresent)
{
    TIBStatement ins(store->IBTransaction1, q("insert into KU (FARMA, DATUM, DOJNICE, SB) values (?, ?, ?, 1)"));
    // Inserts one KU row with SB 1; a null cow is passed as a SQL NULL.
    auto add = [&](int farm, QDate day, const char* cow) {
        ins.SetParam(0, farm);
        ins.SetParam(1, QDateTime(day, QTime(0, 0)));
        if (cow)
            ins.SetParam(2, q(cow));
        else
            ins.SetParamNull(2);
        ins.Execute();
    };
    add(3, QDate(2024, 1, 11), "CZ0");
    add(3, QDate(2024, 1, 12), "cz1");  // another case
    add(3, QDate(2024, 1, 13), "CZ99");  // not in the file
    add(4, QDate(2024, 1, 11), "CZ0");  // another farm
    add(3, QDate(2024, 2, 11), "CZ0");  // another day
    // Commits the five rows while keeping the transaction open for the counts that follow.
    store->IBTransaction1.CommitRetaining();

    // The file's 40 rows are farm 3, cows CZ0 to CZ39, over days 11.1 to 30.1.2024. Only CZ0 on
    // 11.1 and cz1 on 12.1 match, giving 2.
    TImportSetup s = csv(rows(40, "d.M.yyyy", "20"));
    s.Formats = TImportFormats::ProgramDefaults();
    TImportPresence p = vaccoraCountPresentRows(s, store->IBTable1);
    EXPECT_TRUE(p.KeysMapped);
    EXPECT_TRUE(p.Complete);
    EXPECT_EQ(p.Rows, 40);
    EXPECT_EQ(p.Present, 2);  // CZ0 on 11.1. and CZ1 on 12.1.
    EXPECT_EQ(p.Summary(), q("2 of 40 rows (farm, test day, cow) are already in KU"));

    // without the cow mapped the rows cannot be told apart
    s.Current().SetLocator(q("DOJNICE"), QString());
    p = vaccoraCountPresentRows(s, store->IBTable1);
    EXPECT_FALSE(p.KeysMapped);
    // ... unless the farm comes as a constant of its field format
    s = csv(rows(40, "d.M.yyyy", "20"));
    s.Formats = TImportFormats::ProgramDefaults();
    s.Current().SetLocator(q("FARMA"), QString());
    s.FieldFormats.Add(q("FARMA")).ConstantValue = q("4");
    p = vaccoraCountPresentRows(s, store->IBTable1);
    EXPECT_TRUE(p.KeysMapped);
    // Now only the farm-4 row matches (CZ0 on 11.1); the two farm-3 rows no longer count.
    EXPECT_EQ(p.Present, 1);  // farm 4, CZ0 on 11.1.
}

}  // namespace
