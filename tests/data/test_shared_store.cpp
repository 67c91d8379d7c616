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

extern "C" const char* __lsan_default_suppressions() { return "leak:libfbclient.so\nleak:libtommath.so\n"; }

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

// A database made by the older schema (KU_SUM with a primary key and an
// updating fold), with statistics kept by that schema: the first writer
// brings it to the current shape in one transaction; the statistics stay
// exact through an import and a later merge, and readers see the same farms.
TEST_F(SharedStore, OlderDatabaseIsUpgradedByItsFirstWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(q("older.gdb"));
    {
        QFile script(q(VACCORA_FIXTURE_ROOT "/data/older-schema.sql"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        TIBDatabase db;
        db.DatabaseName = path;
        db.CreateDatabase();
        TIBTransaction tr(db);
        for (QString st : QString::fromUtf8(script.readAll()).split(q("^\n"))) {
            QStringList lines = st.split(QLatin1Char('\n'));
            lines.removeIf([](const QString& l) { return l.startsWith(q("SET ")) || l.startsWith(q("COMMIT")); });
            st = lines.join(QLatin1Char('\n'));
            if (st.trimmed().isEmpty()) continue;
            tr.StartTransaction();  // each statement committed, as isql does
            db.ExecSQL(tr, st);
            tr.Commit();
        }
        // rows written under the older schema, its fold keeping the statistics
        tr.StartTransaction();
        for (int i = 0; i < 300; ++i)
            db.ExecSQL(tr, QStringLiteral("insert into KU (FARMA, DATUM, SB, DOJIVOST) values (%1, '%2.1.2013', %3, 20.5)")
                               .arg(1 + i % kFarms).arg(1 + i % 28).arg(i * 13));
        tr.Commit();
        tr.StartTransaction();
        db.ExecSQL(tr, q("delete from KU where SB < 200"));
        tr.Commit();
        db.Close();
    }
    auto hasPrimaryKey = [&] {
        TIBDatabase db;
        db.DatabaseName = path;
        db.Open();
        TIBTransaction tr(db);
        tr.StartTransaction();
        TIBQuery k(db, tr);
        k.SQL << q("select count(*) from rdb$relation_constraints where rdb$relation_name = 'KU_SUM' and "
                   "rdb$constraint_type = 'PRIMARY KEY'");
        k.Open();
        return k.Row(0)[0].toInt() > 0;
    };
    ASSERT_TRUE(hasPrimaryKey());

    // a reader leaves it as it is
    QProcess farms;
    farms.start(q(VACCORA_BINARY), {q("--database"), path, q("farms")});
    ASSERT_TRUE(farms.waitForFinished(60000));
    EXPECT_EQ(farms.exitCode(), 0) << farms.readAllStandardError().toStdString();
    EXPECT_EQ(farms.readAllStandardOutput(), QByteArray("1\n2\n3\n4\n5\n"));
    EXPECT_TRUE(hasPrimaryKey());

    // while another program works on it with the older statistics, a writer
    // refuses to start and changes nothing
    {
        TIBDatabase other;
        other.DatabaseName = path;
        other.Open();
        TIBTransaction tr(other);
        tr.StartTransaction();
        other.ExecSQL(tr, q("insert into KU (FARMA, DATUM, SB) values (1, '1.1.2013', 500)"));
        tr.Commit();
        QProcess refused;
        refused.start(q(VACCORA_BINARY), {q("--database"), path, q("import"), q("--template"), writeTemplate(dir, 1), q("--no-progress")});
        ASSERT_TRUE(refused.waitForFinished(120000));
        EXPECT_EQ(refused.exitCode(), 1);
        EXPECT_TRUE(refused.readAllStandardError().contains("its statistics need a one-time upgrade"));
        tr.StartTransaction();
        other.ExecSQL(tr, q("delete from KU where FARMA = 1 and SB = 500"));
        tr.Commit();
        other.Close();
    }
    EXPECT_TRUE(hasPrimaryKey());

    QProcess import;
    import.start(q(VACCORA_BINARY), {q("--database"), path, q("import"), q("--template"), writeTemplate(dir, 0), q("--no-progress")});
    ASSERT_TRUE(import.waitForFinished(600000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    EXPECT_TRUE(import.readAllStandardOutput().startsWith(QStringLiteral("Finished: inserted %1, ").arg(kRows).toUtf8()));
    EXPECT_FALSE(hasPrimaryKey());

    TIBDatabase db;
    db.DatabaseName = path;
    db.Open();
    EXPECT_FALSE(vaccoraUpgradeStatistics(path));  // once only
    {
        TIBTransaction tr(db);
        tr.StartTransaction();
        TIBQuery n(db, tr);
        n.SQL << q("select count(*), (select sum(N) from KU_SUM) from KU");
        n.Open();
        EXPECT_EQ(n.Row(0)[0].toInt(), kRows + 300 - 16);
        EXPECT_EQ(n.Row(0)[1].toInt(), kRows + 300 - 16);
    }
    EXPECT_EQ(vaccoraStatisticsMismatches(db), QStringList());
    EXPECT_TRUE(vaccoraCompactStatistics(db));
    EXPECT_EQ(vaccoraStatisticsMismatches(db), QStringList());
    db.Close();
}

}  // namespace
