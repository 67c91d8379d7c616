/*
 * Lets the user map each destination field of an XLS or XLSX import to cell ranges of the
 * workbook, with one page class serving both kinds. Prepare loads the workbook named in the import
 * setup and builds one grid tab per sheet; TXLSCellDelegate then paints the cells of the selected
 * field's map over those grids. Cell clicks, header clicks, Auto fill and the range editor all
 * change m_map, and storeMap writes its canonical text back as the field's locator in the setup.
 * fieldChanged reads a locator back into m_map whenever the field selection changes. While
 * LoadFromSetup or Prepare fill the controls, m_filling stops the change handlers from writing
 * options back.
 */
#include "import/wizard/XlsPage.h"

#include "import/common/FieldNames.h"
#include "import/engine/ImportKind.h"
#include "import/sources/spreadsheet/XlsSheetBook.h"
#include "import/sources/spreadsheet/XlsxFile.h"
#include "import/sources/spreadsheet/XlsxMap.h"
#include "import/sources/zipdoc/ZipDocMessages.h"
#include "import/wizard/SheetGrid.h"
#include "import/wizard/WizardPages.h"
#include "import/wizard/XlsRangeEdit.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString& kFirstRowNames = ImportOption::FirstRowNames;

// Options are stored as text: any nonzero number counts as on, while an empty or non-numeric text
// counts as off because toInt gives 0.
bool isOn(const QString& v) { return !v.isEmpty() && v.toInt() != 0; }
QString onText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

// Paints the cells of the selected field's map and their outline; rows the
// import skips are grey, the row of field names bold.
class TXLSCellDelegate : public QStyledItemDelegate {
public:
    // m_sheet is the index of the sheet's grid in Grids and SheetNames, not the workbook's own
    // sheet number.
    TXLSCellDelegate(TXLSPage* page, int sheet) : QStyledItemDelegate(page), m_page(page), m_sheet(sheet) { }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem look(option);
        // Rows are 0-based here. With 2 skipped rows, rows 0 and 1 are grey, and row 2 is bold
        // when the first row holds field names.
        const int skipped = m_page->skipCount();
        if (index.row() < skipped)
            look.palette.setColor(QPalette::Text, Qt::gray);
        else if (index.row() == skipped && m_page->FirstRowNames->isChecked())
            look.font.setBold(true);
        const QString name = m_page->SheetNames.value(m_sheet);
        const int number = m_page->sheetNumber(m_sheet);
        // The map uses 1-based rows and columns, so the view's index is shifted by one.
        const int row = index.row() + 1, col = index.column() + 1;
        const TMapRow& map = m_page->m_map;
        if (!map.Contains(name, number, row, col)) {
            QStyledItemDelegate::paint(p, look, index);
            return;
        }
        // The fill is painted before the default painting so that the cell text stays readable on
        // top of it.
        p->fillRect(option.rect, QColor(255, 236, 179));
        QStyledItemDelegate::paint(p, look, index);
        const TMapRow::TOutline o = map.Outline(name, number, row, col);
        p->save();
        p->setPen(QPen(QColor(200, 60, 0), 2));
        // The rectangle is inset by one pixel so the 2-pixel pen stays inside this cell rather
        // than being overdrawn by its neighbours.
        const QRect r = option.rect.adjusted(1, 1, -1, -1);
        // A side is drawn only where its flag in the outline is clear.
        if (!o.Left) p->drawLine(r.topLeft(), r.bottomLeft());
        if (!o.Right) p->drawLine(r.topRight(), r.bottomRight());
        if (!o.Top) p->drawLine(r.topLeft(), r.topRight());
        if (!o.Bottom) p->drawLine(r.bottomLeft(), r.bottomRight());
        p->restore();
    }

private:
    TXLSPage* m_page;
    int m_sheet;
};

