/*
 * Reads XML as raw 8-bit text and turns it into TXMLTag trees: LoadText maps the file or keeps a
 * copy in m_text (LoadBytes first converts UTF-16/UTF-32 to UTF-8), and both set m_data, m_size
 * and the value decoder. Parse checks the declaration and walks the tags with nextTag to build a
 * DATAPACKET tree, or scans the export shape in parseAccess; BeginStream and NextRow walk the same
 * tags without keeping a tree. Attribute names and values are fromRawData views into m_data, so a
 * tag read from a TXMLFile is usable only while its text stays loaded.
 */
#include "import/sources/text/XmlPacket.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <cstring>

namespace {

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Tests single bytes, so beyond ASCII letters, ':' and '_' it accepts the Latin-1 letter ranges
// from 0xC0 up, leaving out 0xD7 and 0xF7.
bool isNameStart(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ':' || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

bool isNameChar(uchar c) { return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7; }

// Compares lengths first, so "ROW" never matches "ROWDATA"; qstrnicmp then ignores letter case.
bool equalsCi(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && qstrnicmp(a.data(), b.data(), a.size()) == 0;
}

// Returns an absolute index into data, or -1 when `from` is already at or past `size`, so memchr
// never gets a zero or negative length.
qsizetype findByte(const char* data, qsizetype from, qsizetype size, char c)
{
    if (from >= size) return -1;
    const void* p = std::memchr(data + from, c, size_t(size - from));
    return p ? static_cast<const char*>(p) - data : -1;
}

// Looks at direct children only. With `last` false the first match wins; with `last` true the loop
// runs on and the final match wins, which is how RowDataTag picks the last ROWDATA.
const TXMLTag* childCi(const TXMLTag* parent, QByteArrayView name, bool last = false)
{
    const TXMLTag* hit = nullptr;
    for (const auto& c : parent->Children)
        if (equalsCi(c->Name, name)) {
            hit = c.get();
            if (!last) break;
        }
    return hit;
}

// Maps an encoding label to a code page number: "windows-1251" gives 1251, "cp866" gives 866,
// "ISO-8859-5" gives 28590 + 5 = 28595. Unknown labels such as "utf-16" fall through to 65001,
// which matches text that LoadBytes has already converted to UTF-8. A label like "windows-x"
// yields 0, which setDecoder also turns into 65001.
int codePageOfLabel(QByteArray label)
{
    label = label.trimmed().toLower();
    if (label.isEmpty() || label == "utf-8" || label == "utf8") return 65001;
    if (label.startsWith("windows-")) return label.mid(8).toInt();
    if (label.startsWith("cp")) return label.mid(2).toInt();
    if (label.startsWith("iso-8859-")) {
        const int n = label.mid(9).toInt();
        return n > 0 ? 28590 + n : 65001;
    }
    if (label == "koi8-r") return 20866;
    if (label == "koi8-u") return 21866;
    return 65001;
}

QString replaceCi(QString s, QLatin1String what, QLatin1String with)
{
    return s.replace(what, with, Qt::CaseInsensitive);
}

}  // namespace

// The first exact match wins. A present attribute with a null value comes back as a non-null empty
// array, so callers can tell "present but empty" from "absent" (null).
QByteArray TXMLTag::Attribute(QByteArrayView name) const
{
    for (const auto& [n, v] : Attributes)
        if (n == name) return v.isNull() ? QByteArray("") : v;
    return QByteArray();
}

// The parent owns the child through Children; Parent lets Parse climb back up when the closing tag
// arrives.
TXMLTag* TXMLTag::AddChild(const QByteArray& name)
{
    auto t = std::make_unique<TXMLTag>();
    t->Name = name;
    t->Parent = this;
    Children.push_back(std::move(t));
    return Children.back().get();
}

TXMLFile::TXMLFile(const QString& fileName, TXMLDocType type) : FileName(fileName), DocumentType(type) { }

TXMLFile::~TXMLFile() = default;

// Resets only the tree and the read position; m_data, m_text and the mapping stay, so Parse or
// BeginStream can run again over the same text.
void TXMLFile::Clear()
{
    m_tags.clear();
    m_declaration = TXMLTag();
    m_pos = 0;
    m_eot = false;
}

// A mapped file is used in place unless it begins with a UTF-16 or UTF-32 mark; those are read
// fully and converted by LoadBytes. An empty file cannot be mapped and goes through readAll and
// LoadBytes too.
void TXMLFile::LoadText()
{
    if (FileName.isEmpty()) throw EDocReadError(TImportLocale::Text(SdocFileNameNotDefined));
    if (!QFileInfo(FileName).isFile()) throw EDocReadError(docFmt(SdocFileNotFound, {FileName}));
    auto f = std::make_unique<QFile>(FileName);
    if (!f->open(QIODevice::ReadOnly)) throw EDocReadError(docFmt(SdocFileNotFound, {FileName}));
    const qint64 size = f->size();
    uchar* map = size > 0 ? f->map(0, size) : nullptr;
    if (map) {
        const QByteArray head =
            QByteArray::fromRawData(reinterpret_cast<const char*>(map), qsizetype(std::min<qint64>(size, 4)));
        // The UTF-32LE mark FF FE 00 00 is covered by the FF FE test.
        const bool wide = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") ||
                          head.startsWith(QByteArray("\0\0\xFE\xFF", 4));
        // Schema files are always kept as raw bytes, even with a wide mark, and their UTF-8 mark
        // is not skipped.
        if (!wide || FileName.endsWith(QLatin1String(".xsd"))) {
            // Tags are cleared before the old text is released, so no tag is left pointing into
            // freed bytes; assigning m_mapped drops the previous file and mapping.
            Clear();
            m_text.clear();
            // The QFile must outlive the mapping, so it is kept in m_mapped for as long as m_data
            // points into it.
            m_mapped = std::move(f);
            m_data = reinterpret_cast<const char*>(map);
            m_size = qsizetype(size);
            if (!FileName.endsWith(QLatin1String(".xsd")) && head.startsWith("\xEF\xBB\xBF")) {
                m_data += 3;
                m_size -= 3;
            }
            m_loaded = true;
            setDecoder();
            return;
        }
        f->unmap(map);
    }
    const QByteArray bytes = f->readAll();
    if (FileName.endsWith(QLatin1String(".xsd"))) {
        Clear();
        m_text = bytes;
        m_data = m_text.constData();
        m_size = m_text.size();
        m_loaded = true;
        setDecoder();
        return;
    }
    LoadBytes(bytes);
}

void TXMLFile::LoadBytes(const QByteArray& bytes)
{
    Clear();
    m_mapped.reset();
    QStringDecoder::Encoding wide = QStringDecoder::Utf8;
    int skip = 0;
    // UTF-32LE is tested before UTF-16LE because its mark begins with the same FF FE bytes.
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)))
        wide = QStringDecoder::Utf32LE, skip = 4;
    else if (bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        wide = QStringDecoder::Utf32BE, skip = 4;
    else if (bytes.startsWith("\xFF\xFE"))
        wide = QStringDecoder::Utf16LE, skip = 2;
    else if (bytes.startsWith("\xFE\xFF"))
        wide = QStringDecoder::Utf16BE, skip = 2;
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        skip = 3;
    // The UTF-8 mark has skip 3 but keeps Utf8, so it only drops the three bytes in the else
    // branch.
    if (skip >= 2 && wide != QStringDecoder::Utf8) {
        QStringDecoder dec(wide);
        m_text = QString(dec.decode(QByteArrayView(bytes).sliced(skip))).toUtf8();
        if (dec.hasError()) throw EDocReadError(docFmt(SxmlBadEncoding, {FileName, QStringLiteral("UTF-16/UTF-32")}));
    } else {
        m_text = bytes.mid(skip);
    }
    m_data = m_text.constData();
    m_size = m_text.size();
    m_loaded = true;
    setDecoder();
}

