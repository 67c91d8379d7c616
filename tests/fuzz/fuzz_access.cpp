// Fuzz entry of the Access reader: the bytes opened as a database, every
// user table's fields and records read as texts, and a query with a
// condition on the first table.
#include "import/sources/text/AccessReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TAccessDatabase db;
    try {
        db.OpenBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz.mdb"));
    } catch (const EAccessError&) {
        return 0;
    }
    TAccessFormats fmt;
    fmt.NullText = QStringLiteral("Null");
    size_t total = 0;
    const QStringList tables = db.TableNames();
    for (const QString& table : tables) {
        try {
            total += size_t(db.TableFields(table).size());
            auto cursor = db.OpenTable(table);
            while (cursor->Fetch())
                for (int i = 0; i < cursor->Fields().size(); ++i) {
                    try {
                        total += size_t(cursor->Text(i, fmt).size());
                    } catch (const EAccessError&) {
                    }
                }
        } catch (const EAccessError&) {
        }
    }
    if (!tables.isEmpty()) {
        try {
            auto cursor = db.OpenQuery(QStringLiteral("select * from [%1] limit 50").arg(tables.first()));
            while (cursor->Fetch())
                total += size_t(cursor->Fields().size());
        } catch (const EAccessError&) {
        }
    }
    return total == size_t(-1);
}
