// Excel 2007 workbooks (.xlsx): workbook, relationships, styles, shared
// strings and every loaded worksheet, each sheet's cells as text in a
// sparse grid. Worksheets and shared strings are read as streams straight
// from the archive; nothing is unpacked and no part is held whole.
#pragma once

#include "import/sources/spreadsheet/Sheet.h"
#include "import/sources/spreadsheet/XlsFile.h"  // TxlsFormatSettings
#include "import/sources/zipdoc/DocumentFile.h"
#include "import/sources/zipdoc/TextGrid.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TXmlPartReader;

struct TXlsxStyle {
    int NumFmtId = 0;
    QString FormatCode;  // empty for the built-in formats
    // How a number in a cell of this style reads, from the two above.
    enum Kind : uint8_t { Plain, Date, Time, DateTime, Percent } ValueKind = Plain;
};

struct TXlsxMerge {
    QString Ref;  // "A1:C3"
    QString TopLeft;  // "A1"
    int FirstCol = 0, LastCol = 0, FirstRow = 0, LastRow = 0;  // 1-based
};

class TXlsxWorkSheet final : public TSheet {
public:
    explicit TXlsxWorkSheet(std::shared_ptr<TTextPool> pool) : Grid(std::move(pool)) { }
    QString Name;
    QString RelId;  // "rId3"
    int RelationshipNumber = 0;  // 3 for rId3; 0 when not read
    bool Hidden = false;
    QString PartName;  // "xl/worksheets/sheet1.xml"
    int MaxCol = 0, MaxRow = 0;  // highest column and row of its cells (1-based)
    std::vector<TXlsxMerge> Merges;
    TTextGrid Grid;  // text of cell (column c, row r) at (r - 1, c - 1)

    // Text of a cell by 1-based column and row; empty outside the sheet.
    QString cellText(int col, int row) const override;
    bool hasCell(int col, int row) const override
    {
        return col >= 1 && row >= 1 && Grid.has(uint32_t(row - 1), uint32_t(col - 1));
    }
    QString sheetName() const override { return Name; }
    int sheetNumber() const override { return RelationshipNumber; }
    int sheetRows() const override { return MaxRow; }
    int sheetCols() const override { return MaxCol; }
};

class TXlsxFile : public TBaseDocumentFile {
public:
    bool LoadHiddenSheet = false;
    bool NeedFillMerge = false;
    TxlsFormatSettings Format;

    int sheetCount() const { return int(m_sheets.size()); }
    TXlsxWorkSheet& sheet(int i) { return *m_sheets.at(size_t(i)); }
    const TXlsxWorkSheet& sheet(int i) const { return *m_sheets.at(size_t(i)); }
    // By name, without regard to case; an empty name is the first sheet
    // ("Sheets Count must be > 0!" when there is none). Null when not found.
    TXlsxWorkSheet* sheetByName(const QString& name);
    // By relationship number; null when none has it.
    TXlsxWorkSheet* sheetByNumber(int number);
    bool date1904() const { return m_date1904; }
    // The loaded sheets; ranges without a sheet part read `defaultSheet`.
    void fillBook(TSheetBook& book, const QString& defaultSheet) const;
    const std::vector<TXlsxStyle>& styles() const { return m_styles; }

    // Parses a reference such as "B7" (capital letters, 1-3 of them, and a
    // row number); false when it is not one.
    static bool parseRef(const char* ref, int& col, int& row);

    // The value text of a cell from its raw parts, as the sheet walk reads
    // it. type = "t", style = "s" (-1 none), value = "v".
    QString valueText(const QByteArray& type, int style, const QByteArray& value, bool hasValue) const;

protected:
    void loadFromArchive(TZipArchive& archive) override;
    void clear() override;

private:
    void loadSharedStrings(TZipArchive& archive);
    void loadStyles(TZipArchive& archive);
    void loadWorkbook(TZipArchive& archive);
    void loadRelationships(TZipArchive& archive);
    void loadSheet(TZipArchive& archive, TXlsxWorkSheet& sheet);
    void fillMerges(TXlsxWorkSheet& sheet);
    class TSheetHandler;
    class TValueWriter;

    std::vector<std::unique_ptr<TXlsxWorkSheet>> m_sheets;
    std::vector<TXlsxStyle> m_styles;
    std::vector<TTextPool::Ref> m_sharedStrings;
    std::shared_ptr<TTextPool> m_pool;
    bool m_date1904 = false;
};
