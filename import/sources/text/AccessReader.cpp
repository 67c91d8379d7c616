/*
 * Reads Access databases through the mdbtools library and gives their tables and simple SELECT
 * statements as cursors whose values come out as text. Open or OpenBytes checks the header, opens
 * the file with mdbtools and rebuilds the catalog from the rows of MSysObjects; only after that
 * can OpenTable, OpenQuery, TableNames and TableFields work. A cursor's Impl points at the
 * database's Impl and reads pages through its handle, so the database must stay open while a
 * cursor is used. Fetch copies the next record, splits it into per-column offsets and tests any
 * WHERE condition compiled here; Text renders one column by its type. Failures are thrown as
 * EAccessError.
 */
#include "import/sources/text/AccessReader.h"

// glib first: mdbtools.h includes it inside its extern "C" block.
#include <glib.h>
#include <mdbsql.h>
#include <mdbtools.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <unistd.h>

namespace {

// Formats the message and throws, so a call to fail ends the caller's path and can serve as a
// guard.
[[noreturn]] void fail(int id, std::initializer_list<QString> args) { throw EAccessError(ImportFmt(id, args)); }

}  // namespace

// ---------------------------------------------------------------------------
// Display types and value texts

QString accessDisplayType(int dataType, int size, bool autoNumber)
{
    // Maps an Access type code to the type name shown for a field. Text carries its size, as in
    // Text(50), a GUID is always Text(38), and a long integer reads AutoNumber when flagged as
    // such.
    switch (dataType) {
    case atText:
        return QStringLiteral("Text(%1)").arg(size);
    case atGuid:
        return QStringLiteral("Text(38)");
    case atLong:
        return autoNumber ? QStringLiteral("AutoNumber") : QStringLiteral("Number");
    case atByte:
    case atInteger:
    case atSingle:
    case atDouble:
    case atNumeric:
        return QStringLiteral("Number");
    case atBoolean:
        return QStringLiteral("Yes/No");
    case atCurrency:
        return QStringLiteral("Currency");
    case atDateTime:
        return QStringLiteral("Date/Time");
    case atMemo:
    case atOle:
        return QStringLiteral("Memo");
    default:
        return QStringLiteral("Unknown");
    }
}

bool accessDecodeDateTime(double days, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    // Access keeps the years 100 to 9999: day numbers -657434 to 2958465.
    if (!std::isfinite(days) || days <= -657435.0 || days >= 2958466.0) return false;
    double whole = 0;
    // The fraction is taken without its sign, so the time runs forward from midnight of the whole
    // day even for negative numbers. For example, -1.25 is day -1 at 06:00:00, which is the form
    // isoDays also writes.
    const double frac = std::fabs(std::modf(days, &whole));
    qint64 dayNumber = qint64(whole);
    qint64 secs = std::llround(frac * 86400.0);
    // Rounding to seconds can reach a full day: 0.9999999 gives 86400 seconds and is read as
    // 00:00:00 of the next day.
    if (secs >= 86400) {
        secs -= 86400;
        ++dayNumber;
    }
    const QDate date = QDate(1899, 12, 30).addDays(dayNumber);
    // The carry or the addition can still leave the years 100 to 9999, and that case fails here as
    // well.
    if (!date.isValid() || date.year() < 100 || date.year() > 9999) return false;
    year = date.year();
    month = date.month();
    day = date.day();
    hour = int(secs / 3600);
    minute = int(secs / 60 % 60);
    second = int(secs % 60);
    return true;
}

namespace {

// Zero-pads to width and never cuts: 7 at width 2 is "07", and a four-digit year at width 1 stays
// whole.
void appendNumber(QString& out, int value, int width)
{
    const QString digits = QString::number(value);
    for (qsizetype i = digits.size(); i < width; ++i) out += QLatin1Char('0');
    out += digits;
}

// Writes date or time parts in the order and padding of a format with the
// date-format letters; quoted texts are copied, "/" and ":" are the
// separators, names and AM/PM markers give the plain numbers (24 hours).
void appendByFormat(QString& out, const QString& format, const TAccessFormats& fmt, int year, int month, int day,
                    int hour, int minute, int second)
{
    // An m or mm run right after an h run means minutes, otherwise month: "hh:mm" gives minutes
    // and "dd/mm" gives a month. Separators and other characters keep that reading; any other date
    // or time letter clears it.
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        // Characters outside ASCII get 0 and are copied unchanged by the default case.
        const char l = char(c.toLower().unicode() < 128 ? c.toLower().unicode() : 0);
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run].toLower() == c.toLower()) ++run;
        // Quoted text is copied without its quotes; a quote that is never closed runs to the end
        // of the format.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype end = format.indexOf(c, i + 1);
            if (end < 0) end = format.size();
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // AM/PM markers are dropped, and the hour stays as decoded, from 0 to 23.
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            i += 5;
            continue;
        }
        if (format.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
            i += 4;
            continue;
        }
        if (format.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            i += 3;
            continue;
        }
        switch (l) {
        case 'd':
            // One letter writes the number unpadded, while two or more pad to two digits, so "ddd"
            // and "dddd" give the day number just as "dd" does.
            appendNumber(out, day, run >= 2 ? 2 : 1);
            break;
        case 'y':
            // The year is written whole whatever the run, "yy" included.
            appendNumber(out, year, 1);
            break;
        case 'm':
            if (afterHour)
                appendNumber(out, minute, run >= 2 ? 2 : 1);
            else
                appendNumber(out, month, run >= 2 ? 2 : 1);
            break;
        case 'n':
            appendNumber(out, minute, run >= 2 ? 2 : 1);
            break;
        case 'h':
            appendNumber(out, hour, run >= 2 ? 2 : 1);
            break;
        case 's':
            appendNumber(out, second, run >= 2 ? 2 : 1);
            break;
        case 'z':
            break;
        case '/':
            // Each '/' or ':' writes the configured separator; for example, "dd/mm/yyyy" with
            // DateSeparator '.' writes dots.
            for (qsizetype k = 0; k < run; ++k) out += fmt.DateSeparator;
            break;
        case ':':
            for (qsizetype k = 0; k < run; ++k) out += fmt.TimeSeparator;
            break;
        default:
            out += format.mid(i, run);
            break;
        }
        if (l == 'h')
            afterHour = true;
        else if (l == 'm' || l == 'n' || l == 'd' || l == 'y' || l == 's')
            afterHour = false;
        i += run;
    }
}

}  // namespace

QString accessDateTimeText(double days, const TAccessFormats& fmt)
{
    int y, mo, d, h, mi, s;
    if (!accessDecodeDateTime(days, y, mo, d, h, mi, s)) return QString();
    QString out;
    out.reserve(20);
    appendByFormat(out, fmt.ShortDateFormat, fmt, y, mo, d, h, mi, s);
    if (h || mi || s) {
        out += QLatin1Char(' ');
        appendByFormat(out, fmt.LongTimeFormat, fmt, y, mo, d, h, mi, s);
    }
    return out;
}

