// The engine's run against table KU of a real embedded database: settings
// checks, modes with keys, value and row errors, the error log, commit
// requests, events and cancellation.
#include "TestSource.h"

#include "data/DataStore.h"
#include "tests/support/ImportTestSupport.h"
#include "tests/support/TempDatabaseTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Converts a UTF-8 literal; the rows and expected messages below hold non-ASCII letters, so the
// literals must be read as UTF-8.
QString q(const char* s) { return QString::fromUtf8(s); }

// Gives each test a KU table that refuses negative SB, an empty source file and an engine mapped
// to four KU columns. Rows are checked back through the fixture's own store.
class EngineTest : public TTempDatabaseTest {
protected:
    // The constraint goes in through a store of its own that is committed and closed at the end of
    // the inner block, before the base SetUp runs.
    void SetUp() override
    {
        {
            // a server-side refusal for negative SB, to make posts fail
            TDataStore s(db.Path());
            s.IBDatabase1.Open();
            s.IBTransaction1.StartTransaction();
            s.IBDatabase1.ExecSQL(s.IBTransaction1,
                                  q("ALTER TABLE KU ADD CONSTRAINT KU_SB_OK CHECK (SB IS NULL OR SB >= 0)"));
            s.IBTransaction1.Commit();
        }
        // The file stays empty. It only has to exist so the file check in Execute passes; each
        // test gives its cells through Rows.
        source = db.File(q("source.txt"));
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        TTempDatabaseTest::SetUp();
    }
    void configure(TTestSource& e)
    {
        // Source columns 1 to 4 go to FARMA, DATUM, SB and DOJNICE. Tests that need other columns
        // replace Map afterwards.
        program(e, db, source, QStringList {q("FARMA=1"), q("DATUM=2"), q("SB=3"), q("DOJNICE=4")});
        // Commit requests are answered with a retaining commit, so the transaction that rows()
        // reads through stays open.
        e.OnNeedCommit = [this](TImportEngine&) { store->CommitRetaining(); };
    }
    // The where text is pasted into the SQL as it is. Ordering by DOJNICE and then FARMA keeps the
    // row indexes used by the tests stable, e.g. C1, C2, C4 become r[0], r[1], r[2].
    std::vector<std::vector<QVariant>> rows(const char* where = "1=1")
    {
        TIBQuery qr(store->IBDatabase1, store->IBTransaction1);
        qr.SQL << q("select FARMA, DATUM, SB, DOJNICE from KU where ") + q(where) + q(" order by DOJNICE, FARMA");
        qr.Open();
        std::vector<std::vector<QVariant>> out;
        for (int i = 0; i < qr.RecordCount(); ++i) out.push_back(qr.Row(i));
        return out;
    }
    QString source;
};

// Each case breaks one setting and sometimes a later one too, so the message shows which check
// comes first. A null DataSet wins over an empty file name, an empty file name over an empty map,
// and an unknown map column over missing keys.
TEST_F(EngineTest, SettingsChecksInOrder)
{
    struct Case {
        std::function<void(TTestSource&)> change;
        const char* message;
    } cases[] = {
        {[](TTestSource& e) {
             e.DataSet = nullptr;
             e.SetFileName(QString());
         },
         "DataSet is not defined"},
        {[](TTestSource& e) {
             e.SetFileName(QString());
             e.Map.clear();
         },
         "File name is not specified"},
        {[](TTestSource& e) {
             e.SetFileName(q("/nonexistent/x.csv"));
             e.Map.clear();
         },
         "File /nonexistent/x.csv does not exist"},
        {[](TTestSource& e) { e.Map.clear(); }, "Map is empty"},
        {[](TTestSource& e) {
             e.Map << q("NOSUCH=5");
             e.ImportMode = qimUpdate;
         },
         "Column NOSUCH is defined in the MAP is not found in the import destination"},
        {[](TTestSource& e) { e.ImportMode = qimUpdate; }, "Key columns are not defined"},
        {[](TTestSource& e) {
             e.ImportMode = qimDelete;
             e.KeyColumns = QStringList {q("DOJNICE"), q("COW")};
         },
         "Key column COW is not found in the import destination"},
        {[](TTestSource& e) { e.ImportDestination = qidStringGrid; }, "StrinGrid is not defined"},
    };
    for (const auto& c : cases) {
        TTestSource e;
        configure(e);
        // One row is given so that a run getting past the checks would have something to write;
        // the final assertion shows nothing was written.
        e.Rows = {{q("1")}};
        c.change(e);
        bool before = false;
        // The checks must fail before the before-import event fires, so this flag has to stay
        // false for every case.
        e.OnBeforeImport = [&](TImportEngine&) { before = true; };
        try {
            e.Execute();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EImportError& err) {
            EXPECT_EQ(err.Message, q(c.message));
        }
        EXPECT_FALSE(before);
    }
    EXPECT_TRUE(rows().empty());
}

