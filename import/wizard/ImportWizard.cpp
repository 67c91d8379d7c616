/*
 * Runs the import wizard: page 0 chooses the kind, the file, the kind's own options and templates,
 * then the kind's pages, the formats page and the last page follow. Every control writes into a
 * TImportSetup, and UpdateButtons() decides from it which of Next, Back and Execute are usable.
 * ExecuteImport() copies the setup, checks the data before writing, connects the engine's events
 * to the progress window and the component's handlers, runs the engine, and then shows the
 * collected error log. Each message box and file dialog goes through a replaceable function object
 * of TWizardDialogs. TImportWizard validates its settings and runs the form modally; the settings
 * flow into the setup, and the check boxes and templates write back.
 */
#include "import/wizard/ImportWizard.h"

#include "import/wizard/ImportProgress.h"
#include "import/wizard/WizardPages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// ------------------------------------------------------------------ dialogs

std::function<bool(QWidget*, const QString&, const QString&, bool)> TWizardDialogs::Question =
    [](QWidget* parent, const QString& caption, const QString& text, bool defaultNo) {
        // Returns true only for Yes; defaultNo decides which button Enter presses.
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                     defaultNo ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
    };
std::function<void(QWidget*, const QString&)> TWizardDialogs::Error = [](QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, TImportLocale::Text(SWizardCaption), text);
};
std::function<QString(QWidget*, const QString&, const QString&)> TWizardDialogs::OpenFile =
    [](QWidget* parent, const QString& filter, const QString& current) {
        // The filter comes in the "text|patterns" form and is converted by vaccoraQtFilter().
        return QFileDialog::getOpenFileName(parent, QString(), current, vaccoraQtFilter(filter));
    };
std::function<QString(QWidget*, const QString&, const QString&)> TWizardDialogs::SaveFile =
    [](QWidget* parent, const QString& filter, const QString& current) {
        return QFileDialog::getSaveFileName(parent, QString(), current, vaccoraQtFilter(filter));
    };
std::function<void(const QString&)> TWizardDialogs::OpenDocument = [](const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};
// The result of exec() is read by lookBeforeWriting() as a TImportCheckDialog::TAnswer.
std::function<int(QWidget*, const TImportCheck&)> TWizardDialogs::CheckFailed = [](QWidget* parent,
                                                                                   const TImportCheck& check) {
    TImportCheckDialog d(check, parent);
    return d.exec();
};
std::function<TRowsPresentAnswer(QWidget*, const TImportPresence&)> TWizardDialogs::RowsPresent = vaccoraAskRowsPresent;
std::function<void(QWidget*, const std::vector<TImportLogEntry>&, const QString&, bool)> TWizardDialogs::ShowErrorLog =
    [](QWidget* parent, const std::vector<TImportLogEntry>& entries, const QString& path, bool truncated) {
        TImportErrorLogDialog d(entries, path, truncated, parent);
        d.exec();
    };

// Converts "text|patterns|text|patterns" into Qt's ";;"-separated form. For example "Excel files
// (*.xls)|*.xls;*.xlsx|All|*.*" gives "Excel files (*.xls *.xlsx);;All (*.*)".
QString vaccoraQtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Walks the list in pairs; a trailing text without patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // the text names its patterns already ("... (*.xls)"); Qt reads them from there
        if (!text.contains(QLatin1Char('(')))
            text += QStringLiteral(" (") + patterns + QLatin1Char(')');
        else
            text = text.left(text.indexOf(QLatin1Char('('))) + QLatin1Char('(') + patterns + QLatin1Char(')');
        // A text with its own "(...)" keeps what comes before the bracket and gets the full
        // pattern list inside it.
        out << text;
    }
    return out.join(QStringLiteral(";;"));
}

// ---------------------------------------------------------------- page 0 controls

namespace {

// The shown text of an option value: its choice's text, else the value
// (one character for a character option).
QString choiceText(const TImportOptionKey& key, const QString& value)
{
    // Finds the choice whose stored value matches; for a value that is no choice, a character
    // option shows only its first character.
    for (const auto& c : key.Choices)
        if (c.second == value) return c.first;
    return key.Type == TImportOptionType::Char ? value.left(1) : value;
}

// The reverse of choiceText(): an edited text that is no choice is stored as typed, or only its
// first character for a character option, so ";x" stores ";".
QString choiceValue(const TImportOptionKey& key, const QString& text)
{
    for (const auto& c : key.Choices)
        if (c.first == text) return c.second;
    return key.Type == TImportOptionType::Char ? text.left(1) : text;
}

}  // namespace

// ------------------------------------------------------------ TWizardKindPage

TWizardKindPage::TWizardKindPage(TImportWizardF& wizard, TAllowedImport kind)
    : QWidget(nullptr), m_wizard(wizard), m_kind(kind)
{
}

// Kind pages read and write the wizard's own setup; changed() lets them refresh the buttons after
// an edit.
TImportSetup& TWizardKindPage::setup() { return m_wizard.Setup(); }
void TWizardKindPage::changed() { m_wizard.UpdateButtons(); }

// -------------------------------------------------------------- TImportWizard

std::function<void(TImportWizardF&)> TImportWizard::ShowHook;

TImportWizard::TImportWizard() = default;
TImportWizard::~TImportWizard() = default;

