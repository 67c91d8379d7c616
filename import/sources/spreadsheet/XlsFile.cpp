/*
 * Loads an Excel binary workbook into memory. TxlsFile maps or reads the file, pulls the Workbook
 * stream out of a compound document when one is present, and passes the bytes to
 * TxlsWorkbook::load. load splits the stream into substreams by their BOF records. The globals
 * hold the sheet names, the shared string table (SST), the XF and FORMAT records and the date
 * mode. Each worksheet becomes a TxlsWorkSheet whose cells live in a per-sheet arena and are
 * indexed both by row and by column. TxlsRecordReader attaches CONTINUE records to the record they
 * extend, TxlsCursor reads across them, and shared formulas are expanded when a sheet's EOF is
 * reached.
 */
#include "import/sources/spreadsheet/XlsFile.h"

#include "import/common/DateNumberText.h"
#include "import/sources/spreadsheet/XlsCompound.h"
#include "import/sources/spreadsheet/XlsMessages.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Little-endian readers over raw bytes; the caller checks the bounds.
inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Assembles eight little-endian bytes into the bit pattern of an IEEE double.
inline double rdDouble(const uint8_t* p)
{
    uint64_t bits = uint64_t(rd32(p)) | (uint64_t(rd32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Upper-case hex for messages. With pad2 a value gets at least two digits, so 7 prints as "07".
std::string hex(unsigned v, bool pad2)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, pad2 ? "%02X" : "%X", v);
    return buf;
}

[[noreturn]] void invalidRecord(uint16_t id)
{
    throw ExlsFileError(ImportFmt(SxlsInvalidRecord, {QString::fromStdString(hex(id, false))}));
}

[[noreturn]] void errorReadingRecord() { throw ExlsFileError(TImportLocale::Text(SxlsErrorReadingRecord)); }

struct TxlsSegment {
    const uint8_t* data;
    size_t size;
};

// One record as read from the stream: its body and the bodies of the
// CONTINUE records chained to it. Points into the memory stream.
struct TxlsRaw {
    uint16_t id = 0;
    uint16_t size = 0;
    const uint8_t* body = nullptr;
    std::vector<TxlsSegment> continues;
    // copy() takes only the first body; the CONTINUE segments are not included.
    std::vector<uint8_t> copy() const { return std::vector<uint8_t>(body, body + size); }
};

// Walks the record stream forward from offset 0. header() and body() are separate so that load can
// look at an id, stop on EOF or 0, and only then consume the body.
class TxlsRecordReader {
public:
    TxlsRecordReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) { }

    // Reads a record header; false when fewer than 4 bytes are left.
    bool header(uint16_t& id, uint16_t& size)
    {
        if (m_pos + 4 > m_size) return false;
        id = rd16(m_data + m_pos);
        size = rd16(m_data + m_pos + 2);
        m_pos += 4;
        return true;
    }

    void body(uint16_t id, uint16_t size, TxlsRaw& r)
    {
        // A body that runs past the end of the data makes the whole file invalid.
        if (m_pos + size > m_size) throw ExlsError(TImportLocale::Text(SxlsFileInvalid));
        r.id = id;
        r.size = size;
        r.body = m_data + m_pos;
        r.continues.clear();
        m_pos += size;
        // A BOF must begin with the version word 0x0600; any other value is rejected with the
        // invalid-version message.
        if ((id == xlsBOF || id == xlsBOF2) && (size < 2 || rd16(r.body) != 0x0600))
            throw ExlsError(TImportLocale::Text(SxlsInvalidVersion));
        // Look-ahead: chain CONTINUEs; a STRING may only follow a formula.
        while (m_pos + 4 <= m_size) {
            const uint16_t next = rd16(m_data + m_pos);
            // CONTINUE records that follow are consumed here and kept as segments of this record,
            // so callers never receive them as records of their own.
            if (next == xlsCONTINUE) {
                const uint16_t n = rd16(m_data + m_pos + 2);
                if (m_pos + 4 + n > m_size) throw ExlsError(TImportLocale::Text(SxlsFileInvalid));
                r.continues.push_back({m_data + m_pos + 4, n});
                m_pos += 4 + size_t(n);
                continue;
            }
            // ARRAY and TABLE stand between a formula and its STRING result
            // in files Excel writes, so they are accepted as well.
            if (next == xlsSTRING && id != xlsFORMULA && id != xlsSHRFMLA && id != xlsARRAY && id != xlsTABLE)
                throw ExlsFileError(TImportLocale::Text(SxlsFileInvalid));
            // Any other record is left in place for the next call.
            break;
        }
    }

    void record(TxlsRaw& r)
    {
        uint16_t id, size;
        // Running out of data before the expected EOF makes the file invalid.
        if (!header(id, size)) throw ExlsFileError(TImportLocale::Text(SxlsFileInvalid));
        body(id, size, r);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Reads across a record and its CONTINUE chain.
class TxlsCursor {
public:
    // The cursor starts offset bytes into the first body; an offset past the body fails at once.
    // The record must outlive the cursor, because the cursor keeps a reference to it.
    TxlsCursor(const TxlsRaw& r, size_t offset) : m_raw(r), m_p(r.body), m_n(r.size), m_pos(offset)
    {
        if (offset > r.size) errorReadingRecord();
    }

    // When the current segment is used up, reading moves to the next CONTINUE segment; reading
    // past the last segment throws. Because word() and dword() are built from single bytes, a
    // value may straddle two segments.
    uint8_t byte()
    {
        while (m_pos >= m_n) nextOrFail();
        return m_p[m_pos++];
    }
    uint16_t word()
    {
        uint16_t lo = byte();
        return uint16_t(lo | (byte() << 8));
    }
    uint32_t dword()
    {
        uint32_t lo = word();
        return lo | (uint32_t(word()) << 16);
    }
    // Like byte(), skip crosses segment boundaries and throws if the record ends first.
    void skip(uint64_t n)
    {
        while (n > 0) {
            while (m_pos >= m_n) nextOrFail();
            const uint64_t take = std::min<uint64_t>(n, m_n - m_pos);
            m_pos += take;
            n -= take;
        }
    }

    // Reads a string as count, option byte, optional run count (bit 0x08) and optional phonetic
    // size (bit 0x04), then the characters. The count is 1 or 2 bytes wide, as countWidth says.
    // Bit 0x01 selects 16-bit characters over 8-bit Latin-1. The runs (4 bytes each) and the
    // phonetic bytes after the text are skipped, not kept.
    TxlsString string(int countWidth)
    {
        TxlsString s;
        s.LengthWidth = uint8_t(countWidth);
        s.CharCount = countWidth == 1 ? byte() : word();
        s.Options = byte();
        const uint16_t runs = (s.Options & 0x08) ? word() : 0;
        const uint32_t phonetic = (s.Options & 0x04) ? dword() : 0;
        bool wide = s.Options & 0x01;
        s.Wide = wide;
        const size_t count = s.CharCount;
        size_t got = 0;
        // Fast path: an 8-bit string that fits in the current segment is converted in one step.
        if (!wide && m_pos + count <= m_n) {
            s.Text = QString::fromLatin1(reinterpret_cast<const char*>(m_p + m_pos), qsizetype(count));
            m_pos += count;
            got = count;
        } else if (count) {
            s.Text.reserve(qsizetype(count));
        }
        // When the text crosses into a CONTINUE segment, that segment starts with its own option
        // byte, and its bit 0 sets the width of the remaining characters. Example: count 10, 4
        // characters read, continuation flag 1, so the other 6 are read as 12 bytes of UTF-16. If
        // no character has been read yet, no flag byte is taken.
        while (got < count) {
            if (m_pos >= m_n) {
                nextOrFail();
                if (got > 0) wide = byte() & 0x01;
                continue;
            }
            const size_t avail = wide ? (m_n - m_pos) / 2 : (m_n - m_pos);
            // A 16-bit string with a single byte left in the segment gives avail 0; this throws
            // rather than splitting a character.
            if (avail == 0) errorReadingRecord();
            const size_t take = std::min(avail, count - got);
            if (wide) {
                s.Wide = true;
                for (size_t i = 0; i < take; ++i) s.Text.append(QChar(rd16(m_p + m_pos + 2 * i)));
                m_pos += 2 * take;
            } else {
                s.Text.append(QLatin1StringView(reinterpret_cast<const char*>(m_p + m_pos), qsizetype(take)));
                m_pos += take;
            }
            got += take;
        }
        // The run and phonetic bytes may themselves lie in later segments.
        skip(uint64_t(runs) * 4 + phonetic);
        return s;
    }

private:
    void nextOrFail()
    {
        // Running past the last CONTINUE segment means the record is shorter than its contents
        // claim.
        if (m_seg >= m_raw.continues.size()) errorReadingRecord();
        m_p = m_raw.continues[m_seg].data;
        m_n = m_raw.continues[m_seg].size;
        ++m_seg;
        m_pos = 0;
    }

    const TxlsRaw& m_raw;
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos;
    size_t m_seg = 0;
};

constexpr double kMaxDateTime = 2958466.0;  // 1 January 10000

}  // namespace

// The message shows the token as two-digit hex, and token() keeps the byte for callers that
// rebuild the message.
ETokenException::ETokenException(uint8_t token)
    : ExlsError(ImportFmt(SxlsTokenNotSupported, {QString::fromStdString(hex(token, true))})), m_token(token)
{
}

// With bit 1 set, the upper 30 bits are a signed integer taken by arithmetic shift. Otherwise they
// become the top of a double's bit pattern with the low 32 bits zero. Bit 0 then divides by 100.
// Examples: 0x0A gives 2, 0x0B gives 0.02, and 0x3FF00000 gives 1.0.
double xlsRKToDouble(uint32_t rk)
{
    double d;
    if (rk & 0x02) {
        d = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, 8);
    }
    if (rk & 0x01) d /= 100;
    return d;
}

