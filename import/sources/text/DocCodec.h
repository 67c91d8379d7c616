// Decoding of 8-bit text of a Windows code page into Unicode for the table
// and document readers. Single-byte code pages decode through a 256-entry
// table built once; UTF-8 through Qt (invalid sequences become U+FFFD);
// multi-byte code pages through iconv.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>

class TByteDecoder {
public:
    // codePage 65001 is UTF-8; 0 takes the bytes as Latin-1.
    explicit TByteDecoder(int codePage = 0);
    ~TByteDecoder();
    TByteDecoder(const TByteDecoder&) = delete;
    TByteDecoder& operator=(const TByteDecoder&) = delete;

    int CodePage() const { return m_codePage; }
    // False when this system cannot decode the code page (no iconv table).
    bool Valid() const { return m_valid; }
    QString Decode(QByteArrayView bytes) const;
    void DecodeInto(QByteArrayView bytes, QString& out) const;

    // iconv name of a Windows code page ("CP1250", "ISO-8859-2", ...).
    static QByteArray IconvName(int codePage);

private:
    enum class Mode { Latin1, Table, Utf8, Iconv };
    int m_codePage;
    bool m_valid = true;
    Mode m_mode = Mode::Latin1;
    std::array<char16_t, 256> m_table{};
    void* m_iconv = nullptr;  // iconv_t for multi-byte code pages
};
