// vaccora report: the farm report as PDF or prepared-report JSON, through the
// same preparation as the "Report" button.
#include "cli/Commands.h"

#include "data/DataStore.h"
#include "report/FarmReport.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// Printed in full for --help and after every usage error; the exit codes it lists match what
// cmdReport returns: 2 from usageError, 1 from the runtime branches, 0 otherwise.
const char* kReportUsage = "Usage: vaccora [--database NAME] report --farm N --output FILE.pdf|FILE.json\n"
                           "       vaccora [--database NAME] report --all-farms --output-dir DIR\n"
                           "\n"
                           "Prepares the four-page farm report exactly as the \"Report\" button does.\n"
                           "  --farm N          the farm number (as listed by `vaccora farms`)\n"
                           "  --output FILE     FILE.pdf writes the PDF, FILE.json the prepared report\n"
                           "                    (the format the preview saves and opens)\n"
                           "  --all-farms       one PDF per farm of the farm list, DIR/farm-N.pdf; prints\n"
                           "                    each file written and a summary line\n"
                           "  --output-dir DIR  the folder for --all-farms (created when missing)\n"
                           "\n"
                           "Exit codes: 0 success, 1 runtime error, 2 wrong usage.\n";

// Writes one line to stderr, then the usage text, and returns 2 so a caller can write `return
// usageError(...)`. fmt takes at most one %s, which is filled from arg in the local 8-bit
// encoding.
int usageError(const char* fmt, const QString& arg = QString())
{
    std::fprintf(stderr, "vaccora report: ");
    std::fprintf(stderr, fmt, arg.toLocal8Bit().constData());
    std::fprintf(stderr, "\n\n%s", kReportUsage);
    return 2;
}

bool isFarmNumber(const QString& s)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    // A farm number must be a 16-bit signed integer written in canonical form. Because of the
    // round trip through QString::number, "-5" passes, but "03", "+3" and " 3" fail, since each
    // turns back into a different text.
    return ok && v >= -32768 && v <= 32767 && s == QString::number(v);
}

}  // namespace

int cmdReport(const TCommandContext& ctx)
{
    QString farm, output, outputDir;
    bool allFarms = false;
    const QStringList& a = ctx.args;
    for (int i = 0; i < a.size(); ++i) {
        const QString& arg = a[i];
        // Takes the next argument as the option's value and moves i past it. It returns false when
        // the option is the last argument, so `--farm` with nothing after it becomes a usage
        // error.
        auto value = [&](QString& into) {
            if (i + 1 >= a.size()) return false;
            into = a[++i];
            return true;
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::printf("%s", kReportUsage);
            return 0;
        } else if (arg == QLatin1String("--farm")) {
            if (!value(farm)) return usageError("--farm needs a farm number");
        } else if (arg == QLatin1String("--output")) {
            if (!value(output)) return usageError("--output needs a file name");
        } else if (arg == QLatin1String("--output-dir")) {
            if (!value(outputDir)) return usageError("--output-dir needs a folder");
        } else if (arg == QLatin1String("--all-farms")) {
            allFarms = true;
        } else {
            return usageError("unknown argument '%s'", arg);
        }
    }
    // Exactly one mode is allowed. Giving both --all-farms and --farm makes both sides true, and
    // giving neither makes both false; either way the sides are equal and the command fails with
    // exit code 2.
    if (allFarms == !farm.isEmpty()) return usageError("give either --farm N or --all-farms");
    if (!farm.isEmpty()) {
        if (!isFarmNumber(farm)) return usageError("the farm must be a whole number, not '%s'", farm);
        // --farm writes one named file and rejects --output-dir. The format is chosen only by the
        // suffix, without regard to case, so "R.PDF" is accepted as a PDF.
        if (output.isEmpty() || !outputDir.isEmpty()) return usageError("--farm needs --output FILE.pdf or FILE.json");
        const QString suffix = QFileInfo(output).suffix().toLower();
        if (suffix != QLatin1String("pdf") && suffix != QLatin1String("json"))
            return usageError("the output must end in .pdf or .json: '%s'", output);
    } else if (outputDir.isEmpty() || !output.isEmpty()) {
        return usageError("--all-farms needs --output-dir DIR");
    }

    // Only the statements a run needs: the per-farm queries of the farms it
    // writes and, for --all-farms, the farm list once.
    TDataStore store(ctx.databaseName);
    // Set before the transaction starts so the read-only flag goes into its parameters. The
    // store's Open() is never called here, so IBTable1 and the queries not needed stay closed.
    store.IBTransaction1.ReadOnly = true;  // a report only reads
    TFarmReport report;
    try {
        store.IBDatabase1.Open();
        store.IBTransaction1.StartTransaction();
        if (!farm.isEmpty()) {
            // RetargetFarm reopens IBQuery1 and IBQuery3 with this farm's condition before the
            // report reads them. The file name goes to stdout only after vaccoraWriteFarmReport
            // returns without throwing.
            store.RetargetFarm(farm);
            vaccoraWriteFarmReport(report, store, output, true);
            std::printf("%s\n", output.toLocal8Bit().constData());
        } else {
            // mkpath also succeeds when the folder already exists, so writing into an existing DIR
            // is fine.
            if (!QDir().mkpath(outputDir)) {
                std::fprintf(stderr, "vaccora report: cannot create the folder %s\n",
                             outputDir.toLocal8Bit().constData());
                return 1;
            }
            store.IBQuery2.Open();
            QStringList farms;
            for (int i = 0; i < store.IBQuery2.RecordCount(); ++i) {
                const QVariant v = store.IBQuery2.Row(i)[0];
                // The farm query lists a NULL farm first when one exists; that row is skipped, so
                // no "farm-.pdf" is ever written.
                if (v.isValid() && !v.isNull()) farms << v.toString();
            }
            store.IBQuery2.Close();
            // Progress is drawn with a carriage return on one stderr line only when stderr is a
            // terminal, so logs and pipes get just the file names and error lines.
            const bool tty = isatty(fileno(stderr));
            int done = 0, failed = 0;
            for (const QString& f : farms) {
                // Example: farm 12 with --output-dir out gives out/farm-12.pdf.
                const QString file = QDir(outputDir).filePath(QStringLiteral("farm-%1.pdf").arg(f));
                if (tty)
                    std::fprintf(stderr, "\r[%d/%lld] farm %s ...", done + failed + 1, (long long)farms.size(),
                                 f.toLocal8Bit().constData());
                // Each farm runs in its own try block, so one farm that fails is counted and
                // reported while the remaining farms are still written.
                try {
                    store.RetargetFarm(f);
                    vaccoraWriteFarmReport(report, store, file, true);
                    ++done;
                    // Ends the progress line before the file name appears, so the \r line is not
                    // overwritten.
                    if (tty) std::fprintf(stderr, "\n");
                    std::printf("%s\n", file.toLocal8Bit().constData());
                    // Flushing after each file lets a reader of a piped stdout see every file as
                    // soon as it exists.
                    std::fflush(stdout);
                } catch (const std::exception& e) {
                    ++failed;
                    std::fprintf(stderr, "%svaccora report: farm %s: %s\n", tty ? "\n" : "",
                                 f.toLocal8Bit().constData(), e.what());
                }
            }
            std::printf("%d report(s) written to %s, %d failed\n", done, outputDir.toLocal8Bit().constData(), failed);
            store.Close();
            // Any failed farm gives exit code 1, even when other reports were written.
            return failed ? 1 : 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vaccora report: %s\n", e.what());
        return 1;
    }
    store.Close();
    return 0;
}
