// The import engine: the abstract base of every import source, the import
// row, the base and per-field formats, the message table and the events.
//
// A source derives from TImportEngine, implements the seven abstract row
// operations (BeginRows ... EndRows) and may override the others. The engine
// owns validation, preparation, the row loop, the import modes, posting into
// the destination, error capture, the error log, commit requests and events.
//
// Strings are QString (16-bit text). Field values travel as QVariant; an
// invalid QVariant is NULL. Dates are QDateTime in wall-clock form.
#pragma once

#include "data/Database.h"
#include "import/common/ImportError.h"
#include "import/common/ImportFormats.h"
#include "import/common/ImportMessages.h"

#include <QChar>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

class TImportIniFile;  // import/engine/ImportIni.h
class TImportEngine;

// ---------------------------------------------------------------------------
// A value as it appears inside a message of the error log: control
// characters (CR, LF, TAB and the rest) become escapes, so that one error
// is always one line.
QString vaccoraEscapeLogText(const QString& text);
// Where error logs go unless a setting names an existing folder: the
// user's data folder (created when missing).
QString vaccoraErrorLogFolder();

// ---------------------------------------------------------------------------
// Enumerations

enum TAllowedImport : int {
    aiXLS = 0,
    aiDBF,
    aiXML,
    aiTXT,
    aiCSV,
    aiAccess,
    aiHTML,
    aiXMLDoc,
    aiXlsx,
    aiDocx,
    aiODS,
    aiODT
};
constexpr int kAllowedImportCount = 12;

enum TImportDestination : int { qidDataSet = 0, qidDBGrid, qidListView, qidStringGrid, qidUserDefined };
enum TImportMode : int { qimInsertAll = 0, qimInsertNew, qimUpdate, qimUpdateOrInsert, qimDelete, qimDeleteOrInsert };
enum TImportAddType : int { qatAppend = 0, qatInsert };
enum TQuoteAction : int { qaNone = 0, qaAdd, qaRemove };
enum TImportCharCase : int { iccNone = 0, iccUpper, iccLower, iccUpperFirst, iccUpperFirstWord };
enum TImportCharSet : int { icsNone = 0, icsAnsi, icsOem };
enum TImportFunctions : int { ifNone = 0, ifDate, ifTime, ifDateTime, ifLongFileName, ifShortFileName };

// What the current row did to the destination (the progress window's codes).
enum TImportLastAction : int { ilaNone = 0, ilaInserted = 1, ilaEdited = 2, ilaDeleted = 3 };

// Outcome of WriteRow: Done (0), Failed (1), Stop (2).
enum class TImportResult : int { Done = 0, Failed = 1, Stop = 2 };

// ---------------------------------------------------------------------------
// Formats

struct TImportReplacement {
    QString TextToFind;
    QString ReplaceWith;
    bool IgnoreCase = false;
    QString DisplayName() const;  // "%s - %s"
    bool operator==(const TImportReplacement&) const = default;
};
using TImportReplacements = std::vector<TImportReplacement>;

struct TImportFieldFormat {
    QString FieldName;
    qint64 GeneratorValue = 0;
    qint32 GeneratorStep = 0;
    QString ConstantValue;
    QString NullValue;
    QString DefaultValue;
    QString LeftQuote;
    QString RightQuote;
    TQuoteAction QuoteAction = qaNone;
    TImportCharCase CharCase = iccNone;
    TImportCharSet CharSet = icsNone;
    TImportReplacements Replacements;
    TImportFunctions Functions = ifNone;
    QStringList Script;

    bool IsEmpty() const;  // every field at its default (the name aside)
    bool operator==(const TImportFieldFormat&) const = default;
};

// Collection of field formats; items are found by FieldName ignoring case.
class TImportFieldFormats {
public:
    std::vector<TImportFieldFormat> Items;
    int Count() const { return (int)Items.size(); }
    TImportFieldFormat* Find(const QString& fieldName);
    const TImportFieldFormat* Find(const QString& fieldName) const;
    TImportFieldFormat& Add(const QString& fieldName);
    void Clear() { Items.clear(); }
    bool operator==(const TImportFieldFormats&) const = default;
};

// ---------------------------------------------------------------------------
// Import row

