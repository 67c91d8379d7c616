/*
 * Builds the wizard pages for the HTML, XML-document, DBF and XML kinds and registers a factory
 * that creates each one. TColumnMapPage shows a table of destination fields beside a preview grid.
 * It writes each mapped field's 1-based column number into the kind's setup and leaves filling the
 * preview to its subclasses. THTMLPage and TXMLDocPage load their source in Prepare, then rebuild
 * the preview from options held in the setup. TDBFPage and TXMLPage add option controls to a
 * pair-list page, which gets its source fields from a function that opens the file. Each page
 * reads its state back from the setup in LoadFromSetup and sets m_filling while it moves widgets,
 * so signal handlers do not write those values back into the options.
 */
#include "import/wizard/DocPages.h"

#include "import/common/ImportEncoding.h"
#include "import/sources/text/DbfRead.h"
#include "import/sources/text/ImportDBF.h"
#include "import/sources/text/XmlPacket.h"
#include "import/wizard/ReusablePages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <libxml/tree.h>

namespace {

// Two option keys can hold the skip count; the page reads either one but writes only SkipLines.
const QString kSkipLines = QStringLiteral("SkipLines");
const QString kSkipRows = QStringLiteral("SkipRows");

// The skip count a template holds under either name ("SkipRows" wins).
int skipCount(const TImportOptions& o)
{
    // For example, SkipRows "3" gives 3 whatever SkipLines holds, and an empty SkipRows with
    // SkipLines "2" gives 2.
    return (o.value(kSkipRows).isEmpty() ? o.value(kSkipLines) : o.value(kSkipRows)).toInt();
}

// A count chosen on the page is kept as "SkipLines".
void setSkipCount(TImportOptions& o, int n)
{
    // SkipRows is emptied so that a stale value cannot override the page's count on the next read,
    // since skipCount prefers SkipRows whenever it is non-empty.
    o.insert(kSkipLines, QString::number(n));
    o.insert(kSkipRows, QString());
}
const QString kTableNumber = QStringLiteral("TableNumber");
const QString kXPath = QStringLiteral("XPath");
const QString kDataLocation = QStringLiteral("DataLocation");
// elements shown in the document tree at most (large documents)
constexpr int kTreeItems = 3000;

// Gives the element's local name, prefixed with its namespace prefix and a colon when the
// namespace has one, such as "x:row".
QString elementName(xmlNodePtr n)
{
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
    if (n->ns && n->ns->prefix) name = QString::fromUtf8(reinterpret_cast<const char*>(n->ns->prefix)) + u':' + name;
    return name;
}

}  // namespace

// ---------------------------------------------------------------- TColumnMapPage

TColumnMapPage::TColumnMapPage(TImportWizardF& wizard, TAllowedImport kind) : TWizardKindPage(wizard, kind)
{
    // This constructor creates the shared widgets but adds them to no layout; each subclass places
    // them in its own.
    Fields = new QTableWidget(this);
    Fields->setColumnCount(2);
    Fields->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Column")});
    Fields->setSelectionBehavior(QAbstractItemView::SelectRows);
    Fields->setSelectionMode(QAbstractItemView::SingleSelection);
    Fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Fields->verticalHeader()->hide();
    Fields->horizontalHeader()->setStretchLastSection(true);
    Fields->setColumnWidth(0, 110);
    Fields->setMinimumWidth(200);
    Fields->setMaximumWidth(230);
    Fields->verticalHeader()->setDefaultSectionSize(22);
    Preview = new QTableWidget(this);
    Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Preview->setSelectionBehavior(QAbstractItemView::SelectColumns);
    Preview->setSelectionMode(QAbstractItemView::SingleSelection);
    Preview->verticalHeader()->setDefaultSectionSize(22);
    Skip = new QSpinBox(this);
    Skip->setRange(0, 1000000);
    AutoFill = new QPushButton(QStringLiteral("Auto fill"), this);
    Clear = new QPushButton(QStringLiteral("Clear"), this);

    // the preview follows the skip count at once
    connect(Skip, &QSpinBox::valueChanged, this, [this](int n) {
        // Counts set by LoadFromSetup are ignored, so only a count the user chose is stored. The
        // preview and field texts are then redrawn because the greyed rows depend on the count.
        if (m_filling) return;
        setSkipCount(options(), n);
        fillPreview();
        showFields();
        changed();
    });
    // A click on a cell or on a column header both map the selected field to that column.
    connect(Preview, &QTableWidget::cellClicked, this, [this](int, int col) { MapColumn(col); });
    connect(Preview->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { MapColumn(col); });
    connect(AutoFill, &QPushButton::clicked, this, [this] { DoAutoFill(); });
    connect(Clear, &QPushButton::clicked, this, [this] { DoClear(); });
}

