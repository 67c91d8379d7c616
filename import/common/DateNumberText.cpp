/*
 * Converts between text and day numbers, formats day numbers, and prints doubles. A day number
 * counts whole days from 1899-12-30 and adds the time as a fraction of a day; a negative day
 * number subtracts the time instead. vaccoraTryStrToDateTime reads a date, using the Y/M/D order
 * of the short date format, then an optional time; failing that it reads a time alone.
 * vaccoraTryPlainDate is a quicker exact parse of purely numeric dates. vaccoraFormatDateTime
 * splits a number into fields, and formatInto turns a pattern into text, expanding the named
 * formats of TImportFormats. vaccoraFloatToStr prints a double with at most 15 significant digits
 * and a chosen decimal separator.
 */
#include "import/common/DateNumberText.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Month names are indexed by month - 1 and day names by decode's dow, which is 0 for Sunday; the
// names are fixed English whatever the formats say.
const char* const kMonthLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDayLong[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kDayShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Day 0 of the day numbers: 1.5 is 1899-12-31 12:00 and -1.25 is 1899-12-29 06:00.
const qint64 kBaseJulian = QDate(1899, 12, 30).toJulianDay();
constexpr double kMsPerDay = 86400000.0;

enum class TDateOrder { DMY, MDY, YMD };

// The first unquoted Y, M or D, in either case, decides the order: "dd.MM.yyyy" gives DMY and
// "yyyy-MM-dd" gives YMD. Text in single or double quotes is skipped, and a format with none of
// the three letters gives MDY.
TDateOrder dateOrder(const QString& shortDateFormat)
{
    bool quoted = false;
    QChar q;
    for (QChar c : shortDateFormat) {
        if (quoted) {
            if (c == q) quoted = false;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quoted = true;
            q = c;
            continue;
        }
        const char16_t u = c.unicode();
        // ASCII lower-case letters are folded by subtracting 32, so the common case avoids
        // QChar::toUpper.
        switch (u < 128 ? (u >= u'a' && u <= u'z' ? char16_t(u - 32) : u) : c.toUpper().unicode()) {
        case 'Y':
            return TDateOrder::YMD;
        case 'M':
            return TDateOrder::MDY;
        case 'D':
            return TDateOrder::DMY;
        default:
            break;
        }
    }
    return TDateOrder::MDY;
}

// A cursor over a text it holds by reference, so the text must outlive it. Every read first skips
// spaces, and a failed read moves pos only past those spaces.
struct TScanner {
    const QString& s;
    int pos = 0;
    void blanks()
    {
        while (pos < s.size() && s[pos] == QLatin1Char(' ')) ++pos;
    }
    bool number(int& value, int& digits)
    {
        blanks();
        int start = pos;
        qint64 v = 0;
        // At most 9 digits per number, so the value fits an int (999999999 < 2^31); any further
        // digits stay for the next read, which then fails where a separator is expected.
        while (pos < s.size() && s[pos] >= QLatin1Char('0') && s[pos] <= QLatin1Char('9') && pos - start < 9) {
            v = v * 10 + (s[pos].unicode() - '0');
            ++pos;
        }
        digits = pos - start;
        if (digits == 0) return false;
        value = (int)v;
        return true;
    }
    bool character(QChar c)
    {
        blanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool atEnd()
    {
        blanks();
        return pos >= s.size();
    }
    // AM/PM marker: 0 none, 1 am, 2 pm
    int timeMarker()
    {
        blanks();
        auto starts = [&](const char* w) {
            QString word = QString::fromLatin1(w);
            // Returns the length of the case-insensitive match or 0. "AM" is tried before "A" so
            // that "am" consumes both letters.
            return s.mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0 ? (int)word.size() : 0;
        };
        int n;
        if ((n = starts("AM")) || (n = starts("A"))) {
            pos += n;
            return 1;
        }
        if ((n = starts("PM")) || (n = starts("P"))) {
            pos += n;
            return 2;
        }
        return 0;
    }
};

// Years of three or more digits stay as they are. Shorter ones fall in the 100 years starting 50
// years back; in 2024 the threshold is 1974, so 30 becomes 1930, which is below it, and so 2030,
// while 80 becomes 1980.
int expandYear(int y, int digits)
{
    if (digits > 2) return y;
    // two-digit years: a century window of 50 years back from now
    int current = QDate::currentDate().year();
    int threshold = current - 50;
    y += threshold / 100 * 100;
    if (y < threshold) y += 100;
    return y;
}

// Accepts "a/b" and "a/b/" in the current year, and "a/b/c" with an optional trailing separator.
// In the two-part forms the YMD order reads month then day. Impossible days such as 31/2 fail in
// vaccoraTryEncodeDateTime.
bool scanDate(TScanner& sc, const TImportFormats& fmt, double& date)
{
    int n1, n2, n3, l1, l2, l3;
    if (!sc.number(n1, l1) || !sc.character(fmt.DateSeparator) || !sc.number(n2, l2)) return false;
    int y, m, d;
    TDateOrder order = dateOrder(fmt.ShortDateFormat);
    if (sc.character(fmt.DateSeparator)) {
        if (!sc.number(n3, l3)) {
            // "d.M." form: a trailing separator without year
            y = QDate::currentDate().year();
            if (order == TDateOrder::DMY) {
                d = n1;
                m = n2;
            } else {
                m = n1;
                d = n2;
            }
        } else {
            switch (order) {
            case TDateOrder::DMY:
                d = n1;
                m = n2;
                y = expandYear(n3, l3);
                break;
            case TDateOrder::MDY:
                m = n1;
                d = n2;
                y = expandYear(n3, l3);
                break;
            default:
                y = expandYear(n1, l1);
                m = n2;
                d = n3;
                break;
            }
            sc.character(fmt.DateSeparator);  // a trailing separator is allowed
        }
    } else {
        y = QDate::currentDate().year();
        if (order == TDateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    return vaccoraTryEncodeDateTime(y, m, d, 0, 0, 0, 0, date);
}

// Reads h, h:n, h:n:s or h:n:s.z, where z follows the decimal separator or '.', with an AM/PM
// marker before or after. With needSeparator a bare number without separator or marker is no time.
// "3:05 PM" gives (15*3600000 + 5*60000) / 86400000 = 0.628472...
bool scanTime(TScanner& sc, const TImportFormats& fmt, bool needSeparator, double& time)
{
    int h, n = 0, s = 0, z = 0, l;
    int marker = sc.timeMarker();  // leading marker ("PM 3:00")
    if (!sc.number(h, l)) return false;
    bool sep = false;
    if (sc.character(fmt.TimeSeparator)) {
        sep = true;
        if (!sc.number(n, l)) return false;
        if (sc.character(fmt.TimeSeparator)) {
            if (!sc.number(s, l)) return false;
            if (sc.character(fmt.DecimalSeparator) || sc.character(QLatin1Char('.'))) {
                if (!sc.number(z, l)) return false;
            }
        }
    }
    if (marker == 0) marker = sc.timeMarker();
    if (needSeparator && !sep && marker == 0) return false;
    if (marker != 0) {
        // With a marker only hours 1 to 12 are valid: 12 AM becomes 0, 12 PM stays 12, and 1 to 11
        // PM gain 12.
        if (h > 12 || h == 0) return false;
        if (marker == 1 && h == 12)
            h = 0;
        else if (marker == 2 && h < 12)
            h += 12;
    }
    if (h > 23 || n > 59 || s > 59 || z > 999) return false;
    time = (h * 3600000.0 + n * 60000.0 + s * 1000.0 + z) / kMsPerDay;
    return true;
}

QString pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

struct TDecoded {
    int y, m, d, h, n, s, z, dow;
};

TDecoded decode(double value)
{
    QDate date;
    QTime time;
    vaccoraDecodeDays(value, date, time);
    // QDate::dayOfWeek runs from 1 for Monday to 7 for Sunday; % 7 turns Sunday into 0 to match
    // the name tables.
    return {date.year(),   date.month(),  date.day(),  time.hour(),
            time.minute(), time.second(), time.msec(), date.dayOfWeek() % 7};
}

// Pattern letters are matched in either case, and the length of a run of one letter picks the
// form. Quoted text is copied as it is, and '/' and ':' become the format's separators. c, ddddd,
// dddddd, t and tt expand the named formats recursively; depth stops at 2, so a format that names
// itself cannot recurse without end.
void formatInto(QString& out, const QString& format, const TDecoded& v, const TImportFormats& fmt, int depth)
{
    // 12-hour clock when the format holds an AM/PM marker
    const QString upper = format.toUpper();
    // One marker anywhere in the pattern switches every hour in it to the 12-hour clock.
    const bool twelve = upper.contains(QLatin1String("AM/PM")) || upper.contains(QLatin1String("A/P")) ||
                        upper.contains(QLatin1String("AMPM"));
    bool lastWasHour = false;
    const int len = format.size();
    int i = 0;
    auto runOf = [&](QChar c) {
        int j = i;
        while (j < len && format[j].toUpper() == c.toUpper()) ++j;
        return j - i;
    };
    while (i < len) {
        QChar c = format[i];
        char u = (char)c.toUpper().unicode();
        if (c.unicode() > 127) u = 0;
        switch (u) {
        case '\'':
        case '"': {
            int j = i + 1;
            while (j < len && format[j] != c) out += format[j++];
            i = j < len ? j + 1 : j;
            break;
        }
        case 'Y': {
            int n = runOf(c);
            out += n <= 2 ? pad(v.y % 100, 2) : pad(v.y, 4);
            i += n;
            lastWasHour = false;
            break;
        }
        case 'M': {
            int n = runOf(c);
            // An m or mm right after an hour run means minutes. ':' and literal characters leave
            // lastWasHour set, so in "hh:mm" the "mm" prints minutes.
            if (lastWasHour && n <= 2) {
                out += n == 1 ? QString::number(v.n) : pad(v.n, 2);
            } else if (n == 1)
                out += QString::number(v.m);
            else if (n == 2)
                out += pad(v.m, 2);
            else if (n == 3)
                out += QLatin1String(kMonthShort[v.m - 1]);
            else
                out += QLatin1String(kMonthLong[v.m - 1]);
            i += n;
            lastWasHour = false;
            break;
        }
        case 'D': {
            int n = runOf(c);
            if (n == 1)
                out += QString::number(v.d);
            else if (n == 2)
                out += pad(v.d, 2);
            else if (n == 3)
                out += QLatin1String(kDayShort[v.dow]);
            else if (n == 4)
                out += QLatin1String(kDayLong[v.dow]);
            else if (n == 5) {
                if (depth < 2) formatInto(out, fmt.ShortDateFormat, v, fmt, depth + 1);
            } else {
                if (depth < 2) formatInto(out, fmt.LongDateFormat, v, fmt, depth + 1);
            }
            i += n;
            lastWasHour = false;
            break;
        }
        case 'H': {
            int n = runOf(c);
            int h = v.h;
            if (twelve) {
                h %= 12;
                if (h == 0) h = 12;
            }
            out += n == 1 ? QString::number(h) : pad(h, 2);
            i += n;
            lastWasHour = true;
            break;
        }
        case 'N': {
            int n = runOf(c);
            out += n == 1 ? QString::number(v.n) : pad(v.n, 2);
            i += n;
            lastWasHour = false;
            break;
        }
        case 'S': {
            int n = runOf(c);
            out += n == 1 ? QString::number(v.s) : pad(v.s, 2);
            i += n;
            lastWasHour = false;
            break;
        }
        case 'Z': {
            int n = runOf(c);
            out += n == 1 ? QString::number(v.z) : pad(v.z, 3);
            i += n;
            lastWasHour = false;
            break;
        }
        case 'T': {
            int n = runOf(c);
            if (depth < 2) formatInto(out, n == 1 ? fmt.ShortTimeFormat : fmt.LongTimeFormat, v, fmt, depth + 1);
            i += n;
            lastWasHour = false;
            break;
        }
        case 'C': {
            if (depth < 2) {
                formatInto(out, fmt.ShortDateFormat, v, fmt, depth + 1);
                // c appends the long time only when the time of day is not exactly midnight.
                if (v.h || v.n || v.s || v.z) {
                    out += QLatin1Char(' ');
                    formatInto(out, fmt.LongTimeFormat, v, fmt, depth + 1);
                }
            }
            ++i;
            lastWasHour = false;
            break;
        }
        case 'A': {
            QString rest = format.mid(i, 5);
            if (rest.compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
                QString am = v.h < 12 ? QStringLiteral("am") : QStringLiteral("pm");
                out += format[i].isUpper() ? am.toUpper() : am;
                i += 5;
            } else if (format.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
                QString ap = v.h < 12 ? QStringLiteral("a") : QStringLiteral("p");
                out += format[i].isUpper() ? ap.toUpper() : ap;
                i += 3;
            } else if (format.mid(i, 4).compare(QLatin1String("AMPM"), Qt::CaseInsensitive) == 0) {
                // AMPM always prints in upper case, whatever the case of the pattern.
                out += v.h < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
                i += 4;
            } else {
                out += c;
                ++i;
            }
            break;
        }
        case '/':
            out += fmt.DateSeparator;
            ++i;
            break;
        case ':':
            out += fmt.TimeSeparator;
            ++i;
            break;
        default:
            out += c;
            ++i;
            break;
        }
    }
}

}  // namespace

// Takes exactly three runs of 1 to 4 digits joined by the date separator, with no blanks or
// anything else. A space or digit separator is refused, as it could not split the runs. A false
// result only means this quick parse does not apply.
bool vaccoraTryPlainDate(QStringView text, const TImportFormats& fmt, QDate& date)
{
    const char16_t sep = fmt.DateSeparator.unicode();
    if (sep == u' ' || (sep >= u'0' && sep <= u'9')) return false;
    int n[3], len[3];
    const char16_t* p = text.utf16();
    const char16_t* const e = p + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == e || *p != sep) return false;
            ++p;
        }
        int v = 0, l = 0;
        for (; p < e && l < 5; ++p, ++l) {
            const unsigned k = unsigned(*p) - u'0';
            if (k >= 10) break;
            v = v * 10 + int(k);
        }
        if (l == 0 || l > 4) return false;
        n[i] = v;
        len[i] = l;
    }
    if (p != e) return false;
    int y, m, d, yearDigits;
    switch (dateOrder(fmt.ShortDateFormat)) {
    case TDateOrder::DMY:
        d = n[0];
        m = n[1];
        y = n[2];
        yearDigits = len[2];
        break;
    case TDateOrder::MDY:
        m = n[0];
        d = n[1];
        y = n[2];
        yearDigits = len[2];
        break;
    default:
        y = n[0];
        m = n[1];
        d = n[2];
        yearDigits = len[0];
        break;
    }
    // two-digit years depend on the current date: the general parse
    if (yearDigits < 3 || y < 1 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kMonthDays[m - 1] + (m == 2 && leap)) return false;
    // Julian day of the proleptic Gregorian date, as QDate counts
    const int ya = y - (m <= 2);
    const int era = ya / 400;
    const int yoe = ya - era * 400;
    const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    date = QDate::fromJulianDay(qint64(era) * 146097 + doe - 719468 + 2440588);
    return true;
}

