// The encoding service of every reader: the 64-entry TCharsetType table
// with the Windows code page of each entry and its display text, the iconv
// name of every code page this system can decode, decoding of whole texts,
// the desktop's code-page pair and the single-byte conversions of the
// OEM/ANSI field-format step.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <vector>

enum TCharsetType : int {
    ctWinDefined,
    ctLatin1,
    ctArmscii8,
    ctAscii,
    ctCp850,
    ctCp852,
    ctCp866,
    ctCp1250,
    ctCp1251,
    ctCp1256,
    ctCp1257,
    ctDec8,
    ctGeostd8,
    ctGreek,
    ctHebrew,
    ctHp8,
    ctKeybcs2,
    ctKoi8r,
    ctKoi8u,
    ctLatin2,
    ctLatin5,
    ctLatin7,
    ctMacce,
    ctMacroman,
    ctSwe7,
    ctUtf8,
    ctUtf16,
    ctUtf32,
    ctLatin3,
    ctLatin4,
    ctLatin6,
    ctLatin8,
    ctIso8859_5,
    ctIso8859_6,
    ctCp1026,
    ctCp1254,
    ctCp1255,
    ctCp1258,
    ctCp437,
    ctCp500,
    ctCp737,
    ctCp855,
    ctCp856,
    ctCp857,
    ctCp860,
    ctCp862,
    ctCp863,
    ctCp864,
    ctCp865,
    ctCp869,
    ctCp874,
    ctCp875,
    ctIceland,
    ctBig5,
    ctKSC5601,
    ctEUC,
    ctGB2312,
    ctSJIS_0208,
    ctLatin9,
    ctLatin13,
    ctCp1252,
    ctCp1253,
    ctCp775,
    ctCp858,
};

constexpr int vaccoraCharsetCount = 64;

// Code pages the reader decodes itself.
constexpr int cpUtf8 = 65001;
constexpr int cpUtf16 = 1200;
constexpr int cpUtf32 = 12000;

// The fixed table: code page per encoding, 0 where the encoding has none.
// ctWinDefined holds 0 too; vaccoraCharsetCodePage puts the system ANSI
// code page in its place.
extern const int vaccoraCharsetCodePages[vaccoraCharsetCount];

bool vaccoraIsCharset(int value);  // 0..63
// Code page of an encoding, 0 when it has none (ctArmscii8, ctDec8, ...).
int vaccoraCharsetCodePage(TCharsetType ct);
// Text the wizard lists for the encoding.
QString vaccoraCharsetDisplayText(TCharsetType ct);

// The ANSI and OEM code pages of the user's locale, paired as a Windows
// desktop pairs them: Czech 852 (OEM) / 1250 (ANSI), otherwise 437 / 1252,
// read from LC_ALL / LC_CTYPE / LANG (cs_* is Czech).
struct TCodePagePair {
    int Oem;
    int Ansi;
};
TCodePagePair vaccoraDesktopCodePages();
int vaccoraSystemAnsiCodePage();
int vaccoraSystemOemCodePage();

// iconv name of a Windows code page; null when iconv has no such table.
// The three Unicode code pages are decoded by the reader and have no name here.
const char* vaccoraCodePageIconvName(int codePage);
// Whether a text in the encoding can be decoded (it has a code page, and
// that is Unicode or iconv knows it).
bool vaccoraCharsetDecodable(TCharsetType ct);

// Decodes a whole text in a code page (UTF-8, UTF-16 LE, UTF-32 LE or any
// page vaccoraCodePageIconvName knows); false when the code page is unknown
// or the bytes are not valid text of it (`text` then holds what was read up
// to the first bad sequence).
bool vaccoraDecodeText(const QByteArray& bytes, int codePage, QString& text);

// Encodes to / decodes from a single-byte code page (iconv "CP<n>");
// characters the code page lacks become '?'.
QByteArray vaccoraEncodeSingleByte(const QString& text, int codePage);
QString vaccoraDecodeSingleByte(const QByteArray& bytes, int codePage);

// The OEM/ANSI character-set step of a field format: the value taken as
// single-byte text of one page and read in the other; the length is kept.
QString vaccoraOemToAnsi(const QString& text);
QString vaccoraAnsiToOem(const QString& text);

// Decodes UTF-8 and validates every sequence (lead and continuation bytes,
// overlong forms, surrogates, the range up to U+10FFFF). The longest valid
// beginning of a broken sequence, or a byte that starts none, becomes one
// U+FFFD; the byte that broke a sequence is read again, so a separator,
// quote or line break is never swallowed. Returns the number of
// replacements (0: the bytes were valid UTF-8).
qsizetype vaccoraDecodeUtf8Line(const char* bytes, qsizetype n, QString& out);

// The same rule from UTF-8 to UTF-8: `out` is valid UTF-8 with EF BF BD for
// every broken sequence; the offset in `out` of each replacement is added to
// `replacedAt` when given. Returns the number of replacements.
qsizetype vaccoraRepairUtf8(QByteArrayView bytes, QByteArray& out, std::vector<qsizetype>* replacedAt = nullptr);

// Decoder of one code page for many short texts (the fields of a table, the
// values of a document): single-byte pages through a 256-entry table built
// once, UTF-8 through vaccoraDecodeUtf8Line, multi-byte pages through iconv.
// A byte a page does not define becomes U+FFFD.
class TCodePageDecoder {
public:
    // codePage cpUtf8 is UTF-8; 0 takes the bytes as Latin-1.
    explicit TCodePageDecoder(int codePage = 0);
    ~TCodePageDecoder();
    TCodePageDecoder(const TCodePageDecoder&) = delete;
    TCodePageDecoder& operator=(const TCodePageDecoder&) = delete;

    int CodePage() const { return m_codePage; }
    // False when this system cannot decode the code page (no iconv table).
    bool Valid() const { return m_valid; }
    QString Decode(QByteArrayView bytes) const;
    // Returns the number of broken UTF-8 sequences replaced (always 0 for
    // the other code pages).
    qsizetype DecodeInto(QByteArrayView bytes, QString& out) const;

private:
    enum class Mode { Latin1, Table, Utf8, Iconv };
    int m_codePage;
    bool m_valid = true;
    Mode m_mode = Mode::Latin1;
    std::array<char16_t, 256> m_table {};
    void* m_iconv = nullptr;  // iconv_t for multi-byte code pages
};
