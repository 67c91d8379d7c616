/*
 * Reads an .xlsx workbook from a zip archive into in-memory sheets of cell text. loadFromArchive
 * reads the shared strings, styles, sheet list and relationships first, then walks each sheet's
 * XML with TSheetHandler. TValueWriter turns each cell's raw type, style and value into text:
 * shared strings, booleans, numbers with the run's decimal separator, and dates, times and
 * percentages by style. The text goes into the sheet's Grid. Shared-string cells store a reference
 * into the text pool that the file and its sheets share, not a copy. After a sheet is walked, its
 * merges may be filled from their top-left cells, and then the grid is sized and finished.
 */
#include "import/sources/spreadsheet/XlsxFile.h"

#include "import/common/DateNumberText.h"
#include "import/sources/zipdoc/XmlPartParser.h"
#include "import/sources/zipdoc/XmlPartReader.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

// Largest column and row that parseRef and the sheet walk accept; references beyond them raise
// SzdCellReference.
constexpr int kMaxCol = 16384;
constexpr int kMaxRow = 1048576;
// Merges that start past row or column 255 are not filled, and the others are clipped at 255.
constexpr int kMergeFillLimit = 255;  // rows and columns that take part in filling merges
// Added to every serial number when the workbook counts days in the 1904 system, so 0 reads as
// 1462.
constexpr double kDays1904 = 1462;  // 1 January 1904 on the 1900 day count

// "_xHHHH_" with four capital hex digits naming 0001-001F becomes that
// control character.
void unescapeControls(std::string& s)
{
    // Text without "_x" cannot hold an escape and is left untouched without copying.
    if (s.find("_x") == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape takes seven characters, so the closing '_' at i + 6 must lie inside the
        // string. For example, "_x000D_" gives v = 13.
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            int v = 0;
            bool ok = true;
            for (size_t k = i + 2; k < i + 6; ++k) {
                const char c = s[k];
                if (c >= '0' && c <= '9')
                    v = v * 16 + (c - '0');
                else if (c >= 'A' && c <= 'F')
                    v = v * 16 + (c - 'A' + 10);
                else
                    ok = false;
            }
            // Values above 0x1F, such as "_x0041_", and lowercase hex digits leave the seven
            // characters as written.
            if (ok && v >= 1 && v <= 0x1F) {
                out += char(v);
                // Together with the loop's ++i, this skips all seven characters of the escape.
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    s.swap(out);
}

// Accepts only digits, signs, dots and e/E with at least one digit. The whole text must parse to a
// finite double, so "12abc", "+" and "1e999" give nullopt and "1e5" gives 100000.
std::optional<double> readNumber(std::string_view v)
{
    if (v.empty()) return std::nullopt;
    bool digit = false;
    for (const char c : v) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E')
            return std::nullopt;
    }
    if (!digit) return std::nullopt;
    const char* b = v.data();
    const char* e = b + v.size();
    // std::from_chars does not accept a leading '+', so it is stepped over.
    if (*b == '+') ++b;
    double d = 0;
    const auto r = std::from_chars(b, e, d);
    // The r.ptr check rejects a partial parse such as "1-2", which stops after "1".
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) return std::nullopt;
    return d;
}

// True when a number's text is already the form vaccoraFloatToStr gives its
// value: [-]digits[.digits] without a leading zero in the integer part (but
// "0"), without a trailing zero in the fraction, at most 15 significant
// digits, not "-0", and for a number below 1 not below 0.00001. Such a text
// reads back from its double unchanged (any decimal of at most 15
// significant digits does), so it can stand for the formatted value.
bool isPlainNumberText(std::string_view v)
{
    size_t i = 0;
    // For an empty or lone "-" text, intDigits is 0 and the check below returns false before
    // v[intBegin] is read.
    const bool negative = !v.empty() && v[0] == '-';
    if (negative) ++i;
    const size_t intBegin = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    const size_t intDigits = i - intBegin;
    // Rejects a missing integer part (".5") and a leading zero ("007").
    if (intDigits == 0 || (intDigits > 1 && v[intBegin] == '0')) return false;
    const bool zeroInt = v[intBegin] == '0';
    size_t significant = zeroInt ? 0 : intDigits;
    // An integer alone: "0" passes, "-0" fails, and 16 digits fail.
    if (i == v.size()) return significant <= 15 && !(negative && zeroInt);
    if (v[i] != '.') return false;
    ++i;
    const size_t fracBegin = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    // Rejects "1.", "1.50" and any character after the fraction.
    if (i != v.size() || i == fracBegin || v[i - 1] == '0') return false;
    if (zeroInt) {
        // The fraction ends in a nonzero digit, so this count stops inside it. "0.00001" has 4
        // zeros and passes; "0.000001" has 5 and fails.
        size_t zeros = 0;
        while (v[fracBegin + zeros] == '0') ++zeros;
        if (zeros > 4) return false;
        // Leading zeros after "0." do not count, so "0.0123" has 3 significant digits.
        significant = i - fracBegin - zeros;
    } else {
        significant += i - fracBegin;
    }
    return significant <= 15;
}

