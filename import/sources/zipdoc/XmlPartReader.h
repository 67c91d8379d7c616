// Streaming XML reader over one part of a zipped document: libxml2's
// xmlTextReader fed straight from the inflating entry, so that a part of
// any size is read with a small, fixed amount of memory. Parse errors,
// damaged entries and document type declarations (never used by these
// formats) raise EZipDocError naming the part.
#pragma once

#include "import/sources/zipdoc/ZipArchive.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <exception>

typedef struct _xmlTextReader xmlTextReader;

// The first error (warnings aside) libxml2 reports while one part is read,
// with its line. libxml2 reports some input errors (bad encodings, say) to
// its generic handler; that one is the sink's while the sink lives, so they
// end up here instead of on stderr.
class TXmlErrorSink {
public:
    TXmlErrorSink();
    ~TXmlErrorSink();
    TXmlErrorSink(const TXmlErrorSink&) = delete;
    TXmlErrorSink& operator=(const TXmlErrorSink&) = delete;

    // An xmlError of libxml2's structured handler.
    void report(const void* xmlError);
    // An error of our own (kept only when it is the first).
    void set(const QString& message, int line);
    bool empty() const { return m_message.isEmpty(); }
    const QString& message() const { return m_message; }
    int line() const { return m_line; }

private:
    static void generic(void* context, const char* message, ...);
    QString m_message;
    int m_line = 0;
    void (*m_oldGeneric)(void*, const char*, ...) = nullptr;
    void* m_oldGenericContext = nullptr;
};

class TXmlPartReader {
public:
    enum NodeKind { Other, Start, End, Text };

    explicit TXmlPartReader(TZipEntryStream& stream);
    // Over bytes already in memory (small parts, tests).
    TXmlPartReader(const QByteArray& bytes, const QString& name);
    ~TXmlPartReader();
    TXmlPartReader(const TXmlPartReader&) = delete;
    TXmlPartReader& operator=(const TXmlPartReader&) = delete;

    // The next node; false at the end of the document.
    bool next();
    NodeKind kind() const { return m_kind; }
    // An element without content (<a/>): no End node follows its Start.
    bool isEmptyElement() const { return m_empty; }
    int depth() const;
    const char* localName() const;
    const char* namespaceUri() const;  // "" when none
    bool is(const char* local) const { return std::strcmp(localName(), local) == 0; }
    bool startOf(const char* local) const { return m_kind == Start && is(local); }
    bool endOf(const char* local) const { return m_kind == End && is(local); }
    // The text of a Text node (also whitespace and CDATA).
    const char* text() const;

    // Calls f(localName, namespaceUri, value) for every attribute of the
    // current element; value is valid only during the call.
    template <class F> void forEachAttribute(F&& f);
    // The value of the first attribute with this local name (a null array
    // when there is none).
    QByteArray attribute(const char* local);

    // Passes over the current element's content; the next node read is
    // the one after its end.
    void skipElement();
    const QString& partName() const { return m_name; }
    int line() const;

private:
    void init(const char* url);
    bool moveToFirstAttribute();
    bool moveToNextAttribute();
    void moveToElement();
    const char* attrLocalName() const;
    const char* attrNamespace() const;
    const char* attrValue() const;
    [[noreturn]] void fail();
    static int readCallback(void* context, char* buffer, int len);

    xmlTextReader* m_reader = nullptr;
    TZipEntryStream* m_stream = nullptr;
    QByteArray m_bytes;
    qsizetype m_bytesPos = 0;
    QString m_name;
    NodeKind m_kind = Other;
    bool m_empty = false;
    bool m_skipped = false;
    std::exception_ptr m_streamError;
    TXmlErrorSink m_errors;
};

template <class F> void TXmlPartReader::forEachAttribute(F&& f)
{
    if (!moveToFirstAttribute()) return;
    do f(attrLocalName(), attrNamespace(), attrValue());
    while (moveToNextAttribute());
    moveToElement();
}

// Helpers for attribute values.
int xmlIntValue(const char* text, int fallback);
// A repeat or span count: the value when it is a positive integer, else 1.
int xmlCount(const char* text);

inline bool xmlSame(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Namespaces of OpenDocument elements.
namespace odf {
inline constexpr char TableNs[] = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
inline constexpr char TextNs[] = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
inline constexpr char OfficeNs[] = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr char DrawNs[] = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
}  // namespace odf
QString xmlQString(const char* text);
