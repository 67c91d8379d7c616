// vaccora: the main window without arguments, otherwise the command line.
#include "app/Modules.h"
#include "app/Unit1.h"
#include "cli/Commands.h"
#include "data/DataStore.h"
#include "data/Schema.h"
#include "import/engine/ImportKind.h"

#include "import/engine/ImportEngine.h"
#include "import/wizard/ImportProgress.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kUsage =
    "Usage: vaccora [--database NAME] [--user NAME] [--password TEXT] [COMMAND [OPTIONS]]\n"
    "\n"
    "Without a command, opens the Vaccora window.\n"
    "\n"
    "Commands:\n"
    "  init-db [--demo]        create a new database (with --demo: a generated data set)\n"
    "  farms                   list the farms that have records, one per line\n"
    "  report ...              write farm reports as PDF or prepared-report JSON (report --help)\n"
    "  import ...              run an import from a template or a CSV/TXT file (import --help)\n"
    "\n"
    "Common option:\n"
    "  --database NAME         a file path (embedded engine) or host[/port]:path (Firebird server);\n"
    "                          default $VACCORA_DATABASE, else PROTOCOL_DATABASE.GDB in the current directory\n"
    "  --user NAME             user for a server database (default $VACCORA_USER, else sysdba)\n"
    "  --password TEXT         its password (default $VACCORA_PASSWORD); the embedded engine needs none\n"
    "\n"
    "Exit codes: 0 success, 1 runtime error, 2 wrong usage; import: 3 aborted and rolled back.\n";

