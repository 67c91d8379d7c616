// The import wizard on the offscreen platform against a real embedded
// database: page flow, checks, progress window, templates, CSV/XLS/TXT
// imports through the window, and screenshots of every page.
#include "app/Modules.h"
#include "app/Unit1.h"
#include "data/DataStore.h"
#include "import/common/ImportEncoding.h"
#include "import/engine/ImportIni.h"
#include "import/engine/ImportKind.h"
#include "import/sources/text/TextRecords.h"
#include "import/wizard/ImportProgress.h"
#include "import/wizard/ImportWizard.h"
#include "import/wizard/TextPages.h"
#include "import/wizard/WizardPages.h"
#include "import/wizard/XlsPage.h"
#include "import/wizard/XlsRangeEdit.h"
#include "tests/support/WizardTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace {

// Builds a path under the folder given at compile time by VACCORA_FIXTURES, so
// fixture("xls/basic.xls") is that folder, a slash, then xls/basic.xls.
QString fixture(const char* name) { return QStringLiteral(VACCORA_FIXTURES "/") + QLatin1String(name); }

}  // namespace

// Each private slot is one test; initTestCase runs once before all of them, and init and cleanup
// run around each one.
class TestWizard : public QObject {
    Q_OBJECT
private:
    TTempDatabase db {QString()};  // a new database for each test
    // Texts from the error hooks of the wizard and of the main window, cleared in init so each
    // test sees only its own.
    QStringList errors;
    // Records question hooks as "caption|text", opened documents as "open|path", error logs as
    // "log|path" and the save dialog's filter in the template test.
    QStringList questions;
    QStringList looks;  // the checks before writing that asked
    // The reply the Question hook gives; true means yes, for example yes to abort an import, and
    // init sets it back to true.
    bool answer = true;
    // Taken again in init right after Renew, so every test works on the store of its own new
    // database.
    TDataStore* store = nullptr;

    // Writes a header of four names and four data rows, two for farm 41 and two for farm 42, so a
    // full import gives 4 rows and 2 distinct farms.
    QString csv()
    {
        const QString p = db.File(QStringLiteral("farms.csv"));
        writeFile(p, "FARMA;DATUM;SB;DOJNICE\n41;5.3.2013;120;Alma\n41;5.3.2013;90;Bela\n42;6.3.2013;300;Cilka\n"
                     "42;6.3.2013;80;Dora\n");
        return p;
    }
    // qobject_cast yields null when the named control is not a combo box, and callers dereference
    // the result at once.
    static QComboBox* csvBox(TImportWizardF& f, const char* key)
    {
        return qobject_cast<QComboBox*>(f.FirstPageControl(aiCSV, QString::fromLatin1(key)));
    }
    // page 0 of a CSV import with the file, skip 1 line, columns 1-4 mapped by Auto fill
    void csvUpToPage1(TImportWizardF& f, const QString& file)
    {
        // The radio is clicked rather than the kind set directly, so the first page reacts as it
        // does for a user.
        f.KindRadio[aiCSV]->click();
        f.FileNameEdit->setText(file);
        // Next stays disabled without a delimiter, as firstPageAndButtons checks.
        csvBox(f, "Delimiter")->setCurrentText(QStringLiteral(";"));
        f.NextButton->click();
        // QCOMPARE returns only from this helper on failure; the calling test goes on and fails at
        // its next check.
        QCOMPARE(f.PageIndex(), 1);
        auto* page = static_cast<TCSVPage*>(f.KindPage(aiCSV));
        page->FirstRowNames->setChecked(false);  // the row of names is skipped as a line here
        page->Skip->setValue(1);
        // The template test later reads LAKTACE_DEN=4 from the CSV map this auto fill produces.
        page->DoAutoFill();
    }

private slots:
    // Installs every dialog hook before any wizard is built, so modal dialogs are replaced by
    // recorders that the tests read back.
    void initTestCase()
    {
        // Which kinds the first page enables depends on this registration, as firstPageAndButtons
        // checks kind by kind.
        vaccoraRegisterImportSources();
        // Error texts are recorded instead of shown, so a test can compare them exactly.
        TWizardDialogs::Error = [this](QWidget*, const QString& t) { errors << t; };
        // The caption and text are joined with '|' so one string can be compared against an
        // expected pair.
        TWizardDialogs::Question = [this](QWidget*, const QString& c, const QString& t, bool) {
            questions << c + QLatin1Char('|') + t;
            return answer;
        };
        // The help test expects exactly one "open|path" entry once the help file exists.
        TWizardDialogs::OpenDocument = [this](const QString& p) { questions << QStringLiteral("open|") + p; };
        // the looks before writing: import anyway, recorded
        TWizardDialogs::CheckFailed = [this](QWidget*, const TImportCheck& c) {
            looks << c.Lines().value(0);
            return int(TImportCheckDialog::ImportAnyway);
        };
        // Rows already present are imported anyway, and the summary goes into looks.
        TWizardDialogs::RowsPresent = [this](QWidget*, const TImportPresence& p) {
            looks << p.Summary();
            return TRowsPresentAnswer::Import;
        };
        TWizardDialogs::ShowErrorLog = [this](QWidget*, const std::vector<TImportLogEntry>&, const QString& path,
                                              bool) { questions << QStringLiteral("log|") + path; };
        // Errors raised by the main window land in the same list as the wizard's.
        TForm1::ErrorSink = [this](const QString& t) { errors << t; };
    }
    // Resets the recorders and the reply, then gives the test a new database.
    void init()
    {
        errors.clear();
        questions.clear();
        looks.clear();
        answer = true;
        // A ShowHook from an earlier test may capture that test's locals by reference, which no
        // longer exist once it returns.
        TImportWizard::ShowHook = nullptr;
        db.Renew();
        store = &db.Store();
    }
    // Paired with Renew in init: the store is closed after each test.
    void cleanup() { db.CloseStore(); }

