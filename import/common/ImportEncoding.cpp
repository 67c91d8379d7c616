/*
 * Turns the charset choices of an import into code pages and converts text between bytes and
 * QString. Single-byte pages use tables built once per page through iconv. Whole buffers are
 * decoded with QStringDecoder for the UTF pages and with iconv for the rest. A UTF-8 decoder and a
 * UTF-8 repairer share one sequence check. TCodePageDecoder picks Latin-1, UTF-8, a 256-entry
 * table or a kept iconv handle when it is built, then decodes any number of buffers with that
 * choice. The desktop code pages come from the locale environment variables.
 */
#include "import/common/ImportEncoding.h"

#include <QHash>
#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string>

namespace {

// A code page's byte-to-character table and its reverse lookup.
struct TSingleByteTable {
    std::array<char16_t, 256> toUnicode {};
    QHash<char16_t, unsigned char> fromUnicode;
};

const TSingleByteTable& tableFor(int codePage)
{
    // The cache is shared by every caller and thread. Entries are built under the lock and never
    // removed, and std::map keeps node addresses fixed, so the returned reference stays valid
    // after the lock is released.
    static std::mutex lock;
    static std::map<int, TSingleByteTable> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto it = tables.find(codePage);
    if (it != tables.end()) return it->second;
    TSingleByteTable& t = tables[codePage];
    // The iconv name here is always "CP" plus the number, not the name that
    // vaccoraCodePageIconvName gives.
    std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    for (int b = 0; b < 256; ++b) {
        // Without a converter, or when a byte fails to convert, bytes below 128 map to themselves
        // and the rest map to "?".
        char16_t u = b < 128 ? (char16_t)b : u'?';
        if (cd != (iconv_t)-1) {
            char in = (char)b;
            char out[8];
            char* pin = &in;
            char* pout = out;
            size_t inLeft = 1, outLeft = sizeof out;
            // Resetting the state before each byte stops a shift state left by one byte from
            // changing the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // A byte counts as converted only when it yields exactly one UTF-16 unit, that is two
            // output bytes.
            if (iconv(cd, &pin, &inLeft, &pout, &outLeft) != (size_t)-1 && sizeof out - outLeft == 2) {
                std::memcpy(&u, out, 2);
            } else if (b >= 128) {
                u = u'?';
            }
        }
        t.toUnicode[b] = u;
    }
    if (cd != (iconv_t)-1) iconv_close(cd);
    // Walking down from 255 lets the lowest byte win when several bytes give the same character,
    // because QHash::insert replaces the value. For example, when unconvertible high bytes and
    // byte 0x3F all read as "?", then "?" encodes back as 0x3F.
    for (int b = 255; b >= 0; --b) t.fromUnicode.insert(t.toUnicode[b], (unsigned char)b);
    return t;
}

}  // namespace

// Indexed by charset type. An entry of 0 marks a charset with no code page, which
// vaccoraCharsetDecodable reports as not decodable.
const int vaccoraCharsetCodePages[vaccoraCharsetCount] = {
    0,     1252,  0,     20127, 850,   852,   866,   1250,  // 0..7
    1251,  1256,  1257,  0,     0,     28597, 28598, 0,  // 8..15
    0,     20866, 21866, 870,   1026,  0,     10029, 10000,  // 16..23
    20107, 65001, 1200,  12000, 28593, 0,     0,     0,  // 24..31
    28595, 28596, 1026,  1254,  1255,  1258,  437,   500,  // 32..39
    737,   855,   856,   857,   860,   862,   863,   864,  // 40..47
    865,   869,   874,   875,   871,   950,   949,   0,  // 48..55
    936,   0,     28599, 28594, 1252,  1253,  775,   858,  // 56..63
};

