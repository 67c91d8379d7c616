/*
 * Reads a dBASE-family table. The constructor resolves the file name, parses the 32-byte header
 * and the 32-byte field descriptors, and sums the field lengths into offsets and a record length.
 * It then seeks to the data and looks for a .dbt or .fpt memo file. NextRecord walks the records
 * through one refillable buffer, and FieldBytes and FieldTextInto read fields of the current
 * record. They follow memo pointers into the memo file and turn Visual FoxPro binary types into
 * text. Text is decoded as Latin-1 until SetCodePage replaces the decoder; every failed open
 * closes both files and throws EDocReadError.
 */
#include "import/sources/text/DbfRead.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <charconv>
#include <cstring>

namespace {

// The minimum buffer size; the constructor enlarges the buffer to two records when records are
// longer than half of it.
constexpr qint64 kBufferSize = 1 << 16;

// Little-endian readers for the header and the Visual FoxPro binary fields; be32 reads the
// big-endian words of .fpt block headers.
quint16 le16(const unsigned char* p) { return quint16(p[0] | (p[1] << 8)); }
quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
quint32 be32(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}
// Built from two le32 reads, low word first; the cast to qint64 keeps the two's-complement sign of
// currency values.
qint64 le64(const unsigned char* p) { return qint64(quint64(le32(p)) | (quint64(le32(p + 4)) << 32)); }
const unsigned char* ubytes(QByteArrayView v) { return reinterpret_cast<const unsigned char*>(v.data()); }

// A file in `dir` whose name equals `name` ignoring case; `name` itself
// when such a file exists under its own spelling or none does.
QString existingSpelling(const QString& dir, const QString& name)
{
    const QString exact = dir.isEmpty() ? name : QDir(dir).filePath(name);
    if (QFileInfo::exists(exact)) return exact;
    // An empty `dir` is listed as the current directory, but a hit is still returned as a bare
    // name.
    const QDir d(dir.isEmpty() ? QStringLiteral(".") : dir);
    const QStringList hits = d.entryList({name}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // The name filter also treats `*` and `?` as wildcards, so each hit is compared again; the
    // first exact match in name order is taken.
    for (const QString& hit : hits)
        if (hit.compare(name, Qt::CaseInsensitive) == 0) return dir.isEmpty() ? hit : QDir(dir).filePath(hit);
    return exact;
}

// An empty view counts as blank.
bool isBlank(QByteArrayView v)
{
    for (char c : v)
        if (c != ' ' && c != '\0') return false;
    return true;
}

// Decimal digits of a date part; 0 when the part is not a number.
int datePart(QByteArrayView v)
{
    // For example, "2024" gives 2024 and "20 4" gives 0; an empty view gives 0, which QDate
    // rejects as a year, month or day.
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Writes ASCII text into `out`, reusing its buffer.
void setAscii(QString& out, const char* text, qsizetype n)
{
    // Each byte becomes one UTF-16 unit; resizing reuses the existing capacity when it suffices.
    out.resize(n);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < n; ++i) d[i] = char16_t(uchar(text[i]));
}

// Exact text of v / 10^4 (currency) with the trailing zeros of the fraction cut.
void currencyText(qint64 v, QString& out)
{
    char buf[32];
    const bool negative = v < 0;
    // The magnitude is taken in unsigned arithmetic so the most negative qint64 does not overflow.
    const quint64 u = negative ? quint64(0) - quint64(v) : quint64(v);
    char* p = buf;
    if (negative) *p++ = '-';
    // Example: v = -123450 gives u = 123450, integer part 12 and frac 3450. The digits 3, 4, 5 are
    // written, and then frac reaches 0, which gives "-12.345". The value 50000 gives "5".
    p = std::to_chars(p, buf + sizeof buf, u / 10000).ptr;
    unsigned frac = unsigned(u % 10000);
    if (frac) {
        *p++ = '.';
        for (unsigned div = 1000; div > 0 && frac; div /= 10) {
            *p++ = char('0' + frac / div);
            frac %= div;
        }
    }
    setAscii(out, buf, p - buf);
}

}  // namespace

QString TDescriptor::Name() const { return QString::fromLatin1(RawName).trimmed().toUpper(); }

QString TDBFRead::TableFileName(const QString& fileName)
{
    const QFileInfo fi(fileName);
    const QString name = fi.fileName();
    const QString suffix = fi.suffix();
    QString wanted;
    if (suffix.compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0) return fileName;
    // The extension after the last dot is replaced: "Orders.txt" and "Orders" both give
    // "Orders.DBF", and "a.b.c" gives "a.b.DBF".
    if (!name.contains(u'.'))
        wanted = name + QStringLiteral(".DBF");
    else
        wanted = name.left(name.lastIndexOf(u'.')) + QStringLiteral(".DBF");
    // Only a name containing '/' keeps its directory; a bare name is searched in the current
    // directory.
    const QString dir = fileName.contains(u'/') ? fi.path() : QString();
    return existingSpelling(dir, wanted);
}

TDBFRead::TDBFRead(const QString& fileName)
{
    m_fileName = TableFileName(fileName);
    m_file.setFileName(m_fileName);
    if (QFileInfo(m_fileName).isDir() || !m_file.open(QIODevice::ReadOnly)) fail(errOpen, SdbfFileOpenError);

    unsigned char head[32];
    const qint64 got = m_file.read(reinterpret_cast<char*>(head), 32);
    if (got < 0) fail(errRead, SdbfFileReadError);
    // A file of zero bytes gets its own error, distinct from a header shorter than 32 bytes.
    if (got == 0) fail(errEmpty, SdbfFileIsEmpty);
    if (got < 32) fail(errInvalid, SdbfTableInvalid);

    m_version = head[0];
    m_recordCount = le32(head + 4);
    m_headerLength = le16(head + 8);
    // One 32-byte slot is taken by the header itself. For example, a header of 32 + 2·32 + 1 = 97
    // bytes gives 97/32 − 1 = 2 slots; longer headers give extra slots, which the terminator check
    // ends.
    const int slotCount = m_headerLength >= 64 ? m_headerLength / 32 - 1 : 0;
    // A header under 64 bytes has no room for a descriptor, which is accepted only for a table
    // without records.
    if (m_headerLength < 64 && m_recordCount > 0) fail(errInvalid, SdbfTableInvalid);

    // Byte 0 of every record is the deletion flag, so the fields start at 1.
    int offset = 1;
    for (int s = 0; s < slotCount; ++s) {
        unsigned char d[32];
        const qint64 n = m_file.read(reinterpret_cast<char*>(d), 32);
        // The terminator is tested before the length, so a short last read that starts with 0x0D
        // still ends the list normally.
        if (n > 0 && d[0] == 0x0D) break;  // the descriptor list ends at its terminator
        if (n != 32) fail(errRead, SdbfFileReadError);
        TDescriptor f;
        const char* name = reinterpret_cast<const char*>(d);
        f.RawName = QByteArray(name, qsizetype(strnlen(name, 10)));
        // Lower-case type letters are made upper case, e.g. 'c' becomes 'C'.
        f.Type = char(d[11] >= 'a' && d[11] <= 'z' ? d[11] - 32 : d[11]);
        f.Length = d[16];
        f.Decimals = d[17];
        // Example: d[16] = 0x2C and d[17] = 1 give a length of 300; Decimals keeps that byte as
        // well.
        if (f.Type == 'C') f.Length += d[17] * 256;  // character fields keep their high length byte there
        f.Offset = offset;
        offset += f.Length;
        m_fields.push_back(f);
    }
    m_recordLength = offset;
    const quint16 storedLength = le16(head + 10);
    // The stored length is used only when it is larger than the sum of the fields, so the record
    // never ends before its last field.
    if (storedLength > m_recordLength && !m_fields.empty())
        m_recordLength = storedLength;  // padding behind the last field
    // Seeking to the header length skips the descriptors, the terminator and anything stored
    // behind them.
    if (!m_file.seek(m_headerLength)) fail(errRead, SdbfFileReadError);
    m_buf.resize(size_t(std::max<qint64>(kBufferSize, m_recordLength * 2)));
    m_decoder = std::make_unique<TCodePageDecoder>(0);
    // The memo file is looked for beside the name as given, not beside the resolved .DBF name.
    openMemo(fileName);
}

TDBFRead::~TDBFRead() = default;

void TDBFRead::fail(int code, int messageId)
{
    // Both files are closed before the throw carries the error number and message text.
    m_file.close();
    m_memo.close();
    throw EDocReadError(TImportLocale::Text(messageId), code);
}

void TDBFRead::openMemo(const QString& givenName)
{
    const QFileInfo fi(givenName);
    QString base = fi.fileName();
    // The base is cut at the first dot, unlike TableFileName: "a.b.dbf" looks for "a.fpt".
    const qsizetype dot = base.indexOf(u'.');
    if (dot >= 0) base.truncate(dot);
    // Only version 0x83 looks for a .dbt file; every other version looks for .fpt.
    const bool dbt = m_version == 0x83;
    const QString dir = givenName.contains(u'/') ? fi.path() : QString();
    const QString name = existingSpelling(dir, base + (dbt ? QStringLiteral(".dbt") : QStringLiteral(".fpt")));
    // Without a memo file the kind stays mkNone and memo fields read as empty.
    if (!QFileInfo(name).isFile()) return;
    m_memo.setFileName(name);
    if (!m_memo.open(QIODevice::ReadOnly)) return;  // memo values become empty, as without a memo file
    m_memoName = name;
    m_memoSize = m_memo.size();
    if (dbt) {
        m_memoKind = mkDbt;
        return;
    }
    unsigned char h[8];
    m_memoKind = mkFpt;
    // The block size is the big-endian 16-bit value at bytes 6–7; a short read leaves it 0, and
    // readMemo then fails every .fpt memo.
    if (m_memo.read(reinterpret_cast<char*>(h), 8) == 8) m_fptBlockSize = quint32((h[6] << 8) | h[7]);
}

QString TDBFRead::FieldName(int i) const { return i >= 0 && i < FieldCount() ? m_fields[size_t(i)].Name() : QString(); }
char TDBFRead::FieldType(int i) const { return i >= 0 && i < FieldCount() ? m_fields[size_t(i)].Type : '\0'; }
int TDBFRead::FieldLength(int i) const { return i >= 0 && i < FieldCount() ? m_fields[size_t(i)].Length : 0; }

// The new decoder affects only texts read afterwards.
void TDBFRead::SetCodePage(int codePage) { m_decoder = std::make_unique<TCodePageDecoder>(codePage); }

bool TDBFRead::fillBuffer(qint64 need)
{
    // Example: with a record length of 300 and 100 unread bytes, those bytes move to the front and
    // reading continues after them. Once the file has ended, no further read is tried.
    if (m_bufEnd - m_bufPos >= need) return true;
    if (m_fileEnded) return false;
    const qint64 keep = m_bufEnd - m_bufPos;
    if (keep > 0) std::memmove(m_buf.data(), m_buf.data() + m_bufPos, size_t(keep));
    m_bufPos = 0;
    m_bufEnd = keep;
    while (m_bufEnd < need) {
        // Each read fills all free space rather than just `need`; the buffer holds at least two
        // records, so a whole record always fits.
        const qint64 n = m_file.read(m_buf.data() + m_bufEnd, qint64(m_buf.size()) - m_bufEnd);
        if (n <= 0) {
            m_fileEnded = true;
            break;
        }
        m_bufEnd += n;
    }
    return m_bufEnd - m_bufPos >= need;
}

bool TDBFRead::NextRecord()
{
    // The previous record is skipped only now, so its bytes stay readable until the next call.
    if (m_record) {
        m_bufPos += m_recordLength;
        m_record = nullptr;
    }
    // The counter starts at 1: with a record count of 3, three calls succeed and the fourth sees 4
    // > 3. Bytes behind the counted records are never taken as a record.
    if (m_counter > qint64(m_recordCount) || m_truncated) return false;
    if (!fillBuffer(m_recordLength)) {
        m_truncated = true;
        return false;
    }
    m_record = m_buf.data() + m_bufPos;
    // Records marked '*' are still delivered; callers decide through Deleted().
    m_deleted = m_record[0] == '*';
    ++m_counter;
    return true;
}

QByteArrayView TDBFRead::FieldBytes(int i) const
{
    // A null view, rather than an empty one, tells FieldTextInto that there is no field to read.
    if (!m_record || i < 0 || i >= FieldCount()) return {};
    const TDescriptor& f = m_fields[size_t(i)];
    return QByteArrayView(m_record + f.Offset, f.Length);
}

quint32 TDBFRead::memoBlock(QByteArrayView field) const
{
    // Visual FoxPro stores the block as a 4-byte binary number. Otherwise the pointer is decimal
    // text with optional leading spaces and trailing spaces or NULs: "        12" gives 12, while
    // "12a", an all-blank field or a value above 32 bits give 0.
    if (VisualFoxPro() && field.size() == 4) return le32(ubytes(field));
    qsizetype i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    quint64 n = 0;
    bool digits = false;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        n = n * 10 + quint64(field[i] - '0');
        if (n > 0xFFFFFFFFu) return 0;
        digits = true;
    }
    while (i < field.size() && (field[i] == ' ' || field[i] == '\0')) ++i;
    return digits && i == field.size() ? quint32(n) : 0;
}

