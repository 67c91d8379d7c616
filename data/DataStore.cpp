/*
 * Defines the program's SQL texts, the default database name and insert batch size, and
 * TDataStore, which drives one snapshot transaction together with table KU and three queries.
 * Statistics for the rows IBTable1 inserts are collected through the table's BeforeInsert and
 * AfterInsert callbacks in a TKuSumDeltas object. That object is flushed before every commit,
 * before the queries are reopened and before they are retargeted, and cleared when the transaction
 * ends. The per-farm queries keep their farm condition in their last SQL line, which RetargetFarm
 * replaces. m_settledWrites against IBTable1's posted count tells whether rows of this store still
 * wait for a commit.
 */
#include "data/DataStore.h"

#include "data/Schema.h"

#include <cstdlib>

QStringList vaccoraQuery1Text()
{
    // The final element must stay the farm/ordering line made by vaccoraQuery1LastLine, because
    // RetargetFarm removes and replaces exactly the last element.
    return {
        QStringLiteral("select"),
        QStringLiteral("EXTRACT(month from all_month.datum)||'-'||EXTRACT(year from all_month.datum) as Mesic,"),
        QStringLiteral("all_month.farma,"),
        QStringLiteral("all_month.pocet as Pocet_KU,"),
        QStringLiteral("less150.pocet as Pocet_150,"),
        QStringLiteral("more800.pocet as Pocet_800,"),
        QStringLiteral("less150.pocet/all_month.pocet*100 as Podil150,"),
        QStringLiteral("more800.pocet/all_month.pocet*100 as Podil800,"),
        QStringLiteral("all_ku.sb as sb_all,"),
        QStringLiteral("less150_ku.sb_l150,"),
        QStringLiteral("less800_ku.sb_l800,"),
        QStringLiteral("more800_ku.sb_m800,"),
        QStringLiteral("all_ku.dojivost as dojivost_all,"),
        QStringLiteral("less150_ku.dojivost_l150,"),
        QStringLiteral("less800_ku.dojivost_l800,"),
        QStringLiteral("more800_ku.dojivost_m800,"),
        QStringLiteral("all_ku.tuk as tuk_all,"),
        QStringLiteral("less150_ku.tuk_l150,"),
        QStringLiteral("less800_ku.tuk_l800,"),
        QStringLiteral("more800_ku.tuk_m800,"),
        QStringLiteral("all_ku.bilkovina as bilkovina_all,"),
        QStringLiteral("less150_ku.bilkovina_l150,"),
        QStringLiteral("less800_ku.bilkovina_l800,"),
        QStringLiteral("more800_ku.bilkovina_m800,"),
        QStringLiteral("all_ku.laktoza as laktoza_all,"),
        QStringLiteral("less150_ku.laktoza_l150,"),
        QStringLiteral("less800_ku.laktoza_l800,"),
        QStringLiteral("more800_ku.laktoza_m800"),
        QStringLiteral("from more800"),
        QStringLiteral("JOIN all_month ON more800.datum=all_month.datum and more800.farma=all_month.farma"),
        QStringLiteral("JOIN less150 ON less150.datum=all_month.datum and less150.farma=all_month.farma"),
        QStringLiteral("JOIN all_ku ON all_ku.datum=all_month.datum and all_ku.farma=all_month.farma"),
        QStringLiteral("JOIN less150_ku on less150_ku.datum=all_month.datum and less150_ku.farma_l150=all_month.farma"),
        QStringLiteral("JOIN more800_ku on more800_ku.datum=all_month.datum and more800_ku.farma_m800=all_month.farma"),
        QStringLiteral("JOIN less800_ku on less800_ku.datum=all_month.datum and less800_ku.farma_l800=all_month.farma"),
        vaccoraQuery1LastLine(QStringLiteral("3")),
    };
}

