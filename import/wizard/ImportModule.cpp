// "Import dat": the wizard component with the program's configuration.
#include "app/Modules.h"
#include "data/DataStore.h"
#include "import/wizard/ImportProgress.h"
#include "import/wizard/ImportWizard.h"

#include <QApplication>
#include <QLabel>

namespace {

// The outcome of an aborted or failed run in the progress window's status.
void showOutcome(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<TImportProgressF*>(w)) p->StatusLabel->setText(text);
}

class TImportModule : public IImportModule {
public:
    void Execute(TDataStore& store, QWidget* parent, const std::function<void()>& afterImport) override
    {
        TImportWizard ImportWizard1;
        ImportWizard1.DataSet = &store.IBTable1;
        ImportWizard1.ImportDestination = qidDataSet;
        ImportWizard1.AddType = qatInsert;
        ImportWizard1.CommitAfterDone = true;
        ImportWizard1.ErrorLogFileName = QStringLiteral("error.log");
        ImportWizard1.Formats = TImportFormats::ProgramDefaults();
        long long committed = 0;  // rows of this run's commits
        ImportWizard1.OnBeforeImport = [&committed](TImportWizard&) { committed = 0; };
        // The commit request makes the imported rows durable at once; a
        // failed commit leaves nothing of the rows since the last one.
        ImportWizard1.OnNeedCommit = [&store, &committed](TImportWizardF& w) {
            try {
                store.CommitRetaining();
            } catch (...) {
                store.RollbackImport();
                throw;
            }
            if (const TImportProgressF* p = w.Progress()) committed = p->Inserted + p->Updated + p->Deleted;
        };
        // the program is asked to end: abort without asking
        ImportWizard1.OnImportCancel = [](TImportWizard&, bool& cont) {
            if (vaccoraTerminationSignal()) cont = false;
        };
        // An aborted or failed run keeps nothing since its last commit.
        ImportWizard1.OnAfterImport = [&store, &committed, afterImport](TImportWizard& c) {
            if (c.RunCanceled || c.RunFailed) {
                store.RollbackImport();
                const QString kept = committed > 0 ? QStringLiteral("%1 rows of earlier commits stay").arg(committed)
                                                   : QStringLiteral("nothing imported");
                showOutcome((c.RunCanceled ? QStringLiteral("Aborted: ") : QStringLiteral("Stopped: ")) + kept);
            }
            if (afterImport) afterImport();
        };
        ImportWizard1.Execute(parent);
    }
};

}  // namespace

IImportModule* vaccoraImportModule()
{
    static TImportModule module;
    return &module;
}
