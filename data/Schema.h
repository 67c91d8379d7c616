// Database creation: table KU, the summary table and its triggers, the
// statistics views, the index; and a generated demo data set.
#pragma once

#include <QString>
#include <QStringList>

class TIBDatabase;
class TIBTransaction;

// DDL statements in execution order.
QStringList vaccoraSchemaStatements();

// Creates the database named `name` (file path or host[/port]:path) with the schema.
void vaccoraCreateDatabase(const QString& name, bool demo);

// Fills KU with the demo data set (three farms incl. farm 3, 14 months, a few hundred cows).
// Returns the number of records inserted.
int vaccoraFillDemoData(TIBDatabase& db, TIBTransaction& tr, unsigned seed = 20131);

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
