// The XLSX, ODS, DOCX and ODT pages of the import wizard on the offscreen
// platform against a real embedded database: each kind's page maps the
// three test-day records by clicks, imports them into KU, saves a template
// that `vaccora import` runs to the same rows; the ODT page asks before it
// leaves a complex table; screenshots of the four pages. The XLSX page is
// the XLS one (cell ranges, range editor).
#include "data/DataStore.h"
#include "import/engine/ImportIni.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "import/sources/spreadsheet/XlsMap.h"
#include "import/wizard/ImportProgress.h"
#include "import/wizard/ImportWizard.h"
#include "import/wizard/XlsPage.h"
#include "import/wizard/XlsRangeEdit.h"
#include "import/wizard/ZipDocPages.h"
#include "tests/support/WizardTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QtTest>

namespace {

// Builds the path of a test input under the VACCORA_FIXTURES directory, which is fixed when the
// test is compiled; the name is appended as Latin-1 text.
QString fixture(const char* name) { return QStringLiteral(VACCORA_FIXTURES "/") + QLatin1String(name); }

// Reads the KU table of the database file into one comparable string: each row becomes
// FARMA|DATUM|DOJIVOST|DOJNICE, with the date in ISO form, and rows are joined by newlines in
// DATUM order. An empty table gives an empty string.
QString kuRows(const QString& db)
{
    TDataStore s(db);
    s.Open();
    TIBQuery q(s.IBDatabase1, s.IBTransaction1);
    q.SQL << QStringLiteral("select FARMA, DATUM, DOJIVOST, DOJNICE from KU order by DATUM");
    q.Open();
    QStringList out;
    for (q.First(); !q.Eof(); q.Next())
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(q.Value(0).toString(), q.Value(1).toDate().toString(Qt::ISODate), q.Value(2).toString(),
                        q.Value(3).toString());
    return out.join(u'\n');
}

// The three rows every import must leave, in DATUM order. For example, the first record has FARMA
// 12, date 2013-01-31, DOJIVOST 30 and DOJNICE Cilka. The non-ASCII name in the last row also
// checks that text survives decoding through each source kind.
const QString kExpected = QStringLiteral("12|2013-01-31|30|Cilka\n3|2023-03-15|21.5|Alma\n3|2023-03-16|19.25|Běla");

}  // namespace

class TestZipDocPages : public QObject {
    Q_OBJECT
private:
    TTempDatabase db {QString()};  // a new database for each import
    // The dialog hooks installed in initTestCase record each error and question text here instead
    // of showing a dialog. answer is what the question hook returns, so a test chooses Yes or No
    // before the click that asks.
    QStringList errors, questions;
    bool answer = true;

    // The wizard up to the kind's page with the file chosen.
    TWizardKindPage* kindPage(TImportWizardF& f, TAllowedImport kind, const char* file)
    {
        // Picks the kind and file on the first page and presses Next. The page is returned only if
        // the wizard really moved to index 1; a file that fails to open gives nullptr, and its
        // message is then in errors.
        f.KindRadio[kind]->click();
        f.FileNameEdit->setText(fixture(file));
        f.NextButton->click();
        return f.PageIndex() == 1 ? f.KindPage(kind) : nullptr;
    }
    TZipDocPage* toPage(TImportWizardF& f, TAllowedImport kind, const char* file)
    {
        // The cast is not checked, so callers must pass a kind whose page is a TZipDocPage.
        return static_cast<TZipDocPage*>(kindPage(f, kind, file));
    }
    TXLSPage* toXlsxPage(TImportWizardF& f, const char* file)
    {
        return static_cast<TXLSPage*>(kindPage(f, aiXlsx, file));
    }
    // Text of a cell (0-based) of the grid of the XLSX page's shown sheet.
    static QString gridText(TXLSPage* page, int row, int col)
    {
        // Reads from the grid of the sheet currently shown, not always sheet 0. A cell without an
        // item gives an empty string, so empty cells compare equal to QString().
        const QTableWidgetItem* item = page->Grids.at(size_t(page->Sheets->currentIndex()))->item(row, col);
        return item ? item->text() : QString();
    }
    void execute(TImportWizardF& f)
    {
        // ok is created before the click and destroyed after it returns, so it covers the whole
        // execute run started by the button.
        ProgressConfirmer ok(f);
        f.ExecuteButton->click();
    }

private slots:
    void initTestCase()
    {
        // Runs once for the test case. Registering the sources must come before any wizard opens a
        // file. The hooks keep every test unattended on the offscreen platform.
        vaccoraRegisterImportSources();
        TWizardDialogs::Error = [this](QWidget*, const QString& t) { errors << t; };
        TWizardDialogs::Question = [this](QWidget*, const QString&, const QString& t, bool) {
            questions << t;
            return answer;
        };
    }
    // Runs before each test function and each data row, so texts and answers from an earlier case
    // never leak into the next one.
    void init()
    {
        errors.clear();
        questions.clear();
        answer = true;
    }

