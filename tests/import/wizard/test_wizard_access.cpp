// The import wizard's MS Access pages on the offscreen platform against a
// real embedded database: the password box, the table or statement page
// (step 1 of 4), the pairing page with display types (step 2 of 4), imports
// of a table with a blank in its name and of a query, refused statements,
// the template, and screenshots of both pages.
#include "data/DataStore.h"
#include "import/engine/ImportIni.h"
#include "import/engine/ImportKind.h"
#include "import/wizard/AccessPage.h"
#include "import/wizard/ImportProgress.h"
#include "import/wizard/ImportWizard.h"
#include "tests/support/WizardTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

// mdbtools allocates through glib, which is built without frame pointers: the
// sanitizer's fast unwinder stops in glib and the libmdbsql entry of
// tests/lsan.supp could not see whose allocation a report is. Full unwinding
// (a sanitizer build only) shows the whole stack.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

const QString kNwind = QStringLiteral(VACCORA_ACCESS_FIXTURES "/nwind.mdb");

}  // namespace

class TestWizardAccess : public QObject {
    Q_OBJECT
private:
    TTempDatabase db {QString()};  // a new database for each test
    QStringList errors;
    TDataStore* store = nullptr;

    TAccessPage* toPage1(TImportWizardF& f, const QString& file)
    {
        // Selecting the kind first enables the kind's controls on page 0; the file name and Next
        // follow, so the wizard opens the database as it leaves page 0.
        f.KindRadio[aiAccess]->click();
        f.FileNameEdit->setText(file);
        f.NextButton->click();
        // The Access page is returned even if the wizard stayed on page 0, so each caller checks
        // PageIndex itself; notADatabaseStaysOnTheFirstPage expects 0.
        return static_cast<TAccessPage*>(f.KindPage(aiAccess));
    }
    // Pairs by exact text: picks the destination field, puts the current cell on the source row
    // and presses Add. A failed QVERIFY here returns only from pair; the failure is still recorded
    // and the caller runs on.
    static void pair(TAccessPage* page, const char* field, const char* source)
    {
        const auto found = page->Destination->findItems(QLatin1String(field), Qt::MatchExactly);
        QVERIFY(!found.isEmpty());
        page->Destination->setCurrentItem(found.first());
        const auto src = page->Source->findItems(QLatin1String(source), Qt::MatchExactly);
        QVERIFY(!src.isEmpty());
        // Column 0 of Source holds the field name and column 1 its display type, so the row is
        // chosen through its name cell.
        page->Source->setCurrentCell(src.first()->row(), 0);
        page->Add->click();
    }

private slots:
    // Runs once for all tests: the import sources are registered, error texts go to `errors`
    // instead of a box, and every question is answered yes, so nothing modal blocks the offscreen
    // run.
    void initTestCase()
    {
        vaccoraRegisterImportSources();
        TWizardDialogs::Error = [this](QWidget*, const QString& t) { errors << t; };
        TWizardDialogs::Question = [](QWidget*, const QString&, const QString&, bool) { return true; };
    }
    // `errors` is emptied and the database renewed before each test; `store` is taken again after
    // Renew.
    void init()
    {
        errors.clear();
        db.Renew();
        store = &db.Store();
    }
    // Closes the store after each test so the next init renews an unused database.
    void cleanup() { db.CloseStore(); }

