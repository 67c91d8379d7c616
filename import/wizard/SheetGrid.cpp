/*
 * Shows a spreadsheet sheet in a QTableWidget under column letters, within the row, column and
 * width limits of TSheetGridLimits. vaccoraFillSheetGrid builds the grid and
 * vaccoraSheetGridHeaders later relabels its columns with a row of names; both end with
 * vaccoraFitGridColumns.
 */
#include "import/wizard/SheetGrid.h"

#include "import/sources/spreadsheet/XlsMap.h"  // xlsColumnLetters

#include <QTableWidget>

#include <algorithm>

void vaccoraFillSheetGrid(QTableWidget* grid, const TSheet* sheet, const TSheetGridLimits& limits)
{
    const int rows = sheet ? std::min(sheet->sheetRows(), limits.MaxRows) : 0;
    // At least MinCols columns even for a null or narrow sheet, so letter headers always show.
    const int cols = std::max(sheet ? std::min(sheet->sheetCols(), limits.MaxCols) : 0, limits.MinCols);
    grid->clear();
    grid->setRowCount(rows);
    grid->setColumnCount(cols);
    QStringList letters;
    for (int c = 1; c <= cols; ++c) letters << xlsColumnLetters(c);
    grid->setHorizontalHeaderLabels(letters);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= std::min(cols, sheet->sheetCols()); ++c) {
            const QString text = sheet->cellText(c, r);
            if (!text.isEmpty()) grid->setItem(r - 1, c - 1, new QTableWidgetItem(text));
        }
    vaccoraFitGridColumns(grid, limits.MaxWidth);
}

void vaccoraFitGridColumns(QTableWidget* grid, int maxWidth)
{
    grid->resizeColumnsToContents();
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, std::clamp(grid->columnWidth(c), 40, std::max(40, maxWidth)));
}

void vaccoraSheetGridHeaders(QTableWidget* grid, const TSheet* sheet, int namesRow, int maxWidth)
{
    QStringList headers;
    for (int c = 1; c <= grid->columnCount(); ++c) {
        const QString name = sheet && namesRow > 0 ? sheet->cellText(c, namesRow).simplified() : QString();
        // Example: column 2 with name "Name" reads "B: Name".
        headers << (name.isEmpty() ? xlsColumnLetters(c) : xlsColumnLetters(c) + QStringLiteral(": ") + name);
    }
    grid->setHorizontalHeaderLabels(headers);
    vaccoraFitGridColumns(grid, maxWidth);
}
