// DBF, XML data-packet, HTML and XML-document imports into KU side by side
// with the CSV import of the same records, and the DBF reader beside
// python3-dbfread iterating the same table.
//
//   bench_doc_import [--records=N] [--small=N] [google-benchmark options]
//
// N records (default 500,000) go into the CSV, the Visual FoxPro table and
// the data packet; the HTML table and the XML document hold `small` records
// (default 100,000). Each import counts rows per second of wall-clock time;
// the summary prints each kind's share of the CSV import's rate and the
// process's peak memory after each import (getrusage), so that a run with
// another N shows whether a kind's memory grows with the file.
#include "bench/BenchSupport.h"
#include "data/DataStore.h"
#include "import/sources/text/DbfRead.h"
#include "import/sources/text/DocSources.h"
#include "import/sources/text/ImportASCII.h"
#include "import/sources/text/ImportDBF.h"
#include "import/sources/text/ImportHTML.h"
#include "import/sources/text/ImportXML.h"
#include "import/sources/text/ImportXMLDoc.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

int gRecords = 500000;
int gSmall = 100000;
// Points at the QTemporaryDir owned by main, which outlives every benchmark; runImport also
// creates its databases in that folder.
QTemporaryDir* gDir = nullptr;
QString gCsv, gDbf, gPacket, gHtml, gXmlDoc;
// Filled by runImport under each import's name; main divides every entry by the "CSV" entry to get
// the share it prints.
std::map<std::string, double> gRate;  // rows/s per import
// Taken from ru_maxrss, the process's high-water mark so far, so an entry is never smaller than
// any entry recorded before it.
std::map<std::string, long> gPeakKb;  // peak RSS after the import
// Mean milliseconds per pass of our reader and of the Python reader; main prints their ratio only
// when both are above zero.
double gDbfReadMs = 0, gDbfReadPyMs = 0;

// Generated once in main and shared by every writer, so all five files hold the same records in
// the same order.
std::vector<TBenchRecord> gRecs;

// The one column order used by every writer and map: entry i names text i of texts() and field i
// of the DBF table.
const char* const kColumns[11] = {"FARMA",     "DATUM", "LAKTACE",  "LAKTACE_DEN", "DOJIVOST", "TUK",
                                  "BILKOVINA", "SB",    "MOCOVINA", "DOJNICE",     "LAKTOZA"};

// the values of a record as texts in the program's formats
std::vector<std::string> texts(const TBenchRecord& r)
{
    // snprintf cuts each text to 31 characters, so no value can overrun its 32-byte slot.
    char b[11][32];
    std::snprintf(b[0], 32, "%d", r.farm);
    // Day and month are not zero-padded: day 5 and month 3 give "5.3." followed by the year.
    std::snprintf(b[1], 32, "%d.%d.%d", r.d, r.m, r.y);
    std::snprintf(b[2], 32, "%d", r.lact);
    std::snprintf(b[3], 32, "%d", r.lactDay);
    std::snprintf(b[4], 32, "%.2f", r.milk);
    std::snprintf(b[5], 32, "%.2f", r.fat);
    std::snprintf(b[6], 32, "%.2f", r.protein);
    std::snprintf(b[7], 32, "%d", r.sb);
    std::snprintf(b[8], 32, "%.1f", r.urea);
    std::snprintf(b[9], 32, "%s", r.cow);
    std::snprintf(b[10], 32, "%.2f", r.lactose);
    return std::vector<std::string>(b, b + 11);
}

// Binary mode keeps the "\r\n" line ends exactly as written; the result is null if the file cannot
// be opened.
FILE* create(const QString& path) { return std::fopen(QFile::encodeName(path).constData(), "wb"); }

void writeCsv()
{
    FILE* f = create(gCsv);
    // Header row, which the CSV import skips through SkipFirstRows = 1.
    std::fputs("FARMA,DATUM,LAKTACE,LAKTACE_DEN,DOJIVOST,TUK,BILKOVINA,SB,MOCOVINA,DOJNICE,LAKTOZA\r\n", f);
    for (const TBenchRecord& r : gRecs) {
        const auto t = texts(r);
        // Writes a comma before every field but the first; values are never quoted.
        for (int i = 0; i < 11; ++i) std::fprintf(f, i ? ",%s" : "%s", t[size_t(i)].c_str());
        std::fputs("\r\n", f);
    }
    std::fclose(f);
}