void TXMLFile::setDecoder()
{
    // A nonzero ValueCodePage overrides whatever the declaration says.
    int cp = ValueCodePage;
    if (cp == 0) {
        // the declaration's encoding, when it names one
        const QByteArrayView head(m_data, std::min<qsizetype>(m_size, 200));
        // Only the first 200 bytes are searched, and "encoding" counts only when no "?>" comes
        // before it, i.e. when it lies inside the declaration. For encoding="windows-1251" the
        // quoted label gives code page 1251.
        qsizetype e = head.indexOf("encoding");
        if (e >= 0 && head.first(e).indexOf("?>") < 0) {
            qsizetype q = e + 8;
            while (q < head.size() && (isWs(head[q]) || head[q] == '=')) ++q;
            if (q < head.size() && (head[q] == '"' || head[q] == '\'')) {
                const char quote = head[q];
                const qsizetype end = head.indexOf(quote, q + 1);
                if (end > q) cp = codePageOfLabel(head.sliced(q + 1, end - q - 1).toByteArray());
            }
        }
    }
    m_decoder = std::make_unique<TCodePageDecoder>(cp ? cp : 65001);
    // A code page the decoder cannot handle falls back to UTF-8 instead of failing.
    if (!m_decoder->Valid()) m_decoder = std::make_unique<TCodePageDecoder>(65001);
}

