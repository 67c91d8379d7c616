// The wizard's looks before and after writing, offscreen against a real
// embedded database: the check of values with its suggested formats, the
// question about rows already in KU and its three answers, the error log
// as a table, closing after a finished import, the progress window that
// follows the bytes read; and pictures of the three windows (run once at
// scale 1 and once with QT_SCALE_FACTOR=2).
#include "data/DataStore.h"
#include "import/engine/ImportKind.h"
#include "import/wizard/ImportProgress.h"
#include "import/wizard/ImportWizard.h"
#include "tests/support/WizardTestSupport.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

// Each private slot is a test; init renews the database and resets the answers before every test,
// so no test sees another's rows or dialog answers.
class TestWizardChecks : public QObject {
    Q_OBJECT
private:
    TTempDatabase db {QString()};  // a new database for each test
    TDataStore* store = nullptr;
    // Every dialog the wizard raises is recorded here as "kind|text", in the order it was raised;
    // tests compare entries by position.
    QStringList asked;
    // The answer the CheckFailed hook returns; reset to ImportAnyway before each test.
    int checkAnswer = TImportCheckDialog::ImportAnyway;
    // The answer the RowsPresent hook returns; reset to Import before each test.
    TRowsPresentAnswer presentAnswer = TRowsPresentAnswer::Import;
    // Filled by the ShowErrorLog hook instead of showing the log window.
    std::vector<TImportLogEntry> logEntries;
    QString logPath;