// The distinct farms of KU in ascending order (a NULL farm first), read from
// the index on (FARMA, DATUM): one index step from each farm to the next
// instead of a scan and sort of every record; as exact and as current as
// the table itself.
QStringList vaccoraQuery2Text()
{
    // Each step asks for the smallest FARMA at least one above the previous one. With farms 3, 12
    // and 147 the sequence is min → 3, ≥4 → 12, ≥13 → 147, ≥148 → NULL, which ends the loop after
    // three rows.
    return {
        QStringLiteral("execute block returns (FARMA smallint) as"),
        QStringLiteral("declare f integer;"),
        QStringLiteral("begin"),
        QStringLiteral("  if (exists (select 1 from KU where FARMA is null)) then begin FARMA = null; suspend; end"),
        QStringLiteral("  select min(FARMA) from KU into :f;"),
        QStringLiteral("  while (f is not null) do begin"),
        QStringLiteral("    FARMA = f;"),
        QStringLiteral("    suspend;"),
        QStringLiteral("    select min(FARMA) from KU where FARMA >= :f + 1 into :f;"),
        QStringLiteral("  end"),
        QStringLiteral("end"),
    };
}

QStringList vaccoraQuery3Text()
{
    // As in query 1, the last element is the replaceable farm line; the rows come ordered by SB.
    return {
        QStringLiteral("select EXTRACT(month from ku.datum)||'-'||EXTRACT(year from ku.datum) as Mesic,"),
        QStringLiteral("EXTRACT(month from ku.datum) as Mesic_Int,"),
        QStringLiteral("ku.SB as SB,"),
        QStringLiteral("dojnice as dojnice"),
        QStringLiteral("from KU"),
        vaccoraQuery3LastLine(QStringLiteral("3")),
    };
}

QString vaccoraQuery1LastLine(const QString& farm)
{
    // The farm text is joined into the SQL as it is, so callers pass a validated number, as the
    // report command does with isFarmNumber.
    return QStringLiteral("where farma=") + farm + QStringLiteral(" order by all_month.datum asc, farma;");
}

QString vaccoraQuery3LastLine(const QString& farm)
{
    return QStringLiteral("where farma=") + farm + QStringLiteral(" order by sb asc;");
}

int vaccoraInsertBatchRows(const TIBDatabase& db)
{
    // The environment variable takes priority. A non-numeric value gives toInt's 0, and 0 means
    // rows are inserted one at a time, since TIBTable queues rows only when BatchRows is above 1.
    // Otherwise a server connection uses 100 and the embedded engine 0.
    if (const QByteArray n = qgetenv("VACCORA_INSERT_BATCH"); !n.isEmpty()) return n.toInt();
    return db.IsRemote() ? 100 : 0;
}

QString vaccoraDatabaseName(const QString& option)
{
    // Priority order: the --database option, then a non-empty VACCORA_DATABASE, then the fixed
    // file name, which is resolved against the current directory.
    if (!option.isEmpty()) return option;
    if (const char* env = std::getenv("VACCORA_DATABASE"); env && *env) return QString::fromLocal8Bit(env);
    return QStringLiteral("PROTOCOL_DATABASE.GDB");
}

TDataStore::TDataStore(const QString& databaseName)
{
    IBDatabase1.DatabaseName = databaseName;
    IBTransaction1.Kind = TTransactionKind::Snapshot;
    // The rows IBTable1 inserts keep their statistics here, not one trigger
    // call per row; they reach KU_SUM before every commit and before this
    // store reads the statistics, and are dropped by a rollback.
    IBTable1.BeforeInsert = [this] {
        // Created lazily, on the first insert, from IBTable1's field definitions. It is armed once
        // for each transaction; AfterEnd clears m_armed, so the first insert after a commit or
        // rollback arms it again.
        if (!m_deltas) m_deltas = std::make_unique<TKuSumDeltas>(IBTable1.FieldDefs());
        if (!m_armed) {
            m_deltas->Arm(IBTransaction1);
            m_armed = true;
        }
    };
    IBTable1.AfterInsert = [this](const std::vector<QVariant>& row) { m_deltas->Add(row); };
    // Runs inside TIBTransaction::Commit and CommitRetaining after the queued rows are sent, so
    // the statistics include every row that reached KU.
    IBTransaction1.BeforeCommit = [this] { flushStatistics(); };
    // Runs after both commit (true) and rollback (false), so statistics collected for rolled-back
    // rows are dropped.
    IBTransaction1.AfterEnd = [this](bool) {
        m_armed = false;
        if (m_deltas) m_deltas->Clear();
    };
    IBQuery1.SQL = vaccoraQuery1Text();
    IBQuery2.SQL = vaccoraQuery2Text();
    IBQuery3.SQL = vaccoraQuery3Text();
}

