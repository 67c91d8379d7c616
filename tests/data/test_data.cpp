// Data layer against a real embedded database in a temporary folder.
#include "data/DataStore.h"
#include "data/Schema.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <csignal>
#include <future>
#include <thread>

namespace {

// The sb field is a QVariant, so an empty QVariant stores NULL. Initialisers such as {3,
// "2013-03-05", 50, 10} set DOJIVOST to 10 and keep cow "C1".
struct Rec {
    int farm;
    const char* date;  // yyyy-MM-dd
    QVariant sb;
    double dojivost = 20.0;
    const char* cow = "C1";
};

// gtest builds a new fixture for each test, so every test gets its own temporary database.
class DataTest : public ::testing::Test {
protected:
    // Each record is inserted and posted on its own, with the date at midnight; the rows stay in
    // the store's open transaction until a commit or Close.
    void insert(TDataStore& s, const std::vector<Rec>& recs)
    {
        for (const Rec& r : recs) {
            s.IBTable1.Insert();
            s.IBTable1.SetField(QStringLiteral("FARMA"), r.farm);
            s.IBTable1.SetField(QStringLiteral("DATUM"),
                                QDateTime(QDate::fromString(QLatin1String(r.date), Qt::ISODate), QTime(0, 0)));
            s.IBTable1.SetField(QStringLiteral("SB"), r.sb);
            s.IBTable1.SetField(QStringLiteral("DOJIVOST"), r.dojivost);
            s.IBTable1.SetField(QStringLiteral("DOJNICE"), QString::fromUtf8(r.cow));
            s.IBTable1.Post();
        }
    }
    TTempDatabase db;
    // Initialised from db, which is declared just above and so is constructed first.
    const QString path = db.Path();
};

// Looks up the column by its name in the query's field list and returns that column's value in the
// given row.
QVariant col(const TIBQuery& q, int row, const char* name)
{
    return q.Row(row).at(size_t(q.FieldIndex(QLatin1String(name))));
}

TEST_F(DataTest, MonthlyStatisticsInDialectOne)
{
    TDataStore s(path);
    s.Open();
    // 2013-03-05: 7 records, 3 below 100, 2 above 1000; 2013-10-09: no record above 1000.
    insert(s, {{3, "2013-03-05", 50, 10},
               {3, "2013-03-05", 60, 20},
               {3, "2013-03-05", 99, 30},
               {3, "2013-03-05", 100},
               {3, "2013-03-05", 1000},
               {3, "2013-03-05", 1001, 40},
               {3, "2013-03-05", 2000, 60},
               {3, "2013-10-09", 40},
               {3, "2013-10-09", 41},
               {3, "2013-10-09", QVariant(), 99}});
    // All records are on farm 3, the farm the per-farm queries select before any retarget, so
    // IBQuery1 and IBQuery3 show them.
    s.RefreshAfterImport();
    const TIBQuery& q = s.IBQuery1;
    ASSERT_EQ(q.RecordCount(), 2) << "a test day without high-group records is still listed";
    EXPECT_EQ(col(q, 0, "MESIC").toString(), QStringLiteral("3-2013"));
    EXPECT_EQ(col(q, 1, "MESIC").toString(), QStringLiteral("10-2013"));
    EXPECT_EQ(col(q, 0, "POCET_KU").toInt(), 7);
    // Three of the seven records on 5 March have SB below 100: 3 × 100 / 7 ≈ 42.857.
    EXPECT_NEAR(col(q, 0, "PODIL150").toDouble(), 300.0 / 7.0, 1e-9);
    EXPECT_NEAR(col(q, 0, "PODIL800").toDouble(), 200.0 / 7.0, 1e-9);
    // SB means are whole numbers: (50+60+99+100+1000+1001+2000)/7 = 615.71 -> 616
    EXPECT_EQ(col(q, 0, "SB_ALL").typeId(), QMetaType::Int);
    EXPECT_EQ(col(q, 0, "SB_ALL").toInt(), 616);
    EXPECT_EQ(col(q, 0, "SB_L150").toInt(), 70);  // 209 / 3 = 69.67
    EXPECT_EQ(col(q, 0, "SB_L800").toInt(), 77);  // below 1000: (50+60+99+100) / 4 = 77.25
    // The two records above 1000 have DOJIVOST 40 and 60, mean 50.
    EXPECT_NEAR(col(q, 0, "DOJIVOST_M800").toDouble(), 50.0, 1e-12);
    // The three records below 100 have DOJIVOST 10, 20 and 30, mean 20.
    EXPECT_NEAR(col(q, 0, "DOJIVOST_L150").toDouble(), 20.0, 1e-12);
    // empty high group: count 0, NULL means; NULL SB counts only in the whole
    EXPECT_EQ(col(q, 1, "POCET_KU").toInt(), 3);
    EXPECT_EQ(col(q, 1, "POCET_800").toInt(), 0);
    EXPECT_DOUBLE_EQ(col(q, 1, "PODIL800").toDouble(), 0.0);
    EXPECT_FALSE(col(q, 1, "SB_M800").isValid());
    EXPECT_FALSE(col(q, 1, "DOJIVOST_M800").isValid());
    EXPECT_EQ(col(q, 1, "SB_ALL").toInt(), 41);  // mean of 40 and 41, NULL left out
    // The row with NULL SB still counts here with its DOJIVOST of 99, next to two defaults of 20.
    EXPECT_NEAR(col(q, 1, "DOJIVOST_ALL").toDouble(), (20.0 + 20.0 + 99.0) / 3, 1e-12);
    // Two of three records on 9 October are below 100; the NULL SB is not counted as below.
    EXPECT_NEAR(col(q, 1, "PODIL150").toDouble(), 200.0 / 3.0, 1e-9);

    // IBQuery3: label, month number, SB by position, ascending SB
    ASSERT_EQ(s.IBQuery3.RecordCount(), 10);
    EXPECT_EQ(s.IBQuery3.FieldNames(), (QStringList {"MESIC", "MESIC_INT", "SB", "DOJNICE"}));
    // Row 1 holds SB 40, the smallest value present, so the record with NULL SB sorts first as row
    // 0.
    EXPECT_EQ(s.IBQuery3.Row(1)[0].toString(), QStringLiteral("10-2013"));
    EXPECT_EQ(s.IBQuery3.Row(1)[1].toInt(), 10);
    EXPECT_EQ(s.IBQuery3.Row(1)[2].toInt(), 40);
}

TEST_F(DataTest, SummaryFollowsUpdatesAndDeletes)
{
    TDataStore s(path);
    s.Open();
    // Two records on 2 January 2014 (SB 50 and 3000) and one on 2 February.
    insert(s, {{5, "2014-01-02", 50, 10, "A"}, {5, "2014-01-02", 3000, 30, "B"}, {5, "2014-02-02", 70, 10, "a"}});
    // case-insensitive locate, edit moves a record between groups and days
    ASSERT_TRUE(s.IBTable1.Locate({QStringLiteral("FARMA"), QStringLiteral("DOJNICE")}, {5, QStringLiteral("b")}));
    EXPECT_EQ(s.IBTable1.Field(QStringLiteral("SB")).toInt(), 3000);
    s.IBTable1.Edit();
    // The edit moves SB from 3000 to 80, out of the group above 1000 and into the one below 100.
    s.IBTable1.SetField(QStringLiteral("SB"), 80);
    s.IBTable1.Post();
    ASSERT_TRUE(s.IBTable1.Locate({QStringLiteral("DOJNICE")}, {QStringLiteral("A")}, false));
    s.IBTable1.Delete();
    EXPECT_FALSE(s.IBTable1.Locate({QStringLiteral("DOJNICE")}, {QStringLiteral("Z")}));
    s.RetargetFarm(QStringLiteral("5"));
    const TIBQuery& q = s.IBQuery1;
    ASSERT_EQ(q.RecordCount(), 2);
    // After the edit and the delete, 2 January holds only cow B: count 1, none above 1000, SB mean
    // 80 and DOJIVOST mean 30, taken from the group below 100.
    EXPECT_EQ(col(q, 0, "POCET_KU").toInt(), 1);
    EXPECT_EQ(col(q, 0, "POCET_800").toInt(), 0);
    EXPECT_EQ(col(q, 0, "SB_ALL").toInt(), 80);
    EXPECT_NEAR(col(q, 0, "DOJIVOST_L150").toDouble(), 30.0, 1e-12);
    // deleting every record of a test day removes the day
    ASSERT_TRUE(s.IBTable1.Locate({QStringLiteral("DOJNICE")}, {QStringLiteral("a")}, false));
    // Cow "a" was the only record on 2 February 2014.
    s.IBTable1.Delete();
    s.RetargetFarm(QStringLiteral("5"));
    EXPECT_EQ(s.IBQuery1.RecordCount(), 1);
    // Kept so the figures read after reopening can be compared field by field.
    const std::vector<QVariant> before = s.IBQuery1.Row(0);
    s.Close();

    // the commit folded the changes into the summary; a new run reads the same figures
    TDataStore again(path);
    again.Open();
    again.RetargetFarm(QStringLiteral("5"));
    ASSERT_EQ(again.IBQuery1.RecordCount(), 1);
    EXPECT_EQ(again.IBQuery1.Row(0), before);
    // Reads through the store's own connection and transaction.
    TIBQuery pending(again.IBDatabase1, again.IBTransaction1);
    pending.SQL << QStringLiteral("select count(*) from KU_DELTA");
    pending.Open();
    // No KU_DELTA rows remain after the reopen.
    EXPECT_EQ(pending.Value(0).toInt(), 0);
}

TEST_F(DataTest, FieldConversionErrors)
{
    TDataStore s(path);
    s.Open();
    s.IBTable1.Insert();
    // Each bad value throws when set, before Post: 40000 for FARMA, text for SB and an unknown
    // field name.
    EXPECT_THROW(s.IBTable1.SetField(QStringLiteral("FARMA"), 40000), EDatabaseError);
    EXPECT_THROW(s.IBTable1.SetField(QStringLiteral("SB"), QStringLiteral("abc")), EDatabaseError);
    EXPECT_THROW(s.IBTable1.SetField(QStringLiteral("NOPE"), 1), EDatabaseError);
    s.IBTable1.SetField(QStringLiteral("DOJNICE"), QStringLiteral("Žlutá kráva 123456"));
    // The value is cut to the field's 12 characters: "Žlutá kráva " is exactly 12, trailing space
    // included. The lowercase field name "dojnice" finds the field.
    EXPECT_EQ(s.IBTable1.Field(QStringLiteral("dojnice")).toString(), QStringLiteral("Žlutá kráva "));
    s.IBTable1.Post();
    // The uppercase search, diacritics included, finds the lowercase stored value.
    ASSERT_TRUE(s.IBTable1.Locate({QStringLiteral("DOJNICE")}, {QStringLiteral("ŽLUTÁ KRÁVA ")}));
    EXPECT_EQ(s.IBTable1.FieldDefs().size(), 11u);
    EXPECT_EQ(s.IBTable1.FieldDefs()[0].Name, QStringLiteral("FARMA"));
    EXPECT_EQ(s.IBTable1.FieldDefs()[1].DataType, TFieldType::ftDateTime);
    EXPECT_EQ(s.IBTable1.FieldDefs()[9].Size, 12);
}

TEST_F(DataTest, FarmsAndTransactionVisibility)
{
    {
        TDataStore s(path);
        s.Open();
        insert(s, {{3, "2013-03-05", 10}, {147, "2013-03-05", 20}, {3, "2013-04-05", 30}});
        // the same transaction sees its uncommitted rows
        s.RefreshAfterImport();
        QStringList farms;
        for (int i = 0; i < s.IBQuery2.RecordCount(); ++i) farms << s.IBQuery2.Row(i)[0].toString();
        farms.sort();
        EXPECT_EQ(farms, (QStringList {"147", "3"}));
        s.RetargetFarm(QStringLiteral("147"));
        // The per-farm statements end in these exact lines, the form the window tests parse with
        // farmOf.
        EXPECT_EQ(s.IBQuery1.SQL.last(), QStringLiteral("where farma=147 order by all_month.datum asc, farma;"));
        EXPECT_EQ(s.IBQuery3.SQL.last(), QStringLiteral("where farma=147 order by sb asc;"));
        EXPECT_EQ(s.IBQuery1.RecordCount(), 1);
        EXPECT_EQ(s.IBQuery3.RecordCount(), 1);

        // a second connection sees them only after commit
        TDataStore other(path);
        other.Open();
        // other opened before s committed, so it sees no farms.
        EXPECT_EQ(other.IBQuery2.RecordCount(), 0);
        s.CommitRetaining();
        // Commit and StartTransaction give other a new transaction begun after s's commit, so its
        // refresh finds both farms.
        other.IBTransaction1.Commit();
        other.IBTransaction1.StartTransaction();
        other.RefreshAfterImport();
        EXPECT_EQ(other.IBQuery2.RecordCount(), 2);
        // the committing side keeps its datasets open
        EXPECT_TRUE(s.IBQuery1.Active());
        // Farm 9 is never committed explicitly; the reopened store counting 3 farms shows that
        // leaving the scope committed it.
        insert(s, {{9, "2013-05-05", 1}});
    }  // closing commits
    TDataStore again(path);
    again.Open();
    EXPECT_EQ(again.IBQuery2.RecordCount(), 3);
}

// The window's store and another writer (a terminal import) on the same farm
// and test days: both commit, in any order, also after the other deleted
// rows of the farm; the window's refresh shows what the other committed; the
// statistics stay equal to a fresh aggregate.
TEST_F(DataTest, WindowAndAnotherWriterOnTheSameFarm)
{
    TDataStore window(path);
    window.Open();
    TDataStore terminal(path);
    // Only the terminal store is made read committed, before Open; the window keeps its default
    // kind.
    terminal.IBTransaction1.Kind = TTransactionKind::ReadCommitted;
    terminal.Open();
    insert(window, {{777, "2013-03-05", 10}, {777, "2013-03-06", 2000}});
    insert(terminal, {{777, "2013-03-05", 20}, {777, "2013-03-05", 30}});
    terminal.CommitRetaining();  // the first insert of (777, 5 March) either way round
    window.CommitRetaining();
    insert(terminal, {{777, "2013-03-06", 40}});
    terminal.CommitRetaining();
    window.RefreshAfterImport();
    ASSERT_EQ(window.IBQuery2.RecordCount(), 1);
    window.RetargetFarm(QStringLiteral("777"));
    ASSERT_EQ(window.IBQuery1.RecordCount(), 2);
    // 5 March holds the window's SB 10 and the terminal's 20 and 30, so 3 records; 6 March holds
    // 2000 and 40, mean (2000 + 40) / 2 = 1020.
    EXPECT_EQ(col(window.IBQuery1, 0, "POCET_KU").toInt(), 3);
    EXPECT_EQ(col(window.IBQuery1, 1, "POCET_KU").toInt(), 2);
    EXPECT_EQ(col(window.IBQuery1, 1, "SB_ALL").toInt(), 1020);

    // the other side deletes the farm's rows; the window imports it again
    terminal.IBDatabase1.ExecSQL(terminal.IBTransaction1, QStringLiteral("delete from KU where FARMA = 777"));
    terminal.CommitRetaining();
    insert(window, {{777, "2013-03-05", 50}});
    window.CommitRetaining();
    window.RefreshAfterImport();
    ASSERT_EQ(window.IBQuery1.RecordCount(), 1);
    EXPECT_EQ(col(window.IBQuery1, 0, "POCET_KU").toInt(), 1);
    EXPECT_EQ(vaccoraStatisticsMismatches(window.IBDatabase1), QStringList());

    // an aborted import leaves nothing, also not after the window closes
    insert(window, {{778, "2013-03-05", 60}});
    // Farm 778 is discarded, so the refresh still lists one farm, and so does a fresh store after
    // both close.
    window.RollbackImport();
    window.RefreshAfterImport();
    EXPECT_EQ(window.IBQuery2.RecordCount(), 1);
    window.Close();
    terminal.Close();
    TDataStore again(path);
    again.Open();
    EXPECT_EQ(again.IBQuery2.RecordCount(), 1);
    EXPECT_EQ(vaccoraStatisticsMismatches(again.IBDatabase1), QStringList());
}

// A statement that another writer's commit broke off (read committed waits
// for the other transaction, then meets its new row version) runs again and
// goes through; in a snapshot the conflict is final, and a transaction that
// does not wait fails at once.
TEST_F(DataTest, StatementBrokenOffByAnotherWriterRunsAgain)
{
    struct Case {
        TTransactionKind kind;
        bool wait;
        int sb;  // afterwards; 0: the update fails
    };
    // Read committed with waiting ends at 1 + 10 + 100 = 111. A snapshot, or a transaction that
    // does not wait, fails with a conflict and leaves tb's 11.
    for (const Case& c : {Case {TTransactionKind::ReadCommitted, true, 111}, Case {TTransactionKind::Snapshot, true, 0},
                          Case {TTransactionKind::ReadCommitted, false, 0}}) {
        // Tags each case with kind × 10 + wait, so a failure names its case.
        SCOPED_TRACE(int(c.kind) * 10 + c.wait);
        TIBDatabase a, b;
        a.DatabaseName = b.DatabaseName = path;
        a.Open();
        b.Open();
        {
            // Each case starts from one committed row: farm 5 with SB 1.
            TIBTransaction setup(a);
            setup.StartTransaction();
            a.ExecSQL(setup, QStringLiteral("delete from KU"));
            a.ExecSQL(setup, QStringLiteral("insert into KU (FARMA, DATUM, SB) values (5, '1.3.2013', 1)"));
            setup.Commit();
        }
        TIBTransaction ta(a), tb(b);
        ta.Kind = c.kind;
        ta.Wait = c.wait;
        ta.StartTransaction();
        tb.StartTransaction();
        // tb updates the row first and holds the new version uncommitted; the async task commits
        // it after 500 ms, while ta's update is meeting that version.
        b.ExecSQL(tb, QStringLiteral("update KU set SB = SB + 10 where FARMA = 5"));
        auto other = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            tb.Commit();
        });
        bool failed = false;
        try {
            a.ExecSQL(ta, QStringLiteral("update KU set SB = SB + 100 where FARMA = 5"));
            ta.Commit();
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.IsConflict()) << e.what();
            failed = true;
            ta.Rollback();
        }
        // Waits until tb has committed before the check, and surfaces anything the task threw.
        other.get();
        EXPECT_EQ(failed, c.sb == 0);
        TIBTransaction check(a);
        check.StartTransaction();
        TIBQuery q(a, check);
        q.SQL << QStringLiteral("select SB from KU where FARMA = 5");
        q.Open();
        // Without a successful update from ta, only tb's +10 applied: 1 + 10 = 11.
        EXPECT_EQ(q.Value(0).toInt(), c.sb ? c.sb : 11);
        EXPECT_EQ(vaccoraStatisticsMismatches(a), QStringList());
    }
}

