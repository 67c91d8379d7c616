/*
 * Imports an OpenDocument spreadsheet: PrepareImport loads the whole file and picks the named
 * sheet, and TTableSource reads the rows through TableRows, CellText and RowsToSkip.
 */
#include "import/sources/spreadsheet/ImportODS.h"

#include "import/sources/zipdoc/ZipDocMessages.h"

namespace {
}

TImportODS::TImportODS() = default;
TImportODS::~TImportODS() = default;

void TImportODS::PrepareImport()
{
    TImportEngine::PrepareImport();
    m_file = std::make_unique<TODSFile>();
    m_file->NotExpandMergedValue = NotExpandMergedValue;
    m_file->setFileName(FileName());
    m_file->load();
    m_sheet = m_file->sheetByName(SheetName);
    if (!m_sheet) zipDocRaise(SzdSheetNotFound, {SheetName});
    // Clamped at zero: a 10-row sheet with SkipFirstRows 12 gives 0, not -2.
    TotalCount = std::max(0, m_sheet->rowCount() - SkipFirstRows);
}

void TImportODS::CleanupImport()
{
    TImportEngine::CleanupImport();
    // m_sheet points into m_file's sheets, so it is cleared before the file is freed.
    m_sheet = nullptr;
    m_file.reset();
}

void TImportODS::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    SheetName = options.value(QStringLiteral("SheetName"), SheetName);
    NotExpandMergedValue = zipDocOption(options, "NotExpandMergedValue", NotExpandMergedValue);
    ApplyFirstRowNames(options);
}
