/*
 * Reads a text file either as delimited records or as fixed-width lines and hands each mapped
 * column its slice of the current record. BeginRows opens the line reader with the encoding's code
 * page and wraps it in a record reader that uses Comma and Quote. It also turns each mapped
 * column's map text into a TColumnSpec once, so later rows do not parse the map again. SkipRow
 * reads the next record, or the tab-expanded line, into m_record and decides whether it is passed
 * over; ReadRow then splits and cuts that same record. release drops the readers and buffers at
 * the start of BeginRows and at the end of EndRows and CleanupImport.
 */
#include "import/sources/text/ImportASCII.h"

#include "import/engine/ImportKind.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

// Strict integer reading of a map part: optional sign and decimal digits,
// blanks around allowed.
bool readInteger(QStringView text, qint64& value)
{
    text = vaccoraTrimBlank(text);
    // The 19-character cap counts a sign too, so at most 18 digits may follow a sign.
    if (text.isEmpty() || text.size() > 19) return false;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        ++i;
    }
    if (i == text.size()) return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return false;
        // Checks v * 10 + digit <= max without overflowing: with v = 922337203685477580, digit 7
        // passes because (max - 7) / 10 equals v, while digit 8 fails.
        if (v > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10) return false;  // beyond 64 bits
        v = v * 10 + (c - u'0');
    }
    // Negating is always in range because v never exceeds the largest qint64.
    value = negative ? -v : v;
    return true;
}

// A character above U+00FF cannot fit in a char, so the current setting is kept instead.
char toChar8(QChar c, char current) { return c.unicode() <= 0xFF ? char(c.unicode()) : current; }

}  // namespace

// The default comes from the locale, so a new source starts in delimited mode; fixed width needs
// Comma set to NUL explicitly.
TImportASCII::TImportASCII() : Comma(DefaultComma()) { }

TImportASCII::~TImportASCII() = default;

char TImportASCII::DefaultComma()
{
    const QString dp = QLocale::system().decimalPoint();
    // For example, a locale whose decimal point is "," gets ';' so that numbers like 1,5 do not
    // split.
    return dp == QLatin1String(",") ? ';' : ',';
}

bool TImportASCII::ParseFieldNumber(const QString& spec, qint64& number) { return readInteger(spec, number); }

// "3;10" gives start 3 and length 10. Text without ';', or with either part not an integer, gives
// false.
bool TImportASCII::ParseStartLength(const QString& spec, qint64& start, qint64& length)
{
    const qsizetype semi = spec.indexOf(u';');
    if (semi < 0) return false;
    return readInteger(QStringView(spec).left(semi), start) && readInteger(QStringView(spec).mid(semi + 1), length);
}

bool TImportASCII::ValidateSettings()
{
    const bool ok = TImportEngine::ValidateSettings();
    // Every map line must read in the current mode; one bad line rejects the whole setup, while
    // BeginRows later treats unreadable parts as 0.
    for (int i = 0; i < Map.size(); ++i) {
        const QString spec = MapValue(i);
        qint64 a = 0, b = 0;
        const bool good = FixedWidth() ? ParseStartLength(spec, a, b) : ParseFieldNumber(spec, a);
        if (!good) throw EImportError(TImportLocale::Text(SMissingMapDefinition));
    }
    // Encodings without a code page cannot be decoded; refuse them before
    // anything is opened.
    if (!vaccoraCharsetDecodable(Encoding)) {
        const QString name =
            vaccoraIsCharset(Encoding) ? vaccoraCharsetDisplayText(Encoding) : QString::number(int(Encoding));
        throw EImportError(ImportFmt(SEncodingWithoutCodePage, {name}));
    }
    return ok;
}

void TImportASCII::BeginRows()
{
    // release runs first so that a repeated run never reads through a reader left over from the
    // last one.
    release();
    m_skipped = 0;
    m_reader = std::make_unique<TTextLineReader>();
    m_reader->SetCodePage(vaccoraCharsetCodePage(Encoding));
    m_reader->Open(FileName());
    // The record reader refers to *m_reader, which is why release resets m_records before
    // m_reader.
    m_records = std::make_unique<TTextRecordReader>(*m_reader, Comma, Quote);

    TImportRow& row = Row();
    // Indexed like the row's columns; unmapped columns keep Mapped false and yield empty values.
    m_specs.assign(size_t(row.Count()), TColumnSpec());
    for (int i = 0; i < row.Count(); ++i) {
        const int mapLine = row.MapIndex(row[i].Name);
        if (mapLine < 0) continue;
        TColumnSpec& spec = m_specs[size_t(i)];
        spec.Mapped = true;
        const QString text = MapValue(mapLine);
        if (FixedWidth()) {
            const qsizetype semi = text.indexOf(u';');
            const QStringView v(text);
            if (!readInteger(semi < 0 ? v : v.left(semi), spec.Start)) spec.Start = 0;
            // Without ';' or with an unreadable length the length is 0, and ReadRow gives such a
            // column no value.
            if (semi < 0 || !readInteger(v.mid(semi + 1), spec.Length)) spec.Length = 0;
        } else if (!readInteger(text, spec.Field)) {
            // Field 0 matches no field, because fields are numbered from 1.
            spec.Field = 0;
        }
    }
}

