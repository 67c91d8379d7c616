// The Excel 2007 import source: each field reads the cells of its map
// ("[Sheet]B2-B100;C5"); record k takes the next position of every field's
// map, until no field finds a cell within its sheet any more.
#pragma once

#include "import/engine/ImportEngine.h"
#include "import/sources/spreadsheet/XlsxFile.h"
#include "import/sources/spreadsheet/XlsxMap.h"

#include <memory>
#include <vector>

class TImportXlsx : public TImportEngine {
public:
    TImportXlsx();
    ~TImportXlsx() override;

    // FileName and SkipFirstRows are the engine's.
    QString SheetName;  // sheet of the ranges that name none; empty = the first
    int SkipFirstCols = 0;
    bool LoadHiddenSheet = false;
    bool NeedFillMerge = false;

    void PrepareImport() override;
    void BeginRows() override;
    bool HasRow() override;
    bool SkipRow() override;
    void ReadRow() override;
    TImportResult WriteRow() override;
    bool WantsRowComplete() override;
    void NextRow() override;
    void EndRows() override;
    void CleanupImport() override;
    // "SkipLines"/"SkipRows" (base), "SheetName", "LoadHiddenSheet", "NeedFillMerge".
    void ApplyOptions(TAllowedImport kind, const TImportOptions& options) override;

    // The loaded workbook; valid between PrepareImport and CleanupImport.
    TXlsxFile* File() const { return m_file.get(); }

private:
    TXlsxWorkSheet* sheetOf(const TXlsxMapPosition& p);

    std::unique_ptr<TXlsxFile> m_file;
    std::vector<std::unique_ptr<TXlsxMapItem>> m_maps;  // by map line
    std::vector<int> m_columnMap;  // row column -> map line, -1 none
    TXlsxWorkSheet* m_defaultSheet = nullptr;
    QString m_lastName;
    TXlsxWorkSheet* m_lastSheet = nullptr;
    int m_counter = 0;
    bool m_end = false;
};