// Reports the offending byte as a Latin-1 character together with its 1-based byte offset.
void TXMLFile::unexpected(qsizetype pos) const
{
    const QString symbol = QString::fromLatin1(m_data + pos, 1);
    throw EDocReadError(docFmt(SxmlUnexpectedSymbol, {symbol, QString::number(pos + 1)}));
}

// The text must start, after whitespace, with <?xml ... ?>. Its first pseudo-attribute must be
// version; after that only encoding and standalone are allowed, each at most once. Text made only
// of whitespace sets m_pos to the end, so nextTag reports the end at once.
void TXMLFile::parseDeclaration()
{
    qsizetype p = 0;
    while (p < m_size && isWs(m_data[p])) ++p;
    if (p >= m_size) {
        m_pos = p;
        return;  // an empty text holds no packet
    }
    if (m_data[p] != '<') unexpected(p);
    const qsizetype gt = findByte(m_data, p + 1, m_size, '>');
    const qsizetype b = p + 1, e = gt < 0 ? m_size : gt;
    // e - b < 5 rejects anything shorter than "?xml?", and m_data[e - 1] must be the '?' of "?>".
    if (gt < 0 || e - b < 5 || std::memcmp(m_data + b, "?xml", 4) != 0 || m_data[e - 1] != '?')
        throw EDocReadError(TImportLocale::Text(SxmlHeaderFailed));
    m_declaration.Name = "?xml";
    qsizetype i = b + 4;
    const qsizetype end = e - 1;
    while (true) {
        while (i < end && isWs(m_data[i])) ++i;
        if (i >= end) break;
        const qsizetype ns = i;
        while (i < end && isNameChar(uchar(m_data[i]))) ++i;
        if (i == ns || !isNameStart(uchar(m_data[ns]))) unexpected(ns == i ? i : ns);
        const QByteArray name(m_data + ns, i - ns);
        while (i < end && isWs(m_data[i])) ++i;
        if (i >= end || m_data[i] != '=') unexpected(i);
        ++i;
        while (i < end && isWs(m_data[i])) ++i;
        if (i >= end || (m_data[i] != '"' && m_data[i] != '\'')) unexpected(i);
        const char quote = m_data[i];
        // The value ends at the next matching quote before the closing '?', so a value cannot
        // contain its own quote character.
        const qsizetype ve = findByte(m_data, i + 1, end, quote);
        if (ve < 0) unexpected(i);
        const QByteArray value(m_data + i + 1, ve - i - 1);
        i = ve + 1;
        if (m_declaration.Attributes.empty()) {
            if (name != "version") throw EDocReadError(docFmt(SxmlVersionExpected, {QString::fromLatin1(name)}));
        } else {
            if (name != "standalone" && name != "encoding")
                throw EDocReadError(docFmt(SxmlUnexpectedAttribute, {QString::fromLatin1(name)}));
            for (const auto& a : m_declaration.Attributes)
                if (a.first == name) throw EDocReadError(docFmt(SxmlAttributeDuplicates, {QString::fromLatin1(name)}));
        }
        m_declaration.Attributes.emplace_back(name, value);
    }
    m_pos = gt + 1;
}