double TImportASCII::ProgressFraction() const
{
    // The engine's own progress is used while no file is open or its size is zero or unknown.
    if (!m_reader || !m_reader->IsOpen() || m_reader->Size() <= 0) return TImportEngine::ProgressFraction();
    return std::min(1.0, double(m_reader->BytesRead()) / double(m_reader->Size()));
}

bool TImportASCII::HasRow() { return m_reader && !m_reader->Eof(); }

bool TImportASCII::SkipRow()
{
    bool read;
    const qint64 invalidBefore = m_reader->InvalidSequences();
    if (FixedWidth()) {
        read = m_reader->ReadLine(m_line);
        vaccoraExpandTabs(m_line, m_record);
    } else {
        read = m_records->ReadRecord(m_record);
    }
    // A failed read leaves an empty record, which the blank test below skips.
    if (!read) m_record.resize(0);
    // The record is marked invalid when the reader's count of invalid sequences grew during this
    // read.
    m_recordInvalid = m_reader->InvalidSequences() != invalidBefore;
    // The first SkipFirstRows records are passed over whatever they hold; after that, only records
    // of blanks alone are skipped.
    if (SkipFirstRows >= 1 && m_skipped < SkipFirstRows) {
        ++m_skipped;
        return true;
    }
    return vaccoraTrimBlank(m_record).isEmpty();
}

void TImportASCII::ReadRow()
{
    // Only delimited records are split; fixed-width columns are cut from m_record directly.
    if (!FixedWidth()) vaccoraSplitTextRecord(m_record, Comma, Quote, m_fields);
    const qint64 recordLength = m_record.size();
    ReadColumns([&](int i, int) {
        // A column beyond the specs built in BeginRows counts as unmapped.
        const TColumnSpec& spec = i < int(m_specs.size()) ? m_specs[size_t(i)] : TColumnSpec();
        QStringView value;
        if (!spec.Mapped) return value;
        if (FixedWidth()) {
            // Start is a 0-based offset. With Start 5 and Length 10 on a 12-character record, from
            // is 5, end is 15 and to is 12, so seven characters are taken; a negative Start is
            // clamped to 0.
            const qint64 from = std::max<qint64>(spec.Start, 0);
            qint64 end;
            if (__builtin_add_overflow(spec.Start, spec.Length, &end))
                end = spec.Length > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
            const qint64 to = std::min<qint64>(end, recordLength);
            if (spec.Length > 0 && from < to) value = QStringView(m_record).mid(from, to - from);
        } else if (spec.Field >= 1 && spec.Field <= m_fields.Count()) {
            // Field numbers are 1-based: Field 1 reads index 0.
            value = m_fields.Field(int(spec.Field - 1));
        }
        // a replacement character from a broken byte sequence must not be
        // stored as if it were the value
        if (m_recordInvalid && value.contains(QChar(0xFFFD)))
            FailRow(ImportFmt(SInvalidUtf8Value, {value.toString(), Row()[i].Name}));
        return value;
    });
}

TImportResult TImportASCII::WriteRow() { return WriteRowPattern(true); }

// Nothing to do: SkipRow already reads the next record.
void TImportASCII::NextRow() { }

void TImportASCII::EndRows()
{
    struct Release {
        TImportASCII* self;
        ~Release() { self->release(); }
    } guard {this};
    FinalCommitRequest();
}

void TImportASCII::CleanupImport()
{
    struct Release {
        TImportASCII* self;
        ~Release() { self->release(); }
    } guard {this};
    TImportEngine::CleanupImport();
}

void TImportASCII::release()
{
    m_records.reset();
    m_reader.reset();
    m_specs.clear();
    m_fields.Clear();
    m_line.clear();
    m_record.clear();
}

void TImportASCII::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    ApplyFirstRowNames(options);
    int enc = 0;
    // An encoding number that is not a known charset leaves Encoding unchanged.
    if (vaccoraOptionInt(options, ImportOption::Encoding, enc) && vaccoraIsCharset(enc)) Encoding = TCharsetType(enc);
    QChar c;
    // A delimiter of QChar(0) sets Comma to NUL and so switches to fixed-width mode.
    if (vaccoraOptionChar(options, kDelimiter, c)) Comma = toChar8(c, Comma);
    if (vaccoraOptionChar(options, kQuote, c)) Quote = toChar8(c, Quote);
}