TEST_F(DataTest, RejectedStatementLeavesQueryClosed)
{
    TDataStore s(path);
    s.Open();
    // The rejected statement leaves IBQuery1 closed but keeps the transaction open, so the next
    // retarget opens both queries.
    EXPECT_THROW(s.RetargetFarm(QString()), EDatabaseError);
    EXPECT_FALSE(s.IBQuery1.Active());
    EXPECT_TRUE(s.IBTransaction1.InTransaction());
    s.RetargetFarm(QStringLiteral("3"));
    EXPECT_TRUE(s.IBQuery1.Active());
    EXPECT_TRUE(s.IBQuery3.Active());
}

TEST_F(DataTest, ConnectionErrorsCarryTheServerText)
{
    TDataStore s(db.File(QStringLiteral("missing.gdb")));
    try {
        s.Open();
        FAIL() << "opened a missing database";
    } catch (const EDatabaseError& e) {
        // The error text must name the missing file.
        EXPECT_NE(std::string(e.what()).find("missing.gdb"), std::string::npos) << e.what();
    }
}

#ifdef VACCORA_BINARY
TEST_F(DataTest, SecondProcessWorksOnAnOpenDatabase)
{
    if (!QFile::exists(QStringLiteral(VACCORA_BINARY))) GTEST_SKIP() << "vaccora not built";
    TDataStore s(path);
    s.Open();
    insert(s, {{21, "2013-03-05", 10}});
    s.CommitRetaining();
    QProcess p;
    // the program finds its private configuration by itself
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without FIREBIRD set, the started program has to find its configuration itself, as the
    // existing comment above says.
    env.remove(QStringLiteral("FIREBIRD"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VACCORA_BINARY), {QStringLiteral("--database"), path, QStringLiteral("farms")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The farms command prints the committed farm 21 on its own line; trimmed drops the newline.
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), QByteArray("21"));
}