void appendUtf8(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), size_t(utf8.size()));
}

// Relationship number of "rId3": the text from the fourth character on.
int relationshipNumber(const QString& id)
{
    bool ok = false;
    // mid(3) drops the first three characters whatever they are, so "rId3" gives 3, "rId-2" gives
    // -2 and "rIdx" gives 0.
    const int n = id.mid(3).toInt(&ok);
    return ok ? n : 0;
}

bool hasAny(const QString& code, std::initializer_list<const char*> markers)
{
    for (const char* m : markers)
        if (code.contains(QLatin1String(m))) return true;
    return false;
}

// Letters of dates (d, y) outside quoted text and bracketed sections.
bool hasDateLetters(const QString& code)
{
    // A backslash escapes the next character, quotes toggle literal text, and brackets nest by
    // count. In "hh:mm \"day\"" the quoted d is ignored, so the result is false.
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('['))
            ++bracket;
        else if (!quoted && c == QLatin1Char(']') && bracket)
            --bracket;
        else if (!quoted && !bracket) {
            const QChar l = c.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('y')) return true;
        }
    }
    return false;
}

// Decides how a cell's number reads, from its style's number-format id and custom format code.
TXlsxStyle::Kind styleKind(const TXlsxStyle& style)
{
    const int f = style.NumFmtId;
    // A custom code is read only for ids 14..17 or 164 and up; for any other id it is ignored and
    // the id alone decides.
    if (!style.FormatCode.isEmpty() && ((f >= 14 && f <= 17) || f >= 164)) {
        const QString& code = style.FormatCode;
        // The markers tell an m next to '/' (a date part) from an m next to ':' (a time part). For
        // example, "dd/mm/yyyy hh:mm" has both and gives DateTime.
        const bool date = hasAny(code, {"/m", "m/", "/M", "M/"});
        const bool time = hasAny(code, {":m", "m:", ":n", "n:"});
        if (date && time) return TXlsxStyle::DateTime;
        if (date) return TXlsxStyle::Date;
        // "h:mm" alone gives Time, while "yyyy-mm-dd hh:mm" has only time markers but also the
        // letter y, so it gives DateTime. "yyyy-mm-dd" alone has no marker and falls to Plain.
        if (time) return hasDateLetters(code) ? TXlsxStyle::DateTime : TXlsxStyle::Time;
        return TXlsxStyle::Plain;
    }
    // Without a custom code, fixed id ranges decide the kind.
    if (f >= 14 && f <= 17) return TXlsxStyle::Date;
    if ((f >= 18 && f <= 21) || (f >= 45 && f <= 47)) return TXlsxStyle::Time;
    if (f == 22) return TXlsxStyle::DateTime;
    if (f == 9 || f == 10) return TXlsxStyle::Percent;
    return TXlsxStyle::Plain;
}

}  // namespace

// ---------------------------------------------------------------- sheet

QString TXlsxWorkSheet::cellText(int col, int row) const
{
    // The grid is 0-based, so cell (1, 1) is grid entry (0, 0). Non-positive coordinates give
    // empty text.
    if (col < 1 || row < 1) return QString();
    return Grid.text(uint32_t(row - 1), uint32_t(col - 1));
}

// ---------------------------------------------------------------- workbook

void TXlsxFile::fillBook(TSheetBook& book, const QString& defaultSheet) const
{
    // The book only borrows the sheets; the file keeps ownership and must outlive it.
    book.Sheets.clear();
    book.DefaultSheet = nullptr;
    for (const auto& s : m_sheets) {
        book.Sheets.push_back(s.get());
        // The first sheet whose name matches, ignoring case, becomes the default; an empty name
        // leaves no default.
        if (!defaultSheet.isEmpty() && !book.DefaultSheet && s->Name.compare(defaultSheet, Qt::CaseInsensitive) == 0)
            book.DefaultSheet = s.get();
    }
}

