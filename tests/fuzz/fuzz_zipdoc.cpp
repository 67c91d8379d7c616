// Fuzz entry of the document container: the archive's directory, every
// part inflated and checked, and every part read through the streaming XML
// reader and through the event parser, with their attributes.
#include "import/sources/zipdoc/XmlPartParser.h"
#include "import/sources/zipdoc/XmlPartReader.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Sums what it sees; a handler error now and then ends the parse.
class TSum final : public TXmlPartParser::Handler {
public:
    // All three callbacks add to this sum, and its low ten bits also decide when startElement
    // throws.
    size_t total = 0;
    void startElement(const char* local, const TXmlAttributes& attributes) override
    {
        total += std::strlen(local);
        for (int i = 0; i < attributes.count(); ++i)
            total += std::strlen(attributes.localName(i)) + attributes.value(i).size();
        // Throws when total mod 1024 is 1, so the handler error comes at a point that depends on
        // the content and the parser must unwind mid-document. The caller's per-part catch takes
        // it.
        if ((total & 1023) == 1) throw EZipDocError(QStringLiteral("handler"));
    }
    void endElement(const char* local) override { total += std::strlen(local); }
    void text(const char* data, int length) override
    {
        // Adds the last byte's value as well as the length, so the text itself changes the sum.
        // The length check keeps data[-1] from being read on empty text.
        total += size_t(length) + (length > 0 ? uint8_t(data[length - 1]) : 0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    size_t total = 0;
    try {
        // Only a failure to open the archive ends the run. Errors inside one part are caught per
        // part, so the remaining names are still tried.
        auto zip = TZipArchive::openBytes(bytes, QStringLiteral("fuzz.zip"));
        for (const QString& name : zip->partNames()) {
            try {
                auto part = zip->openPart(name);
                // This continue moves to the next name, so a null part also skips the parser pass
                // for that name.
                if (!part) continue;
                TXmlPartReader x(*part);
                while (x.next()) {
                    total += std::strlen(x.localName()) + std::strlen(x.text());
                    if (x.kind() == TXmlPartReader::Start)
                        x.forEachAttribute([&](const char* a, const char*, const char* v) {
                            total += std::strlen(a) + std::strlen(v);
                        });
                    // When total is a multiple of 8 after a start tag, the element is skipped;
                    // otherwise the reader descends, so both paths run depending on the content.
                    if (x.kind() == TXmlPartReader::Start && (total & 7) == 0) x.skipElement();
                }
            } catch (const EZipDocError&) {
            }
            try {
                // Opened again so the event parser starts at the beginning of the part instead of
                // where the streaming reader stopped.
                auto part = zip->openPart(name);
                if (!part) continue;
                TSum sum;
                TXmlPartParser(*part).parse(sum);
                total += sum.total;
            } catch (const EZipDocError&) {
            }
        }
    } catch (const EZipDocError&) {
    }
    return total == size_t(-1);
}
