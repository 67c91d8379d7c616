// The import wizard: the component TImportWizard, which holds the settings
// the program configures, and its modal window TImportWizardF, created anew
// by every Execute. The window's pages read from and write into one
// TImportSetup; nothing a page shows lives anywhere else.
#pragma once

#include "import/engine/ImportEngine.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "import/wizard/ImportChecks.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TImportProgressF;
class TImportWizardF;
class TWizardFormatsPage;
class TWizardLastPage;
class TWizardKindPage;

// Message boxes and file dialogs of the wizard, replaceable (tests answer
// them without a user). Filters use the "text|pattern|text|pattern" form.
struct TWizardDialogs {
    // true for Yes; `defaultNo` makes No the default button
    static std::function<bool(QWidget* parent, const QString& caption, const QString& text, bool defaultNo)> Question;
    static std::function<void(QWidget* parent, const QString& text)> Error;
    static std::function<QString(QWidget* parent, const QString& filter, const QString& current)> OpenFile;
    static std::function<QString(QWidget* parent, const QString& filter, const QString& current)> SaveFile;
    // opens a file with the desktop's viewer
    static std::function<void(const QString& path)> OpenDocument;
    // Before writing. Values of the first rows fail: the answer
    // (TImportCheckDialog::TAnswer). Rows are already in KU: what to do.
    static std::function<int(QWidget* parent, const TImportCheck& check)> CheckFailed;
    static std::function<TRowsPresentAnswer(QWidget* parent, const TImportPresence& presence)> RowsPresent;
    // After a run with "Show error log after import": the log as a table.
    static std::function<void(QWidget* parent, const std::vector<TImportLogEntry>& entries, const QString& path,
                              bool truncated)>
        ShowErrorLog;
};

// "Microsoft Excel files (*.xls)|*.xls|All files (*.*)|*.*" as a Qt filter list.
QString vaccoraQtFilter(const QString& filter);

// The component: the run settings (TImportRunSettings) and the window's own.
class TImportWizard : public TImportRunSettings {
public:
    TImportWizard();
    ~TImportWizard();

    unsigned AllowedImports = (1u << kAllowedImportCount) - 1;  // bit per TAllowedImport
    TIBTable* DataSet = nullptr;
    TImportDestination ImportDestination = qidDataSet;
    QString FileName;
    int GridCaptionRow = -1;
    int GridStartRow = -1;
    bool ShowProgress = true;
    bool AutoChangeExtension = true;
    bool ShowHelpButton = true;
    bool CloseAfterImport = false;
    bool ConfirmOnCancel = true;
    bool ShowSaveLoadButtons = true;
    QString TemplateFileName;
    bool AutoLoadTemplate = false;
    bool AutoSaveTemplate = false;
    bool GoToLastPage = false;
    int TextViewerRows = 20;
    int CSVViewerRows = 20;
    int ExcelViewerRows = 256;
    int ExcelMaxColWidth = 130;
    // Where the help file and log names without a directory go; empty: the
    // program's directory.
    QString ProgramDirectory;

    // outcome of the last run, set before OnAfterImport: cancelled by the
    // user, or ended by an error (neither made a final commit request)
    bool RunCanceled = false;
    bool RunFailed = false;

    // events (Sender is the component, OnNeedCommit's the wizard window)
    std::function<void(TImportWizard&)> OnBeforeImport;
    std::function<void(TImportWizard&)> OnAfterImport;
    std::function<void(TImportWizard&)> OnImportRecord;
    std::function<void(TImportWizard&)> OnImportError;
    std::function<void(TImportWizard&)> OnImportErrorAdv;
    std::function<void(TImportWizardF&)> OnNeedCommit;
    std::function<void(TImportWizard&, bool& continueImport)> OnImportCancel;
    std::function<void(TImportWizard&, TImportRow& row, bool& accept)> OnBeforePost;
    std::function<void(TImportWizard&, const QStringList& keyColumns, TImportRow& row, QString& keyFields,
                       QVariant& keyValues)>
        OnDestinationLocate;
    std::function<void(TImportWizard&, const QString& fileName)> OnLoadTemplate;
    // Called once the window is shown (tests drive the window from here).
    std::function<void(TImportWizardF&)> OnShow;
    // The same for every wizard without OnShow of its own.
    static std::function<void(TImportWizardF&)> ShowHook;

    bool Allowed(TAllowedImport kind) const { return (AllowedImports >> kind) & 1u; }
    // Checks the settings, shows the window modally and frees it on close.
    void Execute(QWidget* parent = nullptr);
    QString ProgramDir() const;
};

// A kind's option and mapping pages (pages 1 to the kind's PageCount).
// Custom pages are registered with vaccoraRegisterWizardPage; kinds with a
// reusable page style get theirs from the descriptor.
class TWizardKindPage : public QWidget {
public:
    TWizardKindPage(TImportWizardF& wizard, TAllowedImport kind);
    TAllowedImport Kind() const { return m_kind; }
    // Entering from page 0: opens the file for the preview and fills the
    // lists; throws on failure.
    virtual void Prepare() = 0;
    // Shows the model's values again (after a template load).
    virtual void LoadFromSetup() = 0;
    // Kinds of several pages: shows step `step` (0-based; entered with Next
    // or Back, may throw on entering) and tells whether Next may leave an
    // earlier step than the last. One-page kinds keep the defaults.
    virtual void ShowStep(int step) { (void)step; }
    virtual bool StepComplete(int step) const
    {
        (void)step;
        return true;
    }
    // Asked before Next or Execute leaves the page; false keeps it.
    virtual bool ConfirmLeave() { return true; }

protected:
    TImportSetup& setup();
    void changed();  // the model changed: button states follow
    TImportWizardF& m_wizard;
    TAllowedImport m_kind;
};

