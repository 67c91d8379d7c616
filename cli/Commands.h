// Command-line commands of the vaccora binary. Each returns the exit code:
// 0 success, 1 runtime error (text on stderr), 2 wrong usage.
#pragma once

#include <QStringList>

struct TCommandContext {
    QStringList args;  // arguments after the command name (common options removed)
    QString databaseName;  // resolved from --database / VACCORA_DATABASE / default
};

int cmdInitDb(const TCommandContext& ctx);
int cmdFarms(const TCommandContext& ctx);
int cmdReport(const TCommandContext& ctx);  // cli/ReportCommand.cpp
int cmdImport(const TCommandContext& ctx);  // cli/ImportCommand.cpp

// Exit code of an import that was aborted (Ctrl-C, SIGTERM, SIGHUP) and
// rolled back to its last commit.
constexpr int kExitAborted = 3;

// Catches SIGTERM, SIGINT and SIGHUP into vaccoraTerminationSignal(); a byte
// goes to notifyFd (when >= 0) for an event loop. A second signal ends the
// process by its default action. cli/Termination.cpp
void vaccoraCatchTerminationSignals(int notifyFd = -1);
// true: holds those signals back (around connecting, when the client library
// installs handlers of its own); false: installs ours again, then lets held
// ones through.
void vaccoraHoldTerminationSignals(bool hold);