QString TImportWizard::ProgramDir() const
{
    // An explicit directory wins; without an application instance the current directory is used.
    if (!ProgramDirectory.isEmpty()) return ProgramDirectory;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

void TImportWizard::Execute(QWidget* parent)
{
    // Only the low kAllowedImportCount bits count; with 7 kinds the mask is 0x7F, and higher bits
    // alone still throw.
    if ((AllowedImports & ((1u << kAllowedImportCount) - 1)) == 0)
        throw EImportError(TImportLocale::Text(SAllowedImportsEmpty));
    if (ImportDestination == qidUserDefined) throw EImportError(TImportLocale::Text(SWizardUserDefined));
    // Indexed by ImportDestination, so its order follows the destination values.
    static const TImportMessage missing[] = {SDataSetNotDefined, SDBGridNotDefined, SListViewNotDefined,
                                             SStringGridNotDefined};
    // only the dataset destination exists in this program
    if (ImportDestination != qidDataSet || !DataSet)
        throw EImportError(TImportLocale::Text(missing[ImportDestination]));
    TImportWizardF w(*this, parent);  // an automatic template load may throw here
    // Blocks until the form closes; the form and its engines are destroyed when Execute returns.
    w.exec();
}

// ------------------------------------------------------------- TImportWizardF

TImportWizardF::TImportWizardF(TImportWizard& c, QWidget* parent) : QDialog(parent), m_component(c)
{
    // Texts and built-in pages are registered before buildFirstPage() asks whether each kind's
    // page exists.
    vaccoraRegisterWizardTexts();
    vaccoraRegisterBuiltinWizardPages();
    setObjectName(QStringLiteral("ImportWizardF"));
    setModal(true);

    // the model starts from the component's settings
    m_setup.RunSettings() = c.RunSettings();
    m_setup.FileName = c.FileName;
    m_setup.CloseAfterImport = c.CloseAfterImport;
    m_setup.GoToLastPage = c.GoToLastPage;
    m_setup.AutoSaveTemplate = c.AutoSaveTemplate;
    // A copy of the component's flags, in the field order of the Component member.
    m_setup.Component = {c.GoToLastPage,     c.AutoSaveTemplate,    c.CommitAfterDone,
                         c.CloseAfterImport, c.RewriteErrorLogFile, c.ShowErrorLog};
    m_setup.ProgramDirectory = c.ProgramDirectory;
    // Only an open dataset has field definitions; otherwise CheckFirstPage() fills the list later.
    if (c.DataSet && c.DataSet->Active())
        for (const TFieldDef& f : c.DataSet->FieldDefs()) m_setup.DestinationFields << f.Name;

    auto* v = new QVBoxLayout(this);
    StepLabel = new QLabel(this);
    StepLabel->setObjectName(QStringLiteral("StepLabel"));
    QFont f = StepLabel->font();
    f.setBold(true);
    StepLabel->setFont(f);
    v->addWidget(StepLabel);
    m_stack = new QStackedWidget(this);
    v->addWidget(m_stack, 1);
    // Stack indices 0 = page 0, 1 = the kind pages, 2 = formats, 3 = last page; showPage() depends
    // on this order.
    m_firstPage = buildFirstPage();
    m_stack->addWidget(m_firstPage);
    m_kindStack = new QStackedWidget(this);
    m_stack->addWidget(m_kindStack);
    FormatsPage = new TWizardFormatsPage(*this);
    m_stack->addWidget(FormatsPage);
    LastPage = new TWizardLastPage(*this);
    m_stack->addWidget(LastPage);

    auto* buttons = new QHBoxLayout;
    HelpButton = new QPushButton(WizText(SWizHelp), this);
    BackButton = new QPushButton(WizText(SWizBack), this);
    NextButton = new QPushButton(WizText(SWizNext), this);
    CancelButton = new QPushButton(WizText(SWizCancel), this);
    ExecuteButton = new QPushButton(WizText(SWizExecute), this);
    // No button reacts to Enter by default; the file box's Enter calls Next() itself.
    for (QPushButton* b : {HelpButton, BackButton, NextButton, CancelButton, ExecuteButton}) b->setAutoDefault(false);
    buttons->addWidget(HelpButton);
    buttons->addStretch();
    buttons->addWidget(BackButton);
    buttons->addWidget(NextButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(ExecuteButton);
    v->addLayout(buttons);
    HelpButton->setVisible(c.ShowHelpButton);
    HelpButton->setEnabled(c.ShowHelpButton);
    // LoadTemplateButton exists from buildFirstPage() above, so this must follow it.
    LoadTemplateButton->setVisible(c.ShowSaveLoadButtons);
    LastPage->SaveTemplateButton->setVisible(c.ShowSaveLoadButtons);

    connect(HelpButton, &QPushButton::clicked, this, [this] { Help(); });
    connect(BackButton, &QPushButton::clicked, this, [this] { Back(); });
    connect(NextButton, &QPushButton::clicked, this, [this] { Next(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(ExecuteButton, &QPushButton::clicked, this, [this] { ExecuteImport(); });

    // the first allowed kind in the order of preference
    TAllowedImport first = aiXLS;
    // The first enabled kind in vaccoraImportKinds() order; if none is enabled the choice stays
    // aiXLS.
    for (const TImportKind* k : vaccoraImportKinds())
        if (KindRadio[k->Id]->isEnabled()) {
            first = k->Id;
            break;
        }
    m_setup.Kind = first;
    resize(720, 540);
    LoadFromSetup();
    showPage(0);

    // A failing load throws out of the constructor to Execute()'s caller.
    if (c.AutoLoadTemplate) LoadTemplate(c.TemplateFileName);
}

TImportWizardF::~TImportWizardF()
{
    // Kind pages that were added to the stack are owned by Qt; only pages that never got a parent
    // are deleted here.
    delete m_progress;
    for (TWizardKindPage* p : m_kindPages)
        if (p && !p->parent()) delete p;
}

QWidget* TImportWizardF::buildFirstPage()
{
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* kinds = new QGroupBox(TImportLocale::Text(SImportFrom), page);
    auto* kg = new QGridLayout(kinds);
    for (int k = 0; k < kAllowedImportCount; ++k) {
        auto* r = new QRadioButton(vaccoraImportKindCaption(TAllowedImport(k)), kinds);
        r->setObjectName(QStringLiteral("Kind%1").arg(k));
        // A source is created and dropped at once only to test that the kind can be built; the
        // radio is enabled only with a page, a source and the component's permission.
        const bool built =
            vaccoraWizardPageRegistered(TAllowedImport(k)) && vaccoraCreateImportSource(TAllowedImport(k)) != nullptr;
        r->setEnabled(built && m_component.Allowed(TAllowedImport(k)));
        KindRadio[k] = r;
        // Four rows per column: kind 5 goes to row 1, column 1.
        kg->addWidget(r, k % 4, k / 4);  // three columns: page 0 fits a small screen
        connect(r, &QRadioButton::toggled, this, [this, k](bool on) {
            // m_loading keeps the setChecked() in LoadFromSetup() from calling ChooseKind() again.
            if (on && !m_loading) ChooseKind(TAllowedImport(k));
        });
    }
    v->addWidget(kinds);

    auto* fileGroup = new QGroupBox(WizText(SWizSourceFileName), page);
    auto* fg = new QGridLayout(fileGroup);
    FileNameEdit = new QLineEdit(fileGroup);
    FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    BrowseButton = new QPushButton(QStringLiteral("..."), fileGroup);
    BrowseButton->setFixedWidth(30);
    BrowseButton->setAutoDefault(false);  // Enter in the file box goes Next
    fg->addWidget(FileNameEdit, 0, 0, 1, 4);
    fg->addWidget(BrowseButton, 0, 4);
    // the kinds' own controls: a row per kind, two to a row, a single one
    // spanning the row
    int row = 1;
    // Only options with a page-0 control get a label and a widget, two to a grid row at columns
    // 0–1 and 2–3.
    for (int id = 0; id < kAllowedImportCount; ++id) {
        const TImportKind* kind = vaccoraImportKind(TAllowedImport(id));
        if (!kind) continue;
        std::vector<const TImportOptionKey*> keys;
        for (const TImportOptionKey& key : kind->Options)
            if (key.Control != TFirstPageControl::None) keys.push_back(&key);
        for (size_t i = 0; i < keys.size(); ++i) {
            const TImportOptionKey& key = *keys[i];
            // For three keys: key 0 at column 0, key 1 at column 2, then the row advances, and key
            // 2 takes column 0 of the next row.
            const int column = int(i % 2) * 2;
            fg->addWidget(new QLabel(key.Caption, fileGroup), row, column);
            QWidget* control;
            if (key.Control == TFirstPageControl::Password) {
                auto* edit = new QLineEdit(fileGroup);
                edit->setEchoMode(QLineEdit::Password);
                connect(edit, &QLineEdit::textChanged, this,
                        [this, kind, &key](const QString& t) { firstPageControlChanged(kind->Id, key, t); });
                control = edit;
            } else {
                auto* box = new QComboBox(fileGroup);
                box->setEditable(key.Control == TFirstPageControl::EditableChoice);
                for (const auto& c : key.Choices) box->addItem(c.first);
                connect(box, &QComboBox::currentTextChanged, this,
                        [this, kind, &key](const QString& t) { firstPageControlChanged(kind->Id, key, t); });
                control = box;
            }
            control->setObjectName(QStringLiteral("%1_%2").arg(id).arg(key.Name));
            const bool alone = keys.size() == 1;
            // A kind with a single control lets it span the three remaining columns.
            fg->addWidget(control, row, column + 1, 1, alone ? 3 : 1);
            m_firstPageControls.push_back({kind->Id, key.Name, control});
            // The row advances after the second control of a pair and after the kind's last
            // control, so each kind starts a fresh row.
            if (i % 2 == 1 || i + 1 == keys.size()) ++row;
        }
    }
    v->addWidget(fileGroup);

    auto* tpl = new QGroupBox(WizText(SWizTemplateOptions), page);
    auto* tg = new QGridLayout(tpl);
    LoadTemplateButton = new QPushButton(WizText(SWizLoadTemplate), tpl);
    LoadTemplateButton->setAutoDefault(false);
    TemplateLabel = new QLabel(tpl);
    TemplateLabel->setObjectName(QStringLiteral("TemplateLabel"));
    GoToLastPageBox = new QCheckBox(WizText(SWizGoToLastPage), tpl);
    AutoSaveTemplateBox = new QCheckBox(WizText(SWizAutoSaveTemplate), tpl);
    tg->addWidget(LoadTemplateButton, 0, 0);
    tg->addWidget(TemplateLabel, 0, 1);
    RecentTemplates = vaccoraRecentTemplatesBox(tpl);
    auto* recentLabel = new QLabel(QStringLiteral("Recent templates"), tpl);
    recentLabel->setBuddy(RecentTemplates);
    // a way of loading templates: shown with the template buttons
    recentLabel->setVisible(m_component.ShowSaveLoadButtons);
    RecentTemplates->setVisible(m_component.ShowSaveLoadButtons);
    tg->addWidget(recentLabel, 1, 0);
    tg->addWidget(RecentTemplates, 1, 1);
    tg->addWidget(GoToLastPageBox, 2, 0, 1, 2);
    tg->addWidget(AutoSaveTemplateBox, 3, 0, 1, 2);
    tg->setColumnStretch(1, 1);
    v->addWidget(tpl);
    v->addStretch();

    connect(FileNameEdit, &QLineEdit::textChanged, this, [this] { fileNameEdited(); });
    connect(FileNameEdit, &QLineEdit::returnPressed, this, [this] { Next(); });

    // The filter follows the current kind; setting the edit's text updates the setup through
    // fileNameEdited().
    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        const TImportKind* kind = vaccoraImportKind(m_setup.Kind);
        const QString f = TWizardDialogs::OpenFile(this, kind ? kind->Filter : QString(), m_setup.FileName);
        if (!f.isEmpty()) FileNameEdit->setText(f);
    });
    // a chosen template becomes the wizard's template and is loaded
    auto loadChosen = [this](const QString& f) {
        // An empty name means the dialog was canceled. The name becomes the component's template
        // before loading, so auto-save on close writes to it even if the load throws.
        if (f.isEmpty()) return;
        m_component.TemplateFileName = f;
        try {
            LoadTemplate(f);
        } catch (const std::exception& e) {
            showError(QString::fromStdString(e.what()));
        }
    };
    connect(LoadTemplateButton, &QPushButton::clicked, this, [this, loadChosen] {
        loadChosen(TWizardDialogs::OpenFile(this, TImportLocale::Text(STemplateFilter), m_component.TemplateFileName));
    });
    connect(RecentTemplates, &QComboBox::activated, this,
            [this, loadChosen](int i) { loadChosen(RecentTemplates->itemData(i).toString()); });
    // The choice goes to the setup, the component and the setup's copy of the component flags, so
    // all three agree.
    connect(GoToLastPageBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading) return;
        m_setup.GoToLastPage = on;
        m_component.GoToLastPage = on;
        m_setup.Component.GoToLastPage = on;
    });
    connect(AutoSaveTemplateBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading) return;
        m_setup.AutoSaveTemplate = on;
        m_component.AutoSaveTemplate = on;
        m_setup.Component.AutoSaveTemplate = on;
    });
    return page;
}

