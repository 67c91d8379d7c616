/*
 * Guesses how a text file is encoded and laid out from a sample of it. readSample takes up to a
 * limit of lines or bytes, and checks a longer stretch for valid UTF-8. sniffSample finds the mark
 * and encoding, then reads the sample as records for each delimiter and quote and keeps the
 * best-scoring pair. It decides from column types whether the first row holds names, and votes on
 * the decimal separator and date format. Fixed-width columns are runs of positions that hold text
 * on some line. The sample always passes through TTextLineReader and TTextRecordReader, so it
 * splits into records as the import does.
 */
#include "import/sources/text/TextSniffer.h"

#include "import/common/DateNumberText.h"
#include "import/common/ImportText.h"
#include "import/sources/text/TextLineReader.h"
#include "import/sources/text/TextRecords.h"

#include <QFile>

#include <algorithm>
#include <map>

namespace {

// Bytes read for the sample at most, and bytes checked for UTF-8 at most
// (beyond that the reader still reports every broken sequence row by row).
constexpr qsizetype kSampleBytes = qsizetype(8) << 20;
constexpr qint64 kUtf8CheckBytes = qint64(64) << 20;

// Incremental UTF-8 check whose state lasts across Feed calls, so a sequence may span chunks.
// m_need counts continuation bytes still due, and m_lo and m_hi bound only the next one: after E0
// it must be A0..BF, then the bounds return to 80..BF. Once a byte fails, m_ok stays false and
// later bytes are skipped.
class TUtf8Check {
public:
    bool Feed(const char* bytes, qsizetype n)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes);
        for (qsizetype i = 0; i < n && m_ok; ++i) {
            const unsigned c = p[i];
            if (m_need > 0) {
                if (c < m_lo || c > m_hi) m_ok = false;
                m_lo = 0x80, m_hi = 0xBF, --m_need;
            } else if (c < 0x80) {
            } else if (c >= 0xC2 && c <= 0xDF) {
                m_need = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                m_need = 2;
                if (c == 0xE0) m_lo = 0xA0;  // overlong
                if (c == 0xED) m_hi = 0x9F;  // surrogates
            } else if (c >= 0xF0 && c <= 0xF4) {
                m_need = 3;
                if (c == 0xF0) m_lo = 0x90;  // overlong
                if (c == 0xF4) m_hi = 0x8F;  // above U+10FFFF
            } else {
                m_ok = false;
            }
        }
        return m_ok;
    }
    // Valid also needs no sequence left open at the end; ValidSoFar accepts input cut inside a
    // sequence, as a chunk edge or the check limit may leave it.
    bool Valid() const { return m_ok && m_need == 0; }
    bool ValidSoFar() const { return m_ok; }

private:
    bool m_ok = true;
    int m_need = 0;
    unsigned m_lo = 0x80, m_hi = 0xBF;
};

enum class TCell { Empty, Integer, Decimal, Date, Text };

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool allDigits(QStringView s)
{
    for (QChar c : s)
        if (!isDigit(c)) return false;
    return !s.isEmpty();
}

// Three groups of 1 to 4 digits joined by one of ". / -" (the same twice),
// then the end or a blank and a time.
bool looksLikeDate(QStringView s)
{
    // Only the shape is checked: "31.12.2024 10:00" and "2024-1-5" pass, "1.2/3" fails on mixed
    // separators, and "99.99.99" passes.
    qsizetype i = 0;
    QChar sep;
    for (int group = 0; group < 3; ++group) {
        const qsizetype from = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == from || i - from > 4) return false;
        if (group < 2) {
            if (i >= s.size()) return false;
            const QChar c = s[i];
            if (c != u'.' && c != u'/' && c != u'-') return false;
            if (group == 0)
                sep = c;
            else if (c != sep)
                return false;
            ++i;
        }
    }
    return i == s.size() || s[i] == u' ';
}

