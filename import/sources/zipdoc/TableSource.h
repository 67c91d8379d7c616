// Base of the import sources that read one table of a document row by row
// (ODS sheet, DOCX table, ODT table): record k is row k of the table, each
// field's map locator names its column. A source says how many rows the
// table has, how a locator names a column and what a cell holds.
#pragma once

#include "import/engine/ImportEngine.h"

#include <vector>

class TTableSource : public TImportEngine {
public:
    void BeginRows() override;
    bool HasRow() override;
    bool SkipRow() override;
    void ReadRow() override;
    TImportResult WriteRow() override;
    void NextRow() override;
    void EndRows() override;

    // Column letters (A = 0, AA = 26); raises for anything else.
    static int LetterColumn(const QString& locator, const QString& field);

protected:
    virtual int TableRows() const = 0;
    // 0-based row; column as ColumnOf gave it.
    virtual QString CellText(int column, int row) const = 0;
    // The column a field's locator names; raises when it names none.
    virtual int ColumnOf(const QString& locator, const QString& field) const { return LetterColumn(locator, field); }
    virtual int RowsToSkip() const { return SkipFirstRows; }

    int m_counter = 0;

private:
    std::vector<int> m_columns;  // row column -> table column, -1 none
};