void TImportWizardF::fileNameEdited()
{
    if (m_loading) return;
    m_setup.FileName = FileNameEdit->text();
    UpdateCaption();
    UpdateButtons();
}

void TImportWizardF::firstPageControlChanged(TAllowedImport kind, const TImportOptionKey& key, const QString& text)
{
    if (m_loading) return;
    // A password is stored as typed; a list text is turned back into its stored value.
    m_setup.Kinds[kind].Options.insert(key.Name,
                                       key.Control == TFirstPageControl::Password ? text : choiceValue(key, text));
    UpdateButtons();
}

QWidget* TImportWizardF::FirstPageControl(TAllowedImport kind, const QString& key) const
{
    for (const auto& c : m_firstPageControls)
        if (c.Kind == kind && c.Key == key) return c.Widget;
    return nullptr;
}

void TImportWizardF::ChooseKind(TAllowedImport kind)
{
    m_setup.Kind = kind;
    const TImportKind* k = vaccoraImportKind(kind);
    // With AutoChangeExtension, "data.csv" under a kind with [".xls", ".xlsx"] loses "csv" and
    // becomes "data.xls"; a name without a suffix simply gets ".xls" added.
    if (m_component.AutoChangeExtension && !m_setup.FileName.isEmpty() && k && !k->Extensions.isEmpty()) {
        QFileInfo fi(m_setup.FileName);
        QString name = m_setup.FileName;
        const QString suffix = fi.suffix();
        // A name starting with '.' keeps its whole text, so ".cfg" becomes ".cfg.xls".
        if (!suffix.isEmpty() && !fi.fileName().startsWith(QLatin1Char('.'))) name.chop(suffix.size() + 1);
        // an extension of the kind stays (".htm" is an HTML file as well)
        if (!k->Extensions.contains(QLatin1Char('.') + suffix, Qt::CaseInsensitive)) {
            // The kind's first extension is used.
            name += k->Extensions.first();
            m_setup.FileName = name;
        }
    }
    LoadFromSetup();
}