// These are the options of this page's kind, read and written in place in the wizard's setup.
TImportOptions& TColumnMapPage::options() { return setup().Kinds[m_kind].Options; }

void TColumnMapPage::LoadFromSetup()
{
    // Only the skip count and the field table are restored here; changed() runs after m_filling is
    // cleared, so listeners see the finished state.
    m_filling = true;
    const TImportKindSetup& kind = setup().Kinds[m_kind];
    Skip->setValue(skipCount(kind.Options));
    showFields();
    m_filling = false;
    changed();
}

void TColumnMapPage::showFields()
{
    const TImportKindSetup& kind = setup().Kinds[m_kind];
    const QStringList fields = m_wizard.DestinationFields();
    // The selected row is remembered across the rebuild; if that row no longer exists, the first
    // row is selected instead.
    const int current = Fields->currentRow();
    Fields->setRowCount(fields.size());
    auto number = [](int c) { return QString::number(c + 1); };
    for (int i = 0; i < fields.size(); ++i) {
        Fields->setItem(i, 0, new QTableWidgetItem(fields[i]));
        // The column text is built from the field's stored locator and shown with the preview's
        // column names where there are any; columns are numbered from 1.
        Fields->setItem(i, 1, new QTableWidgetItem(vaccoraShownLocator(kind.Locator(fields[i]), m_names, number)));
    }
    Fields->selectRow(current >= 0 && current < fields.size() ? current : 0);
}

void TColumnMapPage::MapColumn(int col)
{
    const int row = Fields->currentRow();
    if (row < 0 || col < 0) return;
    // A click on preview column 0 stores "1" as the field's locator. The selection then moves to
    // the next field, so successive clicks map the fields in order.
    const QString number = QString::number(col + 1);
    setup().Kinds[m_kind].SetLocator(Fields->item(row, 0)->text(), number);
    Fields->item(row, 1)->setText(vaccoraShownLocator(number, m_names, [](int c) { return QString::number(c + 1); }));
    if (row + 1 < Fields->rowCount()) Fields->selectRow(row + 1);
    changed();
}

void TColumnMapPage::DoAutoFill()
{
    // Destination fields are matched against the preview's column names, or against its column
    // count when no names exist, and the page then reloads to show the new locators.
    vaccoraAutoFillByNames(setup().Kinds[m_kind], m_wizard.DestinationFields(),
                           vaccoraColumnNames(m_names, Preview->columnCount()),
                           [](int c) { return QString::number(c + 1); });
    LoadFromSetup();
}

void TColumnMapPage::DoClear()
{
    // This empties the kind's whole map, not just the selected field.
    setup().Kinds[m_kind].Map.clear();
    LoadFromSetup();
}

// ---------------------------------------------------------------- THTMLPage

THTMLPage::THTMLPage(TImportWizardF& wizard) : TPreviewGridPage(wizard, aiHTML)
{
    // The table list is inserted at the front of the inherited preview row; choosing an entry
    // switches the preview to that table.
    Tables = new QListWidget(this);
    Tables->setMaximumWidth(150);
    auto* tablesBox = new QVBoxLayout;
    tablesBox->addWidget(new QLabel(QStringLiteral("Tables"), this));
    tablesBox->addWidget(Tables);
    m_previewRow->insertLayout(0, tablesBox);
    connect(Tables, &QListWidget::currentRowChanged, this, [this](int row) {
        // A row below 0 comes with an emptied list, and m_filling blocks selections made while the
        // list is being filled.
        if (!m_filling && row >= 0) ChooseTable(row);
    });
}