namespace {

// Shortest text that reads back as the same binary value.
template <typename T> QString floatText(T value, QChar decimalSeparator)
{
    // std::to_chars without a precision writes the shortest text that reads back to the same value
    // of the type. A float 0.1 gives "0.1", and large values may come out as "1e+20"; only the '.'
    // is replaced afterwards.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    QString out = QString::fromLatin1(buf, res.ptr - buf);
    if (decimalSeparator != QLatin1Char('.')) out.replace(QLatin1Char('.'), decimalSeparator);
    return out;
}

// A scaled integer (value / 10^scale) with all its digits, trailing zeros
// of the fraction dropped.
QString scaledText(bool negative, unsigned __int128 magnitude, int scale, QChar decimalSeparator)
{
    // Digits are collected lowest first, then padded with zeros to scale + 1 so there is always an
    // integer digit. Magnitude 12300 at scale 4 gives integer "1" and fraction 2300 with its
    // trailing zeros cut, so "1.23". Magnitude 5 at scale 4 gives "0.0005", and 50000 gives "5".
    char digits[64];
    int n = 0;
    do {
        digits[n++] = char('0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude && n < 60);
    while (n <= scale) digits[n++] = '0';
    QString out;
    if (negative) out += QLatin1Char('-');
    for (int i = n - 1; i >= scale; --i) out += QLatin1Char(digits[i]);
    int last = 0;
    while (last < scale && digits[last] == '0') ++last;
    if (last < scale) {
        out += decimalSeparator;
        for (int i = scale - 1; i >= last; --i) out += QLatin1Char(digits[i]);
    }
    // A negative zero, such as a Numeric with its sign bit set and a zero value, is written as 0.
    if (out == QLatin1String("-0")) out = QStringLiteral("0");
    return out;
}

// Reads a little-endian 32-bit value at p, the byte order in which the record, memo and header
// integers read here are stored.
quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

QString hexText(const unsigned char* p, qsizetype n)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(p), n).toHex().toUpper());
}

// Captures what mdbtools writes on stderr while it works on a request, so
// that its diagnostics become part of our messages instead of console noise.
class StderrCapture {
public:
    StderrCapture()
    {
        // Flushes first, so output written before the capture still goes to the real stderr.
        std::fflush(stderr);
        m_file = std::tmpfile();
        // The original descriptor 2 is kept in m_saved and put back by restore(). When no
        // temporary file can be made, nothing is redirected and Text() is empty.
        m_saved = m_file ? ::dup(2) : -1;
        if (m_saved >= 0) ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture()
    {
        restore();
        if (m_file) std::fclose(m_file);
    }
    QString Text()
    {
        // Restores stderr before reading, so later output goes to the console again. It reads
        // until at least 8192 bytes are held, then closes the file, which leaves the destructor
        // nothing to close.
        restore();
        if (!m_file) return QString();
        std::rewind(m_file);
        QByteArray bytes;
        char buf[1024];
        size_t n;
        while (bytes.size() < 8192 && (n = std::fread(buf, 1, sizeof buf, m_file)) > 0) bytes.append(buf, qsizetype(n));
        std::fclose(m_file);
        m_file = nullptr;
        return QString::fromUtf8(bytes).trimmed();
    }

private:
    void restore()
    {
        // Flushes the stdio buffer into the temporary file before descriptor 2 is switched back;
        // setting m_saved to -1 makes a second call do nothing.
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
    }
    FILE* m_file = nullptr;
    int m_saved = -1;
};

// Returns the last non-empty line, trimmed; the library's last message is what the errors give as
// the reason.
QString lastLine(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

}  // namespace

// ---------------------------------------------------------------------------
// Database

struct TAccessDatabase::Impl {
    MdbHandle* mdb = nullptr;
    QByteArray bytes;  // the file in memory (OpenBytes)
    QString name;  // for messages
    qint64 fileSize = 0;
    iconv_t jet3 = iconv_t(-1);  // code page of a Jet 3 file to UTF-16

    ~Impl() { close(); }
    void close()
    {
        if (mdb) mdb_close(mdb);
        mdb = nullptr;
        if (jet3 != iconv_t(-1)) iconv_close(jet3);
        jet3 = iconv_t(-1);
        bytes.clear();
    }
    bool jet4() const { return mdb && mdb->f->jet_version != MDB_VER_JET3; }
    int pageSize() const { return int(mdb->fmt->pg_size); }
    // Whole pages of the file plus one; this bounds the page reads allowed for one memo value.
    qint64 pageCount() const { return fileSize / pageSize() + 1; }

    bool propsUnsafe = false;  // object properties mdbtools' own catalog reader would loop on

