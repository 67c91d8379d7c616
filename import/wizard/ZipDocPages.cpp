/*
 * Builds and drives one wizard page that serves three zipped-document import kinds (ODS, DOCX,
 * ODT), chosen by the kind passed to the constructor. The constructor lays out a field list, a
 * skip-rows spinner, two kind-specific checkboxes, a preview grid and either sheet tabs (ODS) or a
 * table list. Its signal handlers write each user choice straight into the kind's Options or Map
 * in the wizard setup and then refresh what depends on it. Prepare parses the document,
 * LoadFromSetup pushes the stored options into the widgets and fills sources, fields and preview,
 * and clicking a preview column sets the selected field's locator to that column's name. The
 * m_filling flag is raised while the code itself fills widgets, so their change signals neither
 * write options back nor rebuild the preview.
 */
#include "import/wizard/ZipDocPages.h"

#include "import/sources/spreadsheet/OdsFile.h"
#include "import/sources/spreadsheet/XlsMap.h"  // xlsColumnLetters
#include "import/sources/text/DocxFile.h"
#include "import/sources/text/OdtFile.h"
#include "import/sources/zipdoc/ZipDocMessages.h"
#include "import/wizard/ReusablePages.h"
#include "import/wizard/SheetGrid.h"
#include "import/wizard/WizardPages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Options key that holds the skip-row count this page shows and saves; LoadFromSetup moves a
// template's "SkipRows" value under it.
const char* const kSkip = "SkipLines";

// An empty value means the option was never set and yields the caller's default; any other text is
// on unless toInt gives 0, so "0" and non-numeric text both read as off.
bool isOn(const QString& v, bool def) { return v.isEmpty() ? def : v.toInt() != 0; }
// Writes a flag in the form isOn reads back.
QString onText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