// Any non-whitespace byte between tags is rejected, so elements cannot carry text content; data
// packets keep their values in attributes. A tag ends at the first '>' after its '<'. Comments,
// doctypes and processing instructions fail as well, because '!' and '?' are not name-start bytes.
bool TXMLFile::nextTag(TTagEvent& ev)
{
    while (m_pos < m_size && isWs(m_data[m_pos])) ++m_pos;
    if (m_pos >= m_size) {
        m_eot = true;
        return false;
    }
    if (m_data[m_pos] != '<') unexpected(m_pos);
    const qsizetype gt = findByte(m_data, m_pos + 1, m_size, '>');
    if (gt < 0) unexpected(m_pos);
    const qsizetype b = m_pos + 1;
    qsizetype e = gt;
    if (b == e) unexpected(gt);
    const bool closing = m_data[b] == '/';
    const bool selfClosed = !closing && m_data[e - 1] == '/';
    // For <ROW a="1"/> the tag text is 'ROW a="1"' and e now stops before the slash, so
    // readAttributes never sees it.
    if (selfClosed) --e;  // <ROW/>: the slash ends the name too
    qsizetype i = b;
    if (!closing && !isNameStart(uchar(m_data[i]))) unexpected(i);
    // For a closing tag this step passes over the '/', and the name check begins after it.
    ++i;
    while (i < e && !isWs(m_data[i])) {
        if (!isNameChar(uchar(m_data[i]))) unexpected(i);
        ++i;
    }
    // Catches "</>" and "</ x>", where no name byte follows the slash.
    if (closing && i == b + 1) unexpected(i < m_size ? i : b);
    ev.Kind = closing ? TTagEvent::Close : selfClosed ? TTagEvent::SelfClosed : TTagEvent::Open;
    ev.Name = QByteArray(m_data + b + (closing ? 1 : 0), i - b - (closing ? 1 : 0));
    ev.TextBegin = b;
    ev.TextEnd = e;
    ev.NameEnd = i;
    m_pos = gt + 1;
    return true;
}

// A simple scan for `="` pairs: each name is the trimmed text between the previous value's closing
// quote and '='. For ' a="1" b="x y"' it yields (a,1) and (b,x y). Only double-quoted values are
// recognised, entities stay unresolved, and a value missing its closing quote runs to the end of
// the tag.
void TXMLFile::readAttributes(const TTagEvent& ev, TXMLTag& tag) const
{
    const QByteArrayView rest(m_data + ev.NameEnd, ev.TextEnd - ev.NameEnd);
    qsizetype p = 0;
    while (true) {
        const qsizetype eq = rest.indexOf("=\"", p);
        if (eq < 0) break;
        const qsizetype ve = rest.indexOf('"', eq + 2);
        // names and values point into the text, which lives as long as the tags
        const QByteArrayView name = rest.sliced(p, eq - p).trimmed();
        const QByteArrayView value = ve < 0 ? rest.sliced(eq + 2) : rest.sliced(eq + 2, ve - eq - 2);
        tag.Attributes.emplace_back(QByteArray::fromRawData(name.data(), name.size()),
                                    QByteArray::fromRawData(value.data(), value.size()));
        if (ve < 0) break;
        p = ve + 1;
    }
}

// The innermost open element is tracked through Parent pointers. A closing tag must match that
// element's exact name, and self-closed tags never become open. Top-level elements go to m_tags,
// so several roots are kept side by side.
void TXMLFile::Parse(bool fieldsOnly)
{
    Clear();
    if (DocumentType == xtAccess) {
        parseAccess();
        return;
    }
    parseDeclaration();
    TXMLTag* open = nullptr;
    TTagEvent ev;
    while (nextTag(ev)) {
        if (ev.Kind == TTagEvent::Close) {
            if (!open || open->Name != ev.Name)
                throw EDocReadError(docFmt(SxmlTagNotFound, {u'/' + QString::fromLatin1(ev.Name)}));
            open = open->Parent;
            // With fieldsOnly, parsing stops after the closing FIELDS tag (at any depth, any
            // case), so rows are never read.
            if (fieldsOnly && equalsCi(ev.Name, "FIELDS")) return;
            continue;
        }
        TXMLTag* tag;
        if (open) {
            tag = open->AddChild(ev.Name);
        } else {
            m_tags.push_back(std::make_unique<TXMLTag>());
            tag = m_tags.back().get();
            tag->Name = ev.Name;
        }
        readAttributes(ev, *tag);
        if (ev.Kind == TTagEvent::Open) open = tag;
    }
}

