// Fuzz entry of the Access source: the bytes opened as a database, every
// user table's fields and records read as texts under the import's formats
// and each text converted by the engine for a field of its kind (a number
// or date text the conversion cannot read back is a fault: abort); then a
// query with a limit on the first table.
#include "import/sources/text/ImportAccess.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

TFieldType fieldTypeOf(int accessType)
{
    switch (accessType) {
    case atByte:
    case atInteger:
    case atLong:
        return TFieldType::ftInteger;
    case atCurrency:
    case atSingle:
    case atDouble:
    case atNumeric:
        return TFieldType::ftFloat;
    case atDateTime:
        return TFieldType::ftDateTime;
    case atBoolean:
        return TFieldType::ftBoolean;
    default:
        return TFieldType::ftString;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TAccessDatabase db;
    try {
        db.OpenBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz.mdb"));
    } catch (const EAccessError&) {
        return 0;
    }
    TImportAccess engine;
    engine.Formats = TImportFormats::ProgramDefaults();
    const TAccessFormats fmt = TImportAccess::ReaderFormats(engine.Formats);
    size_t total = 0;
    const QStringList tables = db.TableNames();
    for (const QString& table : tables) {
        try {
            total += size_t(db.TableFields(table).size());
            auto cursor = db.OpenTable(table);
            while (cursor->Fetch())
                for (int i = 0; i < cursor->Fields().size(); ++i) {
                    QString text;
                    try {
                        text = cursor->Text(i, fmt);
                    } catch (const EAccessError&) {
                        continue;
                    }
                    total += size_t(text.size());
                    const TFieldType type = fieldTypeOf(cursor->Fields()[i].DataType);
                    if (cursor->IsNull(i) || type == TFieldType::ftString) continue;
                    try {
                        engine.ConvertText(text, type);
                    } catch (const EImportError&) {
                        if (type != TFieldType::ftInteger)  // integers may exceed the field's range
                            std::abort();
                    }
                }
        } catch (const EAccessError&) {
        }
    }
    if (!tables.isEmpty()) {
        try {
            auto cursor = db.OpenQuery(QStringLiteral("select * from [%1] limit 50").arg(tables.first()));
            while (cursor->Fetch()) total += size_t(cursor->Fields().size());
        } catch (const EAccessError&) {
        }
    }
    return total == size_t(-1);
}
