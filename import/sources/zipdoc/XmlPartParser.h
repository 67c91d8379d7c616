// Event-driven XML parsing of one part of a zipped document, for the parts
// that can be very large (worksheets, shared strings): libxml2's SAX2 push
// parser fed in large blocks straight from the inflating entry. It builds no
// nodes at all, so it is markedly faster than TXmlPartReader, with the same
// fixed, small amount of memory. Its errors are those of TXmlPartReader: parse
// errors, damaged entries and document type declarations raise EZipDocError
// naming the part, and an exception thrown by the handler ends the parse and
// reaches the caller.
#pragma once

#include "import/sources/zipdoc/XmlPartReader.h"  // TXmlErrorSink
#include "import/sources/zipdoc/ZipArchive.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <exception>
#include <string_view>

typedef struct _xmlParserCtxt xmlParserCtxt;

// The attributes of a start tag as libxml2 hands them over: values are
// decoded but not terminated, so they are views.
class TXmlAttributes {
public:
    TXmlAttributes(const unsigned char** data, int count) : m_data(data), m_count(count) { }
    int count() const { return m_count; }
    const char* localName(int i) const { return reinterpret_cast<const char*>(m_data[5 * i]); }
    // Namespace URI of the attribute; null when it has none.
    const char* namespaceUri(int i) const { return reinterpret_cast<const char*>(m_data[5 * i + 2]); }
    std::string_view value(int i) const
    {
        const auto* b = reinterpret_cast<const char*>(m_data[5 * i + 3]);
        const auto* e = reinterpret_cast<const char*>(m_data[5 * i + 4]);
        return std::string_view(b, size_t(e - b));
    }
    // The first attribute with this local name; -1 when none has it.
    int find(const char* local) const
    {
        for (int i = 0; i < m_count; ++i)
            if (std::strcmp(localName(i), local) == 0) return i;
        return -1;
    }

private:
    const unsigned char** m_data;
    int m_count;
};

class TXmlPartParser {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // An empty element (<a/>) gives its start and its end at once.
        virtual void startElement(const char* local, const TXmlAttributes& attributes) = 0;
        virtual void endElement(const char* local) = 0;
        // Character data, also whitespace and CDATA; one run of text may come
        // in several pieces.
        virtual void text(const char* data, int length) = 0;
    };

    explicit TXmlPartParser(TZipEntryStream& stream) : m_stream(&stream), m_name(stream.name()) { }
    // Over bytes already in memory (tests).
    TXmlPartParser(const QByteArray& bytes, const QString& name) : m_bytes(bytes), m_name(name) { }
    ~TXmlPartParser();
    TXmlPartParser(const TXmlPartParser&) = delete;
    TXmlPartParser& operator=(const TXmlPartParser&) = delete;

    // Reads the whole part, handing its events to the handler.
    void parse(Handler& handler);
    const QString& partName() const { return m_name; }

private:
    qint64 readBlock(char* buffer, qint64 size);
    void feed(const char* data, int size, bool last);
    [[noreturn]] void fail();
    static void startElementNs(void* context, const unsigned char* local, const unsigned char* prefix,
                               const unsigned char* uri, int namespaceCount, const unsigned char** namespaces,
                               int attributeCount, int defaulted, const unsigned char** attributes);
    static void endElementNs(void* context, const unsigned char* local, const unsigned char* prefix,
                             const unsigned char* uri);
    static void characters(void* context, const unsigned char* data, int length);
    static void documentType(void* context, const unsigned char* name, const unsigned char* externalId,
                             const unsigned char* systemId);
    void stop();

    xmlParserCtxt* m_ctxt = nullptr;
    Handler* m_handler = nullptr;
    TZipEntryStream* m_stream = nullptr;
    QByteArray m_bytes;
    qsizetype m_bytesPos = 0;
    QString m_name;
    std::exception_ptr m_thrown;  // by the handler
    TXmlErrorSink m_errors;
};
