// TImportASCII through the engine into KU of a real embedded database.
#include "data/DataStore.h"
#include "import/engine/ImportIni.h"
#include "import/engine/ImportKind.h"
#include "import/sources/text/ImportASCII.h"
#include "import/sources/text/TextSources.h"
#include "tests/support/ImportTestSupport.h"
#include "tests/support/TempDatabaseTest.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Joins the build-time text fixture folder with the given file name.
QString fixture(const char* name) { return QStringLiteral(VACCORA_TEXT_FIXTURES "/") + QLatin1String(name); }

class ImportASCIITest : public TTempDatabaseTest {
protected:
    // Besides program(), sets the character set and the delimiter; a comma of 0 is used below for
    // the fixed-width file, whose map gives two numbers per field.
    std::unique_ptr<TImportASCII> source(const char* file, TCharsetType enc, char comma, QStringList map)
    {
        auto s = std::make_unique<TImportASCII>();
        program(*s, db, fixture(file), map);
        s->Encoding = enc;
        s->Comma = comma;
        return s;
    }

    // FARMA|DOJNICE|SB per row, NULL as "-".
    QStringList rows()
    {
        TIBQuery q(store->IBDatabase1, store->IBTransaction1);
        q.SQL << QStringLiteral("select FARMA, DOJNICE, SB from KU order by FARMA, SB");
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList parts;
            // Only the first three columns are read; an invalid value, i.e. NULL, prints as "-".
            for (int i = 0; i < 3; ++i) parts << (q.Value(i).isValid() ? q.Value(i).toString() : QStringLiteral("-"));
            out << parts.join(u'|');
        }
        return out;
    }
};

const QStringList kMap {QStringLiteral("FARMA=1"), QStringLiteral("DOJNICE=2"), QStringLiteral("SB=3")};

}  // namespace

TEST_F(ImportASCIITest, EncodingsReachTheTable)
{
    struct Case {
        const char* file;
        TCharsetType enc;
        char comma;
        int skip;
        QStringList rows;
    };
    const Case cases[] = {
        {"utf16be_mark.csv",
         ctUtf16,
         ',',
         1,
         {QString::fromUtf8("3|Kráva Žofie|120"), QString::fromUtf8("4|Bětka, \"Ň\"|90")}},
        {"cp1250.csv", ctCp1250, ';', 0, {QString::fromUtf8("3|Šárka|99"), QString::fromUtf8("3|Čestmír|150")}},
        {"utf8_mark.csv", ctUtf8, ',', 0, {QString::fromUtf8("5|Müller€\U0001F404|7")}},
    };
    for (const Case& c : cases) {
        // The loop shares one database, so KU is emptied first and rows() then sees only the
        // current file.
        store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
        auto s = source(c.file, c.enc, c.comma, kMap);
        // The UTF-16 file is read with a skip of 1, which passes over its first line; the other
        // two files are read from their first line.
        s->SkipFirstRows = c.skip;
        EXPECT_TRUE(s->Execute());
        // Expected values keep quoted commas and quotes (e.g. Bětka, "Ň"), so quoting is honoured
        // after decoding.
        EXPECT_EQ(rows(), c.rows) << c.file;
    }
}

