// Fuzz entry of the DBF reader: the input is a table, optionally followed by
// the marker "\n--memo--\n" and the bytes of its memo file (.dbt for version
// 83 hex, .fpt otherwise). The first byte chooses the code page. Every field
// of every record is read as text and D fields as dates.
#include "import/sources/text/DbfRead.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

const QString& workDir()
{
    static const QString dir = [] {
        const QString d = QDir::temp().filePath(QStringLiteral("vaccora-fuzz-dbf-%1").arg(getpid()));
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

void put(const QString& path, QByteArrayView bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const int pages[] = {0, 65001, 1250, 1252, 852, 866, 932, 936};
    const int codePage = pages[data[0] % 8];
    const QByteArrayView all(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype mark = all.indexOf("\n--memo--\n");
    const QByteArrayView table = mark < 0 ? all : all.first(mark);
    const QByteArrayView memo = mark < 0 ? QByteArrayView() : all.sliced(mark + 10);
    const QString base = workDir() + QStringLiteral("/t");
    QFile::remove(base + QStringLiteral(".dbt"));
    QFile::remove(base + QStringLiteral(".fpt"));
    put(base + QStringLiteral(".dbf"), table);
    if (mark >= 0)
        put(base + (table.size() > 0 && uchar(table[0]) == 0x83 ? QStringLiteral(".dbt") : QStringLiteral(".fpt")),
            memo);
    try {
        TDBFRead r(base + QStringLiteral(".dbf"));
        r.SetCodePage(codePage);
        for (int i = -1; i <= r.FieldCount(); ++i) (void)r.FieldName(i), (void)r.FieldType(i), (void)r.FieldLength(i);
        QString text;
        int records = 0;
        while (r.NextRecord() && ++records < 100000) {
            for (int i = 0; i < r.FieldCount(); ++i) {
                r.FieldTextInto(i, text);
                QDate d;
                if (r.FieldType(i) == 'D') TDBFRead::ParseDate(r.FieldBytes(i), d);
            }
        }
    } catch (const EDocReadError&) {
    }
    return 0;
}