TDataStore::~TDataStore()
{
    try {
        Close();
    } catch (...) {
    }
}

// Queued rows are sent first so their AfterInsert calls have added them to the deltas before those
// are flushed.
void TDataStore::flushStatistics()
{
    IBTable1.SendQueuedRows();
    if (m_deltas) m_deltas->Flush(IBTransaction1);
}

void TDataStore::Open()
{
    // The statistics upgrade runs before connecting, and only for a writable store; a read-only
    // store skips it.
    if (!IBTransaction1.ReadOnly) vaccoraUpgradeStatistics(IBDatabase1.DatabaseName);
    IBDatabase1.Open();
    IBTransaction1.StartTransaction();
    IBTable1.Open();
    IBQuery1.Open();
    IBQuery2.Open();
    IBQuery3.Open();
}

void TDataStore::RefreshAfterImport()
{
    IBTable1.ApplyPending();
    // Equal counts mean every posted row is already committed or rolled back. Only then is the
    // snapshot replaced, so rows of a running import are never committed here.
    if (IBTable1.PostedCount() == m_settledWrites) {
        // nothing of ours pending: a new snapshot
        if (IBTransaction1.InTransaction()) IBTransaction1.Commit();
        IBTransaction1.StartTransaction();
    }
    // Flushed before the queries reopen, so they see the statistics of rows this transaction
    // inserted but has not yet committed.
    flushStatistics();
    IBQuery1.Close();
    IBQuery2.Close();
    IBQuery3.Close();
    IBQuery1.Open();
    IBQuery2.Open();
    IBQuery3.Open();
}

void TDataStore::RetargetFarm(const QString& farmText)
{
    // Flushed before the reopen so the per-farm statistics include this transaction's own inserts.
    // IBQuery2 does not depend on the farm and stays open.
    flushStatistics();
    IBQuery1.Close();
    IBQuery3.Close();
    IBQuery1.SQL.removeLast();
    IBQuery1.SQL.append(vaccoraQuery1LastLine(farmText));
    IBQuery3.SQL.removeLast();
    IBQuery3.SQL.append(vaccoraQuery3LastLine(farmText));
    IBQuery1.Open();
    IBQuery3.Open();
}

void TDataStore::CommitRetaining()
{
    IBTable1.ApplyPending();
    IBTransaction1.CommitRetaining();
    // Recording the posted count after the commit marks all current rows as settled for
    // RefreshAfterImport and Close.
    m_settledWrites = IBTable1.PostedCount();
    vaccoraCompactStatistics(IBDatabase1);
}

void TDataStore::RollbackImport()
{
    IBTable1.Cancel();
    IBTransaction1.RollbackRetaining();
    // The rows dropped by the rollback were already subtracted from the posted count by
    // DropQueuedRows, so the new mark matches what remains.
    m_settledWrites = IBTable1.PostedCount();
}

void TDataStore::Close()
{
    IBQuery1.Close();
    IBQuery2.Close();
    IBQuery3.Close();
    // Measured before IBTable1.Close, which may still send queued rows. The explicit commit and
    // the statistics compaction happen only when this store posted rows since the last commit or
    // rollback.
    const bool wrote = IBTable1.PostedCount() != m_settledWrites;
    IBTable1.Close();
    if (wrote && IBTransaction1.InTransaction()) {
        IBTransaction1.Commit();
        vaccoraCompactStatistics(IBDatabase1);
    }
    m_deltas.reset();
    // IBDatabase1.Close commits any transaction still active before detaching.
    IBDatabase1.Close();
}