// A number's text; `vote` gets the character it shows to be the decimal
// separator, or stays null when the text does not tell ("1,234", "17").
TCell classifyNumber(QStringView s, QChar& vote)
{
    // A leading sign is dropped, so "-17" is an Integer. The last '.' or ',' is the candidate
    // decimal mark, and everything after it must be digits.
    if (!s.isEmpty() && (s[0] == u'-' || s[0] == u'+')) s = s.mid(1);
    if (allDigits(s)) return TCell::Integer;
    const qsizetype dot = s.count(u'.'), comma = s.count(u',');
    if (dot + comma == 0) return TCell::Text;
    const qsizetype last = std::max(s.lastIndexOf(u'.'), s.lastIndexOf(u','));
    const QChar sep = s[last];
    const QStringView after = s.mid(last + 1), before = s.left(last);
    if (!allDigits(after)) return TCell::Text;
    // the part before: digits, possibly grouped by blanks or the other mark
    const QChar other = sep == u'.' ? QChar(u',') : QChar(u'.');
    bool grouped = false;
    for (QChar c : before) {
        if (isDigit(c)) continue;
        if (c == other || c == u' ' || c == QChar(0xA0)) {
            grouped = true;
            continue;
        }
        return TCell::Text;
    }
    if (grouped)
        vote = sep;  // "1.234,5", "1 234.5": the last mark is the decimal one
    else if (!(after.size() == 3 && !before.isEmpty() && before.size() <= 3))
        vote = sep;
    return TCell::Decimal;
}

TCell classify(QStringView raw, QChar* vote = nullptr)
{
    const QStringView s = vaccoraTrimBlank(raw);
    if (s.isEmpty()) return TCell::Empty;
    // Dates are tested before numbers, since "1.2.3" would otherwise be weighed as a number; a
    // date leaves the vote untouched.
    if (looksLikeDate(s)) return TCell::Date;
    QChar v;
    const TCell c = classifyNumber(s, v);
    if (vote) *vote = v;
    return c;
}

bool typed(TCell c) { return c == TCell::Integer || c == TCell::Decimal || c == TCell::Date; }

// The type of a column from its values: the common type of the non-empty
// ones (integers count as numbers beside decimals), Text when they differ.
struct TColumnType {
    TCell type = TCell::Empty;
    // Example: Integer then Decimal gives Decimal, Integer then Date gives Text, and a Text column
    // stays Text; empty cells change nothing.
    void Add(TCell c)
    {
        if (c == TCell::Empty || type == TCell::Text) return;
        if (type == TCell::Empty)
            type = c;
        else if ((type == TCell::Integer && c == TCell::Decimal) || (type == TCell::Decimal && c == TCell::Integer))
            type = TCell::Decimal;
        else if (type != c)
            type = TCell::Text;
    }
};

struct TSample {
    QByteArray bytes;
    bool cut = false;  // the file goes on after the sample
    bool utf8 = false;  // no mark and valid UTF-8 throughout
};

// Cuts a sample that stops inside the file after its last whole line.
void cutAtLineEnd(QByteArray& bytes, TTextByteOrderMark mark)
{
    int unit = 1, markLen = 0;
    bool bigEndian = false;
    switch (mark) {
    case TTextByteOrderMark::None:
        break;
    case TTextByteOrderMark::Utf8:
        markLen = 3;
        break;
    case TTextByteOrderMark::Utf16LE:
        unit = 2, markLen = 2;
        break;
    case TTextByteOrderMark::Utf16BE:
        unit = 2, markLen = 2, bigEndian = true;
        break;
    case TTextByteOrderMark::Utf32LE:
        unit = 4, markLen = 4;
        break;
    case TTextByteOrderMark::Utf32BE:
        unit = 4, markLen = 4, bigEndian = true;
        break;
    }
    // Looks back for the last LF byte at a unit's low-byte position after the mark: the unit's
    // first byte in little-endian, its last in big-endian. In UTF-16LE, an LF at offset 6 meets
    // (6-2)%2==0, so the sample is cut to 8 bytes. Without such a byte the sample is kept whole.
    for (qsizetype i = bytes.size() - 1; i >= markLen; --i) {
        if (bytes[i] != '\n' || (i - markLen) % unit != (bigEndian ? unit - 1 : 0)) continue;
        bytes.truncate(bigEndian ? i + 1 : i + unit);
        return;
    }
}

