#pragma once
// Registers the spreadsheet import sources with the engine's source registry.
void vaccoraRegisterSpreadsheetSources();

#include <QString>

// Switch of the spreadsheet kinds: the first row (after the skipped ones)
// holds the field names; saved only when set.
namespace SheetOption {
inline const QString FirstRowNames = QStringLiteral("FirstRowNames");
}
