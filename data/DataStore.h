// The program's data components, owned for the whole run: the connection,
// its one transaction, table KU and the three report/farm queries, with the
// statement texts the program starts with. Shared by the window and the
// command line.
#pragma once

#include "data/Database.h"
#include "data/Schema.h"

// Statement texts as stored (farm 3).
QStringList vaccoraQuery1Text();
QStringList vaccoraQuery2Text();
QStringList vaccoraQuery3Text();

// "where farma=" + farm + the query's ordering tail.
QString vaccoraQuery1LastLine(const QString& farm);
QString vaccoraQuery3LastLine(const QString& farm);

// How many inserts an import sends as one statement (TIBTable::BatchRows)
// to this database: through a server a block saves a round trip per row.
int vaccoraInsertBatchRows(const TIBDatabase& db);

// Database name given by --database, else $VACCORA_DATABASE, else the default.
QString vaccoraDatabaseName(const QString& option = QString());

class TDataStore {
public:
    explicit TDataStore(const QString& databaseName = QStringLiteral("PROTOCOL_DATABASE.GDB"));
    ~TDataStore();  // closes the connection, which commits

    TIBDatabase IBDatabase1;
    TIBTransaction IBTransaction1 {IBDatabase1};
    TIBTable IBTable1 {IBDatabase1, IBTransaction1};
    TIBQuery IBQuery1 {IBDatabase1, IBTransaction1};  // monthly statistics of one farm
    TIBQuery IBQuery2 {IBDatabase1, IBTransaction1};  // distinct farms
    TIBQuery IBQuery3 {IBDatabase1, IBTransaction1};  // SB of every record of one farm

    // The transaction is a snapshot: every query of the window and of a report
    // sees one consistent state of the statistics. Imports only insert into KU
    // and the append-only statistics, so they never conflict with other
    // writers in it.

    // Start-up: connect, start the transaction, open IBTable1 and the three queries.
    void Open();
    // Refresh after an import: post pending row of IBTable1; then, when no
    // row of ours waits for a commit (an import has committed or rolled back
    // by then), a new snapshot, so that what others committed shows too;
    // close Q1, Q2, Q3; open Q1, Q2, Q3.
    void RefreshAfterImport();
    // Re-target the per-farm queries: close Q1, Q3; replace their last lines; open Q1, Q3.
    void RetargetFarm(const QString& farmText);
    // The import's commit request: post a pending row, commit (retaining),
    // then merge the statistics rows. Throws when the commit fails; the work
    // since the last commit is then still pending (RollbackImport drops it).
    void CommitRetaining();
    // Abort of an import: drops a pending row and rolls back everything since
    // the last commit; the transaction stays usable.
    void RollbackImport();
    void Close();

private:
    void flushStatistics();
    // statistics of the rows IBTable1 inserts, kept on this side
    std::unique_ptr<TKuSumDeltas> m_deltas;
    bool m_armed = false;
    long long m_settledWrites = 0;  // IBTable1's posted rows at the last commit or rollback
};