    void open(const QByteArray& header);
    bool readCatalog();
    QString decodeText(const unsigned char* p, qsizetype n) const;
    // Reads a table's definition through a copy of its catalog entry kept in
    // `entry`, so that the definition does not depend on the catalog.
    MdbTableDef* readTable(const QString& tableName, MdbCatalogEntry& entry);
};

namespace {

bool isAccessHeader(const QByteArray& h)
{
    // Requires at least 0x80 bytes, a zero first byte, one of the two signatures at offset 4, and
    // a version at 0x14 no higher than MDB_VER_ACCDB_2019.
    if (h.size() < 0x80 || h[0] != 0) return false;
    const QByteArray magic = h.mid(4, 16);
    if (magic != QByteArray("Standard Jet DB\0", 16) && magic != QByteArray("Standard ACE DB\0", 16)) return false;
    return le32(reinterpret_cast<const unsigned char*>(h.constData()) + 0x14) <= MDB_VER_ACCDB_2019;
}

// An encrypted file keeps its header readable: a database key for the Jet
// encoding, or the crypto header of the Access 2007 and later encryption.
bool headerShowsEncryption(const QByteArray& h, quint32 dbKey)
{
    // Consulted only after the catalog cannot be read, to tell an encrypted file from a damaged
    // one.
    if (dbKey != 0) return true;
    for (int i = 0x298; i < 0x300 && i < h.size(); ++i)
        if (h[i] != 0) return true;
    return false;
}

}  // namespace

// mdbtools walks a table's data pages by its usage map; a definition whose
// map could not be read has none, and the walk would read through a null
// pointer.
static bool hasUsageMap(const MdbTableDef* table) { return table->usage_map && table->map_sz >= 1; }

// Checks run from cheap to costly: header, opening, a minimum size of two pages, then the catalog.
// The header is asked about encryption only when the catalog fails, so a damaged plain file is
// still reported as damaged.
void TAccessDatabase::Impl::open(const QByteArray& header)
{
    if (!isAccessHeader(header)) fail(SaccNotADatabase, {name});
    // Captures what the library prints while opening and reading the catalog, so its last line can
    // serve as the reason.
    StderrCapture capture;
    if (!bytes.isEmpty())
        mdb = mdb_open_buffer(bytes.data(), size_t(bytes.size()), MDB_NOFLAGS);
    else
        mdb = mdb_open(QFile::encodeName(name).constData(), MDB_NOFLAGS);
    if (!mdb) {
        const QString why = lastLine(capture.Text());
        fail(SaccCannotOpen, {name, why.isEmpty() ? QStringLiteral("unreadable header") : why});
    }
    if (fileSize < 2 * qint64(pageSize()))
        fail(SaccDamaged, {name, QStringLiteral("the file is shorter than its first pages")});
    if (!readCatalog()) {
        const QString why = lastLine(capture.Text());
        if (headerShowsEncryption(header, mdb->f->db_key)) fail(SaccEncrypted, {name});
        fail(SaccDamaged, {name, why.isEmpty() ? QStringLiteral("its catalog cannot be read") : why});
    }
    if (!jet4()) {
        // Jet 3 text is single-byte in the header's code page, where 0 means 1252 and a code page
        // iconv does not know falls back to CP1252. For example, code page 1251 opens "CP1251".
        const int cp = mdb->f->code_page ? mdb->f->code_page : 1252;
        jet3 = iconv_open("UTF-16LE", QByteArray("CP").append(QByteArray::number(cp)).constData());
        if (jet3 == iconv_t(-1)) jet3 = iconv_open("UTF-16LE", "CP1252");
    }
}

// Jet 4 text is UTF-16LE, and the prefix FF FE marks the compressed form: bytes FF FE 41 42 00 3A
// 04 give "A", "B" and then U+043A. Without the prefix, an odd last byte is dropped. Jet 3 text
// goes through the iconv converter.
QString TAccessDatabase::Impl::decodeText(const unsigned char* p, qsizetype n) const
{
    QString out;
    if (jet4()) {
        if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
            // compressed: one byte per character until a 0 switches to
            // two-byte characters, the next 0 back, and so on
            out.reserve(n);
            bool compressed = true;
            for (qsizetype i = 2; i < n;) {
                if (p[i] == 0) {
                    compressed = !compressed;
                    ++i;
                } else if (compressed) {
                    out += QChar(p[i++]);
                } else if (i + 1 < n) {
                    out += QChar(char16_t(p[i] | p[i + 1] << 8));
                    i += 2;
                } else {
                    // A lone last byte in two-byte mode is skipped.
                    ++i;
                }
            }
            return out;
        }
        out.resize(n / 2);
        for (qsizetype i = 0; i < n / 2; ++i) out[i] = QChar(char16_t(p[2 * i] | p[2 * i + 1] << 8));
        return out;
    }
    if (jet3 == iconv_t(-1)) return QString::fromLatin1(reinterpret_cast<const char*>(p), n);
    // The buffer holds one UTF-16 unit per input byte, which a single-byte code page fills
    // exactly.
    out.resize(n);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    size_t inLeft = size_t(n);
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t outLeft = size_t(n) * 2;
    // Resets any conversion state left from the previous call.
    iconv(jet3, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        // A complete conversion ends the loop, as does any error other than an invalid or cut-off
        // sequence, such as a full output buffer.
        if (iconv(jet3, &in, &inLeft, &outPtr, &outLeft) != size_t(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // a byte the code page leaves undefined stands for itself, as the
        // platform's conversion treats it
        const unsigned char b = static_cast<unsigned char>(*in++);
        --inLeft;
        outPtr[0] = char(b);
        outPtr[1] = 0;
        outPtr += 2;
        outLeft -= 2;
    }
    // Trims the string to the units actually written.
    out.resize(qsizetype(n) - qsizetype(outLeft / 2));
    return out;
}

// Returns a table definition with its columns read; the caller frees it with mdb_free_tabledef and
// must keep entry alive as long as the definition. It raises for a blank name, a missing table, or
// a definition or columns that cannot be read.
MdbTableDef* TAccessDatabase::Impl::readTable(const QString& tableName, MdbCatalogEntry& entry)
{
    if (tableName.trimmed().isEmpty()) fail(SaccEmptyTableName, {});
    const QByteArray utf8 = tableName.toUtf8();
    const MdbCatalogEntry* found = nullptr;
    // exact name first, then ignoring letter case (also beyond ASCII)
    for (unsigned i = 0; i < mdb->num_catalog && !found; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type == MDB_TABLE && utf8 == e->object_name) found = e;
    }
    // The case-insensitive pass runs only when no exact name matched, so "orders" finds "Orders"
    // only if no table is named "orders" itself.
    for (unsigned i = 0; i < mdb->num_catalog && !found; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type == MDB_TABLE &&
            QString::fromUtf8(e->object_name).compare(tableName, Qt::CaseInsensitive) == 0)
            found = e;
    }
    if (!found) fail(SaccTableNotFound, {tableName, name});
    entry = *found;
    // The copy takes no properties pointer from the catalog entry.
    entry.props = nullptr;
    StderrCapture capture;
    MdbTableDef* table = mdb_read_table(&entry);
    // A definition without a usage map is treated like one that could not be read.
    if (table && !hasUsageMap(table)) {
        mdb_free_tabledef(table);
        table = nullptr;
    }
    if (!table) fail(SaccDamaged, {name, QStringLiteral("the definition of table %1 cannot be read").arg(tableName)});
    if (!mdb_read_columns(table)) {
        mdb_free_tabledef(table);
        fail(SaccDamaged, {name, QStringLiteral("the columns of table %1 cannot be read").arg(tableName)});
    }
    return table;
}

TAccessDatabase::TAccessDatabase() : d(std::make_unique<Impl>()) { }
TAccessDatabase::~TAccessDatabase() = default;

// Any open database is closed first. The first 4096 bytes are read as the header and the file is
// closed again, because mdbtools opens it by name. On any failure the object is left closed and
// the error passes on.
void TAccessDatabase::Open(const QString& fileName)
{
    Close();
    d->name = fileName;
    QFile file(fileName);
    // A directory is refused with the cannot-open message before anything is read.
    if (QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly))
        fail(SaccCannotOpen, {fileName, file.errorString()});
    d->fileSize = file.size();
    const QByteArray header = file.read(4096);
    file.close();
    try {
        d->open(header);
    } catch (...) {
        d->close();
        throw;
    }
}

void TAccessDatabase::OpenBytes(const QByteArray& bytes, const QString& name)
{
    Close();
    d->name = name;
    d->bytes = bytes;
    // detach gives d->bytes a buffer of its own, not shared with the caller's array, before
    // mdbtools receives a pointer into it.
    d->bytes.detach();
    d->fileSize = bytes.size();
    try {
        d->open(bytes.left(4096));
    } catch (...) {
        d->close();
        throw;
    }
}

void TAccessDatabase::Close() { d->close(); }
bool TAccessDatabase::IsOpen() const { return d->mdb != nullptr; }
// True for file versions from MDB_VER_ACCDB_2007 on.
bool TAccessDatabase::IsAccdb() const { return d->mdb && d->mdb->f->jet_version >= MDB_VER_ACCDB_2007; }

// Returns only user tables with a non-blank name, sorted without regard to case; the list is empty
// when nothing is open.
QStringList TAccessDatabase::TableNames() const
{
    QStringList names;
    if (!d->mdb) return names;
    for (unsigned i = 0; i < d->mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(d->mdb->catalog, i));
        if (mdb_is_user_table(e) && !QString::fromUtf8(e->object_name).trimmed().isEmpty())
            names << QString::fromUtf8(e->object_name);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

namespace {

// Jet 4 keeps text sizes in UTF-16 bytes, so col_size 100 is Text(50), while Jet 3 sizes are
// already in characters. A GUID is 38 characters, the braced form that text() writes. Memo and OLE
// columns are blobs.
TAccessField fieldOf(const MdbColumn* col, bool jet4)
{
    TAccessField f;
    f.Name = QString::fromUtf8(col->name);
    f.DataType = col->col_type;
    f.Size = 0;
    if (col->col_type == MDB_TEXT)
        f.Size = jet4 ? col->col_size / 2 : col->col_size;
    else if (col->col_type == MDB_REPID)
        f.Size = 38;
    f.IsBlob = col->col_type == MDB_MEMO || col->col_type == MDB_OLE;
    f.DisplayType = accessDisplayType(col->col_type, f.Size, col->is_long_auto);
    return f;
}

}  // namespace

// Reads the definition anew on each call and frees it before returning; returns an empty list when
// nothing is open.
QList<TAccessField> TAccessDatabase::TableFields(const QString& tableName)
{
    if (!d->mdb) return {};
    MdbCatalogEntry entry;
    MdbTableDef* table = d->readTable(tableName, entry);
    QList<TAccessField> fields;
    for (unsigned i = 0; i < table->num_cols; ++i)
        fields << fieldOf(static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i)), d->jet4());
    mdb_free_tabledef(table);
    return fields;
}

