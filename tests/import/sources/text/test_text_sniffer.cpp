// What the sniffer proposes for small files laid out as people send them:
// each row of the table is what a person would choose in the wizard.
#include "import/sources/text/TextSniffer.h"

#include <gtest/gtest.h>

#include <QByteArray>

void PrintTo(const TTextColumnBreak& b, std::ostream* os) { *os << b.Start << ";" << b.Length; }

namespace {

QString fixture(const char* name) { return QStringLiteral(VACCORA_SNIFF_FIXTURES "/") + QLatin1String(name); }

TImportFormats systemFormats() { return TImportFormats(); }  // "." and M/d/yyyy

struct TSniffCase {
    const char* file;
    bool fixedWidth;
    TImportFormats desktop;
    TCharsetType encoding;
    bool mark;
    QChar delimiter, quote;
    bool header;
    QStringList names;
    int skipLines;
    QChar decimal;
    QString dateFormat;
    QChar dateSeparator;
};

TEST(TextSniffer, ProposesWhatAPersonWouldChoose)
{
    const QChar none;
    const std::vector<TSniffCase> cases = {
        {"semicolon_bom.csv",
         false,
         systemFormats(),
         ctUtf8,
         true,
         u';',
         u'"',
         true,
         {"FARMA", "DATUM", "LAKTACE", "DOJIVOST", "TUK", "BÍLKOVINA", "SB", "Dojnice", "Laktace den"},
         1,
         u',',
         "d.M.yyyy",
         u'.'},
        {"apostrophe_cp1250.csv",
         false,
         systemFormats(),
         ctWinDefined,
         false,
         u',',
         u'\'',
         true,
         {"Farma", "Jméno", "Datum", "Dojivost", "SB"},
         1,
         u'.',
         "d.M.yyyy",
         u'.'},
        {"tab_iso.csv",
         false,
         TImportFormats::ProgramDefaults(),
         ctUtf8,
         false,
         u'\t',
         u'"',
         false,
         {},
         0,
         u'.',
         "yyyy-MM-dd",
         u'-'},
        // day and month cannot be told apart: the desktop's own order stands
        {"slash_dates.csv",
         false,
         systemFormats(),
         ctUtf8,
         false,
         u',',
         u'"',
         true,
         {"FARMA", "DATUM", "SB"},
         1,
         none,
         "M/d/yyyy",
         u'/'},
        // ... or, when the desktop's format does not read them, the first that does
        {"slash_dates.csv",
         false,
         TImportFormats::ProgramDefaults(),
         ctUtf8,
         false,
         u',',
         u'"',
         true,
         {"FARMA", "DATUM", "SB"},
         1,
         none,
         "d/M/yyyy",
         u'/'},
        {"fixed_header.txt",
         true,
         systemFormats(),
         ctUtf8,
         false,
         none,
         u'"',
         true,
         {"FARMA", "DATUM", "DOJNICE", "DOJIVOST", "SB", "POZNÁMKA"},
         2,
         u',',
         "d.M.yyyy",
         u'.'},
    };
    for (const TSniffCase& c : cases) {
        SCOPED_TRACE(c.file);
        const TTextSniff s = vaccoraSniffTextFile(fixture(c.file), c.desktop, c.fixedWidth);
        EXPECT_EQ(s.Encoding, c.encoding);
        EXPECT_EQ(s.ByteOrderMark, c.mark);
        if (!c.fixedWidth) {
            EXPECT_EQ(s.Delimiter, c.delimiter);
            EXPECT_EQ(s.Quote, c.quote);
        }
        EXPECT_EQ(s.Header, c.header);
        EXPECT_EQ(s.Names, c.names);
        EXPECT_EQ(s.SkipLines, c.skipLines);
        EXPECT_EQ(s.DecimalDetected, !c.decimal.isNull());
        EXPECT_EQ(s.Formats.DecimalSeparator, c.decimal.isNull() ? c.desktop.DecimalSeparator : c.decimal);
        EXPECT_NE(s.Formats.ThousandSeparator, s.Formats.DecimalSeparator);
        EXPECT_TRUE(s.DateDetected);
        EXPECT_EQ(s.Formats.ShortDateFormat, c.dateFormat);
        EXPECT_EQ(s.Formats.DateSeparator, c.dateSeparator);
    }
}

TEST(TextSniffer, FixedWidthColumnsAreTheRunsBetweenBlankPositions)
{
    const TTextSniff s = vaccoraSniffTextFile(fixture("fixed_header.txt"), systemFormats(), true);
    // FARMA, DATUM, DOJNICE, DOJIVOST (the name wider than the values), SB, POZNÁMKA
    const std::vector<TTextColumnBreak> expected = {{0, 5}, {7, 10}, {19, 11}, {32, 8}, {43, 3}, {48, 8}};
    EXPECT_EQ(s.FixedColumns, expected);
    EXPECT_EQ(s.Columns, 6);
}

// Encoding from the bytes: marks, valid UTF-8, anything else the desktop's.
TEST(TextSniffer, Encoding)
{
    struct {
        QByteArray bytes;
        TCharsetType encoding;
        bool mark;
    } cases[] = {
        {QByteArray("a;b\r\n1;2\r\n"), ctUtf8, false},
        {QByteArray("\xef\xbb\xbf"
                    "a;b\n"),
         ctUtf8, true},
        {QByteArray("\xff\xfe"
                    "a\0;\0b\0\n\0",
                    10),
         ctUtf16, true},
        {QByteArray("\xfe\xff"
                    "\0a\0;\0b\0\n",
                    10),
         ctUtf16, true},
        {QByteArray("a;\xc5\xa0\xc3\xa1rka\n"), ctUtf8, false},  // Šárka in UTF-8
        {QByteArray("a;\x8a\xe1rka\n"), ctWinDefined, false},  // Šárka in cp1250
        {QByteArray("a;\xc0\xafx\n"), ctWinDefined, false},  // an overlong form
        {QByteArray("a;\xed\xa0\x80x\n"), ctWinDefined, false},  // a surrogate
        {QByteArray("a;\xc5"), ctWinDefined, false},  // cut at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const TTextSniff s = vaccoraSniffTextBytes(c.bytes, systemFormats());
        EXPECT_EQ(s.Encoding, c.encoding);
        EXPECT_EQ(s.ByteOrderMark, c.mark);
    }
}

// Decimal separators and where the values do not tell.
TEST(TextSniffer, DecimalSeparator)
{
    struct {
        const char* text;
        QChar decimal;  // null: not decided
    } cases[] = {
        {"A;B\nx;26,5\ny;3,25\n", u','},        {"A,B\nx,26.5\ny,3.25\n", u'.'},
        {"A;B\nx;1.234,5\ny;2.000,25\n", u','},  // grouping by dots
        {"A;B\nx;1,234\ny;2,000\n", QChar()},  // thousands or decimals: not told
        {"A;B\nx;12\ny;7\n", QChar()},  // whole numbers
        {"A;B\nx;1,5\ny;2.5\nz;3,5\n", u','},  // the majority
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TTextSniff s = vaccoraSniffTextBytes(QByteArray(c.text), TImportFormats::ProgramDefaults());
        EXPECT_EQ(s.DecimalDetected, !c.decimal.isNull());
        if (!c.decimal.isNull()) {
            EXPECT_EQ(s.Formats.DecimalSeparator, c.decimal);
        }
    }
}

TEST(TextSniffer, HeaderAndDelimiterEdgeCases)
{
    struct {
        const char* text;
        QChar delimiter;
        bool header;
    } cases[] = {
        // a decimal comma in every row does not make the comma the delimiter
        {"1;2,5;3\n4;5,5;6\n7;8,5;9\n", u';', false},
        // names only where every column is text: no evidence of a header
        {"a;b\nc;d\n", u';', false},
        // an empty name: not a header
        {"FARMA;;SB\n3;1;2\n4;1;5\n", u';', false},
        // a quoted delimiter inside a name
        {"\"FARMA;X\";SB\n3;1\n4;2\n", u';', true},
        // nothing splits: no delimiter proposed
        {"one\ntwo\n", QChar(), false},
        // words separated by single blanks only
        {"FARMA SB\n3 120\n4 130\n", u' ', true},
        {"", QChar(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TTextSniff s = vaccoraSniffTextBytes(QByteArray(c.text), systemFormats());
        EXPECT_EQ(s.Delimiter, c.delimiter);
        EXPECT_EQ(s.Header, c.header);
    }
}

// The sample stops after its limit of records: a later row never counts,
// and a sample cut inside the file is cut after a whole line.
TEST(TextSniffer, SampleIsTheFirstThousandRecords)
{
    QByteArray text("FARMA;DATUM\n");
    for (int i = 0; i < 1500; ++i) text += "3;1.2.2024\n";
    text += "x;2024-02-01\n";  // beyond the sample: does not spoil the date format
    const TTextSniff s = vaccoraSniffTextBytes(text, systemFormats());
    EXPECT_EQ(s.SampleRecords, vaccoraSniffSampleLimit);
    EXPECT_EQ(s.Formats.ShortDateFormat, QStringLiteral("d.M.yyyy"));
    EXPECT_TRUE(s.Header);
}

}  // namespace
