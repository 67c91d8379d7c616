// The template sections every kind shares: "BASE_FORMATS" with the three
// word lists, and each field's "DATA_FORMATS_<FIELD>" with its
// "REPLACEMENTS_<FIELD>_<n>" sections.
#pragma once

#include "import/engine/ImportEngine.h"

#include <functional>

class TImportIniFile;

void vaccoraWriteBaseFormats(TImportIniFile& ini, const TImportFormats& formats);
// Keys that are missing or unreadable keep the current value; the word lists
// are exactly their sections.
void vaccoraReadBaseFormats(const TImportIniFile& ini, TImportFormats& formats);

void vaccoraWriteFieldFormats(TImportIniFile& ini, const TImportFieldFormats& formats);
// `fieldName` gives the destination's spelling of a section's field name,
// or an empty text for a field to leave out.
void vaccoraReadFieldFormats(const TImportIniFile& ini, TImportFieldFormats& formats,
                             const std::function<QString(const QString&)>& fieldName);
