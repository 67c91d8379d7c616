/*
 * Presents the worksheets of a loaded Excel file through the 1-based sheet interface. Each view
 * turns 1-based columns and rows into the worksheet's 0-based indexes. The book owns one view per
 * worksheet.
 */
#include "import/sources/spreadsheet/XlsSheetBook.h"

bool TxlsSheetView::rowExtent(int row, int& first, int& last) const
{
    first = last = 0;
    if (row < 1 || row > m_sheet.rowCount() || m_sheet.Rows[size_t(row - 1)].count() == 0) return false;
    const TxlsRow& r = m_sheet.Rows[size_t(row - 1)];
    // MinCol and MaxCol are 0-based, so a row whose cells span columns 0..4 reports 1..5.
    first = r.MinCol + 1;
    last = r.MaxCol + 1;
    return true;
}

bool TxlsSheetView::colExtent(int col, int& first, int& last) const
{
    first = last = 0;
    if (col < 1 || col > m_sheet.colCount() || m_sheet.Cols[size_t(col - 1)].count() == 0) return false;
    const TxlsCol& c = m_sheet.Cols[size_t(col - 1)];
    first = c.MinRow + 1;
    last = c.MaxRow + 1;
    return true;
}

TxlsSheetBook::TxlsSheetBook(const TxlsFile& file, const TxlsFormatSettings& fs) : Format(fs)
{
    for (int i = 0; i < file.worksheetCount(); ++i) {
        // Views refer to the book's own copy, Format, rather than to fs. Format is declared before
        // m_views, so it is built first, and the caller's fs need not outlive the book.
        m_views.push_back(std::make_unique<TxlsSheetView>(*file.worksheet(i), i + 1, Format));
        Sheets.push_back(m_views.back().get());
    }
}