TEST_F(ImportASCIITest, DelimitedRecordsAndSkipRules)
{
    auto s = source("records.csv", ctLatin1, ',', kMap);
    // With empty rows not imported, a row whose fields are all empty is counted but not written.
    s->ImportEmptyRows = false;
    int completed = 0;
    // The callback counts each row the engine has finished, whether or not it was written.
    s->OnImportRowComplete = [&](TImportEngine&, TImportRow&) { ++completed; };
    ASSERT_TRUE(s->Execute());
    // the blank line is skipped before reading; the separators-only line is
    // read, is empty and is counted without being written
    EXPECT_EQ(completed, 5);
    EXPECT_EQ(s->HandledCount, 5);
    // Five rows were handled and one was empty, so four are stored: "3||-" has an empty DOJNICE
    // but a NULL SB, and "ab\r\ncd" keeps the line break from inside a quoted field.
    EXPECT_EQ(rows(), (QStringList {"3||-", "3|ab\r\ncd|10", "3|x\"y,z|20", "3|q|30"}));

    // a streaming source stops after ImportRecCount rows
    store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
    auto two = source("records.csv", ctLatin1, ',', kMap);
    // The cap of 2 leaves two rows in KU out of the four written above.
    two->ImportRecCount = 2;
    two->Execute();
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(ImportASCIITest, FixedWidthWithTabs)
{
    auto s = source("fixed.txt", ctLatin1, 0,
                    {QStringLiteral("FARMA=0;1"), QStringLiteral("DOJNICE=8;4"), QStringLiteral("SB=16;5")});
    s->SkipFirstRows = 2;  // the blank first line counts as a leading line
    ASSERT_TRUE(s->Execute());
    // The third line is too short to reach SB's columns, so SB stays NULL ("5|C3|-").
    EXPECT_EQ(rows(), (QStringList {"3|COW1|150", QString::fromUtf8("4|CÖW2|1200"), "5|C3|-"}));
}

// A cp1250 file read as UTF-8: the broken byte stays in its own column, and
// the row whose mapped value holds it fails instead of being stored shifted.
TEST_F(ImportASCIITest, InvalidUtf8FailsItsRowAndShiftsNothing)
{
    const QString file = db.File(QStringLiteral("cp1250_as_utf8.csv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("3;15.3.2013;1;10;20,5;3,1;3,\xe8;170;20;Y;5,1\r\n"
                "4;15.3.2013;1;10;20,5;3,1;3,4;170;20;\xc8"
                "ern\xe1;5,1\r\n"
                "5;15.3.2013;1;10;20,5;3,1;3,4;171;20;Z;5,1\r\n");
    }
    // records.csv only satisfies source(); SetFileName below points the engine at the file just
    // written.
    auto s = source("records.csv", ctUtf8, ';',
                    {"FARMA=1", "DATUM=2", "LAKTACE=3", "LAKTACE_DEN=4", "DOJIVOST=5", "TUK=6", "BILKOVINA=7", "SB=8",
                     "MOCOVINA=9", "DOJNICE=10", "LAKTOZA=11"});
    s->SetFileName(file);
    // The comma decimal separator lets values like "20,5" parse as numbers.
    s->Formats.DecimalSeparator = u',';
    // With ErrorLog set, a failing row is recorded in Errors() and the import goes on, so Execute
    // still returns true.
    s->ErrorLog = true;
    ASSERT_TRUE(s->Execute());
    EXPECT_EQ(rows(), QStringList {"5|Z|171"});
    ASSERT_EQ(s->Errors().size(), 2);
    EXPECT_TRUE(s->Errors()[0].endsWith(
        QString::fromUtf8("Line 1: The value \"3,\uFFFD\" of field BILKOVINA holds bytes that are not valid UTF-8")))
        << s->Errors()[0].toStdString();
    EXPECT_TRUE(s->Errors()[1].endsWith(QString::fromUtf8(
        "Line 2: The value \"\uFFFDern\uFFFD\" of field DOJNICE holds bytes that are not valid UTF-8")))
        << s->Errors()[1].toStdString();
}

TEST_F(ImportASCIITest, SettingsErrors)
{
    struct Case {
        const char* file;
        TCharsetType enc;
        char comma;
        QStringList map;
        QString message;
    };
    // A map entry that does not give the numbers its format needs ("FARMA=3" for fixed width,
    // "x;2", "three") fails with the same message before any row is read.
    const Case cases[] = {
        {"fixed.txt", ctLatin1, 0, {"FARMA=3"}, "Missing definition of map"},
        {"fixed.txt", ctLatin1, 0, {"FARMA=0;1", "SB=x;2"}, "Missing definition of map"},
        {"records.csv", ctLatin1, ',', {"FARMA=1", "SB=three"}, "Missing definition of map"},
        {"records.csv", ctArmscii8, ',', kMap,
         "Encoding armscii8 (ARMSCII-8 Armenian) has no code page and cannot be read"},
    };
    for (const Case& c : cases) {
        auto s = source(c.file, c.enc, c.comma, c.map);
        try {
            s->Execute();
            ADD_FAILURE() << "no error for " << c.message.toStdString();
        } catch (const EImportError& e) {
            EXPECT_EQ(e.Message, c.message);
        }
    }
    // a file locked by another program cannot be opened
    const QString locked = fixture("records.csv");
    // An exclusive flock is taken on the fixture itself and held until the close below.
    const int fd = ::open(QFile::encodeName(locked).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto s = source("records.csv", ctLatin1, ',', kMap);
    try {
        s->Execute();
        ADD_FAILURE() << "opened a locked file";
    } catch (const EImportError& e) {
        EXPECT_TRUE(e.Message.contains(locked)) << e.Message.toStdString();
        // The message must name the locked path and end with the reset failure.
        EXPECT_TRUE(e.Message.endsWith(QStringLiteral("Failed to reset file."))) << e.Message.toStdString();
    }
    ::close(fd);
    // No row may reach KU after any of these failures.
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ImportASCIITest, RegistryAndOptions)
{
    vaccoraRegisterTextSources();
    auto txt = vaccoraCreateImportSource(aiTXT);
    auto csv = vaccoraCreateImportSource(aiCSV);
    // Both the TXT and CSV kinds must create the ASCII engine, and only the cast is checked here.
    ASSERT_TRUE(dynamic_cast<TImportASCII*>(txt.get()) && dynamic_cast<TImportASCII*>(csv.get()));
    EXPECT_TRUE(static_cast<TImportASCII*>(txt.get())->FixedWidth());
    // ApplyOptions reads the string map: one-character Delimiter and Quote, the Encoding number,
    // and SkipLines as the skip count.
    csv->ApplyOptions(aiCSV, {{"Delimiter", ";"}, {"Quote", "'"}, {"Encoding", "25"}, {"SkipLines", "1"}});
    auto* c = static_cast<TImportASCII*>(csv.get());
    EXPECT_EQ(c->Comma, ';');
    EXPECT_EQ(c->Quote, '\'');
    EXPECT_EQ(c->Encoding, ctUtf8);
    EXPECT_EQ(c->SkipFirstRows, 1);
}