struct TImportCol {
    QString Name;  // the map key, trimmed
    QString Value;  // current value
    int DestinationIndex = -1;  // destination column, -1 when none
    bool Marked = false;  // free for sources
    int MapLine = -1;  // the column's map line, -1 when none
};

// The ordered columns of one source row with two lookups by column name:
// name to column and name to the index of its map line.
class TImportRow {
public:
    int Count() const { return (int)m_cols.size(); }
    TImportCol& operator[](int i) { return m_cols[i]; }
    const TImportCol& operator[](int i) const { return m_cols[i]; }
    TImportCol* ColByName(const QString& name);  // nullptr when absent
    const TImportCol* ColByName(const QString& name) const;
    int MapIndex(const QString& name) const;  // map line of the column, -1 when none
    void ClearValues();  // every value becomes empty
    bool SetValue(const QString& name, const QString& value);  // false when no such column
    QString Value(const QString& name) const;

    // building (engine)
    void Clear(int expectedCount = 0);
    TImportCol& Add(const QString& name, int destinationIndex, int mapIndex);

private:
    std::vector<TImportCol> m_cols;
    QHash<QString, int> m_byName;
    QHash<QString, int> m_mapIndex;
};

// ---------------------------------------------------------------------------
// Value scripts

struct TImportScriptError {
    int Line = 0;
    int Column = 0;
    int Number = 0;
    QString Description;
    QString Text;
    bool TimedOut = false;  // stopped by the time limit
};

class TImportScriptEngine {
public:
    virtual ~TImportScriptEngine() = default;
    QString Script;
    QVariant InputValue;
    QString InputValueFlag;
    // evaluate: false when the evaluation raised (see LastError)
    virtual bool Evaluate(const QString& expression, QString& result) = 0;
    // fetch and clear the last error
    virtual void LastError(TImportScriptError& error) = 0;
    virtual void MakeLiteral(const QString& text, QString& literal) = 0;
};

// Expression evaluator on QJSEngine (the JScript role).
class TImportJScriptEngine : public TImportScriptEngine {
public:
    TImportJScriptEngine();
    ~TImportJScriptEngine() override;
    bool Evaluate(const QString& expression, QString& result) override;
    void LastError(TImportScriptError& error) override;
    void MakeLiteral(const QString& text, QString& literal) override;
    // Longest run of one evaluation; then it is stopped and fails.
    int TimeLimitMs = 1000;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---------------------------------------------------------------------------
// A kind's source options as the import setup hands them over: texts by
// key (booleans "1"/"0"; characters the character itself, possibly QChar(0)).
// The keys and their defaults are the kind's descriptor (ImportKind.h).
using TImportOptions = QHash<QString, QString>;

// ---------------------------------------------------------------------------
// Run settings: what the wizard component, the import setup and the engine
// all hold, in one struct that each of them is.

struct TImportRunSettings {
    TImportFormats Formats;
    TImportFieldFormats FieldFormats;
    TImportMode ImportMode = qimInsertAll;
    TImportAddType AddType = qatInsert;
    QStringList KeyColumns;
    bool ImportEmptyRows = true;
    bool AutoTrimValue = false;
    int ImportRecCount = 0;  // 0: import all records
    int CommitRecCount = 1000;
    bool CommitAfterDone = false;
    bool ErrorLog = false;
    QString ErrorLogFileName = QStringLiteral("error.log");
    bool RewriteErrorLogFile = true;
    bool ShowErrorLog = false;

    TImportRunSettings& RunSettings() { return *this; }
    const TImportRunSettings& RunSettings() const { return *this; }
};

// ---------------------------------------------------------------------------
// The engine

class TImportEngine : public TImportRunSettings {
public:
    TImportEngine();
    virtual ~TImportEngine();
    TImportEngine(const TImportEngine&) = delete;
    TImportEngine& operator=(const TImportEngine&) = delete;