bool vaccoraTryEncodeDateTime(int y, int m, int d, int h, int n, int s, int z, double& value)
{
    // The ranges are checked first; QDate::isValid then handles month lengths and leap years.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || z < 0 || z > 999) return false;
    QDate date(y, m, d);
    if (!date.isValid()) return false;
    double days = (double)(date.toJulianDay() - kBaseJulian);
    double time = (h * 3600000.0 + n * 60000.0 + s * 1000.0 + z) / kMsPerDay;
    // The time is added away from zero: 1899-12-29 06:00 becomes -1 - 0.25 = -1.25, which
    // vaccoraDecodeDays reads back through trunc and fabs.
    value = days < 0 ? days - time : days + time;
    return true;
}

double vaccoraDateTimeToDays(const QDateTime& dt)
{
    QDate date = dt.date();
    QTime time = dt.time();
    double v;
    // Returns 0, the base date, when the fields fail the checks, as a year outside 1 to 9999 does.
    if (!vaccoraTryEncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                                  time.msec(), v))
        return 0;
    return v;
}

void vaccoraDecodeDays(double days, QDate& date, QTime& time)
{
    double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
    qint64 day = (qint64)whole;
    // Rounding to whole milliseconds can reach a full day, for example 0.9999999999; the day then
    // carries one away from zero at midnight.
    if (ms >= (qint64)kMsPerDay) {
        ms = 0;
        day += days < 0 ? -1 : 1;
    }
    date = QDate::fromJulianDay(kBaseJulian + day);
    time = QTime::fromMSecsSinceStartOfDay((int)ms);
}