void TImportWizardF::LoadFromSetup()
{
    // m_loading silences the controls' handlers while they are set from the model; it is cleared
    // before the pages load.
    m_loading = true;
    const TAllowedImport k = m_setup.Kind;
    if (KindRadio[k]) KindRadio[k]->setChecked(true);
    if (FileNameEdit->text() != m_setup.FileName) FileNameEdit->setText(m_setup.FileName);
    for (const auto& c : m_firstPageControls) {
        // The control was built from this kind's option, so the lookup is expected to succeed.
        const TImportOptionKey* key = vaccoraImportKind(c.Kind)->Option(c.Key);
        TImportOptions& o = m_setup.Kinds[c.Kind].Options;
        // a list shows a value: an empty one takes the default
        if (key->Control != TFirstPageControl::Password && o.value(c.Key).isEmpty() && !key->Default.isEmpty())
            o.insert(c.Key, key->Default);
        // Only the current kind's controls are usable; the others keep their values.
        c.Widget->setEnabled(c.Kind == k);
        if (auto* box = qobject_cast<QComboBox*>(c.Widget))
            box->setCurrentText(choiceText(*key, o.value(c.Key)));
        else if (auto* edit = qobject_cast<QLineEdit*>(c.Widget))
            edit->setText(o.value(c.Key));
    }
    GoToLastPageBox->setChecked(m_setup.GoToLastPage);
    AutoSaveTemplateBox->setChecked(m_setup.AutoSaveTemplate);
    m_loading = false;
    updateTemplateLabel();
    FormatsPage->LoadFromSetup();
    LastPage->LoadFromSetup();
    // A kind page is loaded only once it has been created by KindPage().
    if (m_kindPages[k]) m_kindPages[k]->LoadFromSetup();
    UpdateCaption();
    UpdateButtons();
}