// The display text of each charset, in the same index order as the code page table.
static const char* const kDisplayTexts[vaccoraCharsetCount] = {
    "Windows default",
    "latin1 (ISO 8859-1 West European)",
    "armscii8 (ARMSCII-8 Armenian)",
    "ascii (US ASCII)",
    "cp850 (DOS West European)",
    "cp852 (DOS Central European)",
    "cp866 (DOS Russian)",
    "cp1250 (Windows Central European)",
    "cp1251 (Windows Cyrillic)",
    "cp1256 (Windows Arabic)",
    "cp1257 (Windows Baltic)",
    "dec8 (DEC West European)",
    "geostd8 (GEOSTD8 Georgian)",
    "greek (ISO 8859-7 Greek)",
    "hebrew (ISO 8859-8 Hebrew)",
    "hp8 (HP West European)",
    "keybcs2 (DOS Kamenicky Czech-Slova)",
    "koi8r (KOI8-R Relcom Russian)",
    "koi8u (KOI8-U Ukrainian)",
    "latin2 (ISO 8859-2 Central European",
    "latin5 (ISO 8859-9 Turkish)",
    "latin7 ((ISO 8859-13 Baltic)",
    "macce (Mac Central European)",
    "macroman (Mac West European)",
    "swe7 (7bit Swedish)",
    "Unicode (UTF-8)",
    "Unicode (UTF-16)",
    "Unicode (UTF-32)",
    "latin3 (ISO 8859-3)",
    "latin4 (ISO 8859-4)",
    "latin6 (ISO 8859-10)",
    "latin8 (ISO 8859-14)",
    "iso8859-5 (Cyrillic)",
    "iso8859-6 (Arabic)",
    "CCSID 1026 - EBCDIC Turkey Latin-5",
    "Codepage 1254 - Windows Turkish",
    "Codepage 1255 - Windows Hebrew",
    "Codepage 1258 - Windows Vietnamese",
    "Codepage 437 - US, Europe",
    "CCSID 500 - EBCDIC Latin-1",
    "Codepage 737 - WIN Greece",
    "Codepage 855 - OS2 Cyrillic",
    "Codepage 856 - Hebrew",
    "Codepage 857 - OS2 Turkey",
    "Codepage 860 - Portuguese",
    "Codepage 862 - OS2 Hebrew",
    "Codepage 863 - Canadian-French",
    "Codepage 864 - OS2 Arabic",
    "Codepage 865 - Norway, Denmark",
    "Codepage 869 - OS2 Greece",
    "Codepage 874 - OS2/AIX Thailand",
    "CCSID 875 - EBCDIC Greece",
    "CCSID 871 - EBCDIC Iceland",
    "Big5",
    "Korean (Unified Hangeul)",
    "EUC Japanese",
    "Simplified Chinese (Hong Kong, PRC)",
    "Japanese",
    "iso8859-9 (Turkish)",
    "iso8859-4 (Baltic)",
    "Codepage 1252 - Western Europe, Amerika",
    "Codepage 1253 - Modern Greek",
    "Codepage 775 - Baltic",
    "Codepage 858 - Latin-1",
};

bool vaccoraIsCharset(int value) { return value >= 0 && value < vaccoraCharsetCount; }

int vaccoraCharsetCodePage(TCharsetType ct)
{
    // Out-of-range values give code page 0, the same result as a charset without a page.
    if (!vaccoraIsCharset(ct)) return 0;
    // The Windows-default choice follows the desktop ANSI page instead of the table entry.
    if (ct == ctWinDefined) return vaccoraSystemAnsiCodePage();
    return vaccoraCharsetCodePages[ct];
}

QString vaccoraCharsetDisplayText(TCharsetType ct)
{
    return vaccoraIsCharset(ct) ? QString::fromLatin1(kDisplayTexts[ct]) : QString();
}

int vaccoraSystemAnsiCodePage() { return vaccoraDesktopCodePages().Ansi; }
int vaccoraSystemOemCodePage() { return vaccoraDesktopCodePages().Oem; }

// Maps the code pages listed here to iconv names; any other page gives null, which
// vaccoraDecodeText and vaccoraCharsetDecodable treat as not decodable.
const char* vaccoraCodePageIconvName(int cp)
{
    switch (cp) {
    case 437:
        return "CP437";
    case 500:
        return "IBM500";
    case 737:
        return "CP737";
    case 775:
        return "CP775";
    case 850:
        return "CP850";
    case 852:
        return "CP852";
    case 855:
        return "CP855";
    case 856:
        return "CP856";
    case 857:
        return "CP857";
    case 858:
        return "CP858";
    case 860:
        return "CP860";
    case 862:
        return "CP862";
    case 863:
        return "CP863";
    case 864:
        return "CP864";
    case 865:
        return "CP865";
    case 866:
        return "CP866";
    case 869:
        return "CP869";
    case 870:
        return "IBM870";
    case 871:
        return "IBM871";
    case 874:
        return "CP874";
    case 875:
        return "IBM875";
    case 936:
        return "CP936";
    case 949:
        return "CP949";
    case 950:
        return "CP950";
    case 1026:
        return "IBM1026";
    case 1250:
        return "CP1250";
    case 1251:
        return "CP1251";
    case 1252:
        return "CP1252";
    case 1253:
        return "CP1253";
    case 1254:
        return "CP1254";
    case 1255:
        return "CP1255";
    case 1256:
        return "CP1256";
    case 1257:
        return "CP1257";
    case 1258:
        return "CP1258";
    case 10000:
        return "MACINTOSH";
    case 10029:
        return "MAC-CENTRALEUROPE";
    case 20107:
        return "SEN_850200_B";
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 28593:
        return "ISO-8859-3";
    case 28594:
        return "ISO-8859-4";
    case 28595:
        return "ISO-8859-5";
    case 28596:
        return "ISO-8859-6";
    case 28597:
        return "ISO-8859-7";
    case 28598:
        return "ISO-8859-8";
    case 28599:
        return "ISO-8859-9";
    default:
        return nullptr;
    }
}

