// The wizard's kind pages as a person uses them: the fixed-width ruler's
// cells against the glyphs drawn, previews that follow every reading option
// at once, the row of field names, typed spans, page sizes and screenshots.
// Runs at scale 1 and again with QT_SCALE_FACTOR=2.
#include "app/Unit1.h"
#include "data/DataStore.h"
#include "import/common/ImportEncoding.h"
#include "import/engine/ImportKind.h"
#include "import/wizard/DocPages.h"
#include "import/wizard/ImportChecks.h"
#include "import/wizard/ImportWizard.h"
#include "import/wizard/ReusablePages.h"
#include "import/wizard/TextPages.h"
#include "import/wizard/WizardPages.h"
#include "import/wizard/ZipDocPages.h"
#include "tests/support/WizardTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

namespace {

int charsetOf(int codePage)
{
    for (int i = 0; i < vaccoraCharsetCount; ++i)
        if (vaccoraCharsetCodePage(TCharsetType(i)) == codePage) return i;
    return -1;
}

// Device-pixel columns of the image that hold dark ink between rows y0 and y1.
std::vector<bool> inkColumns(const QImage& img, int y0, int y1)
{
    std::vector<bool> ink(size_t(img.width()), false);
    for (int y = qMax(0, y0); y < qMin(img.height(), y1); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ink[size_t(x)] = true;
    return ink;
}

QString scaleSuffix()
{
    return QStringLiteral("_x%1").arg(qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")));
}

}  // namespace

class TestWizardPages : public QObject {
    Q_OBJECT
private:
    TTempDatabase db {QStringLiteral("pages.gdb")};
    QStringList errors;
    TDataStore* store = nullptr;

    // a UTF-8 CSV with a row of names: the letters only UTF-8 reads right
    QString czechCsv()
    {
        const QString p = db.File(QStringLiteral("cz.csv"));
        writeFile(p, "FARMA;DOJNICE;SB\n41;ČERNÁ;120\n42;Běla;90\n");
        return p;
    }
    TPreviewGridPage* csvPage(TImportWizardF& f, const QString& file)
    {
        f.KindRadio[aiCSV]->click();
        f.FileNameEdit->setText(file);
        qobject_cast<QComboBox*>(f.FirstPageControl(aiCSV, QStringLiteral("Delimiter")))
            ->setCurrentText(QStringLiteral(";"));
        f.NextButton->click();
        if (f.PageIndex() != 1) return nullptr;
        return static_cast<TPreviewGridPage*>(f.KindPage(aiCSV));
    }
    static QStringList column(const QTableWidget* t, int c)
    {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return out;
    }
    void shot(QWidget* w, const QString& name) { ::shot(w, name + scaleSuffix()); }

private slots:
    void initTestCase()
    {
        // the user's settings (recent templates) go to the test's folder
        qputenv("XDG_CONFIG_HOME", db.File(QStringLiteral("config")).toLocal8Bit());
        vaccoraRegisterImportSources();
        TWizardDialogs::Error = [this](QWidget*, const QString& t) { errors << t; };
        TWizardDialogs::Question = [](QWidget*, const QString&, const QString&, bool) { return true; };
        // the looks before writing: values that fail are errors here; the
        // cases share cows and test days, so rows "already in KU" go in anyway
        TWizardDialogs::CheckFailed = [this](QWidget*, const TImportCheck& c) {
            errors << c.Lines();
            return int(TImportCheckDialog::ImportAnyway);
        };
        TWizardDialogs::RowsPresent = [](QWidget*, const TImportPresence&) { return TRowsPresentAnswer::Import; };
        store = &db.Store();
    }
    void init() { errors.clear(); }
    void cleanupTestCase() { db.CloseStore(); }

    // Every character sits in its ruler cell: glyph ink between the marks of
    // its cell, at whatever scale the screen has.
    void rulerCellsHoldTheirGlyphs()
    {
        TTextRuler ruler(nullptr);
        QString line;
        for (int i = 0; i < 120; ++i) line += i % 2 == 0 ? QLatin1Char('X') : QLatin1Char(' ');
        ruler.Lines = {line, QStringLiteral("51  ČERNÁ   26,0")};
        ruler.resize(ruler.sizeHint());
        // the cells are the font's own advance, not a rounded one
        const QFontMetricsF fm(ruler.font(), &ruler);
        QCOMPARE(ruler.CellLeft(61), fm.horizontalAdvance(line.left(60)));
        const QImage img = ruler.grab().toImage();
        const qreal dpr = img.devicePixelRatio();
        // the marks of the ruler: dark pixels on the ruler's bottom row at every cell edge
        const int tickRow = int((ruler.RulerHeight() - 3) * dpr);
        const std::vector<bool> ticks = inkColumns(img, tickRow, tickRow + 1);
        for (int pos = 1; pos <= 120; ++pos) {
            const int x = int(std::round(ruler.CellLeft(pos) * dpr));
            const bool near = ticks[size_t(x)] || (x > 0 && ticks[size_t(x - 1)]) ||
                              (x + 1 < (int)ticks.size() && ticks[size_t(x + 1)]);
            QVERIFY2(near, qPrintable(QStringLiteral("no mark at position %1").arg(pos)));
        }
        // the glyphs of the first line: ink of X only inside its own cell
        const int top = int(ruler.RulerHeight() * dpr), bottom = int((ruler.RulerHeight() + ruler.LineHeight()) * dpr);
        const std::vector<bool> ink = inkColumns(img, top, bottom);
        for (int c = 0; c < 120; ++c) {
            const int left = int(std::floor(ruler.CellLeft(c + 1) * dpr)),
                      right = int(std::ceil(ruler.CellLeft(c + 2) * dpr));
            bool inside = false;
            for (int x = left; x < right; ++x) inside = inside || ink[size_t(x)];
            if (c % 2 == 0) {
                QVERIFY2(inside, qPrintable(QStringLiteral("X of column %1 is not in its cell").arg(c + 1)));
            } else {
                // a blank cell: no ink well inside it (its edges may hold the neighbours' anti-aliasing)
                bool stray = false;
                for (int x = left + 1; x < right - 1; ++x) stray = stray || ink[size_t(x)];
                QVERIFY2(!stray, qPrintable(QStringLiteral("ink in the blank cell of column %1").arg(c + 1)));
            }
        }
        // the mouse picks the cell under it
        QCOMPARE(ruler.PositionAt(ruler.CellLeft(57) + 0.5), 57);
        QCOMPARE(ruler.PositionAt(ruler.CellLeft(57) - 0.5), 56);
    }

    void fixedWidthTypedSpansAndRemove()
    {
        const QString file = db.File(QStringLiteral("fw.txt"));
        writeFile(file, "FARMA SB\n51    120\n");
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        f.KindRadio[aiTXT]->click();
        f.FileNameEdit->setText(file);
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 1);
        auto* page = static_cast<TTXTPage*>(f.KindPage(aiTXT));
        const int sb = f.DestinationFields().indexOf(QStringLiteral("SB"));
        QVERIFY(sb >= 0);
        // typed: start as the ruler counts (from 1), the locator from 0
        page->Fields->item(sb, 1)->setText(QStringLiteral("7"));
        QVERIFY(f.Setup().Kinds[aiTXT].Locator(QStringLiteral("SB")).isEmpty());  // no length yet
        page->Fields->item(sb, 2)->setText(QStringLiteral("3"));
        QCOMPARE(f.Setup().Kinds[aiTXT].Locator(QStringLiteral("SB")), QStringLiteral("6;3"));
        QVERIFY(f.ExecuteButton->isEnabled());
        QCOMPARE(page->Ruler->Spans.size(), size_t(1));
        QCOMPARE(page->Ruler->Spans[0].Start, 7);
        // not a number: the field is unmapped again
        page->Fields->item(sb, 2)->setText(QStringLiteral("x"));
        QVERIFY(f.Setup().Kinds[aiTXT].Locator(QStringLiteral("SB")).isEmpty());
        page->Fields->item(sb, 2)->setText(QStringLiteral("3"));
        // dragging shows the span as start and length
        page->Fields->selectRow(0);
        page->MapSpan(0, 5);
        QCOMPARE(page->Fields->item(0, 1)->text(), QStringLiteral("1"));
        QCOMPARE(page->Fields->item(0, 2)->text(), QStringLiteral("5"));
        // one field removed, the other kept
        page->Fields->selectRow(0);
        page->Remove->click();
        QVERIFY(f.Setup().Kinds[aiTXT].Locator(f.DestinationFields()[0]).isEmpty());
        QVERIFY(page->Fields->item(0, 1)->text().isEmpty());
        QCOMPARE(f.Setup().Kinds[aiTXT].Locator(QStringLiteral("SB")), QStringLiteral("6;3"));
        QCOMPARE(page->Ruler->Spans.size(), size_t(1));
        QVERIFY(errors.isEmpty());
    }

    // Encoding, delimiter, quote, skip count and the row of names show in
    // the preview at once, without Back and Next.
    void csvPreviewFollowsEveryOption()
    {
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        auto* page = csvPage(f, czechCsv());
        QVERIFY(page);
        QVERIFY(page->Encoding);
        QVERIFY(page->FirstRowNames->isChecked());  // proposed; off for now
        page->FirstRowNames->setChecked(false);
        const int utf8 = charsetOf(cpUtf8), cp1252 = charsetOf(1252);
        QVERIFY(utf8 >= 0 && cp1252 >= 0);
        page->Encoding->setCurrentIndex(cp1252);
        QVERIFY(page->Preview->item(1, 1)->text().startsWith(QStringLiteral("ÄŒERN")));
        page->Encoding->setCurrentIndex(utf8);
        QCOMPARE(page->Preview->item(1, 1)->text(), QStringLiteral("ČERNÁ"));

        // delimiter and quote beside the preview, in step with page 0
        QComboBox* delimiter = page->OptionBox(QStringLiteral("Delimiter"));
        QVERIFY(delimiter && page->OptionBox(QStringLiteral("Quote")));
        QCOMPARE(delimiter->currentText(), QStringLiteral(";"));
        QCOMPARE(page->PreviewColumns(), 3);
        delimiter->setCurrentText(QStringLiteral(","));
        QCOMPARE(page->PreviewColumns(), 1);
        QCOMPARE(f.Setup().Kinds[aiCSV].Options.value(QStringLiteral("Delimiter")), QStringLiteral(","));
        auto* first = qobject_cast<QComboBox*>(f.FirstPageControl(aiCSV, QStringLiteral("Delimiter")));
        QCOMPARE(first->currentText(), QStringLiteral(","));
        f.BackButton->click();
        first->setCurrentText(QStringLiteral(";"));
        f.NextButton->click();
        QCOMPARE(delimiter->currentText(), QStringLiteral(";"));
        QCOMPARE(page->PreviewColumns(), 3);

        // the row of names: column headers, not a data row
        page->FirstRowNames->setChecked(true);
        QCOMPARE(page->ColumnNames(),
                 QStringList({QStringLiteral("FARMA"), QStringLiteral("DOJNICE"), QStringLiteral("SB")}));
        QCOMPARE(page->Preview->rowCount(), 2);
        QCOMPARE(page->Preview->item(0, 0)->text(), QStringLiteral("41"));
        QVERIFY(page->Preview->horizontalHeaderItem(2)->text().contains(QStringLiteral("SB")));
        page->Fields->selectRow(f.DestinationFields().indexOf(QStringLiteral("SB")));
        page->MapColumn(2);
        QCOMPARE(f.Setup().Kinds[aiCSV].Locator(QStringLiteral("SB")), QStringLiteral("3"));
        QCOMPARE(page->Fields->item(f.DestinationFields().indexOf(QStringLiteral("SB")), 1)->text(),
                 QStringLiteral("3 SB"));
        // skipping moves the row of names down
        page->Skip->setValue(1);
        QCOMPARE(page->ColumnNames().value(0), QStringLiteral("41"));
        QCOMPARE(page->Preview->rowCount(), 1);
        QVERIFY(errors.isEmpty());
    }

    // Auto fill pairs fields by name (case, blanks and diacritics aside)
    // before position, on the preview grid and on the pair lists; the row of
    // names is not imported.
    void autoFillByNames()
    {
        const QString file = db.File(QStringLiteral("names.csv"));
        writeFile(file, "Dojnice;farma;S B;Datum;Laktace_den\nČERNÁ;41;120;5.3.2013;12\nBěla;42;90;6.3.2013;30\n");
        {
            TImportWizard c;
            program(c, db);
            c.ShowProgress = false;
            TImportWizardF f(c, nullptr);
            auto* page = csvPage(f, file);
            QVERIFY(page);
            page->FirstRowNames->setChecked(false);
            page->DoAutoFill();  // no names: by position
            QCOMPARE(f.Setup().Kinds[aiCSV].Locator(QStringLiteral("FARMA")), QStringLiteral("1"));
            page->FirstRowNames->setChecked(true);
            page->DoAutoFill();
            const TImportKindSetup& k = f.Setup().Kinds[aiCSV];
            const QList<QPair<const char*, const char*>> expected = {
                {"FARMA", "2"},       {"DATUM", "4"}, {"LAKTACE", ""},  // its position (3) went to SB by name
                {"LAKTACE_DEN", "5"}, {"SB", "3"},    {"DOJNICE", "1"}, {"TUK", ""}};
            for (const auto& e : expected) QCOMPARE(k.Locator(QLatin1String(e.first)), QLatin1String(e.second));
            QCOMPARE(page->Fields->item(f.DestinationFields().indexOf(QStringLiteral("SB")), 1)->text(),
                     QStringLiteral("3 S B"));
            f.ExecuteButton->click();
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        }
        TIBStatement st(store->IBTransaction1,
                        QStringLiteral("select FARMA, DOJNICE, SB from KU where FARMA in (41, 42) order by FARMA"));
        st.OpenCursor();
        QStringList rows;
        while (st.Fetch())
            rows << st.Column(0).toString() + u'|' + st.Column(1).toString() + u'|' + st.Column(2).toString();
        QCOMPARE(rows, QStringList({QStringLiteral("41|ČERNÁ|120"), QStringLiteral("42|Běla|90")}));

        // pair lists: an XML data packet's field names
        const QString xml = db.File(QStringLiteral("names.xml"));
        writeFile(
            xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
            "<FIELD attrname=\"name\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"Farma\" fieldtype=\"i4\"/>"
            "<FIELD attrname=\"dojnice\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS><PARAMS/></METADATA>"
            "<ROWDATA><ROW name=\"x\" Farma=\"5\" dojnice=\"K\"/></ROWDATA></DATAPACKET>");
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        f.KindRadio[aiXML]->click();
        f.FileNameEdit->setText(xml);
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 1);
        auto* pairs = static_cast<TPairListsPage*>(f.KindPage(aiXML));
        pairs->DoAutoFill();
        const TImportKindSetup& k = f.Setup().Kinds[aiXML];
        QCOMPARE(k.Locator(QStringLiteral("FARMA")), QStringLiteral("Farma"));
        QCOMPARE(k.Locator(QStringLiteral("DOJNICE")), QStringLiteral("dojnice"));
        // by position only where the column is free: DATUM (2nd) and LAKTACE (3rd) find theirs taken
        QCOMPARE(k.Locator(QStringLiteral("DATUM")), QString());
        QCOMPARE(k.Map.size(), size_t(2));
        QVERIFY(errors.isEmpty());
    }