double xlsSerialToDateTime(double serial, bool date1904)
{
    if (date1904) return serial + 1462;  // 1 January 1904
    return std::trunc(serial) == 1 ? serial + 1 : serial;
}

// ---------------------------------------------------------------- records

uint16_t TbiffBOF::version() const { return m_body.size() >= 2 ? rd16(m_body.data()) : 0; }
// Short bodies read as 0 rather than failing.
uint16_t TbiffBOF::substreamType() const { return m_body.size() >= 4 ? rd16(m_body.data() + 2) : 0; }
uint16_t TbiffFormat::formatNumber() const { return m_body.size() >= 2 ? rd16(m_body.data()) : 0; }
// formatIndex reads bytes 2 and 3 without a size check; globalsLoop rejects XF records under 4
// bytes to keep this in range.
uint16_t TbiffXF::formatIndex() const { return rd16(m_body.data() + 2); }
// Joins the range's first row with its first column byte in the same way as cellKey in
// expandSharedFormulas, so row 3, column 2 gives 3 + 131072 = 131075. Bodies under 5 bytes give 0.
uint32_t TbiffShrFmla::key() const
{
    return m_body.size() >= 5 ? uint32_t(rd16(m_body.data())) + 65536u * m_body[4] : 0;
}

// Inclusive test against the range's rows (two words) and columns (two bytes); bodies under 6
// bytes cover nothing.
bool TbiffShrFmla::covers(int row, int col) const
{
    if (m_body.size() < 6) return false;
    const uint8_t* b = m_body.data();
    return row >= rd16(b) && row <= rd16(b + 2) && col >= b[4] && col <= b[5];
}

// Without a matching FORMAT record, only format indexes 14 to 22 count as dates. With one, the
// format string is a date when a letter from ymdhs (either case) is followed by the same letter,
// '/', '\\' or ';'. For example, "dd/mm/yyyy" matches at "dd" and "h:mm" at "mm", while "0.00"
// never matches. A lone letter at the end is not checked.
void TbiffXF::setFormat(const TbiffFormat* f)
{
    m_format = f;
    if (!f) {
        const uint16_t n = formatIndex();
        m_isDate = n >= 14 && n <= 22;
        return;
    }
    m_isDate = false;
    const QString& s = f->formatString();
    static const char16_t kLetters[] = u"ymdhsYMDHS";
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        const char16_t a = s[i].unicode();
        if (!std::char_traits<char16_t>::find(kLetters, 10, a)) continue;
        const char16_t b = s[i + 1].unicode();
        if (b == a || b == u'/' || b == u'\\' || b == u';') {
            m_isDate = true;
            return;
        }
    }
}