// Goes through all of OpenQuery's checks and parsing; the cursor is discarded once its fields are
// taken.
QList<TAccessField> TAccessDatabase::QueryFields(const QString& statement) { return OpenQuery(statement)->Fields(); }

// ---------------------------------------------------------------------------
// Query conditions, evaluated here: mdbtools' own test ignores conditions on
// several column types, treats an unknown column as true and reads NULL
// values as data.

namespace {

// A node of the WHERE tree compiled from mdbtools' nodes: And and Or use left and right, Not uses
// only left. column indexes the cursor's columns and values, and number holds a date as a day
// number.
struct Condition {
    enum Kind { Constant, And, Or, Not, Compare, IsNull, NotNull } kind = Constant;
    bool constant = true;
    int op = 0;  // MDB_EQUAL ... for Compare
    int column = -1;  // table column
    int type = 0;  // the column's type
    double number = 0;  // numeric and date constants
    QString text;  // text constants and LIKE patterns
    std::unique_ptr<Condition> left, right;
};

const char* opName(int op)
{
    switch (op) {
    case MDB_EQUAL:
        return "=";
    case MDB_GT:
        return ">";
    case MDB_LT:
        return "<";
    case MDB_GTEQ:
        return ">=";
    case MDB_LTEQ:
        return "<=";
    case MDB_NEQ:
        return "<>";
    case MDB_LIKE:
        return "LIKE";
    case MDB_ILIKE:
        return "ILIKE";
    default:
        return "?";
    }
}

bool isNumericType(int type)
{
    switch (type) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_MONEY:
    case MDB_NUMERIC:
    case MDB_BOOL:
        return true;
    default:
        return false;
    }
}

bool isTextType(int type) { return type == MDB_TEXT || type == MDB_MEMO || type == MDB_REPID; }

// 'yyyy-mm-dd' with an optional ' hh:mm[:ss]' as a day number.
bool isoDays(const QString& text, double& days)
{
    // A time after the date must follow one blank and have two or three parts, with hours below 24
    // and minutes and seconds below 60. One day after 1899-12-30 at 06:00 gives 1.25. Before that
    // day the time is subtracted, so one day before it at 06:00 gives -1.25, the form
    // accessDecodeDateTime reads back.
    const QString t = text.trimmed();
    QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return false;
    int secs = 0;
    if (t.size() > 10) {
        const QStringList parts = t.mid(10).trimmed().split(QLatin1Char(':'));
        if (t[10] != QLatin1Char(' ') || parts.size() < 2 || parts.size() > 3) return false;
        bool ok = true;
        int mult = 3600;
        for (const QString& p : parts) {
            bool one = false;
            const int v = p.toInt(&one);
            ok = ok && one && v >= 0 && v < (mult == 3600 ? 24 : 60);
            secs += v * mult;
            mult /= 60;
        }
        if (!ok) return false;
    }
    const qint64 day = QDate(1899, 12, 30).daysTo(date);
    const double frac = secs / 86400.0;
    days = day >= 0 ? double(day) + frac : double(day) - frac;
    return true;
}

// % matches any run and _ matches one character, with letters compared case-folded. On a mismatch
// after a %, the % absorbs one more character and matching resumes: "a%c" against "abbc" retries
// past each b, then matches c. A trailing % may match nothing, and an empty pattern matches only
// an empty text.
bool likeMatch(QStringView s, QStringView p)
{
    // % any run, _ one character; letter case ignored
    qsizetype si = 0, pi = 0, starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == QLatin1Char('%')) {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && (p[pi] == QLatin1Char('_') || p[pi].toCaseFolded() == s[si].toCaseFolded())) {
            ++pi;
            ++si;
        } else if (starP >= 0) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == QLatin1Char('%')) ++pi;
    return pi == p.size();
}

}  // namespace

// ---------------------------------------------------------------------------
// Cursor

struct TAccessCursor::Impl {
    TAccessDatabase::Impl* db = nullptr;
    MdbCatalogEntry entry {};  // the table's catalog entry, owned here
    MdbTableDef* table = nullptr;  // owned unless sql owns it
    MdbSQL* sql = nullptr;
    // The mdbtools condition tree, taken off the table so that its own test does not filter rows;
    // the destructor frees it.
    MdbSargNode* detachedTree = nullptr;
    std::unique_ptr<Condition> where;
    // The statement's LIMIT; a negative value means no limit in Fetch.
    long limit = -1;
    QString statement;

    std::vector<int> outColumns;  // field -> table column
    std::vector<MdbColumn*> columns;  // table columns
    std::vector<MdbField> cracked;
    QByteArray row;  // the current record's bytes
    int rowStart = 0;
    // Where a column's value lies in row; bad marks a value whose offset or size falls outside the
    // record.
    struct Value {
        int offset = 0;
        int size = 0;
        bool null = true;
        bool bad = false;
    };
    std::vector<Value> values;  // per table column
    // fetched counts rows read, whether they match or not; past guard the table is taken as
    // damaged, which stops a walk that never ends.
    qint64 fetched = 0, guard = 0;
    bool atEnd = false;

    ~Impl()
    {
        // With a statement, the detached tree is freed here and the table is left to mdb_sql_exit;
        // without one, the table is freed directly.
        if (sql) {
            if (detachedTree) mdb_sql_free_tree(detachedTree);
            sql->mdb = nullptr;  // the database stays open
            mdb_sql_exit(sql);
        } else if (table) {
            mdb_free_tabledef(table);
        }
    }

    void setUp()
    {
        for (unsigned i = 0; i < table->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            col->bind_ptr = nullptr;  // nothing is converted by mdbtools
            col->len_ptr = nullptr;
            columns.push_back(col);
        }
        cracked.resize(columns.size());
        values.resize(columns.size());
        // guard is half the file size in bytes plus 1024 rows, so a 1,000,000-byte file allows
        // 501024 rows.
        guard = db->fileSize / 2 + 1024;
    }

    bool crack();
    bool test(const Condition& c) const;
    std::unique_ptr<Condition> compile(MdbSargNode* node);
    QString text(int column, const TAccessFormats& fmt) const;
    QByteArray longValue(int column) const;
    double numberOf(int column) const;
};

TAccessCursor::TAccessCursor(std::unique_ptr<Impl> impl) : d(std::move(impl)) { }
TAccessCursor::~TAccessCursor() = default;