// Reads an A1-style reference with uppercase letters only. "AB12" gives col 26 + 2 = 28 and row
// 12.
bool TXlsxFile::parseRef(const char* ref, int& col, int& row)
{
    int c = 0, letters = 0;
    const char* p = ref;
    while (*p >= 'A' && *p <= 'Z') {
        // More than three letters is out of range; "ZZZ" (18278) passes this check and then fails
        // c > kMaxCol.
        if (++letters > 3) return false;
        c = c * 26 + (*p - 'A' + 1);
        ++p;
    }
    // The row must start with 1..9, so "A0" and "A01" are rejected.
    if (!letters || *p < '1' || *p > '9') return false;
    long long r = 0;
    while (*p >= '0' && *p <= '9') {
        r = r * 10 + (*p - '0');
        // Checking against kMaxRow at each digit stops the row before it could overflow.
        if (r > kMaxRow) return false;
        ++p;
    }
    // Any trailing character, such as the ":B2" of a range, fails, so callers split ranges at the
    // colon first.
    if (*p || c > kMaxCol) return false;
    col = c;
    row = int(r);
    return true;
}

void TXlsxFile::clear()
{
    m_sheets.clear();
    m_styles.clear();
    m_sharedStrings.clear();
    // m_sharedStrings holds references into the pool, so both are replaced together, with a fresh
    // pool rather than an emptied one.
    m_pool = std::make_shared<TTextPool>();
    m_date1904 = false;
}

TXlsxWorkSheet* TXlsxFile::sheetByName(const QString& name)
{
    // An empty name means the first sheet, and raises SzdSheetsCount when none was loaded.
    if (name.isEmpty()) {
        if (m_sheets.empty()) zipDocRaise(SzdSheetsCount);
        return m_sheets.front().get();
    }
    for (const auto& s : m_sheets)
        if (s->Name.compare(name, Qt::CaseInsensitive) == 0) return s.get();
    return nullptr;
}

TXlsxWorkSheet* TXlsxFile::sheetByNumber(int number)
{
    // Matches the number taken from the sheet's relationship id ("rId3" is 3), not its position in
    // the workbook.
    for (const auto& s : m_sheets)
        if (s->RelationshipNumber == number) return s.get();
    return nullptr;
}

void TXlsxFile::loadFromArchive(TZipArchive& archive)
{
    // The shared strings, the styles and the 1904 flag must be loaded before any sheet, because
    // the sheet walk reads them. The sheet list must be loaded before the relationships that fill
    // in each sheet's PartName.
    loadSharedStrings(archive);
    loadStyles(archive);
    loadWorkbook(archive);
    loadRelationships(archive);
    for (const auto& s : m_sheets) loadSheet(archive, *s);
}

void TXlsxFile::loadSharedStrings(TZipArchive& archive)
{
    std::unique_ptr<TZipEntryStream> part = archive.openPart(QStringLiteral("xl/sharedStrings.xml"));
    // With no part, the table stays empty and every "s" cell's index is out of range, so it shows
    // nothing.
    if (!part) return;
    class THandler final : public TXmlPartParser::Handler {
    public:
        explicit THandler(TXlsxFile& file) : m_file(file) { }
        void startElement(const char* local, const TXmlAttributes&) override
        {
            // rPh opens a phonetic run; its t texts are left out while the count is above zero.
            if (std::strcmp(local, "si") == 0) {
                m_text.clear();
                m_inSi = true;
            } else if (std::strcmp(local, "rPh") == 0) {
                ++m_phonetic;
            } else if (std::strcmp(local, "t") == 0 && m_inSi && !m_phonetic) {
                m_inT = true;
            }
        }
        void endElement(const char* local) override
        {
            // Rich text keeps each run's t inside one si, so the texts of all runs join into one
            // string.
            if (std::strcmp(local, "t") == 0) {
                m_inT = false;
            } else if (std::strcmp(local, "rPh") == 0) {
                if (m_phonetic) --m_phonetic;
            } else if (std::strcmp(local, "si") == 0 && m_inSi) {
                unescapeControls(m_text);
                // Each si adds exactly one entry, even an empty one, so a cell's index matches the
                // item's position in the part.
                m_file.m_sharedStrings.push_back(m_file.m_pool->add(m_text));
                m_inSi = false;
            }
        }
        void text(const char* data, int length) override
        {
            if (m_inT) m_text.append(data, size_t(length));
        }

    private:
        TXlsxFile& m_file;
        std::string m_text;
        bool m_inSi = false, m_inT = false;
        int m_phonetic = 0;
    } handler(*this);
    TXmlPartParser(*part).parse(handler);
}