void TImportWizardF::updateTemplateLabel()
{
    // the name, with "..." for the leading folders until it fits
    QString name = m_component.TemplateFileName;
    // The width is at least 200 px even before the label has its size; showEvent() shortens the
    // name again.
    const QFontMetrics fm(TemplateLabel->font());
    const int width = qMax(200, TemplateLabel->width());
    QStringList parts = QDir::fromNativeSeparators(name).split(QLatin1Char('/'));
    QString shown = name;
    // For "C:/a/b/c/t.tpl" the loop tries "C:/.../b/c/t.tpl", then "C:/.../c/t.tpl", then
    // "C:/.../t.tpl", and stops with two parts left.
    while (fm.horizontalAdvance(shown) > width && parts.size() > 2) {
        parts.removeAt(1);
        shown = parts.first() + QStringLiteral("/.../") + parts.mid(1).join(QLatin1Char('/'));
    }
    TemplateLabel->setText(shown);
}

void TImportWizardF::UpdateCaption()
{
    QString caption = TImportLocale::Text(SWizardCaption);
    if (!m_setup.FileName.isEmpty())
        caption += QStringLiteral(" - ") + TImportLocale::Text(SImportFrom) + QLatin1Char(' ') +
                   QFileInfo(m_setup.FileName).fileName();
    setWindowTitle(caption);
}

void TImportWizardF::UpdateButtons()
{
    // A usable mapping gates Next and Execute on the last kind page.
    const bool usable = m_setup.MappingUsable();
    bool next = false, exec = false;
    const int kindPages = kindPageCount();
    // Page 0 needs a file name and every required option of the kind.
    if (m_page == 0) {
        next = !m_setup.FileName.isEmpty();
        if (const TImportKind* kind = vaccoraImportKind(m_setup.Kind))
            for (const TImportOptionKey& key : kind->Options)
                if (key.Required && m_setup.Current().Options.value(key.Name).isEmpty()) next = false;
    } else if (m_page < kindPages) {
        // Kind pages before the last one ask the page whether its zero-based step is complete.
        const TWizardKindPage* p = m_kindPages[m_setup.Kind];
        next = p && p->StepComplete(m_page - 1);
    } else if (m_page == kindPages) {
        // With PageCount 2, page 2 needs the mapping, page 3 (formats) allows both, and page 4
        // (last) allows only Execute.
        next = exec = usable;
    } else if (m_page < lastPageIndex()) {
        next = exec = true;
    } else {
        exec = true;
    }
    // During a run all three stay disabled.
    NextButton->setEnabled(next && !m_importing);
    BackButton->setEnabled(m_page > 0 && !m_importing);
    ExecuteButton->setEnabled(exec && !m_importing);
    // "Step n of m" counts from page 1; m is the index of the last page.
    if (m_page > 0)
        StepLabel->setText(ImportFmt(SStepOf, {QString::number(m_page), QString::number(lastPageIndex())}));
    else
        StepLabel->clear();
}

TWizardKindPage* TImportWizardF::KindPage(TAllowedImport kind)
{
    // Pages are created on first use and added to the kind stack once; a kind without a page stays
    // null.
    if (!m_kindPages[kind] && (m_kindPages[kind] = vaccoraCreateWizardPage(*this, kind)))
        m_kindStack->addWidget(m_kindPages[kind]);
    return m_kindPages[kind];
}

int TImportWizardF::kindPageCount() const
{
    const TImportKind* kind = vaccoraImportKind(m_setup.Kind);
    // A kind always has at least one page.
    return kind ? std::max(kind->PageCount, 1) : 1;
}

// The formats page and the last page follow the kind's pages.
int TImportWizardF::lastPageIndex() const { return kindPageCount() + 2; }

void TImportWizardF::showPage(int page)
{
    m_page = page;
    const int kindPages = kindPageCount();
    TWizardKindPage* p = m_kindPages[m_setup.Kind];
    // A kind page is shown only once it has been created; ShowStep() takes a zero-based step.
    if (page >= 1 && page <= kindPages && p) {
        m_kindStack->setCurrentWidget(p);
        p->ShowStep(page - 1);
    }
    // the stack: page 0, the kind's pages, the formats page, the last page
    m_stack->setCurrentIndex(page == 0 ? 0 : page <= kindPages ? 1 : page - kindPages + 1);
    UpdateButtons();
}

void TImportWizardF::showError(const QString& text) { TWizardDialogs::Error(this, text); }

// Checks in order: the file exists, its extension belongs to the kind, the dataset is open. The
// first failure throws.
void TImportWizardF::CheckFirstPage()
{
    const QString file = m_setup.FileName;
    if (!QFileInfo(file).isFile()) throw EImportError(ImportFmt(SFileDoesNotExist, {file}));
    const QString suffix = QFileInfo(file).suffix();
    // A file without a suffix gives an empty extension, which passes only if the kind lists an
    // empty one.
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const TImportKind* kind = vaccoraImportKind(m_setup.Kind);
    if (kind && !kind->Extensions.contains(ext, Qt::CaseInsensitive))
        throw EImportError(ImportFmt(SWrongFileType, {kind->Extensions.value(0)}));
    if (!m_component.DataSet || !m_component.DataSet->Active())
        throw EImportError(TImportLocale::Text(SClosedDestination));
    // Fills the destination fields once the dataset is open, if the constructor could not.
    if (m_setup.DestinationFields.isEmpty())
        for (const TFieldDef& f : m_component.DataSet->FieldDefs()) m_setup.DestinationFields << f.Name;
}

