/*
 * Parses one part with libxml2's push parser. parse reads the part in blocks and passes them to
 * feed, and the SAX callbacks then hand element starts, element ends and text to the handler. A
 * handler exception is stored in m_thrown and the parser is stopped; feed rethrows it once
 * xmlParseChunk returns. libxml2 errors collect in m_errors, and fail turns them into an XML error
 * naming the part and its line.
 */
#include "import/sources/zipdoc/XmlPartParser.h"

#include "import/sources/zipdoc/ZipDocMessages.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <vector>

namespace {

// Inflated bytes handed to the parser at a time.
constexpr qint64 kBlockSize = qint64(256) << 10;

}  // namespace

TXmlPartParser::~TXmlPartParser()
{
    if (m_ctxt) xmlFreeParserCtxt(m_ctxt);
}

qint64 TXmlPartParser::readBlock(char* buffer, qint64 size)
{
    if (m_stream) {
        qint64 got = 0;
        while (got < size) {  // the entry hands out at most its input buffer's worth
            const qint64 n = m_stream->read(buffer + got, size - got);
            if (n <= 0) break;
            got += n;
        }
        return got;
    }
    // Reading from memory returns whatever is left, up to size; a return of 0 marks the end of the
    // part.
    const qint64 n = std::min<qint64>(size, m_bytes.size() - m_bytesPos);
    std::memcpy(buffer, m_bytes.constData() + m_bytesPos, size_t(n));
    m_bytesPos += n;
    return n;
}

void TXmlPartParser::parse(Handler& handler)
{
    m_handler = &handler;
    // a small part gets a block of its size (one more byte sees its end)
    const uint64_t partSize = m_stream ? m_stream->size() : uint64_t(m_bytes.size());
    // A 1000-byte part gets 4096 bytes, the floor; a 100000-byte part gets 100001; a part of 256
    // KiB or more gets 262144.
    const qint64 blockSize = qint64(std::clamp<uint64_t>(partSize + 1, 4096, uint64_t(kBlockSize)));
    std::vector<char> block(static_cast<size_t>(blockSize));
    // The first block is read before the context exists, because the context is created from its
    // first bytes.
    qint64 n = readBlock(block.data(), blockSize);

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &TXmlPartParser::startElementNs;
    sax.endElementNs = &TXmlPartParser::endElementNs;
    sax.characters = &TXmlPartParser::characters;
    // Whitespace and CDATA reach the same callback, so the handler sees them as plain text.
    sax.ignorableWhitespace = &TXmlPartParser::characters;
    sax.cdataBlock = &TXmlPartParser::characters;
    // A document type in either subset reaches documentType, which records an error and stops the
    // parser.
    sax.internalSubset = &TXmlPartParser::documentType;
    sax.externalSubset = &TXmlPartParser::documentType;
    // report keeps only the first message at error level or above, together with its line.
    sax.serror = [](void* ctx, xmlErrorPtr e) { static_cast<TXmlPartParser*>(ctx)->m_errors.report(e); };

    // The first bytes tell the encoding, as in the streaming reader.
    const int head = int(std::min<qint64>(n, 4));
    const QByteArray url = m_name.toUtf8();
    // The context carries this object as its user data, so each callback's context pointer is this
    // parser.
    m_ctxt = xmlCreatePushParserCtxt(&sax, this, block.data(), head, url.constData());
    if (!m_ctxt) zipDocRaise(SzdXmlError, {m_name, QStringLiteral("0"), QStringLiteral("cannot start the XML parser")});
    // Entities are replaced so that attribute values come fully decoded
    // (only the predefined ones and character references can occur: a
    // document type declaration ends the parse before it is read).
    xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOWARNING | XML_PARSE_NOENT);
    // An empty part still gets one final feed, so the parser can end and judge the input.
    bool last = n == 0;
    feed(block.data() + head, int(n - head), last);
    // Each later block is fed whole; the loop ends after feeding the zero-length read that marks
    // the end.
    while (!last) {
        n = readBlock(block.data(), blockSize);
        last = n == 0;
        feed(block.data(), int(n), last);
    }
}

void TXmlPartParser::feed(const char* data, int size, bool last)
{
    // An empty chunk that is not the last is skipped, while the last one, even if empty, tells
    // libxml2 that the input has ended.
    if (!last && size == 0) return;
    const int rc = xmlParseChunk(m_ctxt, data, size, last ? 1 : 0);
    // The handler's exception is checked first, so it reaches the caller exactly as it was thrown,
    // before any parser state is judged.
    if (m_thrown) std::rethrow_exception(m_thrown);
    // documentType only stops the parser, so its message is caught here through m_errors.
    if (rc != 0 || !m_ctxt->wellFormed || !m_errors.empty()) fail();
}

void TXmlPartParser::fail()
{
    const QString message = m_errors.empty() ? QStringLiteral("the part is not well-formed XML") : m_errors.message();
    // The line the error carried comes first; failing that, the parser's current input line is
    // used, or 0 when there is no input.
    const int line = m_errors.line() ? m_errors.line() : (m_ctxt && m_ctxt->input ? m_ctxt->input->line : 0);
    zipDocRaise(SzdXmlError, {m_name, QString::number(line), message});
}

void TXmlPartParser::stop()
{
    if (m_ctxt) xmlStopParser(m_ctxt);
}

void TXmlPartParser::startElementNs(void* context, const unsigned char* local, const unsigned char*,
                                    const unsigned char*, int, const unsigned char**, int attributeCount, int,
                                    const unsigned char** attributes)
{
    auto* self = static_cast<TXmlPartParser*>(context);
    // Exceptions must not cross libxml2's C frames, so each callback catches, stores and stops.
    try {
        self->m_handler->startElement(reinterpret_cast<const char*>(local), TXmlAttributes(attributes, attributeCount));
    } catch (...) {
        self->m_thrown = std::current_exception();
        self->stop();
    }
}

void TXmlPartParser::endElementNs(void* context, const unsigned char* local, const unsigned char*, const unsigned char*)
{
    auto* self = static_cast<TXmlPartParser*>(context);
    try {
        self->m_handler->endElement(reinterpret_cast<const char*>(local));
    } catch (...) {
        self->m_thrown = std::current_exception();
        self->stop();
    }
}

void TXmlPartParser::characters(void* context, const unsigned char* data, int length)
{
    auto* self = static_cast<TXmlPartParser*>(context);
    try {
        self->m_handler->text(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        self->m_thrown = std::current_exception();
        self->stop();
    }
}

void TXmlPartParser::documentType(void* context, const unsigned char*, const unsigned char*, const unsigned char*)
{
    // never used by these formats; refused before any declaration in it is read
    auto* self = static_cast<TXmlPartParser*>(context);
    // set keeps only the first message, so an earlier parse error is not overwritten.
    self->m_errors.set(QStringLiteral("document type declarations and entities are not accepted"),
                       self->m_ctxt && self->m_ctxt->input ? self->m_ctxt->input->line : 0);
    self->stop();
}