// Builds the controls. SkipCols exists only for XLS, and the hidden-sheet and merged-cell boxes
// only for XLSX; the handlers below check these for null.
TXLSPage::TXLSPage(TImportWizardF& wizard, TAllowedImport kind) : TWizardKindPage(wizard, kind)
{
    setObjectName(kind == aiXLS ? QStringLiteral("XLSPage") : QStringLiteral("XlsxPage"));
    auto* g = new QGridLayout(this);
    auto* left = new QVBoxLayout;
    Fields = new QTableWidget(this);
    Fields->setColumnCount(2);
    Fields->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Ranges")});
    Fields->setSelectionBehavior(QAbstractItemView::SelectRows);
    Fields->setSelectionMode(QAbstractItemView::SingleSelection);
    Fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Fields->verticalHeader()->hide();
    Fields->horizontalHeader()->setStretchLastSection(true);
    Fields->setColumnWidth(0, 100);
    Fields->verticalHeader()->setDefaultSectionSize(22);
    left->addWidget(Fields, 2);
    Ranges = new QListWidget(this);
    left->addWidget(Ranges, 1);
    auto* rb = new QGridLayout;
    AddRange = new QPushButton(QStringLiteral("Add"), this);
    EditRangeButton = new QPushButton(QStringLiteral("Edit"), this);
    DelRange = new QPushButton(QStringLiteral("Delete"), this);
    Clear = new QPushButton(QStringLiteral("Clear"), this);
    AutoFillButton = new QPushButton(QStringLiteral("Auto fill"), this);
    rb->addWidget(AddRange, 0, 0);
    rb->addWidget(EditRangeButton, 0, 1);
    rb->addWidget(DelRange, 0, 2);
    rb->addWidget(AutoFillButton, 1, 0, 1, 2);
    rb->addWidget(Clear, 1, 2);
    left->addLayout(rb);
    auto* skips = new QGridLayout;
    skips->addWidget(new QLabel(QStringLiteral("Skip row(s)"), this), 0, 0);
    SkipRows = new QSpinBox(this);
    // The skip range depends on the kind: XLS allows up to 65535 skipped rows and XLSX up to
    // 1000000.
    SkipRows->setRange(0, kind == aiXLS ? 65535 : 1000000);
    skips->addWidget(SkipRows, 0, 1);
    if (kind == aiXLS) {
        skips->addWidget(new QLabel(QStringLiteral("Skip col(s)"), this), 1, 0);
        SkipCols = new QSpinBox(this);
        SkipCols->setRange(0, 255);
        skips->addWidget(SkipCols, 1, 1);
    }
    left->addLayout(skips);
    FirstRowNames = new QCheckBox(QStringLiteral("First row has field names"), this);
    left->addWidget(FirstRowNames);
    if (kind == aiXlsx) {
        LoadHiddenSheets = new QCheckBox(QStringLiteral("Load hidden sheets"), this);
        FillMergedCells = new QCheckBox(QStringLiteral("Fill merged cells"), this);
        left->addWidget(LoadHiddenSheets);
        left->addWidget(FillMergedCells);
    }
    auto* leftBox = new QWidget(this);
    leftBox->setLayout(left);
    leftBox->setMaximumWidth(250);
    g->addWidget(leftBox, 0, 0, 2, 1);
    Hint = new QLabel(QStringLiteral("Click a column header to map the selected field to that column from the first "
                                     "data row down. Click a cell, then Shift+click another cell of its row or column "
                                     "to add the cells between; Ctrl+click adds or removes one cell."),
                      this);
    Hint->setWordWrap(true);
    g->addWidget(Hint, 0, 1);
    // XLSX maps are parsed and checked against their own limits.
    if (kind == aiXlsx) m_map.Limits = kXlsxMapLimits;
    Sheets = new QTabWidget(this);
    Sheets->setTabPosition(QTabWidget::South);
    g->addWidget(Sheets, 1, 1);
    g->setColumnStretch(1, 1);
    g->setRowStretch(1, 1);

    // Can be replaced, for example to run the editor without showing it. The default runs the
    // dialog modally and reports whether the user accepted it.
    RunRangeEditor = [](TfmXLSRangeEdit& d) { return d.exec() == QDialog::Accepted; };
    connect(Fields, &QTableWidget::currentCellChanged, this, [this] { fieldChanged(); });
    connect(AddRange, &QPushButton::clicked, this, [this] { EditRange(-1); });
    connect(EditRangeButton, &QPushButton::clicked, this, [this] { EditRange(Ranges->currentRow()); });
    connect(Ranges, &QListWidget::itemDoubleClicked, this, [this] { EditRange(Ranges->currentRow()); });
    connect(DelRange, &QPushButton::clicked, this, [this] { DeleteRange(Ranges->currentRow()); });
    connect(AutoFillButton, &QPushButton::clicked, this, [this] { AutoFill(); });
    // Clear drops the locators of every field of this kind, not only the selected one. It then
    // reloads the controls.
    connect(Clear, &QPushButton::clicked, this, [this] {
        setup().Kinds[m_kind].Map.clear();
        LoadFromSetup();
    });
    // A changed skip count also moves the grey rows and the field-name row, so the grids are
    // repainted.
    connect(SkipRows, &QSpinBox::valueChanged, this, [this](int n) {
        if (m_filling) return;
        setOption(skipKey(), QString::number(n));
        refreshGridLook();
    });
    if (SkipCols)
        connect(SkipCols, &QSpinBox::valueChanged, this, [this](int n) {
            if (!m_filling) setOption(QStringLiteral("SkipCols"), QString::number(n));
        });
    connect(FirstRowNames, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling) return;
        setOption(kFirstRowNames, onText(on));
        refreshGridLook();
    });
    // Only XLSX remembers the chosen tab, as the SheetName option and as the book's default sheet.
    connect(Sheets, &QTabWidget::currentChanged, this, [this](int i) {
        if (m_filling || i < 0 || m_kind != aiXlsx) return;
        setOption(QStringLiteral("SheetName"), SheetNames.value(i));
        if (m_xlsxBook) m_xlsxBook->DefaultSheet = sheetAt(i);
    });
    // Both options change how the file is read, so the workbook is loaded again. Afterwards
    // fieldChanged re-reads the selected field's map against the new sheets, even when loading
    // failed.
    for (QCheckBox* box : {LoadHiddenSheets, FillMergedCells}) {
        if (!box) continue;
        const QString key =
            box == LoadHiddenSheets ? QStringLiteral("LoadHiddenSheet") : QStringLiteral("NeedFillMerge");
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            if (m_filling) return;
            setOption(key, onText(on));
            try {
                Prepare();
            } catch (const std::exception& e) {
                TWizardDialogs::Error(this, QString::fromStdString(e.what()));
            }
            fieldChanged();
        });
    }
}

