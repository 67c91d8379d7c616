// The OpenDocument spreadsheet import source: record k is row k of the
// chosen sheet; each field names its column by letters (A, B, ..., AA).
#pragma once

#include "import/sources/spreadsheet/OdsFile.h"
#include "import/sources/zipdoc/TableSource.h"

#include <memory>

class TImportODS : public TTableSource {
public:
    TImportODS();
    ~TImportODS() override;

    QString SheetName;  // by name, without regard to case
    bool NotExpandMergedValue = true;
    bool FirstRowNames = false;  // the row after the skipped ones holds names

    void PrepareImport() override;
    void CleanupImport() override;
    // "SkipLines"/"SkipRows" (base), "SheetName", "NotExpandMergedValue",
    // "FirstRowNames".
    void ApplyOptions(TAllowedImport kind, const TImportOptions& options) override;

protected:
    int TableRows() const override { return m_sheet ? m_sheet->rowCount() : 0; }
    QString CellText(int column, int row) const override { return m_sheet->text(column, row); }
    int RowsToSkip() const override { return SkipFirstRows + (FirstRowNames ? 1 : 0); }

private:
    std::unique_ptr<TODSFile> m_file;
    TODSSpreadSheet* m_sheet = nullptr;
};
