// TImportXLS through the engine into KU of a real embedded database.
#include "data/DataStore.h"
#include "import/engine/ImportIni.h"
#include "import/engine/ImportKind.h"
#include "import/sources/spreadsheet/ImportXLS.h"
#include "import/sources/spreadsheet/SpreadsheetSources.h"
#include "import/sources/spreadsheet/XlsMessages.h"
#include "tests/support/ImportTestSupport.h"
#include "tests/support/TempDatabaseTest.h"

#include <gtest/gtest.h>

namespace {

// Fixture files are found under a directory defined by the build.
QString fixture(const char* name) { return QStringLiteral(VACCORA_XLS_FIXTURES "/") + QLatin1String(name); }

class ImportXLSTest : public TTempDatabaseTest {
protected:
    // The registry hands back a generic engine. Releasing it before wrapping the cast pointer
    // moves ownership to s, so the object is deleted once.
    std::unique_ptr<TImportXLS> source(const char* file, QStringList map)
    {
        vaccoraRegisterSpreadsheetSources();
        std::unique_ptr<TImportEngine> e = vaccoraCreateImportSource(aiXLS);
        auto* x = dynamic_cast<TImportXLS*>(e.get());
        EXPECT_TRUE(x);
        e.release();
        std::unique_ptr<TImportXLS> s(x);
        program(*s, db, fixture(file), map);
        return s;
    }

    // FARMA|DATUM|DOJIVOST|DOJNICE per row in insertion order, NULL as "-".
    std::string rows() { return rowList().join(u'\n').toStdString(); }
    // One string per KU row ordered by DOJNICE then FARMA. A null becomes "-", DATUM becomes an
    // ISO date, and other columns use their text form.
    QStringList rowList()
    {
        TIBQuery q(store->IBDatabase1, store->IBTransaction1);
        q.SQL << QStringLiteral("select FARMA, DATUM, DOJIVOST, DOJNICE from KU order by DOJNICE, FARMA");
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList parts;
            for (int i = 0; i < 4; ++i)
                parts << (!q.Value(i).isValid()                          ? QStringLiteral("-")
                          : q.Value(i).canConvert<QDateTime>() && i == 1 ? q.Value(i).toDate().toString(Qt::ISODate)
                                                                         : q.Value(i).toString());
            out << parts.join(u'|');
        }
        return out;
    }
};

// Each field is a column range of four cells. The lowercase "c1-c4" is accepted, and "[data]"
// names the sheet DOJNICE is read from.
const QStringList kMap {QStringLiteral("FARMA=A1-A4"), QStringLiteral("DATUM=B1-B4"), QStringLiteral("DOJIVOST=c1-c4"),
                        QStringLiteral("DOJNICE=[data]D1-D4")};

}  // namespace

TEST_F(ImportXLSTest, RangesReachTheTable)
{
    auto s = source("basic.xls", kMap);
    // Skipping the first row of each four-cell range leaves three records.
    s->SkipFirstRows = 1;
    s->ErrorLog = true;
    ASSERT_TRUE(s->Execute());
    EXPECT_EQ(s->TotalCount, 3);
    EXPECT_EQ(s->ErrorCount(), 0);
    EXPECT_EQ(rows(), "3|2023-03-15|21.5|Alma\n3|2023-03-16|19.25|Běla\n7|2013-01-31|-4|Cilka");
    EXPECT_EQ(s->Maps(), nullptr);  // released by the clean-up
}

TEST_F(ImportXLSTest, RecordCountRulesAndOptions)
{
    // 9 cells against 3: qirMin takes 3, ImportRecCount cuts qirMax to 2
    QStringList map {QStringLiteral("DOJNICE=A1-A9"), QStringLiteral("FARMA=[:2]B5-B7")};
    auto min = source("basic.xls", map);
    // qirMin takes as many records as the shortest mapped range.
    min->ImportRange = qirMin;
    ASSERT_TRUE(min->Execute());
    EXPECT_EQ(rows(), "6|-|-|3\n7|-|-|3\n5|-|-|Farm");

    // Rows from the previous run stay in KU, so the table is cleared before the next count.
    store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
    auto cut = source("basic.xls", map);
    cut->ImportRecCount = 2;
    ASSERT_TRUE(cut->Execute());
    EXPECT_EQ(rowList().size(), 2);

    // options of the import setup
    auto o = source("basic.xls", map);
    // The setup's option strings are turned into the source's skip fields.
    o->ApplyOptions(
        aiXLS, {{QStringLiteral("SkipRows"), QStringLiteral("2")}, {QStringLiteral("SkipCols"), QStringLiteral("1")}});
    EXPECT_EQ(o->SkipFirstRows, 2);
    EXPECT_EQ(o->SkipFirstCols, 1);
}

TEST_F(ImportXLSTest, MapAndFileErrorsEndTheRun)
{
    struct Case {
        const char* file;
        QStringList map;
        std::string message;
    };
    // The cases are a two-dimensional range, an unknown sheet (whose name the message shows in
    // upper case) and a file that is not a spreadsheet.
    const Case cases[] = {
        {"basic.xls", {QStringLiteral("FARMA=A1-B2")}, "Range A1-B2 is fail. It must be COL or ROW"},
        {"basic.xls", {QStringLiteral("FARMA=[Missing]A1")}, "Sheet with name MISSING is not found in the source file"},
        {"make_fixtures.py", {QStringLiteral("FARMA=A1")}, "Error reading Excel records. File invalid"},
    };
    for (const Case& c : cases) {
        auto s = source(c.file, c.map);
        try {
            s->Execute();
            ADD_FAILURE() << c.message;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // A failed run leaves no rows in KU.
        EXPECT_EQ(rows(), "");
    }
    // the reader's texts are entries of the message table
    const QString builtIn = TImportLocale::Text(SxlsUnexpectedEnd);
    EXPECT_EQ(builtIn, QStringLiteral("Unexpected end of range"));
    TImportLocale::Register(SxlsUnexpectedEnd, QStringLiteral("Range ends too early"));
    // "A1;;" ends before its range is complete.
    auto s = source("basic.xls", {QStringLiteral("FARMA=A1;;")});
    // Rethrowing after checking the message lets EXPECT_THROW still see the exception.
    EXPECT_THROW(
        try { s->Execute(); } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Range ends too early");
            throw;
        },
        std::exception);
    TImportLocale::Register(SxlsUnexpectedEnd, builtIn);
}
