// Puts the zipped-document readers' texts into the import's message table
// (keeping an entry that is there already, a translation say) and reads
// them through it from then on. Called by the sources that use the readers
// when they register; header-only, since the readers themselves do not
// depend on the engine.
#pragma once

#include "import/engine/ImportEngine.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

inline void zipDocRegisterTexts()
{
    for (int id = SzdFileNameNotDefined; id < SzdLastMessage; ++id)
        if (TImportLocale::Text(id) == QLatin1Char('#') + QString::number(id))
            TImportLocale::Register(id, zipDocDefaultText(id));
    zipDocSetTextSource(&TImportLocale::Text);
}
