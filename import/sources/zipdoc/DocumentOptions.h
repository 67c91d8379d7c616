// Option keys the document kinds (XLSX, ODS, DOCX, ODT) add to their
// descriptors: the skip count, and a switch the page shows, saved whenever it differs from its
// default (so templates written before keep their bytes and a saved template
// repeats the import).
#pragma once

#include "import/engine/ImportKind.h"

inline TImportOptionKey vaccoraDocumentSwitch(const QString& name, bool def)
{
    TImportOptionKey k =
        vaccoraOptionKey(name, TImportOptionType::Bool, def ? QStringLiteral("1") : QStringLiteral("0"));
    k.WriteIf = [name, def](const TImportOptions& o) {
        const QString v = o.value(name);
        return !v.isEmpty() && (v.toInt() != 0) != def;
    };
    return k;
}

// The skip count is saved as "SkipLines"; templates that name it by the
// readers' own key "SkipRows" are read as well.
inline TImportOptionKey vaccoraDocumentSkipKey()
{
    TImportOptionKey k = vaccoraOptionKey(ImportOption::SkipLines, TImportOptionType::Integer, QStringLiteral("0"));
    k.ReadAlso = {ImportOption::SkipRows};
    return k;
}