void THTMLPage::Prepare()
{
    // Each Prepare reloads the file named in the setup with the system ANSI code page; read errors
    // are passed on as import errors.
    m_file = std::make_unique<THTMLFile>();
    m_file->FileName = setup().FileName;
    try {
        m_file->Load(vaccoraSystemAnsiCodePage());
    } catch (const EDocReadError& e) {
        throw EImportError(e.message());
    }
    m_filling = true;
    Tables->clear();
    for (size_t i = 0; i < m_file->Tables.size(); ++i)
        Tables->addItem(QStringLiteral("Table %1 (%2 rows)").arg(i + 1).arg(m_file->Tables[i].Rows.size()));
    m_filling = false;
    TImportOptions& o = setup().Kinds[aiHTML].Options;
    int n = o.value(kTableNumber).toInt();
    // A stored number outside 1..table count is reset to 1, or to 0 when the file has no tables;
    // for example, "5" with three tables becomes 1.
    if (n < 1 || n > int(m_file->Tables.size())) n = m_file->Tables.empty() ? 0 : 1;
    o.insert(kTableNumber, QString::number(n));
    TPreviewGridPage::Prepare();
}

// Returns at most rows records of the chosen table, each a list of cell texts; with no file or an
// invalid table number it returns none.
std::vector<QStringList> THTMLPage::ReadRecords(int rows)
{
    std::vector<QStringList> records;
    const int n = setup().Kinds[aiHTML].Options.value(kTableNumber).toInt();
    if (!m_file || n < 1 || n > int(m_file->Tables.size())) return records;
    for (const THTMLRow& r : m_file->Tables[size_t(n - 1)].Rows) {
        if (int(records.size()) >= rows) break;
        QStringList cells;
        for (const auto& c : r.Cells) cells << c.Text;
        records.push_back(cells);
    }
    return records;
}

void THTMLPage::LoadFromSetup()
{
    m_filling = true;
    const int n = setup().Kinds[aiHTML].Options.value(kTableNumber).toInt();
    // The entry is selected under m_filling, so selecting it does not call ChooseTable again.
    if (n >= 1 && n <= Tables->count()) Tables->setCurrentRow(n - 1);
    m_filling = false;
    TPreviewGridPage::LoadFromSetup();
}

void THTMLPage::ChooseTable(int index)
{
    // The 1-based number is stored before the preview is reread, because both readPreview and
    // LoadFromSetup take the table from the options.
    setup().Kinds[aiHTML].Options.insert(kTableNumber, QString::number(index + 1));
    readPreview();
    LoadFromSetup();
}

// ---------------------------------------------------------------- TXMLDocPage

