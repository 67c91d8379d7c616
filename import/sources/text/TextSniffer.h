// Guesses how a text import file is to be read, from its bytes and the
// first records: the encoding, the delimiter and quote, whether the first
// record holds field names, the decimal separator and the short date format
// its values use, and, for fixed-width files, the column breaks. The result
// is a proposal the wizard and the command line start from; every value in
// it stays the user's to change.
//
// How it decides:
// - Encoding: a byte-order mark names it; otherwise a file that is valid
//   UTF-8 throughout (plain ASCII included) is UTF-8; otherwise the desktop's
//   code page (ctWinDefined).
// - Delimiter and quote: every pair of a candidate delimiter (";", ",", TAB,
//   "|") and quote (double quote, apostrophe) splits the sample; the pair
//   wins whose modal field count (at least 2) holds for the most records,
//   then whose fields read as numbers or dates most often, then with more
//   fields, then the earlier candidate. SPACE is tried only when no other
//   delimiter splits the records.
// - Header: the first record holds names when, in some column whose other
//   values are all numbers or dates, its value is neither, and none of its
//   values is empty.
// - Decimal separator: values with one "." or "," followed by other than
//   exactly three digits vote for that character; a value holding both
//   votes for the later one. Values like "1,234" decide nothing.
// - Date format: the columns whose values have three numbers separated by
//   one of ". / -" are read with each of vaccoraSniffDateFormats()
//   (import/common/FormatChoices.h); the first
//   format that reads every such value wins, the desktop's own format first
//   when it is among those that do.
// - Fixed-width breaks: a column is a run of character positions that hold
//   a non-blank character in some line of the sample (tabs expanded);
//   positions blank in every line separate columns.
#pragma once

#include "import/common/FormatChoices.h"
#include "import/common/ImportEncoding.h"
#include "import/common/ImportFormats.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// One fixed-width column: start (counted from 0 on the tab-expanded line)
// and length, as the "start;length" map locators of the text source read.
struct TTextColumnBreak {
    int Start = 0;
    int Length = 0;
    bool operator==(const TTextColumnBreak&) const = default;
};

struct TTextSniff {
    TCharsetType Encoding = ctWinDefined;
    bool ByteOrderMark = false;

    // Delimited reading: Delimiter is QChar(0) when no candidate splits the
    // records into at least two fields (the file then reads as one column,
    // or as fixed width).
    QChar Delimiter;
    QChar Quote = QLatin1Char('"');
    int Columns = 0;  // fields of the modal record (delimited) or column runs (fixed width)

    // The first record holds field names (delimited: its fields; fixed
    // width: its text cut at the breaks, trimmed).
    bool Header = false;
    QStringList Names;

    // The desktop's formats with what the sample showed put in:
    // DecimalSeparator (and a ThousandSeparator that no longer clashes with
    // it), ShortDateFormat and DateSeparator.
    TImportFormats Formats;
    bool DecimalDetected = false;  // the values decided the decimal separator
    bool DateDetected = false;  // the values decided the date format

    std::vector<TTextColumnBreak> FixedColumns;

    // Lines to skip so that the first imported record is the first after the
    // names (the blank lines before them included); 0 without a header.
    int SkipLines = 0;

    int SampleRecords = 0;  // records looked at (at most vaccoraSniffSampleLimit)
};

// Records (lines) of the sample.
constexpr int vaccoraSniffSampleLimit = 1000;

// Sniffs a file. `fixedWidth`: the file is read as fixed-width text (the
// delimiter is still reported, the header and names come from the breaks).
// Throws ETextFileError when the file cannot be read.
TTextSniff vaccoraSniffTextFile(const QString& path, const TImportFormats& desktop, bool fixedWidth = false);
// The same over bytes in memory (the whole file).
TTextSniff vaccoraSniffTextBytes(const QByteArray& bytes, const TImportFormats& desktop, bool fixedWidth = false);

// Whether bytes are valid UTF-8 (strict: no overlong forms, surrogates or
// values above U+10FFFF).
bool vaccoraIsValidUtf8(const QByteArray& bytes);