int TAccessCursor::FieldIndex(const QString& name) const
{
    // Returns the first field whose name matches without regard to case, or -1 when none does.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool TAccessCursor::Impl::crack()
{
    MdbHandle* mdb = db->mdb;
    // cur_row is already one past the row just fetched, hence the - 1; the row must also lie
    // wholly inside the page.
    const int rowIndex = int(table->cur_row) - 1;
    int start = 0;
    size_t size = 0;
    if (rowIndex < 0 || mdb_find_row(mdb, rowIndex, &start, &size) != 0) return false;
    start &= 0x1fff;
    const int pageSize = db->pageSize();
    if (start + qint64(size) > pageSize) return false;
    // Copied out of the library's page buffer pg_buf; every offset in values is relative to this
    // copy.
    row = QByteArray(reinterpret_cast<const char*>(mdb->pg_buf) + start, qsizetype(size));
    rowStart = start;
    std::memset(cracked.data(), 0, cracked.size() * sizeof(MdbField));
    const int n = mdb_crack_row(table, start, size, cracked.data());
    if (n < 0) return false;
    // Every column starts as NULL, so a column the cracker does not report reads as NULL.
    for (auto& v : values) v = Value();
    for (size_t i = 0; i < columns.size() && i < size_t(n); ++i) {
        const MdbField& f = cracked[i];
        if (f.colnum < 0 || size_t(f.colnum) >= values.size()) continue;
        Value& v = values[size_t(f.colnum)];
        v.null = f.is_null;
        v.offset = f.start - start;
        v.size = f.siz;
        // Offsets become relative to the record's start. A value running outside the copied bytes
        // is flagged bad, so reading it later raises instead of reading past row.
        v.bad = !f.is_null && (f.siz < 0 || v.offset < 0 || v.offset + qint64(f.siz) > row.size());
        // A Yes/No value is its null flag, set meaning No; it has no bytes, so its offset and size
        // are cleared.
        if (columns[size_t(f.colnum)]->col_type == MDB_BOOL) {
            v.bad = false;
            v.offset = 0;
            v.size = 0;
        }
    }
    return true;
}

bool TAccessCursor::Fetch()
{
    if (d->atEnd) return false;
    // LIMIT counts records returned after the WHERE test, not rows read.
    if (d->limit >= 0 && m_records >= d->limit) {
        d->atEnd = true;
        return false;
    }
    while (mdb_fetch_row(d->table)) {
        // Raises once more rows have been read than guard allows, and also when a record cannot be
        // split.
        if (++d->fetched > d->guard) fail(SaccDamaged, {d->db->name, QStringLiteral("its records do not end")});
        if (!d->crack())
            fail(SaccDamaged,
                 {d->db->name,
                  QStringLiteral("a record of table %1 cannot be read").arg(QString::fromUtf8(d->table->name))});
        // Rows that fail the compiled condition are skipped without being counted.
        if (d->where && !d->test(*d->where)) continue;
        ++m_records;
        return true;
    }
    d->atEnd = true;
    return false;
}

bool TAccessCursor::IsNull(int field) const
{
    // Also reports NULL for an out-of-range field, before the first Fetch and after the end; a
    // Yes/No column is never NULL.
    if (field < 0 || size_t(field) >= d->outColumns.size() || m_records == 0 || d->atEnd) return true;
    const int c = d->outColumns[size_t(field)];
    return d->columns[size_t(c)]->col_type != MDB_BOOL && d->values[size_t(c)].null;
}

QString TAccessCursor::Text(int field, const TAccessFormats& fmt) const
{
    if (IsNull(field)) return fmt.NullText;
    return d->text(d->outColumns[size_t(field)], fmt);
}

// Memo and OLE values: inline, on one other page, or in a chain of pages.
QByteArray TAccessCursor::Impl::longValue(int column) const
{
    // The first four bytes hold the length in their low 30 bits. With the top bit set, the value
    // lies inline after MDB_MEMO_OVERHEAD bytes, and the inline size, not that length, decides
    // what is returned. With bit 30 set, the value is one row on another page; otherwise it is a
    // chain of rows, each starting with a 4-byte pointer to the next.
    const Value& v = values[size_t(column)];
    const auto* p = reinterpret_cast<const unsigned char*>(row.constData()) + v.offset;
    const QString colName = QString::fromUtf8(columns[size_t(column)]->name);
    auto damaged = [&](const char* why) { fail(SaccBadValue, {colName, QString::fromLatin1(why)}); };
    if (v.size < MDB_MEMO_OVERHEAD) return QByteArray();
    const quint32 head = le32(p);
    const quint32 length = head & 0x3fffffff;
    if (head & 0x80000000u) {
        return QByteArray(reinterpret_cast<const char*>(p) + MDB_MEMO_OVERHEAD, v.size - MDB_MEMO_OVERHEAD);
    }
    if (qint64(length) > db->fileSize) damaged("its length exceeds the file");
    QByteArray out;
    out.reserve(qsizetype(length));
    qint32 pgRow = qint32(le32(p + 4));
    const bool single = head & 0x40000000u;
    if (!single && (head & 0xc0000000u) != 0) damaged("unknown memo form");
    qint64 steps = 0;
    while (pgRow) {
        void* buf = nullptr;
        int off = 0;
        size_t len = 0;
        // Page reads are capped at 256 per page of the file, so a chain that loops back raises
        // instead of running for ever.
        if (++steps > db->pageCount() * 256) damaged("its pages do not end");
        if (mdb_find_pg_row(db->mdb, pgRow, &buf, &off, &len) != 0) damaged("a page of the value cannot be read");
        if (off < 0 || qint64(off) + qint64(len) > db->pageSize()) damaged("a page of the value cannot be read");
        const auto* b = static_cast<const unsigned char*>(buf) + off;
        if (single) {
            out.append(reinterpret_cast<const char*>(b), qsizetype(std::min<size_t>(len, length)));
            break;
        }
        if (len < 4) damaged("a page of the value is empty");
        const qint32 next = qint32(le32(b));
        const size_t chunk = len - 4;
        // A chain may run up to 4096 bytes past the length, and the extra is cut at the end. For
        // length 5000 over rows of 4000 and 1004 data bytes, reading stops after the second row.
        if (chunk == 0 || qint64(out.size()) + qint64(chunk) > qint64(length) + 4096)
            damaged("its pages do not match its length");
        out.append(reinterpret_cast<const char*>(b) + 4, qsizetype(chunk));
        if (out.size() >= qsizetype(length)) break;
        pgRow = next;
    }
    if (out.size() > qsizetype(length)) out.truncate(qsizetype(length));
    return out;
}

double TAccessCursor::Impl::numberOf(int column) const
{
    // Reads the raw little-endian value by type. A Yes/No column gives 0 or 1 from its null flag,
    // and Currency is an integer of ten-thousandths, so raw 12345 gives 1.2345. Numeric and text
    // columns give 0.
    const Value& v = values[size_t(column)];
    const auto* p = reinterpret_cast<const unsigned char*>(row.constData()) + v.offset;
    const int type = columns[size_t(column)]->col_type;
    switch (type) {
    case MDB_BOOL:
        return v.null ? 0.0 : 1.0;
    case MDB_BYTE:
        return p[0];
    case MDB_INT:
        return qint16(p[0] | p[1] << 8);
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return qint32(le32(p));
    case MDB_MONEY:
        return double(qint64(quint64(le32(p)) | quint64(le32(p + 4)) << 32)) / 10000.0;
    case MDB_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    case MDB_DOUBLE:
    case MDB_DATETIME: {
        double x;
        std::memcpy(&x, p, 8);
        return x;
    }
    default:
        return 0;
    }
}

namespace {

// The fewest bytes a value of the type needs; text() and test() refuse shorter values. It is 0 for
// types of any length, and Numeric is a sign byte plus 16 bytes.
int fixedSize(int type)
{
    switch (type) {
    case MDB_BYTE:
        return 1;
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
    case MDB_COMPLEX:
    case MDB_FLOAT:
        return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return 8;
    case MDB_REPID:
        return 16;
    case MDB_NUMERIC:
        return 17;
    default:
        return 0;
    }
}

}  // namespace

QString TAccessCursor::Impl::text(int column, const TAccessFormats& fmt) const
{
    const Value& v = values[size_t(column)];
    const MdbColumn* col = columns[size_t(column)];
    const int type = col->col_type;
    if (type == MDB_BOOL) return v.null ? fmt.FalseText : fmt.TrueText;
    const QString colName = QString::fromUtf8(col->name);
    // Values flagged bad or shorter than their type raise as damaged instead of being read.
    if (v.bad || v.size < fixedSize(type)) fail(SaccBadValue, {colName, QStringLiteral("the record is damaged")});
    const auto* p = reinterpret_cast<const unsigned char*>(row.constData()) + v.offset;
    switch (type) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return QString::number(qint64(numberOf(column)));
    case MDB_MONEY: {
        const qint64 raw = qint64(quint64(le32(p)) | quint64(le32(p + 4)) << 32);
        const bool neg = raw < 0;
        // The magnitude is built as -(raw + 1) + 1 so the most negative value does not overflow;
        // raw -123456 gives "-12.3456".
        const unsigned __int128 mag = neg ? (unsigned __int128)(-(raw + 1)) + 1 : (unsigned __int128)raw;
        return scaledText(neg, mag, 4, fmt.DecimalSeparator);
    }
    case MDB_NUMERIC: {
        // sign byte, then a 128-bit integer as four 32-bit words, the most
        // significant first, each word low byte first
        unsigned __int128 mag = 0;
        for (int w = 0; w < 4; ++w) mag = mag << 32 | le32(p + 1 + 4 * w);
        // Scale must be 0 to 28. Magnitude 1500 at scale 2 gives "15", and the sign comes from the
        // top bit of the sign byte.
        const int scale = col->col_scale;
        if (scale < 0 || scale > 28) fail(SaccBadValue, {colName, QStringLiteral("scale %1").arg(scale)});
        return scaledText(p[0] & 0x80, mag, scale, fmt.DecimalSeparator);
    }
    case MDB_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        if (!std::isfinite(f)) fail(SaccBadValue, {colName, QStringLiteral("not a number")});
        return floatText(f, fmt.DecimalSeparator);
    }
    case MDB_DOUBLE: {
        double x;
        std::memcpy(&x, p, 8);
        if (!std::isfinite(x)) fail(SaccBadValue, {colName, QStringLiteral("not a number")});
        return floatText(x, fmt.DecimalSeparator);
    }
    case MDB_DATETIME: {
        const double days = numberOf(column);
        const QString t = accessDateTimeText(days, fmt);
        if (t.isEmpty())
            fail(SaccBadValue, {colName, QStringLiteral("day number %1 is not a date").arg(days, 0, 'g', 17)});
        return t;
    }
    case MDB_TEXT:
        return db->decodeText(p, v.size);
    case MDB_MEMO: {
        const QByteArray bytes = longValue(column);
        return db->decodeText(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    }
    case MDB_OLE: {
        const QByteArray bytes = longValue(column);
        return hexText(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    }
    // GUID text reads the first three groups low byte first and the last two byte by byte, all
    // upper-cased: 38 characters with the braces.
    case MDB_REPID:
        return QStringLiteral("{%1-%2-%3-%4-%5}")
            .arg(le32(p), 8, 16, QLatin1Char('0'))
            .arg(p[4] | p[5] << 8, 4, 16, QLatin1Char('0'))
            .arg(p[6] | p[7] << 8, 4, 16, QLatin1Char('0'))
            .arg(hexText(p + 8, 2), hexText(p + 10, 6))
            .toUpper();
    default:
        return hexText(p, v.size);
    }
}

// Comparisons on a NULL, damaged or short value are false, so such a row passes neither x = 1 nor
// x <> 1. Text compares without regard to case, Numeric through its text, Single at float
// precision, and other numbers and dates as doubles.
bool TAccessCursor::Impl::test(const Condition& c) const
{
    switch (c.kind) {
    case Condition::Constant:
        return c.constant;
    case Condition::And:
        return test(*c.left) && test(*c.right);
    case Condition::Or:
        return test(*c.left) || test(*c.right);
    case Condition::Not:
        return !test(*c.left);
    case Condition::IsNull:
        return c.type != MDB_BOOL && values[size_t(c.column)].null;
    case Condition::NotNull:
        return c.type == MDB_BOOL || !values[size_t(c.column)].null;
    case Condition::Compare:
        break;
    }
    const Value& v = values[size_t(c.column)];
    if (c.type != MDB_BOOL && (v.null || v.bad || v.size < fixedSize(c.type)))
        return false;  // NULL compares as neither true nor false
    int cmp = 0;
    if (c.op == MDB_LIKE || c.op == MDB_ILIKE) {
        // LIKE decides alone, on the value's text with default formats.
        return likeMatch(text(c.column, TAccessFormats()), c.text);
    } else if (isTextType(c.type)) {
        cmp = text(c.column, TAccessFormats()).compare(c.text, Qt::CaseInsensitive);
    } else if (c.type == MDB_NUMERIC) {
        bool ok = false;
        const double x = text(c.column, TAccessFormats()).toDouble(&ok);
        cmp = x < c.number ? -1 : x > c.number ? 1 : 0;
    } else if (c.type == MDB_FLOAT) {
        // at the column's own precision: 0.2 stored as a single equals 0.2
        const float x = float(numberOf(c.column)), k = float(c.number);
        cmp = x < k ? -1 : x > k ? 1 : 0;
    } else {
        const double x = numberOf(c.column);
        cmp = x < c.number ? -1 : x > c.number ? 1 : 0;
    }
    switch (c.op) {
    case MDB_EQUAL:
        return cmp == 0;
    case MDB_GT:
        return cmp > 0;
    case MDB_LT:
        return cmp < 0;
    case MDB_GTEQ:
        return cmp >= 0;
    case MDB_LTEQ:
        return cmp <= 0;
    case MDB_NEQ:
        return cmp != 0;
    default:
        return false;
    }
}

// Turns the mdbtools condition tree into Condition nodes. It raises "not understood" for anything
// it cannot evaluate: operators other than AND, OR, NOT and the relational ones, unknown columns,
// and constants of the wrong type.
std::unique_ptr<Condition> TAccessCursor::Impl::compile(MdbSargNode* node)
{
    auto notUnderstood = [&](const QString& what) { fail(SaccSqlNotUnderstood, {statement, what}); };
    auto c = std::make_unique<Condition>();
    if (!node) notUnderstood(QStringLiteral("an incomplete condition"));
    switch (node->op) {
    case MDB_AND:
    case MDB_OR:
        c->kind = node->op == MDB_AND ? Condition::And : Condition::Or;
        c->left = compile(node->left);
        c->right = compile(node->right);
        return c;
    case MDB_NOT:
        c->kind = Condition::Not;
        c->left = compile(node->left);
        return c;
    default:
        break;
    }
    if (!mdb_is_relational_op(node->op)) notUnderstood(QStringLiteral("operator %1").arg(node->op));
    // With no column, a set parent holds the name that was not found; otherwise both sides were
    // constants and value.i holds the result.
    if (!node->col) {
        if (node->parent)
            notUnderstood(
                QStringLiteral("column %1 is not found").arg(QString::fromUtf8(static_cast<char*>(node->parent))));
        c->kind = Condition::Constant;  // a comparison of two constants
        c->constant = node->value.i != 0;
        return c;
    }
    // The column is found by pointer among the cursor's columns, so the tree must belong to this
    // cursor's table.
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == node->col) c->column = int(i);
    if (c->column < 0) notUnderstood(QStringLiteral("column %1").arg(QString::fromUtf8(node->col->name)));
    c->type = node->col->col_type;
    const QString colName = QString::fromUtf8(node->col->name);
    if (node->op == MDB_ISNULL || node->op == MDB_NOTNULL) {
        c->kind = node->op == MDB_ISNULL ? Condition::IsNull : Condition::NotNull;
        return c;
    }
    c->kind = Condition::Compare;
    c->op = node->op;
    const bool textConstant = node->val_type == MDB_TEXT;
    const bool numberConstant = node->val_type == MDB_INT || node->val_type == MDB_DOUBLE;
    const QString constant = textConstant ? QString::fromUtf8(node->value.s) : QString();
    auto wrongType = [&] {
        notUnderstood(
            QStringLiteral("%1 %2 with a constant of another type").arg(colName, QLatin1String(opName(node->op))));
    };
    if (node->op == MDB_LIKE || node->op == MDB_ILIKE) {
        if (!isTextType(c->type) || !textConstant)
            notUnderstood(QStringLiteral("LIKE on column %1, which is not a text").arg(colName));
        c->text = constant;
    } else if (isTextType(c->type)) {
        if (!textConstant) wrongType();
        c->text = constant;
    } else if (c->type == MDB_DATETIME) {
        // Dates must be written as ISO text; isoDays turns them into day numbers that are compared
        // with the stored double.
        if (!textConstant || !isoDays(constant, c->number))
            notUnderstood(
                QStringLiteral("the date of %1 must be written as 'yyyy-mm-dd' or 'yyyy-mm-dd hh:mm:ss'").arg(colName));
    } else if (isNumericType(c->type)) {
        if (!numberConstant) wrongType();
        c->number = node->val_type == MDB_INT ? double(node->value.i) : node->value.d;
        // Yes/No allows only = and <>, and any nonzero constant becomes 1 to match numberOf.
        if (c->type == MDB_BOOL) {
            if (node->op != MDB_EQUAL && node->op != MDB_NEQ)
                notUnderstood(
                    QStringLiteral("%1 on the Yes/No column %2").arg(QLatin1String(opName(node->op)), colName));
            c->number = c->number != 0 ? 1 : 0;  // True is -1 in Access, 1 here
        }
    } else {
        notUnderstood(
            QStringLiteral("a comparison on column %1 of type %2").arg(colName, accessDisplayType(c->type, 0, false)));
    }
    return c;
}