TXMLDocPage::TXMLDocPage(TImportWizardF& wizard) : TColumnMapPage(wizard, aiXMLDoc)
{
    // The grid has three columns: the fields with their buttons, the document tree, and on the
    // right the XPath, data location and preview, which gets twice the tree's stretch.
    auto* g = new QGridLayout(this);
    g->addWidget(Fields, 0, 0, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AutoFill);
    buttons->addWidget(Clear);
    g->addLayout(buttons, 3, 0);
    Tree = new QTreeWidget(this);
    Tree->setHeaderLabel(QStringLiteral("Document"));
    Tree->setMinimumWidth(160);
    g->addWidget(Tree, 0, 1, 4, 1);
    auto* xpathRow = new QHBoxLayout;
    xpathRow->addWidget(new QLabel(QStringLiteral("XPath"), this));
    XPathEdit = new QLineEdit(this);
    xpathRow->addWidget(XPathEdit, 1);
    xpathRow->addWidget(new QLabel(QStringLiteral("Skip row(s)"), this));
    xpathRow->addWidget(Skip);
    g->addLayout(xpathRow, 0, 2);
    auto* optRow = new QHBoxLayout;
    optRow->addWidget(new QLabel(QStringLiteral("Data location"), this));
    Attributes = new QRadioButton(QStringLiteral("Attributes"), this);
    SubNodes = new QRadioButton(QStringLiteral("Sub nodes"), this);
    auto* group = new QButtonGroup(this);
    group->addButton(Attributes);
    group->addButton(SubNodes);
    optRow->addWidget(Attributes);
    optRow->addWidget(SubNodes);
    optRow->addStretch();
    g->addLayout(optRow, 1, 2);
    g->addWidget(Preview, 2, 2, 2, 1);
    g->setColumnStretch(2, 2);
    g->setColumnStretch(1, 1);

    connect(Tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // Only items holding an element name build a path; the "..." item that ends a truncated
        // tree holds none.
        if (item && !item->data(0, Qt::UserRole).toString().isEmpty()) SetXPath(PathOf(item));
    });
    connect(XPathEdit, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also fires when focus is lost, so the expression is applied only when it
        // differs from the stored one.
        if (!m_filling && XPathEdit->text() != options().value(kXPath)) SetXPath(XPathEdit->text());
    });
    connect(Attributes, &QRadioButton::toggled, this, [this](bool on) {
        // toggled also fires for the button being turned off; only the button turned on sets the
        // location.
        if (on && !m_filling) SetDataLocation(tlAttributes);
    });
    connect(SubNodes, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !m_filling) SetDataLocation(tlSubNodes);
    });
}

void TXMLDocPage::Prepare()
{
    // The document is loaded and the tree filled before LoadFromSetup, whose rebuild applies the
    // stored XPath and location to the loaded document.
    m_doc = std::make_unique<TXMLDocFile>();
    m_doc->SetFileName(setup().FileName);
    try {
        m_doc->Load();
    } catch (const EDocReadError& e) {
        throw EImportError(e.message());
    }
    fillTree();
    LoadFromSetup();
}

void TXMLDocPage::fillTree()
{
    Tree->clear();
    xmlNodePtr root = m_doc ? xmlDocGetRootElement(m_doc->Document()) : nullptr;
    if (!root) return;
    // Elements are walked depth first with an explicit stack, each adding one item. After
    // kTreeItems items a "..." child is added and the walk stops.
    int budget = kTreeItems;
    struct TFrame {
        xmlNodePtr Node;
        QTreeWidgetItem* Parent;
    };
    std::vector<TFrame> stack {{root, nullptr}};
    while (!stack.empty()) {
        const TFrame f = stack.back();
        stack.pop_back();
        QStringList attrs;
        for (xmlAttrPtr a = f.Node->properties; a; a = a->next) {
            // Each attribute's value is fetched, copied and freed; a null value shows as name="".
            xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
            attrs << QString::fromUtf8(reinterpret_cast<const char*>(a->name)) + QStringLiteral("=\"") +
                         QString::fromUtf8(reinterpret_cast<const char*>(v ? v : BAD_CAST "")) + u'"';
            xmlFree(v);
        }
        const QString name = elementName(f.Node);
        auto* item = f.Parent ? new QTreeWidgetItem(f.Parent) : new QTreeWidgetItem(Tree);
        item->setText(0, attrs.isEmpty() ? name : name + u' ' + attrs.join(u' '));
        // The bare element name, without attributes, is kept in the item's data for PathOf.
        item->setData(0, Qt::UserRole, name);
        if (--budget <= 0) {
            (new QTreeWidgetItem(item))->setText(0, QStringLiteral("..."));
            break;
        }
        std::vector<xmlNodePtr> kids;
        for (xmlNodePtr c = f.Node->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) kids.push_back(c);
        // Children are pushed in reverse so that they pop, and appear, in document order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, item});
    }
    Tree->expandToDepth(1);
}

QString TXMLDocPage::PathOf(QTreeWidgetItem* item)
{
    QStringList parts;
    // Names are joined from the root down; for example, root "doc" with child "row" gives
    // "/doc/row".
    for (; item; item = item->parent()) parts.prepend(item->data(0, Qt::UserRole).toString());
    return u'/' + parts.join(u'/');
}