// Indexes the workbook's XF list with the cell's XF number; an out-of-range number throws the
// list-index error.
const TbiffXF& TbiffCell::xf() const
{
    const auto& xfs = m_sheet->workbook()->globals().XFs;
    if (m_xf >= xfs.size()) throw ExlsError(ImportFmt(SxlsListIndex, {QString::number(m_xf)}));
    return *xfs[m_xf];
}

// Booleans print in lower case. Known error codes map to their text, and any other code prints
// "#NULL!".
QString TbiffBoolErr::text(const TxlsFormatSettings&) const
{
    if (!m_isError) return m_value ? QStringLiteral("true") : QStringLiteral("false");
    switch (m_value) {
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("#NULL!");
    }
}

TxlsValueKind TbiffNumberCell::valueKind() const
{
    return xf().isDateFormat() ? TxlsValueKind::vkDateTime : TxlsValueKind::vkNumber;
}

double TbiffNumberCell::asDateTime() const
{
    return xlsSerialToDateTime(m_value, sheet()->workbook()->globals().Date1904);
}

// Without a date format, the number prints with the locale's decimal separator. A date that is
// non-finite or at least kMaxDateTime in size also falls back to the plain number. A whole day
// prints as a short date, a value under one day (such as 0.75) prints as a long time, and anything
// else prints both, joined by a space.
QString TbiffNumberCell::text(const TxlsFormatSettings& fs) const
{
    if (!xf().isDateFormat()) return vaccoraFloatToStr(m_value, fs.DecimalSeparator);
    const double dt = asDateTime();
    if (!std::isfinite(dt) || std::fabs(dt) >= kMaxDateTime) return vaccoraFloatToStr(m_value, fs.DecimalSeparator);
    const double day = std::trunc(dt);
    if (dt == day) return vaccoraFormatDateTime(fs.ShortDateFormat, dt, fs);
    if (day == 0) return vaccoraFormatDateTime(fs.LongTimeFormat, dt, fs);
    return vaccoraFormatDateTime(fs.ShortDateFormat, dt, fs) + QLatin1Char(' ') +
           vaccoraFormatDateTime(fs.LongTimeFormat, dt, fs);
}

// Row, column and XF come from the first six bytes, which worksheetLoop guarantees by requiring
// 20. 0xFFFF in bytes 12–13 marks a non-numeric result, with its type in byte 6: 0 is text (filled
// in later by a STRING record through setTextResult), 1 is a boolean held in byte 8, and anything
// else is null. Otherwise bytes 6–13 are the double result.
TbiffFormula::TbiffFormula(std::vector<uint8_t> body, TxlsWorkSheet* s)
    : TbiffCell(xlsFORMULA, uint16_t(body.size()), rd16(body.data()), rd16(body.data() + 2), rd16(body.data() + 4), s),
      m_body(std::move(body))
{
    const uint8_t* b = m_body.data();
    if (rd16(b + 12) == 0xFFFF) {
        switch (b[6]) {
        case 0:
            m_kind = TxlsFormulaResult::frText;
            break;
        case 1:
            m_kind = TxlsFormulaResult::frBoolean;
            m_bool = b[8] == 1;
            break;
        default:
            m_kind = TxlsFormulaResult::frNull;
            break;
        }
    } else {
        m_kind = TxlsFormulaResult::frNumber;
        m_number = rdDouble(b + 6);
    }
}

QString TbiffFormula::text(const TxlsFormatSettings& fs) const
{
    switch (m_kind) {
    case TxlsFormulaResult::frNumber:
        return vaccoraFloatToStr(m_number, fs.DecimalSeparator);
    case TxlsFormulaResult::frBoolean:
        // Formula booleans are capitalised, unlike the lower-case text of TbiffBoolErr.
        return m_bool ? QStringLiteral("True") : QStringLiteral("False");
    case TxlsFormulaResult::frText:
        return m_text;
    default:
        return QString();
    }
}

// ---------------------------------------------------------------- lists

TbiffCellList::TbiffCellList(TbiffCellList&& o) noexcept
    : m_cells(std::move(o.m_cells)), m_sorted(o.m_sorted), m_byColumn(o.m_byColumn)
{
    // Clears the source explicitly so that it holds no pointers to the moved cells.
    o.m_cells.clear();
}

// Sorts lazily on first use; it is const because cells() and find() call it. After the stable
// sort, runs of equal keys collapse to their last element, so the keys end up strictly ascending.
// Example: keys 2, 5, 5 (read later) keep 2 and the later 5.
void TbiffCellList::sort() const
{
    if (m_sorted) return;
    auto keyOf = [this](const TbiffCell* c) { return m_byColumn ? c->column() : c->row(); };
    std::stable_sort(m_cells.begin(), m_cells.end(),
                     [&](const TbiffCell* a, const TbiffCell* b) { return keyOf(a) < keyOf(b); });
    // Of several cells with one key the last one read stands (the sort is
    // stable, so it is the last of its run).
    size_t out = 0;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        if (i + 1 < m_cells.size() && keyOf(m_cells[i + 1]) == keyOf(m_cells[i])) continue;
        m_cells[out++] = m_cells[i];
    }
    m_cells.resize(out);
    m_sorted = true;
}

const std::vector<TbiffCell*>& TbiffCellList::cells() const
{
    sort();
    return m_cells;
}