namespace {

// Reads an unsigned 16-bit little-endian value at the given offset.
qint32 le16s(const QByteArray& b, qsizetype at) { return qint32(quint8(b[at]) | quint8(b[at + 1]) << 8); }

// Whether mdbtools' reader of object properties comes to an end on these
// bytes inside them: it steps by the records' own lengths and loops for
// ever on a length of 0.
bool propertiesSafe(const QByteArray& b)
{
    // Walks the bytes as that reader does: a 4-byte signature, then blocks of a 4-byte length and
    // a 2-byte type. Type 0x80 blocks are names, each led by its 2-byte length. Types up to 2 have
    // a 6-byte head whose last two bytes give a name length, then records led by their own size.
    // Other types are passed over by their length. Any length that would not move forward or that
    // runs past the end gives false.
    if (b.size() < 4 || (std::memcmp(b.constData(), "KKD", 4) != 0 && std::memcmp(b.constData(), "MR2", 4) != 0))
        return true;  // not read as properties at all
    qsizetype pos = 4;
    while (pos < b.size()) {
        if (pos + 6 > b.size()) return false;
        const qint64 length = le32(reinterpret_cast<const unsigned char*>(b.constData()) + pos);
        const int type = le16s(b, pos + 4);
        if (length < 6 || pos + length > b.size()) return false;
        const QByteArray body = b.mid(pos + 6, length - 6);
        if (type == 0x80) {
            for (qsizetype p = 0; p < body.size();) {
                if (p + 2 > body.size()) return false;
                p += 2 + le16s(body, p);
                if (p > body.size()) return false;
            }
        } else if (type <= 2) {
            if (body.size() < 6) return false;
            for (qsizetype p = 6 + le16s(body, 4); p < body.size();) {
                if (p + 8 > body.size()) return false;
                const int record = le16s(body, p);
                if (record <= 0) return false;
                p += record;
            }
        }
        pos += length;
    }
    return true;
}

}  // namespace

