// CSV import into KU: a generated file of 500,000 test-day records imported
// through the engine, beside a baseline that inserts the same records through
// one prepared INSERT (the database's own limit), and the text source's
// read + split + convert alone.
//
//   bench_csv_import [--records=N] [google-benchmark options]
#include "bench/BenchSupport.h"
#include "data/DataStore.h"
#include "import/sources/text/ImportASCII.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Number of records generated and imported; --records=N changes it before generate runs.
int gRecords = 500000;
QTemporaryDir* gDir = nullptr;
QString gCsv;
// Rates of the baselines and of the runs with the program's own batch choice, kept for the summary
// printed by main; 0 means that run did not happen.
double gBaselineRate = 0, gImportRate = 0, gBaselineCpuRate = 0, gImportCpuRate = 0;
double gPlainRate = 0, gPlainCpuRate = 0, gServerRate = 0, gServerCpuRate = 0;

// Wall-clock and process CPU time (every thread, the embedded server's too).
struct TStopwatch {
    // Start readings of both clocks, set by start().
    timespec wall0 {}, cpu0 {};
    static double diff(const timespec& a, const timespec& b)
    {
        // Seconds and nanoseconds are subtracted separately, so a nanosecond borrow works out:
        // from {1 s, 0.9e9 ns} to {2 s, 0.1e9 ns} gives 1 - 0.8 = 0.2 s.
        return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
    }
    void start()
    {
        clock_gettime(CLOCK_MONOTONIC, &wall0);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    }
    // Adds to the totals rather than replacing them, so several start/stop pairs can add up over
    // iterations.
    void stop(double& wall, double& cpu) const
    {
        timespec w, c;
        clock_gettime(CLOCK_MONOTONIC, &w);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
        wall += diff(wall0, w);
        cpu += diff(cpu0, c);
    }
};

