/*
 * Checks an import without writing to the database, using the import's own engine. dryEngine
 * builds an engine from the setup that refuses each row at its before-post event. runDry drives
 * that engine, hands each row about to be written to a callback, and counts rows through the
 * record and error events. vaccoraCheckImport uses the callback to convert each mapped value the
 * way the import does and keeps every column's texts, so that after the run it can try other date
 * formats or decimal separators on the failing columns. vaccoraCountPresentRows groups the
 * converted key values by farm and test day in memory, then queries KU once per group.
 */
#include "import/engine/ImportCheck.h"

#include "data/Database.h"
#include "import/common/FormatChoices.h"
#include "import/engine/ImportKind.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>

namespace {

// Caps both the failing values kept per field and the unreadable rows taken from the engine's
// error list.
constexpr int kExamples = 3;

// An EImportError gives its Message; any other exception gives its what() text, read as UTF-8.
QString messageOf(const std::exception& e)
{
    if (const auto* ie = dynamic_cast<const EImportError*>(&e)) return ie->Message;
    return QString::fromUtf8(e.what());
}

// The import's engine of the kind, set up to read and not to write: it runs
// against the table as the import does (the map checked against it, the
// source's own passing over of rows, the row limit), but every row is
// refused before its mode action, so nothing is looked up or written.
// Failed rows are kept in the engine's error list; no log file is written.
std::unique_ptr<TImportEngine> dryEngine(const TImportSetup& setup, TIBTable& table, TImportScriptEngine* scripts)
{
    std::unique_ptr<TImportEngine> engine = vaccoraCreateImportSource(setup.Kind);
    // A kind for which no engine can be made stops the check with an error naming the kind's
    // caption.
    if (!engine) throw EImportError(ImportFmt(SSourceNotBuilt, {vaccoraImportKindCaption(setup.Kind)}));
    setup.ConfigureEngine(*engine, &table, scripts);
    // The mode and key columns are set here, after ConfigureEngine, so whatever it applied from
    // the setup does not reach the dry run.
    engine->ImportMode = qimInsertAll;
    engine->KeyColumns.clear();
    engine->ErrorLog = true;  // keeps the messages of failed rows
    engine->ErrorLogFileName.clear();  // ... without a file
    engine->ShowErrorLog = false;
    engine->CommitRecCount = 0;
    return engine;
}

// Matches ignoring case and returns the first hit; nullptr means the table has no such field.
const TFieldDef* fieldNamed(const std::vector<TFieldDef>& fields, const QString& name)
{
    for (const TFieldDef& f : fields)
        if (f.Name.compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

// Runs the engine over at most `rowLimit` rows (0: all); `onRow` sees every
// row the import would write, before it would be written. Returns whether
// the run ended by itself (rather than by the progress callback).
bool runDry(TImportEngine& engine, int rowLimit, const TImportCheckProgress& progress,
            const std::function<void(TImportEngine&)>& onRow, int& rows)
{
    rows = 0;
    bool stopped = false;
    // The limit goes to the engine's own row count, so the engine itself stops after that many
    // rows; 0 is passed on unchanged.
    engine.ImportRecCount = rowLimit;
    // Refusing every row at the before-post event is what keeps the run from writing; onRow then
    // sees the row as the engine built it.
    engine.OnBeforePost = [&](TImportEngine& e, TImportRow&, bool& accept) {
        accept = false;
        onRow(e);
    };
    // Bound to both the record and the error event, so rows counts every row read either way and
    // the progress callback is asked once per row.
    auto ended = [&](TImportEngine& e) {
        ++rows;
        // After the first false answer the callback is not asked again.
        if (progress && !stopped && !progress(e)) {
            stopped = true;
            e.Canceled = true;  // no one answers the question: the run stops at the next row
        }
    };
    engine.OnImportRecord = ended;
    engine.OnImportError = ended;
    engine.Execute();
    return !stopped;
}

// Converts one value as the import sets it into its field; the message of
// the failure, or nothing.
std::optional<QString> convertFails(TImportEngine& e, const QString& text, const TFieldDef& def, const QString& name)
{
    // The same two steps the import takes: convert for the field type, then check against the
    // field's limits; any std::exception from either becomes the returned message.
    try {
        const QVariant v = e.ConvertText(text, def.DataType);
        TImportEngine::CheckValueFits(text, v, def, name);
    } catch (const std::exception& ex) {
        return messageOf(ex);
    }
    return std::nullopt;
}

bool readsAll(TImportEngine& e, const QStringList& values, const TFieldDef& def, const QString& name,
              const TImportFormats& formats)
{
    // The trial formats are swapped in and the engine's own formats are put back afterwards, so
    // later trials start from the import's settings; the first failing value ends the trial.
    const TImportFormats saved = e.Formats;
    e.Formats = formats;
    bool all = true;
    for (const QString& v : values)
        if (convertFails(e, v, def, name)) {
            all = false;
            break;
        }
    e.Formats = saved;
    return all;
}

// Another date format or decimal separator that reads every value.
void suggest(TImportEngine& e, TImportFieldCheck& c, const QStringList& values, const TFieldDef& def)
{
    // Candidates that differ from the current formats are tried in order, and the first that reads
    // every collected value is kept, so at most one suggestion is made.
    const TImportFormats base = e.Formats;
    switch (def.DataType) {
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
    case TFieldType::ftTime:
        for (const TSniffDateFormat& f : vaccoraSniffDateFormats()) {
            if (f.Format == base.ShortDateFormat && f.Separator == base.DateSeparator) continue;
            const TImportFormats candidate = vaccoraWithDateFormat(base, f);
            if (readsAll(e, values, def, c.Field, candidate)) {
                c.Suggestion = f.Format;
                c.SuggestedFormats = candidate;
                return;
            }
        }
        break;
    case TFieldType::ftFloat:
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        // Integer fields are included because the separator decides how a '.' or ',' in the text
        // is read; of the two, only the one not already in use is tried.
        for (QChar d : {QChar(u','), QChar(u'.')}) {
            if (d == base.DecimalSeparator) continue;
            const TImportFormats candidate = vaccoraWithDecimalSeparator(base, d);
            if (readsAll(e, values, def, c.Field, candidate)) {
                c.Suggestion = ImportFmt(SCheckDecimalSeparator, {QString(d)});
                c.SuggestedFormats = candidate;
                return;
            }
        }
        break;
    default:
        break;
    }
}

}  // namespace

QString TImportFieldCheck::Summary() const
{
    // The first example's message stands for the field's reason; with no example kept it is empty.
    QString s = ImportFmt(SCheckFieldFails, {Field, QString::number(Failed), QString::number(Checked),
                                             Examples.empty() ? QString() : Examples.front().Message});
    if (!Suggestion.isEmpty()) s += ImportFmt(SCheckReadsAll, {Suggestion});
    return s;
}

int TImportCheck::FailedValues() const
{
    int n = 0;
    // Sums only the fields left in the report, since unmapped columns are dropped before the check
    // is returned.
    for (const TImportFieldCheck& f : Fields) n += f.Failed;
    return n;
}

QStringList TImportCheck::Lines() const
{
    QStringList lines;
    const QString verdict = FailedValues() == 0 ? TImportLocale::Text(SCheckNoFailures)
                                                : ImportFmt(SCheckFailureCount, {QString::number(FailedValues())});
    lines << ImportFmt(WholeSource ? SCheckAllRows : SCheckFirstRows, {QString::number(Rows), verdict});
    for (const TImportFieldCheck& f : Fields) {
        if (f.Failed == 0) continue;
        lines << f.Summary();
        for (const TImportValueExample& x : f.Examples)
            lines << ImportFmt(SCheckExample, {QString::number(x.Line), vaccoraEscapeLogText(x.Value)});
    }
    // FailedRows above zero means the error list was not empty, and vaccoraCheckImport then keeps
    // at least one RowExample, so front() has an element.
    if (FailedRows > 0) {
        lines << ImportFmt(SCheckRowsFail,
                           {QString::number(FailedRows), QString::number(Rows), RowExamples.front().Message});
        for (const TImportValueExample& x : RowExamples)
            lines << ImportFmt(SCheckExample, {QString::number(x.Line), vaccoraEscapeLogText(x.Message)});
    }
    return lines;
}

TImportCheck vaccoraCheckImport(const TImportSetup& setup, TIBTable& table, TImportScriptEngine* scripts, int rowLimit,
                                const TImportCheckProgress& progress)
{
    const std::vector<TFieldDef>& fields = table.FieldDefs();
    std::unique_ptr<TImportEngine> engine = dryEngine(setup, table, scripts);
    TImportCheck check;
    // per row column: its field and the values read
    std::vector<const TFieldDef*> defs;
    // values[i] keeps every text of column i for the suggestion trials after the run.
    std::vector<QStringList> values;
    // Columns are taken from the first row the engine hands over; later rows are read by position
    // against them.
    bool rowBuilt = false;
    auto onRow = [&](TImportEngine& e) {
        TImportRow& row = e.Row();
        if (!rowBuilt) {
            rowBuilt = true;
            for (int i = 0; i < row.Count(); ++i) {
                // A column whose name matches no field gets nullptr and is neither converted nor
                // reported.
                defs.push_back(fieldNamed(fields, row[i].Name));
                TImportFieldCheck c;
                c.Field = defs.back() ? defs.back()->Name : row[i].Name;
                check.Fields.push_back(c);
            }
            values.resize(defs.size());
        }
        // The bound keeps a later row with more columns than the first inside defs and Fields.
        for (int i = 0; i < row.Count() && size_t(i) < defs.size(); ++i) {
            if (!defs[size_t(i)]) continue;
            TImportFieldCheck& c = check.Fields[size_t(i)];
            const QString& text = row[i].Value;
            ++c.Checked;
            values[size_t(i)] << text;
            if (std::optional<QString> failure = convertFails(e, text, *defs[size_t(i)], row[i].Name)) {
                ++c.Failed;
                if (c.Examples.size() < kExamples) c.Examples.push_back({e.LineNumber, text, *failure});
            }
        }
    };
    int rows = 0;
    const bool ended = runDry(*engine, rowLimit, progress, onRow, rows);
    // Whole only when nothing stopped the run and fewer rows than the limit were read: with a
    // limit of 1000, 72 rows gives true, while exactly 1000 gives false because more rows may
    // follow.
    check.WholeSource = ended && (rowLimit <= 0 || rows < rowLimit);
    check.Rows = rows;
    const QStringList& errors = engine->Errors();
    // Each entry of the engine's error list is a row it could not read.
    check.FailedRows = int(errors.size());
    for (qsizetype i = 0; i < errors.size() && i < kExamples; ++i) {
        // "<time stamp> - Line <n>: <message>"
        const QString& line = errors[i];
        const qsizetype at = line.indexOf(QStringLiteral(" - Line "));
        TImportValueExample x;
        x.Message = line;
        if (at >= 0) {
            const qsizetype colon = line.indexOf(QStringLiteral(": "), at);
            x.Line = line.mid(at + 8, colon - at - 8).toInt();
            x.Message = colon >= 0 ? line.mid(colon + 2) : line;
        }
        check.RowExamples.push_back(x);
    }
    // Only fields with failures get suggestion trials, over all the values read for that column.
    for (size_t i = 0; i < check.Fields.size(); ++i)
        if (check.Fields[i].Failed > 0 && defs[i]) suggest(*engine, check.Fields[i], values[i], *defs[i]);
    // columns without a field of the destination are no part of the report
    std::vector<TImportFieldCheck> kept;
    // The filter runs last because defs, values and Fields share column indices until then.
    for (size_t i = 0; i < check.Fields.size(); ++i)
        if (defs[i]) kept.push_back(std::move(check.Fields[i]));
    check.Fields = std::move(kept);
    return check;
}

QStringList vaccoraPresentKeyColumns()
{
    return {QStringLiteral("FARMA"), QStringLiteral("DATUM"), QStringLiteral("DOJNICE")};
}

void vaccoraSkipPresentRows(TImportSetup& setup)
{
    setup.ImportMode = qimInsertNew;
    setup.KeyColumns = vaccoraPresentKeyColumns();
}

QString TImportPresence::Summary() const
{
    // Without all three keys nothing was counted, so no counts are shown.
    if (!KeysMapped) return TImportLocale::Text(SGuardKeysNotMapped);
    return ImportFmt(SGuardPresent, {QString::number(Present), QString::number(Rows)});
}

TImportPresence vaccoraCountPresentRows(const TImportSetup& setup, TIBTable& table, TImportScriptEngine* scripts,
                                        const TImportCheckProgress& progress)
{
    const std::vector<TFieldDef>& fields = table.FieldDefs();
    TIBTransaction& transaction = table.Transaction();
    TImportPresence presence;
    const QStringList keys = vaccoraPresentKeyColumns();
    std::vector<const TFieldDef*> defs;
    for (const QString& k : keys) {
        // Each key must be a field of the table; otherwise the result goes back with KeysMapped
        // false and zero counts, before any engine is made.
        defs.push_back(fieldNamed(fields, k));
        if (!defs.back()) return presence;
    }
    std::unique_ptr<TImportEngine> engine = dryEngine(setup, table, scripts);
    // a key the map lacks may still come from its field format (a constant
    // or a generator: a column of the row then)
    for (int k = 0; k < 3; ++k) {
        bool mapped = false;
        for (int i = 0; i < engine->Map.size() && !mapped; ++i)
            mapped = engine->MapName(i).trimmed().compare(keys[k], Qt::CaseInsensitive) == 0;
        const TImportFieldFormat* f = setup.FieldFormats.Find(keys[k]);
        // An unmapped key can still be supplied by a constant or a nonzero generator step; without
        // either, the count is given up.
        if (!mapped && !(f && (!f->ConstantValue.isEmpty() || f->GeneratorStep != 0)))
            return presence;  // not mapped: nothing to count
    }
    presence.KeysMapped = true;

    // farm and test day -> cow (upper case; null as a null QString) -> rows
    struct TDay {
        QVariant farm, date;
        QHash<QString, long long> cows;
    };
    // Keyed by a text of farm and day; each entry holds the converted values for the query and the
    // number of source rows per cow.
    QHash<QString, TDay> days;
    bool checkedColumns = false;
    // Positions of the three keys, found by name on the first row; a key left at -1 makes every
    // row be skipped.
    int columns[3] = {-1, -1, -1};
    auto onRow = [&](TImportEngine& e) {
        TImportRow& row = e.Row();
        if (!checkedColumns) {
            checkedColumns = true;
            for (int k = 0; k < 3; ++k) {
                for (int i = 0; i < row.Count(); ++i)
                    if (row[i].Name.compare(keys[k], Qt::CaseInsensitive) == 0) columns[k] = i;
            }
        }
        QVariant v[3];
        for (int k = 0; k < 3; ++k) {
            if (columns[k] < 0) return;
            const QString& text = row[columns[k]].Value;
            try {
                v[k] = e.ConvertText(text, defs[size_t(k)]->DataType);
            } catch (const std::exception&) {
                return;  // the import does not find such a row either
            }
        }
        // Nulls become "-" and dates are written in ISO form with milliseconds, so farm 12 with no
        // date gives "12|-", and rows of the same farm and day share one entry.
        const QString day = (v[0].isNull() ? QStringLiteral("-") : v[0].toString()) + QLatin1Char('|') +
                            (v[1].isNull() ? QStringLiteral("-") : v[1].toDateTime().toString(Qt::ISODateWithMs));
        TDay& d = days[day];
        d.farm = v[0];
        d.date = v[1];
        // Cows are upper-cased so that letter case does not split them, as in the import's key
        // comparison.
        ++d.cows[v[2].isNull() ? QString() : v[2].toString().toUpper()];
    };
    int rows = 0;
    // A row limit of 0 reads the whole source.
    presence.Complete = runDry(*engine, 0, progress, onRow, rows);
    presence.Rows = rows;

    // one statement per null pattern of farm and test day
    std::unique_ptr<TIBStatement> statements[4];
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        const TDay& d = it.value();
        // Bit 1 marks a null farm and bit 2 a null date; each of the four patterns gets one
        // statement, made on first use and reused, because "= ?" never matches a null.
        const int pattern = (d.farm.isNull() ? 1 : 0) | (d.date.isNull() ? 2 : 0);
        std::unique_ptr<TIBStatement>& s = statements[pattern];
        if (!s)
            s = std::make_unique<TIBStatement>(
                transaction, QStringLiteral("select DOJNICE from KU where %1 and %2")
                                 .arg(d.farm.isNull() ? QStringLiteral("FARMA is null") : QStringLiteral("FARMA = ?"),
                                      d.date.isNull() ? QStringLiteral("DATUM is null") : QStringLiteral("DATUM = ?")));
        // Parameters are bound in placeholder order, so with a null farm the date takes index 0.
        int p = 0;
        if (!d.farm.isNull()) s->SetParam(p++, d.farm);
        if (!d.date.isNull()) s->SetParam(p++, d.date);
        s->OpenCursor();
        QSet<QString> present;
        bool nullCow = false;
        while (s->Fetch()) {
            const QVariant cow = s->Column(0);
            if (cow.isNull())
                nullCow = true;
            else
                present.insert(cow.toString().toUpper());
        }
        for (auto c = d.cows.cbegin(); c != d.cows.cend(); ++c)
            if (c.key().isNull() ? nullCow : present.contains(c.key())) presence.Present += c.value();
    }
    return presence;
}
