/*
 * Drives the engine's row loop over one table. BeginRows maps each row field to a table column
 * once. For each record, ReadRow reads the cells at m_counter, and NextRow advances the counter
 * until it reaches TableRows. Counter values below RowsToSkip are the skipped rows.
 */
#include "import/sources/zipdoc/TableSource.h"

#include "import/sources/zipdoc/TextGrid.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

int TTableSource::LetterColumn(const QString& locator, const QString& field)
{
    const int col = gridColumnNumber(locator);
    if (col <= 0) zipDocRaise(SzdColumnInvalid, {locator, field});
    // gridColumnNumber is 1-based and returns 0 for bad letters, so "A" gives 0, "AA" gives 26 and
    // "a" raises.
    return col - 1;
}

void TTableSource::BeginRows()
{
    m_counter = 0;
    TImportRow& row = Row();
    // -1 marks a field with no locator; ReadRow leaves its value cleared.
    m_columns.assign(size_t(row.Count()), -1);
    for (int i = 0; i < row.Count(); ++i) {
        const QString locator = MapValueOf(row[i].Name).trimmed();
        if (!locator.isEmpty()) m_columns[size_t(i)] = ColumnOf(locator, row[i].Name);
    }
}

bool TTableSource::HasRow() { return m_counter < TableRows(); }

bool TTableSource::SkipRow() { return m_counter < RowsToSkip(); }

void TTableSource::ReadRow()
{
    TImportRow& row = Row();
    row.ClearValues();
    RowEmpty = true;
    for (int i = 0; i < row.Count(); ++i) {
        const int col = m_columns[size_t(i)];
        if (col < 0) continue;
        QString v = CellText(col, m_counter);
        if (AutoTrimValue) v = v.trimmed();
        // RowEmpty stays true only when every mapped cell is empty after the optional trim.
        if (!v.isEmpty()) RowEmpty = false;
        row[i].Value = v;
    }
    // The format is applied to every field, mapped or not, after all values are read.
    for (int i = 0; i < row.Count(); ++i) ApplyFieldFormat(row[i]);
}

TImportResult TTableSource::WriteRow() { return WriteRowPattern(true); }

void TTableSource::NextRow() { ++m_counter; }

void TTableSource::EndRows() { FinalCommitRequest(); }