    // ---- the source contract, in this order --------------------------------
    virtual void UserDefinedRow();  // 1  raises OnUserDefinedImport
    virtual void RowComplete();  // 2  raises OnImportRowComplete
    virtual void PrepareImport();  // 3  source: open, set TotalCount, then call base
    virtual void BeginRows() = 0;  // 4
    virtual bool HasRow() = 0;  // 5
    virtual bool SkipRow() = 0;  // 6
    virtual void ReadRow() = 0;  // 7
    virtual TImportResult WriteRow() = 0;  // 8  usually: return WriteRowPattern(...)
    virtual void NextRow() = 0;  // 9
    virtual void EndRows() = 0;  // 10 usually: FinalCommitRequest(), release readers
    virtual void CleanupImport();  // 11 source: call base, then release files
    virtual void FileNameChanged();  // 12
    virtual bool ValidateSettings();  // 13 source: base first, then own checks
    virtual bool WantsRowComplete();  // 14
    virtual void TextToFloat(const QString& text, TFieldType type, QVariant& value);  // 15
    virtual void TextToInteger(const QString& text, TFieldType type, QVariant& value);  // 16
    virtual void TextToDateTime(const QString& text, QVariant& value);  // 17
    virtual void TextToString(const QString& text, TFieldType type, QVariant& value);  // 18
    virtual void TextToBytes(const QString& text, QVariant& value);  // 19

    // ---- configuration hook (not part of the row contract) -----------------
    // Applies the kind's options of the import setup (the keys of the kind's
    // descriptor). The base takes "SkipLines" / "SkipRows" into SkipFirstRows;
    // a source overrides, calls the base and takes its own keys. Missing keys
    // keep the current value.
    virtual void ApplyOptions(TAllowedImport kind, const TImportOptions& options);
    // For sources whose first row may hold the column names, after the base
    // ApplyOptions: with "FirstRowNames" on, the row of names after the
    // skipped rows is passed over as well (SkipFirstRows = skip count + 1).
    void ApplyFirstRowNames(const TImportOptions& options);

    // How far the run is, 0 to 1, or -1 when the source cannot tell. The
    // base counts the rows ended against TotalCount; a source that knows
    // better (bytes read of the file) overrides. Cheap: read per row.
    virtual double ProgressFraction() const;

    // ---- run ------------------------------------------------------------------
    // Runs the import; true when it took place. Settings errors and failures
    // before the first row are raised as EImportError.
    bool Execute();

    // ---- settings ---------------------------------------------------------------
    const QString& FileName() const { return m_fileName; }
    void SetFileName(const QString& name);  // calls FileNameChanged when it differs

    // The run settings (TImportRunSettings) are the engine's own members.
    QStringList Map;  // "column=locator" lines
    int SkipFirstRows = 0;
    TImportDestination ImportDestination = qidDataSet;
    TIBTable* DataSet = nullptr;
    int GridCaptionRow = -1;
    int GridStartRow = -1;
    bool AllowDuplicates = true;
    TImportScriptEngine* ScriptEngine = nullptr;

    // Directory that a log name without a directory part, or with one that
    // does not exist, goes to; empty means the user's data folder
    // (vaccoraErrorLogFolder).
    QString ProgramDirectory;

    // ---- events ---------------------------------------------------------------
    std::function<void(TImportEngine&)> OnBeforeImport;
    std::function<void(TImportEngine&)> OnAfterImport;
    std::function<void(TImportEngine&, TImportRow&)> OnImportRowComplete;
    std::function<void(TImportEngine&, TImportRow&, bool& accept)> OnBeforePost;
    std::function<void(TImportEngine&, TImportRow&)> OnAfterPost;
    std::function<void(TImportEngine&)> OnImportRecord;
    std::function<void(TImportEngine&)> OnImportError;
    std::function<void(TImportEngine&)> OnImportErrorAdv;
    std::function<void(TImportEngine&)> OnNeedCommit;
    std::function<void(TImportEngine&, bool& continueImport)> OnImportCancel;
    std::function<void(TImportEngine&, const QStringList& keyColumns, TImportRow& row, QString& keyFields,
                       QVariant& keyValues)>
        OnDestinationLocate;
    std::function<void(TImportEngine&, TImportRow&)> OnUserDefinedImport;
    std::function<void(TImportEngine&, const TImportScriptError& error, const QString& colName, bool& raiseError,
                       QString& errorMessage)>
        OnScriptExecuteError;
    // Called with the path of the written log when ShowErrorLog is on (the
    // shell's open verb); without a handler the log is opened with the
    // desktop's default viewer when a display is available.
    std::function<void(const QString& path)> OnShowErrorLog;

