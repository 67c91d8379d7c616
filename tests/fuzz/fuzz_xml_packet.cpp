// Fuzz entry of the XML data-packet reader: the first byte chooses the shape
// (data packet or desktop-database export) and the mode (whole tree, field
// list only, streaming); every value of every row is decoded.
#include "import/sources/text/XmlPacket.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int sel = data[0];
    TXMLFile f(QDir::temp().filePath(QStringLiteral("vaccora-fuzz-none/x.xml")), sel & 1 ? xtAccess : xtDataPacket2);
    try {
        f.LoadBytes(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
        qsizetype total = 0;
        if ((sel >> 1) % 3 == 2) {
            f.BeginStream();
            TXMLTag row;
            while (f.NextRow(row))
                for (const auto& a : row.Attributes) total += f.Value(a.second).size();
        } else {
            f.Parse((sel >> 1) % 3 == 1);
            for (int i = 0; i < f.FieldCount(); ++i) total += f.FieldName(i).size();
            for (int i = 0; i < f.RowCount(); ++i)
                for (const auto& a : f.Row(i)->Attributes) total += f.Value(a.second).size();
        }
        return total < 0;
    } catch (const EDocReadError&) {
    }
    return 0;
}
