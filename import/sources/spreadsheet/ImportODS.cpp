#include "import/sources/spreadsheet/ImportODS.h"

#include "import/engine/ImportIni.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

namespace {
const QString kSection = QStringLiteral("ODS_OPTIONS");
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
    if (!m_sheet)
        zipDocRaise(SzdSheetNotFound, {SheetName});
    TotalCount = std::max(0, m_sheet->rowCount() - SkipFirstRows);
}

void TImportODS::CleanupImport()
{
    TImportEngine::CleanupImport();
    m_sheet = nullptr;
    m_file.reset();
}

void TImportODS::ReadSettings(TImportIniFile& ini)
{
    TImportEngine::ReadSettings(ini);
    SkipFirstRows = ReadSkipRows(ini, kSection, SkipFirstRows);
    SheetName = ini.ReadString(kSection, QStringLiteral("SheetName"), SheetName);
    NotExpandMergedValue = ini.ReadBool(kSection, QStringLiteral("NotExpandMergedValue"), NotExpandMergedValue);
}

void TImportODS::WriteSettings(TImportIniFile& ini)
{
    TImportEngine::WriteSettings(ini);
    ini.WriteInteger(kSection, QStringLiteral("SkipRows"), SkipFirstRows);
    ini.WriteString(kSection, QStringLiteral("SheetName"), SheetName);
    ini.WriteBool(kSection, QStringLiteral("NotExpandMergedValue"), NotExpandMergedValue);
}

void TImportODS::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    SheetName = options.value(QStringLiteral("SheetName"), SheetName);
    NotExpandMergedValue = zipDocOption(options, "NotExpandMergedValue", NotExpandMergedValue);
}