TZipDocPage::TZipDocPage(TImportWizardF& wizard, TAllowedImport kind) : TWizardKindPage(wizard, kind)
{
    // The kind's number is part of the object name, so the three pages of this class get distinct
    // names.
    setObjectName(QStringLiteral("ZipDocPage%1").arg(int(kind)));
    auto* g = new QGridLayout(this);
    Fields = new QTableWidget(this);
    Fields->setObjectName(QStringLiteral("Fields"));
    Fields->setColumnCount(2);
    Fields->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Column")});
    Fields->setSelectionBehavior(QAbstractItemView::SelectRows);
    Fields->setSelectionMode(QAbstractItemView::SingleSelection);
    Fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Fields->verticalHeader()->hide();
    Fields->horizontalHeader()->setStretchLastSection(true);
    Fields->setColumnWidth(0, 110);
    Fields->setMinimumWidth(230);
    Fields->setMaximumWidth(240);
    Fields->verticalHeader()->setDefaultSectionSize(22);
    // Fields spans grid rows 0 to 2 of column 0; the Auto fill and Clear buttons go below it in
    // row 3.
    g->addWidget(Fields, 0, 0, 3, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Skip rows"), this));
    Skip = new QSpinBox(this);
    Skip->setObjectName(QStringLiteral("Skip"));
    Skip->setRange(0, 1000000);
    top->addWidget(Skip);
    // Both checkboxes are created in every branch; only their labels differ per kind, and the
    // default branch serves ODT.
    switch (kind) {
    case aiODS:
        Option1 = new QCheckBox(QStringLiteral("Expand merged values"), this);
        Option2 = new QCheckBox(QStringLiteral("First row has field names"), this);
        break;
    case aiDocx:
        Option1 = new QCheckBox(QStringLiteral("Fill merged cells"), this);
        Option2 = new QCheckBox(QStringLiteral("First row has field names"), this);
        break;
    default:
        Option1 = new QCheckBox(QStringLiteral("Use header"), this);
        Option2 = new QCheckBox(QStringLiteral("Complex tables"), this);
        break;
    }
    for (QCheckBox* c : {Option1, Option2})
        if (c) top->addWidget(c);
    top->addStretch();
    g->addLayout(top, 0, 1);

    Preview = new QTableWidget(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Preview->verticalHeader()->setDefaultSectionSize(22);
    Preview->setSelectionBehavior(QAbstractItemView::SelectColumns);
    Preview->setSelectionMode(QAbstractItemView::SingleSelection);
    // ODS shows its sheets as tabs under the preview; the other kinds list their tables to the
    // left of it.
    if (kind == aiODS) {
        auto* box = new QVBoxLayout;
        box->setSpacing(0);
        SheetTabs = new QTabBar(this);
        SheetTabs->setObjectName(QStringLiteral("SheetTabs"));
        SheetTabs->setShape(QTabBar::RoundedSouth);
        SheetTabs->setExpanding(false);
        box->addWidget(Preview, 1);
        box->addWidget(SheetTabs);
        g->addLayout(box, 2, 1);
        connect(SheetTabs, &QTabBar::currentChanged, this, [this](int i) {
            // Ignored while m_filling, because fillSources sets the current tab itself and stores
            // the chosen source on its own.
            if (!m_filling && i >= 0) ChooseSource(i);
        });
    } else {
        auto* box = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        left->addWidget(new QLabel(QStringLiteral("Tables"), this));
        Tables = new QListWidget(this);
        Tables->setObjectName(QStringLiteral("Tables"));
        Tables->setMaximumWidth(170);
        left->addWidget(Tables);
        box->addLayout(left);
        box->addWidget(Preview, 1);
        g->addLayout(box, 1, 1, 2, 1);
        connect(Tables, &QListWidget::currentRowChanged, this, [this](int i) {
            if (!m_filling && i >= 0) ChooseSource(i);
        });
    }
    g->setColumnStretch(1, 1);
    g->setRowStretch(2, 1);

    // A new skip count changes only which row holds the names and how rows are styled, so the
    // document is not reloaded.
    connect(Skip, &QSpinBox::valueChanged, this, [this](int n) {
        if (m_filling) return;
        setOption(kSkip, QString::number(n));
        fillPreview();
    });
    // Stores a checkbox under key, negated when inverted is set. With reload set, the document is
    // parsed again because load() passes the flag to the parser. The sources are then refilled and
    // the preview redrawn once. A load failure lowers m_filling and shows the error inside the
    // slot, so the exception does not leave it.
    auto reloadOn = [this](QCheckBox* box, const char* key, bool inverted, bool reload) {
        connect(box, &QCheckBox::toggled, this, [this, key, inverted, reload](bool on) {
            if (m_filling) return;
            setOption(key, onText(inverted ? !on : on));
            if (!reload) return;
            try {
                load();
                // Raised so that resetting the current tab or row inside fillSources does not call
                // fillPreview; the single redraw follows.
                m_filling = true;
                fillSources();
                m_filling = false;
                fillPreview();
            } catch (const std::exception& e) {
                m_filling = false;
                TWizardDialogs::Error(this, QString::fromStdString(e.what()));
            }
        });
    };
    // the row of names shows at once
    auto namesOn = [this, reloadOn](QCheckBox* box, const char* key) {
        // Stores the option without a reload; the second connection redraws the preview so the
        // names row turns bold and its texts appear in the headers.
        reloadOn(box, key, false, false);
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!m_filling) fillPreview();
        });
    };
    switch (kind) {
    case aiODS:
        // Inverted: a checked "Expand merged values" stores NotExpandMergedValue as "0".
        reloadOn(Option1, "NotExpandMergedValue", true, true);
        namesOn(Option2, "FirstRowNames");
        break;
    case aiDocx:
        reloadOn(Option1, "NeedFillMerge", false, true);
        namesOn(Option2, "FirstRowNames");
        break;
    default:
        namesOn(Option1, "UseHeader");
        // Only stored; the preview and the loaded document do not depend on it.
        reloadOn(Option2, "ComplexTable", false, false);
        break;
    }
    // A click on a column header and a click on any cell of that column both map the column.
    connect(Preview->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { MapColumn(col); });
    connect(Preview, &QTableWidget::cellClicked, this, [this](int, int col) { MapColumn(col); });

    AutoFillButton = new QPushButton(QStringLiteral("Auto fill"), this);
    AutoFillButton->setObjectName(QStringLiteral("AutoFill"));
    Clear = new QPushButton(QStringLiteral("Clear"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AutoFillButton);
    buttons->addWidget(Clear);
    g->addLayout(buttons, 3, 0);
    connect(AutoFillButton, &QPushButton::clicked, this, [this] { AutoFill(); });
    connect(Clear, &QPushButton::clicked, this, [this] {
        // Empties the whole field-to-column map of this kind, then redraws the field list so every
        // Column cell goes blank.
        setup().Kinds[m_kind].Map.clear();
        showFields();
        changed();
    });
}

