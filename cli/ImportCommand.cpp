// vaccora import: runs an import from a template file exactly as the wizard's
// Execute does: the wizard component's settings of the program, then the
// template, then the engine of the template's source kind, into table KU.
#include "cli/Commands.h"

#include "app/Modules.h"
#include "data/DataStore.h"
#include "import/engine/ImportCheck.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "import/sources/text/TextGuess.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Printed to stdout for --help, and to stderr after every usage error.
const char* kImportUsage = "Usage: vaccora [--database NAME] import (--template FILE.imp | --file FILE) [options]\n"
                           "\n"
                           "Imports into table KU with the setup kept in an import template (the wizard's\n"
                           "\"Save template to file...\"), or with a setup guessed from a text file alone.\n"
                           "A relative source file name in the template is taken from the current\n"
                           "directory. With the template's \"Commit when done\" the import is all or\n"
                           "nothing: its rows are committed when it ends. With \"Commit after each N\"\n"
                           "rows, the commits made before an abort or a failure stay.\n"
                           "  --template FILE   the template (.imp)\n"
                           "  --file FILE       the file to import. With --template it replaces the\n"
                           "                    template's file (this month's file, last month's setup).\n"
                           "                    Without it, a CSV or TXT file is set up from the file\n"
                           "                    alone: encoding, delimiter and quote, a row of field\n"
                           "                    names, decimal separator and date format are detected,\n"
                           "                    columns are mapped to the fields of KU by name (ignoring\n"
                           "                    case, blanks and accents; by position when the file has\n"
                           "                    no names), and what was chosen is printed.\n"
                           "  --save-template T.imp  writes the setup used (the guessed one, or the\n"
                           "                    template with --file put in) to a template\n"
                           "  --dry-run         reads the first 1000 rows and converts their values as\n"
                           "                    the import would, prints per field the values that fail\n"
                           "                    (with a date format or decimal separator that would read\n"
                           "                    them), counts the rows already in KU, and writes nothing\n"
                           "  --if-present stop|skip|import  what to do when rows of the file (the same\n"
                           "                    farm, test day and cow) are already in KU. stop (the\n"
                           "                    default): import nothing, exit 1; skip: import only the\n"
                           "                    others (mode \"Insert New\" with FARMA, DATUM, DOJNICE as\n"
                           "                    key columns); import: import every row, without counting\n"
                           "  --no-progress     no progress bar or progress lines\n"
                           "Before writing, the values of the first 1000 rows are checked; fields whose\n"
                           "values fail are listed on stderr (the import then goes on and logs them).\n"
                           "Progress goes to stderr: a bar with percent and remaining time on a terminal,\n"
                           "a line per tenth of the file otherwise.\n"
                           "Ctrl-C, SIGTERM or SIGHUP aborts after the current row and rolls back what\n"
                           "the import wrote since its last commit; a second one ends the process at once\n"
                           "(the database then rolls the same back).\n"
                           "\n"
                           "Exit codes: 0 the import ran and was committed (failed rows included), or a\n"
                           "dry run ended; 1 it could not run, found rows already in KU (--if-present\n"
                           "stop), stopped on an error or its commit failed (what it wrote since its last\n"
                           "commit is rolled back), 2 wrong usage, 3 aborted (rolled back to its last\n"
                           "commit).\n";

// fmt takes at most one %s, filled from arg. It returns exit code 2 so callers can return its
// result directly.
int usageError(const char* fmt, const QString& arg = QString())
{
    std::fprintf(stderr, "vaccora import: ");
    std::fprintf(stderr, fmt, arg.toLocal8Bit().constData());
    std::fprintf(stderr, "\n\n%s", kImportUsage);
    return 2;
}

// Tallies of row outcomes. processed() counts every row the engine reached. valueErrors is left
// out because it counts failing values rather than rows. written() counts rows that changed KU,
// which is what the rollback count is based on.
struct TCounters {
    long long inserted = 0, updated = 0, deleted = 0, skipped = 0, failed = 0, valueErrors = 0;
    long long processed() const { return inserted + updated + deleted + skipped + failed; }
    long long written() const { return inserted + updated + deleted; }
};

