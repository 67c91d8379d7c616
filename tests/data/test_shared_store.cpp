// Several writers on one database file at once: `vaccora import` processes,
// embedded and through the project's server, on the same farms and test days,
// while another connection updates and deletes rows. Every row must arrive,
// and the statistics must equal a fresh aggregate of KU.
#include "data/DataStore.h"
#include "data/Schema.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include <unistd.h>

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
    QString writeTemplate(const TTempDatabase& dir, int p)
    {
        const QString csvName = QStringLiteral("p%1.csv").arg(p);
        QFile csv(dir.File(csvName));
        EXPECT_TRUE(csv.open(QIODevice::WriteOnly));
        QByteArray text;
        for (int i = 0; i < kRows; ++i) {
            const QString sb = i % 97 == 0 ? QString() : QString::number((i * 37 + p * 101) % 3000);
            text += QStringLiteral("%1;%2.1.2013;%3;%4;P%5C%6\n")
                        .arg(1 + i % kFarms)
                        .arg(1 + (i / kFarms) % 28)
                        .arg(sb)
                        .arg(15.0 + (i % 200) / 10.0, 0, 'f', 1)
                        .arg(p)
                        .arg(i)
                        .toUtf8();
        }
        csv.write(text);
        csv.close();
        TImportSetup s;
        s.Kind = aiCSV;
        s.FileName = dir.File(csvName);
        s.Current().Options.insert(q("Delimiter"), q(";"));
        s.Current().SetLocator(q("FARMA"), q("1"));
        s.Current().SetLocator(q("DATUM"), q("2"));
        s.Current().SetLocator(q("SB"), q("3"));
        s.Current().SetLocator(q("DOJIVOST"), q("4"));
        s.Current().SetLocator(q("DOJNICE"), q("5"));
        const QString path = dir.File(QStringLiteral("p%1.imp").arg(p));
        s.SaveTemplate(path);
        return path;
    }

    // Runs one import per database name at once, while this process updates,
    // deletes and inserts rows of farm 9 in transactions of its own.
    void importTogether(const QString& first, const QStringList& databases, const TTempDatabase& dir)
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
            proc->start(q(VACCORA_BINARY),
                        {q("--database"), databases[p], q("import"), q("--template"), t, q("--no-progress")});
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
            db.ExecSQL(
                tr, QStringLiteral("update KU set SB = SB + 1000, DATUM = DATUM + 1 where FARMA = 9 and SB < 600 and "
                                   "EXTRACT(DAY FROM DATUM) = %1")
                        .arg(1 + round));
            db.ExecSQL(tr, QStringLiteral("delete from KU where FARMA = 9 and SB = %1").arg(round * 7));
            db.ExecSQL(tr, QStringLiteral("insert into KU (FARMA, DATUM, SB, LAKTOZA) values (9, '%1.1.2013', %2, 4.5)")
                               .arg(1 + round)
                               .arg(round * 150));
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
    const TTempDatabase dir(q("shared.gdb"));
    const QString path = dir.Path();
    importTogether(path, {path, path, path, path}, dir);
    expectEveryRow(path, 4);
}

