// OpenDocument spreadsheets (.ods): every table of content.xml as a sparse
// text grid of the cells as displayed (their paragraphs), read as a stream.
// Repeated rows and cells, spans and covered cells are placed as a
// spreadsheet shows them; rows without any text after the last row with
// text are never expanded, however often they repeat.
#pragma once

#include "import/sources/zipdoc/DocumentFile.h"
#include "import/sources/zipdoc/TextGrid.h"

#include <QString>

#include <memory>
#include <vector>

class TODSSpreadSheet {
public:
    explicit TODSSpreadSheet(std::shared_ptr<TTextPool> pool) : Grid(std::move(pool)) {}
    QString Name;
    TTextGrid Grid;  // (row, column), 0-based
    int rowCount() const { return int(Grid.rowCount()); }
    int colCount() const { return int(Grid.colCount()); }
    QString text(int col, int row) const;  // 0-based; empty outside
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


protected:
    void loadFromArchive(TZipArchive& archive) override;
    void clear() override;

private:
    std::vector<std::unique_ptr<TODSSpreadSheet>> m_sheets;
};