void TXlsxFile::loadStyles(TZipArchive& archive)
{
    QByteArray bytes;
    if (!archive.readPart(QStringLiteral("xl/styles.xml"), bytes)) return;
    TXmlPartReader x(bytes, QStringLiteral("xl/styles.xml"));
    QHash<int, QString> codes;
    // Depth of the open cellXfs, or -1. Only its direct xf children are counted, so that
    // m_styles[n] is the style a cell's s="n" names and xf elements elsewhere do not shift it.
    int cellXfsDepth = -1;
    while (x.next()) {
        if (x.kind() == TXmlPartReader::Start) {
            // A self-closed cellXfs holds no xf, so the depth is not set for it.
            if (x.is("cellXfs") && !x.isEmptyElement()) {
                cellXfsDepth = x.depth();
            } else if (x.is("xf") && cellXfsDepth >= 0 && x.depth() == cellXfsDepth + 1) {
                // A missing numFmtId reads as 0.
                m_styles.push_back(TXlsxStyle {xmlIntValue(x.attribute("numFmtId").constData(), 0), QString()});
            } else if (x.is("numFmt")) {
                const int id = xmlIntValue(x.attribute("numFmtId").constData(), -1);
                // Format codes are gathered by id from the whole part; entries whose id is missing
                // or negative are dropped.
                if (id >= 0) codes.insert(id, QString::fromUtf8(x.attribute("formatCode")));
            }
        } else if (x.endOf("cellXfs")) {
            cellXfsDepth = -1;
        }
    }
    // Codes are resolved only after the whole part is read, since numFmts may come after cellXfs.
    // An id without a custom code gets an empty FormatCode, and styleKind then falls back to the
    // id.
    for (TXlsxStyle& s : m_styles) {
        s.FormatCode = codes.value(s.NumFmtId);
        s.ValueKind = styleKind(s);
    }
}

void TXlsxFile::loadWorkbook(TZipArchive& archive)
{
    QByteArray bytes;
    if (!archive.readPart(QStringLiteral("xl/workbook.xml"), bytes)) return;
    TXmlPartReader x(bytes, QStringLiteral("xl/workbook.xml"));
    while (x.next()) {
        if (x.kind() != TXmlPartReader::Start) continue;
        if (x.is("workbookPr")) {
            const QByteArray v = x.attribute("date1904");
            // Only "1" or "true" switches to the 1904 count; any other value leaves it off.
            m_date1904 = v == "1" || v == "true";
        } else if (x.is("sheet")) {
            QString name, state, relId;
            bool hasName = false;
            // name and state must carry no namespace, while the relationship id must carry one.
            x.forEachAttribute([&](const char* local, const char* ns, const char* value) {
                if (xmlSame(local, "name") && !*ns) {
                    name = QString::fromUtf8(value);
                    hasName = true;
                } else if (xmlSame(local, "state") && !*ns) {
                    state = QString::fromUtf8(value);
                } else if (xmlSame(local, "id") && *ns) {
                    relId = QString::fromUtf8(value);
                }
            });
            if (!hasName) continue;
            bool hidden = false;
            // Hidden sheets are kept only when LoadHiddenSheet is set; any state other than
            // visible or hidden drops the sheet.
            if (state == QLatin1String("hidden")) {
                if (!LoadHiddenSheet) continue;
                hidden = true;
            } else if (!state.isEmpty() && state != QLatin1String("visible")) {
                continue;
            }
            auto sheet = std::make_unique<TXlsxWorkSheet>(m_pool);
            sheet->Name = name;
            sheet->Hidden = hidden;
            sheet->RelId = relId;
            // A non-numeric id gives 0, which the byNumber fallback in loadRelationships never
            // matches; a negative number raises SzdSheetId.
            sheet->RelationshipNumber = relationshipNumber(relId);
            if (sheet->RelationshipNumber < 0) zipDocRaise(SzdSheetId);
            m_sheets.push_back(std::move(sheet));
        }
    }
}

