/*
 * Runs a row-by-row import into a dataset destination or a user-defined row handler, with settings
 * checks, column mapping, an error log, commit requests and cancellation. Execute validates the
 * settings, then PrepareImport builds the row from Map and FieldFormats, opens the log and hooks
 * the dataset's failure callback for queued rows. runRows then drives the reader hooks (BeginRows,
 * HasRow, SkipRow, ReadRow, NextRow, EndRows) and sends each kept row through WriteRow.
 * WriteRowPattern and ImportRowToDestination choose insert, edit or delete from ImportMode and
 * locate, convert the values in setValues, and post. LineNumber, HandledCount, m_errors and
 * m_valueErrors are shared counters, and each row moves LineNumber on exactly once, whether the
 * row is written, skipped or fails.
 */
#include "import/engine/ImportEngine.h"

#include "import/common/DateNumberText.h"
#include "import/common/ImportEncoding.h"
#include "import/common/ImportText.h"
#include "import/engine/ImportKind.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

#include <cstring>

namespace {

// Takes the stored QString Message of an EImportError, so that text does not pass through what();
// any other exception gives its what() text read as UTF-8.
QString exceptionMessage(const std::exception& e)
{
    if (auto* ie = dynamic_cast<const EImportError*>(&e)) return ie->Message;
    return QString::fromUtf8(e.what());
}

// An empty configured folder falls back to the default log folder.
QString logFolder(const QString& configured) { return configured.isEmpty() ? vaccoraErrorLogFolder() : configured; }

// True when the file at `path` may be written over or appended to as an
// error log: it is empty, or its first line is the start line of a log.
bool isOurLogOrEmpty(QFile& file)
{
    // An empty file is accepted as reusable without being opened.
    if (file.size() == 0) return true;
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Only the first line is checked, and at most 4096 bytes of it are read.
    const QByteArray first = file.readLine(4096).trimmed();
    file.close();
    // The start message is formatted with an empty argument, and the file's first line must end
    // with that text. An empty result is refused, because every line ends with an empty string.
    const QString started = ImportFmt(SImportStarted, {QString()});
    return !started.isEmpty() && QString::fromUtf8(first).endsWith(started);
}

// Either separator counts, so a Windows-style name such as "logs\\x.log" is treated as naming a
// folder.
bool hasDirectoryPart(const QString& name)
{
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
}

}  // namespace