// The catalog from the rows of MSysObjects: names, types, flags and pages of
// every object, without the object properties (not needed here, and
// mdbtools' own catalog reader may loop for ever on damaged ones).
bool TAccessDatabase::Impl::readCatalog()
{
    // MSysObjects is read with a cursor built by hand at table page 2, because no catalog exists
    // yet to find it. Id, Name, Type and Flags must be present; LvProp is optional.
    auto impl = std::make_unique<TAccessCursor::Impl>();
    impl->db = this;
    impl->entry.mdb = mdb;
    std::strcpy(impl->entry.object_name, "MSysObjects");
    impl->entry.object_type = MDB_TABLE;
    impl->entry.table_pg = 2;
    impl->table = mdb_read_table(&impl->entry);
    if (!impl->table || !hasUsageMap(impl->table)) return false;
    if (!mdb_read_columns(impl->table)) return false;
    impl->setUp();
    mdb_rewind_table(impl->table);
    std::unique_ptr<TAccessCursor> cursor(new TAccessCursor(std::move(impl)));
    for (size_t i = 0; i < cursor->d->columns.size(); ++i) {
        cursor->d->outColumns.push_back(int(i));
        cursor->m_fields << fieldOf(cursor->d->columns[i], jet4());
    }
    const int id = cursor->FieldIndex(QStringLiteral("Id")), nm = cursor->FieldIndex(QStringLiteral("Name")),
              ty = cursor->FieldIndex(QStringLiteral("Type")), fl = cursor->FieldIndex(QStringLiteral("Flags")),
              lv = cursor->FieldIndex(QStringLiteral("LvProp"));
    if (id < 0 || nm < 0 || ty < 0 || fl < 0) return false;
    // The previous catalog is freed and rebuilt, entry by entry, from the fetched rows.
    if (mdb->catalog) mdb_free_catalog(mdb);
    mdb->catalog = g_ptr_array_new();
    mdb->num_catalog = 0;
    const TAccessFormats fmt;
    while (cursor->Fetch()) {
        // Rows lacking an id, name or type are skipped. A row whose values raise marks the
        // properties as unreadable and is skipped as well.
        if (cursor->IsNull(id) || cursor->IsNull(nm) || cursor->IsNull(ty)) continue;
        QByteArray name;
        qint64 objectId = 0, type = 0, flags = 0;
        try {
            name = cursor->Text(nm, fmt).toUtf8();
            objectId = cursor->Text(id, fmt).toLongLong();
            type = cursor->Text(ty, fmt).toLongLong();
            flags = cursor->IsNull(fl) ? 0 : cursor->Text(fl, fmt).toLongLong();
            // Properties that mdbtools' reader could not walk set propsUnsafe, which later makes
            // OpenQuery refuse statements; OpenTable does not check it.
            if (lv >= 0 && !cursor->IsNull(lv) &&
                !propertiesSafe(cursor->d->longValue(cursor->d->outColumns[size_t(lv)])))
                propsUnsafe = true;
        } catch (const EAccessError&) {
            propsUnsafe = true;
            continue;
        }
        auto* entry = static_cast<MdbCatalogEntry*>(g_malloc0(sizeof(MdbCatalogEntry)));
        entry->mdb = mdb;
        std::strncpy(entry->object_name, name.constData(), MDB_MAX_OBJ_NAME);
        // The object type is the low 7 bits of Type, and the table page is the low 24 bits of Id.
        entry->object_type = int(type & 0x7f);
        entry->table_pg = (unsigned long)(objectId & 0x00ffffff);
        entry->flags = int(qint32(flags));
        g_ptr_array_add(mdb->catalog, entry);
        ++mdb->num_catalog;
    }
    return true;
}

