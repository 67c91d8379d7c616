// `vaccora import` end to end: a CSV template into a real database, the exit
// codes, and durability of the rows when the process dies right after the
// import.
#include "data/DataStore.h"
#include "data/Schema.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// Rows of farm 7: test day and cow of each, as text.
QStringList farm7(const QString& db)
{
    TDataStore s(db);
    s.IBDatabase1.Open();
    s.IBTransaction1.StartTransaction();
    TIBQuery qr(s.IBDatabase1, s.IBTransaction1);
    qr.SQL << q("select DATUM, DOJNICE, DOJIVOST, SB from KU where FARMA = 7 order by DOJNICE, DATUM");
    qr.Open();
    QStringList rows;
    for (int i = 0; i < qr.RecordCount(); ++i)
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(qr.Row(i)[0].toDateTime().date().toString(Qt::ISODate), qr.Row(i)[1].toString(),
                         qr.Row(i)[2].toString(), qr.Row(i)[3].toString());
    s.Close();
    return rows;
}

class CliImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool registered = (vaccoraRegisterImportSources(), true);
        (void)registered;
    }
    QString writeCsvTemplate(int rows, const char* name = "t.imp")
    {
        QFile csv(db.File(q("data.csv")));
        EXPECT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("farm;date;sb;cow\n");
        for (int i = 0; i < rows; ++i)
            csv.write(QStringLiteral("7;%1.1.2013;%2;C%3\n")
                          .arg(i % 28 + 1)
                          .arg(i == 1 ? q("x") : QString::number(i))
                          .arg(i)
                          .toUtf8());
        csv.close();
        TImportSetup s;
        s.Kind = aiCSV;
        s.FileName = q("data.csv");  // relative: the caller's working directory
        s.Current().Options.insert(q("Delimiter"), q(";"));
        s.Current().Options.insert(q("SkipLines"), q("1"));
        s.Current().SetLocator(q("FARMA"), q("1"));
        s.Current().SetLocator(q("DATUM"), q("2"));
        s.Current().SetLocator(q("SB"), q("3"));
        s.Current().SetLocator(q("DOJNICE"), q("4"));
        s.ErrorLog = true;
        s.ErrorLogFileName = db.File(q("err.log"));
        const QString path = db.File(q(name));
        s.SaveTemplate(path);
        return path;
    }
    int run(const QStringList& args, QString* out = nullptr, QString* err = nullptr)
    {
        QProcess p;
        p.setWorkingDirectory(db.Folder());
        p.start(q(VACCORA_BINARY), QStringList {q("--database"), db.Path()} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    }
    long long count() { return farm7(db.Path()).size(); }
    TTempDatabase db {q("cli.gdb")};
};

