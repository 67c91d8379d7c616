// Import source for any XML document: the nodes an XPath expression selects
// are the rows (see TXMLDocFile).
#pragma once

#include "import/engine/ImportEngine.h"
#include "import/sources/text/XmlDocFile.h"

#include <memory>
#include <vector>

class TImportXMLDoc : public TImportEngine {
public:
    QString XPath;
    TXMLDataLocation DataLocation = tlAttributes;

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
    void ApplyOptions(TAllowedImport kind, const TImportOptions& options) override;

private:
    std::unique_ptr<TXMLDocFile> m_doc;
    std::vector<int> m_cols;  // per row column: 1-based table column, 0 unmapped
    int m_row = 0;
};
