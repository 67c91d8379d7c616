/*
 * Imports the rows of one HTML table. PrepareImport loads the page and chooses the table,
 * BeginRows turns each row column's map line into a cell number, and the engine then loops HasRow,
 * SkipRow, ReadRow, WriteRow and NextRow over the table's rows. The three free helpers are shared
 * with other sources that map columns by number.
 */
#include "import/sources/text/ImportHTML.h"

#include "import/common/ImportEncoding.h"
#include "import/sources/text/TextRecords.h"

bool vaccoraMapColumnNumber(const QString& text, int& number)
{
    bool ok = false;
    number = text.trimmed().toInt(&ok);
    // Surrounding spaces are ignored, so " 3 " gives 3; zero, negatives and non-numbers give
    // false.
    return ok && number > 0;
}

std::vector<int> vaccoraMapColumnNumbers(TImportEngine& engine)
{
    TImportRow& row = engine.Row();
    std::vector<int> numbers(size_t(row.Count()), 0);
    for (int c = 0; c < row.Count(); ++c) {
        const int line = row.MapIndex(row[c].Name);
        int n = 0;
        // A column with no map line, or whose line is not a positive number, keeps 0 and is
        // cleared in every row.
        if (line >= 0 && vaccoraMapColumnNumber(engine.MapValue(line), n)) numbers[size_t(c)] = n;
    }
    return numbers;
}

void vaccoraStoreValue(TImportEngine& engine, TImportCol& col, QStringView text)
{
    if (engine.AutoTrimValue) text = vaccoraTrimBlank(text);
    col.Value = text.toString();
    // This helper only ever clears RowEmpty; ReadRow sets it true first, so a row stays empty when
    // every stored value is empty after trimming.
    if (!text.isEmpty()) engine.RowEmpty = false;
}

bool TImportHTML::ValidateSettings()
{
    const bool ok = TImportEngine::ValidateSettings();
    for (int i = 0; i < Map.size(); ++i) {
        int n = 0;
        if (!vaccoraMapColumnNumber(MapValue(i), n)) throw EImportError(TImportLocale::Text(SMissingMapDefinition));
    }
    return ok;
}

void TImportHTML::PrepareImport()
{
    m_file = std::make_unique<THTMLFile>();
    m_file->FileName = FileName();
    m_table = nullptr;
    m_file->Load(vaccoraSystemAnsiCodePage());
    // TableNumber 0 passes and leaves m_table null, so HasRow is false and nothing is imported;
    // negatives and numbers past the last table throw.
    if (TableNumber < 0 || TableNumber > int(m_file->Tables.size()))
        throw EImportError(
            docFmt(ShtmlTableNotFound, {QString::number(TableNumber), QString::number(m_file->Tables.size())}));
    if (TableNumber > 0) m_table = &m_file->Tables[size_t(TableNumber - 1)];
    TotalCount = m_table ? std::max(0, int(m_table->Rows.size()) - std::max(0, SkipFirstRows)) : 0;
    TImportEngine::PrepareImport();
}

void TImportHTML::BeginRows()
{
    m_row = 0;
    m_cells = vaccoraMapColumnNumbers(*this);
}

bool TImportHTML::HasRow() { return m_table && m_row < int(m_table->Rows.size()); }

bool TImportHTML::SkipRow() { return SkipFirstRows > 0 && m_row < SkipFirstRows; }

void TImportHTML::ReadRow()
{
    TImportRow& row = Row();
    const THTMLRow& source = m_table->Rows[size_t(m_row)];
    RowEmpty = true;
    for (int c = 0; c < row.Count(); ++c) {
        TImportCol& col = row[c];
        const int n = m_cells[size_t(c)];
        // A cell number beyond a short row's cells clears the value instead of failing.
        if (n > 0 && n <= int(source.Cells.size())) {
            const THTMLCell& cell = source.Cells[size_t(n - 1)];
            vaccoraStoreValue(*this, col, cell.Text);
            // The value is stored before FailRow, so the message can name it.
            if (cell.Invalid) FailRow(ImportFmt(SInvalidUtf8Value, {col.Value, col.Name}));
        } else
            col.Value.clear();
        ApplyFieldFormat(col);
    }
}

TImportResult TImportHTML::WriteRow() { return WriteRowPattern(true); }

void TImportHTML::NextRow() { ++m_row; }

void TImportHTML::EndRows() { FinalCommitRequest(); }

void TImportHTML::CleanupImport()
{
    m_table = nullptr;
    m_file.reset();
    TImportEngine::CleanupImport();
}

void TImportHTML::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    ApplyFirstRowNames(options);
    auto it = options.constFind(QStringLiteral("TableNumber"));
    bool ok = false;
    if (it != options.constEnd()) {
        const int n = it->toInt(&ok);
        if (ok) TableNumber = n;
    }
}
