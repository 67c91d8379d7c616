// Converting cell texts into field values and the per-field formats.
#include "import/engine/ImportConvert.h"

#include "import/common/DateNumberText.h"
#include "import/common/ImportEncoding.h"

#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Qt's case-insensitive compare, so the boolean and null word lists match in any letter case.
bool containsIgnoreCase(const QStringList& list, const QString& text)
{
    for (const QString& s : list)
        if (s.compare(text, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The numeric text with the decimal separator as '.', or false when it
// holds characters a number cannot have.
bool toAsciiNumber(const QString& text, QChar decimalSeparator, std::string& out)
{
    // Characters map one to one: the decimal separator becomes '.', a '.' that is not the
    // separator fails, and so does any non-ASCII character; with ',' as separator "1,5" gives
    // "1.5" and "1.5" gives false.
    out.clear();
    out.reserve(text.size());
    for (QChar c : text) {
        ushort u = c.unicode();
        if (c == decimalSeparator)
            out += '.';
        else if (u == '.' && decimalSeparator != QLatin1Char('.'))
            return false;
        else if (u < 128)
            out += (char)u;
        else
            return false;
    }
    // blanks around the number are allowed
    size_t b = out.find_first_not_of(' ');
    // Only spaces are trimmed here; a text of spaces alone is not a number.
    if (b == std::string::npos) return false;
    size_t e = out.find_last_not_of(' ');
    out = out.substr(b, e - b + 1);
    return !out.empty();
}

bool parseDouble(const char* begin, size_t size, double& v)
{
    const char* first = begin;
    const char* last = begin + size;
    // A leading '+' is dropped before from_chars, which does not accept it; a lone "+" then fails.
    if (first < last && *first == '+') ++first;
    if (first == last) return false;
    // digits, optional fraction, optional exponent; no hex, inf or nan
    const char* p = first;
    if (*p == '-') ++p;
    bool digits = false;
    while (p < last && *p >= '0' && *p <= '9') {
        ++p;
        digits = true;
    }
    if (p < last && *p == '.') {
        ++p;
        while (p < last && *p >= '0' && *p <= '9') {
            ++p;
            digits = true;
        }
    }
    // A point or sign with no digit fails, while "5." has a digit and passes.
    if (!digits) return false;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < last && (*p == '+' || *p == '-')) ++p;
        bool expDigits = false;
        while (p < last && *p >= '0' && *p <= '9') {
            ++p;
            expDigits = true;
        }
        // An exponent mark needs at least one digit after its optional sign: "1e" and "1e+" fail.
        if (!expDigits) return false;
    }
    // Anything left after the number, such as a second point, fails.
    if (p != last) return false;
    auto res = std::from_chars(first, last, v);
    if (res.ec == std::errc() && res.ptr == last) return true;
    // from_chars wants a digit before the point: ".5", "-.5"
    char buf[160];
    size_t n = (size_t)(last - first);
    // The copy needs room for a sign and the inserted '0'; longer texts fail.
    if (n + 2 > sizeof buf) return false;
    size_t k = 0;
    const char* q = first;
    if (*q == '-') buf[k++] = *q++;
    // The '0' goes after the sign: "-.5" is retried as "-0.5".
    buf[k++] = '0';
    std::memcpy(buf + k, q, (size_t)(last - q));
    k += (size_t)(last - q);
    res = std::from_chars(buf, buf + k, v);
    return res.ec == std::errc() && res.ptr == buf + k;
}

bool parseDouble(const std::string& s, double& v) { return parseDouble(s.data(), s.size(), v); }

// Thousand separators removed, the first "." read as the decimal separator
// (when that is not "." itself), the decimal separator written as '.',
// blanks around the number dropped. False for texts no number can have.
bool normalizeNumber(QStringView text, QChar thousand, QChar decimal, char* out, size_t cap, size_t& len)
{
    len = 0;
    // When '.' is not the decimal separator, one '.' may stand for it and a second fails; with
    // thousand '.' and decimal ',', "1.234,5" becomes "1234.5" because the thousand test comes
    // first.
    bool firstDot = decimal != QLatin1Char('.');
    for (QChar c : text) {
        if (c == thousand) continue;
        if (c == QLatin1Char('.') && firstDot) {
            firstDot = false;
            c = decimal;
        } else if (c == QLatin1Char('.') && decimal != QLatin1Char('.')) {
            return false;
        }
        ushort u = c == decimal ? '.' : c.unicode();
        // One byte stays free for the terminating zero; non-ASCII fails.
        if (u >= 128 || len + 1 >= cap) return false;
        out[len++] = (char)u;
    }
    size_t b = 0;
    while (b < len && out[b] <= ' ') ++b;
    while (len > b && out[len - 1] <= ' ') --len;
    // Blanks and control characters up to ' ' are trimmed from both ends; nothing left means no
    // number.
    if (b == len) return false;
    if (b) std::memmove(out, out + b, len - b);
    len -= b;
    out[len] = 0;
    return true;
}

// The plain numbers nearly every cell holds: an optional sign, digits and at
// most one decimal point ("." or the decimal separator) with digits on both
// sides, thousand separators anywhere. Reads them in one pass without the
// general path's copy; false for every other text (blanks, exponents, more
// digits than `maxDigits`, ...), which the general path then decides. Where
// it succeeds the general path gives the same value.
struct TPlainNumber {
    quint64 Mantissa = 0;  // the digits without the point
    int Fraction = 0;  // digits after the point
    bool Point = false;
    bool Negative = false;
};

// Thousand and decimal separators that are digits or signs are left to the
// general path.
bool plainSeparator(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-'; }

[[gnu::always_inline]] inline bool scanPlainNumber(QStringView text, QChar thousand, QChar decimal, int maxDigits,
                                                   TPlainNumber& n)
{
    const char16_t t = thousand.unicode();
    const char16_t d = decimal.unicode();
    // With a digit or sign as a separator the scan could not tell them apart, so such settings
    // always take the general path.
    if (plainSeparator(t) || plainSeparator(d)) return false;
    quint64 m = 0;  // wraps harmlessly past maxDigits, refused below
    int digits = 0, intDigits = 0;
    bool point = false, sign = false, negative = false;
    for (const char16_t *p = text.utf16(), *e = p + text.size(); p < e; ++p) {
        const char16_t c = *p;
        // Unsigned subtraction wraps every non-digit to a large value, so one compare tests for
        // '0' to '9'.
        const unsigned k = unsigned(c) - u'0';
        if (k < 10) {
            m = m * 10 + k;
            ++digits;
        } else if (c == t) {
            // dropped wherever it stands
        } else if (c == u'.' || c == d) {
            // the general path reads both as the decimal point
            if (point || digits == 0) return false;
            // intDigits records how many digits came before the point, which is where the fraction
            // starts.
            point = true;
            intDigits = digits;
        } else if ((c == u'-' || c == u'+') && digits == 0 && !sign) {
            // A sign counts only before the first digit and only once: "+-5" and "5-" fail.
            sign = true;
            negative = c == u'-';
        } else {
            return false;
        }
    }
    // A point needs digits on both sides, so "12." fails. With thousand ' ' and decimal ',', "1
    // 234,56" gives Mantissa 123456 and Fraction 2.
    if (digits == 0 || digits > maxDigits || (point && digits == intDigits)) return false;
    n.Mantissa = m;
    n.Fraction = point ? digits - intDigits : 0;
    n.Point = point;
    n.Negative = negative;
    return true;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// At most 15 digits: the mantissa and the power of ten are exact doubles, so
// the one division is correctly rounded, as the general parse is.
constexpr int kPlainFloatDigits = 15;
static_assert(kPlainFloatDigits < int(sizeof kExactPow10 / sizeof kExactPow10[0]));

double plainDouble(const TPlainNumber& n)
{
    // Continuing that example, 123456 / 1e2 = 1234.56; Fraction is at most 15, inside the table's
    // range.
    const double v = double(n.Mantissa) / kExactPow10[n.Fraction];
    return n.Negative ? -v : v;
}

// Case-insensitive equality of a cell text and a word, for ASCII without a
// call into the Unicode folding; any other character goes the full way.
bool sameWordIgnoreCase(QStringView text, const QString& word)
{
    // Lengths must match; ASCII letters are lower-cased by adding 32, and the first differing pair
    // that holds a non-ASCII character hands the whole text to Qt's compare.
    if (text.size() != word.size()) return false;
    const char16_t* a = text.utf16();
    const char16_t* b = QStringView(word).utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (x == y) continue;
        if ((x | y) >= 0x80) return text.compare(word, Qt::CaseInsensitive) == 0;
        if (x >= u'A' && x <= u'Z') x += 32;
        if (y >= u'A' && y <= u'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// Stores a conversion result: one temporary fewer than an assignment.
template <class T> void store(QVariant& value, const T& v)
{
    // The new value is swapped into place; the old one is destroyed with result.
    QVariant result(v);
    value.swap(result);
}

// Used for messages: the first '.' is shown as the decimal separator when that is another
// character, as normalization read it.
QString replaceFirstDot(QString text, QChar decimalSeparator)
{
    if (decimalSeparator != QLatin1Char('.')) {
        int i = text.indexOf(QLatin1Char('.'));
        if (i >= 0) text[i] = decimalSeparator;
    }
    return text;
}

// The token is read whole; on failure or zero, its digits alone are read, so "5." gives 5, and a
// token without digits gives 0, which callers treat as a missing part.
int readToken(const QString& token)
{
    bool ok;
    int v = token.toInt(&ok);
    if (ok && v != 0) return v;
    QString digits;
    for (QChar c : token)
        if (c.isDigit()) digits += c;
    v = digits.toInt(&ok);
    return ok ? v : 0;
}

bool hasDigit(const QString& token)
{
    for (QChar c : token)
        if (c.isDigit()) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------

bool vaccoraTextToDouble(const QString& text, QChar decimalSeparator, double& value)
{
    std::string ascii;
    return toAsciiNumber(text, decimalSeparator, ascii) && parseDouble(ascii, value);
}

double vaccoraParseDateByFormat(const QString& text, const QString& format)
{
    // 0 stands for no date throughout; a format of 4 characters or fewer is refused.
    if (text.isEmpty() || format.size() <= 4) return 0;
    // Upper-casing lets 'y' and 'Y' match alike; literal characters of the format are compared in
    // that upper-cased form.
    QString f = format.toUpper();
    QString t = text;
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, z = 0;
    bool pm = false, am = false;
    const char* const months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    // take cuts count characters from the front, fewer if less is left, and fails only when
    // nothing is left.
    auto take = [&](int count, QString& token) {
        if (t.isEmpty()) return false;
        token = t.left(count);
        t.remove(0, count);
        return true;
    };
    while (!f.isEmpty()) {
        QString token;
        const QChar c = f[0];
        if (f.startsWith(QLatin1String("YYYY")) || f.startsWith(QLatin1String("YY")) || c == QLatin1Char('Y')) {
            int len = f.startsWith(QLatin1String("YYYY")) ? 4 : f.startsWith(QLatin1String("YY")) ? 2 : 1;
            f.remove(0, len);
            if (!take(len, token)) return 0;
            y = readToken(token);
            if (y == 0) return 0;
            // Two-digit years below 70 land at 2000 and later, the rest at 1900 and later: "69"
            // gives 2069 and "70" gives 1970; a one-digit year gets 2000 added.
            if (len == 2)
                y += y < 70 ? 2000 : 1900;
            else if (len == 1)
                y += 2000;
        } else if (f.startsWith(QLatin1String("MMM"))) {
            bool full = f.startsWith(QLatin1String("MMMM"));
            f.remove(0, full ? 4 : 3);
            if (t.isEmpty()) return 0;
            int found = 0;
            // Month names are English; the first month in calendar order whose name appears
            // anywhere in the remaining text is taken, and as many characters as the name has are
            // dropped from the front.
            for (int i = 0; i < 12 && !found; ++i) {
                QString name = QString::fromLatin1(months[i]);
                if (!full) name = name.left(3);
                if (t.contains(name, Qt::CaseInsensitive)) {
                    found = i + 1;
                    t.remove(0, name.size());
                }
            }
            m = found;
            if (m == 0) return 0;
        } else if (c == QLatin1Char('M') || c == QLatin1Char('D') || c == QLatin1Char('H') || c == QLatin1Char('N') ||
                   c == QLatin1Char('S')) {
            // A doubled letter reads two characters and a single one reads one: "D.M.YYYY" reads
            // "1.1.2024", but for "11.1.2024" D takes "1", the literal '.' then meets "1", and the
            // parse fails.
            int len = f.size() > 1 && f[1] == c ? 2 : 1;
            f.remove(0, len);
            if (!take(len, token)) return 0;
            int v = readToken(token);
            if (c == QLatin1Char('M')) {
                // A month or day of 0 fails; hour, minute (N) and second may be 0 but need a
                // digit.
                if ((m = v) == 0) return 0;
            } else if (c == QLatin1Char('D')) {
                if ((d = v) == 0) return 0;
            } else {
                if (!hasDigit(token)) return 0;
                (c == QLatin1Char('H') ? h : c == QLatin1Char('N') ? n : s) = v;
            }
        } else if (f.startsWith(QLatin1String("ZZZ"))) {
            f.remove(0, 3);
            if (!take(3, token)) return 0;
            if (!hasDigit(token)) return 0;
            z = readToken(token);
        } else if (f.startsWith(QLatin1String("AP"))) {
            f.remove(0, 2);
            if (!take(2, token)) return 0;
            // Only a token starting with 'P' or 'p' marks afternoon; any other two characters mark
            // morning.
            if (token[0] == QLatin1Char('P') || token[0] == QLatin1Char('p'))
                pm = true;
            else
                am = true;
        } else {
            f.remove(0, 1);
            if (t.isEmpty() || t[0] != c) return 0;
            t.remove(0, 1);
        }
    }
    // 12-hour clock: 1 PM becomes 13, 12 AM becomes 0, and 12 PM stays 12.
    if (pm && h < 12)
        h += 12;
    else if (am && h == 12)
        h = 0;
    double v;
    // Invalid combinations, such as month 13, fail in the encoding and give 0.
    if (!vaccoraTryEncodeDateTime(y, m, d, h, n, s, z, v)) return 0;
    return v;
}

// ---------------------------------------------------------------------------
// TImportEngine: conversions

void TImportEngine::TextToString(const QString& text, TFieldType, QVariant& value) { store(value, text); }

void TImportEngine::TextToBytes(const QString& text, QVariant& value)
{
    // Encoded to single bytes with the desktop's ANSI code page.
    value = QVariant(vaccoraEncodeSingleByte(text, vaccoraDesktopCodePages().Ansi));
}

namespace {

// The general number paths: every text the plain scan does not take.
double floatValue(const QString& text, const TImportFormats& formats)
{
    char buf[128];
    size_t len;
    double v;
    // Normalization followed by the strict parse; on failure the message shows the text without
    // thousand separators and with its first '.' as the decimal separator.
    if (normalizeNumber(text, formats.ThousandSeparator, formats.DecimalSeparator, buf, sizeof buf, len) &&
        parseDouble(buf, len, v))
        return v;
    QString t = text;
    t.remove(formats.ThousandSeparator);
    throw EImportError(ImportFmt(SNotAFloat, {replaceFirstDot(t, formats.DecimalSeparator)}));
}

qint64 integerValue(const QString& text, bool large, const TImportFormats& formats)
{
    char buf[128];
    size_t len;
    bool ok = normalizeNumber(text, formats.ThousandSeparator, formats.DecimalSeparator, buf, sizeof buf, len);
    qint64 v = 0;
    if (ok) {
        const char* first = buf;
        // from_chars reads integers without a leading '+'.
        if (*first == '+') ++first;
        auto res = std::from_chars(first, buf + len, v);
        // A text that is not a whole integer, such as "2.5", is read as a double and rounded: 2.5
        // gives 2 and 3.5 gives 4.
        if (res.ec != std::errc() || res.ptr != buf + len) {
            // a number with a fraction is rounded (half to even), as the
            // variant conversion does
            double d;
            // The bound keeps the rounded value inside the 64-bit range before the cast.
            ok = parseDouble(buf, len, d) && std::fabs(d) < 9.2e18;
            if (ok) v = (qint64)std::nearbyint(d);
        }
    }
    // Every type but ftLargeint must fit in 32 bits, ftSmallint included.
    if (ok && !large && (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())) ok = false;
    if (!ok) {
        // The boolean words are tried only after every number reading has failed, giving 1 or 0.
        if (containsIgnoreCase(formats.BooleanTrue, text))
            v = 1;
        else if (containsIgnoreCase(formats.BooleanFalse, text))
            v = 0;
        else {
            QString t = text;
            t.remove(formats.ThousandSeparator);
            throw EImportError(ImportFmt(SNotAnInteger, {replaceFirstDot(t, formats.DecimalSeparator)}));
        }
    }
    return v;
}

}  // namespace

void TImportEngine::TextToFloat(const QString& text, TFieldType, QVariant& value)
{
    TPlainNumber plain;
    // Up to 15 digits take the plain path; any text the scan refuses goes to the general path,
    // which throws for a non-number.
    if (scanPlainNumber(text, Formats.ThousandSeparator, Formats.DecimalSeparator, kPlainFloatDigits, plain))
        store(value, plainDouble(plain));
    else
        store(value, floatValue(text, Formats));
}

void TImportEngine::TextToInteger(const QString& text, TFieldType type, QVariant& value)
{
    const bool large = type == TFieldType::ftLargeint;
    TPlainNumber plain;
    // The plain path takes only texts without a point and, for 32-bit fields, magnitudes up to the
    // 32-bit maximum: "-2147483648" has mantissa 2147483648, so it goes the general path and is
    // accepted there as the 32-bit minimum.
    qint64 v;
    // 18 digits always fit in 64 bits
    if (scanPlainNumber(text, Formats.ThousandSeparator, Formats.DecimalSeparator, 18, plain) && !plain.Point &&
        (large || plain.Mantissa <= quint64(std::numeric_limits<qint32>::max())))
        v = plain.Negative ? -qint64(plain.Mantissa) : qint64(plain.Mantissa);
    else
        v = integerValue(text, large, Formats);
    if (large)
        store(value, qlonglong(v));
    else
        store(value, int(v));
}

namespace {

// A day number as a field value: the wall-clock date and time without any
// zone lookup (the database stores date() and time() as they are).
QVariant dateValue(double days)
{
    QDate date;
    QTime time;
    vaccoraDecodeDays(days, date, time);
    // Tagging the time as UTC keeps any zone shift from changing the wall-clock values.
    return QVariant(QDateTime(date, time, Qt::UTC));
}

}  // namespace

void TImportEngine::TextToDateTime(const QString& text, QVariant& value)
{
    QDate date;
    // Readings tried in order: the plain date, the general date-time reading, the short date
    // format, the general reading again with a no-break space turned into a space, and finally a
    // day number.
    if (vaccoraTryPlainDate(text, Formats, date)) {
        store(value, QDateTime(date, QTime::fromMSecsSinceStartOfDay(0), Qt::UTC));
        return;
    }
    double v = 0;
    if (vaccoraTryStrToDateTime(text, Formats, v) ||
        (v = vaccoraParseDateByFormat(text, Formats.ShortDateFormat)) != 0) {
        value = dateValue(v);
        return;
    }
    // Only the first no-break space is replaced.
    int nbsp = text.indexOf(QChar(0x00A0));
    if (nbsp >= 0) {
        QString t = text;
        t[nbsp] = QLatin1Char(' ');
        if (vaccoraTryStrToDateTime(t, Formats, v)) {
            value = dateValue(v);
            return;
        }
    }
    // A number whose magnitude is below 2958466 is read as a day number.
    if (vaccoraTextToDouble(text, Formats.DecimalSeparator, v) && std::fabs(v) < 2958466.0) {
        value = dateValue(v);
        return;
    }
    throw EImportError(ImportFmt(SWrongDateFormat, {text}));
}

namespace {

[[gnu::noinline]] bool booleanValue(const QString& text, const TImportFormats& formats)
{
    // The true words are checked first, so a word in both lists reads as true.
    if (containsIgnoreCase(formats.BooleanTrue, text)) return true;
    if (containsIgnoreCase(formats.BooleanFalse, text)) return false;
    throw EImportError(ImportFmt(SNotABoolean, {text}));
}

[[noreturn, gnu::noinline]] void unknownFieldType() { throw EImportError(TImportLocale::Text(SUnknownFieldType)); }

}  // namespace

QVariant TImportEngine::ConvertText(const QString& text, TFieldType type)
{
    QVariant value;  // the one result object of every path
    const char16_t* first = QStringView(text).utf16();
    const char16_t* last = first + text.size();
    while (first < last && *first <= 32) ++first;
    while (last > first && last[-1] <= 32) --last;
    // The trimmed view (characters up to 32 removed from both ends) serves only the null-word and
    // empty tests; the converters get the untrimmed text.
    const QStringView trimmed(first, last - first);
    const QString* words = Formats.NullValues.constData();
    for (qsizetype i = 0, n = Formats.NullValues.size(); i < n; ++i)
        if (words[i].size() == trimmed.size() && sameWordIgnoreCase(trimmed, words[i])) return value;
    const bool isText = type == TFieldType::ftString || type == TFieldType::ftBlob;
    // A blank cell is null for non-text fields, while string and blob fields keep it as text.
    if (!isText && trimmed.isEmpty()) return value;
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftBlob:
        TextToString(text, type, value);
        break;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        TextToInteger(text, type, value);
        break;
    case TFieldType::ftBoolean:
        store(value, booleanValue(text, Formats));
        break;
    case TFieldType::ftFloat:
        TextToFloat(text, type, value);
        break;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        TextToDateTime(text, value);
        break;
    default:
        // Any other field type throws.
        unknownFieldType();
    }
    return value;
}

// ---------------------------------------------------------------------------
// Field formats

namespace {

// A value written as two single quotes stands for an empty value.
QString quotedEmpty(const QString& v) { return v == QLatin1String("''") ? QString() : v; }

// "#10" and "#13" become line feed and carriage return.
QString controlCodes(QString s)
{
    s.replace(QLatin1String("#10"), QStringLiteral("\n"));
    s.replace(QLatin1String("#13"), QStringLiteral("\r"));
    return s;
}

}  // namespace

void vaccoraApplyReplacements(QString& value, const TImportReplacements& replacements)
{
    for (const TImportReplacement& r : replacements) {
        QString find = controlCodes(r.TextToFind);
        // An empty search text, checked after expansion, is skipped.
        if (find.isEmpty()) continue;
        value.replace(find, controlCodes(r.ReplaceWith), r.IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
    }
}

void TImportEngine::ApplyFieldFormat(TImportCol& col)
{
    // Columns without a field format keep their text.
    const TImportFieldFormat* f = FieldFormats.Find(col.Name);
    if (!f) return;
    QString& value = col.Value;
    // With a script and a script engine, only the replacements follow the script; default,
    // constant, functions, quotes, letter case and character set do not apply.
    if (!f->Script.isEmpty() && ScriptEngine) {
        TImportScriptEngine& se = *ScriptEngine;
        se.Script = f->Script.join(QLatin1Char('\n'));
        se.InputValue = QVariant(value);
        // The placeholder is the column name between percent signs; each occurrence in the script
        // text is replaced by the value as a literal before evaluation.
        se.InputValueFlag = QLatin1Char('%') + col.Name + QLatin1Char('%');
        QString literal;
        se.MakeLiteral(value, literal);
        QString expression = se.Script;
        expression.replace(se.InputValueFlag, literal);
        QString result;
        if (se.Evaluate(expression, result)) {
            value = result;
        } else {
            TImportScriptError error;
            se.LastError(error);
            // A timeout fails the row and skips the replacements.
            if (error.TimedOut) {
                // a script that does not end is a fault of this row's value
                FailRow(ImportFmt(SScriptTimedOut, {col.Name, value}));
                return;
            }
            bool raise = false;
            QString message = error.Description;
            // For other errors the handler may ask to raise, which stops with its message;
            // otherwise the value stays as it was and the replacements still run.
            if (OnScriptExecuteError) {
                OnScriptExecuteError(*this, error, col.Name, raise, message);
                if (raise) throw EImportError(message);
            }
        }
        vaccoraApplyReplacements(value, f->Replacements);
        return;
    }
    // A generator sets the value and returns, so no later step applies: with Value 100 and Step 5,
    // rows get 100, 105, 110.
    for (TGenerator& g : m_generators) {
        if (g.FieldName.compare(col.Name, Qt::CaseInsensitive) != 0) continue;
        if (g.First) {
            g.First = false;
        } else {
            qint64 next;
            // An addition past the 64-bit range fails the row and leaves Value unchanged.
            if (__builtin_add_overflow(g.Value, g.Step, &next)) {
                FailRow(ImportFmt(SGeneratorOverflow, {col.Name}));  // and every later row
                return;
            }
            g.Value = next;
        }
        value = QString::number(g.Value);
        return;
    }
    bool skipReplacements = false;
    // The default applies only when both the default and the null text are set, and the value
    // equals the null text ignoring case, or is empty where the null text is ''.
    if (!f->DefaultValue.isEmpty() && !f->NullValue.isEmpty() &&
        ((f->NullValue == QLatin1String("''") && value.isEmpty()) ||
         value.compare(f->NullValue, Qt::CaseInsensitive) == 0)) {
        value = quotedEmpty(f->DefaultValue);
        skipReplacements = true;
    }
    // A constant overrides the value and any default; in both cases the replacements are skipped.
    if (!f->ConstantValue.isEmpty()) {
        value = quotedEmpty(f->ConstantValue);
        skipReplacements = true;
    }
    // A function replaces whatever value the earlier steps left, formatted with the engine's date
    // and time formats.
    switch (f->Functions) {
    case ifNone:
        break;
    case ifDate:
        value = vaccoraFormatDateTime(Formats.ShortDateFormat, vaccoraDateTimeToDays(QDateTime::currentDateTime()),
                                      Formats);
        break;
    case ifTime:
        value =
            vaccoraFormatDateTime(Formats.LongTimeFormat, vaccoraDateTimeToDays(QDateTime::currentDateTime()), Formats);
        break;
    case ifDateTime: {
        double now = vaccoraDateTimeToDays(QDateTime::currentDateTime());
        value = vaccoraFormatDateTime(Formats.ShortDateFormat, now, Formats) + QLatin1Char(' ') +
                vaccoraFormatDateTime(Formats.LongTimeFormat, now, Formats);
        break;
    }
    case ifLongFileName:
        value = FileName();
        break;
    case ifShortFileName:
        value = QFileInfo(FileName()).fileName();
        break;
    }
    if (!skipReplacements) vaccoraApplyReplacements(value, f->Replacements);
    if (f->QuoteAction == qaAdd) {
        value = f->LeftQuote + value + f->RightQuote;
    } else if (f->QuoteAction == qaRemove) {
        // Each quote is removed only where present, each side apart from the other.
        if (!f->LeftQuote.isEmpty() && value.startsWith(f->LeftQuote)) value.remove(0, f->LeftQuote.size());
        if (!f->RightQuote.isEmpty() && value.endsWith(f->RightQuote)) value.chop(f->RightQuote.size());
    }
    switch (f->CharCase) {
    case iccNone:
        break;
    case iccUpper:
        value = value.toUpper();
        break;
    case iccLower:
        value = value.toLower();
        break;
    case iccUpperFirst:
        // First all characters go to lower case, then the first becomes upper case.
        value = value.toLower();
        if (!value.isEmpty()) value[0] = value[0].toUpper();
        break;
    case iccUpperFirstWord:
        // Each character at the start or after a space is upper-cased; the others keep their case.
        for (int i = 0; i < value.size(); ++i)
            if (i == 0 || value[i - 1] == QLatin1Char(' ')) value[i] = value[i].toUpper();
        break;
    }
    // Empty values skip the character-set conversion.
    if (value.isEmpty()) return;
    if (f->CharSet == icsAnsi)
        value = vaccoraOemToAnsi(value);
    else if (f->CharSet == icsOem)
        value = vaccoraAnsiToOem(value);
}
