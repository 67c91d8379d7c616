/*
 * Builds the two reusable mapping pages and the widget helpers they share. The preview-grid page
 * reads the source's first rows through the kind's descriptor (or an override of ReadRecords),
 * shows them under locator headers, and maps the selected destination field to a clicked column.
 * The pair-lists page pairs a selected destination field with a selected source field name. Both
 * pages write into setup().Kinds[m_kind] (its Options and Map) and rebuild their widgets from it
 * in LoadFromSetup, with m_filling set so that their own change handlers do not write back
 * meanwhile. Captions are labels named "<key>Label" that carry a "caption" property, which is how
 * vaccoraMarkDetected finds and re-marks them.
 */
#include "import/wizard/ReusablePages.h"

#include "import/common/FieldNames.h"
#include "import/common/ImportEncoding.h"
#include "import/wizard/WizardPages.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

// Item i is the text of TCharsetType(i), so the box's current index is the value the pages store
// as the Encoding option.
QComboBox* vaccoraWizardEncodingBox(QWidget* parent)
{
    auto* c = new QComboBox(parent);
    for (int i = 0; i < vaccoraCharsetCount; ++i) c->addItem(vaccoraCharsetDisplayText(TCharsetType(i)));
    vaccoraWizardElideBox(c, 12);
    return c;
}

// Must run after the items are added: the popup's width and the tooltips are taken from the
// entries present at the call, and entries added later get neither.
void vaccoraWizardElideBox(QComboBox* box, int chars)
{
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(chars);
    // the open list may be wider than the box, up to what the screen allows
    box->view()->setTextElideMode(Qt::ElideRight);
    // The popup list is as wide as its widest entry plus a 24 px margin, even when the box itself
    // is narrower.
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) + 24);
    for (int i = 0; i < box->count(); ++i) box->setItemData(i, box->itemText(i), Qt::ToolTipRole);
}

// The label's object name and its "caption" property are what vaccoraMarkDetected looks for; the
// property keeps the unmarked text so a mark can be removed again.
QLabel* vaccoraWizardOptionLabel(QWidget* parent, const QString& key, const QString& caption)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(key + QStringLiteral("Label"));
    l->setProperty("caption", caption);
    return l;
}

// Every caption is rebuilt from its stored unmarked text, so marks never stack: calling twice, the
// second time without a key, restores that caption's plain text.
void vaccoraMarkDetected(QWidget* page, const QStringList& keys)
{
    const QString mark = QStringLiteral(" (detected)");
    auto show = [&](QWidget* w, const QString& key, const QString& caption) {
        if (!w) return;
        // For the checkbox this also stores the caption on first use, since its factory sets no
        // such property.
        w->setProperty("caption", caption);
        const QString text = keys.contains(key) ? caption + mark : caption;
        if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    };
    // findChildren searches all descendants, so captions inside nested layouts and group boxes are
    // found too.
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->objectName().endsWith(QStringLiteral("Label")) && l->property("caption").isValid())
            show(l, l->objectName().chopped(5), l->property("caption").toString());
    if (auto* b = page->findChild<QCheckBox*>(QStringLiteral("FirstRowNames")))
        show(b, ImportOption::FirstRowNames, QStringLiteral("First row has field names"));
}

QCheckBox* vaccoraWizardFirstRowNamesBox(QWidget* parent)
{
    auto* b = new QCheckBox(QStringLiteral("First row has field names"), parent);
    b->setObjectName(QStringLiteral("FirstRowNames"));
    return b;
}

// A read-only two-column table (Field, then `second`) with whole-row single selection, sized to
// sit beside a preview.
QTableWidget* vaccoraWizardFieldTable(QWidget* parent, const QString& second)
{
    auto* t = new QTableWidget(parent);
    t->setColumnCount(2);
    t->setHorizontalHeaderLabels({QStringLiteral("Field"), second});
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    t->setColumnWidth(0, 110);
    t->setMinimumWidth(220);
    t->setMaximumWidth(240);
    t->verticalHeader()->setDefaultSectionSize(22);
    return t;
}

