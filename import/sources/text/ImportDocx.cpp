/*
 * Loads a Word document into a TDocxFile, picks one of its tables by 1-based number and lets the
 * TTableSource base walk its rows through TableRows, CellText and ColumnOf. ApplyOptions sets the
 * table number and merge filling before PrepareImport loads the file, and CleanupImport releases
 * it.
 */
#include "import/sources/text/ImportDocx.h"

#include "import/sources/zipdoc/ZipDocMessages.h"

namespace {
}

TImportDocx::TImportDocx() = default;
TImportDocx::~TImportDocx() = default;

void TImportDocx::PrepareImport()
{
    m_file = std::make_unique<TDocxFile>();
    m_file->NeedFillMerge = NeedFillMerge;
    m_file->setFileName(FileName());
    m_file->load();
    m_table = nullptr;
    TotalCount = 0;
    // TableNumber 0 leaves m_table null, so TableRows reports no rows and TotalCount stays 0; a
    // number past the last table raises an error naming both counts.
    if (TableNumber > 0) {
        if (size_t(TableNumber) > m_file->Tables.size())
            zipDocRaise(SzdTableNumber, {QString::number(TableNumber), QString::number(m_file->Tables.size())});
        m_table = &m_file->Tables[size_t(TableNumber - 1)];
        // Example: 10 rows with SkipFirstRows 3 give 7, and skipping more rows than the table has
        // clamps to 0.
        TotalCount = std::max(0, m_table->rowCount() - SkipFirstRows);
    }
    TImportEngine::PrepareImport();
}

int TImportDocx::ColumnOf(const QString& locator, const QString& field) const
{
    bool ok = false;
    const int n = locator.toInt(&ok);
    if (!ok || n <= 0) zipDocRaise(SzdColumnInvalid, {locator, field});
    return n;  // the cell's position in its row, 1-based
}

void TImportDocx::CleanupImport()
{
    TImportEngine::CleanupImport();
    m_table = nullptr;
    m_file.reset();
}

void TImportDocx::TextToString(const QString& text, TFieldType type, QVariant& value)
{
    if (type == TFieldType::ftBlob) {
        value = QVariant(QByteArray::fromBase64(text.toLatin1()));
        return;
    }
    TImportEngine::TextToString(text, type, value);
}

void TImportDocx::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    ApplyFirstRowNames(options);
    bool ok = false;
    const int n = options.value(QStringLiteral("TableNumber")).toInt(&ok);
    if (ok) TableNumber = n;
    NeedFillMerge = zipDocOption(options, "NeedFillMerge", NeedFillMerge);
}
