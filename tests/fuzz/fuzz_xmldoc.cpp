// Fuzz entry of the XML document reader: the input is parsed as a file, then
// turned into tables by a few expressions, with attributes and with child
// nodes as columns. The first byte chooses the expression and location.
#include "import/sources/text/XmlDocFile.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const QString path = QDir::temp().filePath(QStringLiteral("vaccora-fuzz-xmldoc-%1.xml").arg(getpid()));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    static const char* const exprs[] = {"/*/*", "//*", "//node()", "//@*", "/*", "/", "//*[1]/..", "//*[@*]"};
    TXMLDocFile doc;
    doc.SetFileName(path);
    try {
        doc.Load();
        doc.SetDataLocation(data[0] & 1 ? tlSubNodes : tlAttributes);
        doc.SetXPath(QString::fromLatin1(exprs[(data[0] >> 1) % 8]));
        qsizetype total = 0;
        for (int r = 0; r < doc.RowCount(); ++r)
            for (int c = 0; c < doc.ColCount(); ++c) total += doc.Cell(c, r).size();
        return total < 0;
    } catch (const EDocReadError&) {
    }
    return 0;
}