// The column count is the widest record among all records, skipped rows and the name row included.
// Example: 10 records, skip 2, names on, rows 5: records[2] becomes the header and records[3..7]
// are shown. With skip 12 the skip is clamped to 10, no header is taken and no rows are shown. The
// header is returned untrimmed and may be shorter than the column count.
QStringList vaccoraFillPreviewGrid(QTableWidget* preview, const std::vector<QStringList>& records, int skip, bool names,
                                   int rows, const std::function<QString(int column)>& locator, int maxColumnWidth)
{
    int cols = 0;
    for (const QStringList& r : records) cols = qMax(cols, (int)r.size());
    int from = qBound(0, skip, (int)records.size());
    QStringList header;
    if (names && from < (int)records.size()) header = records[size_t(from++)];
    // clear() drops items and header labels but not the row and column counts, which are set again
    // just after.
    preview->clear();
    preview->setColumnCount(cols);
    QStringList labels;
    for (int c = 0; c < cols; ++c) {
        const QString name = header.value(c).trimmed();
        labels << (name.isEmpty() ? locator(c) : locator(c) + QLatin1Char('\n') + name);
    }
    preview->setHorizontalHeaderLabels(labels);
    // Never negative, even when `rows` is negative or every record was skipped or used as names.
    const int n = qMax(0, qMin<int>(rows, (int)records.size() - from));
    preview->setRowCount(n);
    // A record shorter than the widest one leaves its remaining cells without items.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < (int)records[size_t(from + r)].size(); ++c)
            preview->setItem(r, c, new QTableWidgetItem(records[size_t(from + r)][c]));
    preview->resizeColumnsToContents();
    // a long cell does not make a column wider than the viewer allows
    for (int c = 0; c < cols; ++c)
        if (preview->columnWidth(c) > maxColumnWidth) preview->setColumnWidth(c, maxColumnWidth);
    return header;
}

// The map is emptied first, so every field without a pair ends unmapped, and every field with a
// non-negative pair gets the locator of that source column.
void vaccoraAutoFillByNames(TImportKindSetup& kind, const QStringList& fields, const QStringList& sourceNames,
                            const std::function<QString(int column)>& locator)
{
    const std::vector<int> pairs = vaccoraPairFieldNames(fields, sourceNames, true);
    kind.Map.clear();
    for (int i = 0; i < fields.size(); ++i)
        if (pairs[size_t(i)] >= 0) kind.SetLocator(fields[i], locator(pairs[size_t(i)]));
}

// A non-empty SkipRows wins: SkipRows "3" and key "5" give 3, SkipRows "" gives 5. Text that is
// not a number counts as 0.
int vaccoraSkipCount(const TImportOptions& options, const QString& key)
{
    const QString rows = options.value(ImportOption::SkipRows);
    return (rows.isEmpty() ? options.value(key) : rows).toInt();
}

// SkipRows is emptied rather than removed, which makes vaccoraSkipCount fall back to `key` from
// then on. Example: {SkipRows:"3"} with count 1 under key K becomes {K:"1", SkipRows:""} and reads
// back as 1.
void vaccoraSetSkipCount(TImportOptions& options, const QString& key, int count)
{
    options.insert(key, QString::number(count));
    if (key != ImportOption::SkipRows && options.contains(ImportOption::SkipRows))
        options.insert(ImportOption::SkipRows, QString());
}

// Cut or padded to exactly `columns` entries: {"A","B","C"} gives {"A","B"} for 2 and
// {"A","B","C",""} for 4.
QStringList vaccoraColumnNames(const QStringList& names, int columns)
{
    QStringList out = names.mid(0, columns);
    while (out.size() < columns) out << QString();
    return out;
}

// The first column with a non-blank name whose locator equals `loc` supplies the name; column
// index 2, whose default locator is "3", named " SB " turns "3" into "3 SB". Empty or unmatched
// locators come back unchanged.
QString vaccoraShownLocator(const QString& loc, const QStringList& names,
                            const std::function<QString(int column)>& locatorOf)
{
    if (loc.isEmpty()) return loc;
    for (int c = 0; c < names.size(); ++c)
        if (!names[c].trimmed().isEmpty() && locatorOf(c) == loc) return loc + QLatin1Char(' ') + names[c].trimmed();
    return loc;
}