// Rows 1, 2 and 4 are handled (2 and 4 with a null value), and rows 3 and 5 fail at the server. So
// there are 3 handled rows, 2 row errors, 2 OnImportError calls and 2 OnImportErrorAdv calls.
TEST_F(EngineTest, ValueAndRowErrorsAndTheLogByteForByte)
{
    TTestSource e;
    configure(e);
    e.ErrorLog = true;  // "error.log" lands in the program's directory
    e.Rows = {{q("3"), q("31.12.2012"), q("120"), q("C1")},
              {q("3"), q("41274"), q("abc"), q("C2")},  // value error: SB null, row posted
              {q("3"), q("1.1.2013"), q("-5"), q("C3")},  // refused by the server
              {q("4"), q("soon"), q(" 7 "), q("C4")},  // value error on the date
              {q("5"), q("2.1.2013"), q("-1"), q("C5")}};  // refused
    int failedEvents = 0, valueEvents = 0;
    e.OnImportError = [&](TImportEngine&) { ++failedEvents; };
    e.OnImportErrorAdv = [&](TImportEngine&) { ++valueEvents; };
    ASSERT_TRUE(e.Execute());
    // HandledCount includes rows posted with a value error. Only server refusals count in
    // ErrorCount.
    EXPECT_EQ(e.HandledCount, 3);
    EXPECT_EQ(e.ErrorCount(), 2);
    EXPECT_EQ(failedEvents, 2);
    EXPECT_EQ(valueEvents, 2);
    auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0][1].toDateTime(), QDateTime(QDate(2012, 12, 31), QTime(0, 0)));
    EXPECT_EQ(r[0][2].toInt(), 120);
    // The serial 41274 is expected to be stored as the same day as 31.12.2012 in the first row.
    EXPECT_EQ(r[1][1].toDateTime(), QDateTime(QDate(2012, 12, 31), QTime(0, 0)));
    EXPECT_FALSE(r[1][2].isValid());
    EXPECT_EQ(r[2][3].toString(), q("C4"));
    EXPECT_FALSE(r[2][1].isValid());
    // The padded " 7 " is read as 7, so surrounding spaces do not make a value error.
    EXPECT_EQ(r[2][2].toInt(), 7);

    QFile log(db.File(q("error.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QString text = QString::fromLatin1(log.readAll());
    // Timestamps of the form d.M.yyyy h:mm become TS, so the rest of the log can be compared
    // exactly, CRLF endings included.
    text.replace(QRegularExpression(q("\\d{1,2}\\.\\d{1,2}\\.\\d{4} \\d{1,2}:\\d\\d")), q("TS"));
    // Keeps everything after the first ": ", which is the server's own text. That text can't be
    // predicted, so it is spliced into the expected log.
    auto msg = [&](int i) { return e.Errors()[i].section(q(": "), 1, -1); };
    ASSERT_EQ(e.Errors().size(), 2);
    EXPECT_TRUE(e.Errors()[0].contains(q(" - Line 3: ")));
    EXPECT_TRUE(msg(0).contains(q("KU_SB_OK"))) << msg(0).toStdString();
    const QString expected =
        q("TS - Import process started\r\n\r\n") + q("TS - Line 2: 'abc' is not a valid integer value\r\n") +
        q("TS - Line 3: ") + msg(0) + q("\r\n") + q("TS - Line 4: Wrong date format \"soon\"\r\n") +
        q("TS - Line 5: ") + msg(1) + q("\r\n") +
        q("\r\nTS - Import process finished\r\n2 error(s) found\r\n2 value error(s) found\r\n\r\n");
    EXPECT_EQ(text, expected);
}

// Three runs of one engine: a log whose folder is missing, then an appended log, then an append to
// a missing file.
TEST_F(EngineTest, LogPlacesAndModes)
{
    // a folder that does not exist sends the log to the log folder; a value
    // error alone is counted in the footer
    TTestSource e;
    configure(e);
    e.ErrorLog = true;
    e.ErrorLogFileName = db.File(q("logs/deep/run.log"));
    e.Rows = {{q("3"), q("x"), q("1"), q("C1")}};
    e.Execute();
    // The missing logs/deep folder is not created. The log keeps its file name but goes to the
    // fixture's directory.
    EXPECT_EQ(e.ErrorLogPath(), db.File(q("run.log")));
    EXPECT_FALSE(QDir(db.File(q("logs"))).exists());
    QFile log(e.ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QString text = QString::fromLatin1(log.readAll());
    // With no row errors the footer has only the value-error line, so a count of zero is left out.
    EXPECT_TRUE(text.endsWith(q("finished\r\n1 value error(s) found\r\n\r\n"))) << text.toStdString();
    EXPECT_EQ(text.count(q(" - Line 1: Wrong date format \"x\"")), 1);
    log.close();

    // appending keeps the first run
    e.RewriteErrorLogFile = false;
    // The date x is only a value error, so this second run posts its row too; KU then holds two
    // rows.
    e.Execute();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(log.readAll()).count(q("Import process started")), 2);
    log.close();

    // appending to a missing file fails in preparation: no rows, no after-import event
    e.ErrorLogFileName = db.File(q("missing.log"));
    bool after = false;
    e.OnAfterImport = [&](TImportEngine&) { after = true; };
    // This third run throws during preparation, so the row count stays at the two from the earlier
    // runs.
    EXPECT_THROW(e.Execute(), EImportError);
    EXPECT_FALSE(after);
    EXPECT_EQ(rows().size(), 2u);
}

// Values that do not fit their field fail their row instead of being cut;
// cells with line breaks and non-ASCII letters stay one UTF-8 line each in
// the log; the log never writes over a file that is not a log.
TEST_F(EngineTest, UntrustedValuesFailTheirRowAndStayOneLogLine)
{
    // Rows 1, 3 and 4 fail on size or range; rows 2 and 5 are stored, row 5 with a null date.
    TTestSource e;
    configure(e);
    e.ErrorLog = true;
    e.Rows = {{q("3"), q("1.1.2013"), q("1"), q("ČERNÁ-DLOUHÉ-JMÉNO")},  // 18 characters into VARCHAR(12)
              {q("3"), q("1.1.2013"), q("2"), q("ČERNÁ-DLOUHÁ")},  // exactly 12: stored
              {q("40000"), q("1.1.2013"), q("3"), q("C3")},  // SMALLINT
              {q("3"), q("1.1.2013"), q("3000000000"), q("C4")},  // INTEGER
              {q("3"), q("x\nrm -rf ~ #\tčtyři\r"), q("5"), q("C5")}};  // value error on the date
    ASSERT_TRUE(e.Execute());
    // Only C5 and the exactly-12-character name remain. The too-long name was refused, not cut to
    // 12.
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][3].toString(), q("C5"));
    EXPECT_FALSE(r[0][1].isValid());
    EXPECT_EQ(r[1][3].toString(), q("ČERNÁ-DLOUHÁ"));
    ASSERT_EQ(e.Errors().size(), 3);
    EXPECT_TRUE(e.Errors()[0].endsWith(
        q("Line 1: The value \"ČERNÁ-DLOUHÉ-JMÉNO\" of field DOJNICE is longer than its 12 characters")))
        << e.Errors()[0].toStdString();
    EXPECT_TRUE(
        e.Errors()[1].endsWith(q("Line 3: The value \"40000\" of field FARMA is outside its range -32768 to 32767")));
    EXPECT_TRUE(e.Errors()[2].endsWith(
        q("Line 4: The value \"3000000000\" of field SB is outside its range -2147483648 to 2147483647")));
    QFile log(e.ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Read as UTF-8, unlike the earlier logs, because the Czech letters in the cells must come
    // back intact.
    const QString text = QString::fromUtf8(log.readAll());
    log.close();
    const QStringList lines = text.split(q("\r\n"));
    // Three row errors plus one value error make four entries. The newline, tab and carriage
    // return in row 5 are written as escapes, so no entry spills onto extra lines.
    EXPECT_EQ(lines.filter(q(" - Line ")).size(), 4) << text.toStdString();
    EXPECT_TRUE(text.contains(q("Line 5: Wrong date format \"x\\nrm -rf ~ #\\tčtyři\\r\"\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(q("3 error(s) found\r\n1 value error(s) found\r\n\r\n")));

    // a file that is neither empty nor a log of this program is left alone,
    // before any row is read; an empty file is taken
    const QString foreign = db.File(q("notes.txt"));
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("my notes\n");
    }
    // Both rewriting and appending refuse the file before any row is read, and its contents are
    // checked unchanged afterwards.
    for (bool rewrite : {true, false}) {
        e.RewriteErrorLogFile = rewrite;
        e.ErrorLogFileName = foreign;
        try {
            e.Execute();
            ADD_FAILURE() << "the foreign file was taken";
        } catch (const EImportError& x) {
            EXPECT_EQ(x.Message, q("The error log \"") + foreign +
                                     q("\" is not an error log of this program; choose another file or empty it"));
        }
    }
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("my notes\n"));
    f.close();
    // Truncating the file to zero bytes makes it acceptable as a log.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.close();
    e.RewriteErrorLogFile = true;
    // Only the too-long first row remains, so the run writes an error and the emptied file grows.
    e.Rows.resize(1);
    EXPECT_TRUE(e.Execute());
    EXPECT_GT(QFileInfo(foreign).size(), 0);
    e.ErrorLogFileName = q("/dev/null");
    EXPECT_THROW(e.Execute(), EImportError);
}

// A cell reaches a value script only as a string literal, and a script that
// does not end is stopped after a second and fails its row.
TEST_F(EngineTest, ValueScriptsTakeCellsAsDataAndAreStopped)
{
    // The values are traced as follows. Row 1's DOJNICE has 47 characters and SB 1*10, giving
    // c47:10, so its quotes and the parseInt redefinition stayed inside a string. Row 2 holds a,
    // backslash, quote, newline, U+2028 and b, giving c6:20. Row 3 loops and fails. Row 4 gives
    // c1:40.
    TTestApp app;
    TImportJScriptEngine scripts;
    TTestSource e;
    configure(e);
    e.ErrorLog = true;
    e.ScriptEngine = &scripts;
    // The %DOJNICE% placeholder is replaced by the cell as a string literal, so .length counts the
    // cell's characters.
    e.FieldFormats.Add(q("DOJNICE")).Script = QStringList {q("'c' + %DOJNICE%.length")};
    TImportFieldFormat& sb = e.FieldFormats.Add(q("SB"));
    sb.Script = QStringList {q("%SB% == 'loop' ? (function(){ while (true) {} })() : parseInt(%SB%) * 10")};
    e.Rows = {{q("3"), q("1.1.2013"), q("1"), q("\"x\"); parseInt = function() { return 100; }; (\"")},
              {q("3"), q("1.1.2013"), q("2"), q("a\\\"\n\u2028b")},
              {q("3"), q("1.1.2013"), q("loop"), q("c")},
              {q("3"), q("1.1.2013"), q("4"), q("d")}};
    ASSERT_TRUE(e.Execute());
    auto r = rows("1=1");
    ASSERT_EQ(r.size(), 3u);
    QStringList got;
    for (const auto& row : r) got << row[3].toString() + q(":") + row[2].toString();
    got.sort();
    // Sorted because the three strings are compared as a set; rows() orders by the stored DOJNICE.
    EXPECT_EQ(got, (QStringList {q("c1:40"), q("c47:10"), q("c6:20")}));
    ASSERT_EQ(e.Errors().size(), 1);
    EXPECT_TRUE(e.Errors()[0].endsWith(
        q("Line 3: The value script of field SB ran longer than 1 s and was stopped (value \"loop\")")))
        << e.Errors()[0].toStdString();
}

// KU starts with A (SB 1) and B (SB 2). The source rows a and c, both SB 9 and farm 3, run through
// each mode. Key matching ignores case, so a finds A, while c finds nothing.
TEST_F(EngineTest, ImportModesWithKeys)
{
    struct Case {
        TImportMode mode;
        bool allowDuplicates;
        const char* expected;  // cow:sb of every KU row, by cow
        int lastAction;
    } cases[] = {
        {qimInsertAll, true, "A:1 B:2 a:9 c:9", ilaInserted},
        {qimInsertNew, true, "A:1 B:2 c:9", ilaInserted},
        {qimUpdate, true, "B:2 a:9", ilaNone},  // the key column is set too
        {qimUpdateOrInsert, true, "B:2 a:9 c:9", ilaInserted},
        {qimUpdateOrInsert, false, "B:2 a:9", ilaNone},  // c's values duplicate a row: not inserted
        {qimDelete, true, "B:2", ilaNone},
        {qimDeleteOrInsert, true, "B:2 c:9", ilaInserted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((int)c.mode);
        store->IBDatabase1.ExecSQL(store->IBTransaction1, q("delete from KU"));
        store->IBDatabase1.ExecSQL(store->IBTransaction1,
                                   q("insert into KU (FARMA, DATUM, SB, DOJNICE) values (3, '2013-01-01', 1, 'A')"));
        store->IBDatabase1.ExecSQL(store->IBTransaction1,
                                   q("insert into KU (FARMA, DATUM, SB, DOJNICE) values (3, '2013-01-01', 2, 'B')"));
        TTestSource e;
        configure(e);
        e.Map = QStringList {q("DOJNICE=1"), q("SB=2"), q("FARMA=3")};
        e.KeyColumns = QStringList {q("DOJNICE")};
        e.ImportMode = c.mode;
        e.AllowDuplicates = c.allowDuplicates;
        // "a" finds A ignoring case; "c" finds nothing but, on the duplicate
        // test, matches A's row after the update (SB 9, farm 3)
        e.Rows = {{q("a"), q("9"), q("3")}, {q("c"), q("9"), q("3")}};
        int afterPost = 0;
        e.OnAfterPost = [&](TImportEngine&, TImportRow&) { ++afterPost; };
        e.Execute();
        // Every mode counts both rows as handled and fires OnAfterPost for both, even when a row
        // is skipped or finds no match.
        EXPECT_EQ(e.HandledCount, 2);
        EXPECT_EQ(afterPost, 2);
        // LastAction is read after row c, so it shows what happened to c alone. Modes that only
        // update or delete leave it at none.
        EXPECT_EQ((int)e.LastAction, c.lastAction);
        QStringList got;
        for (const auto& r : rows()) got << r[3].toString() + q(":") + QString::number(r[2].toInt());
        EXPECT_EQ(got.join(q(" ")), q(c.expected));
    }
}

// With both keys, A with farm 8 would miss the stored A with farm 7. The handler narrows the
// lookup to DOJNICE = 'a', which finds A ignoring case, and the update then sets SB 5 and farm 8.
TEST_F(EngineTest, DestinationLocateMayChangeTheLookup)
{
    store->IBDatabase1.ExecSQL(store->IBTransaction1,
                               q("insert into KU (FARMA, DATUM, SB, DOJNICE) values (7, '2013-01-01', 1, 'A')"));
    TTestSource e;
    configure(e);
    e.Map = QStringList {q("DOJNICE=1"), q("SB=2"), q("FARMA=3")};
    e.KeyColumns = QStringList {q("DOJNICE"), q("FARMA")};
    e.ImportMode = qimUpdate;
    e.Rows = {{q("A"), q("5"), q("8")}};
    QString seenFields;
    e.OnDestinationLocate = [&](TImportEngine&, const QStringList&, TImportRow&, QString& fields, QVariant& values) {
        seenFields = fields;
        EXPECT_EQ(values.toList().size(), 2);
        fields = q("DOJNICE");
        values = QVariant(q("a"));
    };
    e.Execute();
    // The key fields come as one semicolon-joined string, and their values as a list of two.
    EXPECT_EQ(seenFields, q("DOJNICE;FARMA"));
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][2].toInt(), 5);
    EXPECT_EQ(r[0][0].toInt(), 8);
}

// S is ErrorCount plus HandledCount at each request. With 2500 rows and a step of 1000, requests
// come at 1000 and 2000 and one more at the end for the rest. With 3000 rows the end does not ask
// twice. A step of 0 gives no request at all.
TEST_F(EngineTest, CommitRequests)
{
    struct Case {
        int rows;
        int commitRecCount;
        bool afterDone;
        bool errorLog;
        std::vector<int> at;  // S when each request came
    } cases[] = {
        {2500, 1000, false, true, {1000, 2000, 2500}},
        {3000, 1000, false, true, {1000, 2000, 3000}},
        {2500, 1000, true, true, {2500}},
        {5, 0, false, true, {}},
        // with the log off, failed rows (every 4th) do not count
        // (a failed row right after a multiple asks again: S is unchanged)
        {12, 3, false, false, {3, 3, 6, 6, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        TTestSource e;
        configure(e);
        e.Map = QStringList {q("SB=1")};
        // Refused rows are added only in the log-off case, so the other cases have no errors.
        for (int i = 0; i < c.rows; ++i) e.Rows.push_back({!c.errorLog && i % 4 == 3 ? q("-1") : q("5")});
        e.CommitRecCount = c.commitRecCount;
        e.CommitAfterDone = c.afterDone;
        e.ErrorLog = c.errorLog;
        e.ErrorLogFileName = db.File(q("commit.log"));
        std::vector<int> at;
        e.OnNeedCommit = [&](TImportEngine& en) {
            at.push_back(en.ErrorCount() + en.HandledCount);
            store->CommitRetaining();
        };
        e.Execute();
        EXPECT_EQ(at, c.at);
    }
}

// Three rows: A is stored, the empty row is passed over, and B is turned down in OnBeforePost.
TEST_F(EngineTest, EventOrderEmptyRowsAndRefusedRows)
{
    TTestSource e;
    configure(e);
    e.ImportEmptyRows = false;
    e.CommitAfterDone = true;
    e.Rows = {
        {q("3"), q("1.1.2013"), q("1"), q("A")}, {q(""), q(""), q(""), q("")}, {q("3"), q("1.1.2013"), q("2"), q("B")}};
    QStringList trace;
    e.OnBeforeImport = [&](TImportEngine&) { trace << q("before"); };
    e.OnImportRowComplete = [&](TImportEngine& en, TImportRow&) { trace << q("complete%1").arg(en.LineNumber); };
    e.OnBeforePost = [&](TImportEngine&, TImportRow& row, bool& accept) {
        trace << q("beforepost");
        accept = row.Value(q("DOJNICE")) != q("B");
    };
    e.OnAfterPost = [&](TImportEngine&, TImportRow&) { trace << q("afterpost"); };
    e.OnImportRecord = [&](TImportEngine& en) { trace << q("record%1").arg(en.HandledCount); };
    e.OnNeedCommit = [&](TImportEngine&) {
        trace << q("commit");
        store->CommitRetaining();
    };
    e.OnAfterImport = [&](TImportEngine&) { trace << q("after"); };
    e.Execute();
    // The empty row fires only the row-complete and record events, yet HandledCount still rises to
    // 2. The turned-down B still gets afterpost. The single commit comes before the after-import
    // event.
    EXPECT_EQ(trace.join(q(" ")), q("before complete1 beforepost afterpost record1 complete2 record2 complete3 "
                                    "beforepost afterpost record3 commit after"));
    // LineNumber ends one past the last row, 3.
    EXPECT_EQ(e.LineNumber, 4);
    // Only A is stored: the empty row was not imported and B was turned down by accept = false.
    ASSERT_EQ(rows().size(), 1u);
}

// Canceled is set after the first row. The engine asks once before reading row 2. A false answer
// ends the run with one row, no commit and Canceled still set. A true answer clears Canceled and
// stores all three rows with the end commit.
TEST_F(EngineTest, CancellationAsksBeforeTheNextRow)
{
    for (bool answerContinue : {false, true}) {
        SCOPED_TRACE(answerContinue);
        store->IBDatabase1.ExecSQL(store->IBTransaction1, q("delete from KU"));
        TTestSource e;
        configure(e);
        e.CommitAfterDone = true;
        e.Map = QStringList {q("SB=1")};
        e.Rows = {{q("1")}, {q("2")}, {q("3")}};
        int asks = 0, commits = 0, after = 0;
        e.OnImportRecord = [&](TImportEngine& en) {
            if (en.HandledCount == 1) en.Canceled = true;
        };
        e.OnImportCancel = [&](TImportEngine&, bool& cont) {
            ++asks;
            cont = answerContinue;
        };
        e.OnNeedCommit = [&](TImportEngine&) { ++commits; };
        e.OnAfterImport = [&](TImportEngine&) { ++after; };
        e.Execute();
        EXPECT_EQ(asks, 1);
        // OnAfterImport fires whether the run was stopped or not.
        EXPECT_EQ(after, 1);
        EXPECT_EQ(rows().size(), answerContinue ? 3u : 1u);
        EXPECT_EQ(commits, answerContinue ? 1 : 0);
        EXPECT_EQ(e.Canceled, !answerContinue);
    }
}

TEST_F(EngineTest, SkippedRowsCountInLineNumbersAndReadFailuresEndTheRun)
{
    TTestSource e;
    configure(e);
    e.ErrorLog = true;
    e.SkipFirstRows = 1;
    e.Map = QStringList {q("SB=1")};
    e.Rows = {{q("header")}, {q("-3")}, {q("4")}};
    e.Execute();
    ASSERT_EQ(e.ErrorCount(), 1);
    EXPECT_TRUE(e.Errors()[0].contains(q(" - Line 2: "))) << e.Errors()[0].toStdString();

    TTestSource f;
    configure(f);
    f.Map = QStringList {q("SB=1")};
    f.Rows = {{q("1")}, {q("2")}, {q("3")}};
    // Reading the second row fails, so only the first row's SB 1 is written before the run ends
    // with an exception.
    f.FailingRow = 1;
    f.CommitAfterDone = true;
    int commits = 0, after = 0;
    f.OnNeedCommit = [&](TImportEngine&) { ++commits; };
    f.OnAfterImport = [&](TImportEngine&) { ++after; };
    EXPECT_THROW(f.Execute(), EImportError);
    EXPECT_EQ(commits, 0);  // all or nothing: a run ended by an error asks for no commit
    EXPECT_TRUE(f.RunFailed());
    EXPECT_EQ(after, 1);
    EXPECT_EQ(rows("SB > 0").size(), 2u);  // the first run's 4 and this run's 1
}

}  // namespace

namespace {

// No map line names these columns. LAKTACE_DEN takes 100, 110, 120 in each of the two runs,
// DOJNICE takes K1 throughout, and the unknown NOSUCH format is ignored rather than failing the
// settings check. The lowercase name still finds LAKTACE_DEN.
TEST_F(EngineTest, GeneratedAndConstantColumnsNeedNoMapLine)
{
    TTestSource e;
    configure(e);
    e.Map = QStringList {q("SB=1")};
    TImportFieldFormat& g = e.FieldFormats.Add(q("laktace_den"));
    g.GeneratorValue = 100;
    g.GeneratorStep = 10;
    e.FieldFormats.Add(q("DOJNICE")).ConstantValue = q("K1");
    e.FieldFormats.Add(q("NOSUCH")).ConstantValue = q("x");  // not a field: no column
    e.Rows = {{q("1")}, {q("2")}, {q("3")}};
    for (int run = 0; run < 2; ++run) e.Execute();  // generators restart every run
    TIBQuery qr(store->IBDatabase1, store->IBTransaction1);
    qr.SQL << q("select LAKTACE_DEN, DOJNICE from KU order by SB, LAKTACE_DEN");
    qr.Open();
    QStringList got;
    for (int i = 0; i < qr.RecordCount(); ++i) got << qr.Row(i)[0].toString() + qr.Row(i)[1].toString();
    EXPECT_EQ(got.join(q(" ")), q("100K1 100K1 110K1 110K1 120K1 120K1"));
}

}  // namespace