TCodePagePair vaccoraDesktopCodePages()
{
    // The first of these variables that is set and non-empty decides. A value starting with "cs"
    // gives the pair {852, 1250}; any other value, or none at all, gives {437, 1252}.
    const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* v : vars) {
        const char* value = std::getenv(v);
        if (value && *value) {
            if (std::strncmp(value, "cs", 2) == 0) return {852, 1250};
            return {437, 1252};
        }
    }
    return {437, 1252};
}

QByteArray vaccoraEncodeSingleByte(const QString& text, int codePage)
{
    const TSingleByteTable& t = tableFor(codePage);
    QByteArray out;
    // One byte per UTF-16 unit, so a surrogate pair becomes two bytes, each "?" unless the table
    // holds that unit.
    out.resize(text.size());
    for (int i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        auto it = t.fromUnicode.constFind(c);
        // Characters the page lacks become "?".
        out[i] = it == t.fromUnicode.constEnd() ? '?' : (char)*it;
    }
    return out;
}

QString vaccoraDecodeSingleByte(const QByteArray& bytes, int codePage)
{
    const TSingleByteTable& t = tableFor(codePage);
    QString out;
    out.resize(bytes.size());
    // One character per byte, looked up in the table that tableFor built.
    for (int i = 0; i < bytes.size(); ++i) out[i] = QChar(t.toUnicode[(unsigned char)bytes[i]]);
    return out;
}

QString vaccoraOemToAnsi(const QString& text)
{
    // The text is encoded in the ANSI page and those bytes are read back as OEM. The second round
    // through the ANSI page turns any character that page cannot hold into "?", so the result
    // holds only ANSI-page characters.
    TCodePagePair p = vaccoraDesktopCodePages();
    QString oem = vaccoraDecodeSingleByte(vaccoraEncodeSingleByte(text, p.Ansi), p.Oem);
    return vaccoraDecodeSingleByte(vaccoraEncodeSingleByte(oem, p.Ansi), p.Ansi);
}

QString vaccoraAnsiToOem(const QString& text)
{
    TCodePagePair p = vaccoraDesktopCodePages();
    // The reverse reinterpretation: the text is encoded in the OEM page and the bytes are read
    // back as ANSI.
    return vaccoraDecodeSingleByte(vaccoraEncodeSingleByte(text, p.Oem), p.Ansi);
}

bool vaccoraCharsetDecodable(TCharsetType ct)
{
    const int cp = vaccoraCharsetCodePage(ct);
    // Checks only that a converter name exists; whether iconv can open it is found out when
    // decoding.
    return cp != 0 && (cp == cpUtf8 || cp == cpUtf16 || cp == cpUtf32 || vaccoraCodePageIconvName(cp));
}

bool vaccoraDecodeText(const QByteArray& bytes, int codePage, QString& text)
{
    text.clear();
    if (codePage == cpUtf8 || codePage == cpUtf16 || codePage == cpUtf32) {
        // UTF-16 and UTF-32 bytes are read as little-endian.
        QStringDecoder d(codePage == cpUtf8    ? QStringDecoder::Utf8
                         : codePage == cpUtf16 ? QStringDecoder::Utf16LE
                                               : QStringDecoder::Utf32LE);
        // On a decoding error the text still holds the decoded result, with replacement
        // characters, and the call returns false.
        text = d.decode(bytes);
        return !d.hasError();
    }
    const char* name = vaccoraCodePageIconvName(codePage);
    if (!name) return false;
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == iconv_t(-1)) return false;
    // Four output bytes per input byte, which is two UTF-16 units, plus some slack.
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // Whatever iconv produced before it stopped is kept, so on failure the text holds the
    // converted prefix and the call returns false.
    const qsizetype produced = (out.size() - qsizetype(outLeft)) / 2;
    text.resize(produced);
    std::memcpy(text.data(), out.constData(), size_t(produced) * 2);
    return r != size_t(-1) && inLeft == 0;
}