TXLSPage::~TXLSPage() = default;

QString TXLSPage::option(const QString& key) const { return m_wizard.Setup().Kinds[m_kind].Options.value(key); }

void TXLSPage::setOption(const QString& key, const QString& value)
{
    setup().Kinds[m_kind].Options.insert(key, value);
    changed();
}

// The two kinds keep the skip count under different option keys: SkipRows for XLS and SkipLines
// for XLSX.
QString TXLSPage::skipKey() const { return m_kind == aiXLS ? ImportOption::SkipRows : ImportOption::SkipLines; }

int TXLSPage::skipCount() const { return SkipRows->value(); }

void TXLSPage::load()
{
    // Cleared first, so that a failing open leaves no pointer to a book that has already been
    // released.
    m_book = nullptr;
    if (m_kind == aiXLS) {
        // The old book is released before m_xls is replaced, because that book is built over the
        // file object.
        m_xlsBook.reset();
        auto file = std::make_unique<TxlsFile>(setup().FileName);
        file->open();
        m_xls = std::move(file);
        m_xlsBook = std::make_unique<TxlsSheetBook>(*m_xls, TxlsFormatSettings(setup().Formats));
        m_book = m_xlsBook.get();
        return;
    }
    m_xlsxBook.reset();
    auto file = std::make_unique<TXlsxFile>();
    file->LoadHiddenSheet = isOn(option(QStringLiteral("LoadHiddenSheet")));
    file->NeedFillMerge = isOn(option(QStringLiteral("NeedFillMerge")));
    file->Format = TxlsFormatSettings(setup().Formats);
    file->setFileName(setup().FileName);
    file->load();
    // A workbook with no sheets is reported as an error instead of giving an empty page.
    if (file->sheetCount() == 0) zipDocRaise(SzdNoSpreadsheets);
    m_xlsx = std::move(file);
    m_xlsxBook = std::make_unique<TSheetBook>();
    // The SheetName option decides which sheet the book treats as its default.
    m_xlsx->fillBook(*m_xlsxBook, option(QStringLiteral("SheetName")));
    m_book = m_xlsxBook.get();
}

