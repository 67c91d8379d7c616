// The OpenDocument text import source: the rows of one table of the
// document, chosen by name; each field names its column by letters.
#pragma once

#include "import/sources/text/OdtFile.h"
#include "import/sources/zipdoc/TableSource.h"

#include <memory>

class TImportODT : public TTableSource {
public:
    TImportODT();
    ~TImportODT() override;

    QString SheetName;  // the table's name, without regard to case
    bool UseHeader = false;  // pass over one more row, the header
    bool UseComplexTables = true;  // allow tables that hold sub-tables

    void PrepareImport() override;
    void BeginRows() override;
    void CleanupImport() override;
    // "SkipLines"/"SkipRows" (base), "SheetName", "UseHeader", "ComplexTable".
    void ApplyOptions(TAllowedImport kind, const TImportOptions& options) override;

protected:
    int TableRows() const override { return m_table ? m_table->RowCount : 0; }
    QString CellText(int column, int row) const override { return m_table->text(column, row); }
    int RowsToSkip() const override { return SkipFirstRows + (UseHeader ? 1 : 0); }

private:
    std::unique_ptr<TODTFile> m_file;
    const TODTTable* m_table = nullptr;
};