bool wantsHelp(const QStringList& args)
{
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

// A window needs an X11 or Wayland display, or an explicitly chosen Qt platform. An environment
// variable that is set but empty counts as absent.
bool hasDisplay()
{
    auto set = [](const char* v) {
        const char* e = std::getenv(v);
        return e && *e;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// Runs the interactive program: it checks for a display, routes termination signals into the Qt
// event loop, opens the store, shows the main form and closes the store after the loop ends. It
// returns 1 when any of these steps fails.
int runWindow(int argc, char** argv, const QString& database)
{
    if (!hasDisplay()) {
        std::fprintf(stderr, "vaccora: no display to open the window on; use the commands instead (vaccora --help).\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaccora 1.0"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vaccora 1.0"));
    // SIGTERM, SIGINT, SIGHUP (a logout, kill): an import under way is
    // aborted and rolled back, then the window ends as when it is closed
    int wake[2] = {-1, -1};
    // The pipe is non-blocking so the drain loop in the notifier stops at an empty pipe instead of
    // waiting. It is close-on-exec so child processes do not inherit it.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "vaccora: %s\n", std::strerror(errno));
        return 1;
    }
    vaccoraCatchTerminationSignals(wake[1]);
    QSocketNotifier terminate(wake[0], QSocketNotifier::Read);
    // Runs in the event loop when the signal handler has written a byte. It empties the pipe, sets
    // Canceled on the engine of every open import progress window so that import stops and rolls
    // back, then asks the loop to exit.
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, [&wake] {
        char buf[16];
        while (read(wake[0], buf, sizeof buf) > 0) { }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<TImportProgressF*>(w); p && p->Engine) p->Engine->Canceled = true;
        QCoreApplication::exit(0);  // every event loop, the modal ones too, returns
    });
    TDataStore store(database);
    // Termination signals are blocked while the connection opens, so one that arrives during it is
    // delivered to our handler after the unblock. Both the success path and the failure path
    // unblock.
    vaccoraHoldTerminationSignals(true);
    try {
        store.Open();
        vaccoraHoldTerminationSignals(false);
    } catch (const std::exception& e) {
        vaccoraHoldTerminationSignals(false);
        const QString text =
            QStringLiteral("Cannot open the database %1:\n%2").arg(database, QString::fromUtf8(e.what()));
        std::fprintf(stderr, "vaccora: %s\n", text.toLocal8Bit().constData());
        // The QApplication already exists at this point, so the error can be shown as a dialog as
        // well as printed.
        TForm1::ShowError(nullptr, text);
        return 1;
    }
    TForm1 form(store, vaccoraReportModule(), vaccoraImportModule());
    form.show();
    const int rc = app.exec();
    try {
        // Closing the store commits what is still open. A failure here turns the run's exit code
        // into 1 even after a normal exit of the loop.
        store.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vaccora: %s\n", e.what());
        return 1;
    }
    return rc;
}

}  // namespace

int cmdInitDb(const TCommandContext& ctx)
{
    // Help is checked before the arguments are validated, so "init-db --demo --help" still prints
    // help.
    if (wantsHelp(ctx.args)) {
        std::printf("Usage: vaccora [--database NAME] init-db [--demo]\n\n"
                    "Creates a new database (SQL dialect 1) with table KU, its statistics views and index.\n"
                    "  --demo   fill it with a generated data set (farms 3, 12 and 147, 14 months)\n");
        return 0;
    }
    bool demo = false;
    for (const QString& a : ctx.args) {
        if (a == QLatin1String("--demo"))
            demo = true;
        else {
            std::fprintf(stderr, "vaccora init-db: unknown argument '%s'\n", a.toLocal8Bit().constData());
            return 2;
        }
    }
    // Exceptions from creating the database reach main's catch block, which prints them and
    // returns 1.
    vaccoraCreateDatabase(ctx.databaseName, demo);
    std::printf("Created %s%s\n", ctx.databaseName.toLocal8Bit().constData(), demo ? " with demo data" : "");
    return 0;
}

int cmdFarms(const TCommandContext& ctx)
{
    if (wantsHelp(ctx.args)) {
        std::printf(
            "Usage: vaccora [--database NAME] farms\n\nLists the rows of the distinct-farms query, one per line.\n");
        return 0;
    }
    if (!ctx.args.isEmpty()) {
        std::fprintf(stderr, "vaccora farms: unknown argument '%s'\n", ctx.args.first().toLocal8Bit().constData());
        return 2;
    }
    TDataStore store(ctx.databaseName);
    // The farm list only reads: a read-only transaction on the bare connection, with just IBQuery2
    // opened.
    store.IBTransaction1.ReadOnly = true;
    store.IBDatabase1.Open();
    store.IBTransaction1.StartTransaction();
    store.IBQuery2.Open();
    for (int i = 0; i < store.IBQuery2.RecordCount(); ++i) {
        const QVariant v = store.IBQuery2.Row(i)[0];
        // readColumn returns an invalid QVariant for SQL NULL, so a NULL farm prints as an empty
        // line at the top of the list.
        std::printf("%s\n", v.isValid() ? v.toString().toLocal8Bit().constData() : "");
    }
    store.Close();
    return 0;
}

int main(int argc, char** argv)
{
    vaccoraRegisterImportSources();

    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    // common options, wherever they stand
    QString databaseOption, user, password;
    const struct {
        const char* name;
        QString* value;
    } common[] = {{"--database", &databaseOption}, {"--user", &user}, {"--password", &password}};
    // The common options are taken out of args wherever they appear, so the command and its own
    // options are left in order. Example: "report --database x.gdb --farm 3" leaves "report --farm
    // 3". The "--user=bob" form is removed as one argument.
    for (int i = 0; i < args.size();) {
        bool taken = false;
        for (const auto& o : common) {
            const QString name = QLatin1String(o.name);
            if (args[i] == name) {
                if (i + 1 >= args.size()) {
                    std::fprintf(stderr, "vaccora: %s needs a value\n", o.name);
                    return 2;
                }
                *o.value = args[i + 1];
                args.remove(i, 2);
                taken = true;
            } else if (args[i].startsWith(name + QLatin1Char('='))) {
                *o.value = args[i].mid(name.size() + 1);
                args.remove(i);
                taken = true;
            }
            if (taken) break;
        }
        // i advances only when nothing was removed, because a removal shifts the next argument
        // into position i.
        if (!taken) ++i;
    }
    // Stored before any connection is made; vaccoraCredentials later falls back to the environment
    // variables and then to sysdba.
    vaccoraSetCredentials(user, password);
    TCommandContext ctx;
    ctx.databaseName = vaccoraDatabaseName(databaseOption);
    // With nothing left after the common options, the window opens on the chosen database.
    if (args.isEmpty()) return runWindow(argc, argv, ctx.databaseName);
    const QString command = args.takeFirst();
    ctx.args = args;
    // Help is recognised only in the command position; after "report" it is handled by that
    // command.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::printf("%s", kUsage);
        return 0;
    }
    using Command = int (*)(const TCommandContext&);
    Command run = nullptr;
    bool needsGui = false;
    if (command == QLatin1String("init-db"))
        run = cmdInitDb;
    else if (command == QLatin1String("farms"))
        run = cmdFarms;
    else if (command == QLatin1String("report")) {
        run = cmdReport;
        needsGui = true;
    } else if (command == QLatin1String("import")) {
        run = cmdImport;
        needsGui = true;
    }
    if (!run) {
        std::fprintf(stderr, "vaccora: unknown command '%s'\n\n%s", command.toLocal8Bit().constData(), kUsage);
        return 2;
    }
    try {
        // report and import build a QApplication first. A terminal run gets Qt's offscreen
        // platform unless the user chose a platform, so no display is needed.
        if (needsGui) {
            // Reports paint charts and fonts through Qt's GUI layer; a
            // terminal run needs no display for that.
            if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
            if (!std::getenv("XDG_RUNTIME_DIR")) {
                // Qt's own fallback, set up quietly
                const QByteArray dir = "/tmp/runtime-" + QByteArray::number(getuid());
                // The folder is created with mode 0700, and the variable is set only when the
                // folder now exists, whether created here or already present (EEXIST).
                if (mkdir(dir.constData(), 0700) == 0 || errno == EEXIST) setenv("XDG_RUNTIME_DIR", dir.constData(), 1);
            }
            // Qt sees only the program name, so a command's options are never taken as Qt options.
            // The application object lives until run returns, because reports need it while they
            // paint.
            int qargc = 1;
            QApplication app(qargc, argv);
            return run(ctx);
        }
        return run(ctx);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vaccora %s: %s\n", command.toLocal8Bit().constData(), e.what());
        return 1;
    }
}
