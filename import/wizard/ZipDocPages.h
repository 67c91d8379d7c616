// The pages of the zipped-document kinds but XLSX (whose page is the XLS
// one, with its cell ranges). One page class serves the three:
//  - ODS: the sheets as tabs, columns by letter; skip rows, merged values,
//    first row of field names;
//  - DOCX: the tables by number with a preview of the chosen one, columns
//    by number; skip rows, merged cells;
//  - ODT: the tables by name with a preview, columns by letter; skip rows,
//    header row, complex tables (with the question on leaving the page).
#pragma once

#include "import/wizard/ImportWizard.h"

#include <functional>
#include <memory>

class QCheckBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabBar;
class QTableWidget;
class TODSFile;
class TDocxFile;
class TODTFile;

class TZipDocPage : public TWizardKindPage {
public:
    static constexpr int PreviewRows = 200;

    TZipDocPage(TImportWizardF& wizard, TAllowedImport kind);
    ~TZipDocPage() override;
    void Prepare() override;
    void LoadFromSetup() override;
    bool ConfirmLeave() override;

    // The selected field takes preview column col (0-based).
    void MapColumn(int col);
    // The sheet tab or table list entry i becomes the source's sheet/table.
    void ChooseSource(int i);
    // The selected field's locator.
    void SetLocator(const QString& locator);
    int SourceCount() const;
    // Every field takes the column of its name in the row of names (ODS and
    // DOCX "First row has field names", ODT's header row), the others by position.
    void AutoFill();
    // Text of a preview cell (0-based), as the import reads it.
    QString PreviewText(int row, int col) const;
    bool CurrentTableComplex() const;

    QTableWidget* Fields;
    QSpinBox* Skip;
    QCheckBox* Option1 = nullptr;  // ODS expand merged, DOCX fill merged, ODT use header (its row of names)
    QCheckBox* Option2 = nullptr;  // ODS and DOCX first row of names, ODT complex tables
    // The row after the skipped ones holds the column names.
    bool HasNamesRow() const;
    QTabBar* SheetTabs = nullptr;  // ODS
    QListWidget* Tables = nullptr;  // DOCX, ODT
    QPushButton* AutoFillButton = nullptr;
    QPushButton* Clear = nullptr;
    QTableWidget* Preview;

private:
    void load();
    void fillSources();
    void fillPreview();
    void showFields();
    QString columnName(int col) const;
    QString option(const char* key) const;
    void setOption(const char* key, const QString& value);
    int currentSource() const;

    std::unique_ptr<TODSFile> m_ods;
    std::unique_ptr<TDocxFile> m_docx;
    std::unique_ptr<TODTFile> m_odt;
    bool m_filling = false;
};