    void eachKindImportsAndItsTemplateRepeatsIt_data()
    {
        // kind is stored as an int because it travels through QFETCH. picture is the name of the
        // screenshot taken of the mapped page.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("picture");
        QTest::newRow("xlsx") << int(aiXlsx) << QStringLiteral("xlsx/ku_records.xlsx") << QStringLiteral("1_xlsx_page");
        QTest::newRow("ods") << int(aiODS) << QStringLiteral("ods/ku_records.ods") << QStringLiteral("1_ods_page");
        QTest::newRow("docx") << int(aiDocx) << QStringLiteral("docx/ku_records.docx") << QStringLiteral("1_docx_page");
        QTest::newRow("odt") << int(aiODT) << QStringLiteral("odt/ku_records.odt") << QStringLiteral("1_odt_page");
    }
    void eachKindImportsAndItsTemplateRepeatsIt()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QString, picture);
        db.Renew();
        TImportWizard w;
        program(w, db);
        // The template name carries the kind's number, so the four data rows do not overwrite each
        // other's templates.
        const QString templ = db.File(QStringLiteral("%1.imp").arg(kind));
        bool ran = false;
        // The whole script runs inside the shown wizard. A failing QVERIFY there returns only from
        // the lambda, so ran proves afterwards that the script was reached at all.
        w.OnShow = [&](TImportWizardF& f) {
            ran = true;
            TWizardKindPage* kindPage = this->kindPage(f, TAllowedImport(kind), file.toUtf8().constData());
            QVERIFY2(kindPage, qPrintable(errors.join(u'\n')));
            const QStringList fields {QStringLiteral("FARMA"), QStringLiteral("DATUM"), QStringLiteral("DOJIVOST"),
                                      QStringLiteral("DOJNICE")};
            if (kind == aiXlsx) {
                // the cells of rows 2-4 of each column, by a click and a Shift click
                auto* x = static_cast<TXLSPage*>(kindPage);
                // CellClicked takes the sheet, the zero-based row and column, and the modifier.
                // Rows 1 and 3 are sheet rows 2 and 4, and column i gets the letter after i. For
                // DATUM, i is 1, so the field maps to B2-B4, as the next check expects.
                for (int i = 0; i < 4; ++i) {
                    // Selecting the field's row in destination order tells the page which field
                    // the following clicks map.
                    x->Fields->selectRow(f.DestinationFields().indexOf(fields[i]));
                    x->CellClicked(0, 1, i, Qt::NoModifier);
                    x->CellClicked(0, 3, i, Qt::ShiftModifier);
                }
                QCOMPARE(f.Setup().Kinds[aiXlsx].Locator(QStringLiteral("DATUM")), QStringLiteral("[Records]B2-B4;"));
                // Zero-based row 1, column 3 is cell D2, the first data row's DOJNICE.
                QCOMPARE(gridText(x, 1, 3), QStringLiteral("Alma"));
            } else {
                auto* page = static_cast<TZipDocPage*>(kindPage);
                QVERIFY(page->SourceCount() >= 1);
                for (int i = 0; i < 4; ++i) {
                    const int row = f.DestinationFields().indexOf(fields[i]);
                    QVERIFY(row >= 0);
                    page->Fields->selectRow(row);
                    // Maps the selected field to preview column i, so the four fields take columns
                    // 0 to 3 in the file's order.
                    page->MapColumn(i);
                }
                if (kind == aiODT)
                    page->Option1->setChecked(true);  // the first row is the header
                else if (kind == aiODS) {
                    // the first row has the field names: Auto fill by them gives the same map
                    const auto clicked = f.Setup().Kinds[aiODS].Map;
                    page->Option2->setChecked(true);
                    page->AutoFillButton->click();
                    QCOMPARE(f.Setup().Kinds[aiODS].Map, clicked);
                } else
                    page->Skip->setValue(1);
                // This is the same cell as in the XLSX case, which shows that each kind's header
                // handling leaves the first data record in preview row 1.
                QCOMPARE(page->PreviewText(1, 3), QStringLiteral("Alma"));
            }
            // The page must fit in an 800 by 600 screen.
            QVERIFY(f.minimumSizeHint().width() <= 800 && f.minimumSizeHint().height() <= 600);
            shot(&f, picture);
            execute(f);
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
            // The template is saved after the import, so it holds the same map and options that
            // produced the rows. Closing the form ends w.Execute.
            f.SaveTemplate(templ);
            f.close();
        };
        w.Execute();
        QVERIFY(ran);
        // The wizard's store is closed first, so kuRows can open the file on its own.
        db.CloseStore();
        QCOMPARE(kuRows(db.Path()), kExpected);

        // the saved template repeats the import through the command line
        const QString db2 = db.Renew();
        QProcess p;
        p.setWorkingDirectory(db.Folder());
        // Runs the program binary on an empty database with the saved template. It gets a
        // two-minute limit, and its standard error becomes the failure message.
        p.start(QStringLiteral(VACCORA_BINARY),
                {QStringLiteral("--database"), db2, QStringLiteral("import"), QStringLiteral("--template"), templ});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(kuRows(db2), kExpected);
    }

    void optionsReloadThePreview()
    {
        db.Renew();
        TImportWizard w;
        // This test sets the data set and program directory directly instead of calling program.
        w.DataSet = &db.Store().IBTable1;
        w.ProgramDirectory = db.Folder();
        w.OnShow = [&](TImportWizardF& f) {
            TXLSPage* x = toXlsxPage(f, "xlsx/openpyxl_values.xlsx");
            QVERIFY(x);
            // Only the two visible sheets are listed until hidden sheets are loaded; checking the
            // box reloads the file, which then shows three.
            QCOMPARE(x->SheetNames.size(), 2);
            x->LoadHiddenSheets->setChecked(true);
            QCOMPARE(x->SheetNames.size(), 3);
            QCOMPARE(gridText(x, 2, 2), QString());
            x->FillMergedCells->setChecked(true);
            // The cell is empty until merged cells are filled, and the option is stored as
            // NeedFillMerge.
            QCOMPARE(gridText(x, 2, 2), QStringLiteral("merged"));
            QCOMPARE(f.Setup().Kinds[aiXlsx].Options.value(QStringLiteral("NeedFillMerge")), QStringLiteral("1"));
            // Index 2 is the hidden third sheet, and choosing it stores its name as the SheetName
            // option.
            x->Sheets->setCurrentIndex(2);
            QCOMPARE(f.Setup().Kinds[aiXlsx].Options.value(QStringLiteral("SheetName")), QStringLiteral("Third"));
            // the range editor writes the XLSX notation: C5 of sheet Third,
            // then column A of the same sheet from where its data starts
            x->Fields->selectRow(0);
            // The hook fills the dialog in place of a user and returns the result of Validate. The
            // lower-case "c5" and "third" still come back as [Third]C5 in the expected locator.
            x->RunRangeEditor = [](TfmXLSRangeEdit& d) {
                d.TypeCell->setChecked(true);
                d.TypeEdit->setText(QStringLiteral("c5"));
                d.CustomSheet->setChecked(true);
                d.BySheetName->setChecked(true);
                d.SheetName->setCurrentText(QStringLiteral("third"));
                return d.Validate();
            };
            // Each EditRange(-1) call adds a range, so the second call appends the column after
            // the cell instead of replacing it.
            x->EditRange(-1);
            x->RunRangeEditor = [](TfmXLSRangeEdit& d) {
                d.TypeCol->setChecked(true);
                d.TypeEdit->setText(QStringLiteral("A"));
                d.CustomSheet->setChecked(true);
                d.BySheetName->setChecked(true);
                d.SheetName->setCurrentText(QStringLiteral("Third"));
                return d.Validate();
            };
            x->EditRange(-1);
            QVERIFY(errors.isEmpty());
            QCOMPARE(f.Setup().Kinds[aiXlsx].Locator(f.DestinationFields().value(0)),
                     QStringLiteral("[Third]C5;[Third]A1-COLFINISH;"));
            // Going back to the first page lets the next kind be picked with the same helper.
            f.BackButton->click();

            TZipDocPage* o = toPage(f, aiODS, "ods/odfpy_cases.ods");
            QVERIFY(o);
            QCOMPARE(o->PreviewText(5, 1), QString());
            o->Option1->setChecked(true);  // expand merged values
            // Option1 expands merged values, yet it is stored as NotExpandMergedValue "0", so the
            // option keeps the opposite sense.
            QCOMPARE(o->PreviewText(5, 1), QStringLiteral("Y"));
            QCOMPARE(f.Setup().Kinds[aiODS].Options.value(QStringLiteral("NotExpandMergedValue")), QStringLiteral("0"));
            {
                const QString t = db.File(QStringLiteral("ods_options.imp"));
                f.SaveTemplate(t);
                // Loading the saved template into a fresh setup proves the option is written to
                // the file, not only held in the form.
                TImportSetup back;
                back.LoadTemplate(t);
                QCOMPARE(back.Current().Options.value(QStringLiteral("NotExpandMergedValue")), QStringLiteral("0"));
            }
            f.BackButton->click();

            TZipDocPage* d = toPage(f, aiDocx, "docx/python_docx_cases.docx");
            QVERIFY(d);
            // The DOCX file has three tables. Choosing list row 1 stores TableNumber 2, so the
            // saved number counts from one.
            QCOMPARE(d->SourceCount(), 3);
            d->Tables->setCurrentRow(1);
            QCOMPARE(f.Setup().Kinds[aiDocx].Options.value(QStringLiteral("TableNumber")), QStringLiteral("2"));
            QCOMPARE(d->PreviewText(0, 0), QStringLiteral("in1"));
            d->Option1->setChecked(true);  // fill merged cells
            const QString t = db.File(QStringLiteral("docx_options.imp"));
            f.SaveTemplate(t);
            TImportSetup back;
            back.LoadTemplate(t);
            QCOMPARE(back.Kind, aiDocx);
            QCOMPARE(back.Current().Options.value(QStringLiteral("NeedFillMerge")), QStringLiteral("1"));
            QCOMPARE(back.Current().Options.value(QStringLiteral("TableNumber")), QStringLiteral("2"));
            f.close();
        };
        w.Execute();
    }

    // XLS and XLSX pages: a click on a column header maps the selected field
    // to that column from the first data row down; the row of field names
    // names the columns and moves with the skip count at once; Auto fill
    // by position; the switch of names is saved only when set.
    void spreadsheetPagesMapByHeaderClick_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheet");
        // The sheet column is the prefix each expected locator starts with.
        QTest::newRow("xls") << int(aiXLS) << QStringLiteral("xls/basic.xls") << QStringLiteral("[DATA]");
        QTest::newRow("xlsx") << int(aiXlsx) << QStringLiteral("xlsx/ku_records.xlsx") << QStringLiteral("[Records]");
    }
    void spreadsheetPagesMapByHeaderClick()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        db.Renew();
        TImportWizard w;
        w.DataSet = &db.Store().IBTable1;
        w.ProgramDirectory = db.Folder();
        w.OnShow = [&](TImportWizardF& f) {
            auto* page = static_cast<TXLSPage*>(kindPage(f, TAllowedImport(kind), file.toUtf8().constData()));
            QVERIFY2(page, qPrintable(errors.join(u'\n')));
            QVERIFY(f.minimumSizeHint().width() <= 800 && f.minimumSizeHint().height() <= 600);
            QTableWidget* grid = page->Grids.at(0);
            auto header = [grid](int col) { return grid->horizontalHeaderItem(col)->text(); };
            // Without field names, a header shows only the column letter.
            QCOMPARE(header(1), QStringLiteral("B"));
            page->FirstRowNames->setChecked(true);
            QCOMPARE(header(1), QStringLiteral("B: ") + grid->item(0, 1)->text());
            page->SkipRows->setValue(1);  // the names row follows the skipped one
            QCOMPARE(header(1), QStringLiteral("B: ") + grid->item(1, 1)->text());
            page->SkipRows->setValue(0);

            const int datum = f.DestinationFields().indexOf(QStringLiteral("DATUM"));
            page->Fields->selectRow(datum);
            QHeaderView* h = grid->horizontalHeader();
            // The click lands 4 pixels inside section 1 at half the header's height, so it hits
            // column B's header as a user would.
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(1) + 4, h->height() / 2));
            // Data starts at row 2 because the first row holds names; COLFINISH carries the range
            // down to the column's end.
            QCOMPARE(f.Setup().Kinds[kind].Locator(QStringLiteral("DATUM")), sheet + QStringLiteral("B2-COLFINISH;"));
            QCOMPARE(page->Fields->currentRow(), datum + 1);  // on to the next field
            QVERIFY(f.ExecuteButton->isEnabled());
            const QString t = db.File(QStringLiteral("names%1.imp").arg(kind));
            f.SaveTemplate(t);
            TImportSetup back;
            back.LoadTemplate(t);
            QCOMPARE(back.Current().Options.value(QStringLiteral("FirstRowNames")), QStringLiteral("1"));
            QCOMPARE(back.Current().Locator(QStringLiteral("DATUM")), sheet + QStringLiteral("B2-COLFINISH;"));

            // a cell past column IV: an XLSX sheet has it, an XLS sheet not
            page->Fields->selectRow(f.DestinationFields().indexOf(QStringLiteral("TUK")));
            errors.clear();
            // Zero-based column 299 is column 300, which in letters is KN (11 × 26 + 14 = 300).
            // XLS sheets stop at IV, column 256, so that page reports an error instead of mapping.
            page->CellClicked(0, 0, 299, Qt::ControlModifier);
            if (kind == aiXlsx)
                QCOMPARE(f.Setup().Kinds[kind].Locator(QStringLiteral("TUK")), sheet + QStringLiteral("KN1;"));
            else
                QCOMPARE(errors, QStringList {QStringLiteral("Column 300 is out of range [A..IV]")});
            errors.clear();

            // by name: the XLSX sheet's first row has the destination's names
            // in another order than the fields; the XLS sheet names none of them
            page->AutoFillButton->click();
            if (kind == aiXlsx) {
                QCOMPARE(f.Setup().Kinds[kind].Locator(QStringLiteral("DOJNICE")),
                         sheet + QStringLiteral("D2-COLFINISH;"));
                QCOMPARE(f.Setup().Kinds[kind].Locator(QStringLiteral("DOJIVOST")),
                         sheet + QStringLiteral("C2-COLFINISH;"));
                QCOMPARE(f.Setup().Kinds[kind].Locator(QStringLiteral("LAKTACE")), QString());
            }
            // With names off, Auto fill goes by position: field i gets the column lettered i+1
            // from row 1 down, and fields past the last column stay empty.
            page->FirstRowNames->setChecked(false);
            page->AutoFillButton->click();
            const QStringList fields = f.DestinationFields();
            // The XLSX file has four columns of data; the count is fixed here because its grid
            // also shows empty columns.
            const int columns = kind == aiXlsx ? 4 : grid->columnCount();  // XLSX grids show empty ones to pick
            for (int i = 0; i < fields.size(); ++i)
                QCOMPARE(f.Setup().Kinds[kind].Locator(fields[i]),
                         i < columns ? sheet + xlsColumnLetters(i + 1) + QStringLiteral("1-COLFINISH;") : QString());
            f.close();
        };
        w.Execute();
    }

    void complexOdtTableAsksBeforeLeaving()
    {
        db.Renew();
        TImportWizard w;
        w.DataSet = &db.Store().IBTable1;
        w.ProgramDirectory = db.Folder();
        w.OnShow = [&](TImportWizardF& f) {
            // The ODT file's table list has a plain table at row 0 and a complex one at row 1.
            TZipDocPage* t = toPage(f, aiODT, "odt/odfpy_cases.odt");
            QVERIFY(t);
            t->Tables->setCurrentRow(1);  // "Complex"
            t->Fields->selectRow(0);
            t->MapColumn(0);
            QVERIFY(t->CurrentTableComplex());
            // A No answer to the complexity question must keep the wizard on the page.
            answer = false;
            f.NextButton->click();
            QCOMPARE(f.PageIndex(), 1);  // No keeps the page
            QCOMPARE(questions.size(), 1);
            // The question text has four lines.
            QCOMPARE(questions[0].split(u'\n').size(), 4);
            QVERIFY(questions[0].startsWith(QStringLiteral("Selected table has a complex structure")));
            answer = true;
            f.NextButton->click();
            // A Yes answer lets the wizard move on to page 2.
            QCOMPARE(f.PageIndex(), 2);
            f.BackButton->click();
            // After switching to the plain table, Next adds no question, so the count stays at 2.
            t->Tables->setCurrentRow(0);
            f.NextButton->click();
            QCOMPARE(questions.size(), 2);  // a plain table asks nothing
            f.close();
        };
        w.Execute();
    }
};

// Creates the application object and runs each private slot, with the data functions feeding their
// tests.
QTEST_MAIN(TestZipDocPages)
#include "test_zipdoc_pages.moc"