    // A CSV template over `file`: FARMA, DATUM, DOJIVOST, DOJNICE; program formats.
    QString csvTemplate(const QString& file, bool showLog = false)
    {
        // Locators are 1-based column numbers given as text: FARMA is column 1 and DOJNICE column
        // 4.
        TImportSetup s;
        s.Kind = aiCSV;
        s.FileName = file;
        s.Current().Options.insert(QStringLiteral("Delimiter"), QStringLiteral(";"));
        // Passes over the header line each test file starts with.
        s.Current().Options.insert(QStringLiteral("SkipLines"), QStringLiteral("1"));
        s.Current().SetLocator(QStringLiteral("FARMA"), QStringLiteral("1"));
        s.Current().SetLocator(QStringLiteral("DATUM"), QStringLiteral("2"));
        s.Current().SetLocator(QStringLiteral("DOJIVOST"), QStringLiteral("3"));
        s.Current().SetLocator(QStringLiteral("DOJNICE"), QStringLiteral("4"));
        s.Formats = TImportFormats::ProgramDefaults();
        // One flag drives both writing the error log and showing it after the import.
        s.ErrorLog = showLog;
        s.ShowErrorLog = showLog;
        s.ErrorLogFileName = db.File(QStringLiteral("err.log"));
        const QString path = db.File(QStringLiteral("t.imp"));
        // Always written to t.imp, so a later call replaces the earlier template.
        s.SaveTemplate(path);
        return path;
    }
    // Writes a header plus `rows` lines with ISO dates. The day is 1 + i % 28, zero-padded: i = 0
    // and i = 28 both give 2024-01-01. DOJIVOST is 2X.5 with X = i % 10, and the cow is K followed
    // by i.
    QString isoFile(int rows)
    {
        QByteArray text("Farma;Datum;Dojivost;Dojnice\n");
        for (int i = 0; i < rows; ++i)
            text += QStringLiteral("5;2024-01-%1;2%2.5;K%3\n")
                        .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                        .arg(i % 10)
                        .arg(i)
                        .toUtf8();
        const QString path = db.File(QStringLiteral("iso.csv"));
        writeFile(path, text);
        return path;
    }
    // Counts all rows, or only those matching `where` when one is given.
    int rows(const char* where = "") { return countRows(*store, QLatin1String(where)); }
    // Runs the wizard: the template, Next, Execute; then `after` and close.
    void run(const QString& templ, const std::function<void(TImportWizardF&, ProgressConfirmer&)>& after = {})
    {
        TImportWizard w;
        program(w, db);
        // Commits through the store when the wizard asks for it, so later counts see the written
        // rows.
        w.OnNeedCommit = [this](TImportWizardF&) { store->CommitRetaining(); };
        w.OnShow = [&](TImportWizardF& f) {
            f.LoadTemplate(templ);
            f.NextButton->click();
            QCOMPARE(f.PageIndex(), 1);
            // Created before Execute and handed to `after`, which reads the progress values once
            // the import returns.
            ProgressConfirmer ok(f);
            f.ExecuteButton->click();
            if (after) after(f, ok);
            f.close();
            // If close left the window open, Cancel is pressed so that Execute returns.
            if (f.isVisible()) f.CancelButton->click();
        };
        w.Execute();
    }
    // Checks the logical size first, then names the picture by the current QT_SCALE_FACTOR, with 1
    // when it is unset.
    void shot(QWidget* w, const QString& name)
    {
        // every window fits 800 x 600 logical pixels
        QVERIFY2(w->width() <= 800 && w->height() <= 600,
                 qPrintable(QStringLiteral("%1 is %2 x %3").arg(name).arg(w->width()).arg(w->height())));
        ::shot(w, name + QStringLiteral("-x") + qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")));
    }

private slots:
    void initTestCase()
    {
        vaccoraRegisterImportSources();
        // Each hook records a prefix and the text, so one list shows which dialogs came and in
        // what order.
        TWizardDialogs::Error = [this](QWidget*, const QString& t) { asked << QStringLiteral("error|") + t; };
        TWizardDialogs::Question = [this](QWidget*, const QString& c, const QString& t, bool) {
            asked << c + QLatin1Char('|') + t;
            return true;
        };
        // The check's lines are joined with newlines; the test decides the answer through
        // checkAnswer.
        TWizardDialogs::CheckFailed = [this](QWidget*, const TImportCheck& c) {
            asked << QStringLiteral("check|") + c.Lines().join(QLatin1Char('\n'));
            return checkAnswer;
        };
        TWizardDialogs::RowsPresent = [this](QWidget*, const TImportPresence& p) {
            asked << QStringLiteral("present|") + p.Summary();
            return presentAnswer;
        };
        // Keeps the entries and the log path for the test instead of showing the window.
        TWizardDialogs::ShowErrorLog = [this](QWidget*, const std::vector<TImportLogEntry>& e, const QString& path,
                                              bool) {
            logEntries = e;
            logPath = path;
        };
    }
    void init()
    {
        asked.clear();
        logEntries.clear();
        logPath.clear();
        checkAnswer = TImportCheckDialog::ImportAnyway;
        presentAnswer = TRowsPresentAnswer::Import;
        db.Renew();
        store = &db.Store();
    }
    void cleanup() { db.CloseStore(); }

    // ISO dates under d.M.yyyy: the check asks; Cancel writes nothing and
    // closing then asks as before; the suggested formats import every date.
    void checkBeforeWriting()
    {
        const QString t = csvTemplate(isoFile(30));
        // Cancel from the check writes nothing; the close that run performs then asks the quit
        // question, hence two entries.
        checkAnswer = TImportCheckDialog::Cancel;
        run(t);
        QCOMPARE(asked.size(), 2);
        // All 30 ISO dates fail under the program's date format, and the check names yyyy-MM-dd as
        // the format that reads them all.
        QVERIFY2(asked[0].startsWith(QStringLiteral("check|Checked all 30 rows: 30 value(s) do not convert\n"
                                                    "DATUM: 30 of 30 fail with \"Wrong date format \"2024-01-01\"\"; "
                                                    "yyyy-MM-dd reads all")),
                 qPrintable(asked[0]));
        QCOMPARE(asked[1], QStringLiteral("Question|Do you want to quit?"));
        QCOMPARE(rows(), 0);

        asked.clear();
        // Taking the suggestion changes the setup's short date format before writing, which
        // `after` confirms.
        checkAnswer = TImportCheckDialog::UseSuggestedFormats;
        run(t, [&](TImportWizardF& f, ProgressConfirmer&) {
            QCOMPARE(f.Setup().Formats.ShortDateFormat, QStringLiteral("yyyy-MM-dd"));
        });
        QCOMPARE(asked.size(), 1);  // the check; closing after the finished import asks nothing
        QCOMPARE(rows("where DATUM = '1.1.2024'"), 2);  // rows 0 and 28
        // Every date converted, none stored as null.
        QCOMPARE(rows("where DATUM is null"), 0);
    }

    // Rows already in KU: skip them, import anyway, or cancel.
    void rowsAlreadyPresent()
    {
        QByteArray text("Farma;Datum;Dojivost;Dojnice\n");
        for (int i = 0; i < 6; ++i) text += QStringLiteral("5;%1.1.2024;20.5;K%2\n").arg(1 + i).arg(i).toUtf8();
        const QString file = db.File(QStringLiteral("six.csv"));
        writeFile(file, text);
        // The first run finds the store empty, so it imports all six rows without asking.
        const QString t = csvTemplate(file);
        run(t);
        QCOMPARE(rows(), 6);
        QVERIFY(asked.isEmpty());
        // two more rows in the file
        text += "5;7.1.2024;20.5;K6\n5;8.1.2024;20.5;K7\n";
        writeFile(file, text);
        // The cases run in order on the same database. Cancel leaves 6 rows; Skip adds only the 2
        // new rows (8); after that all 8 are present, so Import reports 8 of 8 and adds them all
        // again: 8 + 8 = 16.
        struct {
            TRowsPresentAnswer answer;
            int present, after;
        } cases[] = {
            {TRowsPresentAnswer::Cancel, 6, 6}, {TRowsPresentAnswer::Skip, 6, 8}, {TRowsPresentAnswer::Import, 8, 16}};
        for (const auto& c : cases) {
            asked.clear();
            presentAnswer = c.answer;
            run(t);
            // value(0) gives an empty string when nothing was asked, so a missing question fails
            // the compare instead of reading past the list.
            QCOMPARE(asked.value(0),
                     QStringLiteral("present|%1 of 8 rows (farm, test day, cow) are already in KU").arg(c.present));
            QCOMPARE(rows(), c.after);
        }
    }

    // "Show error log after import": a table of line, field and value, with the path.
    void errorLogAsATable()
    {
        const QString file = db.File(QStringLiteral("bad.csv"));
        writeFile(file,
                  "Farma;Datum;Dojivost;Dojnice\n5;1.1.2024;20.5;A\n5;2.1.2024;x;B\n5;3.1.2024;1.5;CZ12345678901234\n");
        run(csvTemplate(file, true));
        QCOMPARE(logPath, db.File(QStringLiteral("err.log")));
        QCOMPARE(int(logEntries.size()), 2);
        QCOMPARE(logEntries[0].Line, 3);
        QCOMPARE(logEntries[0].Field, QStringLiteral("DOJIVOST"));
        QCOMPARE(logEntries[0].Value, QStringLiteral("x"));
        QCOMPARE(logEntries[1].Line, 4);
        QCOMPARE(logEntries[1].Field, QStringLiteral("DOJNICE"));
        QCOMPARE(logEntries[1].Value, QStringLiteral("CZ12345678901234"));
        // The dialog is built straight from the captured entries; column 1 of its table holds the
        // field.
        TImportErrorLogDialog d(logEntries, logPath, false, nullptr);
        d.show();
        QCOMPARE(d.Table->rowCount(), 2);
        QCOMPARE(d.Table->item(0, 1)->text(), QStringLiteral("DOJIVOST"));
        QVERIFY(d.PathLabel->text().contains(logPath));
        shot(&d, QStringLiteral("error-log"));
    }

    // The bar of a text import follows the bytes read.
    void progressOfATextFile()
    {
        QByteArray text("Farma;Datum;Dojivost;Dojnice\n");
        for (int i = 0; i < 3000; ++i) text += QStringLiteral("6;%1.2.2024;20.5;K%2\n").arg(1 + i % 28).arg(i).toUtf8();
        writeFile(db.File(QStringLiteral("many.csv")), text);
        QString percent, remaining;
        int bar = 0, barMax = 0;
        // The values are read after the import has finished, so they show the final state of the
        // window.
        run(csvTemplate(db.File(QStringLiteral("many.csv"))), [&](TImportWizardF&, ProgressConfirmer& ok) {
            percent = ok.percent;
            remaining = ok.remaining;
            bar = ok.bar;
            barMax = ok.barMax;
        });
        QCOMPARE(percent, QStringLiteral("100%"));
        QCOMPARE(remaining, QStringLiteral("0:00:00"));
        // The bar runs from 0 to 1000, and a finished import leaves it full.
        QCOMPARE(barMax, 1000);
        QCOMPARE(bar, 1000);

        QCOMPARE(rows(), 3000);

        // a window mid-run: the fraction of the engine leads
        struct TFraction : TImportEngine {
            double f = 0.4;
            double ProgressFraction() const override { return f; }
            void BeginRows() override { }
            bool HasRow() override { return false; }
            bool SkipRow() override { return false; }
            void ReadRow() override { }
            TImportResult WriteRow() override { return TImportResult::Done; }
            void NextRow() override { }
            void EndRows() override { }
        } engine;
        TImportProgressF p(nullptr);
        p.Engine = &engine;
        // Importing with a total of 0 and five inserted records; the bar still follows the
        // engine's fraction.
        p.Post(ipcState, ipsImporting);
        p.Post(ipcTotal, 0);
        for (int i = 0; i < 5; ++i) p.Post(ipcRecord, ilaInserted);
        // Pending events are processed before the bar is read.
        QCoreApplication::processEvents();
        // 0.4 of a maximum of 1000 gives 400, shown as 40%.
        QCOMPARE(p.Bar->value(), 400);
        QCOMPARE(p.PercentLabel->text(), QStringLiteral("40%"));
        QVERIFY(p.Bar->isVisibleTo(&p));
        p.show();
        shot(&p, QStringLiteral("progress"));
    }

    void screenshotsOfTheQuestions()
    {
        TImportCheck check;
        check.Rows = 72;
        check.WholeSource = true;
        TImportFieldCheck f;
        f.Field = QStringLiteral("DATUM");
        // f is reused for the second field, so Checked and Failed stay 72 for DOJIVOST as well;
        // only the field, the examples and the suggestion change.
        f.Checked = f.Failed = 72;
        f.Examples = {{2, QStringLiteral("2024-01-11"), QStringLiteral("Wrong date format \"2024-01-11\"")},
                      {3, QStringLiteral("2024-01-12"), QStringLiteral("Wrong date format \"2024-01-12\"")},
                      {4, QStringLiteral("2024-01-13"), QStringLiteral("Wrong date format \"2024-01-13\"")}};
        f.Suggestion = QStringLiteral("yyyy-MM-dd");
        check.Fields.push_back(f);
        f.Field = QStringLiteral("DOJIVOST");
        f.Examples = {{2, QStringLiteral("26,5"), QStringLiteral("'26,5' is not a valid floating point value")}};
        f.Suggestion = QStringLiteral("decimal separator \",\"");
        check.Fields.push_back(f);
        TImportCheckDialog d(check, nullptr);
        d.show();
        // The button for taking suggested formats is visible because the fields carry suggestions.
        QVERIFY(d.UseFormatsButton->isVisible());
        QCOMPARE(d.Table->rowCount(), 2);
        shot(&d, QStringLiteral("check"));

        TImportPresence presence;
        presence.KeysMapped = true;
        presence.Rows = 72;
        presence.Present = 72;
        // The box is created with no parent; unique_ptr deletes it when the test ends.
        std::unique_ptr<QMessageBox> box(vaccoraRowsPresentBox(nullptr, presence));
        box->show();
        // One button for each answer: skip, import anyway, or cancel.
        QCOMPARE(box->buttons().size(), 3);
        shot(box.get(), QStringLiteral("rows-present"));
    }
};

QTEST_MAIN(TestWizardChecks)
#include "test_wizard_checks.moc"