// A Visual FoxPro table: I, D, N, B, Y and C fields.
void writeDbf()
{
    struct TField {
        const char* name;
        char type;
        int len, dec;
    };
    const TField fields[11] = {{"FARMA", 'I', 4, 0},      {"DATUM", 'D', 8, 0},    {"LAKTACE", 'N', 2, 0},
                               {"LAKTACE_DE", 'I', 4, 0}, {"DOJIVOST", 'B', 8, 2}, {"TUK", 'N', 5, 2},
                               {"BILKOVINA", 'N', 5, 2},  {"SB", 'I', 4, 0},       {"MOCOVINA", 'N', 5, 1},
                               {"DOJNICE", 'C', 12, 0},   {"LAKTOZA", 'Y', 8, 4}};
    // One leading byte for the deletion flag plus the field widths, 4+8+2+4+8+5+5+4+5+12+8 = 65,
    // gives 66 bytes per record.
    int recLen = 1;
    for (const TField& f : fields) recLen += f.len;
    // The 32-byte table header, one 32-byte descriptor per field, the 0x0D terminator and a
    // 263-byte tail: 32 + 352 + 1 + 263 = 648.
    const int headerLen = 32 + 11 * 32 + 1 + 263;
    std::vector<unsigned char> h(size_t(headerLen), 0);
    h[0] = 0x30;
    h[1] = 124;
    h[2] = 1;
    h[3] = 1;
    // The record count comes from gRecords, the same number benchRecords was asked for, and is
    // copied in host byte order.
    const unsigned n = unsigned(gRecords);
    std::memcpy(&h[4], &n, 4);
    // Header and record lengths are stored as low byte then high byte: 648 gives 0x88 and 0x02,
    // and 66 gives 0x42 and 0x00.
    h[8] = headerLen & 0xFF;
    h[9] = headerLen >> 8;
    h[10] = recLen & 0xFF;
    h[11] = recLen >> 8;
    // Field offsets inside a record start at 1 because byte 0 holds the deletion flag.
    int offset = 1;
    for (int i = 0; i < 11; ++i) {
        unsigned char* d = &h[size_t(32 + 32 * i)];
        // Names must fit the zeroed name bytes before the type byte at 11, which is why field 3 is
        // spelled LAKTACE_DE here and namedMap(true) maps it back.
        std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
        d[11] = uchar(fields[i].type);
        std::memcpy(d + 12, &offset, 4);
        d[16] = uchar(fields[i].len);
        d[17] = uchar(fields[i].dec);
        offset += fields[i].len;
    }
    // Terminates the field descriptors; the remaining 263 bytes stay zero.
    h[size_t(32 + 11 * 32)] = 0x0D;
    FILE* f = create(gDbf);
    std::fwrite(h.data(), 1, h.size(), f);
    std::vector<char> rec(static_cast<size_t>(recLen), 0);
    for (const TBenchRecord& r : gRecs) {
        char* p = rec.data();
        *p++ = ' ';
        std::memcpy(p, &r.farm, 4);
        p += 4;
        char date[9];
        // D field as YYYYMMDD, with the month and day zero-padded, unlike the day.month.year text
        // used by the other formats.
        std::snprintf(date, 9, "%04d%02d%02d", r.y, r.m, r.d);
        std::memcpy(p, date, 8);
        p += 8;
        char buf[16];
        // N fields are right-aligned text of exactly the field width, so %5.2f of 4.1 gives "
        // 4.10".
        std::snprintf(buf, 16, "%2d", r.lact);
        std::memcpy(p, buf, 2);
        p += 2;
        std::memcpy(p, &r.lactDay, 4);
        p += 4;
        std::memcpy(p, &r.milk, 8);
        p += 8;
        std::snprintf(buf, 16, "%5.2f", r.fat);
        std::memcpy(p, buf, 5);
        p += 5;
        std::snprintf(buf, 16, "%5.2f", r.protein);
        std::memcpy(p, buf, 5);
        p += 5;
        std::memcpy(p, &r.sb, 4);
        p += 4;
        std::snprintf(buf, 16, "%5.1f", r.urea);
        std::memcpy(p, buf, 5);
        p += 5;
        // The cow id is space-padded to 12 characters; only the first 12 bytes are copied, so a
        // longer id is cut.
        std::snprintf(buf, 16, "%-12s", r.cow);
        std::memcpy(p, buf, 12);
        p += 12;
        // The Y field is a 64-bit count of ten-thousandths, rounded half up: 4.8 gives 48000.
        const long long cy = (long long)(r.lactose * 10000.0 + 0.5);
        std::memcpy(p, &cy, 8);
        std::fwrite(rec.data(), 1, rec.size(), f);
    }
    // End-of-file marker written after the last record.
    std::fputc(0x1A, f);
    std::fclose(f);
}