    void componentChecks()
    {
        // Execute checks the component's properties before opening any window; each step below
        // fixes one property and expects the next message.
        TImportWizard w;
        QVERIFY_THROWS_EXCEPTION(EImportError, w.Execute());  // no dataset
        // Runs Execute again only to read the message; the check above already fails if nothing is
        // thrown.
        try {
            w.Execute();
        } catch (const EImportError& e) {
            QCOMPARE(e.Message, QStringLiteral("DataSet is not defined"));
        }
        w.DataSet = &store->IBTable1;
        // AllowedImports is a bit set with one bit per import kind; zero is refused as an empty
        // set.
        w.AllowedImports = 0;
        try {
            w.Execute();
            QFAIL("no error");
        } catch (const EImportError& e) {
            QCOMPARE(e.Message, QStringLiteral("Property AllowedImports can not contain empty set"));
        }
        // Bit aiCSV alone allows just the CSV kind.
        w.AllowedImports = 1u << aiCSV;
        // With only DataSet given, the user-defined destination is refused; only the throw is
        // checked.
        w.ImportDestination = qidUserDefined;
        QVERIFY_THROWS_EXCEPTION(EImportError, w.Execute());
        w.ImportDestination = qidDataSet;
        // AutoLoadTemplate with a file that does not exist throws, and the message carries the
        // full path.
        w.AutoLoadTemplate = true;
        w.TemplateFileName = db.File(QStringLiteral("none.imp"));
        try {
            w.Execute();
            QFAIL("no error");
        } catch (const EImportError& e) {
            QCOMPARE(e.Message, QStringLiteral("File %1 does not exist").arg(w.TemplateFileName));
        }
    }

