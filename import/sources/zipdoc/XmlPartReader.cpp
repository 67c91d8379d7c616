/*
 * Wraps libxml2's streaming text reader for one part. init creates a reader whose input comes
 * through readCallback, either from an entry stream or from bytes in memory. next moves node by
 * node and sorts each node into Start, End, Text or Other, and skipElement jumps past a subtree.
 * Errors from libxml2, from the stream and from document types gather in a TXmlErrorSink, and fail
 * raises them as an XML error naming the part and its line. Helpers at the end turn attribute text
 * into ints and QStrings.
 */
#include "import/sources/zipdoc/XmlPartReader.h"

#include "import/sources/zipdoc/ZipDocMessages.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <libxml/globals.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
// A null from the libxml2 getters becomes an empty string, so callers can strcmp the result
// without checking for null.
inline const char* cs(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
}  // namespace

TXmlPartReader::TXmlPartReader(TZipEntryStream& stream) : m_stream(&stream), m_name(stream.name())
{
    init(m_name.toUtf8().constData());
}

TXmlPartReader::TXmlPartReader(const QByteArray& bytes, const QString& name) : m_bytes(bytes), m_name(name)
{
    init(m_name.toUtf8().constData());
}

// The previous generic handler and its context are saved here and restored by the destructor;
// while a sink lives, libxml2's generic messages go to it.
TXmlErrorSink::TXmlErrorSink() : m_oldGeneric(xmlGenericError), m_oldGenericContext(xmlGenericErrorContext)
{
    xmlSetGenericErrorFunc(this, &TXmlErrorSink::generic);
}

TXmlErrorSink::~TXmlErrorSink() { xmlSetGenericErrorFunc(m_oldGenericContext, m_oldGeneric); }

void TXmlErrorSink::generic(void* context, const char* message, ...)
{
    auto* self = static_cast<TXmlErrorSink*>(context);
    // Only the first message is kept, and a null context drops it.
    if (!self || !self->empty()) return;
    char text[512];
    va_list args;
    va_start(args, message);
    // Formatted text longer than 511 bytes is cut off.
    std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    self->m_message = QString::fromUtf8(text).trimmed();
}

void TXmlErrorSink::report(const void* error)
{
    const auto* e = static_cast<const xmlError*>(error);
    // Warnings are ignored, and only the first error is kept, together with its line.
    if (!e || e->level < XML_ERR_ERROR || !empty()) return;
    m_message = QString::fromUtf8(e->message ? e->message : "unknown error").trimmed();
    m_line = e->line;
}

void TXmlErrorSink::set(const QString& message, int line)
{
    if (!empty()) return;
    m_message = message;
    m_line = line;
}

void TXmlPartReader::init(const char* url)
{
    m_reader = xmlReaderForIO(&TXmlPartReader::readCallback, nullptr, this, url, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT | XML_PARSE_NOWARNING);
    if (!m_reader)
        zipDocRaise(SzdXmlError, {m_name, QStringLiteral("0"), QStringLiteral("cannot start the XML reader")});
    xmlTextReaderSetStructuredErrorHandler(
        m_reader, [](void* ctx, xmlErrorPtr e) { static_cast<TXmlErrorSink*>(ctx)->report(e); }, &m_errors);
}

TXmlPartReader::~TXmlPartReader()
{
    if (m_reader) xmlFreeTextReader(m_reader);
}

int TXmlPartReader::readCallback(void* context, char* buffer, int len)
{
    auto* self = static_cast<TXmlPartReader*>(context);
    // Once the stream has thrown, every later read fails at once without touching the stream
    // again.
    if (self->m_streamError) return -1;
    if (!self->m_stream) {
        // With 10 bytes left and len 4096, the read copies 10; the next read copies 0, which marks
        // the end.
        const qsizetype n = std::min<qsizetype>(len, self->m_bytes.size() - self->m_bytesPos);
        std::memcpy(buffer, self->m_bytes.constData() + self->m_bytesPos, size_t(n));
        self->m_bytesPos += n;
        return int(n);
    }
    try {
        return int(self->m_stream->read(buffer, len));
    } catch (...) {
        // The exception cannot pass through libxml2, so it is stored and -1 is returned; fail
        // rethrows it.
        self->m_streamError = std::current_exception();
        return -1;
    }
}

void TXmlPartReader::fail()
{
    // A stream exception is rethrown as it is, ahead of any XML message that the failed read
    // caused.
    if (m_streamError) std::rethrow_exception(m_streamError);
    const QString message = m_errors.empty() ? QStringLiteral("the part is not well-formed XML") : m_errors.message();
    zipDocRaise(SzdXmlError, {m_name, QString::number(m_errors.line() ? m_errors.line() : line()), message});
}

