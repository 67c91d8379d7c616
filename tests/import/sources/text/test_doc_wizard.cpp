// The DBF, HTML, XML and XMLDoc pages of the import wizard on the offscreen
// platform against a real embedded database: each kind from page 0 through
// its page to rows in KU, the template saved from the page repeating the
// same import, and screenshots of the pages (VACCORA_SCREENSHOTS=folder).
#include "data/DataStore.h"
#include "import/engine/ImportKind.h"
#include "import/wizard/DocPages.h"
#include "import/wizard/ImportProgress.h"
#include "import/wizard/ImportWizard.h"
#include "tests/support/WizardTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

namespace {

QString fixture(const char* name) { return QStringLiteral(VACCORA_DOC_FIXTURES "/") + QLatin1String(name); }

}  // namespace

// Drives each document page of the wizard as a user would, with error dialogs caught in errors and
// the database's store shared by every test function. Each test walks page 0 → kind page →
// Execute, compares and empties KU, then repeats the import from the saved template.
class TestDocWizard : public QObject {
    Q_OBJECT
private:
    TTempDatabase db {QStringLiteral("w.gdb")};
    QStringList errors;
    TDataStore* store = nullptr;

    // Prepares the wizard for the temporary database through the support helper, then turns on
    // trimming, as the CLI templates do.
    void program(TImportWizard& w)
    {
        ::program(w, db);
        w.AutoTrimValue = true;
    }
    // Does nothing unless VACCORA_SCREENSHOTS is set; the fixed 900×560 size makes screenshots
    // from different runs the same size.
    void shot(QWidget* w, const QString& name)
    {
        const QString d = qEnvironmentVariable("VACCORA_SCREENSHOTS");
        if (d.isEmpty()) return;
        QDir().mkpath(d);
        w->resize(900, 560);
        w->grab().save(QDir(d).filePath(name + QStringLiteral(".png")));
    }
    // FARMA|DOJNICE|DOJIVOST per row; the table is emptied
    QStringList takeRows()
    {
        TIBQuery q(store->IBDatabase1, store->IBTransaction1);
        q.SQL << QStringLiteral("select FARMA, DOJNICE, DOJIVOST from KU order by FARMA");
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList parts;
            for (int i = 0; i < 3; ++i) parts << (q.Value(i).isNull() ? QStringLiteral("-") : q.Value(i).toString());
            out << parts.join(u'|');
        }
        store->IBDatabase1.ExecSQL(store->IBTransaction1, QStringLiteral("delete from KU"));
        return out;
    }
    // page 0: the kind and the file, then Next
    void toPage1(TImportWizardF& f, TAllowedImport kind, const QString& file)
    {
        QVERIFY(f.KindRadio[kind]->isEnabled());
        f.KindRadio[kind]->click();
        f.FileNameEdit->setText(file);
        f.NextButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QCOMPARE(f.PageIndex(), 1);
    }
    // ok is created before the click so it is in place when the run starts; the import must end
    // with the status "Finished" and no error.
    void execute(TImportWizardF& f)
    {
        ProgressConfirmer ok(f);
        f.ExecuteButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QCOMPARE(ok.status, QStringLiteral("Finished"));
    }
    // the template saved from the window, loaded into a fresh window, imports the same rows
    void repeatFromTemplate(TImportWizardF& f, const QString& name, const QStringList& rows)
    {
        const QString t = db.File(name);
        f.SaveTemplate(t);
        TImportWizard c;
        program(c);
        TImportWizardF again(c, nullptr);
        again.LoadTemplate(t);
        again.NextButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        execute(again);
        QCOMPARE(takeRows(), rows);
    }