// Only the first top-level DATAPACKET counts: if it has no METADATA, the result is null and later
// packets are not searched.
const TXMLTag* TXMLFile::FieldsTag() const
{
    for (const auto& top : m_tags) {
        if (!equalsCi(top->Name, "DATAPACKET")) continue;
        if (const TXMLTag* meta = childCi(top.get(), "METADATA")) return childCi(meta, "FIELDS");
        return nullptr;
    }
    return nullptr;
}

const TXMLTag* TXMLFile::RowDataTag() const
{
    for (const auto& top : m_tags)
        if (equalsCi(top->Name, "DATAPACKET")) return childCi(top.get(), "ROWDATA", true);
    return nullptr;
}

int TXMLFile::FieldCount() const
{
    const TXMLTag* f = FieldsTag();
    return f ? int(f->Children.size()) : 0;
}

const TXMLTag* TXMLFile::Field(int i) const
{
    const TXMLTag* f = FieldsTag();
    return f && i >= 0 && i < int(f->Children.size()) ? f->Children[size_t(i)].get() : nullptr;
}

// The first attribute named attrname or FieldName (any case) wins. Its value is read as UTF-8
// without m_decoder and without resolving entities.
QString TXMLFile::FieldName(int i) const
{
    const TXMLTag* f = Field(i);
    if (!f) return QString();
    for (const auto& [n, v] : f->Attributes)
        if (equalsCi(n, "attrname") || equalsCi(n, "FieldName")) return QString::fromUtf8(v).trimmed();
    return QString();
}

int TXMLFile::RowCount() const
{
    const TXMLTag* r = RowDataTag();
    return r ? int(r->Children.size()) : 0;
}

const TXMLTag* TXMLFile::Row(int i) const
{
    const TXMLTag* r = RowDataTag();
    return r && i >= 0 && i < int(r->Children.size()) ? r->Children[size_t(i)].get() : nullptr;
}

QString TXMLFile::Value(const QByteArray& raw, qsizetype* broken) const
{
    QString s;
    // Without a decoder (before any load) the bytes are read as UTF-8; n is the count of broken
    // sequences.
    const qsizetype n =
        m_decoder ? m_decoder->DecodeInto(raw, s) : vaccoraDecodeUtf8Line(raw.constData(), raw.size(), s);
    if (broken) *broken = n;
    if (!s.contains(u'&')) return s;
    s = replaceCi(s, QLatin1String("&quot;"), QLatin1String("\""));
    s = replaceCi(s, QLatin1String("&amp;"), QLatin1String("&"));
    s = replaceCi(s, QLatin1String("&lt;"), QLatin1String("<"));
    s = replaceCi(s, QLatin1String("&gt;"), QLatin1String(">"));
    // &#160; is replaced here by an ordinary space, so it never reaches the general loop and never
    // becomes U+00A0.
    s = replaceCi(s, QLatin1String("&#160;"), QLatin1String(" "));
    // the other numeric character references (&#269; &#x10D;)
    qsizetype at = 0;
    while ((at = s.indexOf(QLatin1String("&#"), at)) >= 0) {
        const qsizetype semi = s.indexOf(u';', at + 2);
        // References longer than 10 characters, or with no ';', are left as they are; the search
        // resumes after the "&#".
        if (semi < 0 || semi - at > 10) {
            at += 2;
            continue;
        }
        QStringView digits = QStringView(s).sliced(at + 2, semi - at - 2);
        bool ok = false;
        uint code = (!digits.isEmpty() && (digits[0] == u'x' || digits[0] == u'X')) ? digits.sliced(1).toUInt(&ok, 16)
                                                                                    : digits.toUInt(&ok, 10);
        // Zero, values above U+10FFFF and surrogate codes are left as text. For "&#x10D;" the code
        // is 0x10D, and the six characters become one 'č'.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            at += 2;
            continue;
        }
        const char32_t c32 = char32_t(code);
        const QString ch = QString::fromUcs4(&c32, 1);
        s.replace(at, semi - at + 1, ch);
        // Steps past the inserted character (two UTF-16 units above U+FFFF), so the inserted text
        // is never scanned again.
        at += ch.size();
    }
    return s;
}

// ---- streaming ------------------------------------------------------------------

