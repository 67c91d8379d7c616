/*
 * Loads an XML file with libxml2 and turns the nodes an XPath expression selects into a table of
 * string columns. Column 0 holds node names, column 1 the trimmed text, and further columns are
 * added by name on first use: namespace declarations and attributes when m_location is
 * tlAttributes, otherwise child nodes. Row 0 of every column is its header, so data rows start at
 * 1 and m_rowCount counts the header too. Load parses and rebuilds, SetXPath rebuilds when a
 * document is loaded, and Cell reads the result. Errors from parsing and evaluation are caught by
 * structured handlers installed just around each libxml2 call and thrown as EDocReadError.
 */
#include "import/sources/text/XmlDocFile.h"

#include <QFileInfo>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

namespace {

// Keeps only the first error at level XML_ERR_ERROR or above; warnings are ignored and later
// errors never overwrite it.
struct TFirstError {
    bool Set = false;
    int Line = 0;
    int Column = 0;
    QString Message;
};

void keepError(TFirstError* first, xmlErrorPtr error)
{
    if (!first || first->Set || !error || error->level < XML_ERR_ERROR) return;
    first->Set = true;
    first->Line = error->line;
    // libxml2 puts the column of a parser error in int2.
    first->Column = error->int2;
    first->Message = QString::fromUtf8(error->message ? error->message : "").trimmed();
}

// The parser's own errors arrive with the parser context, those of the
// encoding layer through the process-wide handler.
void keepFirstError(void* data, xmlErrorPtr error)
{
    // Load stores the TFirstError in the context's _private field.
    auto* ctxt = static_cast<xmlParserCtxtPtr>(data);
    keepError(ctxt ? static_cast<TFirstError*>(ctxt->_private) : nullptr, error);
}
void keepFirstGlobalError(void* data, xmlErrorPtr error) { keepError(static_cast<TFirstError*>(data), error); }

// The first message of an XPath evaluation (libxml2 passes its text only to
// the structured error handler).
void keepXPathError(void* data, xmlErrorPtr error)
{
    // Only the first message is kept; later ones are dropped once the string is non-empty.
    auto* message = static_cast<QString*>(data);
    if (message && message->isEmpty() && error && error->message)
        *message = QString::fromUtf8(error->message).trimmed();
}

QString qname(xmlNodePtr node)
{
    // Elements and attributes get "prefix:name" when their namespace has a prefix;
    // default-namespace and other nodes keep the bare name, and a null name gives "".
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(node->name ? node->name : BAD_CAST ""));
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns && node->ns->prefix)
        name = QString::fromUtf8(reinterpret_cast<const char*>(node->ns->prefix)) + u':' + name;
    return name;
}

// The node's name as the document object model gives it.
QString nodeName(xmlNodePtr node)
{
    switch (node->type) {
    case XML_TEXT_NODE:
        return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE:
        return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE:
        return QStringLiteral("#comment");
    case XML_DOCUMENT_NODE:
        return QStringLiteral("#document");
    case XML_DOCUMENT_FRAG_NODE:
        return QStringLiteral("#document-fragment");
    default:
        return qname(node);
    }
}

QString content(xmlNodePtr node)
{
    // xmlNodeGetContent returns a copy the caller must release with xmlFree; a null result gives
    // an empty string.
    xmlChar* c = xmlNodeGetContent(node);
    if (!c) return QString();
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(c));
    xmlFree(c);
    return s;
}

bool blankText(xmlNodePtr node)
{
    // Only space, tab, CR and LF count as blank, and an empty text node is blank too.
    if (node->type != XML_TEXT_NODE) return false;
    for (const xmlChar* p = node->content; p && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
    return true;
}

}  // namespace

TXMLDocFile::TXMLDocFile()
{
    // With no document yet, BuildTable leaves just the two header columns and a row count of 1.
    xmlInitParser();
    BuildTable();
}

TXMLDocFile::~TXMLDocFile()
{
    if (m_doc) xmlFreeDoc(m_doc);
}

void TXMLDocFile::Load()
{
    // The earlier document is freed first, so after a failed load m_doc stays null.
    if (m_doc) {
        xmlFreeDoc(m_doc);
        m_doc = nullptr;
    }
    if (m_fileName.isEmpty()) throw EDocReadError(TImportLocale::Text(SdocFileNameNotDefined));
    if (!QFileInfo(m_fileName).isFile()) throw EDocReadError(docFmt(SdocFileNotFound, {m_fileName}));
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!ctxt) throw std::bad_alloc();
    TFirstError first;
    ctxt->_private = &first;
    // Parser errors reach the context's handler; encoding errors go to the process-wide one, which
    // is reset right after parsing so it never keeps a pointer to the local `first`.
    ctxt->sax->serror = keepFirstError;
    const QByteArray path = QFile::encodeName(m_fileName);
    xmlSetStructuredErrorFunc(&first, keepFirstGlobalError);
    // XML_PARSE_NONET stops any network fetch; XML_PARSE_BIG_LINES keeps line numbers above 65535
    // exact in the report.
    xmlDocPtr doc = xmlCtxtReadFile(ctxt.get(), path.constData(), nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // A document can come back even when it is not well formed; it is freed and treated as a
    // failure.
    if (!doc || !ctxt->wellFormed) {
        if (doc) xmlFreeDoc(doc);
        // No error was captured, so the position comes from the current input and the message is
        // "no document".
        if (!first.Set) {
            first.Line = ctxt->input ? ctxt->input->line : 0;
            first.Column = ctxt->input ? ctxt->input->col : 0;
            first.Message = QStringLiteral("no document");
        }
        throw EDocReadError(docFmt(SxdocNotWellFormed, {m_fileName, QString::number(first.Line),
                                                        QString::number(first.Column), first.Message}));
    }
    m_doc = doc;
    BuildTable();
}

