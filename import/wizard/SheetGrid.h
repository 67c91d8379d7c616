// The preview of a sheet in a grid: column letters over the columns (or the
// letters and the names of a row of field names), the cells' texts.
#pragma once

#include "import/sources/spreadsheet/Sheet.h"

class QTableWidget;

struct TSheetGridLimits {
    int MaxRows = 256;  // rows shown
    int MaxCols = 256;  // columns shown
    int MinCols = 1;  // columns shown however few the sheet has
    int MaxWidth = 130;  // widest column in pixels
};

// Fills the grid with the sheet's first rows (an empty grid for null).
void vaccoraFillSheetGrid(QTableWidget* grid, const TSheet* sheet, const TSheetGridLimits& limits);
// Header of each column: its letters, with the text of row namesRow (1-based;
// 0: none) of that column after them; the columns are fitted again.
void vaccoraSheetGridHeaders(QTableWidget* grid, const TSheet* sheet, int namesRow, int maxWidth);
// Columns as wide as their texts and headers, between 40 and maxWidth pixels.
void vaccoraFitGridColumns(QTableWidget* grid, int maxWidth);