    void tableWithABlankInItsName()
    {
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        f.resize(820, 560);
        QVERIFY(f.KindRadio[aiAccess]->isEnabled());
        QCOMPARE(f.KindRadio[aiAccess]->text(), QStringLiteral("MS Access"));
        // Page 0 owns the password box; it stays disabled until MS Access is the chosen kind.
        auto* password = qobject_cast<QLineEdit*>(f.FirstPageControl(aiAccess, QStringLiteral("Password")));
        QVERIFY(password && !password->isEnabled());
        f.KindRadio[aiAccess]->click();
        QVERIFY(password->isEnabled());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Set before leaving page 0; the template must bring it back (checked at the end) without
        // holding it as plain text.
        password->setText(QStringLiteral("tajne"));

        TAccessPage* page = toPage1(f, kNwind);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(f.PageIndex(), 1);
        QCOMPARE(f.StepLabel->text(), QStringLiteral("Step 1 of 4"));
        // The eight tables come from the nwind fixture; the Table radio is the default choice.
        QCOMPARE(page->Tables->count(), 8);
        QVERIFY(page->TableRadio->isChecked());
        QVERIFY(!f.NextButton->isEnabled() && !f.ExecuteButton->isEnabled());
        // Next becomes enabled only once a table is current.
        page->Tables->setCurrentItem(
            page->Tables->findItems(QStringLiteral("Order Details"), Qt::MatchExactly).first());
        QVERIFY(f.NextButton->isEnabled());
        QVERIFY(!f.ExecuteButton->isEnabled());  // Access executes from its mapping page on
        f.show();
        shot(&f, QStringLiteral("access_page1_table"));

        // Leaving step 1 reads the chosen table's fields into Source.
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 2);
        QCOMPARE(f.StepLabel->text(), QStringLiteral("Step 2 of 4"));
        QCOMPARE(page->SourceCaption->text(), QStringLiteral("Fields of Order Details"));
        QCOMPARE(page->Source->rowCount(), 5);
        QCOMPARE(page->Source->item(2, 0)->text(), QStringLiteral("UnitPrice"));
        QCOMPARE(page->Source->item(2, 1)->text(), QStringLiteral("Currency"));
        // Column 1 shows each field's Access display type, for example Currency for UnitPrice and
        // Number for Quantity.
        QCOMPARE(page->Source->item(3, 1)->text(), QStringLiteral("Number"));
        QVERIFY(!f.ExecuteButton->isEnabled());
        pair(page, "FARMA", "ProductID");
        pair(page, "SB", "OrderID");
        pair(page, "LAKTACE", "Quantity");
        pair(page, "DOJIVOST", "UnitPrice");
        pair(page, "TUK", "Discount");
        // Five pairs are added in the order FARMA, SB, LAKTACE, DOJIVOST, TUK.
        QCOMPARE(page->Pairs->count(), 5);
        // shown in the order of the destination fields
        QCOMPARE(page->Pairs->item(0)->text(), QStringLiteral("FARMA = ProductID"));
        // SB was added second but is listed last, because the list follows the destination order
        // and not the order of adding.
        QCOMPARE(page->Pairs->item(4)->text(), QStringLiteral("SB = OrderID"));
        page->Pairs->setCurrentItem(page->Pairs->findItems(QStringLiteral("TUK = Discount"), Qt::MatchExactly).first());
        page->Remove->click();
        QCOMPARE(page->Pairs->count(), 4);
        // Skip 2 passes over the table's first two rows; the check at the end of the import shows
        // that order 10248 is absent.
        page->Skip->setValue(2);
        QVERIFY(f.ExecuteButton->isEnabled() && f.NextButton->isEnabled());
        shot(&f, QStringLiteral("access_page2_mapping"));

        // the template repeats the setup; the password is not in plain text
        const QString imp = db.File(QStringLiteral("access.imp"));
        // The template is written from the wizard's current setup and read back as an INI file.
        f.Setup().SaveTemplate(imp);
        TImportIniFile ini(imp);
        QCOMPARE(ini.ReadString(QStringLiteral("ACCESS_OPTIONS"), QStringLiteral("TableName"), QString()),
                 QStringLiteral("Order Details"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("ACCESS_OPTIONS"), QStringLiteral("SkipRows"), -1), 2);
        // The password typed on page 0 must not appear anywhere in the saved text.
        QVERIFY(!ini.ToText().contains(QStringLiteral("tajne")));
        QVERIFY2(ini.ReadString(QStringLiteral("ACCESS_MAP"), QStringLiteral("SB"), QString()) ==
                     QStringLiteral("OrderID"),
                 qPrintable(ini.ToText()));

