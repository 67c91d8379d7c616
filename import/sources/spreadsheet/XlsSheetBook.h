// The worksheets of an Excel 97-2003 workbook as sheets: cells become text
// in the run's formats. A sheet's number is its position (1 = first).
#pragma once

#include "import/sources/spreadsheet/Sheet.h"
#include "import/sources/spreadsheet/XlsFile.h"

#include <memory>
#include <vector>

class TxlsSheetView final : public TSheet {
public:
    TxlsSheetView(const TxlsWorkSheet& sheet, int number, const TxlsFormatSettings& fs)
        : m_sheet(sheet), m_number(number), m_fs(fs)
    {
    }
    QString sheetName() const override { return m_sheet.name(); }
    int sheetNumber() const override { return m_number; }
    int sheetRows() const override { return m_sheet.rowCount(); }
    int sheetCols() const override { return m_sheet.colCount(); }
    QString cellText(int col, int row) const override
    {
        const TbiffCell* c = m_sheet.cell(row - 1, col - 1);
        return c ? c->text(m_fs) : QString();
    }
    bool hasCell(int col, int row) const override { return m_sheet.cell(row - 1, col - 1) != nullptr; }
    bool rowExtent(int row, int& first, int& last) const override;
    bool colExtent(int col, int& first, int& last) const override;

private:
    const TxlsWorkSheet& m_sheet;
    int m_number;
    const TxlsFormatSettings& m_fs;
};

class TxlsSheetBook : public TSheetBook {
public:
    // Every worksheet of an open file; the file must outlive the book.
    TxlsSheetBook(const TxlsFile& file, const TxlsFormatSettings& fs);
    TxlsSheetBook(const TxlsSheetBook&) = delete;
    TxlsSheetBook& operator=(const TxlsSheetBook&) = delete;
    const TxlsFormatSettings Format;

private:
    std::vector<std::unique_ptr<TxlsSheetView>> m_views;
};