    // A newly chosen text file gets the sniffer's proposal: page 0's boxes,
    // the page's options and the base formats show it, the page says what
    // was detected, and every value stays changeable.
    void sniffedProposals()
    {
        TImportWizard c;
        program(c, db);
        c.ShowProgress = false;
        c.AutoTrimValue = true;
        TImportWizardF f(c, nullptr);
        f.KindRadio[aiCSV]->click();
        f.FileNameEdit->setText(vaccoraFixture(QStringLiteral("sniff/semicolon_bom.csv")));
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 1);
        auto* page = static_cast<TCSVPage*>(f.KindPage(aiCSV));
        QCOMPARE(page->Encoding->currentIndex(), charsetOf(cpUtf8));
        QCOMPARE(page->OptionBox(QStringLiteral("Delimiter"))->currentText(), QStringLiteral(";"));
        QCOMPARE(qobject_cast<QComboBox*>(f.FirstPageControl(aiCSV, QStringLiteral("Delimiter")))->currentText(),
                 QStringLiteral(";"));
        QVERIFY(page->FirstRowNames->isChecked());
        QCOMPARE(page->Skip->value(), 0);
        QCOMPARE(f.FormatsPage->Decimal->text(), QStringLiteral(","));
        QCOMPARE(f.FormatsPage->ShortDate->text(), QStringLiteral("d.M.yyyy"));
        QVERIFY(!page->Detected->isHidden());
        QVERIFY(page->Detected->text().contains(QStringLiteral("first row has field names")));
        // the boxes the proposal filled say so
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("EncodingLabel"))->text(),
                 QStringLiteral("Encoding (detected)"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("DelimiterLabel"))->text(),
                 QStringLiteral("Delimiter (detected)"));
        QCOMPARE(page->FirstRowNames->text(), QStringLiteral("First row has field names (detected)"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("QuoteLabel"))->text(),
                 QStringLiteral("Quote"));  // the default
        QCOMPARE(page->ColumnNames().value(5), QStringLiteral("BÍLKOVINA"));
        page->DoAutoFill();
        const TImportKindSetup& k = f.Setup().Kinds[aiCSV];
        QCOMPARE(k.Locator(QStringLiteral("BILKOVINA")), QStringLiteral("6"));
        QCOMPARE(k.Locator(QStringLiteral("DOJNICE")), QStringLiteral("8"));
        QCOMPARE(k.Locator(QStringLiteral("LAKTACE_DEN")), QStringLiteral("9"));
        // the user's change stays: Back and Next with the same file propose nothing again
        page->Skip->setValue(2);
        f.BackButton->click();
        f.NextButton->click();
        QCOMPARE(page->Skip->value(), 2);
        page->Skip->setValue(0);
        f.ExecuteButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        TIBStatement st(
            store->IBTransaction1,
            QStringLiteral("select count(*), min(DOJIVOST) from KU where DOJNICE starting with 'CZ1002003'"));
        st.OpenCursor();
        QVERIFY(st.Fetch());
        QCOMPARE(st.Column(0).toInt(), 24);
        QCOMPARE(st.Column(1).toDouble(), 20.0);

        // fixed width: the row of names after a blank line, columns from the blanks
        f.BackButton->click();
        f.KindRadio[aiTXT]->click();
        f.FileNameEdit->setText(vaccoraFixture(QStringLiteral("sniff/fixed_header.txt")));
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 1);
        auto* txt = static_cast<TTXTPage*>(f.KindPage(aiTXT));
        QVERIFY(txt->FirstRowNames->isChecked());
        QCOMPARE(txt->Skip->value(), 1);
        QCOMPARE(txt->Ruler->Lines.value(0).left(5), QStringLiteral("FARMA"));
        const auto& columns = txt->Proposal().Sniff.FixedColumns;
        QCOMPARE(columns.size(), size_t(6));
        QCOMPARE(txt->Ruler->Breaks.size(), size_t(6));
        txt->DoAutoFill();
        const TImportKindSetup& t = f.Setup().Kinds[aiTXT];
        QCOMPARE(t.Locator(QStringLiteral("FARMA")),
                 QStringLiteral("%1;%2").arg(columns[0].Start).arg(columns[0].Length));
        QCOMPARE(t.Locator(QStringLiteral("DOJNICE")),
                 QStringLiteral("%1;%2").arg(columns[2].Start).arg(columns[2].Length));
        QCOMPARE(t.Locator(QStringLiteral("SB")), QStringLiteral("%1;%2").arg(columns[4].Start).arg(columns[4].Length));
        shot(&f, QStringLiteral("p1_txt_detected"));
        // TUK took the remark column by its position: removed, the rest imported
        txt->Fields->selectRow(f.DestinationFields().indexOf(QStringLiteral("TUK")));
        txt->RemoveField();
        f.ExecuteButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        TIBStatement fw(store->IBTransaction1,
                        QStringLiteral("select count(*) from KU where DOJNICE starting with 'CZ1002003' and SB = 953 "
                                       "and DOJIVOST = 29.9 and DATUM = '12.10.2024'"));
        fw.OpenCursor();
        QVERIFY(fw.Fetch());
        QCOMPARE(fw.Column(0).toInt(), 1);
    }

    // The HTML preview follows the skip count and the row of names at once.
    void htmlPreviewFollowsSkipAndNames()
    {
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        f.KindRadio[aiHTML]->click();
        f.FileNameEdit->setText(vaccoraFixture(QStringLiteral("html/lo_records.html")));
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 1);
        auto* page = static_cast<THTMLPage*>(f.KindPage(aiHTML));
        QCOMPARE(page->Preview->rowCount(), 4);
        page->Skip->setValue(1);
        QCOMPARE(page->Preview->rowCount(), 3);
        QCOMPARE(page->Preview->item(0, 0)->text(), QStringLiteral("3"));
        page->Skip->setValue(0);
        page->FirstRowNames->setChecked(true);
        QCOMPARE(page->ColumnNames(), QStringList({QStringLiteral("FARM"), QStringLiteral("DATE"),
                                                   QStringLiteral("NAME"), QStringLiteral("MILK")}));
        QCOMPARE(page->Preview->rowCount(), 3);
        QVERIFY(errors.isEmpty());
    }

    // Word-processor tables: DOCX's "First row has field names" and ODT's
    // header row name the columns; Auto fill pairs by them; the import passes
    // over the row.
    void documentTablesByNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::newRow("DOCX") << int(aiDocx) << vaccoraFixture(QStringLiteral("docx/ku_records.docx"));
        QTest::newRow("ODT") << int(aiODT) << vaccoraFixture(QStringLiteral("odt/ku_records.odt"));
    }
    void documentTablesByNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        TImportWizard c;
        program(c, db);
        c.ShowProgress = false;
        TImportWizardF f(c, nullptr);
        f.KindRadio[kind]->click();
        f.FileNameEdit->setText(file);
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 1);
        auto* page = static_cast<TZipDocPage*>(f.KindPage(TAllowedImport(kind)));
        const int rows = page->Preview->rowCount();
        (kind == aiODT ? page->Option1 : page->Option2)->setChecked(true);
        QVERIFY(page->HasNamesRow());
        QVERIFY(page->Preview->horizontalHeaderItem(3)->text().endsWith(QStringLiteral("DOJNICE")));
        page->AutoFillButton->click();
        f.show();
        shot(&f, QStringLiteral("p1_names_") + QLatin1String(QTest::currentDataTag()));
        const TImportKindSetup& k = f.Setup().Kinds[kind];
        const QString dojnice = kind == aiDocx ? QStringLiteral("4") : QStringLiteral("D");
        QCOMPARE(k.Locator(QStringLiteral("DOJNICE")), dojnice);
        QCOMPARE(k.Locator(QStringLiteral("DOJIVOST")), kind == aiDocx ? QStringLiteral("3") : QStringLiteral("C"));
        QCOMPARE(k.Locator(QStringLiteral("LAKTACE")), QString());  // its position went to DOJIVOST
        const int before = [&] {
            TIBStatement st(store->IBTransaction1, QStringLiteral("select count(*) from KU"));
            st.OpenCursor();
            st.Fetch();
            return st.Column(0).toInt();
        }();
        f.ExecuteButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        TIBStatement st(store->IBTransaction1, QStringLiteral("select count(*) from KU"));
        st.OpenCursor();
        st.Fetch();
        QCOMPARE(st.Column(0).toInt() - before, rows - 1);  // every row but the names
    }

    // The row of names is kept in templates only when set, and the engine
    // passes over it after the skipped rows.
    void firstRowNamesOption()
    {
        for (TAllowedImport kind : {aiCSV, aiTXT, aiHTML, aiDocx}) {
            const TImportKind* k = vaccoraImportKind(kind);
            QVERIFY(k && k->Option(ImportOption::FirstRowNames));
            std::unique_ptr<TImportEngine> e = vaccoraCreateImportSource(kind);
            TImportOptions o = k->DefaultOptions();
            e->ApplyOptions(kind, o);
            QCOMPARE(e->SkipFirstRows, 0);
            vaccoraSetFirstRowNames(o, true);
            o.insert(ImportOption::SkipLines, QStringLiteral("2"));
            e->ApplyOptions(kind, o);
            QCOMPARE(e->SkipFirstRows, 3);
            e->ApplyOptions(kind, o);  // applied again: still one row of names
            QCOMPARE(e->SkipFirstRows, 3);
        }
        TImportSetup s;
        s.Kind = aiCSV;
        s.FileName = czechCsv();
        const QString plain = db.File(QStringLiteral("plain.imp")), named = db.File(QStringLiteral("named.imp"));
        s.SaveTemplate(plain);
        vaccoraSetFirstRowNames(s.Kinds[aiCSV].Options, true);
        s.SaveTemplate(named);
        auto text = [](const QString& p) {
            QFile f(p);
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
        };
        QVERIFY(!text(plain).contains(QStringLiteral("FirstRowNames")));
        QVERIFY(text(named).contains(QStringLiteral("FirstRowNames=1")));
        TImportSetup back;
        back.LoadTemplate(named);
        QVERIFY(vaccoraFirstRowNames(back.Kinds[aiCSV].Options));
    }

    // Save template adds ".imp" to a bare name; the last five templates are
    // offered on page 0 and load when chosen; Enter in the file box goes Next.
    void templateNamesRecentTemplatesAndEnter()
    {
        QStringList opened;
        TWizardDialogs::OpenFile = [&opened](QWidget*, const QString&, const QString&) {
            opened << QStringLiteral("open");
            return QString();
        };
        QString answer;
        TWizardDialogs::SaveFile = [&answer](QWidget*, const QString&, const QString&) { return answer; };
        const QString file = czechCsv();
        {
            TImportWizard c;
            program(c, db);
            TImportWizardF f(c, nullptr);
            f.KindRadio[aiCSV]->click();
            f.FileNameEdit->setText(file);
            QTest::keyClick(f.FileNameEdit, Qt::Key_Return);
            QCOMPARE(f.PageIndex(), 1);
            QVERIFY(opened.isEmpty());
            // bare names get the extension, a given one stays
            for (int i = 0; i < 6; ++i) {
                answer = db.File(QStringLiteral("month%1").arg(i));
                f.LastPage->SaveTemplateButton->click();
                QVERIFY(QFileInfo::exists(answer + QStringLiteral(".imp")));
            }
            answer = db.File(QStringLiteral("keep.ini"));
            f.LastPage->SaveTemplateButton->click();
            QVERIFY(QFileInfo::exists(answer));
            QCOMPARE(vaccoraTemplateFileName(QStringLiteral("a/b")), QStringLiteral("a/b.imp"));
            QCOMPARE(vaccoraTemplateFileName(QStringLiteral("  ")), QStringLiteral("  "));
        }
        const QStringList recent = vaccoraRecentTemplates();
        QCOMPARE(recent.size(), 5);
        QCOMPARE(recent[0], db.File(QStringLiteral("keep.ini")));
        QCOMPARE(recent[1], db.File(QStringLiteral("month5.imp")));
        QVERIFY(!recent.contains(db.File(QStringLiteral("month0.imp"))));
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        QCOMPARE(f.RecentTemplates->count(), 5);
        QVERIFY(f.FileNameEdit->text().isEmpty());
        QCOMPARE(f.RecentTemplates->itemData(2).toString(), db.File(QStringLiteral("month4.imp")));
        f.RecentTemplates->activated(2);
        QCOMPARE(f.FileNameEdit->text(), file);
        QVERIFY(f.KindRadio[aiCSV]->isChecked());
        QCOMPARE(c.TemplateFileName, db.File(QStringLiteral("month4.imp")));
        // loaded: now the newest
        QCOMPARE(vaccoraRecentTemplates().value(0), db.File(QStringLiteral("month4.imp")));
        QVERIFY(errors.isEmpty());
        // without the template buttons, no list of templates either
        TImportWizard plain;
        program(plain, db);
        plain.ShowSaveLoadButtons = false;
        TImportWizardF g(plain, nullptr);
        QVERIFY(g.RecentTemplates->isHidden());
    }

    // Every page fits 800 x 600 logical pixels; screenshots of each.
    void pagesFitAndScreenshots()
    {
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        f.show();
        // 800 x 600 with room for the title bar
        auto fits = [&f](const char* what) {
            const QSize min = f.minimumSizeHint();
            QVERIFY2(
                min.width() <= 800 && min.height() <= 570,
                qPrintable(
                    QStringLiteral("%1 needs %2 x %3").arg(QLatin1String(what)).arg(min.width()).arg(min.height())));
        };
        fits("page 0");
        shot(&f, QStringLiteral("p0_first_page"));
        auto* page = csvPage(f, czechCsv());
        QVERIFY(page);
        page->Encoding->setCurrentIndex(charsetOf(cpUtf8));
        page->FirstRowNames->setChecked(true);
        page->DoAutoFill();
        fits("CSV page");
        shot(&f, QStringLiteral("p1_csv_page"));
        f.NextButton->click();
        shot(&f, QStringLiteral("p2_formats"));
        f.NextButton->click();
        shot(&f, QStringLiteral("p3_last"));
        f.BackButton->click();
        f.BackButton->click();
        f.BackButton->click();
        const QString txt = db.File(QStringLiteral("shot.txt"));
        writeFile(txt, "FARMA DATUM       SB   DOJNICE\n51    5.3.2013  120  ČERNÁ\n52    5.3.2013  26,0 Běla\n");
        f.KindRadio[aiTXT]->click();
        f.FileNameEdit->setText(txt);
        f.NextButton->click();
        QCOMPARE(f.PageIndex(), 1);
        auto* tp = static_cast<TTXTPage*>(f.KindPage(aiTXT));
        tp->Encoding->setCurrentIndex(charsetOf(cpUtf8));
        tp->FirstRowNames->setChecked(true);
        tp->Fields->selectRow(0);
        tp->MapSpan(0, 6);
        tp->MapSpan(6, 12);
        fits("TXT page");
        shot(&f, QStringLiteral("p1_txt_page"));
        QVERIFY(errors.isEmpty());
    }

    // The page of every kind, the formats page and the last page fit 800 x 600
    // (with room for the title bar); screenshots of each.
    void everyPageFits_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        const QList<QPair<TAllowedImport, const char*>> kinds = {
            {aiXLS, "xls/basic.xls"},          {aiDBF, "dbf/db3_memo.dbf"},           {aiXML, "xml/packet.xml"},
            {aiTXT, "sniff/fixed_header.txt"}, {aiCSV, "sniff/semicolon_bom.csv"},    {aiAccess, "access/nwind.mdb"},
            {aiHTML, "html/lo_records.html"},  {aiXMLDoc, "xml/herd_attributes.xml"}, {aiXlsx, "xlsx/lo_records.xlsx"},
            {aiDocx, "docx/lo_records.docx"},  {aiODS, "ods/lo_records.ods"},         {aiODT, "odt/lo_records.odt"}};
        for (const auto& k : kinds)
            QTest::newRow(qPrintable(vaccoraImportKindCaption(k.first)))
                << int(k.first) << vaccoraFixture(QLatin1String(k.second));
    }
    void everyPageFits()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        TImportWizard c;
        program(c, db);
        TImportWizardF f(c, nullptr);
        f.show();
        f.KindRadio[kind]->click();
        f.FileNameEdit->setText(file);
        f.NextButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(f.PageIndex(), 1);
        // the pages are a stack: its minimum is the largest page's (formats and last page included)
        const QSize min = f.minimumSizeHint();
        QVERIFY2(min.width() <= 800 && min.height() <= 570,
                 qPrintable(QStringLiteral("the wizard needs %1 x %2").arg(min.width()).arg(min.height())));
        shot(&f, QStringLiteral("kind%1_").arg(kind, 2, 10, QLatin1Char('0')) +
                     QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    }

    // The main window opens wholly on the screen (at scale 2 the stored
    // place would put it partly below a 1600 x 1200 screen).
    void mainWindowOnScreen()
    {
        TForm1 w(*store, nullptr, nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect avail = w.screen()->availableGeometry();
        QVERIFY2(avail.contains(w.frameGeometry()), qPrintable(QStringLiteral("window %1,%2 %3x%4 on screen %5x%6")
                                                                   .arg(w.frameGeometry().x())
                                                                   .arg(w.frameGeometry().y())
                                                                   .arg(w.frameGeometry().width())
                                                                   .arg(w.frameGeometry().height())
                                                                   .arg(avail.width())
                                                                   .arg(avail.height())));
        shot(&w, QStringLiteral("main_window"));
    }
};

QTEST_MAIN(TestWizardPages)
#include "test_wizard_pages.moc"
