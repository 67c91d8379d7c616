// Farm report for farms of 100, 1,000 and 10,000 cows x 14 months, timed in
// its stages: the preparation (placement, percentile series, cross-tables,
// charts), the PDF rendered from a prepared report, the prepared-report JSON
// written from one, and the whole path to a PDF. Items are records.
// Run with FIREBIRD pointing at the build tree's firebird folder.
//
// At national size, side by side: the farm list on 5,000,000 records (the
// statement the program runs, one index step per farm, against a scan and
// sort of every record), and the same 1,000-cow x 14-month farm's report
// (statements, preparation and PDF, as `vaccora report --farm` runs them) on
// a database holding only that farm and on one holding it among 5,000,000
// records. Those databases are made once (minutes) in VACCORA_BENCH_DIR
// (default /tmp/vaccora-bench); --benchmark_filter=BM_Report skips them.
#include "bench/BenchSupport.h"
#include "data/DataStore.h"
#include "data/Schema.h"
#include "report/FarmReport.h"
#include "report/ReportRender.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <random>

namespace {

constexpr int kMonths = 14;

struct TFarmDb {
    QTemporaryDir dir;
    std::unique_ptr<TDataStore> store;
};

TFarmDb& farmDb(int cows)
{
    static std::map<int, std::unique_ptr<TFarmDb>> dbs;
    auto& db = dbs[cows];
    if (!db) {
        db = std::make_unique<TFarmDb>();
        const QString path = db->dir.filePath(QStringLiteral("bench.gdb"));
        vaccoraCreateDatabase(path, false);
        db->store = std::make_unique<TDataStore>(path);
        db->store->Open();
        TIBStatement st(db->store->IBTransaction1,
                        QStringLiteral("insert into KU (FARMA, DATUM, SB, DOJIVOST, TUK, BILKOVINA, LAKTOZA, DOJNICE) "
                                       "values (7,?,?,?,?,?,?,?)"));
        std::mt19937 rng(cows);
        std::lognormal_distribution<double> sb(5.0, 1.0);
        std::normal_distribution<double> milk(28, 6);
        for (int m = 0; m < kMonths; ++m) {
            const QDateTime day(QDate(2013, 1, 1).addMonths(m).addDays(9), QTime(0, 0));
            for (int c = 0; c < cows; ++c) {
                st.SetParamDateTime(0, day);
                st.SetParamInt(1, (long long)sb(rng));
                st.SetParamDouble(2, milk(rng));
                st.SetParamDouble(3, 4.0);
                st.SetParamDouble(4, 3.4);
                st.SetParamDouble(5, 4.8);
                st.SetParamText(6, QStringLiteral("CZ%1").arg(c, 9, 10, QLatin1Char('0')));
                st.Execute();
            }
        }
        db->store->RetargetFarm(QStringLiteral("7"));
    }
    return *db;
}

void BM_ReportPrepare(benchmark::State& state)
{
    TFarmDb& db = farmDb((int)state.range(0));
    TFarmReport report;
    for (auto _ : state) {
        TPreparedReport r = report.Prepare(*db.store);
        report.Release();
        benchmark::DoNotOptimize(r.Pages.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kMonths);
}

const TPreparedReport& prepared(int cows)
{
    static std::map<int, TPreparedReport> reports;
    auto it = reports.find(cows);
    if (it == reports.end()) {
        TFarmReport report;
        it = reports.emplace(cows, report.Prepare(*farmDb(cows).store)).first;
        report.Release();
    }
    return it->second;
}

void BM_ReportRenderPdf(benchmark::State& state)
{
    const TPreparedReport& r = prepared((int)state.range(0));
    const QString pdf = farmDb((int)state.range(0)).dir.filePath(QStringLiteral("render.pdf"));
    for (auto _ : state) vaccoraWritePdf(r, pdf);
    state.SetItemsProcessed(state.iterations() * state.range(0) * kMonths);
}

void BM_ReportSaveJson(benchmark::State& state)
{
    const TPreparedReport& r = prepared((int)state.range(0));
    const QString json = farmDb((int)state.range(0)).dir.filePath(QStringLiteral("render.json"));
    for (auto _ : state) r.save(json);
    state.SetItemsProcessed(state.iterations() * state.range(0) * kMonths);
    state.counters["bytes_per_record"] = double(QFileInfo(json).size()) / double(state.range(0) * kMonths);
}

void BM_ReportPdf(benchmark::State& state)
{
    TFarmDb& db = farmDb((int)state.range(0));
    TFarmReport report;
    const QString pdf = db.dir.filePath(QStringLiteral("bench.pdf"));
    for (auto _ : state) vaccoraWriteFarmReport(report, *db.store, pdf);
    state.SetItemsProcessed(state.iterations() * state.range(0) * kMonths);
}

BENCHMARK(BM_ReportPrepare)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportRenderPdf)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportSaveJson)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportPdf)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Records generated inside the server: `cows` cows of farm `farm` on `months`
// monthly test days.
QString farmBlock(int farm, int cows, int months)
{
    return QStringLiteral(
               "execute block as declare c integer; declare m integer; declare d timestamp; begin m = 0;"
               " while (m < %3) do begin d = dateadd(:m month to cast('2012-01-10' as timestamp)); c = 0;"
               " while (c < %2) do begin"
               " insert into KU (FARMA, DATUM, SB, DOJIVOST, TUK, BILKOVINA, LAKTOZA, DOJNICE) values (%1, :d,"
               " cast(exp(3 + rand() * 5) as integer), 18 + rand() * 20, 3.5 + rand(), 3 + rand() * 0.6, 4.5 + rand() "
               "* 0.4,"
               " 'CZ' || lpad(:c, 9, '0'));"
               " c = c + 1; end m = m + 1; end end")
        .arg(farm)
        .arg(cows)
        .arg(months);
}