bool TDBFRead::readMemo(quint32 block, QByteArray& out, bool& picture)
{
    picture = false;
    out.clear();
    if (m_memoKind == mkDbt) {
        // .dbt blocks are 512 bytes long.
        qint64 pos = qint64(block) * 512;
        char b[512];
        while (true) {
            // A pointer past the end of the file gives empty text that still counts as a
            // successful read.
            if (pos >= m_memoSize) break;
            if (!m_memo.seek(pos)) return false;
            const qint64 n = m_memo.read(b, 512);
            if (n < 0) return false;
            const char* end = static_cast<const char*>(std::memchr(b, 0x1A, size_t(n)));
            const qint64 k = end ? end - b : n;
            out.append(b, k);
            if (n < 512) break;
            // The memo ends at 0x1A when the following byte is 0x1A or NUL. Otherwise the rest of
            // that block is dropped and the next block is appended; this also happens when 0x1A
            // sits at offset 510 or 511.
            if (end && k < 510 && (b[k + 1] == 0x1A || b[k + 1] == 0)) break;
            pos += 512;
        }
        // dBASE's soft line break 8D 0A reads as an ordinary one
        for (qsizetype i = 0; i + 1 < out.size(); ++i)
            if (uchar(out[i]) == 0x8D && out[i + 1] == '\n') out[i] = '\r';
        return true;
    }
    // Without a block size every .fpt memo reads as failed and shows the memo error text.
    if (m_fptBlockSize == 0) return false;
    const qint64 pos = qint64(block) * m_fptBlockSize;
    unsigned char h[8];
    if (pos + 8 > m_memoSize || !m_memo.seek(pos) || m_memo.read(reinterpret_cast<char*>(h), 8) != 8) return false;
    // A type word of 0 in the block header marks a picture, which is reported without its bytes.
    if (be32(h) == 0) {
        picture = true;
        return true;
    }
    const quint32 len = be32(h + 4);
    // A length reaching past the end of the file fails instead of returning a shortened memo.
    if (pos + 8 + qint64(len) > m_memoSize) return false;
    out.resize(qsizetype(len));
    return m_memo.read(out.data(), len) == qint64(len);
}