    void firstPageAndButtons()
    {
        TImportWizard c;
        program(c, db);
        // Builds the window on the component with no parent; it is not shown here.
        TImportWizardF f(c, nullptr);
        // built kinds only; the first enabled one in the preference order
        for (int k = 0; k < kAllowedImportCount; ++k)
            QCOMPARE(f.KindRadio[k]->isEnabled(),
                     vaccoraImportKind(TAllowedImport(k)) && vaccoraWizardPageRegistered(TAllowedImport(k)));
        // These three kinds are built and registered, and XLS is the one checked first.
        QVERIFY(f.KindRadio[aiXLS]->isEnabled() && f.KindRadio[aiCSV]->isEnabled() && f.KindRadio[aiTXT]->isEnabled());
        QVERIFY(f.KindRadio[aiXLS]->isChecked());
        QCOMPARE(f.KindRadio[aiXLS]->text(), QStringLiteral("MS Excel"));
        QCOMPARE(f.windowTitle(), QStringLiteral("Import data wizard"));
        QCOMPARE(f.NextButton->text(), QStringLiteral("&Next >"));
        // No file name has been typed yet, so no button can move or run.
        QVERIFY(!f.NextButton->isEnabled() && !f.BackButton->isEnabled() && !f.ExecuteButton->isEnabled());
        // CSV options stay disabled while another kind is chosen.
        QVERIFY(!csvBox(f, "Delimiter")->isEnabled());

        // the kind's extension replaces the file's
        f.FileNameEdit->setText(db.File(QStringLiteral("a.txt")));
        // Any file name enables Next; existence and file type are checked only when Next is
        // pressed.
        QVERIFY(f.NextButton->isEnabled());
        f.KindRadio[aiCSV]->click();
        // With a.txt typed, choosing CSV swaps the extension to give a.csv, and the window title
        // follows the new name.
        QCOMPARE(f.FileNameEdit->text(), db.File(QStringLiteral("a.csv")));
        QCOMPARE(f.windowTitle(), QStringLiteral("Import data wizard - Import from a.csv"));
        QVERIFY(csvBox(f, "Delimiter")->isEnabled() && csvBox(f, "Quote")->isEnabled());
        // An empty delimiter disables Next again.
        csvBox(f, "Delimiter")->setCurrentText(QString());
        QVERIFY(!f.NextButton->isEnabled());  // CSV needs a delimiter
        csvBox(f, "Delimiter")->setCurrentText(QStringLiteral("TAB"));
        // The word TAB in the box is stored as the tab character in the kind's options.
        QCOMPARE(f.Setup().Kinds[aiCSV].Options.value(QStringLiteral("Delimiter")), QStringLiteral("\t"));

        // checks of Next, in order; the wizard stays on page 0
        struct Case {
            TAllowedImport kind;
            const char* file;
            QString error;
        };
        // These files exist with one byte each, so the cases test the file type and not existence.
        writeFile(db.File(QStringLiteral("data.XLS")), "x");
        writeFile(db.File(QStringLiteral("data.xlsx")), "x");
        writeFile(db.File(QStringLiteral("page.htm")), "x");
        // Existence is checked before type; "data.XLS" passes for XLS, so the extension check
        // ignores case; HTML accepts ".htm".
        const QList<Case> cases = {
            {aiXLS, "missing.xls",
             QStringLiteral("File %1 does not exist").arg(db.File(QStringLiteral("missing.xls")))},
            {aiXLS, "data.xlsx", QStringLiteral("Wrong file type, must be \".xls\"")},
            {aiCSV, "data.XLS", QStringLiteral("Wrong file type, must be \".csv\"")},
            {aiXLS, "data.XLS", QString()},
            {aiHTML, "page.htm", QString()},
        };
        // The cases write the kind and file name straight into Setup and call CheckFirstPage,
        // which either throws the expected message or returns for an empty one.
        c.AutoChangeExtension = false;
        for (const Case& k : cases) {
            f.Setup().Kind = k.kind;
            f.Setup().FileName = db.File(QLatin1String(k.file));
            QString got;
            try {
                f.CheckFirstPage();
            } catch (const EImportError& e) {
                got = e.Message;
            }
            QCOMPARE(got, k.error);
        }
        // a preview that cannot be read fails while the page is prepared: back on page 0
        f.ChooseKind(aiCSV);
        f.FileNameEdit->setText(csv());
        csvBox(f, "Delimiter")->setCurrentText(QStringLiteral(";"));
        // The encoding option is stored as a number; this one fails when the preview is read, so
        // Next shows one error and stays on page 0.
        f.Setup().Kinds[aiCSV].Options.insert(QStringLiteral("Encoding"), QString::number(ctArmscii8));
        errors.clear();
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 0);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QLatin1String("has no code page")), qPrintable(errors[0]));
        // Resets the encoding so the preview of the later steps can be read.
        f.Setup().Kinds[aiCSV].Options.insert(QStringLiteral("Encoding"), QStringLiteral("0"));

        // closed destination
        f.KindRadio[aiCSV]->click();
        f.FileNameEdit->setText(csv());
        // With the destination table closed, Next reports it and stays on page 0; the table is
        // opened again for the rest of the test.
        store->IBTable1.Close();
        errors.clear();
        f.NextButton->click();
        QCOMPARE(errors, QStringList {QStringLiteral("Cannot perform this operation on a closed Import Destination")});
        QCOMPARE(f.PageIndex(), 0);
        store->IBTable1.Open();

        // page flow and button states
        csvBox(f, "Delimiter")->setCurrentText(QStringLiteral(";"));
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 1);
        QCOMPARE(f.StepLabel->text(), QStringLiteral("Step 1 of 3"));
        // On page 1 nothing is mapped yet, so only Back is enabled.
        QVERIFY(f.BackButton->isEnabled() && !f.NextButton->isEnabled() && !f.ExecuteButton->isEnabled());
        auto* page = static_cast<TCSVPage*>(f.KindPage(aiCSV));
        // The four ';'-separated fields of the file give four preview columns.
        QCOMPARE(page->PreviewColumns(), 4);
        page->Fields->selectRow(7);  // SB
        // MapColumn takes a 0-based column while the stored locator is 1-based: column 2 becomes
        // "3".
        page->MapColumn(2);
        QCOMPARE(f.Setup().Kinds[aiCSV].Locator(QStringLiteral("SB")), QStringLiteral("3"));
        QVERIFY(f.NextButton->isEnabled() && f.ExecuteButton->isEnabled());
        // Clearing every map disables Execute, which needs at least one mapped field.
        page->DoClear();
        QVERIFY(!f.ExecuteButton->isEnabled());
        page->DoAutoFill();  // 11 fields, 4 columns named in the first row: by name
        QCOMPARE(f.Setup().MapLines(), (QStringList {QStringLiteral("FARMA=1"), QStringLiteral("DATUM=2"),
                                                     QStringLiteral("SB=3"), QStringLiteral("DOJNICE=4")}));
        // Pages 1 to 3 are labelled "Step n of 3"; on the last page Next is disabled while Execute
        // stays enabled.
        f.NextButton->click();
        QCOMPARE(f.StepLabel->text(), QStringLiteral("Step 2 of 3"));
        QVERIFY(f.NextButton->isEnabled() && f.ExecuteButton->isEnabled());
        f.NextButton->click();
        QCOMPARE(f.StepLabel->text(), QStringLiteral("Step 3 of 3"));
        QVERIFY(!f.NextButton->isEnabled() && f.BackButton->isEnabled() && f.ExecuteButton->isEnabled());
        // Three Backs return to page 0, where the step label is empty.
        f.BackButton->click();
        f.BackButton->click();
        f.BackButton->click();
        QCOMPARE(f.PageIndex(), 0);
        QVERIFY(f.StepLabel->text().isEmpty());

        // help opens the file beside the program only when it is there
        f.HelpButton->click();
        QVERIFY(questions.isEmpty());
        // Once ImportWizard.hlp exists in the database folder, the click opens it through the
        // OpenDocument hook.
        writeFile(db.File(QStringLiteral("ImportWizard.hlp")), "help");
        f.HelpButton->click();
        QCOMPARE(questions, QStringList {QStringLiteral("open|") + db.File(QStringLiteral("ImportWizard.hlp"))});
    }

    void formatsAndLastPage()
    {
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        TWizardFormatsPage* fp = f.FormatsPage;
        // "#160" is the decimal code of QChar(0xA0), the default thousand separator.
        QCOMPARE(fp->Thousand->text(), QStringLiteral("#160"));
        // one character, "#" and a code; anything else keeps the character
        struct Case {
            const char* typed;
            QChar stored;
            const char* shown;
        };
        // The rows depend on their order: "ab" keeps the space stored by the row before it, and ""
        // keeps the 0xA0 stored by "#160"; a space and 0xA0 are shown as codes, a comma as itself.
        const Case cases[] = {{",", QLatin1Char(','), ","},
                              {"#32", QLatin1Char(' '), "#32"},
                              {"ab", QLatin1Char(' '), "#32"},
                              {"#160", QChar(0xA0), "#160"},
                              {"", QChar(0xA0), "#160"}};
        for (const Case& k : cases) {
            fp->Thousand->setText(QString::fromLatin1(k.typed));
            // setText does not emit editingFinished, so the test emits it to make the page read
            // the box.
            emit fp->Thousand->editingFinished();
            QCOMPARE(f.Setup().Formats.ThousandSeparator, k.stored);
            QCOMPARE(fp->Thousand->text(), QString::fromLatin1(k.shown));
        }
        // field formats: generator texts that are not numbers count as 0
        fp->Fields->setCurrentRow(9);  // DOJNICE
        fp->GeneratorStep->setText(QStringLiteral("x"));
        // setText does not emit textEdited, so the page is told by hand.
        emit fp->GeneratorStep->textEdited(QStringLiteral("x"));
        fp->ConstantValue->setText(QStringLiteral("K"));
        emit fp->ConstantValue->textEdited(QStringLiteral("K"));
        const TImportFieldFormat* ff = f.Setup().FieldFormats.Find(QStringLiteral("DOJNICE"));
        QVERIFY(ff);
        // The generator step "x" is not a number and is stored as 0.
        QCOMPARE(ff->GeneratorStep, 0);
        QCOMPARE(ff->ConstantValue, QStringLiteral("K"));
        // the replacement editor refuses an empty text to find
        TReplacementEdit ed(nullptr);
        ed.accept();
        QCOMPARE(errors, QStringList {QStringLiteral("Text to find must be defined")});
        QCOMPARE(ed.result(), 0);

        TWizardLastPage* lp = f.LastPage;
        // Commit when done and import all rows are the defaults.
        QVERIFY(lp->CommitWhenDone->isChecked() && lp->ImportAll->isChecked());
        lp->ImportFirst->setChecked(true);
        lp->ImportCount->setText(QStringLiteral("5"));
        emit lp->ImportCount->editingFinished();
        QCOMPARE(f.Setup().ImportRecCount, 5);
        lp->ImportCount->setText(QStringLiteral("five"));
        emit lp->ImportCount->editingFinished();
        // A count that is not a number puts the previous count back in the box.
        QCOMPARE(lp->ImportCount->text(), QStringLiteral("5"));  // previous count back
        lp->ImportAll->setChecked(true);
        // Import all is stored as a count of 0.
        QCOMPARE(f.Setup().ImportRecCount, 0);
        lp->CommitCount->setText(QStringLiteral("x"));
        emit lp->CommitCount->editingFinished();
        // A commit count that is not a number leaves the default of 1000 in place.
        QCOMPARE(f.Setup().CommitRecCount, 1000);  // ignored
        // key columns by button and double click
        lp->Available->item(0)->setSelected(true);  // FARMA
        lp->AddKey->click();
        QCOMPARE(f.Setup().KeyColumns, QStringList {QStringLiteral("FARMA")});
        // FARMA has left the available list, so item 0 is now DATUM; a double click adds it as a
        // key.
        emit lp->Available->itemDoubleClicked(lp->Available->item(0));  // DATUM
        QCOMPARE(f.Setup().KeyColumns, (QStringList {QStringLiteral("FARMA"), QStringLiteral("DATUM")}));
        // A double click on a key removes it, leaving DATUM.
        emit lp->Keys->itemDoubleClicked(lp->Keys->item(0));
        QCOMPARE(f.Setup().KeyColumns, QStringList {QStringLiteral("DATUM")});
        lp->RemoveAllKeys->click();
        QVERIFY(f.Setup().KeyColumns.isEmpty());
        // Removing all keys puts every one of the 11 fields back in the available list.
        QCOMPARE(lp->Available->count(), 11);
        // Mode index 3 maps to qimUpdateOrInsert.
        lp->ImportMode->setCurrentIndex(3);
        QCOMPARE(f.Setup().ImportMode, qimUpdateOrInsert);
    }

    void csvImportThroughMainWindowRefreshesFarms()
    {
        const QString file = csv();
        int commits = 0;
        // Runs inside the main window's Button2 click, once the wizard window is opened; it
        // captures locals by reference, so it must not outlive this test.
        TImportWizard::ShowHook = [&](TImportWizardF& f) {
            csvUpToPage1(f, file);
            auto* page = static_cast<TCSVPage*>(f.KindPage(aiCSV));
            // FARMA, DATUM, SB = 3, DOJNICE = 4
            page->DoClear();
            // Only one selectRow comes before the first two MapColumn calls, and the result stated
            // above has both FARMA and DATUM mapped.
            page->Fields->selectRow(0);
            page->MapColumn(0);
            page->MapColumn(1);
            page->Fields->selectRow(7);
            page->MapColumn(2);
            page->Fields->selectRow(9);
            page->MapColumn(3);
            // ok.status is read after the run and holds the progress window's final status,
            // "Finished" here.
            ProgressConfirmer ok(f);
            f.ExecuteButton->click();  // from page 1: the values as loaded
            QCOMPARE(ok.status, QStringLiteral("Finished"));
            // Rows are counted while the wizard is still open, so they are already written before
            // it closes.
            commits = countRows(*store);
            f.CancelButton->click();
        };
        TForm1 form(*store, nullptr, vaccoraImportModule());
        form.show();
        // The database is new, so the farm list starts empty.
        QCOMPARE(form.DBLookupListBox1->count(), 0);
        // The hook runs during this click, so by the time it returns the import has been done and
        // the wizard closed.
        form.Button2->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(commits, 4);
        // The four rows cover two farms, 41 and 42, listed in that order.
        QCOMPARE(form.DBLookupListBox1->count(), 2);
        QCOMPARE(form.DBLookupListBox1->item(0)->text(), QStringLiteral("41"));
        // after a finished import the wizard closes without asking
        QCOMPARE(questions, QStringList {});
        // durable at once: another connection sees the rows
        TDataStore other(db.Path());
        other.Open();
        QCOMPARE(countRows(other, QStringLiteral("where DOJNICE = 'Cilka' and SB = 300")), 1);
        other.Close();

        // a wizard closed without an import does not refresh
        store->IBQuery2.Close();
        TImportWizard::ShowHook = [](TImportWizardF& f) { f.CancelButton->click(); };
        form.Button2->click();
        QVERIFY(!store->IBQuery2.Active());
    }

    void progressCountersCancelAndAbort()
    {
        const QString file = csv();
        TImportWizard c;
        program(c, db);
        // Only 3 of the 4 CSV rows are imported on the first run, followed by one commit.
        c.ImportRecCount = 3;  // taken from the component on Execute from page 1
        int records = 0, afterImports = 0, commits = 0;
        QStringList status;
        c.OnImportRecord = [&](TImportWizard&) { ++records; };
        c.OnAfterImport = [&](TImportWizard&) { ++afterImports; };
        c.OnNeedCommit = [&](TImportWizardF&) { ++commits; };
        // Runs when Execute shows the window, and drives two runs in that same window.
        c.OnShow = [&](TImportWizardF& f) {
            csvUpToPage1(f, file);
            {
                ProgressConfirmer ok(f);
                f.ExecuteButton->click();
                status << ok.status;
            }
            QCOMPARE(records, 3);
            QCOMPARE(commits, 1);
            // second run in the same window, cancelled after the first row
            f.Setup().ImportRecCount = 0;
            // Replaces the record handler while the window is open: every record now presses the
            // progress window's button, which is Cancel while importing.
            c.OnImportRecord = [&](TImportWizard&) {
                if (f.Progress()) f.Progress()->Button->click();  // Cancel
            };
            // The abort question is answered yes, so the run stops with status "Aborted" after one
            // row.
            answer = true;  // yes, abort
            {
                ProgressConfirmer ok(f);
                f.ExecuteButton->click();
                status << ok.status;
            }
            QCOMPARE(questions.last(), QStringLiteral("Are you sure...|Are you sure you want to abort import?"));
            answer = false;
            // Closing the wizard asks a question too; answer false keeps it open.
            f.CancelButton->click();  // No: stays open
            QVERIFY(f.isVisible());
            // The CSV map is still in place after both runs.
            QCOMPARE(f.Setup().Kinds[aiCSV].Locator(QStringLiteral("FARMA")), QStringLiteral("1"));
            answer = true;
            f.CancelButton->click();
        };
        c.Execute();
        QCOMPARE(status, (QStringList {QStringLiteral("Finished"), QStringLiteral("Aborted")}));
        // OnAfterImport fires for the aborted run as well, giving 2.
        QCOMPARE(afterImports, 2);
        // 3 rows from the first run and 1 from the aborted run give 4.
        QCOMPARE(countRows(*store), 4);  // 3 + 1 before the abort
        QCOMPARE(commits, 1);  // the aborted run asks for no commit

        // the window's counters, driven by its messages
        TImportProgressF p(nullptr);
        p.Post(ipcState, ipsImporting);
        p.Post(ipcTotal, 4);
        p.Post(ipcRecord, ilaInserted);
        p.Post(ipcRecord, ilaEdited);
        p.Post(ipcError, 1);
        p.Post(ipcValueError, 1);
        p.Post(ipcCommit, 0);
        // With a total of 4, three processed gives 3/4 = 75%.
        QCOMPARE(p.ProcessedLabel->text(), QStringLiteral("3"));
        QCOMPARE(p.ErrorsLabel->text(), QStringLiteral("2"));
        QCOMPARE(p.CommittedLabel->text(), QStringLiteral("2"));
        QCOMPARE(p.PercentLabel->text(), QStringLiteral("75%"));
        QVERIFY(p.Bar->isVisibleTo(&p));
        p.Post(ipcState, ipsPaused);
        QCOMPARE(p.StatusLabel->text(), QStringLiteral("Paused"));
        // The elapsed time is read once the window is paused; 50 ms later it must be unchanged.
        const qint64 paused = p.ElapsedMs();
        QTest::qWait(50);
        QCOMPARE(p.ElapsedMs(), paused);  // no time runs while paused
        // The finished message turns the button into OK and changes the title.
        p.Post(ipcFinished, 0);
        QCOMPARE(p.Button->text(), QStringLiteral("OK"));
        QCOMPARE(p.windowTitle(), QStringLiteral("Import finished"));
    }

    void templateRoundTrip()
    {
        const QString file = csv();
        const QString tpl = db.File(QStringLiteral("t.imp"));
        TImportWizard c;
        program(c, db);
        // Stands in for the save dialog: it records the filter and always returns the template
        // path.
        TWizardDialogs::SaveFile = [&](QWidget*, const QString& filter, const QString&) {
            questions << filter;
            return tpl;
        };
        {
            TImportWizardF f(c, nullptr);
            csvUpToPage1(f, file);
            f.FormatsPage->Fields->setCurrentRow(9);
            // Adds one replacement straight to DOJNICE's field format.
            f.FormatsPage->CurrentFormat().Replacements.push_back({QStringLiteral("a"), QStringLiteral("b"), true});
            f.GoToLastPageBox->setChecked(true);
            QVERIFY(c.GoToLastPage);  // written back at once
            f.LastPage->SaveTemplateButton->click();
        }
        // The filter is a chain of description and pattern pairs separated by '|'.
        QCOMPARE(questions.last(), QStringLiteral("Import template files (*.imp)| *.imp|All files (*.*)|*.*"));
        TImportIniFile ini(tpl);
        // The separator is saved as its code, "#160".
        QCOMPARE(ini.ReadString(QStringLiteral("BASE_FORMATS"), QStringLiteral("ThousandSeparator"), QString()),
                 QStringLiteral("#160"));
        // LAKTACE_DEN=4 comes from the auto fill in csvUpToPage1.
        QCOMPARE(ini.ReadString(QStringLiteral("CSV_MAP"), QStringLiteral("LAKTACE_DEN"), QString()),
                 QStringLiteral("4"));
        // Replacements are saved in one section per field and index, so the first replacement of
        // DOJNICE is section REPLACEMENTS_DOJNICE_0.
        QVERIFY(ini.SectionExists(QStringLiteral("REPLACEMENTS_DOJNICE_0")));

        // loaded automatically on open; a usable map jumps to the last page
        TImportWizard d;
        program(d, db);
        d.AutoLoadTemplate = true;
        d.TemplateFileName = tpl;
        // The component's own comma is overridden by the template's 0xA0 once the window loads it.
        d.Formats.ThousandSeparator = QLatin1Char(',');
        QString loaded;
        d.OnLoadTemplate = [&](TImportWizard&, const QString& n) { loaded = n; };
        // Building the window loads the template, reports its name through OnLoadTemplate and
        // restores kind, file and page.
        TImportWizardF g(d, nullptr);
        QCOMPARE(loaded, tpl);
        QCOMPARE(g.Setup().Formats.ThousandSeparator, QChar(0xA0));
        QCOMPARE(g.FormatsPage->Thousand->text(), QStringLiteral("#160"));
        QCOMPARE(g.Setup().Kind, aiCSV);
        QVERIFY(g.KindRadio[aiCSV]->isChecked());
        QCOMPARE(g.FileNameEdit->text(), file);
        // The template has a usable map and GoToLastPage was saved as true, so the window opens on
        // page 3.
        QCOMPARE(g.PageIndex(), 3);
        QVERIFY(d.GoToLastPage);
        QCOMPARE(g.Setup().FieldFormats.Find(QStringLiteral("DOJNICE"))->Replacements.size(), size_t(1));
        // loading the template again does not duplicate the replacement
        g.LoadTemplate(tpl);
        QCOMPARE(g.Setup().FieldFormats.Find(QStringLiteral("DOJNICE"))->Replacements.size(), size_t(1));

        // a template whose map is empty stays on the first page
        {
            // A setup with a kind and file but no map is saved to a separate template.
            TImportSetup empty;
            empty.Kind = aiCSV;
            empty.FileName = file;
            empty.SaveTemplate(db.File(QStringLiteral("empty.imp")));
        }
        // A template with an empty map leaves the window on page 0; loading the full one again
        // returns to page 3.
        g.LoadTemplate(db.File(QStringLiteral("empty.imp")));
        QCOMPARE(g.PageIndex(), 0);
        g.LoadTemplate(tpl);
        QCOMPARE(g.PageIndex(), 3);

        // saved automatically on close when the box is ticked
        g.AutoSaveTemplateBox->setChecked(true);
        g.Setup().Kinds[aiCSV].SetLocator(QStringLiteral("SB"), QStringLiteral("3"));
        g.CancelButton->click();
        TImportIniFile again(tpl);
        QCOMPARE(again.ReadString(QStringLiteral("CSV_MAP"), QStringLiteral("SB"), QString()), QStringLiteral("3"));
    }

    void xlsMapsAndRangeEditor()
    {
        TImportWizard c;
        program(c, db);
        // The refresh after the import is what makes IBQuery2 list the farms checked at the end.
        c.OnAfterImport = [this](TImportWizard&) { store->RefreshAfterImport(); };
        TImportWizardF f(c, nullptr);
        // XLS is the kind checked first, so no radio click is needed.
        f.FileNameEdit->setText(fixture("xls/basic.xls"));
        f.NextButton->click();
        // On failure the message shows every recorded error.
        QVERIFY2(f.PageIndex() == 1, qPrintable(errors.join(QLatin1Char('|'))));
        auto* page = static_cast<TXLSPage*>(f.KindPage(aiXLS));
        QCOMPARE(page->SheetNames, (QStringList {QStringLiteral("Data"), QStringLiteral("Second")}));
        // Grids are indexed by sheet, then 0-based row and column, so item(1, 0) is cell A2 of
        // Data.
        QCOMPARE(page->Grids[0]->item(1, 0)->text(), QStringLiteral("3"));
        page->Fields->selectRow(0);  // FARMA
        // Ctrl adds cells (joined), Shift adds the run from the anchor
        page->CellClicked(0, 1, 0, Qt::ControlModifier);
        page->CellClicked(0, 2, 0, Qt::ControlModifier);
        QCOMPARE(f.Setup().Kinds[aiXLS].Locator(QStringLiteral("FARMA")), QStringLiteral("[DATA]A2-A3;"));
        // Shift extends from the anchor A2 down to A4, replacing A2-A3 with A2-A4.
        page->CellClicked(0, 3, 0, Qt::ShiftModifier);
        QCOMPARE(f.Setup().Kinds[aiXLS].Locator(QStringLiteral("FARMA")), QStringLiteral("[DATA]A2-A4;"));
        const TMapRow::TOutline o = page->CurrentMap().Outline(QStringLiteral("Data"), 1, 3, 1);
        QVERIFY(o.Top && o.Bottom && !o.Left && !o.Right);
        // Ctrl on a cell already mapped splits the range around it, leaving A2 and A4.
        page->CellClicked(0, 2, 0, Qt::ControlModifier);  // removes A3
        QCOMPARE(f.Setup().Kinds[aiXLS].Locator(QStringLiteral("FARMA")), QStringLiteral("[DATA]A2;[DATA]A4;"));
        // The range keeps the order of the clicks: A4 first, then A3, giving A4-A3.
        page->CellClicked(0, 2, 0, Qt::ControlModifier);  // back, joined to its neighbour before it in the list
        QCOMPARE(f.Setup().Kinds[aiXLS].Locator(QStringLiteral("FARMA")), QStringLiteral("[DATA]A2;[DATA]A4-A3;"));
        // Removes the second range, A4-A3, so only A2 stays before the next clicks rebuild A2-A4.
        page->DeleteRange(1);
        page->CellClicked(0, 1, 0, Qt::NoModifier);
        page->CellClicked(0, 3, 0, Qt::ShiftModifier);
        QCOMPARE(f.Setup().Kinds[aiXLS].Locator(QStringLiteral("FARMA")), QStringLiteral("[DATA]A2-A4;"));
        errors.clear();
        // B2 to C4 spans two columns and three rows and is refused; the earlier A2-A4 map stays,
        // so Execute is still enabled.
        page->CellClicked(0, 1, 1, Qt::NoModifier);
        page->CellClicked(0, 3, 2, Qt::ShiftModifier);  // a block is refused
        QCOMPARE(errors, QStringList {QStringLiteral("Range B2-C4 is fail. It must be COL or ROW")});
        QVERIFY(f.ExecuteButton->isEnabled());

        // the range editor: DATUM = B2-B4 of sheet Data by name
        page->Fields->selectRow(1);
        // Stands in for the modal editor: fills the boxes, and its return value decides whether
        // the range is stored.
        page->RunRangeEditor = [](TfmXLSRangeEdit& d) {
            d.TypeCol->setChecked(true);
            // The lower-case b is accepted and written as column B.
            d.TypeEdit->setText(QStringLiteral("b"));
            d.StartSet->setChecked(true);
            d.StartEdit->setText(QStringLiteral("2"));
            d.FinishSet->setChecked(true);
            d.FinishEdit->setText(QStringLiteral("4"));
            d.CustomSheet->setChecked(true);
            d.BySheetName->setChecked(true);
            d.SheetName->setCurrentText(QStringLiteral("Data"));
            return d.Validate();
        };
        // EditRange(-1) adds a new range to the selected field, DATUM, which had none.
        page->EditRange(-1);
        QCOMPARE(f.Setup().Kinds[aiXLS].Locator(QStringLiteral("DATUM")), QStringLiteral("[DATA]B2-B4;"));

        // validation messages, box by box
        struct Case {
            int type;
            const char* box;
            const char* start;
            const char* sheet;
            QString error;
        };
        // Type 0 is a column, 1 a row and 2 a cell; IW is 9*26+23 = 257, one past IV at 256; sheet
        // positions count from 1, so the ? in "a?b" is at 3.
        const QList<Case> cases = {
            {0, "", nullptr, nullptr, QStringLiteral("Col is empty")},
            {0, "A1", nullptr, nullptr, QStringLiteral("So long col definition")},
            {0, "1", nullptr, nullptr, QStringLiteral("Letter expected but 1 found (position 1)")},
            {0, "IW", nullptr, nullptr, QStringLiteral("Column 257 is out of range [A..IV]")},
            {0, "B", "x", nullptr, QStringLiteral("Number expected but x found (position 1)")},
            {0, "B", "0", nullptr, QStringLiteral("Row 0 is out of range [1..65536]")},
            {1, "", nullptr, nullptr, QStringLiteral("Row is empty")},
            {1, "3x", nullptr, nullptr, QStringLiteral("So long row definition")},
            {2, "", nullptr, nullptr, QStringLiteral("Cell is empty")},
            {2, "A1B", nullptr, nullptr, QStringLiteral("So long cell definition")},
            {2, "A1", nullptr, "", QStringLiteral("Sheet is empty")},
            {2, "A1", nullptr, "a?b", QStringLiteral("Illegal char ? in sheet name at position 3")},
            {2, "C7", nullptr, "Second", QString()},
        };
        for (const Case& k : cases) {
            TfmXLSRangeEdit d(nullptr, page->SheetNames);
            (k.type == 0 ? d.TypeCol : k.type == 1 ? d.TypeRow : d.TypeCell)->setChecked(true);
            d.TypeEdit->setText(QString::fromLatin1(k.box));
            if (k.start) {
                d.StartSet->setChecked(true);
                d.StartEdit->setText(QString::fromLatin1(k.start));
            }
            if (k.sheet) {
                d.CustomSheet->setChecked(true);
                d.BySheetName->setChecked(true);
                d.SheetName->setCurrentText(QString::fromLatin1(k.sheet));
            }
            errors.clear();
            const bool ok = d.Validate();
            QCOMPARE(ok, k.error.isEmpty());
            QCOMPARE(d.LastError(), k.error);
            // A valid range picked by sheet name is written with that name in capitals.
            if (ok) QCOMPARE(d.Range().Text(), QStringLiteral("[SECOND]C7;"));
        }

        // the import through the wizard: three records of sheet Data
        ProgressConfirmer ok(f);
        f.ExecuteButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(ok.status, QStringLiteral("Finished"));
        QCOMPARE(countRows(*store, QStringLiteral("where FARMA = 7 and DATUM = '31.1.2013'")), 1);
        QCOMPARE(countRows(*store), 3);
        // the refresh after the import lists the new farms
        QCOMPARE(store->IBQuery2.RecordCount(), 2);
        QCOMPARE(store->IBQuery2.Row(1)[0].toInt(), 7);
    }

    void fixedWidthRuler()
    {
        const QString file = db.File(QStringLiteral("cows.txt"));
        // The header holds a tab, and the data lines put FARMA in characters 0 to 1 and SB in
        // characters 4 to 7.
        writeFile(file, "FA\tSB  COW\n51  120 K1\n52  80  K22\n");
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        f.KindRadio[aiTXT]->click();
        f.FileNameEdit->setText(file);
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 1);
        auto* page = static_cast<TTXTPage*>(f.KindPage(aiTXT));
        // tabs expanded as the source expands them
        QCOMPARE(page->Ruler->Lines.value(0), vaccoraExpandTabs(u"FA\tSB  COW"));
        QVERIFY(!page->Ruler->Lines.value(0).contains(QLatin1Char('\t')));
        // Skip counts the header as an ordinary line here, so only the two data lines are
        // imported.
        page->FirstRowNames->setChecked(false);  // the row of names is skipped as a line here
        page->Skip->setValue(1);
        page->Fields->selectRow(0);
        // Pixel positions on the ruler are derived from the width of one character.
        const int cw = page->Ruler->charWidth();
        // drag across the first two characters
        QTest::mousePress(page->Ruler, Qt::LeftButton, {}, QPoint(cw / 2, 30));
        // The move is sent as an event so that it carries the held left button.
        QMouseEvent move(QEvent::MouseMove, QPointF(cw + cw / 2, 30), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(page->Ruler, &move);
        QTest::mouseRelease(page->Ruler, Qt::LeftButton, {}, QPoint(cw + cw / 2, 30));
        QCOMPARE(f.Setup().Kinds[aiTXT].Locator(QStringLiteral("FARMA")), QStringLiteral("0;2"));
        page->Fields->selectRow(7);
        // Start 4 with length 4 reads "120 " and "80  "; with auto trim on, these become 120 and
        // 80.
        page->MapSpan(4, 4);  // SB: characters 5 to 8
        QVERIFY(f.ExecuteButton->isEnabled());
        f.LastPage->AutoTrimValue->setChecked(true);
        ProgressConfirmer ok(f);
        f.ExecuteButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(countRows(*store, QStringLiteral("where FARMA = 52 and SB = 80")), 1);
        QCOMPARE(countRows(*store), 2);
    }

    void screenshots()
    {
        // The test runs only when the environment variable is set.
        if (qEnvironmentVariableIsEmpty("VACCORA_SCREENSHOTS")) QSKIP("no screenshot folder");
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        f.show();
        shot(&f, QStringLiteral("0_first_page"));
        csvUpToPage1(f, csv());
        shot(&f, QStringLiteral("1_csv_page"));
        f.NextButton->click();
        shot(&f, QStringLiteral("2_formats_base"));
        f.FormatsPage->Tabs->setCurrentIndex(1);
        shot(&f, QStringLiteral("2_formats_data"));
        f.NextButton->click();
        shot(&f, QStringLiteral("3_last_commit"));
        f.LastPage->Tabs->setCurrentIndex(1);
        shot(&f, QStringLiteral("3_last_advanced"));
        // Three Backs return from the last page to page 0.
        for (int i = 0; i < 3; ++i) f.BackButton->click();
        f.KindRadio[aiXLS]->click();
        f.FileNameEdit->setText(fixture("xls/basic.xls"));
        f.NextButton->click();
        auto* xls = static_cast<TXLSPage*>(f.KindPage(aiXLS));
        xls->Fields->selectRow(0);
        xls->CellClicked(0, 1, 0, Qt::NoModifier);
        xls->CellClicked(0, 3, 0, Qt::ShiftModifier);
        // Ctrl adds C2, which is not next to A2-A4, so the page shows more than one range.
        xls->CellClicked(0, 1, 2, Qt::ControlModifier);
        shot(&f, QStringLiteral("1_xls_page"));
        // The editor is opened on the first range of the current map.
        TfmXLSRangeEdit d(&f, xls->SheetNames);
        d.SetRange(xls->CurrentMap().Ranges[0]);
        d.show();
        shot(&d, QStringLiteral("4_range_editor"));
        f.BackButton->click();
        const QString txt = db.File(QStringLiteral("s.txt"));
        // Tabs and spaces are mixed so the ruler shows expanded tabs.
        writeFile(txt, "FARMA SB  COW\n51\t120 K1\n52   80 K22\n");
        f.KindRadio[aiTXT]->click();
        f.FileNameEdit->setText(txt);
        f.NextButton->click();
        auto* tp = static_cast<TTXTPage*>(f.KindPage(aiTXT));
        tp->Fields->selectRow(0);
        tp->MapSpan(0, 2);
        tp->MapSpan(4, 4);
        shot(&f, QStringLiteral("1_txt_page"));
        // The progress window is posted 5 records of 8 and one error to show a run midway.
        TImportProgressF p(nullptr);
        p.show();
        p.Post(ipcState, ipsImporting);
        p.Post(ipcTotal, 8);
        for (int i = 0; i < 5; ++i) p.Post(ipcRecord, ilaInserted);
        p.Post(ipcError, 1);
        shot(&p, QStringLiteral("5_progress"));
    }
};

// Creates the application and runs every private slot; the moc include is needed because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestWizard)
#include "test_wizard.moc"