void TImportWizardF::Next()
{
    // Next() is also called by Enter in the file box, so it repeats the enabled check.
    if (!NextButton->isEnabled()) return;
    // Leaving page 0 checks the file, creates and prepares the kind's page, and loads it. Any
    // failure keeps page 0 and shows the message.
    if (m_page == 0) {
        try {
            CheckFirstPage();
            TWizardKindPage* p = KindPage(m_setup.Kind);
            if (!p) throw EImportError(ImportFmt(SSourceNotBuilt, {vaccoraImportKindCaption(m_setup.Kind)}));
            p->Prepare();
            p->LoadFromSetup();
        } catch (const std::exception& e) {
            showPage(0);
            showError(QString::fromStdString(e.what()));
            return;
        }
        // The formats and last pages reload after the kind page has prepared the setup.
        FormatsPage->LoadFromSetup();
        LastPage->LoadFromSetup();
        showPage(1);
        return;
    }
    // Leaving the last kind page must be confirmed by that page.
    if (m_page == kindPageCount() && !kindPageConfirms()) return;
    if (m_page >= lastPageIndex()) return;
    try {
        // If showing the next page throws, the wizard falls back to the page before it.
        showPage(m_page + 1);
    } catch (const std::exception& e) {
        showPage(m_page - 1);
        showError(QString::fromStdString(e.what()));
    }
}

bool TImportWizardF::kindPageConfirms()
{
    TWizardKindPage* p = m_kindPages[m_setup.Kind];
    // A kind without a page never blocks.
    return !p || p->ConfirmLeave();
}

void TImportWizardF::Back()
{
    if (m_page > 0) showPage(m_page - 1);
}

void TImportWizardF::Help()
{
    if (!m_component.ShowHelpButton) return;
    // The help file is looked for in the program directory; if it is missing, nothing happens.
    const QString path = QDir(m_component.ProgramDir()).filePath(QStringLiteral("ImportWizard.hlp"));
    if (QFileInfo(path).isFile()) TWizardDialogs::OpenDocument(path);
}

void TImportWizardF::LoadTemplate(const QString& fileName)
{
    // The handler may change the component's two flags; they are copied into the setup's component
    // copy before the file is read.
    if (m_component.OnLoadTemplate) m_component.OnLoadTemplate(m_component, fileName);
    m_setup.Component.GoToLastPage = m_component.GoToLastPage;
    m_setup.Component.AutoSaveTemplate = m_component.AutoSaveTemplate;
    m_setup.LoadTemplate(fileName);
    vaccoraRememberTemplate(fileName);
    vaccoraFillRecentTemplates(RecentTemplates);
    // After the load, the template's file name and check-box values flow back to the component.
    m_component.FileName = m_setup.FileName;
    // the check boxes write back to the component
    m_component.GoToLastPage = m_setup.GoToLastPage;
    m_component.AutoSaveTemplate = m_setup.AutoSaveTemplate;
    m_setup.Component.GoToLastPage = m_setup.GoToLastPage;
    m_setup.Component.AutoSaveTemplate = m_setup.AutoSaveTemplate;
    // Page 0 first, so the controls show the template; goToLastPageIfUsable() may then jump ahead.
    showPage(0);
    LoadFromSetup();
    goToLastPageIfUsable();
}

void TImportWizardF::goToLastPageIfUsable()
{
    // The jump happens only when it is asked for and the mapping is usable. It repeats page 0's
    // preparation; on an error the wizard stays on page 0.
    if (!m_component.GoToLastPage || !m_setup.MappingUsable()) return;
    try {
        CheckFirstPage();
        TWizardKindPage* p = KindPage(m_setup.Kind);
        if (!p) return;
        p->Prepare();
        p->LoadFromSetup();
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
        return;
    }
    showPage(lastPageIndex());
}

void TImportWizardF::SaveTemplate(const QString& fileName)
{
    // If the save throws, the recent list is not updated and the caller handles the error.
    m_setup.SaveTemplate(fileName);
    vaccoraRememberTemplate(fileName);
    vaccoraFillRecentTemplates(RecentTemplates);
}

void TImportWizardF::post(int code, int value)
{
    // Without a progress window the messages are dropped.
    if (m_progress) m_progress->Post(code, value);
}

void TImportWizardF::wireEngine(TImportEngine& e)
{
    TImportWizard& c = m_component;
    // The engine is cached per kind and rewired for each run; each event first updates the
    // progress window, then calls the component's handler.
    e.OnBeforeImport = [this, &c](TImportEngine& en) {
        post(ipcState, ipsImporting);
        post(ipcTotal, en.TotalCount);
        if (c.OnBeforeImport) c.OnBeforeImport(c);
    };
    e.OnAfterImport = [this, &c](TImportEngine& en) {
        // The value tells whether the engine will show the error log.
        post(ipcFinished, en.ShowErrorLog ? 1 : 0);
        // A canceled run keeps the aborted state posted by the cancel question.
        if (!en.Canceled) post(ipcState, ipsFinished);
        c.RunCanceled = en.Canceled;
        // Both flags are set before the component's OnAfterImport, so it can tell an aborted or
        // failed run.
        c.RunFailed = en.RunFailed();
        if (c.OnAfterImport) c.OnAfterImport(c);
    };
    e.OnImportRecord = [this, &c](TImportEngine& en) {
        post(ipcRecord, en.LastAction);
        if (c.OnImportRecord) c.OnImportRecord(c);
    };
    e.OnImportError = [this, &c](TImportEngine& en) {
        logRowError(en);
        post(ipcError, 1);
        // A failed row is also reported to OnImportRecord, before OnImportError.
        if (c.OnImportRecord) c.OnImportRecord(c);
        if (c.OnImportError) c.OnImportError(c);
    };
    e.OnImportErrorAdv = [this, &c](TImportEngine& en) {
        logValueError(en);
        post(ipcValueError, 1);
        if (c.OnImportErrorAdv) c.OnImportErrorAdv(c);
    };
    e.OnNeedCommit = [this, &c](TImportEngine&) {
        post(ipcCommit, 0);
        // The component's handler gets the form, so it can read the progress counts through it.
        if (c.OnNeedCommit) c.OnNeedCommit(*this);
    };
    e.OnImportCancel = [this, &c](TImportEngine&, bool& cont) {
        // Paused stops the progress clock while the question is open.
        post(ipcState, ipsPaused);
        QWidget* parent = m_progress ? static_cast<QWidget*>(m_progress) : this;
        // Yes (the default button) aborts; the component's OnImportCancel may still change cont
        // afterwards.
        cont = !TWizardDialogs::Question(parent, TImportLocale::Text(SAbortImportCaption),
                                         TImportLocale::Text(SAbortImportQuestion), false);
        post(ipcState, cont ? ipsResumed : ipsAborted);
        if (c.OnImportCancel) c.OnImportCancel(c, cont);
    };
    // the log is shown in a window of ours once the run is over
    e.OnShowErrorLog = [this](const QString& path) { m_shownLog = path; };
    // Without a component handler the engine's hook is cleared, so wiring from an earlier run of
    // this cached engine does not stay.
    if (c.OnBeforePost)
        e.OnBeforePost = [&c](TImportEngine&, TImportRow& row, bool& accept) { c.OnBeforePost(c, row, accept); };
    else
        e.OnBeforePost = nullptr;
    if (c.OnDestinationLocate)
        e.OnDestinationLocate = [&c](TImportEngine&, const QStringList& keys, TImportRow& row, QString& fields,
                                     QVariant& values) { c.OnDestinationLocate(c, keys, row, fields, values); };
    else
        e.OnDestinationLocate = nullptr;
}

