// Import source for XML data packets and desktop-database XML exports.
#pragma once

#include "import/common/ImportEncoding.h"
#include "import/engine/ImportEngine.h"
#include "import/sources/text/XmlPacket.h"

#include <memory>
#include <vector>

class TImportXML : public TImportEngine {
public:
    // Streams the rows while the file is scanned instead of building the
    // whole tree first; delivers the same rows and values.
    bool WriteOnFly = false;
    TCharsetType Encoding = ctWinDefined;  // ctWinDefined: the file's own declaration
    TXMLDocType DocumentType = xtDataPacket2;

    void PrepareImport() override;
    void BeginRows() override;
    bool HasRow() override;
    bool SkipRow() override;
    void ReadRow() override;
    TImportResult WriteRow() override;
    void NextRow() override;
    void EndRows() override;
    void CleanupImport() override;
    bool ValidateSettings() override;
    void TextToDateTime(const QString& text, QVariant& value) override;
    void TextToBytes(const QString& text, QVariant& value) override;
    void ApplyOptions(TAllowedImport kind, const TImportOptions& options) override;

    // An export date: year-month-dayThour:minute:second, each part 0 when it
    // is not a number; false when that is no valid date and time.
    static bool ParseExportDate(const QString& text, QDateTime& value);

private:
    const TXMLTag* currentRow();

    std::unique_ptr<TXMLFile> m_file;
    std::vector<QByteArray> m_attrs;  // per row column: the attribute name, null when unmapped
    int m_row = 0;
    int m_rowCount = 0;
    TXMLTag m_streamRow;
    bool m_streamPending = false;
};