void writePacket()
{
    FILE* f = create(gPacket);
    std::fputs("<?xml version=\"1.0\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>", f);
    // Every field is declared as a string of width 20; the values are the same texts as in the
    // CSV.
    for (const char* c : kColumns) std::fprintf(f, "<FIELD attrname=\"%s\" fieldtype=\"string\" WIDTH=\"20\"/>", c);
    std::fputs("</FIELDS><PARAMS/></METADATA><ROWDATA>\n", f);
    for (const TBenchRecord& r : gRecs) {
        const auto t = texts(r);
        std::fputs("<ROW", f);
        // Each record becomes one empty ROW element with one attribute per column, named as in
        // kColumns.
        for (int i = 0; i < 11; ++i) std::fprintf(f, " %s=\"%s\"", kColumns[i], t[size_t(i)].c_str());
        std::fputs("/>\n", f);
    }
    std::fputs("</ROWDATA></DATAPACKET>\n", f);
    std::fclose(f);
}

void writeHtmlAndXmlDoc()
{
    FILE* h = create(gHtml);
    FILE* x = create(gXmlDoc);
    std::fputs("<html><head><meta charset=\"utf-8\"></head><body><table>\n", h);
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records>\n", x);
    // Both files take the first min(gSmall, gRecords) records, which is the row count the HTML and
    // XMLDoc benchmarks expect.
    for (int k = 0; k < gSmall && k < gRecords; ++k) {
        const auto t = texts(gRecs[size_t(k)]);
        std::fputs("<tr>", h);
        std::fputs("<r", x);
        for (int i = 0; i < 11; ++i) {
            std::fprintf(h, "<td>%s</td>", t[size_t(i)].c_str());
            std::fprintf(x, " %s=\"%s\"", kColumns[i], t[size_t(i)].c_str());
        }
        std::fputs("</tr>\n", h);
        std::fputs("/>\n", x);
    }
    std::fputs("</table></body></html>\n", h);
    std::fputs("</records>\n", x);
    std::fclose(h);
    std::fclose(x);
}

long peakKb()
{
    // Zero-initialised, so a failing getrusage yields 0.
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    // On Linux this value is in kilobytes; main divides it by 1024 to print MiB.
    return u.ru_maxrss;
}

QString freshDatabase() { return benchNewDatabase(gDir->filePath(QStringLiteral("import.gdb"))); }

// Builds "FARMA=1" through "LAKTOZA=11", mapping each field to its 1-based column number; the CSV
// and HTML imports use it.
QStringList numberedMap()
{
    QStringList m;
    for (int i = 0; i < 11; ++i) m << QString::fromLatin1(kColumns[i]) + u'=' + QString::number(i + 1);
    return m;
}

// Maps each field to the source field of the same name, except that for the DBF LAKTACE_DEN reads
// the shortened LAKTACE_DE.
QStringList namedMap(bool dbf)
{
    QStringList m;
    for (int i = 0; i < 11; ++i)
        m << QString::fromLatin1(kColumns[i]) + u'=' +
                 (dbf && i == 3 ? QStringLiteral("LAKTACE_DE") : QString::fromLatin1(kColumns[i]));
    return m;
}

