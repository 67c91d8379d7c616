#include "import/sources/text/ImportODT.h"

#include "import/engine/ImportIni.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

namespace {
const QString kSection = QStringLiteral("ODT_OPTIONS");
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
    if (!m_table)
        zipDocRaise(SzdTableNotFound, {SheetName});
    TotalCount = std::max(0, m_table->RowCount - SkipFirstRows);
}

void TImportODT::BeginRows()
{
    if (m_table && m_table->Complex && !UseComplexTables)
        zipDocRaise(SzdComplexTables);
    TTableSource::BeginRows();
}

void TImportODT::CleanupImport()
{
    TImportEngine::CleanupImport();
    m_table = nullptr;
    m_file.reset();
}

void TImportODT::ReadSettings(TImportIniFile& ini)
{
    TImportEngine::ReadSettings(ini);
    SkipFirstRows = ReadSkipRows(ini, kSection, SkipFirstRows);
    SheetName = ini.ReadString(kSection, QStringLiteral("SheetName"), SheetName);
    UseHeader = ini.ReadBool(kSection, QStringLiteral("UseHeader"), UseHeader);
    UseComplexTables = ini.ReadBool(kSection, QStringLiteral("ComplexTable"), UseComplexTables);
}

void TImportODT::WriteSettings(TImportIniFile& ini)
{
    TImportEngine::WriteSettings(ini);
    ini.WriteInteger(kSection, QStringLiteral("SkipRows"), SkipFirstRows);
    ini.WriteString(kSection, QStringLiteral("SheetName"), SheetName);
    ini.WriteBool(kSection, QStringLiteral("UseHeader"), UseHeader);
    ini.WriteBool(kSection, QStringLiteral("ComplexTable"), UseComplexTables);
}

void TImportODT::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    SheetName = options.value(QStringLiteral("SheetName"), SheetName);
    UseHeader = zipDocOption(options, "UseHeader", UseHeader);
    UseComplexTables = zipDocOption(options, "ComplexTable", UseComplexTables);
}