bool TDBFRead::ParseDate(QByteArrayView v, QDate& date)
{
    if (isBlank(v)) {
        date = QDate();
        return false;
    }
    // The value is YYYYMMDD; non-digit parts become 0 and month digits of 13 give an invalid date,
    // yet both still return true.
    const int y = v.size() >= 4 ? datePart(v.sliced(0, 4)) : 0;
    const int m = v.size() >= 6 ? datePart(v.sliced(4, 2)) : 0;
    const int d = v.size() >= 8 ? datePart(v.sliced(6, 2)) : 0;
    date = QDate(y, m, d);
    return true;
}

QDateTime TDBFRead::ParseDateTime(QByteArrayView v)
{
    if (v.size() != 8) return QDateTime();
    // The first 4 bytes are a Julian day number and the next 4 are milliseconds since midnight,
    // both little-endian.
    const qint32 jd = qint32(le32(ubytes(v)));
    const qint32 ms = qint32(le32(ubytes(v) + 4));
    if (jd == 0 && ms == 0) return QDateTime();
    const QDate d = QDate::fromJulianDay(jd);
    // An unknown day or milliseconds outside one day give a null result.
    if (!d.isValid() || ms < 0 || ms >= 86400000) return QDateTime();
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(ms), Qt::UTC);
}