namespace {

// "<time stamp> - Line <n>: <message>" -> line and message
bool splitLogLine(const QString& text, int& line, QString& message)
{
    const qsizetype at = text.indexOf(QStringLiteral(" - Line "));
    const qsizetype colon = at < 0 ? -1 : text.indexOf(QStringLiteral(": "), at);
    if (colon < 0) return false;
    line = text.mid(at + 8, colon - at - 8).toInt();
    message = text.mid(colon + 2);
    return true;
}

// The field and value a message names ("The value "x" of field F ...").
void fieldOfMessage(const QString& message, QString& field, QString& value)
{
    // The greedy value group takes up to the last "\" of field ". For example "The value "1,5" of
    // field PRICE is not a number" gives value 1,5 and field PRICE. No match leaves both empty.
    static const QRegularExpression re(QStringLiteral("^The value \"(.*)\" of field (\\S+)"));
    const QRegularExpressionMatch m = re.match(message);
    if (m.hasMatch()) {
        value = m.captured(1);
        field = m.captured(2);
    }
}

}  // namespace

void TImportWizardF::logRowError(TImportEngine& e)
{
    // The limit covers both kinds of entries; beyond it, only the truncation flag is set.
    if (int(m_logEntries.size()) >= kLogEntryLimit) {
        m_logTruncated = true;
        return;
    }
    TImportLogEntry entry;
    entry.Line = e.LineNumber - 1;  // reporting the row moved past it
    // The entry comes from the engine's last error line; an empty list or a line without " - Line
    // " adds nothing.
    if (e.Errors().isEmpty() || !splitLogLine(e.Errors().last(), entry.Line, entry.Message)) return;
    fieldOfMessage(entry.Message, entry.Field, entry.Value);
    m_logEntries.push_back(entry);
}

void TImportWizardF::logValueError(TImportEngine& e)
{
    // the k-th value error of a row is its k-th column that does not convert
    if (e.LineNumber != m_valueErrorLine) {
        // The counter restarts with each new line; ExecuteImport() sets m_valueErrorLine to -1 so
        // a run's first line always restarts it.
        m_valueErrorLine = e.LineNumber;
        m_valueErrorsOnLine = 0;
    }
    // The counter still advances when the log is full, so counting on the line stays in step.
    const int k = m_valueErrorsOnLine++;
    if (int(m_logEntries.size()) >= kLogEntryLimit) {
        m_logTruncated = true;
        return;
    }
    // Without a dataset, no field types are known and nothing is logged.
    if (!e.DataSet) return;
    const auto& defs = e.DataSet->FieldDefs();
    TImportRow& row = e.Row();
    int seen = 0;
    for (int i = 0; i < row.Count(); ++i) {
        const TImportCol& col = row[i];
        // Columns without a valid destination field are not checked.
        if (col.DestinationIndex < 0 || col.DestinationIndex >= int(defs.size())) continue;
        QString message;
        try {
            // Converting the value again with the field's type finds out whether this column
            // fails; columns that convert are skipped.
            e.ConvertText(col.Value, defs[size_t(col.DestinationIndex)].DataType);
            continue;
        } catch (const std::exception& ex) {
            const auto* ie = dynamic_cast<const EImportError*>(&ex);
            // An EImportError gives its own Message; any other exception gives what().
            message = ie ? ie->Message : QString::fromUtf8(ex.what());
        }
        // For the second value error of a line (k = 1), the first failing column is passed and the
        // second one is logged.
        if (seen++ < k) continue;
        m_logEntries.push_back({e.LineNumber, col.Name, col.Value, message});
        return;
    }
}

bool TImportWizardF::lookBeforeWriting(TImportSetup& run)
{
    TIBTable* table = m_component.DataSet;
    // Checks run only for an open dataset destination; otherwise the run goes ahead unchecked.
    if (!table || !table->Active() || m_component.ImportDestination != qidDataSet) return true;
    TImportCheck check;
    TImportPresence presence;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The destructor restores the cursor on every way out of the block, including a throw.
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        check = vaccoraCheckImport(run, *table, &m_script);
        // Present rows are counted only for insert-all mode.
        if (run.ImportMode == qimInsertAll) presence = vaccoraCountPresentRows(run, *table, &m_script);
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
        return false;
    }
    if (!check.Clean()) {
        // Any answer other than the two handled ones stops the run.
        switch (TWizardDialogs::CheckFailed(this, check)) {
        case TImportCheckDialog::ImportAnyway:
            break;
        case TImportCheckDialog::UseSuggestedFormats:
            // Suggested formats go into both the run copy and the wizard's setup, so the formats
            // page shows them and later runs keep them.
            m_setup.Formats = run.Formats = vaccoraSuggestedFormats(check, run.Formats);
            FormatsPage->LoadFromSetup();
            break;
        default:
            return false;
        }
    }
    if (presence.KeysMapped && presence.Present > 0) {
        switch (TWizardDialogs::RowsPresent(this, presence)) {
        case TRowsPresentAnswer::Skip:
            // Skipping changes only this run's copy.
            vaccoraSkipPresentRows(run);
            break;
        case TRowsPresentAnswer::Import:
            break;
        case TRowsPresentAnswer::Cancel:
            return false;
        }
    }
    return true;
}