QDateTime vaccoraDaysToDateTime(double days)
{
    QDate date;
    QTime time;
    vaccoraDecodeDays(days, date, time);
    return QDateTime(date, time);
}

bool vaccoraTryStrToDateTime(const QString& text, const TImportFormats& fmt, double& value)
{
    {
        TScanner sc {text};
        double date = 0, time = 0;
        // A date may be followed only by a time; if that fails, the whole text is tried again as a
        // time alone. "5" alone is neither, because the time then needs a separator or a marker.
        if (scanDate(sc, fmt, date)) {
            if (sc.atEnd()) {
                value = date;
                return true;
            }
            if (scanTime(sc, fmt, false, time) && sc.atEnd()) {
                value = date < 0 ? date - time : date + time;
                return true;
            }
        }
    }
    TScanner sc {text};
    double time = 0;
    if (scanTime(sc, fmt, true, time) && sc.atEnd()) {
        value = time;
        return true;
    }
    return false;
}

QString vaccoraFormatDateTime(const QString& format, double value, const TImportFormats& fmt)
{
    QString out;
    TDecoded v = decode(value);
    // An empty format prints as "c", the short date plus the long time unless it is midnight.
    formatInto(out, format.isEmpty() ? QStringLiteral("c") : format, v, fmt, 0);
    return out;
}

