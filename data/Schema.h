// Database creation: table KU, the summary table and its triggers, the
// statistics views, the index; and a generated demo data set.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class TIBDatabase;
class TIBTransaction;
class TIBStatement;
struct TFieldDef;

// The statistics of the KU rows one writer inserts, kept in memory instead of
// by the per-row trigger: one counter set per farm and test day, appended to
// KU_SUM by Flush in the writer's transaction (so they commit or roll back
// with its rows). Arm, before the writer's first insert in a transaction,
// makes the insert trigger stand down for this transaction's inserts;
// updates and deletes, and every other writer, keep the triggers.
class TKuSumDeltas {
public:
    explicit TKuSumDeltas(const std::vector<TFieldDef>& kuFields);
    ~TKuSumDeltas();
    void Arm(TIBTransaction& tr);  // once per transaction (again after each commit)
    void Add(const std::vector<QVariant>& row);  // a row in the field order given, inserted
    void Flush(TIBTransaction& tr);  // appends the counters to KU_SUM and forgets them
    void Clear();  // after a rollback
    bool Empty() const { return m_slots.empty(); }

private:
    // farm and test day (the day's milliseconds from the start of the Julian
    // day count: a plain number to hash and compare)
    using TKey = std::pair<int, qint64>;
    struct TKeyHash {
        size_t operator()(const TKey& k) const noexcept { return std::hash<qint64>()(k.second * 1031 + k.first); }
    };
    int m_farm = -1, m_date = -1, m_measures[5] = {-1, -1, -1, -1, -1};
    size_t m_width = 0;  // counters per farm and test day
    // each key's slot in m_counters (counters of slot i at i * m_width):
    // one hash look-up per row, and none for a row of the same farm and day
    // as the one before, as rows mostly come
    std::unordered_map<TKey, size_t, TKeyHash> m_slots;
    std::vector<double> m_counters;
    TKey m_lastKey {-1, 0};
    size_t m_lastSlot = 0;
    std::unique_ptr<TIBStatement> m_append;
    TIBTransaction* m_appendTr = nullptr;
};

// DDL statements in execution order.
QStringList vaccoraSchemaStatements();

// Creates the database named `name` (file path or host[/port]:path) with the schema.
void vaccoraCreateDatabase(const QString& name, bool demo);

// Fills KU with the demo data set (three farms incl. farm 3, 14 months, a few hundred cows).
// Returns the number of records inserted.
int vaccoraFillDemoData(TIBDatabase& db, TIBTransaction& tr, unsigned seed = 20131);

// Brings a database made before the statistics became append-only (KU_SUM
// with a primary key, a fold that updates it, an insert trigger that never
// stands down) to the current shape, in one transaction: the rows of KU_SUM
// stay as they are (one per farm and test day is a valid append-only
// content), the key gives way to an index, the fold, the merge procedure and
// the insert trigger are replaced. It works through a connection of its own
// without the commit trigger (which holds the old key in use); writers call
// it before they connect, readers need not. Returns true when it changed the
// database. Throws EDatabaseError saying what to do when others use the
// database meanwhile.
bool vaccoraUpgradeStatistics(const QString& databaseName);

// Merges the statistics rows of each farm and test day (KU_SUM_COMPACT) in a
// snapshot transaction of its own on `db`. Returns false, changing nothing,
// when a concurrent compaction holds some of the rows; any other failure
// throws. Writers call it after their commits to keep the monthly query fast.
bool vaccoraCompactStatistics(TIBDatabase& db);

// Compares the statistics (KU_SUM) with a fresh aggregate of KU, as committed
// data stand for a new snapshot transaction on `db`. Returns one line per
// farm and test day that differs (counts exactly, sums to 1e-9 relative);
// empty when they agree.
QStringList vaccoraStatisticsMismatches(TIBDatabase& db);