bool TZipDocPage::HasNamesRow() const
{
    // ODT's header row is its row of names
    QCheckBox* box = m_kind == aiODT ? Option1 : Option2;
    return box && box->isChecked();
}

TZipDocPage::~TZipDocPage() = default;

QString TZipDocPage::option(const char* key) const
{
    // Reads through the wizard's Setup(); an absent key gives an empty string, which isOn turns
    // into the caller's default.
    return m_wizard.Setup().Kinds[m_kind].Options.value(QLatin1String(key));
}

void TZipDocPage::setOption(const char* key, const QString& value)
{
    // Overwrites any earlier value of the key; each user edit on the page ends here and signals
    // the change.
    setup().Kinds[m_kind].Options.insert(QLatin1String(key), value);
    changed();
}

// Replaces the parser of the page's kind with a fresh one. The merge flag is set before load() so
// the file is read with it. An unset NotExpandMergedValue counts as on and an unset NeedFillMerge
// as off. Load errors propagate to Prepare or to the checkbox handler, which shows them.
void TZipDocPage::load()
{
    const QString file = setup().FileName;
    switch (m_kind) {
    case aiODS:
        m_ods = std::make_unique<TODSFile>();
        m_ods->NotExpandMergedValue = isOn(option("NotExpandMergedValue"), true);
        m_ods->setFileName(file);
        m_ods->load();
        break;
    case aiDocx:
        m_docx = std::make_unique<TDocxFile>();
        m_docx->NeedFillMerge = isOn(option("NeedFillMerge"), false);
        m_docx->setFileName(file);
        m_docx->load();
        break;
    default:
        m_odt = std::make_unique<TODTFile>();
        m_odt->setFileName(file);
        m_odt->load();
        break;
    }
}

void TZipDocPage::Prepare()
{
    load();
    // Fails with a kind-specific message when there is nothing to import: an ODS file without
    // sheets, or a DOCX or ODT file without tables.
    if (SourceCount() == 0) zipDocRaise(m_kind == aiODS ? SzdNoSpreadsheets : SzdNoTables);
}

// Gives 0 until load() has built the parser of the page's kind.
int TZipDocPage::SourceCount() const
{
    switch (m_kind) {
    case aiODS:
        return m_ods ? m_ods->sheetCount() : 0;
    case aiDocx:
        return m_docx ? int(m_docx->Tables.size()) : 0;
    default:
        return m_odt ? int(m_odt->Tables.size()) : 0;
    }
}