// The server and the embedded engine share one lock folder, so they work on
// one file together without damaging it.
TEST_F(SharedStore, ServerAndEmbeddedImportsIntoOneFile)
{
    const std::unique_ptr<TTempDatabase> dir = TTempDatabase::OnServer(q("shared.gdb"));
    if (!dir) GTEST_SKIP() << "no server (scripts/firebird-server, VACCORA_SERVER_DATA)";
    const QString path = dir->LocalFile(), remote = dir->Path();
    importTogether(remote, {remote, path, remote, path}, *dir);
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
    const TTempDatabase dir {QString()};  // the folder; the older database is made here
    const QString path = dir.File(q("older.gdb"));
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
            db.ExecSQL(tr,
                       QStringLiteral("insert into KU (FARMA, DATUM, SB, DOJIVOST) values (%1, '%2.1.2013', %3, 20.5)")
                           .arg(1 + i % kFarms)
                           .arg(1 + i % 28)
                           .arg(i * 13));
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
        refused.start(q(VACCORA_BINARY),
                      {q("--database"), path, q("import"), q("--template"), writeTemplate(dir, 1), q("--no-progress")});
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
    import.start(q(VACCORA_BINARY),
                 {q("--database"), path, q("import"), q("--template"), writeTemplate(dir, 0), q("--no-progress")});
    ASSERT_TRUE(import.waitForFinished(600000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    EXPECT_TRUE(
        import.readAllStandardOutput().startsWith(QStringLiteral("Finished: inserted %1, ").arg(kRows).toUtf8()));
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

// `farms` and `report` for a user who may only read the database file:
// they work when the database is marked read-only (Firebird opens a file it
// may not write only then) and the user has a lock folder to write; without
// either the error says what is missing. Runs the program as user nobody, so
// only as root.
TEST(ReadOnlyUse, FarmsAndReportOnAFileTheUserMayOnlyRead)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    if (QStandardPaths::findExecutable(q("setpriv")).isEmpty() || QStandardPaths::findExecutable(q("gfix")).isEmpty())
        GTEST_SKIP() << "setpriv or gfix missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                      QFile::ExeOther));
    const QString plain = dir.filePath(q("plain.gdb")), marked = dir.filePath(q("marked.gdb"));
    QProcess init;
    init.start(q(VACCORA_BINARY), {q("--database"), plain, q("init-db"), q("--demo")});
    ASSERT_TRUE(init.waitForFinished(120000));
    ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::copy(plain, marked));
    QProcess gfix;
    gfix.start(q("gfix"), {q("-mode"), q("read_only"), q("-user"), q("SYSDBA"), marked});
    ASSERT_TRUE(gfix.waitForFinished(60000));
    ASSERT_EQ(gfix.exitCode(), 0) << gfix.readAllStandardError().toStdString();
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(plain, readable));
    ASSERT_TRUE(QFile::setPermissions(marked, readable));
    const QString locks = dir.filePath(q("locks"));  // the user's own lock folder
    ASSERT_TRUE(QDir().mkpath(locks));
    ASSERT_TRUE(QFile::setPermissions(locks, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                 QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::WriteOther | QFile::ExeOther));

    auto asNobody = [&](const QStringList& args, bool lockFolder, QString* out = nullptr, QString* err = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (lockFolder)
            env.insert(q("FIREBIRD_LOCK"), locks);
        else
            env.remove(q("FIREBIRD_LOCK"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(locks);
        p.start(q("setpriv"),
                QStringList {q("--reuid=nobody"), q("--regid=nogroup"), q("--clear-groups"), q(VACCORA_BINARY)} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    };
    QString out, err;
    EXPECT_EQ(asNobody({q("--database"), marked, q("farms")}, true, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out, q("3\n12\n147\n"));
    const QString pdf = locks + q("/farm-3.pdf");
    EXPECT_EQ(
        asNobody({q("--database"), marked, q("report"), q("--farm"), q("3"), q("--output"), pdf}, true, &out, &err), 0)
        << err.toStdString();
    QFile report(pdf);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.read(5) == "%PDF-");

    // what is missing is said
    EXPECT_EQ(asNobody({q("--database"), plain, q("farms")}, true, nullptr, &err), 1);
    EXPECT_TRUE(
        err.contains(q("You may only read this file. Firebird opens such a file only when the database is marked "
                       "read-only (gfix -mode read_only FILE")))
        << err.toStdString();
    if (const QFileInfo system(q("/tmp/firebird")); system.exists() && !(system.permissions() & QFile::WriteOther)) {
        EXPECT_EQ(asNobody({q("--database"), marked, q("farms")}, false, nullptr, &err), 1);
        EXPECT_TRUE(err.contains(q("you need write access there"))) << err.toStdString();
    }

    // the data as they were
    TIBDatabase db;
    db.DatabaseName = plain;
    db.Open();
    EXPECT_EQ(vaccoraStatisticsMismatches(db), QStringList());
    db.Close();
}

}  // namespace