namespace {

// Text of ASCII bytes, with the decimal separator put in at `sepAt`.
QString latin1(const char* p, int n, int sepAt, QChar sep)
{
    QString t(n, Qt::Uninitialized);
    QChar* d = t.data();
    for (int i = 0; i < n; ++i) d[i] = QLatin1Char(p[i]);
    if (sepAt >= 0) d[sepAt] = sep;
    return t;
}

}  // namespace

QString vaccoraFloatToStr(double x, QChar sep)
{
    if (std::isnan(x)) return QStringLiteral("NAN");
    if (std::isinf(x)) return x > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buf[64];
    const double ax = std::fabs(x);
    // Whole numbers below 1e15 print as integers: 42.0 gives "42" and -0.0 gives "0".
    if (x == std::trunc(x) && ax < 1e15) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
        return latin1(buf, int(r.ptr - buf), -1, sep);
    }
    // The shortest digits that read back are the 15-digit rounding whenever
    // there are at most 15 of them and the number has full precision (a
    // subnormal number's shortest digits may be fewer than its rounding's).
    const bool normal = ax >= 2.2250738585072014e-308;
    // Fixed notation is kept when it needs at most 15 significant digits: 0.1 prints as "0.1" with
    // sep in place of the dot.
    if (ax >= 1e-5 && ax < 1e15) {
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
        int sig = 0, dot = -1;
        bool leading = true;
        for (const char* q = buf; q < r.ptr; ++q) {
            if (*q == '.') {
                dot = int(q - buf);
                continue;
            }
            if (*q < '0' || *q > '9') continue;
            if (leading && *q == '0') continue;
            leading = false;
            ++sig;
        }
        if (sig <= 15) return latin1(buf, int(r.ptr - buf), dot, sep);
    }
    // 15 significant digits: [-]d.dddddddddddddde[+-]XX
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    int sig = 0;
    for (const char* q = buf; q < r.ptr && *q != 'e'; ++q) sig += (*q >= '0' && *q <= '9');
    // A precision of 14 after the point gives 15 significant digits. 1/3 has 16 in its shortest
    // form and is rounded to 3.33333333333333e-01.
    if (sig > 15 || !normal) r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    *r.ptr = 0;
    const bool negative = buf[0] == '-';
    const char* p = buf + (negative ? 1 : 0);
    char digits[20];
    int nd = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits[nd++] = *p;
    int exp = 0;
    const bool expNegative = p[1] == '-';
    for (const char* q = p + 2; *q; ++q) exp = exp * 10 + (*q - '0');
    if (expNegative) exp = -exp;
    while (nd > 1 && digits[nd - 1] == '0') --nd;
    char out[48];
    int o = 0, sepAt = -1;
    if (negative) out[o++] = '-';
    // Exponents of 15 or more, or below -5, use E notation, such as "1E20" or "1.5E-7"; otherwise
    // the digits are written out in full.
    if (exp >= 15 || exp < -5) {
        out[o++] = digits[0];
        if (nd > 1) {
            sepAt = o;
            out[o++] = '.';
            for (int i = 1; i < nd; ++i) out[o++] = digits[i];
        }
        out[o++] = 'E';
        o += std::snprintf(out + o, sizeof out - size_t(o), "%d", exp);
    } else if (exp >= 0) {
        const int intDigits = exp + 1;
        for (int i = 0; i < intDigits; ++i) out[o++] = i < nd ? digits[i] : '0';
        if (nd > intDigits) {
            sepAt = o;
            out[o++] = '.';
            for (int i = intDigits; i < nd; ++i) out[o++] = digits[i];
        }
    } else {
        out[o++] = '0';
        sepAt = o;
        out[o++] = '.';
        // For exponent -3 and digits "125", two zeros follow the separator, giving "0.00125".
        for (int i = 0; i < -exp - 1; ++i) out[o++] = '0';
        for (int i = 0; i < nd; ++i) out[o++] = digits[i];
    }
    return latin1(out, o, sepAt, sep);
}