void TXLSPage::Prepare()
{
    load();
    // Saves the flag and restores it, so that a call made during LoadFromSetup keeps that call's
    // guard. Meanwhile, the tab changes made while building grids do not rewrite the SheetName
    // option.
    const bool filling = m_filling;
    m_filling = true;
    buildGrids();
    selectDefaultSheet();
    m_filling = filling;
    refreshGridLook();
}

const TSheet* TXLSPage::sheetAt(int i) const
{
    // Gives null when no book is loaded or the index is out of range.
    return m_book && i >= 0 && i < m_book->count() ? m_book->Sheets[size_t(i)] : nullptr;
}

int TXLSPage::sheetNumber(int i) const
{
    const TSheet* s = sheetAt(i);
    // Without a sheet, falls back to the 1-based position.
    return s ? s->sheetNumber() : i + 1;
}

void TXLSPage::buildGrids()
{
    Sheets->clear();
    // Clearing the tab widget removes the tabs but does not delete the page widgets, so the grids
    // are deleted here.
    for (QTableWidget* t : Grids) delete t;
    Grids.clear();
    SheetNames.clear();
    TSheetGridLimits limits;
    limits.MaxRows = m_wizard.Component().ExcelViewerRows;
    limits.MaxWidth = m_wizard.Component().ExcelMaxColWidth;
    if (m_kind == aiXlsx) {
        // 702 columns are 26 single letters plus 26×26 two-letter names, which runs from A to ZZ.
        limits.MaxCols = 702;  // up to ZZ
        limits.MinCols = 10;  // a sheet shows some empty columns to pick
    }
    for (int s = 0; m_book && s < m_book->count(); ++s) {
        const TSheet* sheet = m_book->Sheets[size_t(s)];
        SheetNames << sheet->sheetName();
        auto* t = new QTableWidget(Sheets);
        vaccoraFillSheetGrid(t, sheet, limits);
        // An empty sheet still gets one row, so there is a cell to click.
        if (t->rowCount() == 0) t->setRowCount(1);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionMode(QAbstractItemView::NoSelection);
        t->verticalHeader()->setDefaultSectionSize(22);
        t->setItemDelegate(new TXLSCellDelegate(this, s));
        // Mouse presses on the grid are caught in eventFilter and passed to CellClicked.
        t->viewport()->installEventFilter(this);
        t->horizontalHeader()->setSectionsClickable(true);
        connect(t->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this, s](int col) { HeaderClicked(s, col); });
        Sheets->addTab(t, SheetNames.last());
        Grids.push_back(t);
    }
}

// XLSX: the tab of the sheet the options name (the first one when they name
// none that exists, which the options then take).
void TXLSPage::selectDefaultSheet()
{
    if (m_kind != aiXlsx || SheetNames.isEmpty()) return;
    const QString name = option(QStringLiteral("SheetName"));
    int current = -1;
    for (int i = 0; i < SheetNames.size() && current < 0; ++i)
        if (SheetNames[i].compare(name, Qt::CaseInsensitive) == 0) current = i;
    if (current < 0) {
        current = 0;
        setOption(QStringLiteral("SheetName"), SheetNames[0]);
    }
    Sheets->setCurrentIndex(current);
    if (m_xlsxBook) m_xlsxBook->DefaultSheet = sheetAt(current);
}

void TXLSPage::refreshGridLook()
{
    // namesRow is 1-based and 0 means none. For example, with 2 skipped rows and the box checked,
    // it is row 3.
    const int namesRow = FirstRowNames->isChecked() ? skipCount() + 1 : 0;
    for (int s = 0; s < int(Grids.size()); ++s) {
        vaccoraSheetGridHeaders(Grids[size_t(s)], sheetAt(s), namesRow, m_wizard.Component().ExcelMaxColWidth);
        Grids[size_t(s)]->viewport()->update();
    }
}

