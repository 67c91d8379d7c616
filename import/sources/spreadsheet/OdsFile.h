// OpenDocument spreadsheets (.ods): every table of content.xml as a sparse
// text grid of the cells as displayed (their paragraphs), read as a stream.
// Repeated rows and cells, spans and covered cells are placed as a
// spreadsheet shows them; rows without any text after the last row with
// text are never expanded, however often they repeat.
#pragma once

#include "import/sources/spreadsheet/Sheet.h"
#include "import/sources/zipdoc/DocumentFile.h"
#include "import/sources/zipdoc/TextGrid.h"

#include <QString>

#include <memory>
#include <vector>

class TODSSpreadSheet final : public TSheet {
public:
    TODSSpreadSheet(std::shared_ptr<TTextPool> pool, int number) : Number(number), Grid(std::move(pool)) { }
    QString Name;
    int Number;  // position, 1 = first
    TTextGrid Grid;  // (row, column), 0-based
    int rowCount() const { return int(Grid.rowCount()); }
    int colCount() const { return int(Grid.colCount()); }
    QString text(int col, int row) const;  // 0-based; empty outside

    QString sheetName() const override { return Name; }
    int sheetNumber() const override { return Number; }
    int sheetRows() const override { return rowCount(); }
    int sheetCols() const override { return colCount(); }
    QString cellText(int col, int row) const override { return text(col - 1, row - 1); }
    bool hasCell(int col, int row) const override
    {
        return col >= 1 && row >= 1 && Grid.has(uint32_t(row - 1), uint32_t(col - 1));
    }
};

class TODSFile : public TBaseDocumentFile {
public:
    static constexpr int MaxRows = 1 << 24;
    static constexpr int MaxCols = 1 << 14;

    // A spanned cell gives its text to its first cell only (true) or to
    // every cell it covers (false).
    bool NotExpandMergedValue = true;

    int sheetCount() const { return int(m_sheets.size()); }
    TODSSpreadSheet& sheet(int i) { return *m_sheets.at(size_t(i)); }
    const TODSSpreadSheet& sheet(int i) const { return *m_sheets.at(size_t(i)); }
    // By name without regard to case; null when none.
    TODSSpreadSheet* sheetByName(const QString& name);
    void fillBook(TSheetBook& book) const;

protected:
    void loadFromArchive(TZipArchive& archive) override;
    void clear() override;

private:
    std::vector<std::unique_ptr<TODSSpreadSheet>> m_sheets;
};