void TXMLDocFile::SetXPath(const QString& xpath)
{
    m_xpath = xpath;
    if (m_doc) BuildTable();
}

int TXMLDocFile::column(const QString& header)
{
    // Columns 0 and 1 are never matched by name, so a child that happens to share a header text
    // still gets its own column.
    for (size_t c = 2; c < m_cols.size(); ++c)
        if (m_cols[c][0] == header) return int(c);
    m_cols.push_back({header});
    return int(m_cols.size()) - 1;
}

void TXMLDocFile::put(int col, int row, const QString& value)
{
    auto& c = m_cols[size_t(col)];
    // Columns grow on demand and may differ in length; Cell reads a missing entry as empty.
    if (c.size() <= size_t(row)) c.resize(size_t(row) + 1);
    c[size_t(row)] = value;
}

void TXMLDocFile::BuildTable()
{
    m_cols.clear();
    m_cols.push_back({TImportLocale::Text(SxdocNodeName)});
    m_cols.push_back({TImportLocale::Text(SxdocText)});
    m_rowCount = 1;
    if (!m_doc || m_xpath.isEmpty()) return;

    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(m_doc), xmlXPathFreeContext);
    if (!ctx) throw std::bad_alloc();
    // the document's own prefixes are known to the expression
    if (xmlNodePtr root = xmlDocGetRootElement(m_doc)) {
        for (xmlNsPtr ns = root->nsDef; ns; ns = ns->next)
            if (ns->prefix) xmlXPathRegisterNs(ctx.get(), ns->prefix, ns->href);
    }
    const QByteArray expr = m_xpath.toUtf8();
    QString message;
    xmlSetStructuredErrorFunc(&message, keepXPathError);
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
        xmlXPathEvalExpression(BAD_CAST expr.constData(), ctx.get()), xmlXPathFreeObject);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // A result that is not a node set, such as that of count(...), is refused with "it does not
    // select nodes".
    if (!result || result->type != XPATH_NODESET) {
        QString why = message;
        if (result)
            why = QStringLiteral("it does not select nodes");
        else if (why.isEmpty())
            why = QStringLiteral("error %1 at position %2").arg(ctx->lastError.code).arg(ctx->lastError.int1);
        throw EDocReadError(docFmt(SxdocBadXPath, {m_xpath, why}));
    }
    xmlNodeSetPtr set = result->nodesetval;
    const int n = set ? set->nodeNr : 0;
    int r = 0;
    for (int i = 0; i < n; ++i) {
        xmlNodePtr node = set->nodeTab[i];
        // Text, CDATA and comment nodes selected directly take no row, so r numbers only the kept
        // nodes, leaving rows contiguous from 1.
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE || node->type == XML_COMMENT_NODE)
            continue;
        ++r;
        put(0, r, nodeName(node));
        // A namespace node gets only its name in the row.
        if (node->type == XML_NAMESPACE_DECL) continue;
        const QString text = content(node).trimmed();
        if (!text.isEmpty()) put(1, r, text);
        // Attribute mode: declarations become "xmlns" or "xmlns:p" columns, then attributes by
        // qualified name; a selected non-element node keeps just its name and text.
        if (m_location == tlAttributes) {
            if (node->type != XML_ELEMENT_NODE) continue;
            for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
                const QString name = ns->prefix ? QStringLiteral("xmlns:") + QString::fromUtf8((const char*)ns->prefix)
                                                : QStringLiteral("xmlns");
                put(column(name), r, QString::fromUtf8((const char*)ns->href));
            }
            for (xmlAttrPtr a = node->properties; a; a = a->next) {
                const QString name = qname(reinterpret_cast<xmlNodePtr>(a));
                if (!name.isEmpty()) put(column(name), r, content(reinterpret_cast<xmlNodePtr>(a)));
            }
        } else {
            // Child mode: each non-blank child fills the column of its nodeName with its whole
            // text content; two children of the same name in one node share a column, and the
            // later one wins.
            for (xmlNodePtr child = node->children; child; child = child->next) {
                if (blankText(child)) continue;  // layout white space between elements is no data
                const QString name = nodeName(child);
                if (name.isEmpty()) continue;
                QString value = content(child);
                if (child->type == XML_ELEMENT_NODE) {
                    for (xmlAttrPtr a = child->properties; a; a = a->next) {
                        // A datatype attribute equal to "binary.base64" in any case decodes the
                        // value from base64 and reads it as UTF-8, so "SGk=" becomes "Hi".
                        if (xmlStrcmp(a->name, BAD_CAST "datatype") != 0) continue;
                        if (content(reinterpret_cast<xmlNodePtr>(a))
                                .compare(QLatin1String("binary.base64"), Qt::CaseInsensitive) == 0)
                            value = QString::fromUtf8(QByteArray::fromBase64(value.toLatin1()));
                    }
                }
                put(column(name), r, value);
            }
        }
    }
    // The count is r data rows plus the header row.
    m_rowCount = r + 1;
}

QString TXMLDocFile::Cell(int col, int row) const
{
    // A negative or too large column or row, or a row beyond that column's length, gives an empty
    // string.
    if (col < 0 || row < 0 || size_t(col) >= m_cols.size()) return QString();
    const auto& c = m_cols[size_t(col)];
    return size_t(row) < c.size() ? c[size_t(row)] : QString();
}