// Runs one import per iteration into a fresh database; rows/s of wall time.
void runImport(benchmark::State& state, const std::string& name, int rows,
               const std::function<std::unique_ptr<TImportEngine>()>& make)
{
    // Holds the sum of the Execute times only; creating, opening and tearing down the database
    // fall outside it.
    double seconds = 0;
    long long handled = 0, errors = 0;
    for (auto _ : state) {
        // Pausing keeps setup out of Google Benchmark's own timing as well as out of the
        // QElapsedTimer.
        state.PauseTiming();
        auto store = std::make_unique<TDataStore>(freshDatabase());
        store->Open();
        std::unique_ptr<TImportEngine> source = make();
        // The engine writes into the store's IBTable1, so the store must outlive the engine; that
        // is why the source is reset before the store below.
        source->DataSet = &store->IBTable1;
        source->Formats = TImportFormats::ProgramDefaults();
        source->CommitAfterDone = true;
        source->AutoTrimValue = true;
        // Commits while keeping the transaction open each time the engine asks; the lambda
        // captures the store by reference, which holds only while the store is alive.
        source->OnNeedCommit = [&](TImportEngine&) { store->CommitRetaining(); };
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        source->Execute();
        seconds += t.nsecsElapsed() * 1e-9;
        state.PauseTiming();
        // Only the last iteration's counts reach the check below.
        handled = source->HandledCount;
        errors = source->ErrorCount() + source->ValueErrorCount();
        source.reset();
        store.reset();
        state.ResumeTiming();
    }
    // A run that lost rows or hit any row or value error is marked failed, but its rate is still
    // stored.
    if (handled != rows || errors != 0)
        state.SkipWithError(("handled " + std::to_string(handled) + ", errors " + std::to_string(errors)).c_str());
    // All iterations' rows over their summed Execute time: 500,000 rows in 2.5 s give 200,000 rows
    // per second.
    gRate[name] = double(rows) * double(state.iterations()) / seconds;
    gPeakKb[name] = peakKb();
    state.counters["rows/s"] = gRate[name];
}

void BM_CsvImport(benchmark::State& state)
{
    // Latin-1 text, comma-separated and double-quoted, with the header row skipped and columns
    // mapped by number.
    runImport(state, "CSV", gRecords, [] {
        auto s = std::make_unique<TImportASCII>();
        s->SetFileName(gCsv);
        s->Comma = ',';
        s->Quote = '"';
        s->Encoding = ctLatin1;
        s->SkipFirstRows = 1;
        s->Map = numberedMap();
        return std::unique_ptr<TImportEngine>(std::move(s));
    });
}

void BM_DbfImport(benchmark::State& state)
{
    runImport(state, "DBF", gRecords, [] {
        auto s = std::make_unique<TImportDBF>();
        s->SetFileName(gDbf);
        s->Map = namedMap(true);
        return std::unique_ptr<TImportEngine>(std::move(s));
    });
}

void packetImport(benchmark::State& state, bool onFly)
{
    // Reads the same packet two ways, each under its own summary name: with WriteOnFly set, or
    // without it.
    runImport(state, onFly ? "XML packet, WriteOnFly" : "XML packet, tree", gRecords, [onFly] {
        auto s = std::make_unique<TImportXML>();
        s->SetFileName(gPacket);
        s->WriteOnFly = onFly;
        s->Map = namedMap(false);
        return std::unique_ptr<TImportEngine>(std::move(s));
    });
}
void BM_PacketImportTree(benchmark::State& state) { packetImport(state, false); }
void BM_PacketImportOnFly(benchmark::State& state) { packetImport(state, true); }

void BM_HtmlImport(benchmark::State& state)
{
    runImport(state, "HTML", std::min(gSmall, gRecords), [] {
        auto s = std::make_unique<TImportHTML>();
        s->SetFileName(gHtml);
        // Reads table 1, the only table writeHtmlAndXmlDoc puts in the page.
        s->TableNumber = 1;
        s->Map = numberedMap();
        return std::unique_ptr<TImportEngine>(std::move(s));
    });
}

void BM_XmlDocImport(benchmark::State& state)
{
    runImport(state, "XMLDoc", std::min(gSmall, gRecords), [] {
        auto s = std::make_unique<TImportXMLDoc>();
        s->SetFileName(gXmlDoc);
        // One row per r element under the records root.
        s->XPath = QStringLiteral("/records/r");
        s->SkipFirstRows = 1;
        QStringList m;
        // Maps FARMA=3 through LAKTOZA=13, unlike the 1-to-11 numbering of numberedMap.
        for (int i = 0; i < 11; ++i) m << QString::fromLatin1(kColumns[i]) + u'=' + QString::number(i + 3);
        s->Map = m;
        return std::unique_ptr<TImportEngine>(std::move(s));
    });
}