// "h:mm:ss"
QString clockText(qint64 ms)
{
    // Negative times clamp to zero, and hours are not padded: 3723000 ms becomes "1:02:03".
    const qint64 s = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The progress of the run on stderr: on a terminal a bar redrawn in place
// with percent and remaining time (rows only when the source cannot tell
// how far it is); otherwise one line per tenth of the source.
class TProgress {
public:
    enum Mode { Off, Bar, Lines };
    explicit TProgress(Mode mode) : m_mode(mode) { m_clock.start(); }
    // Called with force false after each row and with force true from finish. A negative
    // ProgressFraction means the source cannot tell how far it is.
    void update(const TImportEngine& e, const TCounters& c, bool force = false)
    {
        if (m_mode == Off) return;
        const double f = e.ProgressFraction();
        qint64 ms = m_clock.elapsed();
        // A forced call reuses the time of the last row, so the closing commit's duration does not
        // distort the rate or the remaining time.
        if (!force)
            m_lastRow = ms;
        else
            ms = m_lastRow;  // the rate of the rows, not of the closing commit
        if (m_mode == Lines) {
            // In Lines mode an unknown fraction prints nothing at all.
            if (f < 0) return;
            // The small addition lets a fraction that should be an exact tenth but lands a hair
            // below it count as that tenth.
            const int tenth = int(f * 10 + 1e-9);
            // Only a new, higher tenth prints. Tenth 0 is never printed, so at most ten lines
            // appear.
            if (tenth <= m_lastTenth || tenth == 0) return;
            m_lastTenth = tenth;
            std::fprintf(stderr, "%d%%  %lld rows  %s elapsed, %s left\n", tenth * 10, c.processed(),
                         clockText(ms).toLocal8Bit().constData(),
                         clockText(remaining(f, ms)).toLocal8Bit().constData());
            std::fflush(stderr);
            return;
        }
        // The bar redraws at most every 100 ms unless forced. m_last starts at -1000 so the first
        // row always draws.
        if (!force && ms - m_last < 100) return;
        m_last = ms;
        const double rate = ms > 0 ? c.processed() * 1000.0 / ms : 0;
        if (f >= 0) {
            const int width = 24;
            char bar[32];
            // Clamped so a fraction above 1 cannot overrun the buffer: f = 0.5 fills 12 of the 24
            // cells.
            const int filled = std::min(width, int(f * width));
            for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '-';
            bar[width] = 0;
            // The carriage return redraws the same line, and the trailing space covers a character
            // left over from a longer earlier line.
            std::fprintf(stderr, "\r[%s] %3d%%  %lld rows  %s left  %lld errors ", bar, int(f * 100), c.processed(),
                         clockText(remaining(f, ms)).toLocal8Bit().constData(), c.failed + c.valueErrors);
        } else {
            std::fprintf(stderr, "\r%lld rows  %.0f rows/s  %lld errors ", c.processed(), rate,
                         c.failed + c.valueErrors);
        }
        std::fflush(stderr);
        m_drawn = true;
    }
    // Only the bar needs a last forced draw and a newline to leave its line. Lines mode prints
    // nothing more here.
    void finish(const TImportEngine& e, const TCounters& c)
    {
        if (m_mode != Bar) return;
        update(e, c, true);
        if (m_drawn) std::fprintf(stderr, "\n");
    }
    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    // Linear extrapolation from the time so far: 60000 ms at f = 0.25 leaves 180000 ms. At f = 0
    // it gives 0.
    static qint64 remaining(double f, qint64 ms) { return f > 0 ? qint64(ms * (1 - f) / f) : 0; }
    Mode m_mode;
    bool m_drawn = false;
    QElapsedTimer m_clock;
    qint64 m_last = -1000;
    qint64 m_lastRow = 0;
    int m_lastTenth = 0;
};

}  // namespace

namespace {

enum class TIfPresent { Stop, Skip, Import };

void printLines(FILE* to, const QStringList& lines)
{
    for (const QString& l : lines) std::fprintf(to, "%s\n", l.toLocal8Bit().constData());
    std::fflush(to);
}

// The kind a file name's extension stands for (".htm" counting as ".html").
bool extensionFits(const TImportKind& kind, const QString& file)
{
    // The extension is compared with a leading dot and in lower case, so "June.HTM" becomes
    // ".html".
    QString ext = QLatin1Char('.') + QFileInfo(file).suffix().toLower();
    if (ext == QLatin1String(".htm")) ext = QStringLiteral(".html");
    for (const QString& e : kind.Extensions)
        if (e.toLower() == ext) return true;
    return false;
}

}  // namespace

