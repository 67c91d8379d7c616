// XLS reader: a generated 65,000-row x 11-column workbook (xlwt). Our load +
// text of every cell, beside python3-xlrd reading the same file (only its
// reading is timed, inside the Python process), and the whole import into KU.
//
//   bench_xls [--rows=N] [google-benchmark options]
#include "bench/BenchSupport.h"
#include "data/DataStore.h"
#include "import/sources/spreadsheet/ImportXLS.h"
#include "import/sources/spreadsheet/XlsSheetBook.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

// Row count passed to the workbook script; --rows= overrides it.
int gRows = 65000;
QString gFile;
QTemporaryDir* gDir = nullptr;
// Mean milliseconds per pass: our real and CPU times and xlrd's real time come from the reporter,
// while the CPU time reported by xlrd is summed in seconds.
double gOurs = 0, gXlrd = 0, gOursCpu = 0, gXlrdCpu = 0;
// Number of script runs summed into gXlrdCpu; main divides by it.
int gXlrdRuns = 0;

// One script both writes the workbook ("make") and times the read ("read"); its folder is fixed at
// build time.
const QString kScript = QStringLiteral(VACCORA_BENCH_DIR "/bench_xls_workbook.py");

void BM_XlsLoadAndFetchAll(benchmark::State& state)
{
    const TxlsFormatSettings fs;
    size_t cells = 0;
    for (auto _ : state) {
        // Every pass opens and parses the whole file, so the timing includes loading as well as
        // fetching.
        TxlsFile f(gFile);
        f.open();
        TxlsWorkSheet* s = f.worksheet(0);
        size_t chars = 0;
        // Null cells are skipped and do not count toward cells.
        for (int r = 0; r < s->rowCount(); ++r)
            for (int c = 0; c < s->colCount(); ++c)
                if (const TbiffCell* cell = s->cell(r, c)) {
                    chars += size_t(cell->text(fs).size());
                    ++cells;
                }
        benchmark::DoNotOptimize(chars);
    }
    // cells is summed over all passes, so dividing by the iteration count gives the cells in one
    // pass.
    state.counters["cells"] = double(cells) / double(state.iterations());
}

// The import's per-cell path without the database: every cell of the 11
// column maps resolved and fetched as text through the range maps.
void BM_XlsMapFetchAll(benchmark::State& state)
{
    // The file is opened once, outside the loop, so only map building and fetching are timed.
    TxlsFile f(gFile);
    f.open();
    const TxlsSheetBook book(f, TxlsFormatSettings());
    size_t cells = 0;
    for (auto _ : state) {
        TMapRowList maps(&book, 1, 0);
        // One map per column, A-COLFINISH through K-COLFINISH, with column letters counted from 1.
        for (int c = 1; c <= 11; ++c) maps.Add(xlsColumnLetters(c) + QStringLiteral("-COLFINISH"));
        size_t chars = 0;
        for (const auto& row : maps.Rows)
            for (int k = 1; k <= row->Total; ++k) {
                chars += size_t(row->Value(k).size());
                ++cells;
            }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["cells"] = double(cells) / double(state.iterations());
}

void BM_XlrdReadAll(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {kScript, QStringLiteral("read"), gFile});
        p.waitForFinished(-1);
        // Expects three numbers: the read time in seconds, the cell count and the CPU seconds.
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        const double seconds = out.value(0).toDouble();
        if (p.exitCode() != 0 || seconds <= 0) {
            state.SkipWithError("python3-xlrd failed");
            return;
        }
        // With UseManualTime, this time is the one reported, so interpreter start is not counted.
        state.SetIterationTime(seconds);
        state.counters["cells"] = out.value(1).toDouble();
        // The child's CPU time is not visible from this process, so it is summed here and averaged
        // in main.
        gXlrdCpu += out.value(2).toDouble();
        ++gXlrdRuns;
    }
}

void BM_XlsImportIntoKU(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Setup is paused; each pass imports into a new database in the temporary folder.
        TDataStore store(benchNewDatabase(gDir->filePath(QStringLiteral("bench%1.gdb").arg(state.iterations()))));
        store.Open();
        TImportXLS x;
        x.DataSet = &store.IBTable1;
        x.Formats = TImportFormats::ProgramDefaults();
        x.CommitAfterDone = true;
        x.SetFileName(gFile);
        const char* fields[] = {"FARMA",     "DATUM", "LAKTACE",  "LAKTACE_DEN", "DOJIVOST", "TUK",
                                "BILKOVINA", "SB",    "MOCOVINA", "DOJNICE",     "LAKTOZA"};
        // Builds "FARMA=A-COLFINISH" through "LAKTOZA=K-COLFINISH", one field per spreadsheet
        // column.
        for (int c = 0; c < 11; ++c)
            x.Map << QStringLiteral("%1=%2-COLFINISH").arg(QLatin1String(fields[c]), xlsColumnLetters(c + 1));
        x.SkipFirstRows = 1;
        x.ProgramDirectory = gDir->path();
        state.ResumeTiming();
        x.Execute();
        state.counters["rows"] = x.HandledCount;
        state.counters["rows/s"] = benchmark::Counter(x.HandledCount, benchmark::Counter::kIsRate);
    }
}

}  // namespace

BENCHMARK(BM_XlsLoadAndFetchAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_XlsMapFetchAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_XlrdReadAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_XlsImportIntoKU)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

namespace {

// Collects the mean times of the two reading benchmarks for the ratio line.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // Runs are matched by function name; adjusted times are in the benchmark's unit,
            // milliseconds here.
            if (r.run_name.function_name == "BM_XlsLoadAndFetchAll") {
                gOurs = r.GetAdjustedRealTime();
                gOursCpu = r.GetAdjustedCPUTime();
            }
            if (r.run_name.function_name == "BM_XlrdReadAll") gXlrd = r.GetAdjustedRealTime();
        }
        // The console output itself is unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            gRows = std::atoi(argv[i] + 7);
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    QTemporaryDir dir;
    gDir = &dir;
    gFile = dir.filePath(QStringLiteral("ku.xls"));
    // The workbook is generated before any benchmark runs; if the script fails, main exits with 1
    // and nothing is run.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {kScript, QStringLiteral("make"), gFile, QString::number(gRows)}) != 0) {
        std::fprintf(stderr, "bench_xls: python3-xlwt could not write the workbook\n");
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (gOurs > 0 && gXlrd > 0 && gXlrdRuns > 0) {
        // Summed seconds become mean milliseconds: 0.9 s over 3 runs gives 300 ms.
        const double xlrdCpu = 1000.0 * gXlrdCpu / gXlrdRuns;
        std::printf("load + fetch of all cells, wall clock: ours %.1f ms, xlrd %.1f ms, %.1fx faster (goal >= 10x)\n",
                    gOurs, gXlrd, gXlrd / gOurs);
        std::printf("load + fetch of all cells, CPU time:   ours %.1f ms, xlrd %.1f ms, %.1fx faster\n", gOursCpu,
                    xlrdCpu, xlrdCpu / gOursCpu);
    }
    benchmark::Shutdown();
    return 0;
}