int TXMLFile::BeginStream()
{
    // The export shape has no tags to stream, so the whole tree is built and NextRow then reads
    // from it by index.
    if (DocumentType == xtAccess) {
        Parse();
        m_streamIndex = 0;
        return RowCount();
    }
    // one pass that checks the whole text as Parse does and counts the rows
    // of the ROWDATA that the tree would read
    Clear();
    parseDeclaration();
    m_open.clear();
    // rowsOfLast is reset each time a new ROWDATA opens, so the count returned matches the last
    // ROWDATA of the first DATAPACKET, the same one RowDataTag selects.
    int packets = 0, rowDatas = 0, rowsOfLast = 0, rowsInCurrent = 0;
    bool inFirstPacket = false;
    TTagEvent ev;
    while (nextTag(ev)) {
        if (ev.Kind == TTagEvent::Close) {
            if (m_open.empty() || m_open.back() != ev.Name)
                throw EDocReadError(docFmt(SxmlTagNotFound, {u'/' + QString::fromLatin1(ev.Name)}));
            m_open.pop_back();
            if (m_open.empty()) inFirstPacket = false;
            continue;
        }
        // Only the first top-level DATAPACKET sets inFirstPacket; a later packet starts it as
        // false, and the flag clears when the stack empties.
        if (m_open.empty() && equalsCi(ev.Name, "DATAPACKET")) inFirstPacket = ++packets == 1;
        if (inFirstPacket && m_open.size() == 1 && equalsCi(ev.Name, "ROWDATA")) {
            ++rowDatas;
            rowsInCurrent = 0;
            rowsOfLast = 0;
        }
        // m_open[0] is the DATAPACKET, so depth 2 under ROWDATA means a row; rows may be open or
        // self-closed, and elements inside a row are not counted.
        if (inFirstPacket && m_open.size() == 2 && equalsCi(m_open[1], "ROWDATA")) rowsOfLast = ++rowsInCurrent;
        if (ev.Kind == TTagEvent::Open) m_open.push_back(ev.Name);
    }
    m_rowDataWanted = rowDatas;
    // and back to the start for NextRow
    Clear();
    parseDeclaration();
    m_open.clear();
    m_packetSeen = 0;
    m_rowDataSeen = 0;
    m_streamIndex = -1;
    return rowsOfLast;
}

bool TXMLFile::NextRow(TXMLTag& row)
{
    // Tree mode copies only the name and attributes, not the children; the copied values still
    // point into the file's text.
    if (m_streamIndex >= 0) {
        const TXMLTag* r = Row(m_streamIndex);
        if (!r) return false;
        ++m_streamIndex;
        row.Name = r->Name;
        row.Attributes = r->Attributes;
        return true;
    }
    TTagEvent ev;
    while (nextTag(ev)) {
        if (ev.Kind == TTagEvent::Close) {
            // Closing tags are not matched again here because BeginStream already rejected any
            // mismatch.
            if (!m_open.empty()) m_open.pop_back();
            continue;
        }
        if (m_open.empty() && equalsCi(ev.Name, "DATAPACKET")) ++m_packetSeen;
        const bool inFirst = !m_open.empty() && m_packetSeen == 1 && equalsCi(m_open[0], "DATAPACKET");
        if (inFirst && m_open.size() == 1 && equalsCi(ev.Name, "ROWDATA")) ++m_rowDataSeen;
        // isRow is decided before the push, while m_open still describes the parent, and only rows
        // of the m_rowDataWanted-th ROWDATA, the last one, are delivered.
        const bool isRow =
            inFirst && m_open.size() == 2 && equalsCi(m_open[1], "ROWDATA") && m_rowDataSeen == m_rowDataWanted;
        if (ev.Kind == TTagEvent::Open) m_open.push_back(ev.Name);
        if (isRow) {
            row.Name = ev.Name;
            row.Attributes.clear();
            readAttributes(ev, row);
            return true;
        }
    }
    return false;
}

// ---- export shape of a desktop database --------------------------------------------

