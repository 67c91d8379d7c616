// Several writers on one database file at once: `vaccora import` processes,
// embedded and through the project's server, on the same farms and test days,
// while another connection updates and deletes rows. Every row must arrive,
// and the statistics must equal a fresh aggregate of KU.
#include "data/DataStore.h"
#include "data/Schema.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

constexpr int kRows = 50000;
constexpr int kFarms = 5;

class SharedStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool registered = (vaccoraRegisterImportSources(), true);  // the template layouts
        (void)registered;
    }
    // Rows of process p: farms 1..5 and test days 1..28 January 2013, the same
    // for every process; SB empty on every 97th row.
    QString writeTemplate(const QTemporaryDir& dir, int p)
    {
        const QString csvName = QStringLiteral("p%1.csv").arg(p);
        QFile csv(dir.filePath(csvName));
        EXPECT_TRUE(csv.open(QIODevice::WriteOnly));
        QByteArray text;
        for (int i = 0; i < kRows; ++i) {
            const QString sb = i % 97 == 0 ? QString() : QString::number((i * 37 + p * 101) % 3000);
            text += QStringLiteral("%1;%2.1.2013;%3;%4;P%5C%6\n")
                        .arg(1 + i % kFarms).arg(1 + (i / kFarms) % 28).arg(sb)
                        .arg(15.0 + (i % 200) / 10.0, 0, 'f', 1).arg(p).arg(i).toUtf8();
        }
        csv.write(text);
        csv.close();
        TImportSetup s;
        s.Kind = aiCSV;
        s.FileName = dir.filePath(csvName);
        s.Current().Options.insert(q("Delimiter"), q(";"));
        s.Current().SetLocator(q("FARMA"), q("1"));
        s.Current().SetLocator(q("DATUM"), q("2"));
        s.Current().SetLocator(q("SB"), q("3"));
        s.Current().SetLocator(q("DOJIVOST"), q("4"));
        s.Current().SetLocator(q("DOJNICE"), q("5"));
        const QString path = dir.filePath(QStringLiteral("p%1.imp").arg(p));
        s.SaveTemplate(path);
        return path;
    }

    // Runs one import per database name at once, while this process updates,
    // deletes and inserts rows of farm 9 in transactions of its own.
    void importTogether(const QString& first, const QStringList& databases, const QTemporaryDir& dir)
    {
        {
            TDataStore s(first);
            s.Open();
            for (int i = 0; i < 600; ++i) {
                s.IBTable1.Insert();
                s.IBTable1.SetField(q("FARMA"), 9);
                s.IBTable1.SetField(q("DATUM"), QDateTime(QDate(2013, 1, 1 + i % 28), QTime(0, 0)));
                s.IBTable1.SetField(q("SB"), i);
                s.IBTable1.SetField(q("TUK"), 3.5 + i % 10 / 10.0);
                s.IBTable1.Post();
            }
            s.Close();
        }
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int p = 0; p < databases.size(); ++p) {
            const QString t = writeTemplate(dir, p);
            auto proc = std::make_unique<QProcess>();
            proc->start(q(VACCORA_BINARY), {q("--database"), databases[p], q("import"), q("--template"), t, q("--no-progress")});
            ASSERT_TRUE(proc->waitForStarted());
            procs.push_back(std::move(proc));
        }
        // another writer at work meanwhile (by SQL, so through the triggers):
        // updates, deletes and inserts of farm 9
        TIBDatabase db;
        db.DatabaseName = first;
        db.Open();
        for (int round = 0; round < 20; ++round) {
            TIBTransaction tr(db);
            tr.StartTransaction();
            db.ExecSQL(tr, QStringLiteral("update KU set SB = SB + 1000, DATUM = DATUM + 1 where FARMA = 9 and SB < 600 and "
                                          "EXTRACT(DAY FROM DATUM) = %1").arg(1 + round));
            db.ExecSQL(tr, QStringLiteral("delete from KU where FARMA = 9 and SB = %1").arg(round * 7));
            db.ExecSQL(tr, QStringLiteral("insert into KU (FARMA, DATUM, SB, LAKTOZA) values (9, '%1.1.2013', %2, 4.5)")
                               .arg(1 + round).arg(round * 150));
            tr.Commit();
        }
        db.Close();
        for (auto& proc : procs) {
            ASSERT_TRUE(proc->waitForFinished(600000));
            const QString out = QString::fromLocal8Bit(proc->readAllStandardOutput());
            EXPECT_EQ(proc->exitCode(), 0) << out.toStdString() << proc->readAllStandardError().toStdString();
            EXPECT_TRUE(out.startsWith(QStringLiteral("Finished: inserted %1, ").arg(kRows))) << out.toStdString();
        }
    }

    void expectEveryRow(const QString& database, int processes)
    {
        TIBDatabase db;
        db.DatabaseName = database;
        db.Open();
        {
            TIBTransaction tr(db);
            tr.StartTransaction();
            TIBQuery counts(db, tr);
            counts.SQL << q("select FARMA, count(*) from KU where FARMA <> 9 group by FARMA order by FARMA");
            counts.Open();
            ASSERT_EQ(counts.RecordCount(), kFarms);
            for (int f = 0; f < kFarms; ++f) EXPECT_EQ(counts.Row(f)[1].toInt(), processes * kRows / kFarms);
        }
        EXPECT_EQ(vaccoraStatisticsMismatches(db), QStringList());
        // merged statistics stay exact too
        vaccoraCompactStatistics(db);
        EXPECT_EQ(vaccoraStatisticsMismatches(db), QStringList());
        db.Close();
    }
};

TEST_F(SharedStore, FourEmbeddedImportsOfTheSameFarmsAndDays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(q("shared.gdb"));
    vaccoraCreateDatabase(path, false);
    importTogether(path, {path, path, path, path}, dir);
    expectEveryRow(path, 4);
}

// The server and the embedded engine share one lock folder, so they work on
// one file together without damaging it.
TEST_F(SharedStore, ServerAndEmbeddedImportsIntoOneFile)
{
    const QString port = qEnvironmentVariable("VACCORA_SERVER_PORT");
    const QString data = qEnvironmentVariable("VACCORA_SERVER_DATA");
    if (port.isEmpty() || data.isEmpty()) GTEST_SKIP() << "no server (scripts/firebird-server, VACCORA_SERVER_DATA)";
    QTemporaryDir dir(data + q("/shared-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(q("shared.gdb"));
    const QString remote = QStringLiteral("127.0.0.1/%1:%2").arg(port, path);
    vaccoraCreateDatabase(remote, false);
    importTogether(remote, {remote, path, remote, path}, dir);
    expectEveryRow(path, 4);
    expectEveryRow(remote, 4);

    QProcess gfix;
    gfix.start(q("gfix"), {q("-v"), q("-full"), q("-user"), q("SYSDBA"), q("-password"),
                           qEnvironmentVariable("VACCORA_PASSWORD"), remote});
    ASSERT_TRUE(gfix.waitForFinished(300000));
    EXPECT_EQ(gfix.exitCode(), 0);
    EXPECT_EQ(gfix.readAllStandardOutput() + gfix.readAllStandardError(), QByteArray());
}

}  // namespace
