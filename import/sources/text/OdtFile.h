// OpenDocument text documents (.odt): the tables of content.xml by name,
// each as a table of cell texts. Repeated rows and cells are expanded,
// spans keep their text in the top-left cell, sub-tables are placed inside
// the table that holds them (which is marked complex), and the text pieces
// of a cell are joined by CR LF.
#pragma once

#include "import/sources/zipdoc/DocumentFile.h"

#include <QHash>
#include <QString>

#include <vector>

class TODTTable {
public:
    QString Name;
    bool Complex = false;  // holds a sub-table
    int RowCount = 0;
    int ColCount = 0;
    QHash<quint64, QString> Cells;  // (row << 32 | column), 0-based

    QString text(int col, int row) const;  // 0-based; empty when no cell
    static quint64 key(int64_t row, int64_t col) { return (quint64(row) << 32) | quint64(col); }
};

class TODTFile : public TBaseDocumentFile {
public:
    static constexpr int MaxRows = 1 << 20;
    static constexpr int MaxCols = 1 << 14;
    static constexpr qsizetype MaxCells = qsizetype(4) << 20;

    std::vector<TODTTable> Tables;
    // By name without regard to case; null when none.
    TODTTable* tableByName(const QString& name);

protected:
    void loadFromArchive(TZipArchive& archive) override;
    void clear() override { Tables.clear(); }
};