int cmdImport(const TCommandContext& ctx)
{
    QString templateFile, sourceFile, saveTemplate;
    bool progressWanted = true, dryRun = false;
    TIfPresent ifPresent = TIfPresent::Stop;
    const QStringList& a = ctx.args;
    // Handles "--opt value", consuming the next argument and returning false when none is left,
    // and "--opt=value", taking the text after '='. "--opt=" yields an empty value and still
    // returns true.
    auto value = [&](int& i, const QString& arg, const char* name, QString& out) -> bool {
        const QString opt = QLatin1String(name);
        if (arg == opt) {
            if (i + 1 >= a.size()) return false;
            out = a[++i];
            return true;
        }
        out = arg.mid(opt.size() + 1);
        return true;
    };
    for (int i = 0; i < a.size(); ++i) {
        const QString& arg = a[i];
        // Matches only the exact option or the option followed by '=', so "--filex" is not taken
        // for "--file".
        auto is = [&](const char* name) {
            const QString opt = QLatin1String(name);
            return arg == opt || arg.startsWith(opt + QLatin1Char('='));
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::printf("%s", kImportUsage);
            return 0;
        } else if (is("--template")) {
            if (!value(i, arg, "--template", templateFile)) return usageError("--template needs a file name");
        } else if (is("--file")) {
            if (!value(i, arg, "--file", sourceFile)) return usageError("--file needs a file name");
        } else if (is("--save-template")) {
            if (!value(i, arg, "--save-template", saveTemplate)) return usageError("--save-template needs a file name");
        } else if (is("--if-present")) {
            QString v;
            if (!value(i, arg, "--if-present", v)) return usageError("--if-present needs stop, skip or import");
            if (v == QLatin1String("stop"))
                ifPresent = TIfPresent::Stop;
            else if (v == QLatin1String("skip"))
                ifPresent = TIfPresent::Skip;
            else if (v == QLatin1String("import"))
                ifPresent = TIfPresent::Import;
            else
                return usageError("--if-present takes stop, skip or import, not '%s'", v);
        } else if (arg == QLatin1String("--dry-run")) {
            dryRun = true;
        } else if (arg == QLatin1String("--no-progress")) {
            progressWanted = false;
        } else {
            return usageError("unknown argument '%s'", arg);
        }
    }
    if (templateFile.isEmpty() && sourceFile.isEmpty()) return usageError("--template or --file is required");
    // A name of blanks only is rejected. An empty name leaves saving off.
    if (!saveTemplate.isEmpty() && saveTemplate.trimmed().isEmpty())
        return usageError("--save-template needs a file name");

    TImportSetup setup;
    TDataStore store(ctx.databaseName);
    // a writer: read committed (no update conflicts with others' committed rows)
    store.IBTransaction1.Kind = TTransactionKind::ReadCommitted;
    store.IBTransaction1.ReadOnly = dryRun;  // a dry run cannot write
    // The flag is cleared before the handlers go in, so an old value cannot cancel this run.
    vaccoraTerminationSignal() = 0;
    vaccoraCatchTerminationSignals();
    // Signals are held while the database connects, because the client library installs handlers
    // of its own. They are released after the table opens, or in the catch below when opening
    // throws first.
    vaccoraHoldTerminationSignals(true);
    TImportJScriptEngine scripts;
    try {
        // Both files are checked before the database is opened.
        if (!templateFile.isEmpty() && !QFileInfo(templateFile).isFile())
            throw EImportError(ImportFmt(SFileDoesNotExist, {templateFile}));
        if (!sourceFile.isEmpty() && !QFileInfo(sourceFile).isFile())
            throw EImportError(ImportFmt(SFileDoesNotExist, {sourceFile}));
        if (!dryRun) vaccoraUpgradeStatistics(store.IBDatabase1.DatabaseName);  // a dry run changes nothing
        store.IBDatabase1.Open();
        store.IBTransaction1.StartTransaction();
        store.IBTable1.Open();
        store.IBTable1.BatchRows = vaccoraInsertBatchRows(store.IBDatabase1);
        // map entries of fields KU lacks are ignored, as on the wizard's pages
        for (const TFieldDef& f : store.IBTable1.FieldDefs()) setup.DestinationFields << f.Name;
        vaccoraHoldTerminationSignals(false);  // ours again, over the client library's
        if (!templateFile.isEmpty()) {
            setup.LoadTemplate(templateFile);
            if (!sourceFile.isEmpty()) {
                // When --file replaces the template's file, its extension must fit the template's
                // kind. Kinds that list no extensions, or that are unknown, accept any name.
                const TImportKind* kind = vaccoraImportKind(setup.Kind);
                if (kind && !kind->Extensions.isEmpty() && !extensionFits(*kind, sourceFile))
                    throw EImportError(ImportFmt(SWrongFileType, {kind->Extensions.first()}));
                setup.FileName = sourceFile;
            }
        } else {
            // A guessed setup is chosen by the extension alone: only csv and txt qualify.
            const QString ext = QFileInfo(sourceFile).suffix().toLower();
            if (ext == QLatin1String("csv"))
                setup.Kind = aiCSV;
            else if (ext == QLatin1String("txt"))
                setup.Kind = aiTXT;
            else
                throw EImportError(
                    QStringLiteral("--file without --template sets up CSV and TXT files only; for \"%1\" "
                                   "save a template in the wizard and pass it with --template")
                        .arg(sourceFile));
            setup.FileName = sourceFile;
            // The guess fills the setup's text options and formats, and its description is printed
            // to stdout before any check runs.
            const TTextGuess guess = vaccoraGuessTextSetup(setup, setup.DestinationFields, setup.Formats);
            std::printf("%s: ", QFileInfo(sourceFile).fileName().toLocal8Bit().constData());
            printLines(stdout, vaccoraDescribeTextGuess(setup, guess, setup.DestinationFields));
            if (!setup.MappingUsable())
                throw EImportError(QStringLiteral("No column of the file could be mapped to a field of KU"));
        }
        if (!saveTemplate.isEmpty()) {
            QString name = saveTemplate;
            // ".imp" is added only when there is no suffix: "june" becomes "june.imp" while
            // "june.txt" stays.
            if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".imp");
            setup.SaveTemplate(name);
            std::printf("Template saved: %s\n", name.toLocal8Bit().constData());
        }

        // the look before writing: the values of the first rows ...
        auto keepGoing = [](const TImportEngine&) { return vaccoraTerminationSignal() == 0; };
        const TImportCheck check = vaccoraCheckImport(setup, store.IBTable1, &scripts, vaccoraCheckRowLimit, keepGoing);
        if (vaccoraTerminationSignal()) {
            std::printf("Aborted: nothing imported\n");
            return kExitAborted;
        }
        // A dry run always shows the check on stdout. A real run shows it on stderr only when some
        // values failed, and then goes on.
        if (dryRun || !check.Clean()) printLines(dryRun ? stdout : stderr, check.Lines());
        // ... and the rows already in KU
        if (setup.ImportMode == qimInsertAll && (dryRun || ifPresent != TIfPresent::Import)) {
            const TImportPresence presence = vaccoraCountPresentRows(setup, store.IBTable1, &scripts, keepGoing);
            // An incomplete count is treated like an abort, so nothing is imported.
            if (vaccoraTerminationSignal() || !presence.Complete) {
                std::printf("Aborted: nothing imported\n");
                return kExitAborted;
            }
            std::fprintf(dryRun ? stdout : stderr, "%s\n", presence.Summary().toLocal8Bit().constData());
            // Flushing every stream keeps stdout and stderr output in order.
            std::fflush(nullptr);
            if (!dryRun && presence.Present > 0) {
                if (ifPresent == TIfPresent::Stop) {
                    std::fprintf(
                        stderr, "vaccora import: %s\n",
                        ImportFmt(SGuardStopped, {QString::number(presence.Present)}).toLocal8Bit().constData());
                    return 1;
                }
                // The setup is changed so rows already in KU are left out of the import.
                vaccoraSkipPresentRows(setup);
            }
        }
        // A dry run ends here. Its transaction is read-only, so closing writes nothing.
        if (dryRun) {
            store.Close();
            return 0;
        }
    } catch (const std::exception& e) {
        // Releases the hold in case the exception came before the handlers were reinstalled.
        vaccoraHoldTerminationSignals(false);
        std::fprintf(stderr, "vaccora import: %s\n", e.what());
        return 1;
    }

    // An engine may not exist for a kind the template names, and the run then ends with 1.
    std::unique_ptr<TImportEngine> engine = vaccoraCreateImportSource(setup.Kind);
    if (!engine) {
        std::fprintf(stderr, "vaccora import: %s\n",
                     ImportFmt(SSourceNotBuilt, {vaccoraImportKindCaption(setup.Kind)}).toLocal8Bit().constData());
        return 1;
    }
    setup.ConfigureEngine(*engine, &store.IBTable1, &scripts);

    TCounters counters;
    // The bar is used only when stderr is a terminal. Otherwise progress prints as lines.
    TProgress progress(!progressWanted ? TProgress::Off : isatty(STDERR_FILENO) ? TProgress::Bar : TProgress::Lines);
    bool canceled = false;
    // Counts each row by the engine's last action. A pending signal sets Canceled, so the engine
    // stops after this row.
    engine->OnImportRecord = [&](TImportEngine& e) {
        switch (e.LastAction) {
        case ilaInserted:
            ++counters.inserted;
            break;
        case ilaEdited:
            ++counters.updated;
            break;
        case ilaDeleted:
            ++counters.deleted;
            break;
        case ilaNone:
            ++counters.skipped;
            break;
        }
        if (vaccoraTerminationSignal()) e.Canceled = true;
        progress.update(e, counters);
    };
    engine->OnImportError = [&](TImportEngine& e) {
        // A withdrawn row was first counted as inserted, so it moves from inserted to failed.
        if (e.RowWithdrawn) --counters.inserted;
        ++counters.failed;
        if (vaccoraTerminationSignal()) e.Canceled = true;
        progress.update(e, counters);
    };
    // Value errors are counted on their own and do not count a row.
    engine->OnImportErrorAdv = [&](TImportEngine&) { ++counters.valueErrors; };
    // the commit request commits the one transaction, keeping it open
    long long committed = 0;  // rows written by the commits so far
    bool commitFailed = false;
    engine->OnNeedCommit = [&](TImportEngine&) {
        try {
            // A failing commit is recorded and rethrown, so Execute fails and the run exits with
            // 1.
            store.CommitRetaining();
        } catch (...) {
            commitFailed = true;
            throw;
        }
        committed = counters.written();
    };
    // Cancelling never continues, and the flag turns a clean end into an abort.
    engine->OnImportCancel = [&](TImportEngine&, bool& cont) {
        cont = false;
        canceled = true;
    };
    // Rows still held back by BatchRows are written once the import ends.
    engine->OnAfterImport = [&](TImportEngine&) { store.IBTable1.ApplyPending(); };
    engine->OnShowErrorLog = [](const QString&) {};  // a terminal run prints the path instead

    int rc = 0;
    QString failure;
    try {
        engine->Execute();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        rc = 1;
    }
    progress.finish(*engine, counters);
    // A cancel counts as an abort only when no exception was raised. An exception makes the run a
    // failure with code 1.
    const bool aborted = rc == 0 && canceled;
    if (aborted) rc = kExitAborted;

    // An aborted or failed run keeps nothing since its last commit.
    const long long rolledBack = counters.written() - committed;
    if (rc != 0) {
        try {
            // Any non-zero result drops everything since the last commit.
            store.RollbackImport();
        } catch (const std::exception& e) {
            // the connection ends without a commit, so the database rolls back
            std::fprintf(stderr, "vaccora import: %s\n", e.what());
            std::fflush(nullptr);
            // _Exit ends the process without reaching store.Close, which would commit.
            std::_Exit(1);
        }
    }
    // The summary prints when the run succeeded, reached any row, or failed on a commit. A failure
    // before the first row prints only the error message at the end.
    const bool ran = rc == 0 || counters.processed() > 0 || commitFailed;
    if (ran) {
        const double seconds = progress.elapsed() / 1000.0;
        const QByteArray counts =
            QStringLiteral("inserted %1, updated %2, deleted %3, skipped %4, failed %5 rows; %6 value errors; %7 s")
                .arg(counters.inserted)
                .arg(counters.updated)
                .arg(counters.deleted)
                .arg(counters.skipped)
                .arg(counters.failed)
                .arg(counters.valueErrors)
                .arg(seconds, 0, 'f', 1)
                .toLocal8Bit();
        if (rc == 0) {
            std::printf("Finished: %s\n", counts.constData());
        } else {
            // The summary says how many rows stay from earlier commits, or that nothing was
            // imported.
            const QString kept = committed > 0 ? QStringLiteral("%1 rows of earlier commits stay").arg(committed)
                                               : QStringLiteral("nothing imported");
            const QString why = commitFailed ? QStringLiteral("Failed: the commit did not succeed; ")
                                : aborted    ? QStringLiteral("Aborted: ")
                                             : QStringLiteral("Stopped: ");
            std::printf("%s; %lld rows written since were rolled back (%s)\n", (why + kept).toLocal8Bit().constData(),
                        rolledBack, counts.constData());
        }
        // The log path is printed because OnShowErrorLog does nothing in this command.
        if (!engine->ErrorLogPath().isEmpty())
            std::printf("Error log: %s\n", engine->ErrorLogPath().toLocal8Bit().constData());
        std::fflush(stdout);
    }
    try {
        store.Close();  // commits (nothing is pending by now)
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vaccora import: %s\n", e.what());
        return 1;
    }
    // The engine's failure message comes last on stderr, after the summary on stdout.
    if (!failure.isEmpty()) std::fprintf(stderr, "vaccora import: %s\n", failure.toLocal8Bit().constData());
    return rc;
}
