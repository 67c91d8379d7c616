// What the engine's and the sources' test programs share: a source set up as
// the program sets one up.
#pragma once

#include "import/engine/ImportEngine.h"
#include "tests/support/TempDatabase.h"

// Into KU of the test's database, reading `file` through `map` with the
// program's formats; the test's folder stands for the program's.
inline void program(TImportEngine& s, TTempDatabase& db, const QString& file, const QStringList& map)
{
    s.DataSet = &db.Store().IBTable1;
    s.Formats = TImportFormats::ProgramDefaults();
    s.SetFileName(file);
    s.Map = map;
    s.ProgramDirectory = db.Folder();
}