int TXLSPage::FirstDataRow() const
{
    // XLS maps pass over the skipped rows of every range; an XLSX map
    // shortens its first range by them itself
    return (m_kind == aiXLS ? skipCount() : 0) + (FirstRowNames->isChecked() ? 2 : 1);
}

bool TXLSPage::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress) {
        for (int s = 0; s < (int)Grids.size(); ++s) {
            // Finds which grid's viewport got the press. The event then still goes on to the base
            // class, so normal view handling is kept.
            if (Grids[s]->viewport() != o) continue;
            auto* me = static_cast<QMouseEvent*>(e);
            const QModelIndex idx = Grids[s]->indexAt(me->position().toPoint());
            if (idx.isValid() && me->button() == Qt::LeftButton)
                CellClicked(s, idx.row(), idx.column(), me->modifiers());
        }
    }
    return TWizardKindPage::eventFilter(o, e);
}

QString TXLSPage::CurrentField() const
{
    const int r = Fields->currentRow();
    // Gives an empty name when no field row is selected; the editing actions then do nothing.
    return r >= 0 && Fields->item(r, 0) ? Fields->item(r, 0)->text() : QString();
}

TMapRange TXLSPage::cellRange(int sheet, int row1, int col1, int row2, int col2) const
{
    TMapRange r;
    r.SheetRef = msrName;
    r.SheetName = SheetNames.value(sheet);
    r.FirstRow = row1;
    r.FirstCol = col1;
    r.LastRow = row2;
    r.LastCol = col2;
    // A single cell has no direction. A run is forward when its second end lies below or to the
    // right: (3,2) to (3,5) is forward, while (5,2) to (3,2) is backward.
    r.Direction = (row1 == row2 && col1 == col2) ? mdNone : ((row2 > row1 || col2 > col1) ? mdForward : mdBackward);
    r.UpdateShape();
    return r;
}

TMapRange TXLSPage::columnRange(int sheet, int col) const
{
    TMapRange r = cellRange(sheet, FirstDataRow(), col + 1, FirstDataRow(), col + 1);
    // LastRow 0 leaves the range open at the bottom, so the column is read from the first data row
    // down.
    r.LastRow = 0;
    r.Direction = mdForward;
    r.UpdateShape();
    return r;
}

void TXLSPage::CellClicked(int sheet, int row, int col, Qt::KeyboardModifiers mods)
{
    // A plain click only sets the anchor. Ctrl+click toggles one cell, and Shift+click adds the
    // run from the anchor when the anchor lies on the same sheet.
    if (CurrentField().isEmpty()) return;
    const int r = row + 1, c = col + 1;
    const QString name = SheetNames.value(sheet);
    const int number = sheetNumber(sheet);
    try {
        if (mods & Qt::ControlModifier) {
            if (m_map.Contains(name, number, r, c)) {
                m_map.RemoveCell(name, number, r, c);
            } else {
                m_map.Ranges.push_back(cellRange(sheet, r, c, r, c));
                // The new single cell is joined with touching ranges so the map does not become a
                // list of loose cells.
                m_map.JoinAdjacent();
            }
        } else if ((mods & Qt::ShiftModifier) && m_anchorSheet == sheet) {
            // When the two cells share neither a row nor a column, parsing the block's text raises
            // the notation's own message, and the catch below shows it.
            if (m_anchorRow != r && m_anchorCol != c) {
                // the notation's own message for a block
                xlsParseMap(xlsColumnLetters(m_anchorCol) + QString::number(m_anchorRow) + QLatin1Char('-') +
                                xlsColumnLetters(c) + QString::number(r),
                            m_map.Limits);
            }
            // the run without the cells at its ends that the map holds already
            int r1 = m_anchorRow, c1 = m_anchorCol, r2 = r, c2 = c;
            // Steps of -1, 0 or 1 per axis. For example, anchor C2 to G2 gives dr 0 and dc 1.
            const int dr = r2 > r1 ? 1 : (r2 < r1 ? -1 : 0), dc = c2 > c1 ? 1 : (c2 < c1 ? -1 : 0);
            auto held = [&](int rr, int cc) { return m_map.Contains(name, number, rr, cc); };
            bool empty = false;
            while (held(r1, c1) && !(empty = (r1 == r2 && c1 == c2))) r1 += dr, c1 += dc;
            // Nothing is added when the whole run, including its end, is held. Otherwise the end
            // is pulled back past held cells. For example, C2..G2 with C2 and G2 held adds D2..F2.
            if (!empty || !held(r1, c1)) {
                while (held(r2, c2) && !(r1 == r2 && c1 == c2)) r2 -= dr, c2 -= dc;
                m_map.Ranges.push_back(cellRange(sheet, r1, c1, r2, c2));
                m_map.JoinAdjacent();
            }
        } else {
            m_anchorSheet = sheet;
            m_anchorRow = r;
            m_anchorCol = c;
            return;
        }
    } catch (const std::exception& e) {
        TWizardDialogs::Error(this, QString::fromStdString(e.what()));
        return;
    }
    // After an edit, the clicked cell becomes the new anchor, so the next Shift+click continues
    // from it.
    m_anchorSheet = sheet;
    m_anchorRow = r;
    m_anchorCol = c;
    storeMap();
}