namespace {

// The kind's skip box with its caption in `row`; nullptr when the kind has none.
QSpinBox* skipBox(QWidget* parent, QHBoxLayout* row, const TImportKind& kind)
{
    if (kind.SkipOption.isEmpty()) return nullptr;
    // The label is keyed by the kind's skip option, so a detected skip count marks this caption.
    row->addWidget(vaccoraWizardOptionLabel(parent, kind.SkipOption, kind.SkipCaption));
    auto* s = new QSpinBox(parent);
    s->setRange(0, 1000000);
    row->addWidget(s);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- preview grid

TPreviewGridPage::TPreviewGridPage(TImportWizardF& wizard, TAllowedImport kind) : TWizardKindPage(wizard, kind)
{
    // Grid layout: the field table spans rows 0-1 of column 0 with its buttons in row 2; the
    // reading options sit at row 0 of column 1 and the preview fills rows 1-2 beneath them.
    const TImportKind& k = this->kind();
    auto* g = new QGridLayout(this);
    Fields = vaccoraWizardFieldTable(this, QStringLiteral("Column"));
    g->addWidget(Fields, 0, 0, 2, 1);
    AutoFill = new QPushButton(QStringLiteral("Auto fill"), this);
    Clear = new QPushButton(QStringLiteral("Clear"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AutoFill);
    buttons->addWidget(Clear);
    g->addLayout(buttons, 2, 0);
    // how the file is read: every change shows at once in the preview
    auto* top = new QHBoxLayout;
    Skip = skipBox(this, top, k);
    Encoding = nullptr;
    if (k.Option(ImportOption::Encoding)) {
        top->addWidget(vaccoraWizardOptionLabel(this, ImportOption::Encoding, QStringLiteral("Encoding")));
        Encoding = vaccoraWizardEncodingBox(this);
        top->addWidget(Encoding, 1);
    }
    top->addStretch();
    auto* second = new QHBoxLayout;
    for (const TImportOptionKey& key : k.Options) {
        // Only keys whose page-0 control is a combo box get a copy here; any other key is passed
        // over.
        auto* first = qobject_cast<QComboBox*>(m_wizard.FirstPageControl(m_kind, key.Name));
        if (!first) continue;
        second->addWidget(vaccoraWizardOptionLabel(this, key.Name, key.Caption));
        auto* box = new QComboBox(this);
        box->setObjectName(key.Name);
        box->setEditable(first->isEditable());
        // The items are copied once, at construction; the copy does not follow later changes to
        // page 0's list.
        for (int i = 0; i < first->count(); ++i) box->addItem(first->itemText(i));
        vaccoraWizardElideBox(box, 5);
        second->addWidget(box);
        // Remembered for OptionBox and for LoadFromSetup, which copies page 0's current texts into
        // these boxes.
        m_optionBoxes.emplace_back(key.Name, box);
        // kept in step with page 0's box, which stores the value
        connect(box, &QComboBox::currentTextChanged, this, [this, first](const QString& text) {
            if (m_filling) return;
            first->setCurrentText(text);
            refresh();
        });
    }
    second->addStretch();
    m_optionRows = new QVBoxLayout;
    m_optionRows->addLayout(top);
    // A layout never added to a parent has no owner, so an empty second row is deleted here
    // instead.
    if (!m_optionBoxes.empty())
        m_optionRows->addLayout(second);
    else
        delete second;
    // Left null when the kind has no row of names; fillPreview then never treats a record as
    // names.
    FirstRowNames = nullptr;
    if (k.Option(ImportOption::FirstRowNames)) {
        FirstRowNames = vaccoraWizardFirstRowNamesBox(this);
        m_optionRows->addWidget(FirstRowNames);
    }
    g->addLayout(m_optionRows, 0, 1);
    Preview = new QTableWidget(this);
    Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Preview->setSelectionBehavior(QAbstractItemView::SelectColumns);
    Preview->setSelectionMode(QAbstractItemView::SingleSelection);
    Preview->horizontalHeader()->setToolTip(QStringLiteral("Click a column to map the selected field to it"));
    // Kept as a member so a page can put its own widget before the preview in this row.
    m_previewRow = new QHBoxLayout;
    m_previewRow->addWidget(Preview, 1);
    g->addLayout(m_previewRow, 1, 1, 2, 1);
    g->setRowStretch(1, 1);
    g->setColumnStretch(1, 1);

    if (Skip)
        connect(Skip, &QSpinBox::valueChanged, this, [this](int n) {
            // While LoadFromSetup sets the spin box, this guard keeps the value from being written
            // back and the file from being read again.
            if (m_filling) return;
            vaccoraSetSkipCount(setup().Kinds[m_kind].Options, this->kind().SkipOption, n);
            refresh();
        });
    if (Encoding)
        connect(Encoding, &QComboBox::currentIndexChanged, this, [this](int i) {
            // An index of -1 comes from a box with no selection and is not stored.
            if (m_filling || i < 0) return;
            setup().Kinds[m_kind].Options.insert(ImportOption::Encoding, QString::number(i));
            refresh();
        });
    if (FirstRowNames)
        connect(FirstRowNames, &QCheckBox::toggled, this, [this](bool on) {
            if (m_filling) return;
            vaccoraSetFirstRowNames(setup().Kinds[m_kind].Options, on);
            refresh();
        });
    // Clicking a cell or the column's header both map the selected field to that column.
    connect(Preview, &QTableWidget::cellClicked, this, [this](int, int col) { MapColumn(col); });
    connect(Preview->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { MapColumn(col); });
    connect(AutoFill, &QPushButton::clicked, this, [this] { DoAutoFill(); });
    connect(Clear, &QPushButton::clicked, this, [this] { DoClear(); });
}

// Assumes the descriptor lookup succeeds for this page's kind; the pointer is dereferenced
// unchecked.
const TImportKind& TPreviewGridPage::kind() const { return *vaccoraImportKind(m_kind); }

QString TPreviewGridPage::locator(int column) const
{
    // Without a descriptor function the locator is the 1-based column number: column 0 gives "1".
    return kind().ColumnLocator ? kind().ColumnLocator(column) : QString::number(column + 1);
}

QComboBox* TPreviewGridPage::OptionBox(const QString& key) const
{
    for (const auto& b : m_optionBoxes)
        if (b.first == key) return b.second;
    return nullptr;
}

QString TPreviewGridPage::shownLocator(const QString& loc) const
{
    return vaccoraShownLocator(loc, m_names, [this](int c) { return locator(c); });
}

int TPreviewGridPage::skipCount() const
{
    // Kinds without a skip option always count 0 skipped rows.
    return kind().SkipOption.isEmpty() ? 0
                                       : vaccoraSkipCount(m_wizard.Setup().Kinds[m_kind].Options, kind().SkipOption);
}

std::vector<QStringList> TPreviewGridPage::ReadRecords(int rows)
{
    // A descriptor without PreviewRows yields no records, hence an empty preview.
    return kind().PreviewRows ? kind().PreviewRows(setup(), rows) : std::vector<QStringList>();
}

void TPreviewGridPage::readPreview()
{
    // Clearing first means that when ReadRecords throws, m_records stays empty rather than keeping
    // the previous file's rows.
    m_records.clear();
    // the preview holds the skipped rows, the row of names and the viewer's rows after them
    m_records = ReadRecords(m_wizard.Component().CSVViewerRows + skipCount() + 1);
    fillPreview();
}

// Reading errors are not caught here; they reach Prepare's caller, unlike refresh.
void TPreviewGridPage::Prepare() { readPreview(); }

void TPreviewGridPage::refresh()
{
    // On failure the preview is emptied and the error shown; the field table is rebuilt in both
    // cases so its locators match the new column names.
    try {
        readPreview();
    } catch (const std::exception& e) {
        m_records.clear();
        fillPreview();
        TWizardDialogs::Error(this, QString::fromStdString(e.what()));
    }
    showFields();
}

void TPreviewGridPage::fillPreview()
{
    const TImportOptions& o = setup().Kinds[m_kind].Options;
    // Names are read only when the page has the checkbox and the option is on; columns may be
    // twice the component's Excel column width.
    m_names = vaccoraFillPreviewGrid(
        Preview, m_records, skipCount(), FirstRowNames && vaccoraFirstRowNames(o), m_wizard.Component().CSVViewerRows,
        [this](int c) { return locator(c); }, m_wizard.Component().ExcelMaxColWidth * 2);
}

int TPreviewGridPage::PreviewColumns() const { return Preview->columnCount(); }

void TPreviewGridPage::showFields()
{
    // Rebuilds every row from the map; the selected row is kept while it still exists, else the
    // first row is selected.
    const TImportKindSetup& ks = setup().Kinds[m_kind];
    const QStringList fields = m_wizard.DestinationFields();
    const int current = Fields->currentRow();
    Fields->setRowCount(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        Fields->setItem(i, 0, new QTableWidgetItem(fields[i]));
        Fields->setItem(i, 1, new QTableWidgetItem(shownLocator(ks.Locator(fields[i]))));
    }
    Fields->selectRow(current >= 0 && current < fields.size() ? current : 0);
}

void TPreviewGridPage::LoadFromSetup()
{
    // Setting the widgets fires their change signals; m_filling makes those handlers return
    // without storing values or reading the file.
    m_filling = true;
    const TImportKindSetup& ks = setup().Kinds[m_kind];
    if (Skip) Skip->setValue(skipCount());
    // An empty or non-numeric Encoding value selects index 0, the first charset.
    if (Encoding) Encoding->setCurrentIndex(ks.Options.value(ImportOption::Encoding).toInt());
    if (FirstRowNames) FirstRowNames->setChecked(vaccoraFirstRowNames(ks.Options));
    for (const auto& b : m_optionBoxes)
        if (auto* first = qobject_cast<QComboBox*>(m_wizard.FirstPageControl(m_kind, b.first)))
            b.second->setCurrentText(first->currentText());
    m_filling = false;
    // Fills the preview again from the records already read, without reading the file anew.
    fillPreview();
    showFields();
    changed();
}

// Example: with row 0 selected, clicking column 2 maps its field to locator(2), "3" by default,
// and selects row 1, so consecutive clicks map consecutive fields.
void TPreviewGridPage::MapColumn(int col)
{
    const int row = Fields->currentRow();
    // Without a selected field or column nothing is mapped.
    if (row < 0 || col < 0) return;
    const QString field = Fields->item(row, 0)->text();
    setup().Kinds[m_kind].SetLocator(field, locator(col));
    Fields->item(row, 1)->setText(shownLocator(locator(col)));
    if (row + 1 < Fields->rowCount()) Fields->selectRow(row + 1);
    changed();
}

void TPreviewGridPage::DoAutoFill()
{
    // Padding gives the pairing one name per preview column, empty where the file has no row of
    // names.
    vaccoraAutoFillByNames(setup().Kinds[m_kind], m_wizard.DestinationFields(),
                           vaccoraColumnNames(m_names, PreviewColumns()), [this](int c) { return locator(c); });
    LoadFromSetup();
}

void TPreviewGridPage::DoClear()
{
    // Every field of the kind becomes unmapped; LoadFromSetup then shows the empty map.
    setup().Kinds[m_kind].Map.clear();
    LoadFromSetup();
}

// ---------------------------------------------------------------- pair lists

TPairListsPage::TPairListsPage(TImportWizardF& wizard, TAllowedImport kind, TSourceFields sourceFields)
    : TWizardKindPage(wizard, kind), m_sourceFieldsOf(std::move(sourceFields))
{
    // With no function passed, the descriptor's SourceFields is used; when that is null too,
    // Prepare shows no source fields.
    if (!m_sourceFieldsOf) m_sourceFieldsOf = this->kind().SourceFields;
    auto* v = new QVBoxLayout(this);
    OptionRow = new QHBoxLayout;
    Skip = skipBox(this, OptionRow, this->kind());
    OptionRow->addStretch();
    v->addLayout(OptionRow);
    auto* lists = new QHBoxLayout;
    // Builds a captioned list column and stores the new list in the member passed by reference;
    // the order of calls sets the on-screen order Destination, Source, buttons, Pairs.
    auto column = [&](const QString& caption, QListWidget*& list) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(caption, this));
        list = new QListWidget(this);
        box->addWidget(list);
        lists->addLayout(box, 1);
    };
    column(QStringLiteral("Destination fields"), Destination);
    column(QStringLiteral("Source fields"), Source);
    auto* buttons = new QVBoxLayout;
    buttons->addSpacing(20);
    Add = new QPushButton(QStringLiteral("Add"), this);
    AutoFill = new QPushButton(QStringLiteral("Auto fill"), this);
    Remove = new QPushButton(QStringLiteral("Remove"), this);
    Clear = new QPushButton(QStringLiteral("Clear"), this);
    for (QPushButton* b : {Add, AutoFill, Remove, Clear}) buttons->addWidget(b);
    buttons->addStretch();
    lists->addLayout(buttons);
    column(QStringLiteral("Pairs"), Pairs);
    v->addLayout(lists, 1);

    if (Skip)
        connect(Skip, &QSpinBox::valueChanged, this, [this](int n) {
            if (m_filling) return;
            // There is no preview on this page, so a new count is only stored and reported.
            vaccoraSetSkipCount(options(), this->kind().SkipOption, n);
            changed();
        });
    connect(Add, &QPushButton::clicked, this, [this] { DoAdd(); });
    connect(AutoFill, &QPushButton::clicked, this, [this] { DoAutoFill(); });
    connect(Remove, &QPushButton::clicked, this, [this] { DoRemove(); });
    connect(Clear, &QPushButton::clicked, this, [this] { DoClear(); });
    // A double click in either field list adds a pair; one in the pair list removes it.
    connect(Destination, &QListWidget::itemDoubleClicked, this, [this] { DoAdd(); });
    connect(Source, &QListWidget::itemDoubleClicked, this, [this] { DoAdd(); });
    connect(Pairs, &QListWidget::itemDoubleClicked, this, [this] { DoRemove(); });
}

const TImportKind& TPairListsPage::kind() const { return *vaccoraImportKind(m_kind); }

TImportOptions& TPairListsPage::options() { return setup().Kinds[m_kind].Options; }

void TPairListsPage::Prepare()
{
    // The source's field names are read again on each Prepare, and the first one is selected.
    m_sourceFields = m_sourceFieldsOf ? m_sourceFieldsOf(setup()) : QStringList();
    Source->clear();
    Source->addItems(m_sourceFields);
    if (Source->count() > 0) Source->setCurrentRow(0);
}

void TPairListsPage::LoadFromSetup()
{
    m_filling = true;
    if (Skip) Skip->setValue(vaccoraSkipCount(options(), kind().SkipOption));
    // Destination is refilled from the wizard's field list, keeping the selected index while it is
    // still in range.
    const int current = Destination->currentRow();
    Destination->clear();
    Destination->addItems(m_wizard.DestinationFields());
    Destination->setCurrentRow(current >= 0 && current < Destination->count() ? current : 0);
    if (Source->currentRow() < 0 && Source->count() > 0) Source->setCurrentRow(0);
    Pairs->clear();
    for (const auto& [field, source] : setup().Kinds[m_kind].Map)
        if (!source.isEmpty()) Pairs->addItem(field + QStringLiteral(" = ") + source);
    m_filling = false;
    changed();
}

void TPairListsPage::DoAdd()
{
    QListWidgetItem* d = Destination->currentItem();
    QListWidgetItem* s = Source->currentItem();
    if (!d || !s) return;
    // The locator stored is the source field's name itself.
    setup().Kinds[m_kind].SetLocator(d->text(), s->text());
    // Taken before LoadFromSetup, which clears and refills Destination. Example: rows 2 and 4
    // selected become rows 3 and 5 after the add.
    const int next = Destination->currentRow() + 1, nextSource = Source->currentRow() + 1;
    LoadFromSetup();
    if (next < Destination->count()) Destination->setCurrentRow(next);
    if (nextSource < Source->count()) Source->setCurrentRow(nextSource);
}

void TPairListsPage::DoAutoFill()
{
    vaccoraAutoFillByNames(setup().Kinds[m_kind], m_wizard.DestinationFields(), m_sourceFields,
                           [this](int c) { return m_sourceFields[c]; });
    LoadFromSetup();
}

void TPairListsPage::DoRemove()
{
    QListWidgetItem* p = Pairs->currentItem();
    if (!p) return;
    // The field name is the text before the first " = ".
    const QString field = p->text().section(QStringLiteral(" = "), 0, 0);
    // An empty locator unmaps the field, and LoadFromSetup then drops it from the pair list.
    setup().Kinds[m_kind].SetLocator(field, QString());
    LoadFromSetup();
}

void TPairListsPage::DoClear()
{
    setup().Kinds[m_kind].Map.clear();
    LoadFromSetup();
}
