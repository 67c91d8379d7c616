/*
 * Imports the nodes an XPath expression selects in any XML document, each field mapped to a
 * 1-based column number. PrepareImport loads the document and applies DataLocation and XPath
 * before counting rows; BeginRows resolves column numbers with the helpers shared with the HTML
 * source, and ReadRow reads cells by zero-based column and m_row.
 */
#include "import/sources/text/ImportXMLDoc.h"

#include "import/sources/text/ImportHTML.h"

bool TImportXMLDoc::ValidateSettings()
{
    const bool ok = TImportEngine::ValidateSettings();
    // Every map line must be a positive column number; the first that is not stops the import.
    for (int i = 0; i < Map.size(); ++i) {
        int n = 0;
        if (!vaccoraMapColumnNumber(MapValue(i), n)) throw EImportError(TImportLocale::Text(SMissingMapDefinition));
    }
    return ok;
}

void TImportXMLDoc::PrepareImport()
{
    m_doc = std::make_unique<TXMLDocFile>();
    m_doc->SetFileName(FileName());
    m_doc->Load();
    m_doc->SetDataLocation(DataLocation);
    m_doc->SetXPath(XPath);
    // Example: 12 selected nodes with SkipFirstRows 2 give 10; a negative SkipFirstRows counts as
    // 0.
    TotalCount = std::max(0, m_doc->RowCount() - std::max(0, SkipFirstRows));
    TImportEngine::PrepareImport();
}

void TImportXMLDoc::BeginRows()
{
    m_row = 0;
    m_cols = vaccoraMapColumnNumbers(*this);
}

bool TImportXMLDoc::HasRow() { return m_doc && m_row < m_doc->RowCount(); }

bool TImportXMLDoc::SkipRow() { return SkipFirstRows > 0 && m_row < SkipFirstRows; }

void TImportXMLDoc::ReadRow()
{
    TImportRow& row = Row();
    RowEmpty = true;
    for (int c = 0; c < row.Count(); ++c) {
        TImportCol& col = row[c];
        const int n = m_cols[size_t(c)];
        if (n > 0)
            vaccoraStoreValue(*this, col, m_doc->Cell(n - 1, m_row));
        else
            col.Value.clear();
        ApplyFieldFormat(col);
    }
}

TImportResult TImportXMLDoc::WriteRow() { return WriteRowPattern(true); }

void TImportXMLDoc::NextRow() { ++m_row; }

void TImportXMLDoc::EndRows() { FinalCommitRequest(); }

void TImportXMLDoc::CleanupImport()
{
    m_doc.reset();
    TImportEngine::CleanupImport();
}

void TImportXMLDoc::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    auto it = options.constFind(QStringLiteral("XPath"));
    if (it != options.constEnd()) XPath = *it;
    it = options.constFind(QStringLiteral("DataLocation"));
    bool ok = false;
    if (it != options.constEnd()) {
        const int v = it->toInt(&ok);
        // Only the attribute and sub-node values are taken; any other number keeps DataLocation.
        if (ok && (v == tlAttributes || v == tlSubNodes)) DataLocation = TXMLDataLocation(v);
    }
}
