/*
 * Imports the records of an Access table or SELECT statement through TAccessDatabase and
 * TAccessCursor. BeginRows opens the file and the cursor, resolves each mapped column to a cursor
 * field index once and fetches the first record. NextRow fetches the next record and counts down
 * the leading rows to skip. ReadRow turns the fields into text with formats taken from the
 * import's Formats. TableNames and FieldList each open a separate database object, apart from any
 * running import. The end of the file converts template passwords to and from a checksummed
 * hexadecimal form.
 */
#include "import/sources/text/ImportAccess.h"

#include "import/common/ImportText.h"
#include "import/engine/ImportKind.h"

#include <QFileInfo>

// The database password: mdbtools reads files protected by a database
// password without it (the password guards MS Access' own opening only), so
// Password is not needed to read; it is kept so that templates repeat the
// setup. Files encrypted by Access 2007 and later cannot be read at all and
// are refused by the reader with a message saying so.

TImportAccess::TImportAccess() = default;
// release drops the cursor before the database it was opened from.
TImportAccess::~TImportAccess() { release(); }

QString TImportAccess::MapFieldName(const QString& locator)
{
    const qsizetype eq = locator.indexOf(QLatin1Char('='));
    // "NAME = x" and "NAME" both give "NAME"; the surrounding blanks are trimmed.
    return (eq < 0 ? locator : locator.left(eq)).trimmed();
}

TAccessFormats TImportAccess::ReaderFormats(const TImportFormats& formats)
{
    TAccessFormats f;
    f.DecimalSeparator = formats.DecimalSeparator;
    f.ShortDateFormat = formats.ShortDateFormat;
    f.DateSeparator = formats.DateSeparator;
    f.LongTimeFormat = formats.LongTimeFormat;
    f.TimeSeparator = formats.TimeSeparator;
    // Only the first entry of each list is used; an empty true or false list falls back to the
    // localized word, and an empty null list gives an empty null text.
    f.TrueText = formats.BooleanTrue.isEmpty() ? TImportLocale::Text(SBooleanTrue) : formats.BooleanTrue.first();
    f.FalseText = formats.BooleanFalse.isEmpty() ? TImportLocale::Text(SBooleanFalse) : formats.BooleanFalse.first();
    f.NullText = formats.NullValues.isEmpty() ? QString() : formats.NullValues.first();
    return f;
}

void TImportAccess::FileNameChanged()
{
    // The suffix test is case-sensitive, so "DATA.ACCDB" does not count as .accdb.
    m_accdb = QFileInfo(FileName()).suffix() == QLatin1String("accdb");
    TImportEngine::FileNameChanged();
}

bool TImportAccess::ValidateSettings()
{
    const bool ok = TImportEngine::ValidateSettings();
    // A table name or statement made only of blanks counts as missing.
    if (SourceType == isTable && TableName.trimmed().isEmpty())
        throw EImportError(TImportLocale::Text(SaccEmptyTableName));
    if (SourceType == isSQL && SQL.join(QString()).trimmed().isEmpty())
        throw EImportError(TImportLocale::Text(SaccEmptyStatement));
    return ok;
}

void TImportAccess::openDatabase(TAccessDatabase& db) const { db.Open(FileName()); }

QStringList TImportAccess::TableNames()
{
    TAccessDatabase db;
    openDatabase(db);
    return db.TableNames();
}

QList<TAccessField> TImportAccess::FieldList()
{
    TAccessDatabase db;
    openDatabase(db);
    return SourceType == isSQL ? db.QueryFields(SQL.join(QLatin1Char('\n'))) : db.TableFields(TableName);
}

void TImportAccess::BeginRows()
{
    release();
    m_db = std::make_unique<TAccessDatabase>();
    openDatabase(*m_db);
    // The statement's lines are joined with '\n', as in FieldList.
    m_cursor = SourceType == isSQL ? m_db->OpenQuery(SQL.join(QLatin1Char('\n'))) : m_db->OpenTable(TableName);
    m_formats = ReaderFormats(Formats);
    TImportRow& row = Row();
    // Columns without a map line keep -1, which ReadRow passes over.
    m_fieldOf.assign(size_t(row.Count()), -1);
    for (int i = 0; i < row.Count(); ++i) {
        const int mapLine = row.MapIndex(row[i].Name);
        if (mapLine >= 0) m_fieldOf[size_t(i)] = m_cursor->FieldIndex(MapFieldName(MapValue(mapLine)));
    }
    // A negative skip count is treated as 0.
    m_skip = SkipFirstRows > 0 ? SkipFirstRows : 0;
    // The first record is fetched here, so HasRow already tells whether the source has any record.
    m_hasRow = m_cursor->Fetch();
}

bool TImportAccess::HasRow() { return m_hasRow; }