void TXlsxFile::loadRelationships(TZipArchive& archive)
{
    // With no sheets there are no part names to find.
    if (m_sheets.empty()) return;
    QByteArray bytes;
    QHash<QString, QString> byId;
    QHash<int, QString> byNumber;
    if (archive.readPart(QStringLiteral("xl/_rels/workbook.xml.rels"), bytes)) {
        TXmlPartReader x(bytes, QStringLiteral("xl/_rels/workbook.xml.rels"));
        while (x.next()) {
            if (!x.startOf("Relationship")) continue;
            // External targets lie outside the archive and cannot be a sheet part.
            if (x.attribute("TargetMode") == "External") continue;
            const QString id = QString::fromUtf8(x.attribute("Id"));
            // Targets are relative to "xl/", so "worksheets/sheet1.xml" gives
            // "xl/worksheets/sheet1.xml".
            QString target = TZipArchive::resolvePath(QStringLiteral("xl/"), QString::fromUtf8(x.attribute("Target")));
            if (target.startsWith(QLatin1String("xl/xl/"), Qt::CaseInsensitive))
                target = target.mid(3);  // an absolute target written without its "/"
            // For a repeated Id the first target wins, in both maps.
            if (!byId.contains(id)) byId.insert(id, target);
            const int n = relationshipNumber(id);
            if (n > 0 && !byNumber.contains(n)) byNumber.insert(n, target);
        }
    }
    for (const auto& s : m_sheets) {
        s->PartName = byId.value(s->RelId);
        // When the exact id is not found, a relationship with the same number is used.
        if (s->PartName.isEmpty() && s->RelationshipNumber > 0) s->PartName = byNumber.value(s->RelationshipNumber);
        // A sheet left without a part cannot be read, so the whole load fails and names the sheet.
        if (s->PartName.isEmpty())
            zipDocRaise(SzdPartMissing, {QStringLiteral("xl/_rels/workbook.xml.rels (%1)").arg(s->Name)});
    }
}

// Text of the cells of one load: the value-text rules, from the raw parts
// of a cell to UTF-8 for the grid. Numbers already in their shortest form
// are copied, and the texts of dates and times are kept per day number, as
// a sheet repeats them over and over.
class TXlsxFile::TValueWriter {
public:
    // The decimal separator is encoded in UTF-8 once, for the splice into plain number texts.
    explicit TValueWriter(const TXlsxFile& file) : m_file(file)
    {
        const QByteArray sep = QString(file.Format.DecimalSeparator).toUtf8();
        m_separator.assign(sep.constData(), size_t(sep.size()));
    }