// Keys are distinct and non-negative after sort(), so the entry at index key matches exactly when
// every smaller key is present. Otherwise a binary search runs, and a missing key gives nullptr.
TbiffCell* TbiffCellList::find(int key) const
{
    sort();
    // dense lists: the entry at the key's own position is the usual hit
    if (key >= 0 && size_t(key) < m_cells.size()) {
        TbiffCell* c = m_cells[size_t(key)];
        if ((m_byColumn ? c->column() : c->row()) == key &&
            (key == 0 || (m_byColumn ? m_cells[size_t(key) - 1]->column() : m_cells[size_t(key) - 1]->row()) < key))
            return c;
    }
    auto it = m_byColumn ? std::lower_bound(m_cells.begin(), m_cells.end(), key,
                                            [](const TbiffCell* c, int k) { return c->column() < k; })
                         : std::lower_bound(m_cells.begin(), m_cells.end(), key,
                                            [](const TbiffCell* c, int k) { return c->row() < k; });
    if (it == m_cells.end()) return nullptr;
    return ((m_byColumn ? (*it)->column() : (*it)->row()) == key) ? *it : nullptr;
}

// ---------------------------------------------------------------- sections

void TxlsGlobals::clear()
{
    BoundSheets.clear();
    Names.clear();
    SST.clear();
    XFs.clear();
    Formats.clear();
}

// Links each XF to the first FORMAT record that carries its format number, or to nullptr, which
// makes setFormat fall back to the built-in index test. It must run after the whole globals
// substream is read, when all FORMAT records are known.
void TxlsGlobals::resolveFormats()
{
    for (auto& xf : XFs) {
        xf->setFormat(nullptr);
        for (auto& f : Formats)
            if (f->formatNumber() == xf->formatIndex()) {
                xf->setFormat(f.get());
                break;
            }
    }
}

QString TxlsSheet::name() const
{
    const auto& bs = m_workbook->globals().BoundSheets;
    // Position indexes the BOUNDSHEET list; a position outside it gives an empty name.
    return Position >= 0 && size_t(Position) < bs.size() ? bs[size_t(Position)]->name() : QString();
}

// Cells are placed in an arena that starts with 64 KiB.
TxlsWorkSheet::TxlsWorkSheet(TxlsWorkbook* wb)
    : TxlsSheet(wb), m_arena(std::make_unique<std::pmr::monotonic_buffer_resource>(64 * 1024))
{
}

TxlsWorkSheet::~TxlsWorkSheet() { clear(); }

// Releasing the arena frees its memory without running destructors, so each cell in m_destroy is
// destroyed by hand first. The list hints go back to 16 and 256.
void TxlsWorkSheet::clear()
{
    for (TbiffCell* c : m_destroy) c->~TbiffCell();
    m_destroy.clear();
    m_arena->release();
    m_rowCellHint = 16;
    m_colCellHint = 256;
    Rows.clear();
    Cols.clear();
    ShrFmlas.clear();
    ArrayRanges.clear();
    Formulas.clear();
    LastFormula = nullptr;
}

// Grows Rows and Cols to reach the cell's indexes, adds the cell to both lists (the hint sets
// their capacity) and widens each one's bounds. Example: a cell at row 3, column 7 makes Rows hold
// at least 4 entries and Cols at least 8, and puts 7 into row 3's MinCol and MaxCol span.
void TxlsWorkSheet::addCell(TbiffCell* cell)
{
    const int r = cell->row(), c = cell->column();
    if (Rows.size() <= size_t(r)) Rows.resize(size_t(r) + 1);
    TxlsRow& row = Rows[size_t(r)];
    row.add(cell, m_rowCellHint);
    if (Cols.size() <= size_t(c)) Cols.resize(size_t(c) + 1);
    if (row.Number < 0) row.Number = r;
    if (row.MinCol < 0 || c < row.MinCol) row.MinCol = c;
    if (c > row.MaxCol) row.MaxCol = c;
    TxlsCol& col = Cols[size_t(c)];
    col.add(cell, m_colCellHint);
    if (col.Number < 0) col.Number = c;
    if (col.MinRow < 0 || r < col.MinRow) col.MinRow = r;
    if (r > col.MaxRow) col.MaxRow = r;
}

// The DIMENSIONS values are clamped to 65536 rows and 256 columns, and a zero in either is
// ignored. Each row list reserves at most 32 cells. The column hint keeps all column lists near 16
// MB: 65536 rows by 256 columns gives 16 MB / 2048 = 8192 per column, and the hint never goes
// below 16.
void TxlsWorkSheet::reserveHint(uint32_t rows, uint32_t cols)
{
    rows = std::min<uint32_t>(rows, 65536);
    cols = std::min<uint32_t>(cols, 256);
    if (rows == 0 || cols == 0) return;
    Rows.reserve(rows);
    Cols.reserve(cols);
    m_rowCellHint = std::min<size_t>(cols, 32);
    // at most 16 MB of column lists in all
    m_colCellHint = std::max<size_t>(16, std::min<size_t>(rows, (size_t(16) << 20) / (8 * size_t(cols))));
}

// A row outside 0–65535 or a column outside 0–255 throws. Inside those ranges, a position past the
// sheet's extent or an empty cell gives nullptr. The row list is tried first and the column list
// second, and each hit is checked against both coordinates.
TbiffCell* TxlsWorkSheet::cell(int row, int col) const
{
    if (row < 0 || row > 65535) throw ExlsFileError(ImportFmt(SxlsInvalidRow, {QString::number(row)}));
    if (col < 0 || col > 255) throw ExlsFileError(ImportFmt(SxlsInvalidColumn, {QString::number(col)}));
    if (row >= rowCount() || col >= colCount()) return nullptr;
    TbiffCell* c = Rows[size_t(row)].find(col);
    if (c && c->row() == row && c->column() == col) return c;
    c = Cols[size_t(col)].find(row);
    if (c && c->row() == row && c->column() == col) return c;
    return nullptr;
}