// SIGTERM, SIGHUP and SIGINT end the window as closing it does: the process
// exits normally instead of being left with a shut-down connection.
TEST_F(DataTest, SignalsEndTheWindowLikeClosingIt)
{
    if (!QFile::exists(QStringLiteral(VACCORA_BINARY))) GTEST_SKIP() << "vaccora not built";
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VACCORA_BINARY), {QStringLiteral("--database"), path});
        ASSERT_TRUE(p.waitForStarted());
        // the window is up once the process has the database open
        const QString canonical = QFileInfo(path).canonicalFilePath();
        auto opened = [&] {
            // Linux lists a process's open files as symbolic links in /proc/<pid>/fd; a link to
            // the canonical database path shows the file is open.
            const QString fdDir = QStringLiteral("/proc/%1/fd").arg(p.processId());
            for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System))
                if (QFile::symLinkTarget(fdDir + QLatin1Char('/') + fd) == canonical) return true;
            return false;
        };
        while (!opened() && p.state() == QProcess::Running) p.waitForFinished(20);
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
        // The signal goes to the process directly by its pid.
        kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
}
#endif

TEST(DataServer, OpensTheSameDatabaseThroughTheServer)
{
    // the server opens databases in its data folder only
    const std::unique_ptr<TTempDatabase> db = TTempDatabase::OnServer(QStringLiteral("server.gdb"), true);
    if (!db) GTEST_SKIP() << "no Firebird server started (scripts/firebird-server, VACCORA_SERVER_DATA)";
    // Gives every user read, write and search access to the folder, so another account, such as
    // the server's, can work with the file in it.
    QFile::setPermissions(db->Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString file = db->LocalFile(), remote = db->Path();
    TDataStore s(remote);
    s.Open();
    // The database already holds three farms and more than ten months of figures for the first
    // farm, beginning with January 2013.
    EXPECT_EQ(s.IBQuery2.RecordCount(), 3);
    EXPECT_GT(s.IBQuery1.RecordCount(), 10);
    EXPECT_EQ(s.IBQuery1.Row(0)[0].toString(), QStringLiteral("1-2013"));
    s.Close();
    // the same file, embedded
    TDataStore local(file);
    local.Open();
    EXPECT_EQ(local.IBQuery2.RecordCount(), 3);
}

}  // namespace
