// The Word 2007 import source: the rows of one table of the document,
// chosen by number; each field names the 1-based position of its cell.
#pragma once

#include "import/sources/text/DocxFile.h"
#include "import/sources/zipdoc/TableSource.h"

#include <memory>

class TImportDocx : public TTableSource {
public:
    TImportDocx();
    ~TImportDocx() override;

    int TableNumber = 0;  // 1-based; 0 imports nothing
    bool NeedFillMerge = false;

    void PrepareImport() override;
    void CleanupImport() override;
    // Picture cells hold Base64: a blob field takes the decoded bytes.
    void TextToString(const QString& text, TFieldType type, QVariant& value) override;
    // "SkipLines"/"SkipRows" (base), "TableNumber", "NeedFillMerge".
    void ApplyOptions(TAllowedImport kind, const TImportOptions& options) override;

protected:
    int TableRows() const override { return m_table ? m_table->rowCount() : 0; }
    QString CellText(int column, int row) const override { return m_table->text(row, column); }
    int ColumnOf(const QString& locator, const QString& field) const override;

private:
    std::unique_ptr<TDocxFile> m_file;
    const TDocxTable* m_table = nullptr;
};