QString vaccoraEscapeLogText(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Keeps each message on one log line. C0 controls, DEL, the C1 range and the Unicode line and
    // paragraph separators are escaped. For example, "a\nb" becomes "a\\nb", U+0007 becomes
    // "\\x07", and U+2028 becomes "\\x2028", because the field width of 2 is only a minimum.
    auto isControl = [](char16_t u) { return u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029; };
    while (i < n && !isControl(text[i].unicode())) ++i;
    if (i == n) return text;
    // The clean prefix is copied in one step, and escaping starts at the first control character.
    QString out = text.left(i);
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (!isControl(u))
            out += text[i];
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString vaccoraErrorLogFolder()
{
    // Uses the generic data location, or ~/.local/share when Qt reports none, and adds a vaccora
    // subfolder that is created when missing.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.local/share");
    dir += QStringLiteral("/vaccora");
    QDir().mkpath(dir);
    return dir;
}

TImportEngine::TImportEngine() = default;

TImportEngine::~TImportEngine() = default;

void TImportEngine::SetFileName(const QString& name)
{
    // Only a real change of name calls the FileNameChanged hook, so setting the same name again
    // triggers nothing.
    if (name == m_fileName) return;
    m_fileName = name;
    FileNameChanged();
}

// ---- contract: base behaviour ---------------------------------------------

void TImportEngine::UserDefinedRow()
{
    // The base behaviour hands the current row to the user callback, if one is set.
    if (OnUserDefinedImport) OnUserDefinedImport(*this, m_row);
}

void TImportEngine::RowComplete()
{
    if (OnImportRowComplete) OnImportRowComplete(*this, m_row);
}

void TImportEngine::FileNameChanged() { }

// By default RowComplete runs for every row that is read, before it is written.
bool TImportEngine::WantsRowComplete() { return true; }

void TImportEngine::ApplyOptions(TAllowedImport, const TImportOptions& options)
{
    // The skip count may be given under either option key, and both are read into SkipFirstRows.
    for (const QString& key : {ImportOption::SkipLines, ImportOption::SkipRows})
        vaccoraOptionInt(options, key, SkipFirstRows);
}

void TImportEngine::ApplyFirstRowNames(const TImportOptions& options)
{
    if (!vaccoraFirstRowNames(options)) return;
    // the skip count of the options (not the current one, which may hold the row already)
    int skip = 0;
    for (const QString& key : {ImportOption::SkipLines, ImportOption::SkipRows}) vaccoraOptionInt(options, key, skip);
    // One more row is skipped for the names row. For example, a skip option of 2 gives
    // SkipFirstRows 3. A negative option counts as 0, so that case gives 1.
    SkipFirstRows = std::max(skip, 0) + 1;
}

void TImportEngine::storeValue(TImportCol& col, QStringView value)
{
    if (AutoTrimValue) value = vaccoraTrimBlank(value);
    // reuses the column's buffer of the previous row when it can
    col.Value.resize(value.size());
    // The copy is skipped for an empty value; resize to 0 has already cleared the buffer.
    if (!value.isEmpty()) std::memcpy(col.Value.data(), value.data(), size_t(value.size()) * sizeof(QChar));
    // RowEmpty is only ever cleared here, so a row counts as empty while every stored value is
    // empty. With AutoTrimValue, a cell holding only blanks counts as empty.
    if (!value.isEmpty()) RowEmpty = false;
}

bool TImportEngine::ValidateSettings()
{
    // Only a dataset or a user-defined destination can pass. The grid and list destinations always
    // throw. The function returns true or throws, and never returns false.
    switch (ImportDestination) {
    case qidDataSet:
        if (!DataSet) throw EImportError(TImportLocale::Text(SDataSetNotDefined));
        break;
    case qidDBGrid:
        throw EImportError(TImportLocale::Text(SDBGridNotDefined));
    case qidListView:
        throw EImportError(TImportLocale::Text(SListViewNotDefined));
    case qidStringGrid:
        throw EImportError(TImportLocale::Text(SStringGridNotDefined));
    case qidUserDefined:
        break;
    }
    if (m_fileName.isEmpty()) throw EImportError(TImportLocale::Text(SFileNameNotSpecified));
    if (!QFileInfo::exists(m_fileName)) throw EImportError(ImportFmt(SFileDoesNotExist, {m_fileName}));
    // Each map line must name a column of the destination, except for a user-defined destination,
    // whose columns are not checked.
    if (Map.isEmpty()) throw EImportError(TImportLocale::Text(SMapIsEmpty));
    if (ImportDestination != qidUserDefined) {
        for (int i = 0; i < Map.size(); ++i) {
            QString name = MapName(i);
            if (DestinationColumnIndex(name) < 0) throw EImportError(ImportFmt(SColumnNotFoundInDestination, {name}));
        }
    }
    if (ImportMode != qimInsertAll) {
        // Every mode other than insert-all locates existing rows by key, so at least one key
        // column must exist in the destination.
        if (KeyColumns.isEmpty()) throw EImportError(TImportLocale::Text(SKeyColumnsNotDefined));
        for (const QString& k : KeyColumns)
            if (DestinationColumnIndex(k) < 0) throw EImportError(ImportFmt(SKeyColumnNotFound, {k}));
    }
    if (ImportDestination == qidStringGrid && GridStartRow >= 0 && GridStartRow < GridCaptionRow)
        throw EImportError(TImportLocale::Text(SGridCaptionRowGreater));
    return true;
}

void TImportEngine::PrepareImport()
{
    // ImportRecCount caps the expected total that progress is measured against. For example,
    // TotalCount 500 with ImportRecCount 100 gives 100, and 0 leaves 500.
    if (ImportRecCount > 0 && ImportRecCount < TotalCount) TotalCount = ImportRecCount;
    LastAction = ilaNone;
    HandledCount = 0;
    m_errors.clear();
    m_valueErrors = 0;
    Canceled = false;
    m_runFailed = false;
    // The run's formats are the engine's Formats value itself; every reader
    // takes them from there, nothing process-wide is switched.
    LineNumber = 1;
    // buildRow can throw for an unknown column before the log is opened. Execute then still runs
    // CleanupImport.
    buildRow();
    openErrorLog();
    // Rows the dataset queued and only later had refused come back through this callback, carrying
    // their own line number.
    if (ImportDestination == qidDataSet && DataSet)
        DataSet->OnQueuedRowFailed = [this](long long line, const QString& message) {
            reportWithdrawnRow(int(line), message);
        };
}

void TImportEngine::CleanupImport()
{
    // The callback is detached first, so a dataset that outlives this run does not call back into
    // the engine.
    if (DataSet) DataSet->OnQueuedRowFailed = nullptr;
    m_row.Clear();
    m_generators.clear();
    m_duplicateCols.clear();
    // Closing the log writes its footer and may open it for viewing.
    closeErrorLog();
}

// ---- destination columns --------------------------------------------------

int TImportEngine::DestinationColumnCount() const
{
    // Only a dataset destination reports columns. Any other destination has none, and its index
    // lookups give -1.
    if (ImportDestination == qidDataSet && DataSet) return (int)DataSet->FieldDefs().size();
    return 0;
}

QString TImportEngine::DestinationColumnName(int i) const
{
    if (ImportDestination == qidDataSet && DataSet && i >= 0 && i < (int)DataSet->FieldDefs().size())
        return DataSet->FieldDefs()[i].Name;
    return QString();
}

int TImportEngine::DestinationColumnIndex(const QString& name) const
{
    // The name is trimmed before lookup, so " Id " finds the field Id.
    if (ImportDestination == qidDataSet && DataSet) return DataSet->FieldIndex(name.trimmed());
    return -1;
}

// ---- map helpers ------------------------------------------------------------

QString TImportEngine::MapName(int i) const
{
    // A map line reads "Target=Source". For example, " Name = col1" gives the name "Name". A line
    // without '=' is all name.
    const QString& line = Map.at(i);
    int eq = line.indexOf(QLatin1Char('='));
    return (eq < 0 ? line : line.left(eq)).trimmed();
}

QString TImportEngine::MapValue(int i) const
{
    const QString& line = Map.at(i);
    int eq = line.indexOf(QLatin1Char('='));
    // The value is not trimmed, so " Name = col1" gives " col1", and a line without '=' gives an
    // empty value.
    return eq < 0 ? QString() : line.mid(eq + 1);
}

QString TImportEngine::MapValueOf(const QString& colName) const
{
    int i = m_row.MapIndex(colName);
    // A name that is not in the row gives an empty string.
    return i < 0 ? QString() : MapValue(i);
}

// ---- row --------------------------------------------------------------------

void TImportEngine::buildRow()
{
    // The row holds one slot per map line. Every mapped name must exist in the destination unless
    // the destination is user-defined.
    m_row.Clear(Map.size());
    m_duplicateCols.clear();
    m_generators.clear();
    for (int i = 0; i < Map.size(); ++i) {
        QString name = MapName(i);
        int index = DestinationColumnIndex(name);
        if (index < 0 && ImportDestination != qidUserDefined)
            throw EImportError(ImportFmt(SColumnNotFoundInDestination, {name}));
        if (m_row.ColByName(name)) continue;  // a repeated map key keeps its first line
        m_row.Add(name, index, i);
        // Non-key mapped columns form the column set for the duplicate test in locate(true).
        if (!KeyColumns.contains(name)) m_duplicateCols << name;
    }
    // A field format with a generator step or a constant value adds its field as an unmapped
    // column (map index -1), but only when the destination has that field. A generator is
    // registered for any column in the row, mapped or not.
    for (const TImportFieldFormat& f : FieldFormats.Items) {
        if (!m_row.ColByName(f.FieldName) && (f.GeneratorStep != 0 || !f.ConstantValue.isEmpty())) {
            int index = DestinationColumnIndex(f.FieldName);
            if (index >= 0) m_row.Add(f.FieldName, index, -1);
        }
        if (m_row.ColByName(f.FieldName) && f.GeneratorStep != 0)
            m_generators.push_back(TGenerator {f.FieldName, f.GeneratorValue, (qint64)f.GeneratorStep, true});
    }
}

// ---- error log --------------------------------------------------------------

QString TImportEngine::TimeStamp() const
{
    // The current time, written with the run's short date and short time formats and joined by a
    // space.
    double now = vaccoraDateTimeToDays(QDateTime::currentDateTime());
    return vaccoraFormatDateTime(Formats.ShortDateFormat, now, Formats) + QLatin1Char(' ') +
           vaccoraFormatDateTime(Formats.ShortTimeFormat, now, Formats);
}

void TImportEngine::openErrorLog()
{
    // Any log from a previous run is dropped first, so a run with logging off writes nowhere.
    m_log.reset();
    m_logPath.clear();
    if (!ErrorLog || ErrorLogFileName.isEmpty()) return;
    QString path = ErrorLogFileName;
    // a name without a folder, or whose folder does not exist, goes to the
    // log folder
    if (!hasDirectoryPart(path) || !QFileInfo(path).absoluteDir().exists())
        path = QDir(logFolder(ProgramDirectory)).filePath(QFileInfo(path).fileName());
    auto file = std::make_unique<QFile>(path);
    // Only an empty file or an error log of this program is written over or
    // appended to, and never a device or a folder.
    const QFileInfo info(path);
    // An existing path is refused if it is not a regular file, or if it is a non-empty file whose
    // first line is not a log start line.
    if (info.exists() && (!info.isFile() || !isOurLogOrEmpty(*file)))
        throw EImportError(ImportFmt(SLogNotOurs, {info.absoluteFilePath()}));
    bool ok;
    // Rewriting truncates or creates the file. Appending needs an existing file, so a missing file
    // fails here with "No such file or directory".
    if (RewriteErrorLogFile) {
        ok = file->open(QIODevice::WriteOnly | QIODevice::Truncate);
    } else {
        ok = file->exists() && file->open(QIODevice::ReadWrite);
        if (ok) ok = file->seek(file->size());
    }
    if (!ok) {
        QString reason = file->exists() ? file->errorString() : QStringLiteral("No such file or directory");
        throw EImportError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
    }
    m_log = std::move(file);
    m_logPath = QFileInfo(path).absoluteFilePath();
    // The start line is followed by a blank line.
    writeLogLine(ImportFmt(SImportStarted, {TimeStamp()}) + QStringLiteral("\r\n\r\n"));
}

void TImportEngine::writeLogLine(const QString& text)
{
    if (!m_log) return;
    // Text is written as UTF-8 with no line ending added, so callers append "\r\n".
    m_log->write(text.toUtf8());
}

void TImportEngine::closeErrorLog()
{
    if (!m_log) return;
    QString footer;
    // Footer layout: a blank line when any error was logged, then the finished line, then either a
    // no-errors line or the row and value error counts, then a blank line. For example, two row
    // errors give the finished line and "errors found" with 2.
    if (!m_errors.isEmpty() || m_valueErrors > 0) footer += QStringLiteral("\r\n");
    footer += ImportFmt(SImportFinished, {TimeStamp()}) + QStringLiteral("\r\n");
    if (m_errors.isEmpty() && m_valueErrors == 0) footer += TImportLocale::Text(SNoErrorFound) + QStringLiteral("\r\n");
    if (!m_errors.isEmpty())
        footer += ImportFmt(SErrorsFound, {QString::number(ErrorCount())}) + QStringLiteral("\r\n");
    if (m_valueErrors > 0)
        footer += ImportFmt(SValueErrorsFound, {QString::number(m_valueErrors)}) + QStringLiteral("\r\n");
    footer += QStringLiteral("\r\n");
    writeLogLine(footer);
    m_log->close();
    m_log.reset();
    if (ShowErrorLog) {
        // A callback takes precedence. Without one, xdg-open is started only when an X11 or
        // Wayland display is present.
        if (OnShowErrorLog) {
            OnShowErrorLog(m_logPath);
        } else if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
            QProcess::startDetached(QStringLiteral("xdg-open"), {m_logPath});
        }
    }
}