void TXMLFile::loadSchema(TXMLTag& fields, const QString& schemaName)
{
    // Scans each <...> of the schema. A tag becomes a field when it holds `xsd:element name="`
    // (exact case) and `od:sqlSType="` (any case); 18 and 13 are the lengths of those prefixes.
    // toLower keeps byte positions, so t is valid in `tag`. For <xsd:element name="Price"
    // od:sqlSType="money"> the result is FieldName "Price" and FieldType "money".
    QFile f(schemaName);
    if (!f.open(QIODevice::ReadOnly)) throw EDocReadError(docFmt(SxmlSchemaNotFound, {schemaName}));
    const QByteArray xsd = f.readAll();
    qsizetype p = 0;
    while ((p = xsd.indexOf('<', p)) >= 0) {
        const qsizetype gt = xsd.indexOf('>', p + 1);
        if (gt < 0) break;
        const QByteArray tag = xsd.mid(p + 1, gt - p - 1);
        p = gt + 1;
        const qsizetype n = tag.indexOf("xsd:element name=\"");
        const qsizetype t = tag.toLower().indexOf("od:sqlstype=\"");
        if (n < 0 || t < 0) continue;
        const qsizetype ne = tag.indexOf('"', n + 18);
        const qsizetype te = tag.indexOf('"', t + 13);
        if (ne < 0 || te < 0) continue;
        TXMLTag* field = fields.AddChild("FIELD");
        const QByteArray name = tag.mid(n + 18, ne - n - 18);
        field->Attributes = {{"FieldName", name},
                             {"DisplayLabel", name},
                             {"FieldType", tag.mid(t + 13, te - t - 13).toLower()},
                             {"FieldClass", "\"TField\""}};
    }
}