    // The text of a cell into out (empty: the cell shows nothing).
    void write(std::string_view type, int style, std::string_view value, bool hasValue, std::string& out)
    {
        out.clear();
        // An "s" cell's value is an index into the shared strings, rounded from its numeric text.
        // An index that is out of range or not a number leaves the text empty. Only an "s" cell
        // without a value falls through to the style and number rules.
        if (type == "s") {
            if (hasValue) {
                const std::optional<double> n = readNumber(value);
                if (n && *n >= 0 && *n < double(m_file.m_sharedStrings.size()))
                    out = m_file.m_pool->view(m_file.m_sharedStrings[size_t(std::llround(*n))]);
                return;
            }
        } else if (type == "str") {
            if (hasValue) {
                out = value;
                return;
            }
        } else if (type == "inlineStr") {
            // An inline string returns its text even when empty and never reaches the number
            // rules.
            out = value;
            return;
        } else if (type == "b") {
            if (hasValue) {
                // Any nonzero integer reads "True", and 0 or non-numeric text reads "False".
                out = xmlIntValue(std::string(value).c_str(), 0) != 0 ? "True" : "False";
                return;
            }
        }
        // A style index outside the cellXfs list is ignored, and the value reads as plain.
        if (style >= 0 && size_t(style) < m_file.m_styles.size()) {
            styled(m_file.m_styles[size_t(style)].ValueKind, value, out);
            if (!out.empty()) return;
        }
        if (!hasValue) return;
        // A text already in shortest form is copied, with only its dot swapped: "3.25" with ','
        // gives "3,25".
        if (isPlainNumberText(value)) {
            const size_t dot = value.find('.');
            if (dot == std::string_view::npos || m_separator == ".") {
                out = value;
            } else {
                out.assign(value.substr(0, dot)).append(m_separator).append(value.substr(dot + 1));
            }
        } else if (const std::optional<double> n = readNumber(value)) {
            appendUtf8(out, vaccoraFloatToStr(*n, m_file.Format.DecimalSeparator));
        } else {
            // Text that is not a number, such as an error value, is kept as written.
            out = value;
        }
    }

private:
    // Dates, times and percentages; out stays empty when the style does not
    // change how the value reads.
    void styled(TXlsxStyle::Kind kind, std::string_view value, std::string& out)
    {
        if (kind == TXlsxStyle::Plain) return;
        const std::optional<double> number = readNumber(value);
        if (!number) return;
        const TImportFormats& fmt = m_file.Format;
        if (kind == TXlsxStyle::Percent) {
            // Rounded to four decimals before scaling, then printed with two: 0.256 gives
            // "25.60%", and "25,60%" with ',' as separator. QString::number always writes '.',
            // hence the replace.
            const double rounded = std::nearbyint(*number * 10000.0) / 10000.0;
            QString text = QString::number(rounded * 100.0, 'f', 2);
            text.replace(QLatin1Char('.'), fmt.DecimalSeparator);
            appendUtf8(out, text + QLatin1Char('%'));
            return;
        }
        // Under the 1904 system, a serial of 0 becomes 1462 on the 1900 count before formatting.
        const double serial = *number + (m_file.m_date1904 ? kDays1904 : 0);
        // There is one cache per kind, indexed from Date, since one serial formats differently as
        // a date, a time or both.
        std::unordered_map<uint64_t, std::string>& cache = m_dates[kind - TXlsxStyle::Date];
        uint64_t key;
        // The key is the double's bit pattern, so only identical serials share an entry.
        std::memcpy(&key, &serial, sizeof key);
        if (const auto it = cache.find(key); it != cache.end()) {
            out = it->second;
            return;
        }
        QString text;
        if (kind == TXlsxStyle::Date)
            text = vaccoraFormatDateTime(fmt.ShortDateFormat, serial, fmt);
        else if (kind == TXlsxStyle::Time)
            text = vaccoraFormatDateTime(fmt.LongTimeFormat, serial, fmt);
        else
            text = vaccoraFormatDateTime(fmt.ShortDateFormat + QLatin1Char(' ') + fmt.LongTimeFormat, serial, fmt);
        appendUtf8(out, text);  // empty outside the calendar: the number stands
        // Each kind caches at most kDateCacheSize texts; later serials are formatted on every
        // call. Empty results are cached too, and the number rules still follow them.
        if (cache.size() < kDateCacheSize) cache.emplace(key, out);
    }

    static constexpr size_t kDateCacheSize = 100000;
    const TXlsxFile& m_file;
    std::string m_separator;
    std::unordered_map<uint64_t, std::string> m_dates[3];  // Date, Time, DateTime
};