void TXMLDocPage::LoadFromSetup()
{
    // The base restores the skip count and fields first; the XPath and location are then set under
    // m_filling, and rebuild applies them.
    TColumnMapPage::LoadFromSetup();
    m_filling = true;
    XPathEdit->setText(options().value(kXPath));
    (options().value(kDataLocation).toInt() == tlSubNodes ? SubNodes : Attributes)->setChecked(true);
    m_filling = false;
    rebuild();
}

void TXMLDocPage::SetXPath(const QString& xpath)
{
    options().insert(kXPath, xpath);
    m_filling = true;
    // The edit is set under m_filling, so its handler does not apply the same expression a second
    // time.
    XPathEdit->setText(xpath);
    m_filling = false;
    rebuild();
    changed();
}

void TXMLDocPage::SetDataLocation(TXMLDataLocation location)
{
    options().insert(kDataLocation, QString::number(int(location)));
    rebuild();
    changed();
}

void TXMLDocPage::rebuild()
{
    // Nothing happens until a document is loaded. An XPath that throws is replaced by an empty one
    // and its error is shown, so the preview is still rebuilt.
    if (!m_doc || !m_doc->Loaded()) return;
    m_doc->SetDataLocation(
        TXMLDataLocation(options().value(kDataLocation).toInt() == tlSubNodes ? tlSubNodes : tlAttributes));
    try {
        m_doc->SetXPath(options().value(kXPath));
    } catch (const EDocReadError& e) {
        m_doc->SetXPath(QString());
        TWizardDialogs::Error(this, e.message());
    }
    fillPreview();
    showFields();
}

void TXMLDocPage::fillPreview()
{
    Preview->clear();
    if (!m_doc) return;
    // the headers are the fixed first row, the row numbers the fixed first column
    const int cols = m_doc->ColCount();
    // Row 0 of the document table holds the column names, so the preview gets RowCount - 1 data
    // rows, at most kPreviewRows; an empty table gives -1, which qMax turns into 0.
    const int rows = qMin(m_doc->RowCount() - 1, kPreviewRows);
    Preview->setColumnCount(cols);
    QStringList headers;
    m_names.clear();
    for (int c = 0; c < cols; ++c) {
        headers << QString::number(c + 1) + QStringLiteral(": ") + m_doc->Cell(c, 0);
        m_names << m_doc->Cell(c, 0);
    }
    Preview->setHorizontalHeaderLabels(headers);
    Preview->setRowCount(qMax(rows, 0));
    // rows the import passes over are greyed (the skip counts the first row too)
    const int skip = skipCount(options());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            auto* item = new QTableWidgetItem(m_doc->Cell(c, r + 1));
            if (r + 1 < skip) item->setForeground(Qt::gray);
            Preview->setItem(r, c, item);
        }
    Preview->resizeColumnsToContents();
}

// ---------------------------------------------------------------- TDBFPage / TXMLPage

namespace {

// Opens the DBF file only to list its field names; read errors become import errors.
QStringList dbfFields(const TImportSetup& s)
{
    QStringList out;
    try {
        TDBFRead r(s.FileName);
        for (int i = 0; i < r.FieldCount(); ++i) out << r.FieldName(i);
    } catch (const EDocReadError& e) {
        throw EImportError(e.message());
    }
    return out;
}

QStringList xmlFields(const TImportSetup& s)
{
    const TImportOptions& o = s.Kinds[aiXML].Options;
    // Any stored document type other than xtAccess is read as xtDataPacket2.
    TXMLFile f(s.FileName, o.value(QStringLiteral("DocumentType")).toInt() == xtAccess ? xtAccess : xtDataPacket2);
    QStringList out;
    try {
        f.LoadText();
        f.Parse(true);
        for (int i = 0; i < f.FieldCount(); ++i) out << f.FieldName(i);
    } catch (const EDocReadError& e) {
        throw EImportError(e.message());
    }
    return out;
}

}  // namespace