// Builds the DATAPACKET/METADATA/FIELDS and ROWDATA skeleton, then turns records into ROW tags
// whose attributes are field values. Without a schema it first discovers the field names from the
// first record, then restarts from the top to collect values.
void TXMLFile::parseAccess()
{
    m_tags.push_back(std::make_unique<TXMLTag>());
    TXMLTag* packet = m_tags.back().get();
    packet->Name = "DATAPACKET";
    TXMLTag* fields = packet->AddChild("METADATA")->AddChild("FIELDS");
    TXMLTag* rowData = packet->AddChild("ROWDATA");

    const QByteArrayView text(m_data, m_size);
    bool schema = false;
    const qsizetype loc = text.indexOf("xsi:noNamespaceSchemaLocation=\"");
    if (loc >= 0) {
        // 31 is the length of the attribute text up to and including the opening quote; the file
        // name is capped at 100 bytes and taken relative to the XML file's folder.
        const qsizetype b = loc + 31;
        qsizetype e = text.indexOf('"', b);
        if (e < 0 || e - b > 100) e = std::min<qsizetype>(m_size, b + 100);
        const QString name = QString::fromUtf8(text.sliced(b, e - b));
        const QString path = QFileInfo(FileName).dir().filePath(name);
        if (!QFileInfo(path).isFile()) throw EDocReadError(docFmt(SxmlSchemaNotFound, {path}));
        loadSchema(*fields, path);
        schema = true;
    }

    std::vector<QByteArray> names;
    QHash<QByteArray, int> known;  // lower-case name -> index
    // Field names are unique without regard to case: the first spelling is kept, and its index in
    // `names` is stored under the lower-case key.
    auto addField = [&](const QByteArray& name) {
        const QByteArray key = name.toLower();
        if (known.contains(key)) return;
        known.insert(key, int(names.size()));
        names.push_back(name);
        bool present = false;
        for (const auto& f : fields->Children)
            if (f->Attribute("FieldName") == name) present = true;
        if (!present) {
            TXMLTag* field = fields->AddChild("FIELD");
            field->Attributes = {
                {"FieldName", name}, {"DisplayLabel", name}, {"FieldType", "varchar"}, {"FieldClass", "\"TField\""}};
        }
    };
    // Registers the schema's fields first, so their order sets the first indices.
    for (const auto& f : fields->Children) addField(f->Attribute("FieldName"));

    // the closing tag of `name` from `from` on: "<", "/", the name (case
    // ignored), TAB, LF and CR passed over between them
    auto closingTag = [&](qsizetype from, QByteArrayView name) -> qsizetype {
        qsizetype k = from;
        while ((k = findByte(m_data, k, m_size, '<')) >= 0) {
            qsizetype j = k + 1;
            auto skip = [&] {
                while (j < m_size && (m_data[j] == '\t' || m_data[j] == '\n' || m_data[j] == '\r')) ++j;
            };
            skip();
            if (j < m_size && m_data[j] == '/') {
                ++j;
                skip();
                if (j + name.size() <= m_size && equalsCi(QByteArrayView(m_data + j, name.size()), name)) return k;
            }
            ++k;
        }
        return -1;
    };
    // an element with only text content: <name>text</name>
    auto textElement = [&](qsizetype gt, QByteArrayView name) {
        // True only when the next '<' after the opening tag starts a closing tag with the same
        // trimmed name, i.e. the element holds no child elements.
        const qsizetype lt = findByte(m_data, gt + 1, m_size, '<');
        if (lt < 0 || lt + 1 >= m_size || m_data[lt + 1] != '/') return false;
        const qsizetype close = findByte(m_data, lt, m_size, '>');
        return close > 0 && equalsCi(QByteArrayView(m_data + lt + 2, close - lt - 2).trimmed(), name);
    };
    // Plain means a simple opening tag: not closing, processing instruction, comment, or
    // self-closed, and with no whitespace, so tags with attributes never count.
    auto plainName = [](QByteArrayView tag) {
        if (tag.isEmpty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!' || tag.endsWith('/')) return false;
        for (char c : tag)
            if (isWs(c)) return false;
        return true;
    };

    bool discovering = !schema;
    QByteArray recordName, lastOpen;
    std::vector<std::pair<QByteArray, QByteArray>> pending;
    auto emitRow = [&] {
        if (pending.empty()) return;
        TXMLTag* row = rowData->AddChild("ROW");
        row->Attributes = std::move(pending);
        pending.clear();
    };
    qsizetype pos = 0;
    while (true) {
        const qsizetype lt = findByte(m_data, pos, m_size, '<');
        // Reaching the end while still discovering means the text holds one record; collection
        // restarts from the top once, with discovering off.
        if (lt < 0 && discovering) {
            // a single record: no name came twice; now collect its values
            discovering = false;
            pos = 0;
            continue;
        }
        if (lt < 0) break;
        const qsizetype gt = findByte(m_data, lt + 1, m_size, '>');
        if (gt < 0 && discovering) {
            discovering = false;
            pos = 0;
            continue;
        }
        if (gt < 0) break;
        const QByteArrayView tag(m_data + lt + 1, gt - lt - 1);
        pos = gt + 1;
        const bool isKnown = known.contains(tag.toByteArray().toLower());
        if (discovering) {
            if (isKnown && plainName(tag)) {
                // a name met again: the first record is over
                discovering = false;
                pos = 0;
                continue;
            }
            if (plainName(tag) && textElement(gt, tag)) addField(tag.toByteArray());
            continue;
        }
        if (!isKnown && !schema && plainName(tag) && textElement(gt, tag)) addField(tag.toByteArray());
        // For <root><Rec><A>1</A><B>2</B></Rec>, A and B are fields: on A, recordName becomes
        // "Rec" (the last plain tag), the values "1" and "2" are stored raw, and </Rec> emits one
        // row.
        if (known.contains(tag.toByteArray().toLower()) && plainName(tag)) {
            if (recordName.isEmpty()) recordName = lastOpen;
            const qsizetype close = closingTag(gt + 1, tag);
            const qsizetype valueEnd = close < 0 ? m_size : close;
            const QByteArray& fieldName = names[size_t(known.value(tag.toByteArray().toLower()))];
            pending.emplace_back(fieldName, QByteArray::fromRawData(m_data + gt + 1, valueEnd - gt - 1));
            // When no enclosing element was seen, the row ends at the field whose name was
            // registered last.
            if (recordName.isEmpty() && tag == QByteArrayView(names.back()))
                emitRow();  // no record element known: the last field ends the row
            pos = close < 0 ? m_size : close;
            // the closing tag is passed over as an ordinary tag
            const qsizetype cgt = findByte(m_data, pos, m_size, '>');
            pos = cgt < 0 ? m_size : cgt + 1;
            continue;
        }
        if (plainName(tag))
            lastOpen = tag.toByteArray();
        else if (!recordName.isEmpty() && tag.startsWith('/') && equalsCi(tag.sliced(1).trimmed(), recordName))
            emitRow();  // the record's closing tag ends its row
    }
    // Flushes values collected after the last record's closing tag; emitRow ignores an empty list,
    // so an empty record adds no row.
    emitRow();
}