TEST_F(CliImport, RunsTheTemplateAndReports)
{
    const QString t = writeCsvTemplate(5);
    QString out, err;
    ASSERT_EQ(run({q("import"), q("--template"), t}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(q("Finished: inserted 5, updated 0, deleted 0, skipped 0, failed 0 rows; 1 value errors")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(q("Error log: ") + db.File(q("err.log"))));
    EXPECT_EQ(count(), 5);

    EXPECT_EQ(run({q("import"), q("--template"), db.File(q("none.imp"))}, nullptr, &err), 1);
    EXPECT_TRUE(err.contains(q("File ") + db.File(q("none.imp")) + q(" does not exist"))) << err.toStdString();
    EXPECT_EQ(run({q("import")}), 2);
    EXPECT_EQ(run({q("import"), q("--bogus")}), 2);

    TImportSetup access;
    access.Kind = aiAccess;
    access.FileName = t;
    access.Current().SetLocator(q("FARMA"), q("F"));
    access.Current().Options.insert(q("TableName"), q("T"));
    access.SaveTemplate(db.File(q("access.imp")));
    // the template's file is no database: exit 1 with the reader's message
    EXPECT_EQ(run({q("import"), q("--template"), db.File(q("access.imp"))}, nullptr, &err), 1);
    EXPECT_TRUE(err.contains(q("File ") + t + q(" is not an MS Access database"))) << err.toStdString();

    // a settings error of the engine: exit 1 with its message, nothing written
    QFile::remove(db.File(q("data.csv")));
    EXPECT_EQ(run({q("import"), q("--template"), t}, nullptr, &err), 1);
    EXPECT_TRUE(err.contains(q("File data.csv does not exist"))) << err.toStdString();
    EXPECT_EQ(count(), 5);
}

// The process is killed after the import has ended but before it closes the
// database: the rows must be committed already.
// Rows the database itself refuses (here a check a site added to KU) inside
// inserts sent as blocks: the other rows of the block arrive, and each
// refused row is counted and logged under its own line, exactly as when every
// row is sent alone; embedded and through the server, with a commit every
// 250 rows (partial blocks at each commit).
TEST_F(CliImport, RowsRefusedInsideAnInsertBlockFailAlone)
{
    QFile csv(db.File(q("data.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("farm;date;sb;cow\n");
    const std::set<int> refused {0, 5, 130, 131, 517, 999};
    for (int i = 0; i < 1000; ++i)
        csv.write(
            QStringLiteral("7;%1.1.2013;%2;C%3\n").arg(i % 28 + 1).arg(refused.count(i) ? 9999 : i).arg(i).toUtf8());
    csv.close();
    TImportSetup s;
    s.Kind = aiCSV;
    s.FileName = csv.fileName();
    s.Current().Options.insert(q("Delimiter"), q(";"));
    s.Current().Options.insert(q("SkipLines"), q("1"));
    s.Current().SetLocator(q("FARMA"), q("1"));
    s.Current().SetLocator(q("DATUM"), q("2"));
    s.Current().SetLocator(q("SB"), q("3"));
    s.Current().SetLocator(q("DOJNICE"), q("4"));
    s.CommitAfterDone = false;
    s.CommitRecCount = 250;
    s.ErrorLog = true;
    s.ErrorLogFileName = db.File(q("err.log"));
    const QString t = db.File(q("t.imp"));
    s.SaveTemplate(t);

    QStringList databases {db.Path()};
    const std::unique_ptr<TTempDatabase> server = TTempDatabase::OnServer(q("block.gdb"));
    if (server) databases << server->Path();
    for (const QString& database : databases) {
        SCOPED_TRACE(database.toStdString());
        QStringList outcome[2];  // summary and logged lines, rows sent alone / in blocks
        for (const char* batch : {"1", "100"}) {
            {
                TIBDatabase d;
                d.DatabaseName = database;
                d.Open();
                TIBTransaction tr(d);
                tr.StartTransaction();
                d.ExecSQL(tr, q("delete from KU"));
                tr.Commit();
                if (batch[1] == 0) {
                    tr.StartTransaction();
                    d.ExecSQL(tr, q("alter table KU add constraint KU_SB_SANE check (SB < 5000)"));
                    tr.Commit();
                }
                d.Close();
            }
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(q("VACCORA_INSERT_BATCH"), q(batch));
            p.setProcessEnvironment(env);
            p.start(q(VACCORA_BINARY),
                    {q("--database"), database, q("import"), q("--template"), t, q("--no-progress")});
            ASSERT_TRUE(p.waitForFinished(120000));
            const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
            EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
            EXPECT_TRUE(out.startsWith(
                q("Finished: inserted 994, updated 0, deleted 0, skipped 0, failed 6 rows; 0 value errors")))
                << out.toStdString();
            QStringList& o = outcome[batch[1] == 0 ? 0 : 1];
            o << out.section(QLatin1Char(';'), 0, 1);
            QFile log(db.File(q("err.log")));
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
                if (line.contains(q(" - Line "))) o << line.section(q(" - "), 1).trimmed();  // without the time
            o.sort();

            TIBDatabase d;
            d.DatabaseName = database;
            d.Open();
            {
                TIBTransaction tr(d);
                tr.StartTransaction();
                TIBQuery rows(d, tr);
                rows.SQL << q("select DOJNICE, SB from KU");
                rows.Open();
                std::set<int> cows;
                for (int r = 0; r < rows.RecordCount(); ++r) {
                    const int cow = rows.Row(r)[0].toString().mid(1).toInt();
                    EXPECT_TRUE(cows.insert(cow).second) << "twice: " << cow;
                    EXPECT_EQ(rows.Row(r)[1].toInt(), cow);
                }
                EXPECT_EQ(cows.size(), 994u);
                for (int i : refused) EXPECT_EQ(cows.count(i), 0u) << i;
            }
            EXPECT_EQ(vaccoraStatisticsMismatches(d), QStringList());
            d.Close();
        }
        EXPECT_EQ(outcome[0].size(), 7);
        EXPECT_EQ(outcome[1].join(QLatin1Char('\n')).toStdString(), outcome[0].join(QLatin1Char('\n')).toStdString());
        for (int i : refused) EXPECT_TRUE(outcome[1].filter(QStringLiteral("Line %1: ").arg(i + 2)).size() == 1) << i;
    }
}

TEST_F(CliImport, RowsSurviveAKillRightAfterTheImport)
{
    const QString t = writeCsvTemplate(300);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // fill the pipe, so the first write of the summary blocks the process
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    while (write(fds[1], block, sizeof block) > 0) { }
    fcntl(fds[1], F_SETFL, 0);
    const QByteArray binary = QByteArray(VACCORA_BINARY);
    const QByteArray dbArg = db.Path().toLocal8Bit(), tArg = t.toLocal8Bit(), wd = db.Folder().toLocal8Bit();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        if (chdir(wd.constData()) != 0) _exit(99);
        execl(binary.constData(), binary.constData(), "--database", dbArg.constData(), "import", "--template",
              tArg.constData(), "--no-progress", (char*)nullptr);
        _exit(98);
    }
    ASSERT_GT(pid, 0);
    close(fds[1]);
    QElapsedTimer clock;
    clock.start();
    long long seen = 0;
    while (clock.elapsed() < 90000 && (seen = count()) < 300) {
        int status;
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the import process ended early";
        QThread::msleep(100);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still inside the run, before closing the database";
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(seen, 300);
    EXPECT_EQ(count(), 300);
}

}  // namespace

namespace {

// A CSV template keeps the file's code page: a cp1250 file reloaded from its
// template is decoded in cp1250.
TEST_F(CliImport, CsvTemplateKeepsItsEncoding)
{
    QFile csv(db.File(q("cz.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("7;1.2.2013;100;\x8e\x6c\x75\x9d\x6f\x75\xe8\x6b\xfd\n");  // "Žluťoučký" in cp1250
    csv.close();
    TImportSetup s;
    s.Kind = aiCSV;
    s.FileName = db.File(q("cz.csv"));
    s.Current().Options.insert(q("Delimiter"), q(";"));
    s.Current().Options.insert(q("Encoding"), q("7"));  // ctCp1250
    s.Current().SetLocator(q("FARMA"), q("1"));
    s.Current().SetLocator(q("DOJNICE"), q("4"));
    s.SaveTemplate(db.File(q("cz.imp")));
    QString err;
    ASSERT_EQ(run({q("import"), q("--template"), db.File(q("cz.imp")), q("--no-progress")}, nullptr, &err), 0)
        << err.toStdString();
    EXPECT_EQ(farm7(db.Path()), QStringList {q("|Žluťoučký||")});
}

// A month file: cows C<from>..C<to - 1> on test days of January 2024, ISO
// dates and decimal commas, with a row of names.
void writeMonth(const QString& path, int from, int to)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Farma;Datum;Dojnice;Dojivost;SB\n");
    for (int i = from; i < to; ++i)
        f.write(QStringLiteral("7;2024-01-%1;C%2;%3,5;%4\n")
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(20 + i % 9)
                    .arg(100 + i)
                    .toUtf8());
}

// A template of that layout with the program's formats (d.M.yyyy, decimal point).
QString writeMonthTemplate(const TTempDatabase& db, const QString& csv)
{
    TImportSetup s;
    s.Kind = aiCSV;
    s.FileName = csv;
    s.Current().Options.insert(q("Delimiter"), q(";"));
    s.Current().Options.insert(q("SkipLines"), q("1"));
    s.Current().SetLocator(q("FARMA"), q("1"));
    s.Current().SetLocator(q("DATUM"), q("2"));
    s.Current().SetLocator(q("DOJNICE"), q("3"));
    s.Current().SetLocator(q("DOJIVOST"), q("4"));
    s.Current().SetLocator(q("SB"), q("5"));
    const QString path = db.File(q("month.imp"));
    s.SaveTemplate(path);
    return path;
}

// --dry-run: the check's table and the count of rows present, nothing written.
TEST_F(CliImport, DryRunReportsAndWritesNothing)
{
    writeMonth(db.File(q("jan.csv")), 0, 72);
    const QString t = writeMonthTemplate(db, db.File(q("jan.csv")));
    QString out, err;
    ASSERT_EQ(run({q("import"), q("--file"), db.File(q("jan.csv")), q("--if-present"), q("import")}, &out, &err), 0)
        << err.toStdString();
    const QStringList before = farm7(db.Path());
    ASSERT_EQ(before.size(), 72);

    ASSERT_EQ(run({q("import"), q("--template"), t, q("--dry-run")}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(q("Checked all 72 rows: 144 value(s) do not convert"))) << out.toStdString();
    EXPECT_TRUE(out.contains(q("DATUM: 72 of 72 fail with \"Wrong date format \"2024-01-01\"\"; yyyy-MM-dd reads all")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(q("DOJIVOST: 72 of 72 fail with \"'20,5' is not a valid floating point value\"; "
                               "decimal separator \",\" reads all")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(q("  line 2: \"2024-01-01\""))) << out.toStdString();
    // the dates do not convert, so no row can be told to be present
    EXPECT_TRUE(out.contains(q("0 of 72 rows (farm, test day, cow) are already in KU"))) << out.toStdString();
    EXPECT_FALSE(out.contains(q("Finished")));
    EXPECT_EQ(farm7(db.Path()), before);
}

// Rows already in KU: stop (the default), skip or import.
TEST_F(CliImport, IfPresentStopsSkipsOrImports)
{
    writeMonth(db.File(q("first.csv")), 0, 10);
    writeMonth(db.File(q("second.csv")), 5, 15);  // C5..C9 again
    struct {
        const char* answer;  // nullptr: the default
        int exit;
        int rows;  // of farm 7 afterwards
        const char* says;
    } cases[] = {
        {nullptr, 1, 10, "5 rows (farm, test day, cow) are already in KU; nothing imported"},
        {"stop", 1, 10, "Use --if-present skip to import only the others"},
        {"skip", 0, 15, "Finished: inserted 5, updated 0, deleted 0, skipped 5, failed 0 rows"},
        {"import", 0, 20, "Finished: inserted 10, updated 0, deleted 0, skipped 0, failed 0 rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "default");
        db.Renew();
        QString out, err;
        ASSERT_EQ(run({q("import"), q("--file"), db.File(q("first.csv"))}, &out, &err), 0) << err.toStdString();
        QStringList args {q("import"), q("--file"), db.File(q("second.csv")), q("--no-progress")};
        if (c.answer) args << q("--if-present") << q(c.answer);
        EXPECT_EQ(run(args, &out, &err), c.exit) << out.toStdString() << err.toStdString();
        EXPECT_TRUE((out + err).contains(q(c.says))) << out.toStdString() << err.toStdString();
        // counted unless every row is to be imported anyway
        EXPECT_EQ(err.contains(q("5 of 10 rows (farm, test day, cow) are already in KU")),
                  !c.answer || QByteArray(c.answer) != "import")
            << err.toStdString();
        EXPECT_EQ(count(), c.rows);
        if (c.answer && QByteArray(c.answer) == "skip") {
            EXPECT_EQ(farm7(db.Path()).removeDuplicates(), 0);  // C0..C14 once each
        }
    }
    EXPECT_EQ(run({q("import"), q("--file"), db.File(q("first.csv")), q("--if-present"), q("maybe")}), 2);
}

// --file alone: the setup comes from the file; --save-template keeps it, and
// --file replaces the file of a template.
TEST_F(CliImport, FileWithoutTemplateIsSniffedAndMappedByName)
{
    QFile f(db.File(q("names.csv")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xef\xbb\xbf"
            "Dojnice;Datum;Farma;Dojivost;Poznámka;S B\r\n");
    f.write("Kráva 1;11.1.2024;7;26,5;x;120\r\nKráva 2;12.1.2024;7;27,5;y;130\r\n");
    f.close();
    QString out, err;
    ASSERT_EQ(run({q("import"), q("--file"), q("names.csv"), q("--save-template"), q("names")}, &out, &err), 0)
        << err.toStdString();
    EXPECT_TRUE(out.contains(q("names.csv: CSV file, encoding Unicode (UTF-8), delimiter \";\", quote \"\"\"")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(q("First row has field names (1 line(s) skipped)"))) << out.toStdString();
    EXPECT_TRUE(out.contains(q("Decimal separator \",\", short date format d.M.yyyy"))) << out.toStdString();
    EXPECT_TRUE(out.contains(q("  DOJNICE = 1 (\"Dojnice\")"))) << out.toStdString();
    EXPECT_TRUE(out.contains(q("  SB = 6 (\"S B\")"))) << out.toStdString();
    EXPECT_TRUE(out.contains(q("Columns not used: \"Poznámka\""))) << out.toStdString();
    EXPECT_TRUE(out.contains(q("Template saved: names.imp"))) << out.toStdString();
    EXPECT_TRUE(out.contains(q("Finished: inserted 2,"))) << out.toStdString();
    EXPECT_EQ(farm7(db.Path()), (QStringList {q("2024-01-11|Kráva 1|26.5|120"), q("2024-01-12|Kráva 2|27.5|130")}));

    // next month: the saved template with this month's file
    QFile g(db.File(q("feb.csv")));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("\xef\xbb\xbf"
            "Dojnice;Datum;Farma;Dojivost;Poznámka;S B\r\nKráva 1;8.2.2024;7;25,5;x;140\r\n");
    g.close();
    ASSERT_EQ(run({q("import"), q("--template"), q("names.imp"), q("--file"), q("feb.csv")}, &out, &err), 0)
        << err.toStdString();
    EXPECT_EQ(farm7(db.Path()).size(), 3);
    EXPECT_TRUE(farm7(db.Path()).contains(q("2024-02-08|Kráva 1|25.5|140")));
    // a file of another kind than the template's
    EXPECT_EQ(run({q("import"), q("--template"), q("names.imp"), q("--file"), q("names.imp")}, &out, &err), 1);
    EXPECT_TRUE(err.contains(q("Wrong file type, must be \".csv\""))) << err.toStdString();
    // a kind that needs a template
    EXPECT_EQ(run({q("import"), q("--file"), q("names.imp")}, &out, &err), 1);
    EXPECT_TRUE(err.contains(q("--file without --template sets up CSV and TXT files only"))) << err.toStdString();
}

TEST_F(CliImport, FixedWidthFileWithoutTemplate)
{
    QFile f(db.File(q("fixed.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("FARMA  DATUM       DOJNICE   SB\n"
            "    7  3.1.2024    CZ1      120\n"
            "    7  14.1.2024   CZ22      95\n");
    f.close();
    QString out, err;
    ASSERT_EQ(run({q("import"), q("--file"), q("fixed.txt")}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(q("  DOJNICE = 19;7 (\"DOJNICE\")"))) << out.toStdString();
    EXPECT_EQ(farm7(db.Path()), (QStringList {q("2024-01-03|CZ1||120"), q("2024-01-14|CZ22||95")}));
}

// Without a terminal the progress is a line per tenth of the file.
TEST_F(CliImport, ProgressLinesWithoutATerminal)
{
    writeMonth(db.File(q("big.csv")), 0, 5000);
    QString out, err;
    ASSERT_EQ(run({q("import"), q("--file"), q("big.csv")}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(q("10%  "))) << err.toStdString();
    EXPECT_TRUE(err.contains(q("100%  "))) << err.toStdString();
    EXPECT_TRUE(err.contains(q(" left\n"))) << err.toStdString();
    EXPECT_FALSE(err.contains(q("\r")));
}

}  // namespace

namespace {

// How far process `pid` has read into `file` (-1 while it has not opened it).
long long readPosition(qint64 pid, const QString& file)
{
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(fdDir + QLatin1Char('/') + fd) != file) continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
        if (!info.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = info.readAll();
        const int at = int(text.indexOf("pos:"));
        if (at >= 0) return text.mid(at + 4, text.indexOf('\n', at) - at - 4).trimmed().toLongLong();
    }
    return -1;
}

// Ctrl-C, SIGTERM and SIGHUP abort after the current row: the import is all
// or nothing, so the rows written are rolled back, the summary says so and
// the exit code is the aborted run's own.
TEST_F(CliImport, SignalAbortsAndRollsBack)
{
    const QString t = writeCsvTemplate(150000);
    const QString csv = QFileInfo(db.File(q("data.csv"))).canonicalFilePath();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess p;
        p.setWorkingDirectory(db.Folder());
        // straight to the import: no count of rows already in KU before it
        p.start(q(VACCORA_BINARY),
                {q("--database"), db.Path(), q("import"), q("--template"), t, q("--if-present"), q("import")});
        ASSERT_TRUE(p.waitForStarted());
        // signal once the import is reading its file (the handlers are in
        // place then), well before the end of it, however fast the machine is;
        // past the first 1000 rows, which the look at the values reads first
        QElapsedTimer waited;
        waited.start();
        while (readPosition(p.processId(), csv) < 200000 && p.state() == QProcess::Running && waited.elapsed() < 60000)
            QThread::msleep(5);
        ASSERT_EQ(p.state(), QProcess::Running) << "the import ended before it could be interrupted";
        kill((pid_t)p.processId(), sig);
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
        ASSERT_TRUE(out.startsWith(q("Aborted: nothing imported; "))) << out.toStdString();
        const long long written = out.section(q("; "), 1, 1).section(q(" "), 0, 0).toLongLong();
        EXPECT_GT(written, 0) << out.toStdString();
        EXPECT_LT(written, 150000);
        EXPECT_TRUE(out.contains(QStringLiteral("(inserted %1, ").arg(written))) << out.toStdString();
        EXPECT_EQ(count(), 0);
    }
}

}  // namespace