// readTable fills impl->entry, the copy the definition keeps; every column becomes a field, in
// table order.
std::unique_ptr<TAccessCursor> TAccessDatabase::OpenTable(const QString& tableName)
{
    if (!d->mdb) fail(SaccCannotOpen, {tableName, QStringLiteral("no database is open")});
    auto impl = std::make_unique<TAccessCursor::Impl>();
    impl->db = d.get();
    impl->table = d->readTable(tableName, impl->entry);
    impl->setUp();
    mdb_rewind_table(impl->table);
    std::unique_ptr<TAccessCursor> cursor(new TAccessCursor(std::move(impl)));
    for (size_t i = 0; i < cursor->d->columns.size(); ++i) {
        cursor->d->outColumns.push_back(int(i));
        cursor->m_fields << fieldOf(cursor->d->columns[i], d->jet4());
    }
    return cursor;
}

namespace {

// Words of a statement outside quotes and brackets, upper-cased.
QStringList statementWords(const QString& s)
{
    // Quoted texts and bracketed names are skipped whole, and '(' closes a word with the bracket
    // attached, so calls show as "COUNT(". For example, "SELECT [Order Date], count(*) FROM t
    // WHERE a='x y'" gives SELECT, COUNT(, FROM, T, WHERE, A.
    QStringList words;
    QString word;
    QChar quote;
    for (QChar c : s) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            quote = QLatin1Char(']');
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('(')) {
            word += c.toUpper();
            if (c == QLatin1Char('(')) {
                words << word;
                word.clear();
            }
            continue;
        }
        if (!word.isEmpty()) words << word;
        word.clear();
    }
    if (!word.isEmpty()) words << word;
    return words;
}

// What a statement that mdbtools' grammar refused uses beyond it.
QString refusedPart(const QString& statement)
{
    // The first keyword found in list order wins, then any function other than COUNT(, then a '#'
    // or '"' anywhere in the text, even inside quotes; otherwise the general message is used.
    const QStringList words = statementWords(statement);
    static const char* const clauses[] = {"ORDER", "GROUP", "HAVING",  "JOIN", "UNION",   "DISTINCT", "AS",
                                          "INTO",  "IN",    "BETWEEN", "TOP",  "PERCENT", "EXISTS",   "ON"};
    for (const char* k : clauses)
        if (words.contains(QLatin1String(k))) return QStringLiteral("%1 is not understood").arg(QLatin1String(k));
    for (const QString& w : words)
        if (w.endsWith(QLatin1Char('(')) && w != QLatin1String("COUNT("))
            return QStringLiteral("function %1) is not understood").arg(w);
    if (statement.contains(QLatin1Char('#')))
        return QStringLiteral("#date# constants are not understood; write dates as 'yyyy-mm-dd'");
    if (statement.contains(QLatin1Char('"')))
        return QStringLiteral("texts in double quotes are not understood; use single quotes");
    return QStringLiteral("its syntax is not understood (understood: SELECT with a list of columns or *, FROM one "
                          "table, WHERE with comparisons, LIKE, IS NULL, AND, OR, NOT, and LIMIT)");
}

}  // namespace

// The statement is checked before parsing: it must not be empty, a database must be open, SELECT
// must come first, COUNT( must be absent, and catalog properties must be readable. After mdbtools
// parses it, the cursor takes over the table: the entry is copied, the condition tree is detached
// and compiled here, and the select list is mapped to table columns by name.
std::unique_ptr<TAccessCursor> TAccessDatabase::OpenQuery(const QString& statement)
{
    const QString stmt = statement.trimmed();
    if (stmt.isEmpty()) fail(SaccEmptyStatement, {});
    if (!d->mdb) fail(SaccCannotOpen, {d->name, QStringLiteral("no database is open")});
    const QStringList words = statementWords(stmt);
    if (words.isEmpty() || words.first() != QLatin1String("SELECT")) fail(SaccNotSelect, {stmt});
    if (words.contains(QLatin1String("COUNT(")))  // mdbtools counts while it parses
        fail(SaccSqlNotUnderstood, {stmt, QStringLiteral("count(*) is not understood")});
    if (d->propsUnsafe)
        fail(SaccDamaged, {d->name, QStringLiteral("the properties of its objects cannot be read, so no statement can "
                                                   "be run on it; import a table instead")});

    auto impl = std::make_unique<TAccessCursor::Impl>();
    impl->db = d.get();
    impl->statement = stmt;
    impl->sql = mdb_sql_init();
    impl->sql->mdb = d->mdb;
    QByteArray utf8 = stmt.toUtf8();
    // mdbtools reads its statement up to the end of the text; a line break is a blank
    utf8.replace('\r', ' ');
    utf8.replace('\n', ' ');
    utf8.replace('\t', ' ');
    StderrCapture capture;
    MdbSQL* result = mdb_sql_run_query(impl->sql, utf8.constData());
    const QString diagnostics = capture.Text();
    // The reason is the last diagnostic line that is not one of the generic parse messages;
    // without one, refusedPart guesses from the text.
    if (!result || !impl->sql->cur_table) {
        QStringList lines = diagnostics.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QString why;
        for (const QString& line : lines)
            if (!line.contains(QLatin1String("syntax error")) && !line.startsWith(QLatin1String("Got no result")) &&
                !line.startsWith(QLatin1String("Could not parse")))
                why = line.trimmed();
        fail(SaccSqlNotUnderstood, {stmt, why.isEmpty() ? refusedPart(stmt) : why});
    }
    MdbSQL* sql = impl->sql;
    if (sql->sel_count) fail(SaccSqlNotUnderstood, {stmt, QStringLiteral("count(*) is not understood")});
    if (sql->cur_table->is_temp_table)
        fail(SaccSqlNotUnderstood, {stmt, QStringLiteral("only the records of a table can be read")});
    if (!hasUsageMap(sql->cur_table))
        fail(SaccDamaged, {d->name, QStringLiteral("the definition of the statement's table cannot be read")});
    impl->table = sql->cur_table;
    // mdbtools reads its catalog anew for every statement: keep our own copy
    // of the entry so that this cursor outlives the next statement
    impl->entry = *impl->table->entry;
    impl->entry.props = nullptr;
    impl->table->entry = &impl->entry;
    impl->setUp();
    // Detached before compile, so a compile that raises still has the tree freed by the cursor's
    // destructor, and fetching does not apply mdbtools' own test.
    impl->detachedTree = impl->table->sarg_tree;
    impl->table->sarg_tree = nullptr;
    impl->limit = mdb_sql_get_limit(sql);
    if (impl->detachedTree) impl->where = impl->compile(impl->detachedTree);
    std::unique_ptr<TAccessCursor> cursor(new TAccessCursor(std::move(impl)));
    auto* cd = cursor->d.get();
    // Fields follow the select list, each matched to a table column by its name compared as ASCII
    // without case; a name with no column raises.
    for (unsigned i = 0; i < sql->num_columns; ++i) {
        const auto* sc = static_cast<MdbSQLColumn*>(g_ptr_array_index(sql->columns, i));
        int found = -1;
        for (size_t c = 0; c < cd->columns.size() && found < 0; ++c)
            if (g_ascii_strcasecmp(cd->columns[c]->name, sc->name) == 0) found = int(c);
        if (found < 0)
            fail(SaccSqlNotUnderstood,
                 {stmt, QStringLiteral("column %1 is not found").arg(QString::fromUtf8(sc->name))});
        cd->outColumns.push_back(found);
        cursor->m_fields << fieldOf(cd->columns[size_t(found)], d->jet4());
    }
    return cursor;
}