TDBFPage::TDBFPage(TImportWizardF& wizard) : TPairListsPage(wizard, aiDBF, dbfFields)
{
    // The list leaves out ctUtf16 and ctUtf32, with "None" at index 0; the CharSet option stores
    // the combo index, not the charset type.
    SkipDeleted = new QCheckBox(QStringLiteral("Skip deleted records"), this);
    CharSet = new QComboBox(this);
    CharSet->addItem(QStringLiteral("None"));
    for (int ct = 1; ct < vaccoraCharsetCount; ++ct)
        if (ct != ctUtf16 && ct != ctUtf32) CharSet->addItem(vaccoraCharsetDisplayText(TCharsetType(ct)));
    vaccoraWizardElideBox(CharSet, 12);
    const int at = OptionRow->count() - 1;  // before the stretch
    OptionRow->insertWidget(at, SkipDeleted);
    OptionRow->insertWidget(at + 1, new QLabel(QStringLiteral("Char set"), this));
    OptionRow->insertWidget(at + 2, CharSet);
    connect(SkipDeleted, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling) options().insert(QStringLiteral("SkipDeleted"), on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(CharSet, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_filling && i >= 0) options().insert(QStringLiteral("CharSet"), QString::number(i));
    });
}

void TDBFPage::LoadFromSetup()
{
    TPairListsPage::LoadFromSetup();
    m_filling = true;
    // SkipDeleted defaults to on, and only a stored "0" turns it off; the CharSet index is clamped
    // to 0..kDBFCharSetCount - 1.
    SkipDeleted->setChecked(options().value(QStringLiteral("SkipDeleted"), QStringLiteral("1")) != QLatin1String("0"));
    CharSet->setCurrentIndex(qBound(0, options().value(QStringLiteral("CharSet")).toInt(), kDBFCharSetCount - 1));
    m_filling = false;
}

TXMLPage::TXMLPage(TImportWizardF& wizard) : TPairListsPage(wizard, aiXML, xmlFields)
{
    WriteOnFly = new QCheckBox(QStringLiteral("Write on fly"), this);
    OptionRow->insertWidget(OptionRow->count() - 1, WriteOnFly);
    connect(WriteOnFly, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling) options().insert(QStringLiteral("WriteOnFly"), on ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

void TXMLPage::Prepare()
{
    const QString key = QStringLiteral("DocumentType");
    // A stored xtAccess type is loaded as it is. Otherwise a data packet is tried first, and a
    // read that succeeds without fields is kept.
    if (options().value(key).toInt() == xtAccess) {
        TPairListsPage::Prepare();
        return;
    }
    try {
        TPairListsPage::Prepare();
        if (Source->count() > 0) return;
    } catch (const EImportError&) {
        // After a failed read the file is retried as xtAccess. If that also fails or yields no
        // fields, the type is set back to xtDataPacket2 and the first error is rethrown.
        options().insert(key, QString::number(xtAccess));
        try {
            TPairListsPage::Prepare();
            if (Source->count() > 0) return;
        } catch (const EImportError&) {
        }
        options().insert(key, QString::number(xtDataPacket2));
        throw;
    }
}

void TXMLPage::LoadFromSetup()
{
    TPairListsPage::LoadFromSetup();
    m_filling = true;
    // Write on fly is checked only when the option is stored as "1".
    WriteOnFly->setChecked(options().value(QStringLiteral("WriteOnFly")) == QLatin1String("1"));
    m_filling = false;
}

void vaccoraRegisterDocWizardPages()
{
    // Each factory ignores the kind argument and builds the page for its own kind.
    vaccoraRegisterWizardPage(aiDBF, [](TImportWizardF& w, TAllowedImport) { return new TDBFPage(w); });
    vaccoraRegisterWizardPage(aiXML, [](TImportWizardF& w, TAllowedImport) { return new TXMLPage(w); });
    vaccoraRegisterWizardPage(aiHTML, [](TImportWizardF& w, TAllowedImport) { return new THTMLPage(w); });
    vaccoraRegisterWizardPage(aiXMLDoc, [](TImportWizardF& w, TAllowedImport) { return new TXMLDocPage(w); });
}
