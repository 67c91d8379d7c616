// Import source for dBASE-family tables (.dbf with .dbt or .fpt memos).
#pragma once

#include "import/engine/ImportEngine.h"
#include "import/sources/text/DbfRead.h"

#include <memory>
#include <utility>
#include <vector>

// The encodings of the text source less UTF-16 and UTF-32, with "no
// conversion" first: dcsNone, dcsLatin1 ... dcsUtf8 (25), dcsLatin3 (26) ...
using TDBFCharSet = int;
constexpr TDBFCharSet dcsNone = 0;
constexpr TDBFCharSet dcsUtf8 = 25;
constexpr int kDBFCharSetCount = 62;

class TImportDBF : public TImportEngine {
public:
    TImportDBF();
    ~TImportDBF() override;

    bool SkipDeleted = true;
    TDBFCharSet CharSet = dcsNone;

    // Code page of a character set: dcsNone reads the desktop's ANSI code
    // page; 0 for a set that has no code page.
    static int CharSetCodePage(TDBFCharSet charSet);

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
    bool WantsRowComplete() override;
    void ApplyOptions(TAllowedImport kind, const TImportOptions& options) override;

    const TDBFRead* Reader() const { return m_reader.get(); }

private:
    std::unique_ptr<TDBFRead> m_reader;
    std::vector<std::pair<int, int>> m_fieldToCol;  // (table field, row column), in field order
    bool m_pending = false;  // HasRow moved to a record that ReadRow has not taken yet
    QString m_text;
};
