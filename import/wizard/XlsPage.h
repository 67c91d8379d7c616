// The page of the spreadsheet kinds with cell-range maps (Excel 97-2003 and
// Excel 2007): one grid per sheet, the fields' ranges built by clicks on
// cells and column headers and by the range editor, "Auto fill".
#pragma once

#include "import/sources/spreadsheet/XlsMap.h"
#include "import/wizard/ImportWizard.h"

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class TfmXLSRangeEdit;
class TxlsFile;
class TxlsSheetBook;
class TXlsxFile;

class TXLSPage : public TWizardKindPage {
public:
    // kind: aiXLS or aiXlsx
    explicit TXLSPage(TImportWizardF& wizard, TAllowedImport kind = aiXLS);
    ~TXLSPage() override;
    void Prepare() override;
    void LoadFromSetup() override;

    // A click on a cell (0-based grid row and column) of sheet tab `sheet`:
    // Ctrl adds or removes the cell, Shift adds the run from the last plain
    // click to this cell; a plain click only sets that anchor.
    void CellClicked(int sheet, int row, int col, Qt::KeyboardModifiers modifiers);
    // A click on the header of column col (0-based): the selected field
    // reads that column from the first data row down (its ranges replaced),
    // and the next field is selected.
    void HeaderClicked(int sheet, int col);
    // Maps every field to a column of the shown sheet: by the names of the
    // field-name row when "First row has field names" is ticked, otherwise
    // the i-th field to the i-th column.
    void AutoFill();
    // range editor on the selected field (index -1: a new range)
    void EditRange(int index);
    void DeleteRange(int index);
    QString CurrentField() const;
    const TMapRow& CurrentMap() const { return m_map; }
    // First row (1-based) that a column mapped by a header click reads.
    int FirstDataRow() const;
    // The dialog that EditRange shows; tests fill it before it is shown.
    std::function<bool(TfmXLSRangeEdit&)> RunRangeEditor;

    QTableWidget* Fields;
    QListWidget* Ranges;
    QPushButton* AddRange;
    QPushButton* EditRangeButton;
    QPushButton* DelRange;
    QPushButton* Clear;
    QPushButton* AutoFillButton;
    QSpinBox* SkipRows;
    QSpinBox* SkipCols = nullptr;  // XLS
    QCheckBox* FirstRowNames;
    QCheckBox* LoadHiddenSheets = nullptr;  // XLSX
    QCheckBox* FillMergedCells = nullptr;  // XLSX
    QLabel* Hint;
    QTabWidget* Sheets;
    std::vector<QTableWidget*> Grids;
    QStringList SheetNames;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void load();
    void buildGrids();
    void selectDefaultSheet();
    void refreshGridLook();
    void fieldChanged();
    void storeMap();  // the model's locator := m_map's text
    void refreshFields();
    void setOption(const QString& key, const QString& value);
    QString option(const QString& key) const;
    QString skipKey() const;
    int skipCount() const;
    // A field's locator in the kind's notation, and back.
    QString mapText(const TMapRow& map) const;
    void parseMap(const QString& text, TMapRow& map) const;
    const TSheet* sheetAt(int i) const;
    int sheetNumber(int i) const;
    TMapRange cellRange(int sheet, int row1, int col1, int row2, int col2) const;
    TMapRange columnRange(int sheet, int col) const;

    std::unique_ptr<TxlsFile> m_xls;
    std::unique_ptr<TxlsSheetBook> m_xlsBook;
    std::unique_ptr<TXlsxFile> m_xlsx;
    std::unique_ptr<TSheetBook> m_xlsxBook;
    const TSheetBook* m_book = nullptr;
    TMapRow m_map;  // of the selected field
    int m_anchorSheet = -1, m_anchorRow = -1, m_anchorCol = -1;
    bool m_filling = false;
    friend class TXLSCellDelegate;
};