void TImportEngine::ReportError(const std::exception& e) { ReportError(exceptionMessage(e)); }

void TImportEngine::ReportError(const QString& message)
{
    // m_rowFailed marks the current row as failed. The line goes into m_errors and the log only
    // when ErrorLog is on.
    m_rowFailed = true;
    QString line = ImportFmt(SErrorLine, {TimeStamp(), QString::number(LineNumber), vaccoraEscapeLogText(message)});
    if (ErrorLog) {
        m_errors << line;
        writeLogLine(line + QStringLiteral("\r\n"));
    }
    // A failed row never reaches the increment at the end of ImportRowToDestination, so the line
    // count moves on here.
    ++LineNumber;
    if (OnImportError) OnImportError(*this);
}

// A row the dataset queued and the database then refused: it leaves the
// inserted rows for the failed ones, under its own line number.
void TImportEngine::reportWithdrawnRow(int line, const QString& message)
{
    const int current = LineNumber;
    const bool failed = m_rowFailed;
    auto restore = [&] {
        RowWithdrawn = false;
        LineNumber = current;
        m_rowFailed = failed;
    };
    LineNumber = line;
    // The row was counted as handled when it was queued. It is taken back off HandledCount, and
    // that change is not restored.
    --HandledCount;
    // RowWithdrawn is set only while OnImportError runs for this row.
    RowWithdrawn = true;
    try {
        ReportError(message);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TImportEngine::sendQueuedRows()
{
    // Sending queued rows may report refused rows through OnQueuedRowFailed.
    if (ImportDestination == qidDataSet && DataSet) DataSet->SendQueuedRows();
}

void TImportEngine::logValueError(const QString& message)
{
    // Value errors are counted apart from row errors and do not mark the row as failed; the row is
    // still written, with that field null.
    ++m_valueErrors;
    if (ErrorLog)
        writeLogLine(ImportFmt(SErrorLine, {TimeStamp(), QString::number(LineNumber), vaccoraEscapeLogText(message)}) +
                     QStringLiteral("\r\n"));
    if (OnImportErrorAdv) OnImportErrorAdv(*this);
}

void TImportEngine::FailRow(const QString& message)
{
    // The first message is kept. When the row is written, it is reported instead of being sent to
    // the destination.
    if (m_rowError.isEmpty()) m_rowError = message;
}

// ---- commit, cancel -----------------------------------------------------------

void TImportEngine::RequestCommit()
{
    if (OnNeedCommit) OnNeedCommit(*this);
}

bool TImportEngine::AskContinue()
{
    // With no handler, cont stays false, so a cancel stops the run. A handler that answers yes
    // clears Canceled.
    bool cont = false;
    if (OnImportCancel) OnImportCancel(*this, cont);
    Canceled = !cont;
    return cont;
}

void TImportEngine::CancelDestination()
{
    // Drops a half-built insert or edit so that the failed row is not posted.
    if ((ImportDestination == qidDataSet) && DataSet &&
        (DataSet->State() == TDataSetState::dsInsert || DataSet->State() == TDataSetState::dsEdit))
        DataSet->Cancel();
}

TImportResult TImportEngine::WriteRowPattern(bool streaming)
{
    TImportResult outcome = TImportResult::Done;
    if (Canceled && !AskContinue()) {
        outcome = TImportResult::Stop;
    } else {
        try {
            // The stored row error is thrown so that it follows the same cancel-and-report path as
            // a failure in the destination.
            if (!m_rowError.isEmpty()) throw EImportError(m_rowError);
            ImportRowToDestination();
        } catch (const std::exception& e) {
            try {
                // A failure while cancelling is swallowed, so the original error is the one
                // reported.
                CancelDestination();
            } catch (...) {
            }
            ReportError(e);
            outcome = TImportResult::Failed;
        }
    }
    // Rows processed so far, failed or handled. With CommitRecCount 100, a commit is requested
    // after rows 100, 200 and so on.
    const int s = ErrorCount() + HandledCount;
    if (CommitRecCount > 0 && !CommitAfterDone && s > 0 && s % CommitRecCount == 0) RequestCommit();
    // In streaming mode the reader stops after each batch of ImportRecCount processed rows, for
    // example after row 50 when it is 50.
    if (streaming && ImportRecCount > 0 && s > 0 && s % ImportRecCount == 0) outcome = TImportResult::Stop;
    return outcome;
}

void TImportEngine::FinalCommitRequest()
{
    // an import is all or nothing: no commit after a cancel or a failure
    if (Canceled || m_runFailed) return;
    sendQueuedRows();
    if (CommitAfterDone) {
        RequestCommit();
        return;
    }
    // Commits the leftover rows when the count is not on a boundary. For example, CommitRecCount
    // 100 with 250 rows requests a commit for the last 50, while 200 rows were already committed
    // in WriteRowPattern.
    const int s = ErrorCount() + HandledCount;
    if (CommitRecCount > 0 && s % CommitRecCount != 0) RequestCommit();
}

// ---- writing a row ----------------------------------------------------------------

// Key texts are read with the import's formats, as the row's values are.
void TImportEngine::convertKeys(const QStringList& fields, QVariantList& values)
{
    // Only string values are converted. Fields the dataset does not know keep their text.
    for (int i = 0; i < fields.size() && i < values.size(); ++i) {
        if (values[i].typeId() != QMetaType::QString) continue;
        int index = DataSet->FieldIndex(fields[i]);
        if (index < 0) continue;
        values[i] = ConvertText(values[i].toString(), DataSet->FieldDefs()[index].DataType);
    }
}

bool TImportEngine::locate(bool duplicateTest)
{
    if (ImportDestination != qidDataSet || !DataSet) return false;
    QStringList names;
    QVariantList values;
    if (duplicateTest) {
        // The duplicate test matches every non-key mapped column. A failure in conversion or
        // lookup counts as no match.
        if (AllowDuplicates || m_duplicateCols.isEmpty()) return false;
        for (const QString& c : m_duplicateCols) {
            names << c;
            values << QVariant(m_row.Value(c));
        }
        try {
            convertKeys(names, values);
            return DataSet->Locate(names, values, false);
        } catch (const std::exception&) {
            return false;
        }
    }
    for (const QString& k : KeyColumns) {
        const TImportCol* col = m_row.ColByName(k);
        // Key columns missing from the row are left out, so the lookup uses the rest.
        if (!col) continue;
        names << col->Name;
        values << QVariant(col->Value);
    }
    QString keyFields = names.join(QLatin1Char(';'));
    // Key names are joined with ';' and a single key passes its value unwrapped. For example, keys
    // Id and Code give "Id;Code" and [5, "A"]. OnDestinationLocate may rewrite both.
    QVariant keyValues = values.size() == 1 ? values.first() : QVariant(values);
    if (OnDestinationLocate) OnDestinationLocate(*this, KeyColumns, m_row, keyFields, keyValues);
    QStringList fields = keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& f : fields) f = f.trimmed();
    QVariantList vals;
    if (keyValues.typeId() == QMetaType::QVariantList)
        vals = keyValues.toList();
    else
        vals << keyValues;
    // The rewritten field list and value list must have the same non-zero length, or the row
    // counts as not found.
    if (fields.isEmpty() || fields.size() != vals.size()) return false;
    try {
        convertKeys(fields, vals);
        return DataSet->Locate(fields, vals, true);
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// A whole number too large for a 32-bit field, which the conversion refused.
bool outOfIntegerRange(const QString& text, TFieldType type)
{
    // Called after a failed conversion, to tell an overlarge whole number from non-numeric text.
    // For ftInteger, "99999999999" gives true and "12a" gives false.
    if (type != TFieldType::ftSmallint && type != TFieldType::ftInteger) return false;
    const QString t = text.trimmed();
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    return whole.match(t).hasMatch();
}

}  // namespace

// A value is never cut or wrapped to fit its field; the row is not written.
void TImportEngine::CheckValueFits(const QString& text, const QVariant& value, const TFieldDef& def,
                                   const QString& name)
{
    // A null value is not checked.
    if (!value.isValid()) return;
    if (def.DataType == TFieldType::ftString && def.Size > 0) {
        const QString s = value.toString();
        qsizetype chars = s.size();
        // Low surrogates are subtracted so that characters are counted, not UTF-16 units. For
        // example, a size of 3 accepts "a😀b", which is 4 units.
        if (chars > def.Size) {  // characters, not UTF-16 units
            for (QChar c : s)
                if (c.isLowSurrogate()) --chars;
        }
        if (chars > def.Size) throw EImportError(ImportFmt(SValueTooLong, {text, name, QString::number(def.Size)}));
    } else if (def.DataType == TFieldType::ftSmallint) {
        const int v = value.toInt();
        if (v < -32768 || v > 32767)
            throw EImportError(
                ImportFmt(SValueOutOfRange, {text, name, QStringLiteral("-32768"), QStringLiteral("32767")}));
    }
}

void TImportEngine::setValues()
{
    if (ImportDestination != qidDataSet || !DataSet) return;
    const auto& defs = DataSet->FieldDefs();
    for (int i = 0; i < m_row.Count(); ++i) {
        const TImportCol& col = m_row[i];
        // Columns with no valid destination index, for example in a user-defined import, are
        // skipped.
        if (col.DestinationIndex < 0 || col.DestinationIndex >= (int)defs.size()) continue;
        const TFieldDef& def = defs[col.DestinationIndex];
        QVariant value;
        try {
            value = ConvertText(col.Value, def.DataType);
        } catch (const std::exception& e) {
            // An overlarge whole number fails the whole row. Any other conversion failure sets the
            // field to null, logs a value error and moves on to the next column.
            if (outOfIntegerRange(col.Value, def.DataType)) {
                const bool small = def.DataType == TFieldType::ftSmallint;
                throw EImportError(
                    ImportFmt(SValueOutOfRange,
                              {col.Value, col.Name, small ? QStringLiteral("-32768") : QStringLiteral("-2147483648"),
                               small ? QStringLiteral("32767") : QStringLiteral("2147483647")}));
            }
            try {
                DataSet->SetField(col.DestinationIndex, QVariant());
            } catch (...) {
            }
            logValueError(exceptionMessage(e));
            continue;
        }
        // A value that does not fit throws and fails the row; it is never cut.
        CheckValueFits(col.Value, value, def, col.Name);
        try {
            DataSet->SetField(col.DestinationIndex, value);
        } catch (const std::exception& e) {
            // The field is set to null so that the rejected value is not posted.
            try {
                DataSet->SetField(col.DestinationIndex, QVariant());
            } catch (...) {
            }
            logValueError(exceptionMessage(e));
        }
    }
}

void TImportEngine::ImportRowToDestination()
{
    bool accept = true;
    // OnBeforePost may veto the write. A vetoed row still counts as handled and still fires
    // OnAfterPost.
    if (OnBeforePost) OnBeforePost(*this, m_row, accept);
    if (accept) {
        enum { aNone, aNew, aEdit, aDelete } action = aNone;
        auto conditionalInsert = [&]() { return locate(true) ? aNone : aNew; };
        switch (ImportMode) {
        case qimInsertAll:
            action = aNew;
            break;
        case qimInsertNew:
            // Insert-new skips a row whose key is found, and also a row whose non-key columns
            // match an existing row.
            action = (locate(false) || locate(true)) ? aNone : aNew;
            break;
        case qimUpdate:
            action = locate(false) ? aEdit : aNone;
            break;
        case qimUpdateOrInsert:
            // Update-or-insert edits a row found by key. Otherwise it inserts, unless a duplicate
            // exists.
            action = locate(false) ? aEdit : conditionalInsert();
            break;
        case qimDelete:
            action = locate(false) ? aDelete : aNone;
            break;
        case qimDeleteOrInsert:
            action = locate(false) ? aDelete : conditionalInsert();
            break;
        }
        if (ImportDestination == qidDataSet && DataSet) {
            switch (action) {
            case aNew:
                if (AddType == qatAppend)
                    DataSet->Append();
                else
                    DataSet->Insert();
                LastAction = ilaInserted;
                break;
            case aEdit:
                DataSet->Edit();
                LastAction = ilaEdited;
                break;
            case aDelete:
                DataSet->Delete();
                LastAction = ilaDeleted;
                break;
            case aNone:
                break;
            }
            if (action == aNew || action == aEdit) {
                setValues();
                // The row is posted only if the dataset is still inserting or editing. PostTag
                // carries the source line with the posted row.
                if (DataSet->State() == TDataSetState::dsInsert || DataSet->State() == TDataSetState::dsEdit) {
                    DataSet->PostTag = LineNumber;
                    DataSet->Post();
                }
            }
        }
    }
    if (OnAfterPost) OnAfterPost(*this, m_row);
    ++HandledCount;
    if (OnImportRecord) OnImportRecord(*this);
    ++LineNumber;
}

// ---- run -------------------------------------------------------------------------------

double TImportEngine::ProgressFraction() const
{
    // Returns -1 when the total is unknown. Otherwise the fraction is capped at 1; for example, 30
    // handled and 5 failed out of 70 gives 0.5.
    if (TotalCount <= 0) return -1;
    return std::min(1.0, double(HandledCount + ErrorCount()) / TotalCount);
}

void TImportEngine::runRows()
{
    BeginRows();
    try {
        while (HasRow()) {
            LastAction = ilaNone;
            // The per-row failure flag and stored row error are reset before each row is read.
            m_rowFailed = false;
            m_rowError.clear();
            if (SkipRow()) {
                // A skipped row moves the line number on and nothing else.
                ++LineNumber;
            } else {
                ReadRow();
                if (ImportDestination != qidUserDefined) {
                    if (WantsRowComplete()) RowComplete();
                    TImportResult outcome;
                    // Unless ImportEmptyRows is set, an empty row is counted as handled without
                    // being written. The Failed outcome only leads on to the next row.
                    if (ImportEmptyRows || !RowEmpty) {
                        outcome = WriteRow();
                    } else {
                        ++HandledCount;
                        if (OnImportRecord) OnImportRecord(*this);
                        ++LineNumber;
                        outcome = TImportResult::Failed;
                    }
                    // Stop leaves at once, without NextRow.
                    if (outcome == TImportResult::Stop) break;
                    if (outcome == TImportResult::Failed) {
                        NextRow();
                        continue;
                    }
                } else if (!m_rowError.isEmpty()) {
                    ReportError(m_rowError);
                    NextRow();
                    continue;
                } else {
                    UserDefinedRow();
                }
            }
            NextRow();
        }
    } catch (...) {
        // m_runFailed blocks the final commit. EndRows still runs before the error is passed on.
        m_runFailed = true;
        EndRows();
        throw;
    }
    EndRows();
    // After a cancel, queued rows are not sent.
    if (!Canceled) sendQueuedRows();
}

bool TImportEngine::Execute()
{
    // ValidateSettings throws before anything is opened, so a failed check needs no cleanup.
    bool result = ValidateSettings();
    try {
        PrepareImport();
    } catch (...) {
        CleanupImport();
        throw;
    }
    // OnAfterImport and CleanupImport run even when the rows failed. The first exception is kept,
    // and any later ones are dropped.
    std::exception_ptr failure;
    try {
        if (OnBeforeImport) OnBeforeImport(*this);
        runRows();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        if (OnAfterImport) OnAfterImport(*this);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        CleanupImport();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    return result;
}