// Made once and kept in the bench folder.
QString database(const QString& name, bool national)
{
    return benchKeptDatabase(name, [national](TIBTransaction& tr) {
        if (national)  // 2,000 farms of 125 cows x 20 months: 5,000,000 records
            for (int f = 100; f < 2100; ++f) {
                TIBStatement(tr, farmBlock(f, 125, 20)).Execute();
                if (f % 100 == 99) tr.CommitRetaining();
            }
        TIBStatement(tr, farmBlock(7, 1000, 14)).Execute();
    });
}

QString nationalDatabase() { return database(QStringLiteral("ku-5m.gdb"), true); }

void farmList(benchmark::State& state, const QStringList& statement)
{
    TDataStore store(nationalDatabase());
    store.IBDatabase1.Open();
    store.IBTransaction1.StartTransaction();
    store.IBQuery2.SQL = statement;
    for (auto _ : state) {
        store.IBQuery2.Close();
        store.IBQuery2.Open();
        if (store.IBQuery2.RecordCount() != 2001) state.SkipWithError("not the 2,001 farms");
    }
    state.counters["farms"] = store.IBQuery2.RecordCount();
}

void BM_FarmList_5M(benchmark::State& state) { farmList(state, vaccoraQuery2Text()); }
void BM_FarmListScanAndSort_5M(benchmark::State& state)
{
    farmList(state, {QStringLiteral("select distinct FARMA from KU")});
}

void farmReport(benchmark::State& state, const QString& path)
{
    TFarmReport report;
    const QString pdf = benchDir() + QStringLiteral("/farm-7.pdf");
    for (auto _ : state) {
        TDataStore store(path);
        store.IBDatabase1.Open();
        store.IBTransaction1.StartTransaction();
        store.RetargetFarm(QStringLiteral("7"));
        vaccoraWriteFarmReport(report, store, pdf);
    }
    state.SetItemsProcessed(state.iterations() * 14000);
}

void BM_SameFarm_SmallDatabase(benchmark::State& state)
{
    farmReport(state, database(QStringLiteral("ku-farm-7.gdb"), false));
}
void BM_SameFarm_5MDatabase(benchmark::State& state) { farmReport(state, nationalDatabase()); }

BENCHMARK(BM_FarmList_5M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarmListScanAndSort_5M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameFarm_SmallDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameFarm_5MDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