// Fills the tabs or the table list and selects the source of the options
// (the first one when they name none that exists, which the options then take).
void TZipDocPage::fillSources()
{
    QStringList names;
    for (int i = 0; i < SourceCount(); ++i) {
        switch (m_kind) {
        case aiODS:
            names << m_ods->sheet(i).Name;
            break;
        case aiDocx:
            // DOCX tables carry no names, so the list shows a number and size, e.g. index 1 with
            // 15 rows reads "Table 2 (15 rows)".
            names << QStringLiteral("Table %1 (%2 rows)").arg(i + 1).arg(m_docx->Tables[size_t(i)].rowCount());
            break;
        default:
            names << m_odt->Tables[size_t(i)].Name;
            break;
        }
    }
    int current = 0;
    if (m_kind == aiDocx) {
        // TableNumber is 1-based; a missing option converts to 0, giving -1, which the fallback
        // below turns into the first table.
        current = option("TableNumber").toInt() - 1;
    } else {
        const QString name = option("SheetName");
        current = -1;
        // Names compare case-insensitively; if several sources match, the last one wins.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0) current = i;
    }
    if (current < 0 || current >= names.size()) {
        current = 0;
        // Stores the first source in the options so they name what is shown. Both callers hold
        // m_filling here, so no preview is drawn yet.
        if (!names.isEmpty()) ChooseSource(0);
    }
    if (SheetTabs) {
        while (SheetTabs->count()) SheetTabs->removeTab(0);
        for (const QString& n : names) SheetTabs->addTab(n);
        SheetTabs->setCurrentIndex(current);
        // The minimum height is pinned to the tab bar's size hint so the stretching preview above
        // cannot squeeze it.
        SheetTabs->setMinimumHeight(SheetTabs->sizeHint().height());
    } else {
        Tables->clear();
        Tables->addItems(names);
        Tables->setCurrentRow(current);
    }
}

// Index of the selected tab or list row; -1 when nothing is selected.
int TZipDocPage::currentSource() const { return SheetTabs ? SheetTabs->currentIndex() : Tables->currentRow(); }

void TZipDocPage::ChooseSource(int i)
{
    if (i < 0 || i >= SourceCount()) return;
    switch (m_kind) {
    case aiODS:
        // ODS and ODT store the source by name under "SheetName"; DOCX stores it by 1-based number
        // under "TableNumber".
        setOption("SheetName", m_ods->sheet(i).Name);
        break;
    case aiDocx:
        setOption("TableNumber", QString::number(i + 1));
        break;
    default:
        setOption("SheetName", m_odt->Tables[size_t(i)].Name);
        break;
    }
    if (!m_filling) fillPreview();
}

bool TZipDocPage::CurrentTableComplex() const
{
    const int i = currentSource();
    // Only ODT tables carry the Complex mark, so this is false for the other kinds and when no
    // valid table is selected.
    return m_kind == aiODT && m_odt && i >= 0 && i < int(m_odt->Tables.size()) && m_odt->Tables[size_t(i)].Complex;
}

QString TZipDocPage::columnName(int col) const
{
    // DOCX columns are named by 1-based number (column 2 becomes "3"); the other kinds use the
    // letter name of column col + 1.
    return m_kind == aiDocx ? QString::number(col + 1) : xlsColumnLetters(col + 1);
}

// Converts the preview's 0-based cell into each source's own addressing. Preview cell (0, 0) reads
// ODS cellText(1, 1) as column then row, both 1-based; DOCX text(0, 1) as a 0-based row and a
// 1-based column; ODT text(0, 0) as column then row, both 0-based.
QString TZipDocPage::PreviewText(int row, int col) const
{
    const int i = currentSource();
    if (i < 0 || i >= SourceCount()) return QString();
    switch (m_kind) {
    case aiODS:
        return m_ods->sheet(i).cellText(col + 1, row + 1);
    case aiDocx:
        return m_docx->Tables[size_t(i)].text(row, col + 1);
    default:
        return m_odt->Tables[size_t(i)].text(col, row);
    }
}

