// The import's one numbered message table and its formatter. Every text an
// import shows or raises is read through TImportLocale::Text, so that a
// translation registered there applies everywhere.
//
// Numbers are grouped per family; a family keeps its texts in a table of its
// own (TImportMessageTable) within its range:
//   42000  engine, setup, wizard frame, command line (TImportMessage below)
//   43000  spreadsheet workbooks: XLS reader, cell-range maps, XLSX, ODS
//   44000  wizard pages
//   45000  text files (delimited and fixed width)
//   46000  zipped documents: container, DOCX, ODT
//   47000  tables and documents: DBF, HTML, XML data packets, XML documents
//   49000  desktop databases (MS Access)
#pragma once

#include <QString>

#include <initializer_list>

enum TImportMessageRange : int {
    kMsgEngine = 42000,
    kMsgSpreadsheet = 43000,
    kMsgWizard = 44000,
    kMsgText = 45000,
    kMsgZipDocument = 46000,
    kMsgTableDocument = 47000,
    kMsgAccess = 49000,
    kMsgRangeSize = 1000
};

// Entries of the engine, the setup, the wizard frame and the command line.
enum TImportMessage : int {
    // engine settings checks
    SDataSetNotDefined = kMsgEngine,  // "DataSet is not defined"
    SDBGridNotDefined,  // "DBGrid is not defined"
    SListViewNotDefined,  // "ListView is not defined"
    SStringGridNotDefined,  // "StrinGrid is not defined"
    SFileNameNotSpecified,  // "File name is not specified"
    SFileDoesNotExist,  // "File %s does not exist"
    SMapIsEmpty,  // "Map is empty"
    SColumnNotFoundInDestination,  // "Column %s is defined in the MAP is not found in the import destination"
    SKeyColumnsNotDefined,  // "Key columns are not defined"
    SKeyColumnNotFound,  // "Key column %s is not found in the import destination"
    SGridCaptionRowGreater,  // "GridCaptionRow cannot be greater than GridStartRow"
    // error log
    SErrorLine,  // "%s - Line %d: %s"
    SImportStarted,  // "%s - Import process started"
    SImportFinished,  // "%s - Import process finished"
    SNoErrorFound,  // "No error found"
    SErrorsFound,  // "%d error(s) found"
    // conversion
    SBooleanTrue,  // "True"
    SBooleanFalse,  // "False"
    SNullValue,  // "Null"
    SUnknownFieldType,  // "Unknown field type"
    SWrongDateFormat,  // "Wrong date format "%s""
    SNotABoolean,  // "The value "%s" is not a boolean value"
    SReplacementDisplay,  // "%s - %s"
    SNotAnInteger,  // ""%s" is not a valid integer value"
    SNotAFloat,  // ""%s" is not a valid floating point value"
    // wizard
    SAbortImportQuestion,  // "Are you sure you want to abort import?"
    SAbortImportCaption,  // "Are you sure..."
    SWrongFileType,  // "Wrong file type, must be "%s""
    SClosedDestination,  // "Cannot perform this operation on a closed Import Destination"
    SAllowedImportsEmpty,  // "Property AllowedImports can not contain empty set"
    // "Wizard does not work correctly if ImportDestination parameter equals to qidUserDefined value"
    SWizardUserDefined,
    SQuitQuestion,  // "Do you want to quit?"
    SQuestionCaption,  // "Question"
    STextToFindNotDefined,  // "Text to find must be defined"
    SWizardCaption,  // "Import data wizard"
    SImportFrom,  // "Import from"
    SStepOf,  // "Step %d of %d"
    SStatePreparing,  // "Preparing"
    SStateImporting,  // "Importing..."
    SStateAborted,  // "Aborted"
    SStateFinished,  // "Finished"
    SStatePaused,  // "Paused"
    SImportFinishedCaption,  // "Import finished"
    STemplateFilter,  // "Import template files (*.imp)| *.imp|All files (*.*)|*.*"
    // text sources
    SMissingMapDefinition,  // "Missing definition of map"
    SFailedToResetFile,  // "Failed to reset file."
    SFileNameNotDefined,  // "File name is not defined"
    SFileNotFound,  // "File %s not found"
    SEncodingWithoutCodePage,  // "Encoding %s has no code page and cannot be read"
    // command line
    SSourceNotBuilt,  // "Import from %s is not available in this build"
    // untrusted values and files
    SValueTooLong,  // "The value "%s" of field %s is longer than its %d characters"
    SValueOutOfRange,  // "The value "%s" of field %s is outside its range %d to %d"
    SScriptTimedOut,  // "The value script of field %s ran longer than 1 s and was stopped (value "%s")"
    SInvalidUtf8Value,  // "The value "%s" of field %s holds bytes that are not valid UTF-8"
    SValueErrorsFound,  // "%d value error(s) found"
    SLogNotOurs,  // "The error log "%s" is not an error log of this program; ..."
    SLineTooLong,  // "Line %d of file "%s" is longer than 16 MiB"
    SNotARegularFile,  // "File "%s" is not a regular file. Failed to reset file."
    SGeneratorOverflow,  // "The generated value of field %s is beyond the 64-bit range"
    STemplateNumber,  // "[%s] %s=%s is not a whole number from %d to %d"
    SUnknownImportType,  // "[%s] ImportType=%s is not a kind of import this program knows"
    SLastEngineMessage
};

// The one locale object through which every message text is read.
class TImportLocale {
public:
    // Text of entry `id`; an unknown number gives "#<id>".
    static QString Text(int id);
    // Adds or replaces an entry (a translation, say). Not thread-safe; call
    // at start-up only.
    static void Register(int id, const QString& text);
    // Adds the entries first, first + 1, ... that are not there yet (an
    // entry registered before, a translation say, is kept).
    static void RegisterDefaults(int first, std::initializer_list<const char*> texts);
};

// A family's built-in texts, entered into the table when the program starts.
// Define one per family as an inline variable in the family's message header,
// so that every program using the family's numbers has its texts:
//   inline const TImportMessageTable kDbfMessages{SDbfFirst, {"...", "..."}};
struct TImportMessageTable {
    TImportMessageTable(int first, std::initializer_list<const char*> texts)
    {
        TImportLocale::RegisterDefaults(first, texts);
    }
};

// Fills the place holders %s and %d (also %x, %2x, %.3d and the like) of a
// message in order with the given texts. "%%" is one percent sign.
QString ImportFmt(const QString& fmt, std::initializer_list<QString> args);
inline QString ImportFmt(int id, std::initializer_list<QString> args)
{
    return ImportFmt(TImportLocale::Text(id), args);
}