    // ---- run state (read by sources, the wizard and the command line) ---------
    int LineNumber = 1;
    int HandledCount = 0;
    int TotalCount = 0;
    bool Canceled = false;  // set by the progress window's Cancel
    bool RowEmpty = true;
    TImportLastAction LastAction = ilaNone;
    int ErrorCount() const { return (int)m_errors.size(); }
    const QStringList& Errors() const { return m_errors; }
    int ValueErrorCount() const { return m_valueErrors; }  // conversion error lines of the last run
    TImportRow& Row() { return m_row; }
    bool RowFailed() const { return m_rowFailed; }
    // True while OnImportError reports a row that had been counted as
    // inserted (OnImportRecord) and that the database refused when its queued
    // insert was sent; LineNumber is then that row's line.
    bool RowWithdrawn = false;
    // The last run ended by an error (not by its rows or a cancel); it made
    // no final commit request.
    bool RunFailed() const { return m_runFailed; }
    QString ErrorLogPath() const { return m_logPath; }  // the resolved log file of the last run

    // ---- engine operations a source calls --------------------------------------
    void ApplyFieldFormat(TImportCol& col);
    void ImportRowToDestination();
    bool AskContinue();
    void CancelDestination();
    void ReportError(const std::exception& e);
    void ReportError(const QString& message);
    // Marks the current row as failed with `message` (a value that must not
    // be written as it is); the row is then reported instead of written.
    void FailRow(const QString& message);
    void RequestCommit();

    // The per-column step of ReadRow: every row column with a map line gets
    // the value `valueOf(columnIndex, mapLine)` (a QString or QStringView),
    // trimmed of blanks and control characters when AutoTrimValue; the others
    // become empty. RowEmpty stays true only while every value is empty.
    // Then ApplyFieldFormat runs for every column.
    template <class F> void ReadColumns(F&& valueOf);

    // The common WriteRow: cancellation test, ImportRowToDestination, error
    // capture, periodic commit request. `streaming` adds the Stop after
    // ImportRecCount rows for sources that cannot bound their rows.
    TImportResult WriteRowPattern(bool streaming);
    // The final commit request of EndRows (nothing when Canceled).
    void FinalCommitRequest();

    // Map helpers: name and locator of map line i ("name=locator").
    QString MapName(int i) const;
    QString MapValue(int i) const;
    // Locator of the map line of a row column, empty when none.
    QString MapValueOf(const QString& colName) const;

    // Destination columns (dataset: field list; user-defined: none).
    int DestinationColumnCount() const;
    QString DestinationColumnName(int i) const;
    int DestinationColumnIndex(const QString& name) const;

    // Converts one text for a destination field type (null words, empty
    // texts, the category's TextTo... operation). Throws on failure.
    QVariant ConvertText(const QString& text, TFieldType type);
    // Throws (a row error) when a converted value does not fit its field: a
    // text longer than the field, a whole number outside its range.
    static void CheckValueFits(const QString& text, const QVariant& value, const TFieldDef& def, const QString& name);

    // A time stamp as in the log: short date, one space, short time.
    QString TimeStamp() const;

private:
    void storeValue(TImportCol& col, QStringView value);
    void buildRow();
    void openErrorLog();
    void closeErrorLog();
    void writeLogLine(const QString& line);
    void setValues();
    bool locate(bool duplicateTest);
    void convertKeys(const QStringList& fields, QVariantList& values);
    void logValueError(const QString& message);
    void runRows();

    QString m_fileName;
    TImportRow m_row;
    QStringList m_errors;
    int m_valueErrors = 0;
    bool m_rowFailed = false;
    void reportWithdrawnRow(int line, const QString& message);
    void sendQueuedRows();
    bool m_runFailed = false;
    QString m_rowError;  // set by FailRow while the row is read
    QStringList m_duplicateCols;
    struct TGenerator {
        QString FieldName;
        qint64 Value = 0;
        qint64 Step = 0;
        bool First = true;
    };
    std::vector<TGenerator> m_generators;
    std::unique_ptr<QFile> m_log;
    QString m_logPath;
};

template <class F> void TImportEngine::ReadColumns(F&& valueOf)
{
    RowEmpty = true;
    const int n = m_row.Count();
    for (int i = 0; i < n; ++i) {
        TImportCol& col = m_row[i];
        if (col.MapLine < 0)
            col.Value.resize(0);
        else
            storeValue(col, QStringView(valueOf(i, col.MapLine)));
    }
    for (int i = 0; i < n; ++i) ApplyFieldFormat(m_row[i]);
}