qsizetype countNewlines(const char* p, qsizetype n) { return std::count(p, p + n, '\n'); }

TSample readSample(const QString& path)
{
    {
        // Opening through the line reader raises the same errors the import would for a missing,
        // locked or non-regular file; the probe closes at the end of the block.
        TTextLineReader probe;  // the text source's own open errors
        probe.Open(path);
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ETextFileError(QStringLiteral("Cannot open file \"%1\": %2").arg(path, f.errorString()));
    TSample s;
    TUtf8Check utf8;
    qint64 checked = 0;
    qsizetype lines = 0;
    // Reads 64 KiB chunks. The sample takes whole chunks until it holds more than the sample limit
    // plus one newlines, or reaches 8 MiB. The UTF-8 check goes on to 64 MiB or the first invalid
    // byte, and reading stops once both are done.
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    bool sampleDone = false;
    for (;;) {
        const qint64 n = f.read(chunk.data(), chunk.size());
        if (n < 0) throw ETextFileError(QStringLiteral("Cannot read file \"%1\": %2").arg(path, f.errorString()));
        if (n == 0) break;
        if (!sampleDone) {
            s.bytes.append(chunk.constData(), n);
            lines += countNewlines(chunk.constData(), n);
            sampleDone = lines > vaccoraSniffSampleLimit + 1 || s.bytes.size() >= kSampleBytes;
        }
        if (utf8.ValidSoFar() && checked < kUtf8CheckBytes) {
            utf8.Feed(chunk.constData(), n);
            checked += n;
        }
        if (sampleDone && (!utf8.ValidSoFar() || checked >= kUtf8CheckBytes)) break;
    }
    // cut tells sniffSample to drop the partial last line. When the check stopped at its limit, a
    // sequence cut by that limit still counts as valid.
    s.cut = !f.atEnd();
    s.utf8 = checked >= kUtf8CheckBytes ? utf8.ValidSoFar() : utf8.Valid();
    return s;
}

struct TDialect {
    QChar delimiter, quote;
};

// Records of the sample read as the text source reads them.
std::vector<QString> readRecords(const QByteArray& sample, int codePage, char comma, char quote)
{
    TTextLineReader lines;
    // The code page is set before OpenBuffer, so the reader does not fall back to the system page.
    lines.SetCodePage(codePage);
    lines.OpenBuffer(sample);
    TTextRecordReader reader(lines, comma, quote);
    std::vector<QString> records;
    QString record;
    while ((int)records.size() < vaccoraSniffSampleLimit && reader.ReadRecord(record)) records.push_back(record);
    return records;
}

std::vector<QString> readLines(const QByteArray& sample, int codePage)
{
    TTextLineReader reader;
    reader.SetCodePage(codePage);
    reader.OpenBuffer(sample);
    std::vector<QString> lines;
    QString line;
    while ((int)lines.size() < vaccoraSniffSampleLimit && reader.ReadLine(line))
        lines.push_back(vaccoraExpandTabs(line));
    return lines;
}

bool blank(const QString& s) { return vaccoraTrimBlank(s).isEmpty(); }

struct TScore {
    int consistent = 0;  // records with the modal field count
    int typedCells = 0;  // fields that read as numbers or dates
    int columns = 0;  // the modal field count
    int quoted = 0;  // fields the quote encloses
    // Compared in order: consistent records, typed fields, columns, then quoted fields. An equal
    // score is not greater, so the dialect tried earlier wins a tie.
    bool operator>(const TScore& o) const
    {
        if (consistent != o.consistent) return consistent > o.consistent;
        if (typedCells != o.typedCells) return typedCells > o.typedCells;
        if (columns != o.columns) return columns > o.columns;
        return quoted > o.quoted;
    }
};

TScore scoreDialect(const std::vector<QString>& records, char comma, char quote)
{
    TScore score;
    std::map<int, int> counts;
    TTextFields fields;
    for (const QString& r : records) {
        // Blank records add nothing, neither to field counts nor to types.
        if (blank(r)) continue;
        vaccoraSplitTextRecord(r, comma, quote, fields);
        ++counts[fields.Count()];
        for (int i = 0; i < fields.Count(); ++i)
            if (typed(classify(fields.Field(i)))) ++score.typedCells;
        // fields that open with the quote in the raw text
        const QChar q = QLatin1Char(quote), c = QLatin1Char(comma);
        // Counts quote characters at the start of the record or right after a separator, except in
        // the last position, which tells " from ' apart when both split the records alike.
        for (qsizetype i = 0; i + 1 < r.size(); ++i)
            if (r[i] == q && (i == 0 || r[i - 1] == c)) ++score.quoted;
    }
    // Picks the field count most records share, and the larger count on a tie: counts {1: 10, 3:
    // 10} give consistent 10 and columns 3.
    for (const auto& [n, k] : counts)
        if (k > score.consistent || (k == score.consistent && n > score.columns))
            score.consistent = k, score.columns = n;
    return score;
}

// Runs of positions that hold a non-blank character in some line.
std::vector<TTextColumnBreak> columnRuns(const std::vector<QString>& lines, size_t from)
{
    std::vector<bool> used;
    for (size_t l = from; l < lines.size(); ++l) {
        const QString& s = lines[l];
        if (size_t(s.size()) > used.size()) used.resize(size_t(s.size()), false);
        for (qsizetype i = 0; i < s.size(); ++i)
            if (s[i].unicode() > 32) used[size_t(i)] = true;
    }
    std::vector<TTextColumnBreak> runs;
    for (size_t i = 0; i < used.size();) {
        if (!used[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < used.size() && used[j]) ++j;
        runs.push_back({int(i), int(j - i)});
        i = j;
    }
    return runs;
}

QStringList cut(const QString& line, const std::vector<TTextColumnBreak>& runs)
{
    QStringList out;
    for (const TTextColumnBreak& r : runs)
        out << vaccoraTrimBlank(QStringView(line).mid(std::min<qsizetype>(r.Start, line.size()), r.Length)).toString();
    return out;
}

// Whether the first row holds names: none of them is empty, and in some
// column whose other values are numbers or dates, its value is neither.
bool headerRow(const QStringList& first, const std::vector<TColumnType>& body)
{
    // Example: a first row "Name;Amount" over Text and Decimal columns is a header, because
    // "Amount" is Text where the values are numbers. An all-text row over text columns is not a
    // header, nor is a row with an empty name.
    if (first.isEmpty()) return false;
    bool differs = false;
    for (qsizetype c = 0; c < first.size(); ++c) {
        const TCell own = classify(first[c]);
        if (own == TCell::Empty) return false;
        if (size_t(c) < body.size() && typed(body[size_t(c)].type) && own == TCell::Text) differs = true;
    }
    return differs;
}

void detectFormats(TTextSniff& sniff, const std::vector<QStringList>& body)
{
    // Every decimal value whose text shows its mark casts a vote. The mark with more votes wins,
    // and a tie goes to '.'. Date-shaped values are gathered to test the date formats.
    int votes[2] = {0, 0};  // '.', ','
    QStringList dates;
    for (const QStringList& row : body) {
        for (const QString& v : row) {
            QChar vote;
            const TCell c = classify(v, &vote);
            if (c == TCell::Date)
                dates << vaccoraTrimBlank(v).toString();
            else if (c == TCell::Decimal && !vote.isNull())
                ++votes[vote == u',' ? 1 : 0];
        }
    }
    TImportFormats& f = sniff.Formats;
    if (votes[0] + votes[1] > 0) {
        f = vaccoraWithDecimalSeparator(f, votes[1] > votes[0] ? QChar(u',') : QChar(u'.'));
        sniff.DecimalDetected = true;
    }
    if (dates.isEmpty()) return;
    const std::vector<TSniffDateFormat>& choices = vaccoraSniffDateFormats();
    int best = -1, bestCount = 0;
    bool desktopReadsAll = false;
    // k = -1 tries the formats as they stand; when they read every date, nothing else is tried.
    // Otherwise the first candidate that reads the most dates wins.
    for (int k = -1; k < int(choices.size()); ++k) {
        const TImportFormats probe = k < 0 ? f : vaccoraWithDateFormat(f, choices[size_t(k)]);
        int read = 0;
        for (const QString& d : dates) {
            double v;
            read += vaccoraTryStrToDateTime(d, probe, v) ? 1 : 0;
        }
        if (k < 0) {
            desktopReadsAll = read == dates.size();
            if (desktopReadsAll) break;
        } else if (read > bestCount) {
            best = k, bestCount = read;
        }
    }
    // DateDetected only says that date-shaped values were seen, not that any format reads them.
    sniff.DateDetected = true;
    if (desktopReadsAll || best < 0) return;  // the desktop's format stands (also when nothing reads them)
    f = vaccoraWithDateFormat(f, choices[size_t(best)]);
}

std::vector<TColumnType> columnTypes(const std::vector<QStringList>& body)
{
    std::vector<TColumnType> types;
    for (const QStringList& row : body) {
        // The list grows to the widest row; a shorter row leaves the later columns as they are.
        if (types.size() < size_t(row.size())) types.resize(size_t(row.size()));
        for (qsizetype c = 0; c < row.size(); ++c) types[size_t(c)].Add(classify(row[c]));
    }
    return types;
}

TTextSniff sniffSample(const TSample& sample, const TImportFormats& desktop, bool fixedWidth)
{
    TTextSniff sniff;
    sniff.Formats = desktop;
    QByteArray bytes = sample.bytes;
    TTextByteOrderMark mark;
    {
        TTextLineReader probe;
        // Four bytes are enough to find any mark.
        probe.OpenBuffer(bytes.left(4));
        mark = probe.Mark();
    }
    // A sample that stops inside the file loses its partial last line, so that line is not scored
    // as a short record.
    if (sample.cut) cutAtLineEnd(bytes, mark);
    switch (mark) {
    case TTextByteOrderMark::Utf8:
        sniff.Encoding = ctUtf8;
        break;
    case TTextByteOrderMark::Utf16LE:
    case TTextByteOrderMark::Utf16BE:
        sniff.Encoding = ctUtf16;
        break;
    case TTextByteOrderMark::Utf32LE:
    case TTextByteOrderMark::Utf32BE:
        sniff.Encoding = ctUtf32;
        break;
    case TTextByteOrderMark::None:
        sniff.Encoding = sample.utf8 ? ctUtf8 : ctWinDefined;
        break;
    }
    sniff.ByteOrderMark = mark != TTextByteOrderMark::None;
    // Falls back to code page 1252 when the encoding has no code page, or when this system has no
    // iconv name for it, so the readers below can decode the sample.
    int codePage = vaccoraCharsetCodePage(sniff.Encoding);
    if (codePage == 0 ||
        (codePage != cpUtf8 && codePage != cpUtf16 && codePage != cpUtf32 && !vaccoraCodePageIconvName(codePage)))
        codePage = 1252;

    // Delimiter and quote.
    static const char kDelimiters[] = {';', ',', '\t', '|', ' '};
    static const char kQuotes[] = {'"', '\''};
    TScore best;
    char bestComma = 0, bestQuote = '"';
    std::vector<QString> bestRecords;
    for (char comma : kDelimiters) {
        // Candidates are tried in the order ; , TAB | SPACE, with " before '. A pair counts only
        // when its modal field count is at least 2, and a later pair replaces the best only with a
        // strictly greater score.
        if (comma == ' ' && bestComma != 0) break;  // SPACE only when nothing else splits the records
        for (char quote : kQuotes) {
            std::vector<QString> records = readRecords(bytes, codePage, comma, quote);
            const TScore s = scoreDialect(records, comma, quote);
            if (s.columns >= 2 && (bestComma == 0 || s > best)) {
                best = s, bestComma = comma, bestQuote = quote;
                bestRecords = std::move(records);
            }
        }
    }
    if (bestComma != 0) {
        sniff.Delimiter = QLatin1Char(bestComma);
        sniff.Quote = QLatin1Char(bestQuote);
    }

    if (!fixedWidth && bestComma != 0) {
        sniff.Columns = best.columns;
        sniff.SampleRecords = int(bestRecords.size());
        // The first non-blank record is the header candidate. The non-blank records after it give
        // the column types, and the candidate joins them for format detection when it is no
        // header.
        size_t first = 0;
        while (first < bestRecords.size() && blank(bestRecords[first])) ++first;
        std::vector<QStringList> rows;
        for (size_t i = first + 1; i < bestRecords.size(); ++i)
            if (!blank(bestRecords[i])) rows.push_back(vaccoraSplitTextRecord(bestRecords[i], bestComma, bestQuote));
        QStringList names;
        if (first < bestRecords.size())
            for (const QString& n : vaccoraSplitTextRecord(bestRecords[first], bestComma, bestQuote))
                names << vaccoraTrimBlank(n).toString();
        sniff.Header = headerRow(names, columnTypes(rows));
        if (sniff.Header) {
            sniff.Names = names;
            // SkipLines counts the blank records before the names plus the names' own record.
            sniff.SkipLines = int(first + 1);
        } else if (first < bestRecords.size()) {
            rows.insert(rows.begin(), vaccoraSplitTextRecord(bestRecords[first], bestComma, bestQuote));
        }
        detectFormats(sniff, rows);
    }

    const std::vector<QString> lines = readLines(bytes, codePage);
    size_t first = 0;
    while (first < lines.size() && blank(lines[first])) ++first;
    // Runs over all lines from the first non-blank one; they become the columns when fixed width
    // was asked for or no delimiter split the records.
    const std::vector<TTextColumnBreak> all = columnRuns(lines, first);
    if (fixedWidth || bestComma == 0) {
        sniff.FixedColumns = all;
    }
    if (!fixedWidth) return sniff;

    // Fixed width: is the first line a header over the columns of the rest?
    sniff.SampleRecords = int(lines.size());
    // Runs of the body alone, so that a header wider than its values cannot widen or join them.
    const std::vector<TTextColumnBreak> bodyRuns = columnRuns(lines, first + 1);
    std::vector<QStringList> rows;
    for (size_t i = first + 1; i < lines.size(); ++i)
        if (!blank(lines[i])) rows.push_back(cut(lines[i], bodyRuns));
    const bool header = first < lines.size() && headerRow(cut(lines[first], bodyRuns), columnTypes(rows));
    if (header) {
        // names wider than their values may join two columns: then the
        // columns of the values stand
        sniff.FixedColumns = all.size() == bodyRuns.size() ? all : bodyRuns;
        sniff.Header = true;
        sniff.Names = cut(lines[first], sniff.FixedColumns);
        sniff.SkipLines = int(first + 1);
    }
    rows.clear();
    // Formats are detected on the final columns, and the first line takes part only when it is not
    // a header.
    for (size_t i = header ? first + 1 : first; i < lines.size(); ++i)
        if (!blank(lines[i])) rows.push_back(cut(lines[i], sniff.FixedColumns));
    sniff.Columns = int(sniff.FixedColumns.size());
    detectFormats(sniff, rows);
    return sniff;
}

}  // namespace

bool vaccoraIsValidUtf8(const QByteArray& bytes)
{
    TUtf8Check check;
    check.Feed(bytes.constData(), bytes.size());
    return check.Valid();
}

TTextSniff vaccoraSniffTextFile(const QString& path, const TImportFormats& desktop, bool fixedWidth)
{
    return sniffSample(readSample(path), desktop, fixedWidth);
}

TTextSniff vaccoraSniffTextBytes(const QByteArray& bytes, const TImportFormats& desktop, bool fixedWidth)
{
    TSample s;
    // Same limits as for a file: at most 8 MiB sampled and 64 MiB checked for UTF-8; cut marks
    // bytes beyond the sample.
    s.bytes = bytes.left(kSampleBytes);
    s.cut = s.bytes.size() < bytes.size();
    TUtf8Check utf8;
    utf8.Feed(bytes.constData(), std::min<qsizetype>(bytes.size(), kUtf8CheckBytes));
    s.utf8 = bytes.size() > kUtf8CheckBytes ? utf8.ValidSoFar() : utf8.Valid();
    return sniffSample(s, desktop, fixedWidth);
}