// CPU seconds the project's server (VACCORA_SERVER_DIR/pid, default
// build/fbserver) has used so far; 0 when it cannot be read.
double serverCpuSeconds()
{
    QString dir = qEnvironmentVariable("VACCORA_SERVER_DIR");
    if (dir.isEmpty()) return 0;
    QFile pidFile(dir + QStringLiteral("/pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) return 0;
    // The pid file holds the server's process id, and its /proc stat line gives the CPU times.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pidFile.readAll()).trimmed()));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may contain spaces, so fields are split after the last ')'.
    // Index 0 is then the state field, which makes 11 and 12 the utime and stime fields.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13) return 0;
    // Those values are in clock ticks and are divided by the tick rate to give seconds.
    return (f[11].toDouble() + f[12].toDouble()) / double(sysconf(_SC_CLK_TCK));  // utime, stime
}

void rateCounters(benchmark::State& state, double wall, double cpu, double& wallRate, double& cpuRate)
{
    // Every iteration handles all gRecords rows. Example: 500,000 rows in 10 s wall and 8 s CPU
    // give 50,000 rows/s and 62,500 rows/cpu-s.
    const double rows = double(gRecords) * double(state.iterations());
    wallRate = rows / wall;
    cpuRate = rows / cpu;
    state.counters["rows/s"] = wallRate;
    state.counters["rows/cpu-s"] = cpuRate;
}

// The records that generate wrote, kept so the baseline inserts the very same values.
std::vector<TBenchRecord> gRecs;

// Source column numbers in the order of generate's header, each feeding the KU field of the same
// name.
const QStringList kMap {"FARMA=1",     "DATUM=2", "LAKTACE=3",  "LAKTACE_DEN=4", "DOJIVOST=5", "TUK=6",
                        "BILKOVINA=7", "SB=8",    "MOCOVINA=9", "DOJNICE=10",    "LAKTOZA=11"};

void generate()
{
    gRecs = benchRecords(gRecords);
    FILE* f = std::fopen(QFile::encodeName(gCsv).constData(), "wb");
    std::fputs("FARMA,DATUM,LAKTACE,LAKTACE_DEN,DOJIVOST,TUK,BILKOVINA,SB,MOCOVINA,DOJNICE,LAKTOZA\r\n", f);
    for (const TBenchRecord& r : gRecs) {
        // One record per CRLF-ended line, with the date as d.m.y in one field and the cow quoted:
        // 11 fields, as in the header.
        std::fprintf(f, "%d,%d.%d.%d,%d,%d,%.2f,%.2f,%.2f,%d,%.1f,\"%s\",%.2f\r\n", r.farm, r.d, r.m, r.y, r.lact,
                     r.lactDay, r.milk, r.fat, r.protein, r.sb, r.urea, r.cow, r.lactose);
    }
    std::fclose(f);
}

// Removes any database of that name in the temporary folder and makes an empty one.
QString freshDatabase(const char* name) { return benchNewDatabase(gDir->filePath(QLatin1String(name))); }

// range(0) 0: into the schema as it is, the statistics triggers included;
// 1: into a plain KU with its index (the statistics triggers inactive).
void BM_BaselinePreparedInsert(benchmark::State& state)
{
    const bool plain = state.range(0) == 1;
    TStopwatch watch;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TIBDatabase db;
        db.DatabaseName = freshDatabase("baseline.gdb");
        db.Open();
        TIBTransaction tr(db);
        tr.StartTransaction();
        // The trigger changes are committed retaining before the INSERT is prepared.
        if (plain) {
            for (const char* t : {"KU_SUM_AI", "KU_SUM_AU", "KU_SUM_AD", "KU_SUM_COMMIT"})
                db.ExecSQL(tr, QStringLiteral("alter trigger %1 inactive").arg(QLatin1String(t)));
            tr.CommitRetaining();
        }
        TIBStatement ins(tr, QStringLiteral("insert into KU (FARMA, DATUM, LAKTACE, LAKTACE_DEN, DOJIVOST, TUK, "
                                            "BILKOVINA, SB, MOCOVINA, DOJNICE, LAKTOZA) "
                                            "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // The stopwatch times only the insert loop and its commit retaining; creating the
        // database, the final commit and closing are left out.
        state.ResumeTiming();
        watch.start();
        for (const TBenchRecord& r : gRecs) {
            ins.SetParamInt(0, r.farm);
            // Dates go in as midnight of the test day.
            ins.SetParamDateTime(1, QDateTime(QDate(r.y, r.m, r.d), QTime(0, 0)));
            ins.SetParamInt(2, r.lact);
            ins.SetParamInt(3, r.lactDay);
            ins.SetParamDouble(4, r.milk);
            ins.SetParamDouble(5, r.fat);
            ins.SetParamDouble(6, r.protein);
            ins.SetParamInt(7, r.sb);
            ins.SetParamDouble(8, r.urea);
            ins.SetParamText(9, QString::fromLatin1(r.cow));
            ins.SetParamDouble(10, r.lactose);
            ins.Execute();
        }
        tr.CommitRetaining();
        watch.stop(wall, cpu);
        state.PauseTiming();
        tr.Commit();
        db.Close();
        state.ResumeTiming();
    }
    // The two variants feed different summary rates.
    if (plain)
        rateCounters(state, wall, cpu, gPlainRate, gPlainCpuRate);
    else
        rateCounters(state, wall, cpu, gBaselineRate, gBaselineCpuRate);
}

// range(0) 0: embedded; 1: through the server (skipped without one).
// range(1): inserts sent per statement (TIBTable::BatchRows), -1: the
// program's choice for that kind of database.
void BM_EngineImport(benchmark::State& state)
{
    const bool server = state.range(0) == 1;
    const int batch = int(state.range(1));
    // Without a server the run is marked skipped, and the empty state loop below ends at once.
    if (server && benchNewServerDatabase(QStringLiteral("import-srv.gdb")).isEmpty()) {
        state.SkipWithError(
            "no server: start scripts/firebird-server, export VACCORA_SERVER_PORT and VACCORA_SERVER_DATA");
        for (auto _ : state) { }
        return;
    }
    long long handled = 0, errors = 0;
    TStopwatch watch;
    double wall = 0, cpu = 0;
    double serverCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<TDataStore>(server ? benchNewServerDatabase(QStringLiteral("import-srv.gdb"))
                                                         : freshDatabase("import.gdb"));
        store->IBTransaction1.Kind = TTransactionKind::ReadCommitted;  // as vaccora import
        store->Open();
        // -1 takes vaccoraInsertBatchRows for this database. The label shows at least 1, even when
        // BatchRows is 0.
        store->IBTable1.BatchRows = batch >= 0 ? batch : vaccoraInsertBatchRows(store->IBDatabase1);
        state.SetLabel("rows per insert statement: " + std::to_string(std::max(1, store->IBTable1.BatchRows)));
        TImportASCII source;
        source.DataSet = &store->IBTable1;
        source.Formats = TImportFormats::ProgramDefaults();
        source.SetFileName(gCsv);
        source.Comma = ',';
        source.Quote = '"';
        source.Encoding = ctLatin1;
        // The header line is skipped. Fields are comma-separated with double quotes and read as
        // Latin-1.
        source.SkipFirstRows = 1;
        source.Map = kMap;
        source.CommitAfterDone = true;
        source.OnNeedCommit = [&](TImportEngine&) { store->CommitRetaining(); };
        state.ResumeTiming();
        // The server's CPU time is read before and after, so only its use during this import
        // counts.
        const double server0 = server ? serverCpuSeconds() : 0;
        watch.start();
        source.Execute();
        watch.stop(wall, cpu);
        if (server) serverCpu += serverCpuSeconds() - server0;
        state.PauseTiming();
        // Assigned, not added: with one iteration this is the count of that single import.
        handled = source.HandledCount;
        errors = source.ErrorCount() + source.ValueErrorCount();
        store.reset();
        state.ResumeTiming();
    }
    // A run that did not import every record without errors is marked as failed.
    if (handled != gRecords || errors != 0)
        state.SkipWithError(("handled " + std::to_string(handled) + ", errors " + std::to_string(errors)).c_str());
    if (serverCpu > 0)
        state.counters["rows/cpu-s(both)"] = double(gRecords) * double(state.iterations()) / (cpu + serverCpu);
    double wallRate = 0, cpuRate = 0;  // the summary compares the program's choice
    // Fixed batch sizes report into locals only; the -1 runs fill gServerRate or gImportRate for
    // the summary.
    if (batch >= 0)
        rateCounters(state, wall, cpu, wallRate, cpuRate);
    else if (server)
        rateCounters(state, wall, cpu, gServerRate, gServerCpuRate);
    else
        rateCounters(state, wall, cpu, gImportRate, gImportCpuRate);
}

// The source's reading path without the destination: read the file, decode,
// assemble and split the records, and convert every field for its KU type.
void BM_ReadSplitConvert(benchmark::State& state)
{
    // KU types of the 11 columns, in kMap's order.
    const TFieldType types[11] = {TFieldType::ftSmallint, TFieldType::ftDateTime, TFieldType::ftSmallint,
                                  TFieldType::ftInteger,  TFieldType::ftFloat,    TFieldType::ftFloat,
                                  TFieldType::ftFloat,    TFieldType::ftInteger,  TFieldType::ftFloat,
                                  TFieldType::ftString,   TFieldType::ftFloat};
    TImportASCII engine;  // for its conversion operations
    engine.Formats = TImportFormats::ProgramDefaults();
    const qint64 bytes = QFileInfo(gCsv).size();
    long long converted = 0;
    for (auto _ : state) {
        TTextLineReader reader;
        // The generated file is plain ASCII, so this decoding gives the same text as the Latin-1
        // used by the import.
        reader.SetCodePage(1252);
        reader.Open(gCsv);
        TTextRecordReader records(reader, ',', '"');
        TTextFields fields;
        QString record, value;
        records.ReadRecord(record);  // header
        while (records.ReadRecord(record)) {
            vaccoraSplitTextRecord(record, ',', '"', fields);
            // A record with fewer fields converts only those it has.
            for (int i = 0; i < 11 && i < fields.Count(); ++i) {
                const QStringView f = fields.Field(i);
                value.resize(f.size());
                // Copies the field view into a reused QString, two bytes per UTF-16 code unit, so
                // its buffer is reused instead of making a new string per field.
                std::memcpy(value.data(), f.data(), size_t(f.size()) * 2);
                const QVariant v = engine.ConvertText(value, types[i]);
                converted += v.isValid();
            }
        }
    }
    benchmark::DoNotOptimize(converted);
    // Bytes per second come from the file size times the iterations.
    state.SetBytesProcessed(bytes * state.iterations());
}

// Read and split alone (decoding included), without value conversion.
void BM_ReadSplit(benchmark::State& state)
{
    const qint64 bytes = QFileInfo(gCsv).size();
    long long n = 0;
    for (auto _ : state) {
        TTextLineReader reader;
        reader.SetCodePage(1252);
        reader.Open(gCsv);
        TTextRecordReader records(reader, ',', '"');
        TTextFields fields;
        QString record;
        // Here the header is read and counted like any record.
        while (records.ReadRecord(record)) {
            vaccoraSplitTextRecord(record, ',', '"', fields);
            n += fields.Count();
        }
    }
    benchmark::DoNotOptimize(n);
    state.SetBytesProcessed(bytes * state.iterations());
}

}  // namespace

BENCHMARK(BM_ReadSplit)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadSplitConvert)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// One iteration each, timed by wall clock, since a run inserts all records.
BENCHMARK(BM_BaselinePreparedInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Args are {server, batch}: the program's choice embedded and through the server, then fixed batch
// sizes for comparison.
BENCHMARK(BM_EngineImport)
    ->Args({0, -1})
    ->Args({1, -1})
    ->Args({0, 100})
    ->Args({1, 1})
    ->Args({1, 50})
    ->Args({1, 200})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> args;
    // --records= is removed from the arguments, so benchmark::Initialize sees only the rest.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--records=", 10) == 0)
            gRecords = std::atoi(argv[i] + 10);
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    QTemporaryDir dir;
    gDir = &dir;
    gCsv = dir.filePath(QStringLiteral("ku.csv"));
    // The CSV and gRecs are made once, before any benchmark runs, and shared by all of them.
    generate();
    benchmark::RunSpecifiedBenchmarks();
    // Each line prints only when both runs it compares took place; one is missing when, for
    // example, a filter left it out. Ratio example: 40,000 against 50,000 rows/s prints 80.0 %.
    if (gBaselineRate > 0 && gImportRate > 0)
        std::printf("import / prepared INSERT into the schema: %.1f %% wall clock, %.1f %% CPU time\n",
                    100.0 * gImportRate / gBaselineRate, 100.0 * gImportCpuRate / gBaselineCpuRate);
    if (gPlainRate > 0 && gImportRate > 0)
        std::printf("import / prepared INSERT into a plain KU: %.1f %% wall clock, %.1f %% CPU time (goal >= 70 %%)\n",
                    100.0 * gImportRate / gPlainRate, 100.0 * gImportCpuRate / gPlainCpuRate);
    if (gServerRate > 0 && gImportRate > 0)
        std::printf("import through the server / embedded: %.1f %% wall clock (goal >= 70 %%)\n",
                    100.0 * gServerRate / gImportRate);
    benchmark::Shutdown();
    return 0;
}