bool TXmlPartReader::next()
{
    int rc;
    // After skipElement the reader already sits on the following node, so that node is reported
    // without another read.
    if (m_skipped) {
        m_skipped = false;
        rc = 1;  // xmlTextReaderNext already moved to the node after the element
    } else {
        rc = xmlTextReaderRead(m_reader);
    }
    // A message in the sink fails the read even when rc is not negative.
    if (rc < 0 || m_streamError || !m_errors.empty()) fail();
    if (rc == 0) {
        m_kind = Other;
        return false;
    }
    switch (xmlTextReaderNodeType(m_reader)) {
    case XML_READER_TYPE_ELEMENT:
        m_kind = Start;
        // m_empty marks <a/>, which has no End node to follow it.
        m_empty = xmlTextReaderIsEmptyElement(m_reader) == 1;
        break;
    case XML_READER_TYPE_END_ELEMENT:
        m_kind = End;
        m_empty = false;
        break;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        m_kind = Text;
        m_empty = false;
        break;
    case XML_READER_TYPE_DOCUMENT_TYPE:
    case XML_READER_TYPE_ENTITY_REFERENCE:
    case XML_READER_TYPE_ENTITY:
        // Document types and entities are refused. The line is left at 0, so fail uses the
        // reader's current line.
        m_errors.set(QStringLiteral("document type declarations and entities are not accepted"), 0);
        fail();
    default:
        m_kind = Other;
        m_empty = false;
        break;
    }
    return true;
}

void TXmlPartReader::skipElement()
{
    // Only a Start that is not empty is skipped; any other node is left where it is.
    if (m_kind != Start || m_empty) return;
    const int rc = xmlTextReaderNext(m_reader);
    if (rc < 0 || m_streamError || !m_errors.empty()) fail();
    // A result of 0 means the document ended, and since m_skipped stays false, the next call of
    // next() reads again.
    if (rc == 0) {
        m_kind = Other;
        return;
    }
    // xmlTextReaderNext leaves the reader on the node after the element;
    // the next call of next() reports that node.
    m_skipped = true;
}

int TXmlPartReader::depth() const { return xmlTextReaderDepth(m_reader); }
const char* TXmlPartReader::localName() const { return cs(xmlTextReaderConstLocalName(m_reader)); }
const char* TXmlPartReader::namespaceUri() const { return cs(xmlTextReaderConstNamespaceUri(m_reader)); }
const char* TXmlPartReader::text() const { return cs(xmlTextReaderConstValue(m_reader)); }
int TXmlPartReader::line() const { return xmlTextReaderGetParserLineNumber(m_reader); }
bool TXmlPartReader::moveToFirstAttribute() { return xmlTextReaderMoveToFirstAttribute(m_reader) == 1; }
bool TXmlPartReader::moveToNextAttribute() { return xmlTextReaderMoveToNextAttribute(m_reader) == 1; }
void TXmlPartReader::moveToElement() { xmlTextReaderMoveToElement(m_reader); }
const char* TXmlPartReader::attrLocalName() const { return cs(xmlTextReaderConstLocalName(m_reader)); }
const char* TXmlPartReader::attrNamespace() const { return cs(xmlTextReaderConstNamespaceUri(m_reader)); }
const char* TXmlPartReader::attrValue() const { return cs(xmlTextReaderConstValue(m_reader)); }

QByteArray TXmlPartReader::attribute(const char* local)
{
    QByteArray found;
    if (!moveToFirstAttribute()) return found;
    do {
        // The first attribute with this local name wins, whatever its namespace.
        if (std::strcmp(attrLocalName(), local) == 0) {
            found = QByteArray(attrValue());
            break;
        }
    } while (moveToNextAttribute());
    // Moving back to the element keeps later calls such as localName and next about the element
    // rather than its last attribute.
    moveToElement();
    return found;
}

int xmlIntValue(const char* text, int fallback)
{
    // Surrounding whitespace is allowed; anything else, an empty text or a value outside int gives
    // the fallback, so " 42 " is 42 while "4x" and "3000000000" give the fallback.
    if (!text) return fallback;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    if (!*text) return fallback;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    if (errno || !end || *end || v < INT_MIN || v > INT_MAX) return fallback;
    return int(v);
}

int xmlCount(const char* text)
{
    // Counts default to 1: absent, bad, zero or negative text all give 1, so "3" is 3 and "-2" is
    // 1.
    const int n = xmlIntValue(text, 1);
    return n > 0 ? n : 1;
}

QString xmlQString(const char* text) { return QString::fromUtf8(text); }
