/*
 * Imports an Excel 2007 workbook by giving each row column the map item of its field and advancing
 * every item once per record. PrepareImport builds the items and loads the file, and BeginRows
 * links row columns to items by field name. ReadRow fetches each item's next cell through sheetOf
 * and decides whether the data has ended. WriteRow and WantsRowComplete then respect that
 * decision.
 */
#include "import/sources/spreadsheet/ImportXlsx.h"

#include "import/sources/spreadsheet/ImportXLS.h"  // xlsFormatSettings
#include "import/sources/zipdoc/TableSource.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

namespace {
}

TImportXlsx::TImportXlsx() = default;
TImportXlsx::~TImportXlsx() = default;

void TImportXlsx::PrepareImport()
{
    m_maps.clear();
    for (int i = 0; i < Map.size(); ++i)
        m_maps.push_back(std::make_unique<TXlsxMapItem>(Map[i], SkipFirstRows, SkipFirstCols));
    m_file = std::make_unique<TXlsxFile>();
    m_file->LoadHiddenSheet = LoadHiddenSheet;
    m_file->NeedFillMerge = NeedFillMerge;
    m_file->Format = TxlsFormatSettings(Formats);
    m_file->setFileName(FileName());
    m_file->load();
    m_defaultSheet = m_file->sheetByName(SheetName);
    if (!m_defaultSheet) zipDocRaise(SzdSheetNotFound, {SheetName});
    m_lastSheet = nullptr;
    // Counted from the default sheet only, even when maps name other sheets; e.g. MaxRow 100 with
    // two skipped rows gives 98.
    TotalCount = std::max(0, m_defaultSheet->MaxRow - SkipFirstRows);
    TImportEngine::PrepareImport();
}

void TImportXlsx::BeginRows()
{
    m_counter = 0;
    m_end = false;
    TImportRow& row = Row();
    m_columnMap.assign(size_t(row.Count()), -1);
    for (int i = 0; i < row.Count(); ++i) {
        // A column whose field has no map line keeps -1, and ReadRow leaves it empty.
        const int map = row.MapIndex(row[i].Name);
        if (map >= 0 && size_t(map) < m_maps.size()) m_columnMap[size_t(i)] = map;
    }
}

bool TImportXlsx::HasRow() { return !m_end; }

// The first SkipFirstRows records are read but not written.
bool TImportXlsx::SkipRow() { return m_counter < SkipFirstRows; }

TXlsxWorkSheet* TImportXlsx::sheetOf(const TXlsxMapPosition& p)
{
    // A sheet number wins when it resolves; otherwise the name is used, and the last name looked
    // up is cached in m_lastName and m_lastSheet.
    if (p.SheetNumber > 0)
        if (TXlsxWorkSheet* s = m_file->sheetByNumber(p.SheetNumber)) return s;
    if (p.SheetName.isEmpty()) return m_defaultSheet;
    if (!m_lastSheet || p.SheetName != m_lastName) {
        m_lastName = p.SheetName;
        m_lastSheet = m_file->sheetByName(p.SheetName);
    }
    return m_lastSheet;
}

void TImportXlsx::ReadRow()
{
    TImportRow& row = Row();
    row.ClearValues();
    RowEmpty = true;
    // Taken as ended until some field finds a position within its sheet's MaxRow or a non-empty
    // cell.
    m_end = true;
    TXlsxMapPosition p;
    for (int i = 0; i < row.Count(); ++i) {
        const int map = m_columnMap[size_t(i)];
        if (map < 0 || !m_maps[size_t(map)]->next(p)) continue;
        QString v;
        if (TXlsxWorkSheet* s = sheetOf(p)) {
            if (p.Row <= s->MaxRow) m_end = false;
            v = s->cellText(p.Col, p.Row);
        }
        if (!v.isEmpty()) m_end = false;
        if (AutoTrimValue) v = v.trimmed();
        if (!v.isEmpty()) RowEmpty = false;
        row[i].Value = v;
    }
    // Formats are applied only after every value of the row has been read.
    for (int i = 0; i < row.Count(); ++i) ApplyFieldFormat(row[i]);
}

TImportResult TImportXlsx::WriteRow()
{
    if (m_end) return TImportResult::Done;  // past the last cell of every map: nothing to write
    return WriteRowPattern(true);
}

// Past the end no completion is wanted either, matching WriteRow's Done.
bool TImportXlsx::WantsRowComplete() { return !m_end && TImportEngine::WantsRowComplete(); }

void TImportXlsx::NextRow() { ++m_counter; }

void TImportXlsx::EndRows() { FinalCommitRequest(); }

void TImportXlsx::CleanupImport()
{
    TImportEngine::CleanupImport();
    m_maps.clear();
    m_file.reset();
    m_defaultSheet = m_lastSheet = nullptr;
}

void TImportXlsx::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    SheetName = options.value(QStringLiteral("SheetName"), SheetName);
    LoadHiddenSheet = zipDocOption(options, "LoadHiddenSheet", LoadHiddenSheet);
    NeedFillMerge = zipDocOption(options, "NeedFillMerge", NeedFillMerge);
}