// With SkipFirstRows 2, NextRow counts m_skip from 2 to 0 over the first two records, so the third
// record is the first one read.
bool TImportAccess::SkipRow() { return m_skip > 0; }

void TImportAccess::ReadRow()
{
    TImportRow& row = Row();
    row.ClearValues();
    RowEmpty = true;
    for (int i = 0; i < row.Count(); ++i) {
        const int field = m_fieldOf[size_t(i)];
        if (field < 0) continue;
        TImportCol& col = row[i];
        if (m_cursor->IsNull(field)) {
            // A null field takes the null text but never makes the row count as non-empty.
            col.Value = m_formats.NullText;
        } else {
            col.Value = m_cursor->Text(field, m_formats);
            if (AutoTrimValue) col.Value = vaccoraTrimBlank(col.Value).toString();
            if (!col.Value.isEmpty()) RowEmpty = false;
        }
        // BLOB fields are marked on their column.
        col.Marked = m_cursor->Fields()[field].IsBlob;
    }
    // Field formats are applied to every column, whether mapped or not.
    for (int i = 0; i < row.Count(); ++i) ApplyFieldFormat(row[i]);
}

TImportResult TImportAccess::WriteRow() { return WriteRowPattern(true); }

void TImportAccess::NextRow()
{
    // After release, m_cursor is null, so no further row is reported.
    m_hasRow = m_cursor && m_cursor->Fetch();
    if (m_skip > 0) --m_skip;
}

void TImportAccess::EndRows()
{
    struct Release {
        TImportAccess* self;
        ~Release() { self->release(); }
    } guard {this};
    FinalCommitRequest();
}

void TImportAccess::CleanupImport()
{
    struct Release {
        TImportAccess* self;
        ~Release() { self->release(); }
    } guard {this};
    TImportEngine::CleanupImport();
}

void TImportAccess::release()
{
    m_cursor.reset();
    m_db.reset();
    m_fieldOf.clear();
    m_hasRow = false;
}

void TImportAccess::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    auto it = options.find(kPassword);
    if (it != options.end()) Password = *it;
    int type = 0;
    // Any type other than isSQL selects the table.
    if (vaccoraOptionInt(options, kSourceType, type)) SourceType = type == isSQL ? isSQL : isTable;
    it = options.find(kTableName);
    if (it != options.end()) TableName = *it;
    it = options.find(kSQL);
    // An empty value clears the statement rather than leaving one empty line.
    if (it != options.end()) SQL = it->isEmpty() ? QStringList() : it->split(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------
// Stored password

namespace {

// Any fixed values do; these are the ones templates of this program use.
constexpr unsigned char kPad[10] = {0x5a, 0xc3, 0x17, 0x8e, 0x2b, 0xf4, 0x61, 0x9d, 0x3c, 0xa7};

quint32 adler32(const QByteArray& bytes)
{
    // Adler-32: two sums modulo 65521, with b returned in the high 16 bits and a in the low 16
    // bits.
    quint32 a = 1, b = 0;
    for (char c : bytes) {
        a = (a + quint8(c)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

QByteArray padded(const QByteArray& bytes)
{
    QByteArray out = bytes;
    // Each byte is XORed with the pad, repeating it cyclically; applying the function twice
    // restores the input, so the same function unscrambles.
    for (qsizetype i = 0; i < out.size(); ++i) out[i] = char(quint8(out[i]) ^ kPad[i % sizeof kPad]);
    return out;
}

}  // namespace

QString vaccoraScrambleAccessPassword(const QString& password)
{
    if (password.isEmpty()) return QString();
    const QByteArray body = padded(password.toUtf8());
    const quint32 sum = adler32(body);
    QByteArray all;
    // The layout is four checksum bytes, lowest first, then the padded UTF-8 bytes, all as
    // uppercase hex: "ab" gives 2 + 4 bytes and so 12 digits.
    for (int i = 0; i < 4; ++i) all += char((sum >> (8 * i)) & 0xff);
    all += body;
    return QString::fromLatin1(all.toHex().toUpper());
}

QString vaccoraUnscrambleAccessPassword(const QString& stored)
{
    // Odd length, any non-hex digit, no body after the checksum, or a checksum mismatch all return
    // the text unchanged as a plain password.
    if (stored.isEmpty() || stored.size() % 2 != 0) return stored;
    for (QChar c : stored)
        if (!QStringLiteral("0123456789abcdefABCDEF").contains(c)) return stored;
    const QByteArray all = QByteArray::fromHex(stored.toLatin1());
    if (all.size() <= 4) return stored;
    quint32 sum = 0;
    for (int i = 0; i < 4; ++i) sum |= quint32(quint8(all[i])) << (8 * i);
    const QByteArray body = all.mid(4);
    // The checksum covers the padded bytes, as they were stored.
    if (adler32(body) != sum) return stored;
    return QString::fromUtf8(padded(body));
}