void TZipDocPage::fillPreview()
{
    const int i = currentSource();
    const bool names = HasNamesRow();
    // rows the import passes over are greyed, the row of names is bold
    const int skipped = Skip->value();
    // ODS uses the shared sheet-grid helpers. Sheet rows are 1-based, so the names row is skipped
    // + 1: with 2 skipped rows, sheet row 3 labels the headers.
    if (m_kind == aiODS) {
        TSheetGridLimits limits;
        limits.MaxRows = PreviewRows;
        limits.MaxCols = 702;  // up to ZZ
        limits.MinCols = 10;  // a sheet shows some empty columns to pick
        limits.MaxWidth = 220;
        const TSheet* sheet = i >= 0 && i < SourceCount() ? &m_ods->sheet(i) : nullptr;
        vaccoraFillSheetGrid(Preview, sheet, limits);
        if (names) vaccoraSheetGridHeaders(Preview, sheet, skipped + 1, limits.MaxWidth);
    } else {
        // DOCX rows can differ in length, so the column count is that of the longest row; ODT
        // tables report their size directly.
        int rows = 0, cols = 0;
        if (i >= 0 && i < SourceCount()) {
            if (m_kind == aiDocx) {
                rows = m_docx->Tables[size_t(i)].rowCount();
                for (const auto& r : m_docx->Tables[size_t(i)].Rows) cols = std::max(cols, int(r.size()));
            } else {
                rows = m_odt->Tables[size_t(i)].RowCount, cols = m_odt->Tables[size_t(i)].ColCount;
            }
        }
        // At most PreviewRows (200) rows and 702 columns are shown.
        rows = std::min(rows, PreviewRows);
        cols = std::min(cols, 702);  // up to ZZ
        Preview->clear();
        Preview->setRowCount(rows);
        Preview->setColumnCount(cols);
        QStringList headers;
        for (int c = 0; c < cols; ++c) {
            // A header keeps the column name and adds the names-row text on a second line when
            // that text is not blank.
            const QString name = names ? PreviewText(skipped, c).trimmed() : QString();
            headers << (name.isEmpty() ? columnName(c) : columnName(c) + QLatin1Char('\n') + name);
        }
        Preview->setHorizontalHeaderLabels(headers);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const QString text = PreviewText(r, c);
                // Empty cells get no item, so the styling loop below skips them through its null
                // check.
                if (!text.isEmpty()) Preview->setItem(r, c, new QTableWidgetItem(text));
            }
        Preview->resizeColumnsToContents();
        // Each column width is kept between 48 and 220 pixels.
        for (int c = 0; c < cols; ++c) Preview->setColumnWidth(c, std::min(std::max(Preview->columnWidth(c), 48), 220));
    }
    // Greys the skipped rows and bolds the names row that follows them. With 2 skipped rows and
    // names on, rows 0 and 1 turn grey and row 2 bold. The bound is clamped to rowCount for short
    // tables.
    for (int r = 0; r < std::min(Preview->rowCount(), skipped + (names ? 1 : 0)); ++r)
        for (int c = 0; c < Preview->columnCount(); ++c)
            if (QTableWidgetItem* item = Preview->item(r, c)) {
                if (r < skipped) {
                    item->setForeground(Qt::gray);
                } else {
                    QFont bold = item->font();
                    bold.setBold(true);
                    item->setFont(bold);
                }
            }
    if (names) vaccoraFitGridColumns(Preview, 220);
}

// Rebuilds the field list from the wizard's destination fields with each field's current locator.
// The previous selection is kept when still in range; otherwise row 0 is selected.
void TZipDocPage::showFields()
{
    const QStringList fields = m_wizard.DestinationFields();
    const int current = Fields->currentRow();
    Fields->setRowCount(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        Fields->setItem(i, 0, new QTableWidgetItem(fields[i]));
        Fields->setItem(i, 1, new QTableWidgetItem(setup().Kinds[m_kind].Locator(fields[i])));
    }
    Fields->selectRow(current >= 0 && current < fields.size() ? current : 0);
}

