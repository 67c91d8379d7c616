// Access source: the per-row cost of reading Northwind's "Order Details"
// (2,155 rows) and Orders (830 rows) as texts and converting each value for
// a KU field type, and the engine import of Orders into KU. Compare the
// rows/s with bench_csv_import's BM_ReadSplitConvert and BM_EngineImport.
// (No tool here writes Access files, so no 500,000-row database exists.)
//
//   bench_access [google-benchmark options]
#include "bench/BenchSupport.h"
#include "data/DataStore.h"
#include "import/sources/text/ImportAccess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <vector>

namespace {

// Compiled-in path of the Northwind fixture; every bench opens this one file.
const QString kNwind = QStringLiteral(VACCORA_ACCESS_FIXTURES "/nwind.mdb");
// Set in main to a temporary folder that lives until the benchmarks end; engineImport makes its
// databases there.
QTemporaryDir* gDir = nullptr;

// Maps an Access column type to the KU field type its texts are converted as: whole-number types
// to integer, money and real types to float, dates to date-time, and any other type to string.
TFieldType kuTypeOf(int accessType)
{
    switch (accessType) {
    case atByte:
    case atInteger:
    case atLong:
        return TFieldType::ftInteger;
    case atCurrency:
    case atSingle:
    case atDouble:
    case atNumeric:
        return TFieldType::ftFloat;
    case atDateTime:
        return TFieldType::ftDateTime;
    default:
        return TFieldType::ftString;
    }
}

void readConvert(benchmark::State& state, const QString& table)
{
    TImportAccess engine;
    engine.Formats = TImportFormats::ProgramDefaults();
    // The reader's text formats come from the same program defaults the engine converts with.
    const TAccessFormats fmt = TImportAccess::ReaderFormats(engine.Formats);
    TAccessDatabase db;
    db.Open(kNwind);
    long long rows = 0, converted = 0;
    // Each iteration opens the table anew, so reading the field list and types is timed too.
    for (auto _ : state) {
        auto cursor = db.OpenTable(table);
        std::vector<TFieldType> types;
        for (const TAccessField& f : cursor->Fields()) types.push_back(kuTypeOf(f.DataType));
        while (cursor->Fetch()) {
            ++rows;
            // Nulls and blob fields are skipped. converted counts the texts that gave a valid
            // value, and DoNotOptimize below keeps the conversions from being dropped.
            for (int i = 0; i < int(types.size()); ++i)
                if (!cursor->IsNull(i) && !cursor->Fields()[i].IsBlob)
                    converted += engine.ConvertText(cursor->Text(i, fmt), types[size_t(i)]).isValid();
        }
    }
    benchmark::DoNotOptimize(converted);
    // rows adds up over every iteration, and kIsRate divides it by the measured time.
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

void BM_ReadConvertOrderDetails(benchmark::State& state) { readConvert(state, QStringLiteral("Order Details")); }
void BM_ReadConvertOrders(benchmark::State& state) { readConvert(state, QStringLiteral("Orders")); }

// The import of Orders; with `empty` a statement without rows, which gives
// the fixed cost of a run (opening, preparing, committing).
void engineImport(benchmark::State& state, bool empty)
{
    long long handled = 0;
    for (auto _ : state) {
        // Each iteration gets a new database and a configured source, made with the timer paused
        // so that only Execute is measured.
        state.PauseTiming();
        auto store = std::make_unique<TDataStore>(benchNewDatabase(gDir->filePath(QStringLiteral("import.gdb"))));
        store->Open();
        TImportAccess source;
        source.DataSet = &store->IBTable1;
        source.Formats = TImportFormats::ProgramDefaults();
        source.SetFileName(kNwind);
        source.TableName = QStringLiteral("Orders");
        if (empty) {
            source.SourceType = isSQL;
            source.SQL = QStringList {QStringLiteral("select * from Orders where OrderID = 0")};
        }
        // Each KU field is filled from the named Orders column.
        source.Map = QStringList {QStringLiteral("FARMA=EmployeeID"),   QStringLiteral("DATUM=OrderDate"),
                                  QStringLiteral("DOJNICE=CustomerID"), QStringLiteral("DOJIVOST=Freight"),
                                  QStringLiteral("SB=OrderID"),         QStringLiteral("LAKTACE=ShipVia")};
        source.CommitAfterDone = true;
        // Each commit the engine asks for goes to the store's CommitRetaining.
        source.OnNeedCommit = [&](TImportEngine&) { store->CommitRetaining(); };
        state.ResumeTiming();
        source.Execute();
        state.PauseTiming();
        handled += source.HandledCount;
        // The store is destroyed with the timer paused, leaving only the import itself in the
        // time.
        store.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(handled), benchmark::Counter::kIsRate);
}

void BM_EngineImportOrders(benchmark::State& state) { engineImport(state, false); }
void BM_EngineImportNoRows(benchmark::State& state) { engineImport(state, true); }

}  // namespace

BENCHMARK(BM_ReadConvertOrderDetails)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadConvertOrders)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// Five fixed iterations, timed by wall clock, since each one makes and fills a database.
BENCHMARK(BM_EngineImportOrders)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EngineImportNoRows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // gDir points at this folder only while it exists, that is until main returns.
    QTemporaryDir dir;
    gDir = &dir;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
