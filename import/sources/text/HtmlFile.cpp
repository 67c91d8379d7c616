/*
 * Loads an HTML page and turns each of its tables into rows of cell texts. ToUtf8 first brings the
 * bytes to UTF-8 and records where broken UTF-8 was replaced. gumbo then parses the result, taking
 * its memory from large blocks unless AddressSanitizer is on. LoadBytes walks the tree in document
 * order. For each table, collectRows orders the rows and renderText renders each td or th,
 * flagging cells whose source held a replaced sequence.
 */
#include "import/sources/text/HtmlFile.h"

#include "import/common/ImportEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <gumbo.h>
#include <iconv.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace {

// ---- encoding -------------------------------------------------------------

// The name in a meta charset declaration within the first bytes of the page.
QByteArray metaCharset(const QByteArray& bytes)
{
    // Only the first 4096 bytes are searched, lowercased, so the name returned is lowercase. Each
    // meta tag is searched for "charset" anywhere in it, which covers <meta charset="UTF-8">
    // (giving "utf-8") as well as content="text/html; charset=windows-1251" (giving
    // "windows-1251").
    const QByteArray head = bytes.left(4096).toLower();
    qsizetype from = 0;
    while (true) {
        const qsizetype meta = head.indexOf("<meta", from);
        if (meta < 0) return {};
        const qsizetype end = head.indexOf('>', meta);
        const QByteArray tag = head.mid(meta, end < 0 ? -1 : end - meta);
        const qsizetype cs = tag.indexOf("charset");
        if (cs >= 0) {
            // After "charset", spaces and '=' are skipped, then quotes. The name is the run of
            // letters, digits, '-', '_', ':' and '.' that follows.
            qsizetype i = cs + 7;
            while (i < tag.size() && (tag[i] == ' ' || tag[i] == '=')) ++i;
            while (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) ++i;
            qsizetype j = i;
            while (j < tag.size() &&
                   (std::isalnum(uchar(tag[j])) || tag[j] == '-' || tag[j] == '_' || tag[j] == ':' || tag[j] == '.'))
                ++j;
            if (j > i) return tag.mid(i, j - i);
        }
        if (end < 0) return {};
        from = end;
    }
}

bool iconvToUtf8(const QByteArray& bytes, const QByteArray& encoding, QByteArray& out)
{
    iconv_t cd = iconv_open("UTF-8", encoding.constData());
    if (cd == (iconv_t)-1) return false;
    // The room given is four output bytes per input byte plus 16, so 1000 input bytes get a
    // 4016-byte buffer. Conversion stops at E2BIG, and the buffer is then cut to what was written.
    out.resize(bytes.size() * 4 + 16);
    char* ip = const_cast<char*>(bytes.constData());
    size_t il = size_t(bytes.size());
    char* op = out.data();
    size_t ol = size_t(out.size());
    while (il > 0) {
        // On any other failure, such as an undecodable or incomplete sequence, U+FFFD is written
        // if room remains, one input byte is skipped and the converter state is reset. False is
        // returned only when iconv cannot open the encoding.
        if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1)) break;
        if (errno == E2BIG) break;
        // a byte the encoding does not define: U+FFFD
        if (ol >= 3) {
            std::memcpy(op, "\xEF\xBF\xBD", 3);
            op += 3;
            ol -= 3;
        }
        ++ip;
        --il;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    out.resize(op - out.data());
    return true;
}

bool validUtf8(const QByteArray& bytes)
{
    QByteArray repaired;
    // A zero result of vaccoraRepairUtf8 counts as valid; the repaired copy is thrown away.
    return vaccoraRepairUtf8(bytes, repaired) == 0;
}

// ---- parse ----------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kParseArena = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kParseArena = false;
#else
constexpr bool kParseArena = true;
#endif
#else
constexpr bool kParseArena = true;
#endif

// One gumbo parse and its memory. gumbo allocates every node, vector and
// text of the tree one by one and frees them one by one again; a page with a
// 100,000-row table makes millions of them. The parse takes them from large
// blocks instead and drops the whole tree at once. (Under AddressSanitizer
// it keeps the ordinary heap, so that the sanitizer sees every block.)
class TGumboParse {
public:
    explicit TGumboParse(const QByteArray& utf8)
    {
        GumboOptions o = kGumboDefaultOptions;
        if (kParseArena) {
            // The captureless lambdas reach this object through userdata, so it must stay where it
            // is while the parse runs; copying is deleted.
            o.allocator = [](void* self, size_t n) { return static_cast<TGumboParse*>(self)->allocate(n); };
            o.deallocator = [](void*, void*) {};  // freed with the blocks
            o.userdata = this;
        }
        Output = gumbo_parse_with_options(&o, utf8.constData(), size_t(utf8.size()));
    }
    TGumboParse(const TGumboParse&) = delete;
    TGumboParse& operator=(const TGumboParse&) = delete;
    ~TGumboParse()
    {
        // Only the ordinary-heap parse frees its tree node by node. In arena mode, unmapping the
        // blocks frees the tree, so Output is unusable after destruction.
        if (!kParseArena && Output) gumbo_destroy_output(&kGumboDefaultOptions, Output);
        for (const auto& [block, size] : m_blocks) munmap(block, size);
    }

