// Import source for one table of an HTML page.
#pragma once

#include "import/engine/ImportEngine.h"
#include "import/sources/text/HtmlFile.h"

#include <memory>
#include <vector>

class TImportHTML : public TImportEngine {
public:
    int TableNumber = 0;  // 1-based; 0 imports nothing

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
    std::unique_ptr<THTMLFile> m_file;
    const THTMLTable* m_table = nullptr;
    std::vector<int> m_cells;  // per row column: 1-based cell number, 0 unmapped
    int m_row = 0;
};

// Reads a positive column number of a map line ("3"); false otherwise.
bool vaccoraMapColumnNumber(const QString& text, int& number);
// Per row column of the engine: its mapped column number, 0 when unmapped.
std::vector<int> vaccoraMapColumnNumbers(TImportEngine& engine);
// Stores a value in a row column (trimmed when AutoTrimValue is set) and
// keeps RowEmpty; the field format is the caller's.
void vaccoraStoreValue(TImportEngine& engine, TImportCol& col, QStringView text);