// ---- UTF-8 validation -----------------------------------------------------------

namespace {

// One step of UTF-8: the length of the valid sequence at s[i] (its code
// point in `cp`), or the negative length of the maximal broken beginning
// that becomes one replacement character (the byte that broke it is not
// part of it).
qsizetype utf8Step(const unsigned char* s, qsizetype n, qsizetype i, char32_t& cp)
{
    const unsigned b = s[i];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // Length of the sequence and the range of its second byte; the narrower
    // second-byte ranges exclude overlong forms, surrogates and code points
    // beyond U+10FFFF.
    int need;
    unsigned lo = 0x80, hi = 0xBF;
    // C0 and C1 are not accepted as lead bytes because they could only start overlong two-byte
    // forms.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2, cp = b & 0x0F;
        // After E0 the second byte must be A0 or above, which excludes overlong three-byte forms;
        // after ED it must be at most 9F, which excludes UTF-16 surrogates.
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3, cp = b & 0x07;
        // After F0 the second byte must be 90 or above, which excludes overlong four-byte forms;
        // after F4 it must be at most 8F, which excludes code points above U+10FFFF.
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return -1;  // a stray continuation byte or a byte no sequence starts with
    }
    qsizetype j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        // The negative length covers the lead byte and the continuation bytes accepted so far. For
        // E2 82 41 the check fails at 41 and returns -2, so E2 82 becomes one replacement
        // character and 41 is read again.
        if (j >= n || s[j] < lo || s[j] > hi) return -(j - i);
        cp = (cp << 6) | (s[j] & 0x3F);
        // Only the first continuation byte has a narrowed range; the later ones accept 80 to BF.
        lo = 0x80, hi = 0xBF;
    }
    return j - i;
}

}  // namespace

// Decodes a UTF-8 buffer in one pass, turning each broken beginning into one U+FFFD, and returns
// how many were replaced.
qsizetype vaccoraDecodeUtf8Line(const char* bytes, qsizetype n, QString& out)
{
    out.resize(n);  // never more units than bytes
    // Writes straight into the string's buffer; the final resize trims it to the units actually
    // written.
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = d;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype invalid = 0;
    qsizetype i = 0;
    while (i < n) {
        if (s[i] < 0x80) {  // the common case first
            *d++ = char16_t(s[i++]);
            continue;
        }
        char32_t cp = 0;
        const qsizetype len = utf8Step(s, n, i, cp);
        if (len < 0) {
            *d++ = char16_t(0xFFFD);
            ++invalid;
            // len is negative here, so this step moves past the broken beginning only.
            i -= len;
        } else if (cp < 0x10000) {
            *d++ = char16_t(cp);
            i += len;
        } else {
            *d++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *d++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            i += len;
        }
    }
    out.resize(d - begin);
    return invalid;
}

// Builds a UTF-8 copy in which every broken beginning is replaced by the three-byte form of
// U+FFFD, and returns the number of replacements. When replacedAt is given, it records where each
// replacement starts in out.
qsizetype vaccoraRepairUtf8(QByteArrayView bytes, QByteArray& out, std::vector<qsizetype>* replacedAt)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    out.clear();
    out.reserve(n);
    qsizetype invalid = 0;
    qsizetype i = 0;
    while (i < n) {
        qsizetype run = i;  // copy valid stretches whole
        char32_t cp = 0;
        qsizetype len = 0;
        while (run < n && (len = utf8Step(s, n, run, cp)) > 0) run += len;
        out.append(bytes.sliced(i, run - i));
        if (run >= n) break;
        // The recorded offset is the position in out of the replacement's first byte.
        if (replacedAt) replacedAt->push_back(out.size());
        out.append("\xEF\xBF\xBD", 3);
        ++invalid;
        // run - len skips exactly the broken bytes, so the byte that broke the sequence is
        // examined again.
        i = run - len;
    }
    return invalid;
}

// ---- code-page decoder ------------------------------------------------------------

namespace {

// These pages are decoded through a live iconv handle; every other page gets a 256-entry table.
bool isMultiByte(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 51949 || cp == 20932; }

// The iconv name of a code page, also for the pages a document may name
// that the encoding table does not list.
QByteArray iconvNameFor(int cp)
{
    if (const char* name = vaccoraCodePageIconvName(cp)) return name;
    // Pages 28591 to 28599 map to ISO-8859-1 to -9; for example, 28592 gives "ISO-8859-2". Pages
    // that the first lookup already names never reach this line.
    if (cp >= 28591 && cp <= 28599) return "ISO-8859-" + QByteArray::number(cp - 28590);
    switch (cp) {
    case 28603:
        return "ISO-8859-13";
    case 28605:
        return "ISO-8859-15";
    case 10079:
        return "MAC-IS";
    case 932:
        return "CP932";
    case 51949:
        return "EUC-KR";
    case 20932:
        return "EUC-JP";
    default:
        // Any other page is tried as "CP" plus the number; if iconv does not know that name, the
        // decoder is marked invalid.
        return "CP" + QByteArray::number(cp);
    }
}

}  // namespace