    GumboOutput* Output = nullptr;

private:
    static constexpr size_t kBlock = size_t(32) << 20;
    static constexpr size_t kAlign = alignof(std::max_align_t);

    void* allocate(size_t n)
    {
        // Sizes are rounded up to a multiple of kAlign, with zero counting as 1. With kAlign 16, 1
        // becomes 16 and 17 becomes 32.
        n = (std::max<size_t>(n, 1) + kAlign - 1) & ~(kAlign - 1);
        if (n > size_t(m_end - m_next)) {
            // When the rest of the current block is too small, that rest is abandoned and a new
            // block is mapped. The block is 32 MiB, or the next multiple of 32 MiB for a larger
            // request (40 MiB asks for 64 MiB). The first call always maps, as both pointers start
            // null.
            const size_t size = std::max(kBlock, (n + kBlock - 1) / kBlock * kBlock);
            void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) throw std::bad_alloc();
            m_blocks.emplace_back(block, size);
            m_next = static_cast<char*>(block);
            m_end = m_next + size;
        }
        void* p = m_next;
        m_next += n;
        return p;
    }

    std::vector<std::pair<void*, size_t>> m_blocks;
    char* m_next = nullptr;
    char* m_end = nullptr;
};

// ---- rendered text ----------------------------------------------------------

bool isSkipped(GumboTag t)
{
    return t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE || t == GUMBO_TAG_HEAD || t == GUMBO_TAG_TITLE ||
           t == GUMBO_TAG_TEMPLATE || t == GUMBO_TAG_NOSCRIPT;
}

int blockBreaks(GumboTag t)
{
    // Gives the line breaks a block element asks for before and after itself: 2 for p, which makes
    // a blank line, 1 for the other blocks listed and 0 for the rest.
    switch (t) {
    case GUMBO_TAG_P:
        return 2;
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_LEGEND:
        return 1;
    default:
        return 0;
    }
}

// Builds a cell's text. Outside pre-formatted content, each run of whitespace becomes one space,
// and pending breaks merge by taking the largest count. Breaks or spaces before the first content
// or after the last are never written. For "<p>a</p><p>b</p>", the breaks between a and b are
// max(2, 2) = 2, giving "a\n\nb".
class TInnerText {
public:
    void Reset()
    {
        m_out.clear();  // the buffer is kept for the next cell
        m_breaks = 0;
        m_space = m_started = false;
    }
    void Text(const char* utf8, bool pre)
    {
        for (const char* p = utf8; *p; ++p) {
            const char c = *p;
            if (!pre && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
                m_space = true;
                continue;
            }
            // Inside pre-formatted text, CR is dropped and all other whitespace is kept.
            if (pre && c == '\r') continue;
            flush();
            m_out.push_back(c);
        }
    }
    void Break(int n)
    {
        // A break cancels a pending space, so "a </p>" loses its trailing space.
        m_breaks = std::max(m_breaks, n);
        m_space = false;
    }
    void Literal(char c)
    {
        // A literal (the newline of a br, or the tab between nested cells) writes pending breaks
        // first and drops a pending space. It also counts as content, so a leading br is kept.
        flushBreaks();
        m_space = false;
        m_out.push_back(c);
        m_started = true;
    }
    QString Result() const { return QString::fromUtf8(m_out); }

private:
    void flushBreaks()
    {
        if (m_breaks > 0 && m_started) m_out.append(size_t(m_breaks), '\n');
        m_breaks = 0;
    }
    void flush()
    {
        if (m_breaks > 0 && m_started) {
            flushBreaks();
            m_space = false;
        }
        m_breaks = 0;
        if (m_space && m_started && m_out.back() != '\n' && m_out.back() != '\t') m_out.push_back(' ');
        m_space = false;
        m_started = true;
    }
    std::string m_out;
    int m_breaks = 0;
    bool m_space = false;
    bool m_started = false;
};

const GumboVector* children(const GumboNode* n)
{
    return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE ? &n->v.element.children
           : n->type == GUMBO_NODE_DOCUMENT                                ? &n->v.document.children
                                                                           : nullptr;
}

bool isElement(const GumboNode* n, GumboTag t)
{
    return (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) && n->v.element.tag == t;
}