void TXLSPage::HeaderClicked(int sheet, int col)
{
    if (CurrentField().isEmpty() || sheet < 0 || sheet >= SheetNames.size() || col < 0) return;
    // A header click replaces the field's whole map with that single column.
    m_map.Ranges = {columnRange(sheet, col)};
    storeMap();
    const int row = Fields->currentRow();
    // Selecting the next field fires currentCellChanged and loads that field's map, so clicking
    // headers in turn maps the fields one by one.
    if (row + 1 < Fields->rowCount()) Fields->selectRow(row + 1);
}

void TXLSPage::AutoFill()
{
    const int sheet = Sheets->currentIndex();
    const TSheet* s = sheetAt(sheet);
    if (!s) return;
    // the names of the field-name row, or none (then by position alone)
    QStringList names;
    // cellText takes the column first. The names come from the row just below the skipped rows;
    // empty names leave pairing to position.
    for (int c = 1; c <= s->sheetCols(); ++c)
        names << (FirstRowNames->isChecked() ? s->cellText(c, skipCount() + 1) : QString());
    const QStringList fields = m_wizard.DestinationFields();
    // Gives, for each destination field, a 0-based column of the sheet, or a negative value when
    // the field is left unmapped.
    const std::vector<int> columns = vaccoraPairFieldNames(fields, names, true);
    TImportKindSetup& kind = setup().Kinds[m_kind];
    // Every locator is cleared first, so fields that find no column lose their earlier maps.
    kind.Map.clear();
    for (int i = 0; i < fields.size(); ++i) {
        if (columns[size_t(i)] < 0) continue;
        TMapRow map;
        map.Ranges = {columnRange(sheet, columns[size_t(i)])};
        kind.SetLocator(fields[i], mapText(map));
    }
    LoadFromSetup();
}

QString TXLSPage::mapText(const TMapRow& map) const
{
    if (m_kind == aiXLS) {
        // the canonical text (sheet names in capitals, as the notation reads them)
        try {
            // XLS text is normalised by parsing it and writing it back; text that fails to parse
            // is kept as it stands.
            return xlsMapText(xlsParseMap(map.Text()));
        } catch (const std::exception&) {
            return map.Text();
        }
    }
    // An empty book stands in for the sheets when no workbook has been loaded.
    static const TSheetBook none;
    return xlsxMapText(map.Ranges, m_book ? *m_book : none);
}

void TXLSPage::parseMap(const QString& text, TMapRow& map) const
{
    if (m_kind == aiXLS) {
        map.Parse(text);
        return;
    }
    map.Ranges = xlsxMapRanges(text);
    map.Total = 0;
}