// The mode is fixed here. Code page 0 reads bytes as Latin-1 and UTF-8 uses the line decoder.
// Multibyte pages keep the iconv handle for the decoder's lifetime. Single-byte pages are turned
// into a table and the handle is closed.
TCodePageDecoder::TCodePageDecoder(int codePage) : m_codePage(codePage)
{
    if (codePage == 0) {
        m_mode = Mode::Latin1;
        return;
    }
    if (codePage == cpUtf8) {
        m_mode = Mode::Utf8;
        return;
    }
    iconv_t cd = iconv_open("UTF-16LE", iconvNameFor(codePage).constData());
    // The decoder is left invalid, with no handle to close.
    if (cd == (iconv_t)-1) {
        m_valid = false;
        return;
    }
    if (isMultiByte(codePage)) {
        m_mode = Mode::Iconv;
        // The decoder owns the handle from here on, and the destructor closes it.
        m_iconv = cd;
        return;
    }
    m_mode = Mode::Table;
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        char16_t out[4] = {0xFFFD};
        char* ip = &in;
        size_t il = 1;
        char* op = reinterpret_cast<char*>(out);
        size_t ol = sizeof(out);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Only the first UTF-16 unit of each byte's output is stored; a byte that fails or
        // produces nothing becomes U+FFFD.
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || ol == sizeof(out))
            out[0] = 0xFFFD;  // byte not defined in the code page
        m_table[size_t(b)] = out[0];
    }
    iconv_close(cd);
}

TCodePageDecoder::~TCodePageDecoder()
{
    if (m_iconv) iconv_close(static_cast<iconv_t>(m_iconv));
}

QString TCodePageDecoder::Decode(QByteArrayView bytes) const
{
    QString s;
    DecodeInto(bytes, s);
    return s;
}

// Returns the number of replaced sequences only in UTF-8 mode; the other modes return 0 even when
// they put in U+FFFD.
qsizetype TCodePageDecoder::DecodeInto(QByteArrayView bytes, QString& out) const
{
    const qsizetype n = bytes.size();
    switch (m_mode) {
    case Mode::Latin1:
        // Every byte value is a Latin-1 character, so this mode never replaces anything.
        out = QString::fromLatin1(bytes);
        return 0;
    case Mode::Utf8:
        return vaccoraDecodeUtf8Line(bytes.data(), n, out);
    case Mode::Table: {
        out.resize(n);
        char16_t* d = reinterpret_cast<char16_t*>(out.data());
        const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
        // The output has exactly as many units as the input has bytes.
        for (qsizetype i = 0; i < n; ++i) d[i] = m_table[s[i]];
        return 0;
    }
    case Mode::Iconv: {
        iconv_t cd = static_cast<iconv_t>(m_iconv);
        // The state is reset first so that a shift state left by an earlier buffer does not carry
        // into this one; every call on one decoder uses this same handle and its state.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Two UTF-16 units per input byte plus a small margin.
        std::vector<char16_t> buf(size_t(n) * 2 + 4);
        char* ip = const_cast<char*>(bytes.data());
        size_t il = size_t(n);
        char* op = reinterpret_cast<char*>(buf.data());
        size_t ol = buf.size() * sizeof(char16_t);
        while (il > 0) {
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1)) break;
            if (errno == E2BIG) break;  // cannot happen: two units per byte are enough
            // an invalid or cut sequence: one replacement character, skip a byte
            if (ol >= sizeof(char16_t)) {
                *reinterpret_cast<char16_t*>(op) = 0xFFFD;
                op += sizeof(char16_t);
                ol -= sizeof(char16_t);
            }
            // After an invalid or cut sequence exactly one input byte is skipped and the state is
            // reset, so decoding tries again at the very next byte.
            ++ip;
            --il;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        // The string takes only the units that were written, replacement characters included.
        out = QString(reinterpret_cast<const QChar*>(buf.data()),
                      qsizetype((op - reinterpret_cast<char*>(buf.data())) / sizeof(char16_t)));
        return 0;
    }
    }
    return 0;
}
