/*
 * Imports dBASE records through TDBFRead, which PrepareImport opens and CleanupImport drops.
 * BeginRows pairs each reader field with every row column whose map value names it, so one field
 * can feed several columns. HasRow fetches a record and holds it as pending until ReadRow consumes
 * it, so repeated HasRow calls do not skip records. ReadRow renders date fields and Visual FoxPro
 * datetime fields in the import's formats, and other fields as decoded text. WriteRow drops the
 * leading SkipFirstRows records and, when SkipDeleted is set, deleted records.
 */
#include "import/sources/text/ImportDBF.h"

#include "import/common/DateNumberText.h"
#include "import/common/ImportEncoding.h"
#include "import/sources/text/ImportHTML.h"
#include "import/sources/text/TextRecords.h"

#include <QHash>

namespace {

// Character-set numbers above 25 sit two places lower than the matching TCharsetType, so 26
// becomes 28.
TCharsetType charsetOf(TDBFCharSet cs) { return TCharsetType(cs <= 25 ? cs : cs + 2); }

}  // namespace

TImportDBF::TImportDBF() = default;
TImportDBF::~TImportDBF() = default;

int TImportDBF::CharSetCodePage(TDBFCharSet cs)
{
    if (cs == dcsNone) return vaccoraDesktopCodePages().Ansi;
    // An out-of-range value gives code page 0, which ValidateSettings refuses.
    if (cs < 0 || cs >= kDBFCharSetCount) return 0;
    return vaccoraCharsetCodePage(charsetOf(cs));
}

bool TImportDBF::ValidateSettings()
{
    const bool ok = TImportEngine::ValidateSettings();
    const int cp = CharSetCodePage(CharSet);
    if (cp == 0 || !TCodePageDecoder(cp).Valid()) {
        const QString name = CharSet > 0 && CharSet < kDBFCharSetCount ? vaccoraCharsetDisplayText(charsetOf(CharSet))
                                                                       : QString::number(CharSet);
        throw EImportError(ImportFmt(SEncodingWithoutCodePage, {name}));
    }
    return ok;
}

void TImportDBF::PrepareImport()
{
    m_reader.reset();
    // The old reader is released before the new file is opened.
    m_reader = std::make_unique<TDBFRead>(FileName());  // its errors are import errors
    m_reader->SetCodePage(CharSetCodePage(CharSet));
    // Record counts above INT_MAX are capped to fit TotalCount.
    TotalCount = int(std::min<quint32>(m_reader->RecordCount(), quint32(INT_MAX)));
    TImportEngine::PrepareImport();
}

void TImportDBF::BeginRows()
{
    m_pending = false;
    m_fieldToCol.clear();
    QHash<QString, QList<int>> columnsOfField;
    TImportRow& row = Row();
    for (int c = 0; c < row.Count(); ++c) {
        const int line = row.MapIndex(row[c].Name);
        // Map values are trimmed, and each map value collects every column that names it.
        if (line >= 0) columnsOfField[MapValue(line).trimmed()].append(c);
    }
    for (int f = 0; f < m_reader->FieldCount(); ++f)
        for (int c : columnsOfField.value(m_reader->FieldName(f))) m_fieldToCol.emplace_back(f, c);
}

bool TImportDBF::HasRow()
{
    if (!m_pending && m_reader && !m_reader->Eof()) {
        m_pending = m_reader->NextRecord();
        if (!m_pending && m_reader->Truncated())
            ReportError(docFmt(SdbfTableTruncated, {QString::number(m_reader->RecordCounter() - 1),
                                                    QString::number(m_reader->RecordCount())}));
    }
    return m_pending;
}

bool TImportDBF::SkipRow() { return false; }

void TImportDBF::ReadRow()
{
    // Consuming the pending record lets the next HasRow fetch another one.
    m_pending = false;
    TImportRow& row = Row();
    row.ClearValues();
    RowEmpty = true;
    std::vector<bool> filled(size_t(row.Count()), false);
    for (const auto& [f, c] : m_fieldToCol) {
        const char type = m_reader->FieldType(f);
        qsizetype broken = 0;  // broken UTF-8 sequences in the field's text
        if (type == 'D') {
            QDate d;
            if (!TDBFRead::ParseDate(m_reader->FieldBytes(f), d)) {
                // Of the three date cases, an unparsable (blank) value gives an empty text, a
                // valid date is formatted, and a parsed but invalid date keeps its raw text.
                m_text.clear();  // a blank date is no date
            } else if (d.isValid()) {
                double days = 0;
                vaccoraTryEncodeDateTime(d.year(), d.month(), d.day(), 0, 0, 0, 0, days);
                m_text = vaccoraFormatDateTime(Formats.ShortDateFormat, days, Formats);
            } else {
                broken = m_reader->FieldTextInto(f, m_text);  // left as it stands: the conversion names it
            }
        } else if (type == 'T' && m_reader->VisualFoxPro() && m_reader->FieldLength(f) == 8) {
            const QDateTime dt = TDBFRead::ParseDateTime(m_reader->FieldBytes(f));
            double days = 0;
            const QDate d = dt.date();
            const QTime t = dt.time();
            if (dt.isValid() && vaccoraTryEncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(),
                                                         t.msec(), days))
                m_text = vaccoraFormatDateTime(QStringLiteral("c"), days, Formats);
            else
                m_text.clear();
        } else {
            broken = m_reader->FieldTextInto(f, m_text);
        }
        TImportCol& col = row[c];
        vaccoraStoreValue(*this, col, m_text);
        // Only raw-text branches can report broken sequences; formatted dates never do.
        if (broken > 0) FailRow(ImportFmt(SInvalidUtf8Value, {col.Value, col.Name}));
        ApplyFieldFormat(col);
        filled[size_t(c)] = true;
    }
    for (int c = 0; c < row.Count(); ++c)
        if (!filled[size_t(c)]) ApplyFieldFormat(row[c]);
}

TImportResult TImportDBF::WriteRow()
{
    if (Canceled && !AskContinue()) return TImportResult::Stop;
    // Records whose counter is at most SkipFirstRows are dropped: with 3, records 1 to 3 fail, and
    // the destination is canceled for each.
    if (SkipFirstRows > 0 && SkipFirstRows >= m_reader->RecordCounter()) {
        CancelDestination();
        return TImportResult::Failed;
    }
    if (SkipDeleted && m_reader->Deleted()) return TImportResult::Failed;
    return WriteRowPattern(true);
}

// Deleted records that WriteRow will drop ask for no complete row.
bool TImportDBF::WantsRowComplete() { return !(SkipDeleted && m_reader && m_reader->Deleted()); }

void TImportDBF::NextRow() { }

void TImportDBF::EndRows()
{
    FinalCommitRequest();
    m_fieldToCol.clear();
}

void TImportDBF::CleanupImport()
{
    m_reader.reset();
    TImportEngine::CleanupImport();
}

void TImportDBF::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    bool ok = false;
    auto it = options.constFind(QStringLiteral("SkipDeleted"));
    // Any value other than "0" or blank turns the option on.
    if (it != options.constEnd()) SkipDeleted = it->trimmed() != QLatin1String("0") && !it->trimmed().isEmpty();
    it = options.constFind(QStringLiteral("CharSet"));
    if (it != options.constEnd()) {
        const int cs = it->toInt(&ok);
        // A non-numeric or out-of-range CharSet leaves the setting unchanged.
        if (ok && cs >= 0 && cs < kDBFCharSetCount) CharSet = cs;
    }
}