void TXLSPage::storeMap()
{
    // rebuilt from the canonical texts
    const QString text = mapText(m_map);
    setup().Kinds[m_kind].SetLocator(CurrentField(), text);
    try {
        parseMap(text, m_map);
    } catch (const std::exception&) {
    }
    refreshFields();
    changed();
}

void TXLSPage::refreshFields()
{
    const int row = Fields->currentRow();
    // Updates only the Ranges column of the selected field's row.
    if (row >= 0 && Fields->item(row, 1)) Fields->item(row, 1)->setText(setup().Kinds[m_kind].Locator(CurrentField()));
    Ranges->clear();
    for (const TMapRange& r : m_map.Ranges) {
        TMapRow one;
        one.Ranges = {r};
        // Each range is listed on its own, so a list row matches the index in m_map.Ranges that
        // EditRange and DeleteRange use.
        Ranges->addItem(mapText(one));
    }
    for (QTableWidget* t : Grids) t->viewport()->update();
}

void TXLSPage::fieldChanged()
{
    // Skipped while filling; LoadFromSetup calls this itself once its controls are set.
    if (m_filling) return;
    m_map.Ranges.clear();
    try {
        parseMap(setup().Kinds[m_kind].Locator(CurrentField()), m_map);
    } catch (const std::exception&) {
        // An unreadable locator shows as an empty map rather than a partly parsed one.
        m_map.Ranges.clear();
    }
    // The anchor is forgotten, so a Shift+click cannot join cells to a position chosen for another
    // field.
    m_anchorSheet = -1;
    refreshFields();
}

void TXLSPage::EditRange(int index)
{
    if (CurrentField().isEmpty()) return;
    // Index -1 adds a new range, while an index past the list does nothing.
    if (index >= (int)m_map.Ranges.size()) return;
    QList<int> numbers;
    for (int i = 0; i < SheetNames.size(); ++i) numbers << sheetNumber(i);
    TfmXLSRangeEdit d(this, SheetNames, numbers);
    d.Limits = m_map.Limits;
    if (index >= 0) d.SetRange(m_map.Ranges[size_t(index)]);
    if (!RunRangeEditor(d)) return;
    if (index >= 0)
        m_map.Ranges[size_t(index)] = d.Range();
    else
        m_map.Ranges.push_back(d.Range());
    storeMap();
}

void TXLSPage::DeleteRange(int index)
{
    if (index < 0 || index >= (int)m_map.Ranges.size()) return;
    m_map.Ranges.erase(m_map.Ranges.begin() + index);
    storeMap();
}

void TXLSPage::LoadFromSetup()
{
    // The flag keeps the handlers from writing options back while the controls take the setup's
    // values.
    m_filling = true;
    TImportOptions& o = setup().Kinds[m_kind].Options;
    if (m_kind == aiXlsx) {
        // a template's "SkipRows" (the source's own key, which the engine
        // takes last) becomes the count the page shows and saves
        const QString skipRows = o.take(ImportOption::SkipRows);
        if (!skipRows.isEmpty()) o.insert(ImportOption::SkipLines, skipRows);
        LoadHiddenSheets->setChecked(isOn(option(QStringLiteral("LoadHiddenSheet"))));
        FillMergedCells->setChecked(isOn(option(QStringLiteral("NeedFillMerge"))));
        selectDefaultSheet();
    }
    SkipRows->setValue(option(skipKey()).toInt());
    if (SkipCols) SkipCols->setValue(option(QStringLiteral("SkipCols")).toInt());
    FirstRowNames->setChecked(isOn(option(kFirstRowNames)));
    const QStringList fields = m_wizard.DestinationFields();
    // The selected row is kept across the reload, or reset to the first field when the list has
    // become shorter.
    const int current = Fields->currentRow();
    Fields->setRowCount(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        Fields->setItem(i, 0, new QTableWidgetItem(fields[i]));
        Fields->setItem(i, 1, new QTableWidgetItem(setup().Kinds[m_kind].Locator(fields[i])));
    }
    Fields->selectRow(current >= 0 && current < fields.size() ? current : 0);
    m_filling = false;
    // Called after the flag is cleared so that the selected field's map is actually read.
    fieldChanged();
    refreshGridLook();
    changed();
}