        // `ok` is created before Execute is pressed; its status is read once the click returns.
        ProgressConfirmer ok(f);
        f.ExecuteButton->click();
        QCOMPARE(ok.status, QStringLiteral("Finished"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        // Every Order Details row except the two skipped ones lands in the store.
        QCOMPARE(countRows(*store), 2153);
        QCOMPARE(
            countRows(*store, QStringLiteral("where SB = 10250 and FARMA = 51 and LAKTACE = 35 and DOJIVOST = 42.4")),
            1);
        QCOMPARE(countRows(*store, QStringLiteral("where SB = 10248 and FARMA = 42")), 0);  // passed over

        // a new wizard loads the template into both pages
        TImportWizard c2;
        program(c2, db);
        // AutoLoadTemplate makes the new wizard fill page 0 from the template when it is built, so
        // the password box is already filled before any click.
        c2.TemplateFileName = imp;
        c2.AutoLoadTemplate = true;
        TImportWizardF g(c2, nullptr);
        auto* pw = qobject_cast<QLineEdit*>(g.FirstPageControl(aiAccess, QStringLiteral("Password")));
        QCOMPARE(pw->text(), QStringLiteral("tajne"));
        g.NextButton->click();
        auto* p2 = static_cast<TAccessPage*>(g.KindPage(aiAccess));
        QCOMPARE(g.PageIndex(), 1);
        // Next restores the table choice and the second Next restores the four pairs and the skip
        // count.
        QCOMPARE(p2->Tables->currentItem()->text(), QStringLiteral("Order Details"));
        g.NextButton->click();
        QCOMPARE(p2->Pairs->count(), 4);
        QCOMPARE(p2->Skip->value(), 2);
    }

    void queryAndRefusedStatements()
    {
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        f.resize(820, 560);
        TAccessPage* page = toPage1(f, kNwind);
        QCOMPARE(f.PageIndex(), 1);
        // The Query radio disables the table list and enables the statement box; Next waits for
        // some text.
        page->QueryRadio->click();
        QVERIFY(!page->Tables->isEnabled() && page->Statement->isEnabled());
        QVERIFY(!f.NextButton->isEnabled());
        page->Statement->setPlainText(QStringLiteral("select * from Orders order by OrderID"));
        QVERIFY(f.NextButton->isEnabled());
        f.NextButton->click();  // the statement cannot be run: back on step 1 with the error
        QCOMPARE(f.PageIndex(), 1);
        QCOMPARE(errors.size(), 1);
        // The error quotes the whole statement and gives the reason the ORDER clause was refused.
        QVERIFY2(errors[0].contains(QStringLiteral("\"select * from Orders order by OrderID\"")) &&
                     errors[0].contains(QStringLiteral("ORDER is not understood")),
                 qPrintable(errors[0]));
        // Cleared so the check after the import sees only errors from the second statement.
        errors.clear();

        // A table name with a blank is written in brackets; the where clause keeps only quantities
        // over 100.
        page->Statement->setPlainText(
            QStringLiteral("select OrderID, ProductID, Quantity\nfrom [Order Details]\nwhere Quantity > 100"));
        f.show();
        shot(&f, QStringLiteral("access_page1_query"));
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 2);
        // One source row per selected column, three in all.
        QCOMPARE(page->Source->rowCount(), 3);
        QCOMPARE(page->SourceCaption->text(), QStringLiteral("Fields of SQL query"));
        pair(page, "SB", "OrderID");
        pair(page, "FARMA", "ProductID");
        pair(page, "LAKTACE", "Quantity");
        ProgressConfirmer ok(f);
        f.ExecuteButton->click();
        QCOMPARE(ok.status, QStringLiteral("Finished"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(countRows(*store), 13);
        // No imported row breaks the where clause, so the statement's filter reached the import.
        QCOMPARE(countRows(*store, QStringLiteral("where LAKTACE <= 100")), 0);

        // Back to step 1, Auto fill pairs the lists in order
        f.BackButton->click();
        QCOMPARE(f.PageIndex(), 1);
        f.NextButton->click();
        // Auto fill pairs by position: the first destination field FARMA gets the first source
        // field OrderID.
        page->DoAutoFill();
        QCOMPARE(page->Pairs->count(), 3);
        QCOMPARE(page->Pairs->item(0)->text(), QStringLiteral("FARMA = OrderID"));
        page->DoClear();
        QCOMPARE(page->Pairs->count(), 0);
        // With no pairs left, Execute is disabled again.
        QVERIFY(!f.ExecuteButton->isEnabled());
    }

    void notADatabaseStaysOnTheFirstPage()
    {
        // 8192 bytes of 'x' give a file with the .mdb name but none of the database's content.
        const QString fake = db.File(QStringLiteral("fake.mdb"));
        QFile file(fake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
        file.close();
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        toPage1(f, fake);
        // The wizard refuses to leave page 0 and reports one error naming the file.
        QCOMPARE(f.PageIndex(), 0);
        QCOMPARE(errors, QStringList {QStringLiteral("File %1 is not an MS Access database").arg(fake)});
    }
};

QTEST_MAIN(TestWizardAccess)
#include "test_wizard_access.moc"
