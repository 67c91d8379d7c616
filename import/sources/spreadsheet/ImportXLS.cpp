/*
 * Imports an Excel 97-2003 workbook by building a TMapRowList from every field map over the opened
 * sheet book. It then walks record indices from 0 to m_last, reading each field's value at that
 * record.
 */
#include "import/sources/spreadsheet/ImportXLS.h"

#include "import/engine/ImportKind.h"

TImportXLS::TImportXLS() = default;
TImportXLS::~TImportXLS() = default;

void TImportXLS::PrepareImport()
{
    // Freed first, because the old maps were built on the book that the next lines replace.
    m_maps.reset();
    m_file = std::make_unique<TxlsFile>(FileName());
    m_file->open();
    m_book = std::make_unique<TxlsSheetBook>(*m_file, TxlsFormatSettings(Formats));
    m_maps = std::make_unique<TMapRowList>(m_book.get(), SkipFirstRows, SkipFirstCols);
    for (int i = 0; i < Map.size(); ++i) m_maps->Add(MapValue(i));
    m_maps->UpdateMinMax();
    TotalCount = m_maps->RecordCount(ImportRange);
    TImportEngine::PrepareImport();
}

void TImportXLS::BeginRows()
{
    m_last = m_maps ? m_maps->RecordCount(ImportRange) - 1 : -1;
    // ImportRecCount caps the count: 50 records with ImportRecCount 10 give m_last 9.
    if (ImportRecCount > 0) m_last = std::min(m_last, ImportRecCount - 1);
    m_current = 0;
    LineNumber += SkipFirstRows;
}

bool TImportXLS::HasRow() { return m_current <= m_last; }

// Always false; SkipFirstRows is handed to TMapRowList in PrepareImport instead.
bool TImportXLS::SkipRow() { return false; }

void TImportXLS::ReadRow()
{
    ReadColumns([&](int, int map) {
        // Value takes a 1-based record number, hence m_current + 1; a map index beyond Rows reads
        // as empty.
        return size_t(map) < m_maps->Rows.size() ? m_maps->Rows[size_t(map)]->Value(m_current + 1) : QString();
    });
}

TImportResult TImportXLS::WriteRow() { return WriteRowPattern(false); }

void TImportXLS::NextRow() { ++m_current; }

void TImportXLS::EndRows() { FinalCommitRequest(); }

void TImportXLS::CleanupImport()
{
    // Maps, book and file are freed in the reverse of their creation, since each was built from
    // the next.
    TImportEngine::CleanupImport();
    m_maps.reset();
    m_book.reset();
    m_file.reset();
}

void TImportXLS::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    vaccoraOptionInt(options, kSkipCols, SkipFirstCols);
}
