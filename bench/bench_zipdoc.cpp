// Zipped documents: a generated 500,000-row x 11-column XLSX (openpyxl,
// write-only mode) and the same records as CSV and as ODS (LibreOffice).
//  - XLSX load + text of every cell, beside openpyxl in read-only mode
//    iterating the same cells (only its reading is timed, in the Python process);
//  - ODS load + text of every cell, beside `soffice --convert-to csv` of the
//    same file (the whole process);
//  - the import into KU of the XLSX beside the import of the CSV (rows/s).
//
//   bench_zipdoc [--rows=N] [--folder=DIR (reuse files made there)] [google-benchmark options]
#include "bench/BenchSupport.h"
#include "data/DataStore.h"
#include "import/sources/spreadsheet/ImportXlsx.h"
#include "import/sources/spreadsheet/OdsFile.h"
#include "import/sources/text/ImportASCII.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

// Number of generated rows, passed to the generator script and compared with each import's
// HandledCount. With --folder the existing files are reused, so it must match their row count or
// both import benchmarks end with an error.
int gRows = 500000;
// Folder that ku.xlsx, ku.ods and ku.csv are read from. When it is left empty, main generates the
// files into the temporary directory and points this at it.
QString gFolder;
// Temporary directory owned by main. importInto places its databases and ProgramDirectory here
// even when --folder is given.
QTemporaryDir* gDir = nullptr;
// Timings in milliseconds are filled by TRatioReporter, and import rates in rows/s by importInto.
// A value stays 0 when its benchmark does not run, and main prints a comparison only when both of
// its values are above zero.
double gXlsx = 0, gOpenpyxl = 0, gOds = 0, gSoffice = 0, gXlsxRate = 0, gCsvRate = 0;

// Helper script with a "make" mode, which writes the files, and a "read" mode, which reads with
// openpyxl. Its path comes from the VACCORA_BENCH_DIR macro.
const QString kScript = QStringLiteral(VACCORA_BENCH_DIR "/bench_zipdoc_files.py");
// Field names of table KU in column order. The XLSX map pairs them with columns A to K and the CSV
// map with columns 1 to 11, so both loops depend on these 11 entries.
const char* const kFields[] = {"FARMA",     "DATUM", "LAKTACE",  "LAKTACE_DEN", "DOJIVOST", "TUK",
                               "BILKOVINA", "SB",    "MOCOVINA", "DOJNICE",     "LAKTOZA"};

QString file(const char* name) { return gFolder + QLatin1Char('/') + QLatin1String(name); }

// Times loading the workbook plus reading the text of every cell in each sheet's used range. Only
// non-empty cells are counted, and the count is reset on each iteration, so the counter reports
// the last run.
void BM_XlsxLoadAndFetchAll(benchmark::State& state)
{
    size_t cells = 0;
    for (auto _ : state) {
        TXlsxFile f;
        f.setFileName(file("ku.xlsx"));
        f.load();
        size_t chars = 0;
        cells = 0;
        for (int s = 0; s < f.sheetCount(); ++s) {
            const TXlsxWorkSheet& sheet = f.sheet(s);
            // XLSX rows and columns are 1-based here and run up to MaxRow and MaxCol inclusive.
            for (int r = 1; r <= sheet.MaxRow; ++r)
                for (int c = 1; c <= sheet.MaxCol; ++c) {
                    const QString t = sheet.cellText(c, r);
                    chars += size_t(t.size());
                    cells += !t.isEmpty();
                }
        }
        // The summed length is handed to DoNotOptimize so the cell reads cannot be dropped as
        // unused.
        benchmark::DoNotOptimize(chars);
    }
    state.counters["cells"] = double(cells);
}

// The script prints "seconds cells". Only that reading time is reported through SetIterationTime,
// which is registered with UseManualTime, so Python startup and the process itself are not
// counted.
void BM_OpenpyxlReadOnly(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {kScript, QStringLiteral("read"), file("ku.xlsx")});
        // A timeout of -1 waits for as long as the process runs.
        p.waitForFinished(-1);
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        const double seconds = out.value(0).toDouble();
        // A failed start or missing output gives an empty token, which converts to 0 seconds and
        // therefore skips the benchmark with an error.
        if (p.exitCode() != 0 || seconds <= 0) {
            state.SkipWithError("python3-openpyxl failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["cells"] = out.value(1).toDouble();
    }
}

