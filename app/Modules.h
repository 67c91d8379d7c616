// What the main window calls for its two buttons. The report and the import
// wizard implement these in their own libraries; the program wires them in.
#pragma once

#include <atomic>
#include <functional>

class QWidget;
class TDataStore;

class IReportModule {
public:
    virtual ~IReportModule() = default;
    // "Report": prepares the report of the farm the per-farm queries select
    // and shows the modal preview. Errors are thrown to the caller.
    virtual void Button1Click(TDataStore& store, QWidget* parent) = 0;
};

class IImportModule {
public:
    virtual ~IImportModule() = default;
    // "Import dat": runs the modal wizard; calls afterImport (while the wizard
    // is still open) each time an import has run.
    virtual void Execute(TDataStore& store, QWidget* parent, const std::function<void()>& afterImport) = 0;
};

// The signal (SIGTERM, SIGINT, SIGHUP) that asked the program to end; 0 while
// none has. An import under way is then aborted without asking, and the
// window closes as when the user closes it.
inline std::atomic<int>& vaccoraTerminationSignal()
{
    static std::atomic<int> signal {0};
    return signal;
}

// Implemented by the report library and the import-wizard library.
IReportModule* vaccoraReportModule();
IImportModule* vaccoraImportModule();