void TImportWizardF::ExecuteImport()
{
    if (!ExecuteButton->isEnabled() || m_importing) return;
    // On a kind page, the page must agree to be left first.
    if (m_page >= 1 && m_page <= kindPageCount() && !kindPageConfirms()) return;
    const TAllowedImport kind = m_setup.Kind;
    // Engines are created once per kind and reused by later runs.
    if (!m_engines[kind]) m_engines[kind] = vaccoraCreateImportSource(kind);
    TImportEngine* engine = m_engines[kind].get();
    if (!engine) {
        showError(ImportFmt(SSourceNotBuilt, {vaccoraImportKindCaption(kind)}));
        return;
    }
    // Set before the checks, so the buttons are disabled and confirmClose() refuses to close.
    m_importing = true;
    UpdateButtons();
    // The run works on a copy; only the formats of the check go back into m_setup.
    TImportSetup run = m_setup;
    if (!lookBeforeWriting(run)) {
        m_importing = false;
        UpdateButtons();
        return;
    }
    // Per-run state is reset only after the checks passed.
    m_lastRunFinished = false;
    m_logEntries.clear();
    m_logTruncated = false;
    m_valueErrorLine = -1;
    m_shownLog.clear();
    // The previous run's progress window is deleted first.
    delete m_progress;
    m_progress = nullptr;
    if (m_component.ShowProgress) {
        m_progress = new TImportProgressF(this);
        m_progress->Engine = engine;
        m_progress->show();
        post(ipcState, ipsPreparing);
    }
    bool ran = false;
    try {
        // If configuring, wiring or running throws, ran stays false, the progress window is hidden
        // and the message is shown.
        run.ConfigureEngine(*engine, m_component.DataSet, &m_script);
        wireEngine(*engine);
        engine->Execute();
        ran = true;
    } catch (const std::exception& e) {
        if (m_progress) m_progress->hide();
        showError(QString::fromStdString(e.what()));
    }
    // Only a complete run counts; confirmClose() then closes without asking.
    m_lastRunFinished = ran && !engine->Canceled && !engine->RunFailed();
    // The QPointer becomes null if the window is deleted while the nested loop waits.
    QPointer<TImportProgressF> progress = m_progress;
    // Without CloseAfterImport, the wizard waits here until the progress window is closed by OK or
    // by its frame.
    if (ran && progress && !m_setup.CloseAfterImport) {
        // the user confirms the result with OK
        QEventLoop loop;
        connect(progress.data(), &QDialog::finished, &loop, &QEventLoop::quit);
        // A window already confirmed or hidden ends the wait without entering the loop.
        if (progress->isVisible() && !progress->Confirmed()) loop.exec();
    }
    delete m_progress;
    m_progress = nullptr;
    // The log window opens only if the engine asked for its log to be shown during the run.
    if (!m_shownLog.isEmpty()) TWizardDialogs::ShowErrorLog(this, m_logEntries, m_shownLog, m_logTruncated);
    m_importing = false;
    UpdateButtons();
    // close() goes through closeEvent() and confirmClose(), which accepts because m_importing is
    // already false.
    if (ran && m_setup.CloseAfterImport) close();
}

bool TImportWizardF::confirmClose()
{
    // Once a close is confirmed, a later close passes without asking again.
    if (m_closeConfirmed) return true;
    // No close during a run.
    if (m_importing) return false;
    // after a finished import there is nothing to lose by closing
    if (m_component.ConfirmOnCancel && !m_lastRunFinished &&
        !TWizardDialogs::Question(this, TImportLocale::Text(SQuestionCaption), TImportLocale::Text(SQuitQuestion),
                                  true))
        return false;
    // Reached when no question was needed or it was answered Yes; the question defaults to No.
    m_closeConfirmed = true;
    // Auto-save writes to the component's template file; a failure is shown, but the close goes
    // on.
    if (m_setup.AutoSaveTemplate) {
        try {
            m_setup.SaveTemplate(m_component.TemplateFileName);
        } catch (const std::exception& e) {
            showError(QString::fromStdString(e.what()));
        }
    }
    return true;
}

void TImportWizardF::reject()
{
    // Cancel, Escape and the window frame all go through confirmClose().
    if (confirmClose()) QDialog::reject();
}

void TImportWizardF::closeEvent(QCloseEvent* e)
{
    // An ignored event keeps the wizard open.
    if (!confirmClose()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TImportWizardF::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The label now has its real width, so the template name is shortened again.
    updateTemplateLabel();
    // The component's OnShow wins over the static ShowHook; either runs once.
    const auto& hook = m_component.OnShow ? m_component.OnShow : TImportWizard::ShowHook;
    if (!m_shown && hook) {
        m_shown = true;
        QPointer<TImportWizardF> self(this);
        // Runs after the show has finished; if the form is destroyed first, the QPointer skips the
        // hook.
        QTimer::singleShot(0, this, [self, hook] {
            if (self) hook(*self);
        });
    }
}