private slots:
    // Errors are collected instead of shown and every question is answered yes, so no modal dialog
    // blocks the offscreen run.
    void initTestCase()
    {
        vaccoraRegisterImportSources();
        TWizardDialogs::Error = [this](QWidget*, const QString& t) { errors << t; };
        TWizardDialogs::Question = [](QWidget*, const QString&, const QString&, bool) { return true; };
        store = &db.Store();
    }
    // Each test function starts with no collected errors, since several assert an exact count.
    void init() { errors.clear(); }
    void cleanupTestCase() { db.CloseStore(); }

    // The six source fields are the fixture's columns. SkipDeleted is on by default, so the
    // deleted record is not imported and two rows arrive. CharSet index 7 is stored as the option
    // "7".
    void dbfPage()
    {
        TImportWizard c;
        program(c);
        TImportWizardF f(c, nullptr);
        toPage1(f, aiDBF, fixture("dbf/db3_memo.dbf"));
        auto* page = static_cast<TDBFPage*>(f.KindPage(aiDBF));
        QCOMPARE(page->Source->count(), 6);
        QCOMPARE(page->Source->item(0)->text(), QStringLiteral("NAME"));
        QVERIFY(page->SkipDeleted->isChecked());
        QVERIFY(!f.ExecuteButton->isEnabled());  // no pair yet
        page->CharSet->setCurrentIndex(7);  // cp1250
        const QStringList dest = f.DestinationFields();
        // Selects the destination row by its index in the destination list and the source item by
        // exact text, then adds the pair.
        auto pair = [&](const char* field, const char* source) {
            page->Destination->setCurrentRow(dest.indexOf(QLatin1String(field)));
            page->Source->setCurrentItem(page->Source->findItems(QLatin1String(source), Qt::MatchExactly).value(0));
            page->DoAdd();
        };
        pair("FARMA", "FARM");
        pair("DOJNICE", "NAME");
        pair("DOJIVOST", "MILK");
        QCOMPARE(page->Pairs->count(), 3);
        QVERIFY(page->Pairs->findItems(QStringLiteral("DOJNICE = NAME"), Qt::MatchExactly).size() == 1);
        QVERIFY(f.ExecuteButton->isEnabled());
        QCOMPARE(f.Setup().Kinds[aiDBF].Options.value(QStringLiteral("CharSet")), QStringLiteral("7"));
        shot(&f, QStringLiteral("dbf-page"));
        execute(f);
        const QStringList rows {"3|Žluťoučký|28.5", "147|Bára|7"};
        QCOMPARE(takeRows(), rows);
        repeatFromTemplate(f, QStringLiteral("dbf.imp"), rows);
        // Auto fill pairs in order, Clear empties the pairs
        page->DoAutoFill();
        QCOMPARE(page->Pairs->item(0)->text(), QStringLiteral("FARMA = NAME"));
        page->DoClear();
        QCOMPARE(page->Pairs->count(), 0);
        f.CancelButton->click();
    }

    void xmlPage()
    {
        TImportWizard c;
        program(c);
        TImportWizardF f(c, nullptr);
        // the document type is chosen on the first page
        auto* typeBox = qobject_cast<QComboBox*>(f.FirstPageControl(aiXML, QStringLiteral("DocumentType")));
        QVERIFY(typeBox);
        QCOMPARE(typeBox->count(), 2);
        QCOMPARE(typeBox->itemText(0), QStringLiteral("Data Packet"));
        QCOMPARE(typeBox->itemText(1), QStringLiteral("MS Access"));
        toPage1(f, aiXML, fixture("xml/packet.xml"));
        auto* page = static_cast<TXMLPage*>(f.KindPage(aiXML));
        QCOMPARE(page->Source->count(), 3);
        page->DoAutoFill();  // FARMA = FARM, DATUM = NAME, ... : redo by hand
        page->DoClear();
        const QStringList dest = f.DestinationFields();
        page->Destination->setCurrentRow(dest.indexOf(QStringLiteral("FARMA")));
        page->Source->setCurrentRow(0);
        page->DoAdd();
        page->Destination->setCurrentRow(dest.indexOf(QStringLiteral("DOJNICE")));
        page->Source->setCurrentRow(1);
        page->DoAdd();
        // Checked on the page, it reaches the template, and repeatFromTemplate then uses it.
        page->WriteOnFly->setChecked(true);
        shot(&f, QStringLiteral("xml-page"));
        execute(f);
        const QStringList rows {"3|Žofie < Bára|-", "12|\"Kvěča\"|-", "147|Růžena II|-"};
        QCOMPARE(takeRows(), rows);
        repeatFromTemplate(f, QStringLiteral("xml.imp"), rows);
        // the export of a desktop database is recognised and lists its elements as fields
        f.Back();
        f.FileNameEdit->setText(fixture("xml/access.xml"));
        f.NextButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QCOMPARE(f.Setup().Kinds[aiXML].Options.value(QStringLiteral("DocumentType")), QStringLiteral("1"));
        QCOMPARE(page->Source->count(), 3);
        QCOMPARE(page->Source->item(1)->text(), QStringLiteral("TDAY"));
        f.CancelButton->click();
    }

    void htmlPage()
    {
        TImportWizard c;
        program(c);
        TImportWizardF f(c, nullptr);
        toPage1(f, aiHTML, fixture("html/lo_records.html"));
        auto* page = static_cast<THTMLPage*>(f.KindPage(aiHTML));
        QCOMPARE(page->Tables->count(), 1);
        // The preview shows the header row too; Skip 1 drops it, so three data rows are imported.
        QCOMPARE(page->Preview->rowCount(), 4);
        QCOMPARE(page->Preview->columnCount(), 4);
        page->Skip->setValue(1);
        const QStringList dest = f.DestinationFields();
        // MapColumn takes a 0-based column, while templates store 1-based numbers: columns 0, 2
        // and 3 here match the locators "1", "3" and "4" in the CLI test.
        auto map = [&](const char* field, int col) {
            page->Fields->selectRow(dest.indexOf(QLatin1String(field)));
            page->MapColumn(col);
        };
        map("FARMA", 0);
        map("DOJNICE", 2);
        map("DOJIVOST", 3);
        shot(&f, QStringLiteral("html-page"));
        execute(f);
        const QStringList rows {"3|Žofie|28.5", "12|Bára Nová|31.25", "147|Růžena, II|7"};
        QCOMPARE(takeRows(), rows);
        repeatFromTemplate(f, QStringLiteral("html.imp"), rows);
        f.CancelButton->click();
    }

    void xmlDocPage()
    {
        TImportWizard c;
        program(c);
        TImportWizardF f(c, nullptr);
        toPage1(f, aiXMLDoc, fixture("xml/herd_attributes.xml"));
        auto* page = static_cast<TXMLDocPage*>(f.KindPage(aiXMLDoc));
        QCOMPARE(page->Tree->topLevelItemCount(), 1);
        // The first child of the root item; PathOf joins the element names from the root down to
        // "/herd/cow".
        QTreeWidgetItem* cow = page->Tree->topLevelItem(0)->child(0);
        QCOMPARE(TXMLDocPage::PathOf(cow), QStringLiteral("/herd/cow"));
        page->SetXPath(TXMLDocPage::PathOf(cow));
        QCOMPARE(page->XPathEdit->text(), QStringLiteral("/herd/cow"));
        QCOMPARE(page->Preview->rowCount(), 3);
        // Headers are numbered from 1: column index 3 shows "4: farm", matching the locator "4"
        // used for FARMA in the CLI test.
        QCOMPARE(page->Preview->horizontalHeaderItem(3)->text(), QStringLiteral("4: farm"));
        page->Skip->setValue(1);
        const QStringList dest = f.DestinationFields();
        page->Fields->selectRow(dest.indexOf(QStringLiteral("FARMA")));
        page->MapColumn(3);
        page->Fields->selectRow(dest.indexOf(QStringLiteral("DOJNICE")));
        page->MapColumn(4);
        shot(&f, QStringLiteral("xmldoc-page"));
        execute(f);
        const QStringList rows {"3|Žofie|-", "12|Bára|-", "147||-"};
        QCOMPARE(takeRows(), rows);
        repeatFromTemplate(f, QStringLiteral("xmldoc.imp"), rows);

        // a rejected expression is shown and leaves the header row only
        page->SetXPath(QStringLiteral("/herd/["));
        QVERIFY2(errors.size() == 1, qPrintable(errors.join(u'\n')));
        QCOMPARE(errors[0], QStringLiteral("XPath expression \"/herd/[\" is invalid: Invalid expression"));
        QCOMPARE(page->Preview->rowCount(), 0);
        errors.clear();
        // /herd itself is a single node, so with SubNodes on the preview holds one row.
        page->SetXPath(QStringLiteral("/herd"));
        page->SubNodes->setChecked(true);
        QCOMPARE(page->Preview->rowCount(), 1);
        f.CancelButton->click();

        // a document that is not well-formed keeps the wizard on page 0 with the parser's position
        const QString broken = db.File(QStringLiteral("broken.xml"));
        QFile b(broken);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write("<herd>\n<cow>\n</herd>\n");
        b.close();
        // Reuses the programmed wizard c after f was cancelled.
        TImportWizardF g(c, nullptr);
        g.KindRadio[aiXMLDoc]->click();
        g.FileNameEdit->setText(broken);
        g.NextButton->click();
        QCOMPARE(g.PageIndex(), 0);
        QVERIFY2(errors.size() == 1, qPrintable(errors.join(u'\n')));
        QVERIFY2(errors[0].contains(QStringLiteral("is not well-formed XML: line 3")), qPrintable(errors[0]));
        g.CancelButton->click();
    }
};

QTEST_MAIN(TestDocWizard)
#include "test_doc_wizard.moc"
