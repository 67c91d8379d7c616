/*
 * Turns bytes of a numbered code page into a QString. Code page 0 is read as Latin-1 and 65001 as
 * UTF-8; every other number is mapped to an iconv charset name. For single-byte pages a 256-entry
 * table is built through iconv once, and the handle is then closed. For the multi-byte pages
 * listed in isMultiByte the handle stays open, and DecodeInto resets it on each call. A charset
 * iconv cannot open marks the decoder invalid.
 */
#include "import/sources/text/DocCodec.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

// In these pages one character can take several bytes, so no per-byte table can hold them.
bool isMultiByte(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 51949 || cp == 20932; }

}  // namespace

QByteArray TByteDecoder::IconvName(int cp)
{
    // For example, 28595 gives "ISO-8859-5".
    if (cp >= 28591 && cp <= 28599)
        return "ISO-8859-" + QByteArray::number(cp - 28590);
    switch (cp) {
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10000: return "MACINTOSH";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10079: return "MAC-IS";
    case 20127: return "ASCII";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 51949: return "EUC-KR";
    case 20932: return "EUC-JP";
    // For example, 1251 gives "CP1251".
    default: return "CP" + QByteArray::number(cp);
    }
}

TByteDecoder::TByteDecoder(int codePage) : m_codePage(codePage)
{
    if (codePage == 0) {
        m_mode = Mode::Latin1;
        return;
    }
    if (codePage == 65001) {
        m_mode = Mode::Utf8;
        return;
    }
    iconv_t cd = iconv_open("UTF-16LE", IconvName(codePage).constData());
    if (cd == (iconv_t)-1) {
        m_valid = false;
        return;
    }
    if (isMultiByte(codePage)) {
        m_mode = Mode::Iconv;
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
        // The state is reset so that no byte is affected by the byte before it.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A failed conversion, or one that wrote nothing, maps the byte to U+FFFD; only the first
        // UTF-16 unit is kept.
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || ol == sizeof(out))
            out[0] = 0xFFFD;  // byte not defined in the code page
        m_table[b] = out[0];
    }
    // The handle is kept only in Iconv mode, so the destructor closes nothing for table, Latin-1
    // or UTF-8 decoders.
    iconv_close(cd);
}

TByteDecoder::~TByteDecoder()
{
    if (m_iconv)
        iconv_close(static_cast<iconv_t>(m_iconv));
}

QString TByteDecoder::Decode(QByteArrayView bytes) const
{
    QString s;
    DecodeInto(bytes, s);
    return s;
}

void TByteDecoder::DecodeInto(QByteArrayView bytes, QString& out) const
{
    const qsizetype n = bytes.size();
    switch (m_mode) {
    case Mode::Latin1:
        out = QString::fromLatin1(bytes);
        return;
    case Mode::Utf8:
        out = QString::fromUtf8(bytes);
        return;
    case Mode::Table: {
        out.resize(n);
        char16_t* d = reinterpret_cast<char16_t*>(out.data());
        const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
        for (qsizetype i = 0; i < n; ++i)
            d[i] = m_table[s[i]];
        return;
    }
    case Mode::Iconv: {
        iconv_t cd = static_cast<iconv_t>(m_iconv);
        // The handle is shared by every call, so its shift state is cleared first.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::vector<char16_t> buf(size_t(n) * 2 + 4);
        char* ip = const_cast<char*>(bytes.data());
        size_t il = size_t(n);
        char* op = reinterpret_cast<char*>(buf.data());
        size_t ol = buf.size() * sizeof(char16_t);
        QString result;
        while (il > 0) {
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1))
                break;
            if (errno == E2BIG)
                break;  // cannot happen: two units per byte are enough
            // an invalid or cut sequence: one replacement character, skip a byte
            if (ol >= sizeof(char16_t)) {
                *reinterpret_cast<char16_t*>(op) = 0xFFFD;
                op += sizeof(char16_t);
                ol -= sizeof(char16_t);
            }
            ++ip;
            --il;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        // The length of the result comes from how far the output pointer advanced.
        out = QString(reinterpret_cast<const QChar*>(buf.data()),
                      qsizetype((op - reinterpret_cast<char*>(buf.data())) / sizeof(char16_t)));
        return;
    }
    }
}