// Whether a text node's source holds a replaced broken sequence.
struct TReplacements {
    const char* Base;
    const std::vector<qsizetype>* At;
    bool In(const GumboStringPiece& piece) const
    {
        // Offsets come from the piece's pointer into the converted buffer minus Base, and At must
        // be ascending for lower_bound. The first replacement at or after the start counts if it
        // lies before the end. With At {10, 50}, a piece at 40 of length 15 holds 50, while a
        // piece at 0 of length 10 does not.
        if (At->empty() || !piece.data) return false;
        const qsizetype from = piece.data - Base;
        auto it = std::lower_bound(At->begin(), At->end(), from);
        return it != At->end() && *it < from + qsizetype(piece.length);
    }
};

// innerText of one cell, walked without recursion; `invalid` is set when
// a text of the cell holds a replaced broken sequence.
struct TFrame {
    const GumboNode* Node;
    // Next is the index of the child to visit next; Pre is set inside pre, textarea or listing, so
    // whitespace is kept.
    unsigned Next;
    bool Pre;
};

// The working memory of renderText, kept from cell to cell.
struct TCellWork {
    TInnerText Out;
    std::vector<TFrame> Stack;
};

QString renderText(const GumboNode* cell, const TReplacements& replaced, bool& invalid, TCellWork& work)
{
    TInnerText& out = work.Out;
    out.Reset();
    std::vector<TFrame>& stack = work.Stack;
    stack.assign(1, {cell, 0, false});
    while (!stack.empty()) {
        TFrame& f = stack.back();
        const GumboVector* kids = children(f.Node);
        if (!kids || f.Next >= kids->length) {
            const GumboNode* n = f.Node;
            stack.pop_back();
            // A node is finished once all its children are visited; the cell itself adds nothing
            // on leaving.
            if (n != cell && n->type == GUMBO_NODE_ELEMENT) {
                const GumboTag t = n->v.element.tag;
                if (t == GUMBO_TAG_TD || t == GUMBO_TAG_TH) {
                    // cells of a nested table are separated by a tab
                    const GumboNode* parent = n->parent;
                    const GumboVector& sib = parent->v.element.children;
                    bool last = true;
                    // A cell is last when no later sibling is a td or th, and only the cells
                    // before it add a tab. A cell holding "a" and a nested row of x and y renders
                    // as "a\nx\ty".
                    for (unsigned k = n->index_within_parent + 1; k < sib.length; ++k)
                        if (isElement(static_cast<GumboNode*>(sib.data[k]), GUMBO_TAG_TD) ||
                            isElement(static_cast<GumboNode*>(sib.data[k]), GUMBO_TAG_TH))
                            last = false;
                    if (!last) out.Literal('\t');
                } else if (int b = blockBreaks(t)) {
                    out.Break(b);
                }
            }
            continue;
        }
        // Next is advanced and Pre copied before push_back, because push_back may reallocate the
        // stack and leave f dangling.
        const GumboNode* c = static_cast<const GumboNode*>(kids->data[f.Next++]);
        const bool pre = f.Pre;
        switch (c->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            out.Text(c->v.text.text, pre);
            if (replaced.In(c->v.text.original_text)) invalid = true;
            break;
        case GUMBO_NODE_ELEMENT: {
            const GumboTag t = c->v.element.tag;
            if (isSkipped(t)) break;
            if (t == GUMBO_TAG_BR) {
                out.Literal('\n');
                break;
            }
            if (int b = blockBreaks(t)) out.Break(b);
            stack.push_back({c, 0, pre || t == GUMBO_TAG_PRE || t == GUMBO_TAG_TEXTAREA || t == GUMBO_TAG_LISTING});
            break;
        }
        default:
            break;
        }
    }
    return out.Result();
}

// The rows of a table element as its row collection gives them: head rows,
// then body rows and rows directly in the table, then foot rows.
void collectRows(const GumboNode* table, std::vector<const GumboNode*>& rows)
{
    std::vector<const GumboNode*> head, body, foot;
    const GumboVector& kids = table->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const GumboNode* c = static_cast<const GumboNode*>(kids.data[i]);
        if (c->type != GUMBO_NODE_ELEMENT) continue;
        const GumboTag t = c->v.element.tag;
        // Rows directly in the table and rows of tbody sections share body, in source order. Only
        // direct children of a section are read, so rows of nested tables are not reached.
        if (t == GUMBO_TAG_TR) {
            body.push_back(c);
            continue;
        }
        std::vector<const GumboNode*>* into = t == GUMBO_TAG_THEAD   ? &head
                                              : t == GUMBO_TAG_TFOOT ? &foot
                                              : t == GUMBO_TAG_TBODY ? &body
                                                                     : nullptr;
        if (!into) continue;
        const GumboVector& rs = c->v.element.children;
        for (unsigned k = 0; k < rs.length; ++k)
            if (isElement(static_cast<GumboNode*>(rs.data[k]), GUMBO_TAG_TR))
                into->push_back(static_cast<GumboNode*>(rs.data[k]));
    }
    rows = std::move(head);
    rows.insert(rows.end(), body.begin(), body.end());
    rows.insert(rows.end(), foot.begin(), foot.end());
}

}  // namespace

