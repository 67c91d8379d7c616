// Fuzz entry of the document container: the archive's directory, every
// part inflated and checked, and every part read through the streaming XML
// reader with its attributes.
#include "import/sources/zipdoc/XmlPartReader.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    size_t total = 0;
    try {
        auto zip = TZipArchive::openBytes(bytes, QStringLiteral("fuzz.zip"));
        for (const QString& name : zip->partNames()) {
            try {
                auto part = zip->openPart(name);
                if (!part) continue;
                TXmlPartReader x(*part);
                while (x.next()) {
                    total += std::strlen(x.localName()) + std::strlen(x.text());
                    if (x.kind() == TXmlPartReader::Start)
                        x.forEachAttribute([&](const char* a, const char*, const char* v) {
                            total += std::strlen(a) + std::strlen(v);
                        });
                    if (x.kind() == TXmlPartReader::Start && (total & 7) == 0) x.skipElement();
                }
            } catch (const EZipDocError&) {
            }
        }
    } catch (const EZipDocError&) {
    }
    return total == size_t(-1);
}