// Same measurement as the XLSX one, but TODSSpreadSheet indices are 0-based and end before
// rowCount and colCount.
void BM_OdsLoadAndFetchAll(benchmark::State& state)
{
    size_t cells = 0;
    for (auto _ : state) {
        TODSFile f;
        f.setFileName(file("ku.ods"));
        f.load();
        size_t chars = 0;
        cells = 0;
        for (int s = 0; s < f.sheetCount(); ++s) {
            const TODSSpreadSheet& sheet = f.sheet(s);
            for (int r = 0; r < sheet.rowCount(); ++r)
                for (int c = 0; c < sheet.colCount(); ++c) {
                    const QString t = sheet.text(c, r);
                    chars += size_t(t.size());
                    cells += !t.isEmpty();
                }
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["cells"] = double(cells);
}

// Times the whole soffice process, startup included, with a wall clock around QProcess::execute.
// The result is reported as manual time.
void BM_SofficeConvertToCsv(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir out;
        QElapsedTimer t;
        t.start();
        const int rc =
            QProcess::execute(QStringLiteral("soffice"),
                              {QStringLiteral("--headless"),
                               QStringLiteral("-env:UserInstallation=file://") + out.path() + QStringLiteral("/p"),
                               QStringLiteral("--convert-to"), QStringLiteral("csv"), QStringLiteral("--outdir"),
                               out.path(), file("ku.ods")});
        const double seconds = t.nsecsElapsed() / 1e9;
        // Success needs exit code 0 and a ku.csv written to the output folder.
        if (rc != 0 || !QFileInfo::exists(out.filePath(QStringLiteral("ku.csv")))) {
            state.SkipWithError("soffice failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// Shared driver for the two import benchmarks. Creating and opening the database and building the
// source are done with timing paused. Only Execute is measured, by QElapsedTimer for the rate, and
// the store is closed with timing paused again.
template <class Setup> void importInto(benchmark::State& state, const char* name, Setup setup, double& rate)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<TDataStore>(benchNewDatabase(
            gDir->filePath(QStringLiteral("%1%2.gdb").arg(QLatin1String(name)).arg(state.iterations()))));
        store->Open();
        auto source = setup();
        source->DataSet = &store->IBTable1;
        source->Formats = TImportFormats::ProgramDefaults();
        source->CommitAfterDone = true;
        // One leading row of each source is skipped, so HandledCount has to equal gRows for the
        // run to be accepted.
        source->SkipFirstRows = 1;
        source->ProgramDirectory = gDir->path();
        // Commits requested during the import keep the transaction open.
        source->OnNeedCommit = [&](TImportEngine&) { store->CommitRetaining(); };
        QElapsedTimer t;
        state.ResumeTiming();
        t.start();
        source->Execute();
        const double seconds = t.nsecsElapsed() / 1e9;
        state.PauseTiming();
        // A run that did not handle every row, or that logged any row or value error, is marked as
        // skipped with the counts in its message.
        if (source->HandledCount != gRows || source->ErrorCount() + source->ValueErrorCount() != 0)
            state.SkipWithError(("handled " + std::to_string(source->HandledCount) + ", errors " +
                                 std::to_string(source->ErrorCount() + source->ValueErrorCount()))
                                    .c_str());
        // Rows per second from the Execute time alone, e.g. 500000 rows in 4 s gives 125000.
        rate = source->HandledCount / seconds;
        state.counters["rows/s"] = rate;
        // Closing the store happens while timing is paused, so teardown is not counted.
        store.reset();
        state.ResumeTiming();
    }
}

void BM_XlsxImportIntoKU(benchmark::State& state)
{
    importInto(
        state, "xlsx",
        [] {
            auto x = std::make_unique<TImportXlsx>();
            x->SetFileName(file("ku.xlsx"));
            // Builds map entries "FARMA=A" through "LAKTOZA=K": column letter 'A' + c for c from 0
            // to 10.
            for (int c = 0; c < 11; ++c)
                x->Map << QStringLiteral("%1=%2").arg(QLatin1String(kFields[c]), QChar(u'A' + c));
            return x;
        },
        gXlsxRate);
}

void BM_CsvImportIntoKU(benchmark::State& state)
{
    importInto(
        state, "csv",
        [] {
            auto x = std::make_unique<TImportASCII>();
            x->SetFileName(file("ku.csv"));
            x->Comma = ',';
            x->Quote = '"';
            x->Encoding = ctLatin1;
            // Builds map entries "FARMA=1" through "LAKTOZA=11": CSV columns are numbered from 1.
            for (int c = 0; c < 11; ++c) x->Map << QStringLiteral("%1=%2").arg(QLatin1String(kFields[c])).arg(c + 1);
            return x;
        },
        gCsvRate);
}

// Prints like the console reporter, but first stores each run's adjusted real time, in the
// registered unit (milliseconds here), into the global that matches its function name.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const std::string& n = r.run_name.function_name;
            (n == "BM_XlsxLoadAndFetchAll"   ? gXlsx
             : n == "BM_OpenpyxlReadOnly"    ? gOpenpyxl
             : n == "BM_OdsLoadAndFetchAll"  ? gOds
             : n == "BM_SofficeConvertToCsv" ? gSoffice
                                             : gDummy) = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Target for runs whose names match none of the four timing globals. The conditional
    // expression needs an lvalue in every branch.
    double gDummy = 0;
};

}  // namespace

BENCHMARK(BM_XlsxLoadAndFetchAll)->Unit(benchmark::kMillisecond)->Iterations(3);
// Run once with manual time, since each iteration starts an external process.
BENCHMARK(BM_OpenpyxlReadOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_OdsLoadAndFetchAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SofficeConvertToCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// Imports run once and report wall-clock time.
BENCHMARK(BM_XlsxImportIntoKU)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CsvImportIntoKU)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // The program's own options are taken out here. Only the remaining arguments, argv[0]
        // included, reach benchmark::Initialize.
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            gRows = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            gFolder = QString::fromLocal8Bit(argv[i] + 9);
        else
            args.push_back(argv[i]);
    }
    // Initialize may remove the options it recognises, so it receives a count and array it can
    // change.
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    // The temporary directory lives until main returns, which removes the generated files and
    // databases on exit.
    QTemporaryDir dir;
    gDir = &dir;
    // Without --folder, the script writes the files for gRows rows. A non-zero exit ends the
    // program with status 1 before any benchmark runs.
    if (gFolder.isEmpty()) {
        gFolder = dir.path();
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {kScript, QStringLiteral("make"), gFolder, QString::number(gRows)}) != 0) {
            std::fprintf(stderr, "bench_zipdoc: the files could not be written\n");
            return 1;
        }
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is the other tool's time over ours, e.g. 4500 ms over 300 ms prints 15.0x.
    if (gXlsx > 0 && gOpenpyxl > 0)
        std::printf("XLSX every cell: ours %.0f ms, openpyxl read-only %.0f ms: %.1fx faster (goal >= 10x)\n", gXlsx,
                    gOpenpyxl, gOpenpyxl / gXlsx);
    if (gOds > 0 && gSoffice > 0)
        std::printf("ODS every cell: ours %.0f ms, soffice --convert-to csv %.0f ms: %.1fx faster (goal >= 5x)\n", gOds,
                    gSoffice, gSoffice / gOds);
    if (gXlsxRate > 0 && gCsvRate > 0)
        std::printf("import into KU: XLSX %.0f rows/s, CSV %.0f rows/s: %.0f%% (goal >= 70%%)\n", gXlsxRate, gCsvRate,
                    100.0 * gXlsxRate / gCsvRate);
    benchmark::Shutdown();
    return 0;
}