namespace {

// Walks the tokens of an expanded shared formula and makes its references
// absolute for the formula's own cell.
void walkTokens(std::vector<uint8_t>& b, size_t pos, int row, int col)
{
    // Bit 15 of the column word marks a relative row, stored as a signed offset from the formula's
    // row: row 10 with offset -2 becomes 8.
    auto fixRow = [&](size_t at, uint16_t colWord) {
        if (colWord & 0x8000) {
            const int16_t rel = int16_t(rd16(&b[at]));
            const uint16_t abs = uint16_t(row + rel);
            b[at] = uint8_t(abs);
            b[at + 1] = uint8_t(abs >> 8);
        }
    };
    // The low 14 bits are kept. When bit 14 is set, the low byte is a signed offset from the
    // formula's column, wrapped to 0–255, so column 0 with offset -1 becomes 255. The write clears
    // both flag bits, so each fixRow call is given the column word before fixCol rewrites it.
    auto fixCol = [&](size_t at) {
        const uint16_t w = rd16(&b[at]);
        uint16_t c = w & 0x3FFF;
        if (w & 0x4000) c = uint16_t((col + int8_t(uint8_t(w & 0xFF))) & 0xFF);
        b[at] = uint8_t(c);
        b[at + 1] = uint8_t(c >> 8);
    };
    const size_t n = b.size();
    // Each token's length follows from its id. A token cut off at the end of the body stops the
    // walk without error, while an unknown id throws ETokenException.
    while (pos < n) {
        uint8_t t = b[pos];
        size_t len = 0;
        if (t >= 0x03 && t <= 0x16) {
            len = 1;
        } else if (t == 0x17) {
            // This token's length comes from a count and an option byte laid out like
            // TxlsCursor::string: 1 or 2 bytes per character, plus the run and phonetic parts when
            // bits 0x08 and 0x04 are set.
            if (pos + 3 > n) return;
            const uint8_t count = b[pos + 1], opt = b[pos + 2];
            len = 3 + size_t(count) * ((opt & 1) ? 2 : 1);
            if (opt & 0x08) {
                if (pos + 5 > n) return;
                len += 2 + 4 * size_t(rd16(&b[pos + 3]));
            }
            if (opt & 0x04) {
                const size_t at = pos + 3 + ((opt & 0x08) ? 2 : 0);
                if (at + 4 > n) return;
                len += 4 + size_t(rd32(&b[at]));
            }
        } else if (t == 0x19) {
            len = 4;
            // With bit 0x04 of the following byte set, a table of (word + 1) two-byte entries
            // follows the 4 fixed bytes.
            if (pos + 4 <= n && (b[pos + 1] & 0x04)) len += 2 * (size_t(rd16(&b[pos + 2])) + 1);
        } else if (t == 0x1C || t == 0x1D) {
            len = 2;
        } else if (t == 0x1E || t == 0x21 || t == 0x41 || t == 0x61) {
            len = 3;
        } else if (t == 0x22 || t == 0x42 || t == 0x62) {
            len = 4;
        } else if (t == 0x1F) {
            len = 9;
        } else if (t == 0x20 || t == 0x40 || t == 0x60) {
            len = 8;
        } else if (t == 0x23 || t == 0x43 || t == 0x63) {
            len = 5;
        } else if (t == 0x2C || t == 0x4C || t == 0x6C || t == 0x24 || t == 0x2A || t == 0x44 || t == 0x4A ||
                   t == 0x64 || t == 0x6A) {
            // These three ids become the id eight lower (0x24, 0x44, 0x64), which this same branch
            // also accepts, and then have their row and column made absolute.
            if (t == 0x2C || t == 0x4C || t == 0x6C) b[pos] = t = uint8_t(t - 8);
            len = 5;
            if (pos + len <= n) {
                fixRow(pos + 1, rd16(&b[pos + 3]));
                fixCol(pos + 3);
            }
        } else if (t == 0x2D || t == 0x4D || t == 0x6D || t == 0x25 || t == 0x2B || t == 0x45 || t == 0x4B ||
                   t == 0x65 || t == 0x6B) {
            // Same rewrite for the 9-byte tokens: 0x2D, 0x4D and 0x6D become 0x25, 0x45 and 0x65,
            // and both corners are fixed.
            if (t == 0x2D || t == 0x4D || t == 0x6D) b[pos] = t = uint8_t(t - 8);
            len = 9;
            if (pos + len <= n) {
                fixRow(pos + 1, rd16(&b[pos + 5]));
                fixRow(pos + 3, rd16(&b[pos + 7]));
                fixCol(pos + 5);
                fixCol(pos + 7);
            }
        } else if (t == 0x39 || t == 0x59 || t == 0x79) {
            len = 7;
        } else if (t == 0x3A || t == 0x3C || t == 0x5A || t == 0x5C || t == 0x7A || t == 0x7C) {
            // These 7-byte tokens keep their row at offset 3 and their column word at offset 5.
            len = 7;
            if (pos + len <= n) {
                fixRow(pos + 3, rd16(&b[pos + 5]));
                fixCol(pos + 5);
            }
        } else if (t == 0x3B || t == 0x3D || t == 0x5B || t == 0x5D || t == 0x7B || t == 0x7D) {
            // These 11-byte tokens carry two rows at offsets 3 and 5 and two column words at 7 and
            // 9.
            len = 11;
            if (pos + len <= n) {
                fixRow(pos + 3, rd16(&b[pos + 7]));
                fixRow(pos + 5, rd16(&b[pos + 9]));
                fixCol(pos + 7);
                fixCol(pos + 9);
            }
        } else {
            throw ETokenException(t);
        }
        pos += len;
    }
}

}  // namespace