QString TXlsxFile::valueText(const QByteArray& type, int style, const QByteArray& value, bool hasValue) const
{
    // A fresh writer per call, so its date caches are not kept between calls.
    TValueWriter writer(*this);
    std::string out;
    writer.write(std::string_view(type.constData(), size_t(type.size())), style,
                 std::string_view(value.constData(), size_t(value.size())), hasValue, out);
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

// The walk of one worksheet: its cells into the sheet's grid, its merges.
class TXlsxFile::TSheetHandler final : public TXmlPartParser::Handler {
public:
    TSheetHandler(TXlsxFile& file, TXlsxWorkSheet& sheet) : m_file(file), m_sheet(sheet), m_writer(file) { }

    void startElement(const char* local, const TXmlAttributes& attributes) override
    {
        // Outside sheetData only merge cells are read; rows and cells there are ignored.
        if (!m_inSheetData) {
            if (same(local, "sheetData"))
                m_inSheetData = true;
            else if (same(local, "mergeCell"))
                addMerge(attributes);
            return;
        }
        if (same(local, "row")) {
            const int at = attributes.find("r");
            // A missing or unreadable r gives 0, and the row then counts on from the previous one.
            const int r = at < 0 ? 0 : intValue(attributes.value(at), 0);
            if (r > kMaxRow) zipDocRaise(SzdCellReference, {QString::number(r), m_sheet.PartName});
            m_curRow = r > 0 ? r : m_curRow + 1;
            // Cells without r in this row start again from column 1.
            m_lastCol = 0;
        } else if (same(local, "c")) {
            startCell(attributes);
        } else if (m_inCell) {
            // An empty v still counts as a value, which decides the "s", "str" and "b" branches of
            // write.
            if (same(local, "v")) {
                m_hasValue = true;
                m_inV = true;
            } else if (same(local, "is")) {
                m_inIs = true;
            } else if (m_inIs && same(local, "rPh")) {
                // A count, not a flag, so phonetic runs must close as often as they open before t
                // is read again.
                ++m_phonetic;
            } else if (m_inIs && !m_phonetic && same(local, "t")) {
                m_inT = true;
            }
        }
    }

    void endElement(const char* local) override
    {
        if (!m_inSheetData) return;
        // A stray </c> with no cell open is ignored.
        if (same(local, "c")) {
            if (m_inCell) finishCell();
        } else if (same(local, "v")) {
            m_inV = false;
        } else if (same(local, "t")) {
            m_inT = false;
        } else if (same(local, "rPh")) {
            if (m_phonetic) --m_phonetic;
        } else if (same(local, "is")) {
            m_inIs = false;
        } else if (same(local, "sheetData")) {
            m_inSheetData = false;
        }
    }

    void text(const char* data, int length) override
    {
        // an inline string has no v: its runs' texts are the value
        if (m_inV || m_inT) m_value.append(data, size_t(length));
    }

private:
    static bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

    int intValue(std::string_view v, int fallback)
    {
        // xmlIntValue needs a NUL-terminated string, so the view is copied into the reused
        // m_scratch.
        m_scratch.assign(v);
        return xmlIntValue(m_scratch.c_str(), fallback);
    }

    void addMerge(const TXmlAttributes& attributes)
    {
        const int at = attributes.find("ref");
        const std::string_view view = at < 0 ? std::string_view() : attributes.value(at);
        const QByteArray ref(view.data(), qsizetype(view.size()));
        // "A1:C3" splits into its two corners, while a single "B2" serves as both. A missing ref
        // is empty, fails parseRef and raises.
        const qsizetype colon = ref.indexOf(':');
        const QByteArray first = colon < 0 ? ref : ref.left(colon);
        const QByteArray second = colon < 0 ? ref : ref.mid(colon + 1);
        TXlsxMerge m;
        if (!parseRef(first.constData(), m.FirstCol, m.FirstRow) || !parseRef(second.constData(), m.LastCol, m.LastRow))
            zipDocRaise(SzdCellReference, {QString::fromUtf8(ref), m_sheet.PartName});
        m.Ref = QString::fromUtf8(ref);
        m.TopLeft = QString::fromUtf8(first);
        // Corners given in reverse, such as "C3:A1", are ordered so that First is never past Last.
        if (m.LastCol < m.FirstCol) std::swap(m.LastCol, m.FirstCol);
        if (m.LastRow < m.FirstRow) std::swap(m.LastRow, m.FirstRow);
        m_sheet.Merges.push_back(std::move(m));
    }

    void startCell(const TXmlAttributes& attributes)
    {
        m_style = -1;
        m_type.clear();
        std::string_view ref;
        // Attributes are matched by one-letter local name: r for the reference, s for the style, t
        // for the type.
        for (int i = 0; i < attributes.count(); ++i) {  // a later one of the same name wins
            const char* local = attributes.localName(i);
            if (local[0] == 'r' && !local[1]) {
                ref = attributes.value(i);
            } else if (local[0] == 's' && !local[1]) {
                const std::string_view v = attributes.value(i);
                // An empty or unreadable s means no style (-1).
                m_style = v.empty() ? -1 : intValue(v, -1);
            } else if (local[0] == 't' && !local[1]) {
                m_type.assign(attributes.value(i));
            }
        }
        if (!ref.empty()) {
            m_scratch.assign(ref);
            if (!parseRef(m_scratch.c_str(), m_col, m_row))
                zipDocRaise(SzdCellReference,
                            {QString::fromUtf8(m_scratch.data(), qsizetype(m_scratch.size())), m_sheet.PartName});
        } else {
            // A cell without r follows the previous cell of its row, on row 1 if no row was seen
            // yet.
            m_col = m_lastCol + 1;
            m_row = std::max(m_curRow, 1);
            if (m_col > kMaxCol) zipDocRaise(SzdCellReference, {QString::number(m_col), m_sheet.PartName});
        }
        // Recorded so that the next cell without r follows this one, and a later row without r
        // counts on from this cell's row.
        m_lastCol = m_col;
        m_curRow = m_row;
        m_value.clear();
        m_hasValue = false;
        m_inV = m_inIs = m_inT = false;
        m_phonetic = 0;
        m_inCell = true;
    }

    void finishCell()
    {
        m_inCell = false;
        // The extent grows for every cell, including ones that end up with no text.
        m_sheet.MaxCol = std::max(m_sheet.MaxCol, m_col);
        m_sheet.MaxRow = std::max(m_sheet.MaxRow, m_row);
        const uint32_t row = uint32_t(m_row - 1), col = uint32_t(m_col - 1);
        // Shared-string cells store the pooled reference, so one string is never copied per cell.
        // An empty string or a bad index stores nothing.
        if (m_type == "s" && m_hasValue) {
            // shared strings are stored once: the cell points at the text
            const std::optional<double> n = readNumber(m_value);
            if (n && *n >= 0 && *n < double(m_file.m_sharedStrings.size())) {
                const TTextPool::Ref ref = m_file.m_sharedStrings[size_t(std::llround(*n))];
                if (ref.length) m_sheet.Grid.setRef(row, col, ref);
            }
            return;
        }
        const bool inlineString = m_type == "inlineStr";
        // Inline strings are unescaped here, as shared strings were at load.
        if (inlineString) unescapeControls(m_value);
        // An inline string counts as having a value even with no v, since its runs supply the
        // text.
        m_writer.write(m_type, m_style, m_value, m_hasValue || inlineString, m_text);
        // Cells whose text is empty are not stored; the grid treats them as absent.
        if (!m_text.empty()) m_sheet.Grid.set(row, col, m_text);
    }

    TXlsxFile& m_file;
    TXlsxWorkSheet& m_sheet;
    TValueWriter m_writer;
    bool m_inSheetData = false;
    int m_curRow = 0, m_lastCol = 0;
    // the cell being read
    int m_col = 0, m_row = 0, m_style = -1;
    std::string m_type, m_value, m_text, m_scratch;
    bool m_hasValue = false, m_inV = false, m_inIs = false, m_inT = false, m_inCell = false;
    int m_phonetic = 0;
};

void TXlsxFile::loadSheet(TZipArchive& archive, TXlsxWorkSheet& sheet)
{
    // A part named by the relationships but absent from the archive fails the load.
    std::unique_ptr<TZipEntryStream> part = archive.openPart(sheet.PartName);
    if (!part) zipDocRaise(SzdPartMissing, {sheet.PartName});
    TSheetHandler handler(*this, sheet);
    TXmlPartParser(*part).parse(handler);
    // Merges are filled before the grid is finished, as fillMerges reads and writes it.
    if (NeedFillMerge) fillMerges(sheet);
    // The grid is sized to the extent, which the merges may have widened past the last stored
    // cell.
    sheet.Grid.grow(uint32_t(sheet.MaxRow), uint32_t(sheet.MaxCol));
    sheet.Grid.finish();
}

void TXlsxFile::fillMerges(TXlsxWorkSheet& sheet)
{
    // the top-left values first, while the grid is still in order
    std::vector<std::pair<const TXlsxMerge*, TTextPool::Ref>> fills;
    // All top-left values are read before any cell is written. A merge whose top-left lies inside
    // another merge then gets its own value, not the filled one.
    for (const TXlsxMerge& m : sheet.Merges) {
        // Merges starting past the fill limit are skipped entirely.
        if (m.FirstRow > kMergeFillLimit || m.FirstCol > kMergeFillLimit) continue;
        const uint32_t r0 = uint32_t(m.FirstRow - 1), c0 = uint32_t(m.FirstCol - 1);
        // The top-left text is copied into the pool once. Merges with an empty top-left fill
        // nothing.
        if (sheet.Grid.has(r0, c0)) fills.emplace_back(&m, m_pool->add(std::string(sheet.Grid.utf8(r0, c0))));
    }
    for (const auto& [m, ref] : fills) {
        // Clipped at the limit: a merge A250:A300 fills rows 251..255 of column A.
        const int lastRow = std::min(m->LastRow, kMergeFillLimit), lastCol = std::min(m->LastCol, kMergeFillLimit);
        for (int r = m->FirstRow; r <= lastRow; ++r)
            for (int c = m->FirstCol; c <= lastCol; ++c)
                if (r != m->FirstRow || c != m->FirstCol) sheet.Grid.setRef(uint32_t(r - 1), uint32_t(c - 1), ref);
        // The extent grows to the clipped corner, so filled cells lie inside the grid.
        sheet.MaxRow = std::max(sheet.MaxRow, lastRow);
        sheet.MaxCol = std::max(sheet.MaxCol, lastCol);
    }
}
