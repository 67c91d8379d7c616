/*
 * Imports one table of an OpenDocument text file, found by name without regard to case, through
 * the TTableSource row loop. Tables that hold sub-tables are refused when the rows begin unless
 * UseComplexTables is set.
 */
#include "import/sources/text/ImportODT.h"

#include "import/sources/zipdoc/ZipDocMessages.h"

namespace {
}

TImportODT::TImportODT() = default;
TImportODT::~TImportODT() = default;

void TImportODT::PrepareImport()
{
    TImportEngine::PrepareImport();
    m_file = std::make_unique<TODTFile>();
    m_file->setFileName(FileName());
    m_file->load();
    m_table = m_file->tableByName(SheetName);
    if (!m_table) zipDocRaise(SzdTableNotFound, {SheetName});
    // Skipping more rows than the table has clamps the count to 0.
    TotalCount = std::max(0, m_table->RowCount - SkipFirstRows);
}

void TImportODT::BeginRows()
{
    if (m_table && m_table->Complex && !UseComplexTables) zipDocRaise(SzdComplexTables);
    TTableSource::BeginRows();
}

void TImportODT::CleanupImport()
{
    TImportEngine::CleanupImport();
    m_table = nullptr;
    m_file.reset();
}

void TImportODT::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    SheetName = options.value(QStringLiteral("SheetName"), SheetName);
    UseHeader = zipDocOption(options, "UseHeader", UseHeader);
    UseComplexTables = zipDocOption(options, "ComplexTable", UseComplexTables);
}