// Runs after a sheet's EOF, when every FORMULA, SHRFMLA, ARRAY and TABLE record has been read. A
// formula that only points at a shared formula gets that shared formula's tokens copied in, with
// relative references made absolute for its own cell. ShrFmlas is sorted by key even when there
// are no formulas, so later lookups can binary-search it.
void TxlsWorkSheet::expandSharedFormulas()
{
    std::stable_sort(ShrFmlas.begin(), ShrFmlas.end(),
                     [](const auto& a, const auto& b) { return a->key() < b->key(); });
    if (Formulas.empty()) return;
    // A formula's reference names the cell of the formula that the SHRFMLA,
    // ARRAY or TABLE record followed: usually the first cell of the range,
    // in some writers another cell inside it.
    auto cellKey = [](int row, int col) { return uint32_t(row) + 65536u * uint32_t(col); };
    // Holds only the shared formulas whose preceding formula was not the range's first cell, so
    // findShared can also match them by that formula's cell.
    std::vector<std::pair<uint32_t, const TbiffShrFmla*>> byOwner;
    for (const auto& s : ShrFmlas)
        if (s->OwnerKey != s->key()) byOwner.emplace_back(s->OwnerKey, s.get());
    std::stable_sort(byOwner.begin(), byOwner.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint32_t> arrayStarts;
    for (const TxlsRange& r : ArrayRanges) arrayStarts.push_back(cellKey(r.FirstRow, r.FirstCol));
    std::sort(arrayStarts.begin(), arrayStarts.end());
    // Looks first for a range starting at the key, then for an owner cell equal to the key;
    // nullptr if neither matches.
    auto findShared = [&](uint32_t key) -> const TbiffShrFmla* {
        auto it = std::lower_bound(ShrFmlas.begin(), ShrFmlas.end(), key,
                                   [](const auto& s, uint32_t k) { return s->key() < k; });
        if (it != ShrFmlas.end() && (*it)->key() == key) return it->get();
        auto o = std::lower_bound(byOwner.begin(), byOwner.end(), key,
                                  [](const auto& e, uint32_t k) { return e.first < k; });
        return o != byOwner.end() && o->first == key ? o->second : nullptr;
    };
    // row by row, in each row in the order of its cells
    std::vector<TbiffFormula*> order = Formulas;
    std::stable_sort(order.begin(), order.end(),
                     [](const TbiffFormula* a, const TbiffFormula* b) { return a->row() < b->row(); });
    for (TbiffFormula* f : order) {
        std::vector<uint8_t>& b = f->body();
        // Only 27-byte bodies whose 5-byte expression is a single 0x01 token with a row and a
        // column are rewritten; every other formula keeps its own tokens.
        if (b.size() != 27 || rd16(&b[20]) != 5 || b[22] != 0x01) continue;
        const int refRow = rd16(&b[23]), refCol = rd16(&b[25]);
        const uint32_t key = cellKey(refRow, refCol);
        const TbiffShrFmla* shared = findShared(key);
        // A reference to the start of an ARRAY or TABLE range, or to any cell inside one, is left
        // alone. Failing that, any shared range that covers both the referenced cell and the
        // formula's cell is used. If none covers both, the sheet fails to load.
        if (!shared) {
            // an array or data-table formula carries its own cached result
            if (std::binary_search(arrayStarts.begin(), arrayStarts.end(), key)) continue;
            auto inRange = [&](const TxlsRange& r) {
                return refRow >= r.FirstRow && refRow <= r.LastRow && refCol >= r.FirstCol && refCol <= r.LastCol;
            };
            if (std::any_of(ArrayRanges.begin(), ArrayRanges.end(), inRange)) continue;
            for (const auto& s : ShrFmlas)
                if (s->covers(refRow, refCol) && s->covers(f->row(), f->column())) {
                    shared = s.get();
                    break;
                }
            if (!shared) throw ExlsError(TImportLocale::Text(SxlsSharedFormulaNotFound));
        }
        const std::vector<uint8_t>& sb = shared->body();
        // The first 20 bytes are kept and the shared body from offset 8 is appended. Its
        // expression length then sits at offset 20, where the check above read 5, and its tokens
        // start at offset 22.
        b.resize(20);
        if (sb.size() > 8) b.insert(b.end(), sb.begin() + 8, sb.end());
        try {
            walkTokens(b, 22, f->row(), f->column());
        } catch (const ETokenException& e) {
            throw ExlsError(
                ImportFmt(SxlsFormulaNotSupported, {QString::number(f->row() + 1), QString::number(f->column() + 1),
                                                    QString::fromStdString(hex(e.token(), true))}));
        }
    }
}

// ---------------------------------------------------------------- workbook

TxlsWorkbook::TxlsWorkbook(TxlsFile* file) : m_file(file), m_globals(this) { }

void TxlsWorkbook::clear()
{
    WorkSheets.clear();
    Sheets.clear();
    m_globals.clear();
}

namespace {

// Reads the globals up to their EOF, starting from empty. BOUNDSHEET names start at offset 6 with
// a one-byte count, and FORMAT strings start at offset 2. The SST entry count is the dword at
// offset 4 and is followed by that many strings read across CONTINUE records; a count larger than
// the data throws from the cursor. A DATEMODE value of 1 selects the 1904 base. A BOF here would
// be a nested substream, which the globals cannot hold.
void globalsLoop(TxlsGlobals& g, TxlsRecordReader& rd, TxlsRaw& r)
{
    g.clear();
    for (;;) {
        rd.record(r);
        switch (r.id) {
        case xlsEOF:
            return;
        case xlsBOUNDSHEET: {
            TxlsCursor c(r, 6);
            TxlsString name = c.string(1);
            g.BoundSheets.push_back(std::make_unique<TbiffBoundSheet>(r.copy(), std::move(name)));
            break;
        }
        case xlsNAME:
            g.Names.push_back(std::make_unique<TbiffName>(xlsNAME, r.copy()));
            break;
        case xlsXF:
            // formatIndex() reads bytes 2 and 3, so shorter XF records are refused here.
            if (r.size < 4) invalidRecord(r.id);
            g.XFs.push_back(std::make_unique<TbiffXF>(xlsXF, r.copy()));
            break;
        case xlsSST: {
            TxlsCursor c(r, 4);
            const uint32_t count = c.dword();
            for (uint32_t i = 0; i < count; ++i) {
                auto e = std::make_unique<TxlsSSTEntry>();
                e->Value = c.string(2);
                g.SST.push_back(std::move(e));
            }
            break;
        }
        case xlsFORMAT: {
            TxlsCursor c(r, 2);
            TxlsString s = c.string(2);
            g.Formats.push_back(std::make_unique<TbiffFormat>(r.copy(), std::move(s)));
            break;
        }
        case xlsDATEMODE:
            g.Date1904 = r.size >= 2 && rd16(r.body) == 1;
            break;
        case xlsFILEPASS:
            // the records after this one are encrypted
            throw ExlsError(TImportLocale::Text(SxlsEncrypted));
        case xlsBOF:
            throw ExlsFileError(TImportLocale::Text(SxlsFileInvalid));
        default:
            break;
        }
    }
}

// Passes over a substream (a chart embedded in a worksheet, a chart sheet)
// whose BOF has just been read, up to and including its EOF.
void skipSubstream(TxlsRecordReader& rd, TxlsRaw& r)
{
    // Nested BOFs raise the depth, so the loop returns only after the EOF that matches the opening
    // BOF; r then holds that EOF.
    int depth = 1;
    while (depth > 0) {
        rd.record(r);
        if (r.id == xlsBOF || r.id == xlsBOF2)
            ++depth;
        else if (r.id == xlsEOF)
            --depth;
    }
}

void requireSize(const TxlsRaw& r, size_t n)
{
    // Every cell record needs at least its row, column and XF words, and more for most types.
    if (r.size < 4 || r.size < n) invalidRecord(r.id);
}

// Clears the sheet, then turns each cell record into an arena cell added under its row and column;
// the first six bytes of each cell record give row, column and XF. On EOF it expands the shared
// formulas and returns with r holding the EOF.
void worksheetLoop(TxlsWorkSheet& sh, const TxlsGlobals& g, TxlsRecordReader& rd, TxlsRaw& r)
{
    sh.clear();
    for (;;) {
        rd.record(r);
        const uint8_t* b = r.body;
        switch (r.id) {
        case xlsEOF:
            sh.expandSharedFormulas();
            return;
        case xlsBLANK:
            requireSize(r, 6);
            sh.addCell(sh.make<TbiffBlank>(r.id, r.size, rd16(b), rd16(b + 2), rd16(b + 4), &sh));
            break;
        case xlsNUMBER:
            requireSize(r, 14);
            sh.addCell(sh.make<TbiffNumber>(r.id, r.size, rd16(b), rd16(b + 2), rd16(b + 4), &sh, rdDouble(b + 6)));
            break;
        case xlsRK:
            requireSize(r, 10);
            sh.addCell(
                sh.make<TbiffRK>(r.id, r.size, rd16(b), rd16(b + 2), rd16(b + 4), &sh, xlsRKToDouble(rd32(b + 6))));
            break;
        case xlsBOOLERR:
            requireSize(r, 8);
            sh.addCell(sh.make<TbiffBoolErr>(r.size, rd16(b), rd16(b + 2), rd16(b + 4), &sh, b[6], b[7] == 1));
            break;
        case xlsLABEL: {
            requireSize(r, 6);
            TxlsCursor c(r, 6);
            TxlsString s = c.string(2);
            sh.addCell(sh.make<TbiffLabel>(r.size, rd16(b), rd16(b + 2), rd16(b + 4), &sh, std::move(s)));
            break;
        }
        case xlsLABELSST: {
            requireSize(r, 10);
            const uint32_t index = rd32(b + 6);
            // The index must name an SST entry already read; a sheet read before any globals has
            // an empty SST, so any LABELSST in it fails.
            if (index >= g.SST.size()) throw ExlsFileError(TImportLocale::Text(SxlsFileInvalid));
            sh.addCell(sh.make<TbiffLabelSST>(r.size, rd16(b), rd16(b + 2), rd16(b + 4), &sh, g.SST[index].get()));
            break;
        }
        case xlsFORMULA: {
            requireSize(r, 20);
            auto* f = sh.make<TbiffFormula>(r.copy(), &sh);
            sh.addCell(f);
            sh.Formulas.push_back(f);
            sh.LastFormula = f;
            break;
        }
        case xlsMULRK: {
            requireSize(r, 4);
            // After the row and the first column come 6-byte groups (an XF word and an RK dword)
            // and 2 trailing bytes. A 22-byte body gives (22 - 6) / 6 = 2 cells, in columns first
            // and first + 1, each stored as an RK cell with a nominal size of 10.
            const int count = r.size >= 6 ? (r.size - 6) / 6 : 0;
            const uint16_t row = rd16(b), first = rd16(b + 2);
            for (int i = 0; i < count; ++i) {
                const uint8_t* g6 = b + 4 + 6 * i;
                sh.addCell(
                    sh.make<TbiffRK>(xlsRK, 10, row, uint16_t(first + i), rd16(g6), &sh, xlsRKToDouble(rd32(g6 + 2))));
            }
            break;
        }
        case xlsMULBLANK: {
            requireSize(r, 4);
            // Each blank takes a 2-byte XF word, so a 12-byte body gives (12 - 6) / 2 = 3 cells.
            const int count = r.size >= 6 ? (r.size - 6) / 2 : 0;
            const uint16_t row = rd16(b), first = rd16(b + 2);
            for (int i = 0; i < count; ++i)
                sh.addCell(sh.make<TbiffBlank>(xlsBLANK, 6, row, uint16_t(first + i), rd16(b + 4 + 2 * i), &sh));
            break;
        }
        case 0x0200:  // DIMENSIONS: only a capacity hint
            if (r.size >= 12) sh.reserveHint(rd32(b + 4), rd16(b + 10));
            break;
        case xlsSHRFMLA: {
            auto shared = std::make_unique<TbiffShrFmla>(xlsSHRFMLA, r.copy());
            // The owner is the cell of the formula read just before this record; with none, it is
            // the range's own first cell.
            shared->OwnerKey = sh.LastFormula
                                   ? uint32_t(sh.LastFormula->row()) + 65536u * uint32_t(sh.LastFormula->column())
                                   : shared->key();
            sh.ShrFmlas.push_back(std::move(shared));
            break;
        }
        case xlsARRAY:
        case xlsTABLE:
            // Rows are taken as words and columns as bytes; expandSharedFormulas uses these ranges
            // to leave array and table formulas unexpanded.
            if (r.size >= 6) sh.ArrayRanges.push_back({rd16(b), rd16(b + 2), b[4], b[5]});
            break;
        case xlsSTRING: {
            // The text goes to the most recent formula. LastFormula is not cleared afterwards, so
            // every later STRING record also lands on that formula.
            if (!sh.LastFormula) throw ExlsFileError(TImportLocale::Text(SxlsFileInvalid));
            TxlsCursor c(r, 0);
            sh.LastFormula->setTextResult(c.string(2).Text);
            break;
        }
        case xlsBOF:
        case xlsBOF2:
            // an embedded chart or other object: not part of the sheet's cells
            skipSubstream(rd, r);
            // Cleared so that a STRING record after the skipped substream cannot attach to a
            // formula read before it; such a record throws instead.
            sh.LastFormula = nullptr;
            break;
        default:
            break;
        }
    }
}

}  // namespace

// Handles one substream per pass, each of which must open with a BOF of at least 4 bytes. The loop
// ends when the data runs out, or when an EOF or a zero id appears between substreams. Each branch
// copies the closing EOF, which its inner loop leaves in r. A second globals substream clears and
// replaces the first.
void TxlsWorkbook::load(const uint8_t* data, size_t size)
{
    clear();
    TxlsRecordReader rd(data, size);
    TxlsRaw r;
    // Position among the sheet substreams (worksheets and chart sheets), so
    // that a sheet's BOUNDSHEET entry stays right when chart sheets precede it.
    int sheetPosition = 0;
    for (;;) {
        uint16_t id, len;
        if (!rd.header(id, len) || id == xlsEOF || id == 0) break;
        rd.body(id, len, r);
        if (r.id != xlsBOF && r.id != xlsBOF2) throw ExlsFileError(TImportLocale::Text(SxlsFileInvalid));
        if (r.size < 4) throw ExlsFileError(TImportLocale::Text(SxlsFileInvalid));
        auto bof = std::make_unique<TbiffBOF>(r.id, r.copy());
        switch (bof->substreamType()) {
        case 0x0005:
            m_globals.m_bof = std::move(bof);
            globalsLoop(m_globals, rd, r);
            m_globals.m_eof = std::make_unique<TbiffEOF>(xlsEOF, r.copy());
            m_globals.resolveFormats();
            break;
        case 0x0010: {
            auto sheet = std::make_unique<TxlsWorkSheet>(this);
            TxlsWorkSheet* ws = sheet.get();
            // Position counts worksheets and chart sheets alike, so TxlsSheet::name picks the
            // matching BOUNDSHEET.
            ws->Position = sheetPosition++;
            ws->m_bof = std::move(bof);
            // The sheet is listed before its records are read, so a throw leaves it partly filled
            // in the workbook until the next clear().
            Sheets.push_back(std::move(sheet));
            WorkSheets.push_back(ws);
            worksheetLoop(*ws, m_globals, rd, r);
            ws->m_eof = std::make_unique<TbiffEOF>(xlsEOF, r.copy());
            break;
        }
        case 0x0020: {
            // Chart sheet: no sheet is made; its substream is passed over.
            ++sheetPosition;
            skipSubstream(rd, r);
            break;
        }
        default:
            throw ExlsFileError(TImportLocale::Text(SxlsFileInvalid));
        }
    }
}

// ---------------------------------------------------------------- file

TxlsFile::TxlsFile() : m_workbook(std::make_unique<TxlsWorkbook>(this)) { }
TxlsFile::TxlsFile(const QString& fileName) : TxlsFile() { FileName = fileName; }
// Closing drops every sheet and the globals.
TxlsFile::~TxlsFile() { close(); }

void TxlsFile::close()
{
    m_workbook->clear();
    m_loaded = false;
}

// Any earlier content is dropped first. m_loaded becomes true only after load succeeds, so a throw
// leaves it false. Compound data has its Workbook stream copied out and parsed. Any other data,
// including anything under 8 bytes, is parsed as a bare record stream.
void TxlsFile::loadStream(const uint8_t* data, size_t size)
{
    if (m_loaded) close();
    m_loaded = false;
    if (xlsIsCompoundFile(data, size)) {
        std::vector<uint8_t> stream;
        TxlsCompoundFile cf(data, size, FileName.toStdString());
        // A compound document without a root stream named exactly "Workbook" is refused as not
        // being a workbook.
        if (!cf.readRootStream(u"Workbook", stream)) throw ExlsFileError(ImportFmt(SxlsNotAWorkbook, {FileName}));
        m_workbook->load(stream.data(), stream.size());
    } else {
        m_workbook->load(data, size);
    }
    m_loaded = true;
}

void TxlsFile::open()
{
    if (FileName.isEmpty()) throw ExlsFileError(TImportLocale::Text(SxlsFileNameNotDefined));
    if (!QFileInfo(FileName).isFile()) throw ExlsFileError(ImportFmt(SxlsFileDoesNotExist, {FileName}));
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) throw ExlsError(ImportFmt(SxlsCannotOpen, {FileName, f.errorString()}));
    const qint64 size = f.size();
    // An empty file loads as a workbook with no sheets: the first header read fails at once, which
    // ends load without error.
    if (size <= 0) {
        loadStream(nullptr, 0);
        return;
    }
    // The file is mapped read-only for the time of the load; a file that
    // cannot be mapped is read whole instead.
    if (const uchar* map = f.map(0, size)) {
        loadStream(map, size_t(size));
        return;
    }
    const QByteArray bytes = f.readAll();
    // A short read throws with the file's error text instead of parsing part of the file.
    if (bytes.size() != size) throw ExlsError(ImportFmt(SxlsCannotRead, {FileName, f.errorString()}));
    loadStream(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

void TxlsFile::openBytes(const std::vector<uint8_t>& bytes) { loadStream(bytes.data(), bytes.size()); }

// The index counts worksheets only; chart sheets have no entry here.
TxlsWorkSheet* TxlsFile::worksheet(int index) const
{
    if (index < 0 || index >= worksheetCount()) throw ExlsError(ImportFmt(SxlsListIndex, {QString::number(index)}));
    return m_workbook->WorkSheets[size_t(index)];
}

QString TxlsFile::worksheetName(int index) const { return worksheet(index)->name(); }

// Names are compared case-insensitively; the first match wins, and -1 means no worksheet has the
// name.
int TxlsFile::findWorksheet(const QString& name) const
{
    for (int i = 0; i < worksheetCount(); ++i)
        if (QString::compare(m_workbook->WorkSheets[size_t(i)]->name(), name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// The sheet index is checked first, then the row and column ranges; an empty cell gives nullptr.
TbiffCell* TxlsFile::cell(int sheet, int row, int col) const { return worksheet(sheet)->cell(row, col); }