using TWizardPageFactory = std::function<TWizardKindPage*(TImportWizardF&, TAllowedImport)>;
// The pages of the kinds (WizardPageRegistry.cpp). Registers (or replaces)
// the custom page of a kind.
void vaccoraRegisterWizardPage(TAllowedImport kind, TWizardPageFactory factory);
// Whether the kind has a page: a custom one or its reusable page style.
bool vaccoraWizardPageRegistered(TAllowedImport kind);
// A new page of the kind; nullptr when it has none.
TWizardKindPage* vaccoraCreateWizardPage(TImportWizardF& wizard, TAllowedImport kind);

class TImportWizardF : public QDialog {
public:
    TImportWizardF(TImportWizard& component, QWidget* parent);
    ~TImportWizardF() override;

    TImportWizard& Component() { return m_component; }
    TImportSetup& Setup() { return m_setup; }
    QStringList DestinationFields() const { return m_setup.DestinationFields; }

    int PageIndex() const { return m_page; }
    TWizardKindPage* KindPage(TAllowedImport kind);  // created on first use
    TImportProgressF* Progress() const { return m_progress; }
    TImportEngine* Engine(TAllowedImport kind) const { return m_engines[kind].get(); }

    // Buttons and flow
    void Next();
    void Back();
    void ExecuteImport();
    void Help();
    void LoadTemplate(const QString& fileName);  // with OnLoadTemplate; throws
    void SaveTemplate(const QString& fileName);
    void ChooseKind(TAllowedImport kind);
    void UpdateButtons();
    void UpdateCaption();
    // Page widgets follow the model again.
    void LoadFromSetup();
    bool IsImporting() const { return m_importing; }
    // The errors of the last run (at most kLogEntryLimit), for the log dialog.
    const std::vector<TImportLogEntry>& LogEntries() const { return m_logEntries; }
    static constexpr int kLogEntryLimit = 10000;

    QPushButton* HelpButton;
    QPushButton* BackButton;
    QPushButton* NextButton;
    QPushButton* CancelButton;
    QPushButton* ExecuteButton;
    QLabel* StepLabel;
    // page 0
    std::array<QRadioButton*, kAllowedImportCount> KindRadio {};
    QLineEdit* FileNameEdit;
    QPushButton* BrowseButton;
    // The controls kinds put on page 0 for an option key (nullptr when none):
    // a QComboBox for choices, a QLineEdit for passwords.
    QWidget* FirstPageControl(TAllowedImport kind, const QString& key) const;
    QPushButton* LoadTemplateButton;
    QComboBox* RecentTemplates;  // the last templates; choosing one loads it
    QCheckBox* GoToLastPageBox;
    QCheckBox* AutoSaveTemplateBox;
    QLabel* TemplateLabel;
    TWizardFormatsPage* FormatsPage;
    TWizardLastPage* LastPage;

    // the checks of leaving page 0: file, its extension, the destination (throws EImportError)
    void CheckFirstPage();
    // The last page's index: the kind's pages, then the formats and the last page.
    int lastPageIndex() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildFirstPage();
    void showPage(int page);
    int kindPageCount() const;
    bool confirmClose();
    void firstPageControlChanged(TAllowedImport kind, const TImportOptionKey& key, const QString& text);
    void fileNameEdited();
    bool kindPageConfirms();  // the kind page lets Next/Execute leave it
    void showError(const QString& text);
    void wireEngine(TImportEngine& e);
    void post(int code, int value);
    void updateTemplateLabel();
    void goToLastPageIfUsable();
    // The check and the count of rows already in KU, with their questions;
    // false when the user cancels (or the check cannot run). `run` is the
    // setup of this run (the rows present may be skipped in it).
    bool lookBeforeWriting(TImportSetup& run);
    void logRowError(TImportEngine& e);
    void logValueError(TImportEngine& e);

    TImportWizard& m_component;
    TImportSetup m_setup;
    TImportJScriptEngine m_script;
    std::array<std::unique_ptr<TImportEngine>, kAllowedImportCount> m_engines;
    std::array<TWizardKindPage*, kAllowedImportCount> m_kindPages {};
    QStackedWidget* m_stack;
    QWidget* m_firstPage;
    QStackedWidget* m_kindStack;
    int m_page = 0;
    bool m_closing = false;
    bool m_closeConfirmed = false;
    bool m_importing = false;
    bool m_shown = false;
    bool m_loading = false;
    TImportProgressF* m_progress = nullptr;
    bool m_lastRunFinished = false;  // a finished import: closing asks nothing
    std::vector<TImportLogEntry> m_logEntries;
    bool m_logTruncated = false;
    int m_valueErrorLine = -1, m_valueErrorsOnLine = 0;
    QString m_shownLog;  // the log the engine asked to show
    struct TFirstPageControlEntry {
        TAllowedImport Kind;
        QString Key;
        QWidget* Widget;
    };
    std::vector<TFirstPageControlEntry> m_firstPageControls;
};
