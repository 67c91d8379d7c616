// Input of the zipped-document fuzz entries. Bytes that start like a zip
// archive are the archive itself; any other input is a selector byte (the
// reader's options) followed by the texts of the document's parts,
// separated by "\n--\n", packed into a stored archive under the given names,
// so that the fuzzer works on the XML rather than on deflated bytes.
#pragma once

#include <QByteArray>
#include <QList>

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct FuzzDocument {
    QByteArray archive;
    uint8_t options = 0;
};

inline void fuzzPut16(QByteArray& b, uint32_t v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}
inline void fuzzPut32(QByteArray& b, uint32_t v)
{
    fuzzPut16(b, v & 0xffff);
    fuzzPut16(b, v >> 16);
}

inline QByteArray fuzzStoredZip(const QList<QByteArray>& names, const QList<QByteArray>& parts)
{
    QByteArray out, central;
    for (qsizetype i = 0; i < parts.size() && i < names.size(); ++i) {
        const QByteArray& data = parts[i];
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        const uint32_t offset = uint32_t(out.size());
        fuzzPut32(out, 0x04034b50), fuzzPut16(out, 20), fuzzPut16(out, 0), fuzzPut16(out, 0);
        fuzzPut16(out, 0), fuzzPut16(out, 0), fuzzPut32(out, crc);
        fuzzPut32(out, uint32_t(data.size())), fuzzPut32(out, uint32_t(data.size()));
        fuzzPut16(out, uint32_t(names[i].size())), fuzzPut16(out, 0);
        out += names[i];
        out += data;
        fuzzPut32(central, 0x02014b50), fuzzPut16(central, 20), fuzzPut16(central, 20), fuzzPut16(central, 0);
        fuzzPut16(central, 0), fuzzPut16(central, 0), fuzzPut16(central, 0), fuzzPut32(central, crc);
        fuzzPut32(central, uint32_t(data.size())), fuzzPut32(central, uint32_t(data.size()));
        fuzzPut16(central, uint32_t(names[i].size())), fuzzPut16(central, 0), fuzzPut16(central, 0);
        fuzzPut16(central, 0), fuzzPut16(central, 0), fuzzPut32(central, 0), fuzzPut32(central, offset);
        central += names[i];
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    const uint32_t count = uint32_t(std::min(parts.size(), names.size()));
    fuzzPut32(out, 0x06054b50), fuzzPut16(out, 0), fuzzPut16(out, 0), fuzzPut16(out, count), fuzzPut16(out, count);
    fuzzPut32(out, uint32_t(central.size())), fuzzPut32(out, centralOffset), fuzzPut16(out, 0);
    return out;
}

inline FuzzDocument fuzzDocument(const uint8_t* data, size_t size, std::initializer_list<const char*> partNames)
{
    FuzzDocument doc;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.startsWith("PK")) {
        doc.archive = bytes;
        return doc;
    }
    if (bytes.isEmpty()) return doc;
    doc.options = uint8_t(bytes[0]);
    QList<QByteArray> names;
    for (const char* n : partNames) names << QByteArray(n);
    QList<QByteArray> parts;
    qsizetype at = 1;
    while (parts.size() < names.size()) {
        const qsizetype sep = bytes.indexOf("\n--\n", at);
        if (sep < 0) {
            parts << bytes.mid(at);
            break;
        }
        parts << bytes.mid(at, sep - at);
        at = sep + 4;
    }
    doc.archive = fuzzStoredZip(names, parts);
    return doc;
}
