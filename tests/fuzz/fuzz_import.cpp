// Fuzz entry of a whole import run without a database. The input is a
// template (INI text), a NUL byte, and the bytes of the source file: the
// template chooses the kind, the map, the options and the field formats, the
// source reads the file, and every row's values are converted for the field
// types of table KU and checked against the field sizes, as the dataset
// destination does.
#include "import/engine/ImportIni.h"
#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

struct TDestinationField {
    const char* Name;
    TFieldType Type;
    int Size;
};

const TDestinationField kFields[] = {
    {"FARMA", TFieldType::ftSmallint, 0},   {"DATUM", TFieldType::ftDate, 0},
    {"LAKTACE", TFieldType::ftSmallint, 0}, {"LAKTACE_DEN", TFieldType::ftInteger, 0},
    {"DOJIVOST", TFieldType::ftFloat, 0},   {"TUK", TFieldType::ftFloat, 0},
    {"BILKOVINA", TFieldType::ftFloat, 0},  {"SB", TFieldType::ftInteger, 0},
    {"MOCOVINA", TFieldType::ftFloat, 0},   {"DOJNICE", TFieldType::ftString, 12},
    {"LAKTOZA", TFieldType::ftFloat, 0},
};

const TDestinationField* field(const QString& name)
{
    for (const TDestinationField& f : kFields)
        if (name.compare(QLatin1String(f.Name), Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

const QString& sourcePath()
{
    static const QString path = QDir::temp().filePath(QStringLiteral("vaccora-fuzz-import-%1.dat").arg(getpid()));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        vaccoraRegisterImportSources();
        return true;
    }();
    (void)registered;
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(bytes, 0, size);
    const size_t split = nul ? size_t(static_cast<const char*>(nul) - bytes) : size;
    {
        QFile f(sourcePath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        if (split < size) f.write(bytes + split + 1, qint64(size - split - 1));
    }
    TImportIniFile ini;
    ini.FromBytes(QByteArray(bytes, qsizetype(split)));
    TImportSetup setup;
    for (const TDestinationField& f : kFields) setup.DestinationFields << QLatin1String(f.Name);
    try {
        setup.ReadTemplate(ini);
    } catch (const EImportError&) {
        return 0;
    }
    std::unique_ptr<TImportEngine> engine = vaccoraCreateImportSource(setup.Kind);
    if (!engine) return 0;
    setup.FileName = sourcePath();
    setup.ErrorLog = false;
    setup.ShowErrorLog = false;
    setup.ConfigureEngine(*engine, nullptr);
    engine->ImportDestination = qidUserDefined;
    engine->ErrorLog = false;
    engine->OnUserDefinedImport = [](TImportEngine& e, TImportRow& row) {
        for (int i = 0; i < row.Count(); ++i) {
            const TDestinationField* f = field(row[i].Name);
            if (!f) continue;
            TFieldDef def;
            def.Name = QLatin1String(f->Name);
            def.DataType = f->Type;
            def.Size = f->Size;
            try {
                TImportEngine::CheckValueFits(row[i].Value, e.ConvertText(row[i].Value, f->Type), def, def.Name);
            } catch (const std::exception&) {
            }
        }
    };
    try {
        engine->Execute();
    } catch (const std::exception&) {
    }
    return 0;
}
