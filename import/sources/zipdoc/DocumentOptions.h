// Option keys the document kinds (XLSX, ODS, DOCX, ODT) add to their
// descriptors: a switch the page shows, saved whenever it differs from its
// default (so templates written before keep their bytes and a saved template
// repeats the import).
#pragma once

#include "import/engine/ImportKind.h"

inline TImportOptionKey vaccoraDocumentSwitch(const QString& name, bool def)
{
    TImportOptionKey k = vaccoraOptionKey(name, TImportOptionType::Bool, def ? QStringLiteral("1") : QStringLiteral("0"));
    k.WriteIf = [name, def](const TImportOptions& o) {
        const QString v = o.value(name);
        return !v.isEmpty() && (v.toInt() != 0) != def;
    };
    return k;
}