void TZipDocPage::LoadFromSetup()
{
    // a template's "SkipRows" (the sources' own key, which the engine takes
    // last) becomes the count the page shows and saves
    TImportOptions& o = setup().Kinds[m_kind].Options;
    const QString skipRows = o.take(QStringLiteral("SkipRows"));
    // take() has already removed "SkipRows", so afterwards only the page's own key holds the
    // count.
    if (!skipRows.isEmpty()) o.insert(QLatin1String(kSkip), skipRows);
    // Raised so that the setValue and setChecked calls below do not write options back or redraw
    // the preview.
    m_filling = true;
    Skip->setValue(option(kSkip).toInt());
    switch (m_kind) {
    case aiODS:
        Option1->setChecked(!isOn(option("NotExpandMergedValue"), true));
        Option2->setChecked(isOn(option("FirstRowNames"), false));
        break;
    case aiDocx:
        Option1->setChecked(isOn(option("NeedFillMerge"), false));
        Option2->setChecked(isOn(option("FirstRowNames"), false));
        break;
    default:
        Option1->setChecked(isOn(option("UseHeader"), false));
        Option2->setChecked(isOn(option("ComplexTable"), true));
        // Writes the effective value back, so the options hold it even when it came from the
        // default of on.
        setOption("ComplexTable", onText(Option2->isChecked()));
        break;
    }
    // Likewise stores NotExpandMergedValue explicitly, so an unset option (read as on) becomes
    // "1".
    if (m_kind == aiODS) setOption("NotExpandMergedValue", onText(!Option1->isChecked()));
    fillSources();
    showFields();
    m_filling = false;
    // The preview is drawn once, after all widgets hold their stored values.
    fillPreview();
    changed();
}

// Does nothing without a selected field; otherwise stores the trimmed locator for that field and
// shows it in its Column cell.
void TZipDocPage::SetLocator(const QString& locator)
{
    const int row = Fields->currentRow();
    if (row < 0) return;
    const QString field = Fields->item(row, 0)->text();
    const QString text = locator.trimmed();
    setup().Kinds[m_kind].SetLocator(field, text);
    Fields->item(row, 1)->setText(text);
    changed();
}

void TZipDocPage::MapColumn(int col)
{
    const int row = Fields->currentRow();
    if (row < 0 || col < 0) return;
    SetLocator(columnName(col));
    // Moves the selection to the next field so successive column clicks map the fields in order;
    // the last field stays selected.
    if (row + 1 < Fields->rowCount()) Fields->selectRow(row + 1);
}

void TZipDocPage::AutoFill()
{
    const int i = currentSource();
    if (i < 0 || i >= SourceCount()) return;
    // the names: of the sheet's whole width (ODS), of the preview's columns (DOCX, ODT)
    QStringList names;
    // ODS reads names across the sheet's full width from 1-based row Skip + 1; without a names row
    // each name is empty, and the list length still gives the column count.
    if (m_kind == aiODS) {
        const TSheet& sheet = m_ods->sheet(i);
        for (int c = 1; c <= sheet.sheetCols(); ++c)
            names << (HasNamesRow() ? sheet.cellText(c, Skip->value() + 1) : QString());
    } else {
        // DOCX and ODT read from 0-based preview row Skip, so only the columns the preview shows
        // (up to 702) take part.
        for (int c = 0; c < Preview->columnCount(); ++c)
            names << (HasNamesRow() ? PreviewText(Skip->value(), c).trimmed() : QString());
    }
    vaccoraAutoFillByNames(setup().Kinds[m_kind], m_wizard.DestinationFields(), names,
                           [this](int c) { return columnName(c); });
    showFields();
    changed();
}

bool TZipDocPage::ConfirmLeave()
{
    // Only an ODT page whose selected table is marked complex asks; the answer to the question
    // decides whether the page may be left.
    if (!CurrentTableComplex()) return true;
    const QString text = QStringLiteral("Selected table has a complex structure and could be improperly converted\n"
                                        "(it contains vertically merged cells and/or subtables).\n"
                                        "Do you want to convert this table anyway?\n"
                                        "You could examine internal structure of selected table by pressing No.");
    return TWizardDialogs::Question(this, TImportLocale::Text(SQuestionCaption), text, false);
}