QByteArray THTMLFile::ToUtf8(const QByteArray& bytes, int fallbackCodePage, std::vector<qsizetype>* replacedAt)
{
    QByteArray out;
    // A UTF-8 BOM is dropped and the rest repaired, with the replacement places recorded.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        vaccoraRepairUtf8(QByteArrayView(bytes).sliced(3), out, replacedAt);
        return out;
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // A UTF-16 BOM picks the byte order; this path records no replacement places.
        auto dec = QStringDecoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return QString(dec.decode(bytes.mid(2))).toUtf8();
    }
    QByteArray named = metaCharset(bytes);
    if (named == "utf-8" || named == "utf8") {
        // broken sequences become U+FFFD; their places are kept so that the
        // cells holding one can be named
        vaccoraRepairUtf8(bytes, out, replacedAt);
        return out;
    }
    if (named == "iso-8859-1" || named == "latin1" || named == "us-ascii")
        named = "windows-1252";  // as browsers read these labels
    // A declared charset other than UTF-8 or UTF-16 goes through iconv; if iconv does not know it,
    // the steps below decide. Bytes that are already valid UTF-8 are returned unchanged. Otherwise
    // the fallback code page is tried (1252 when it is 0), and Latin-1 is the last resort. None of
    // these paths record replacement places.
    if (!named.isEmpty() && !named.startsWith("utf-16") && iconvToUtf8(bytes, named, out)) return out;
    if (validUtf8(bytes)) return bytes;
    const char* fallback = vaccoraCodePageIconvName(fallbackCodePage ? fallbackCodePage : 1252);
    if (fallback && iconvToUtf8(bytes, fallback, out)) return out;
    return QString::fromLatin1(bytes).toUtf8();
}

void THTMLFile::Clear()
{
    Tables.clear();
    m_loaded = false;
}

void THTMLFile::Load(int fallbackCodePage)
{
    Clear();
    // Clear runs first, so a failed load leaves no tables. The checks run in order (no name, not a
    // file, open failure, read failure), and each throws EDocReadError.
    if (FileName.isEmpty()) throw EDocReadError(TImportLocale::Text(SdocFileNameNotDefined));
    if (!QFileInfo(FileName).isFile()) throw EDocReadError(docFmt(SdocFileNotFound, {FileName}));
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) throw EDocReadError(docFmt(ShtmlCannotRead, {FileName, f.errorString()}));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw EDocReadError(docFmt(ShtmlCannotRead, {FileName, f.errorString()}));
    LoadBytes(bytes, fallbackCodePage);
}

void THTMLFile::LoadBytes(const QByteArray& bytes, int fallbackCodePage)
{
    Clear();
    std::vector<qsizetype> replacedAt;
    const QByteArray utf8 = ToUtf8(bytes, fallbackCodePage, &replacedAt);
    // The replacement offsets are kept against the converted buffer, which the parse tree's
    // original text points into.
    const TReplacements replaced {utf8.constData(), &replacedAt};
    const TGumboParse parse(utf8);  // the tree lives until the tables are taken
    const GumboOutput* output = parse.Output;

    // every element in document order; tables in the order they start
    std::vector<const GumboNode*> stack {output->document};
    // rows and work are reused for every table and cell, so their buffers are kept.
    std::vector<const GumboNode*> rows;
    TCellWork work;
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (isElement(n, GUMBO_TAG_TABLE)) {
            THTMLTable& table = Tables.emplace_back();
            collectRows(n, rows);
            table.Rows.reserve(rows.size());
            for (const GumboNode* tr : rows) {
                THTMLRow& row = table.Rows.emplace_back();
                const GumboVector& cells = tr->v.element.children;
                row.Cells.reserve(cells.length);
                for (unsigned k = 0; k < cells.length; ++k) {
                    const GumboNode* c = static_cast<const GumboNode*>(cells.data[k]);
                    if (isElement(c, GUMBO_TAG_TD) || isElement(c, GUMBO_TAG_TH)) {
                        THTMLCell& cell = row.Cells.emplace_back();
                        cell.Text = renderText(c, replaced, cell.Invalid, work);
                    }
                }
            }
        }
        // Children are pushed last to first, so the first child is popped next and document order
        // is kept. A table's children are walked too, so a nested table gets the entry after the
        // table holding it, and its text also appears in the outer cell.
        if (const GumboVector* kids = children(n))
            for (unsigned i = kids->length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(kids->data[i]));
    }
    // Set only after every table is read, so an exception leaves it false.
    m_loaded = true;
}