// Every field of every record as text, through the reader alone.
void BM_DbfReadAllFields(benchmark::State& state)
{
    long long n = 0;
    QElapsedTimer t;
    double ms = 0;
    for (auto _ : state) {
        // The timer restarts every pass, so each pass's time includes opening the table.
        t.start();
        TDBFRead r(gDbf);
        // Uses code page 1252, matching the cp1252 encoding given to the Python reader.
        r.SetCodePage(1252);
        QString text;
        while (r.NextRecord())
            for (int i = 0; i < r.FieldCount(); ++i) {
                // One QString is reused for every field; summing the text lengths into n, passed
                // to DoNotOptimize, keeps the conversions from being dropped.
                r.FieldTextInto(i, text);
                n += text.size();
            }
        ms += t.nsecsElapsed() * 1e-6;
    }
    benchmark::DoNotOptimize(n);
    // Mean milliseconds per pass, over the three passes set by Iterations(3).
    gDbfReadMs = ms / double(state.iterations());
}

// python3-dbfread iterating the same records (interpreter start excluded:
// the script times its own loop).
void BM_DbfReadPython(benchmark::State& state)
{
    double ms = 0;
    for (auto _ : state) {
        // The script times only its own loop, so interpreter start is excluded; it prints the
        // milliseconds followed by the field count.
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, time, dbfread\n"
                                "t = time.perf_counter()\n"
                                "n = 0\n"
                                "for r in dbfread.DBF(sys.argv[1], encoding='cp1252', ignore_missing_memofile=True):\n"
                                "    n += len(r)\n"
                                "print((time.perf_counter() - t) * 1000, n)\n"),
                 gDbf});
        // Waits with no time limit; on a failed run it prints the script's stderr and marks the
        // benchmark as failed.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
            state.SkipWithError("python3-dbfread failed");
            return;
        }
        // Only the first space-separated number, the milliseconds, is used.
        ms += QString::fromLatin1(p.readAllStandardOutput()).section(u' ', 0, 0).toDouble();
    }
    gDbfReadPyMs = ms / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_DbfReadAllFields)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Real time is used because the Python child's work does not show up in this process's CPU time.
BENCHMARK(BM_DbfReadPython)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DbfImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PacketImportOnFly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PacketImportTree)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HtmlImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_XmlDocImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // Options of our own are taken out here; every other argument, argv[0] included, is passed
        // on to Google Benchmark.
        if (std::strncmp(argv[i], "--records=", 10) == 0)
            gRecords = std::atoi(argv[i] + 10);
        else if (std::strncmp(argv[i], "--small=", 8) == 0)
            gSmall = std::atoi(argv[i] + 8);
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    vaccoraRegisterDocSources();
    // Lives until main returns, so the files stay in place for every benchmark and are removed
    // afterwards.
    QTemporaryDir dir;
    gDir = &dir;
    gCsv = dir.filePath(QStringLiteral("ku.csv"));
    gDbf = dir.filePath(QStringLiteral("ku.dbf"));
    gPacket = dir.filePath(QStringLiteral("ku.xml"));
    gHtml = dir.filePath(QStringLiteral("ku.html"));
    gXmlDoc = dir.filePath(QStringLiteral("ku_doc.xml"));
    // All records and all five files exist before any benchmark runs.
    gRecs = benchRecords(gRecords);
    writeCsv();
    writeDbf();
    writePacket();
    writeHtmlAndXmlDoc();
    benchmark::RunSpecifiedBenchmarks();
    if (gDbfReadMs > 0 && gDbfReadPyMs > 0)
        std::printf(
            "DBF, every field of %d records: ours %.0f ms, python3-dbfread %.0f ms, %.1fx faster (goal >= 20x)\n",
            gRecords, gDbfReadMs, gDbfReadPyMs, gDbfReadPyMs / gDbfReadMs);
    // The base of every share; if the CSV import did not run, this is 0 and each share prints as
    // 0.
    const double csv = gRate["CSV"];
    for (const auto& [name, rate] : gRate)
        std::printf("%-24s %9.0f rows/s  %5.1f %% of CSV  peak %ld MiB\n", name.c_str(), rate,
                    csv > 0 ? 100.0 * rate / csv : 0.0, gPeakKb[name] / 1024);
    return 0;
}