QString TDBFRead::FieldText(int i)
{
    QString s;
    FieldTextInto(i, s);
    return s;
}

qsizetype TDBFRead::FieldTextInto(int i, QString& out)
{
    const QByteArrayView v = FieldBytes(i);
    if (v.isNull()) {
        out.clear();
        return 0;
    }
    const char type = m_fields[size_t(i)].Type;
    if (type == 'M') {
        const quint32 block = memoBlock(v);
        QByteArray memo;
        bool picture = false;
        // Block 0 means the record has no memo.
        if (block == 0 || m_memoKind == mkNone)
            out.clear();
        else if (!readMemo(block, memo, picture))
            out = TImportLocale::Text(SdbfMemoError);
        else if (picture)
            out = TImportLocale::Text(SdbfPicture);
        else
            return m_decoder->DecodeInto(memo, out);
        return 0;
    }
    // The binary conversions apply only when the field size matches; any other size falls through
    // to decoding the raw bytes.
    if (VisualFoxPro()) {
        switch (type) {
        case 'I':
            if (v.size() == 4) {
                char buf[16];
                // For example, the bytes FE FF FF FF give "-2".
                const char* end = std::to_chars(buf, buf + sizeof buf, qint32(le32(ubytes(v)))).ptr;
                setAscii(out, buf, end - buf);
                return 0;
            }
            break;
        case 'Y':
            if (v.size() == 8) {
                currencyText(le64(ubytes(v)), out);
                return 0;
            }
            break;
        case 'B':
            if (v.size() == 8) {
                double d;
                std::memcpy(&d, v.data(), 8);  // little-endian host
                char buf[40];
                // 0.1 gives "0.1" and 1e21 gives "1e+21".
                const auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest exact form
                setAscii(out, buf, r.ptr - buf);
                return 0;
            }
            break;
        case 'T':
            if (v.size() == 8) {
                const QDateTime dt = ParseDateTime(v);
                // The value is built in UTC, so the text shows it without any zone shift.
                out = dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) : QString();
                return 0;
            }
            break;
        default:
            break;
        }
    }
    // The value is decoded as stored, with padding blanks kept; the return value is the decoder's
    // replacement count.
    return m_decoder->DecodeInto(v, out);
}
