/*
 * Keeps the import's single process-wide table of numbered message texts and formats messages from
 * it. The engine's built-in English texts are entered the first time the table is used. Register
 * overwrites an entry. RegisterDefaults, which family tables call at start-up, only fills entries
 * that are still empty. Text reads an entry, and ImportFmt pastes its arguments into the
 * placeholders in order.
 */
#include "import/common/ImportMessages.h"

#include <QHash>

namespace {

// Family tables are inline variables in other translation units and register during static
// initialization. A function-local static is built on its first call, so the table exists before
// any of them inserts into it, whatever the order of initialization.
QHash<int, QString>& table()
{
    static QHash<int, QString> t = [] {
        QHash<int, QString> m;
        // The literals are taken as UTF-8, so built-in texts may hold non-ASCII characters.
        auto add = [&m](int id, const char* text) { m.insert(id, QString::fromUtf8(text)); };
        // Each engine text is entered at its enum number. Because these entries are present before
        // anything else can reach the table, RegisterDefaults never replaces them and only
        // Register can.
        add(SDataSetNotDefined, "DataSet is not defined");
        add(SDBGridNotDefined, "DBGrid is not defined");
        add(SListViewNotDefined, "ListView is not defined");
        add(SStringGridNotDefined, "StrinGrid is not defined");
        add(SFileNameNotSpecified, "File name is not specified");
        add(SFileDoesNotExist, "File %s does not exist");
        add(SMapIsEmpty, "Map is empty");
        add(SColumnNotFoundInDestination, "Column %s is defined in the MAP is not found in the import destination");
        add(SKeyColumnsNotDefined, "Key columns are not defined");
        add(SKeyColumnNotFound, "Key column %s is not found in the import destination");
        add(SGridCaptionRowGreater, "GridCaptionRow cannot be greater than GridStartRow");
        add(SErrorLine, "%s - Line %d: %s");
        add(SImportStarted, "%s - Import process started");
        add(SImportFinished, "%s - Import process finished");
        add(SNoErrorFound, "No error found");
        add(SErrorsFound, "%d error(s) found");
        add(SBooleanTrue, "True");
        add(SBooleanFalse, "False");
        add(SNullValue, "Null");
        add(SUnknownFieldType, "Unknown field type");
        add(SWrongDateFormat, "Wrong date format \"%s\"");
        add(SNotABoolean, "The value \"%s\" is not a boolean value");
        add(SReplacementDisplay, "%s - %s");
        add(SNotAnInteger, "'%s' is not a valid integer value");
        add(SNotAFloat, "'%s' is not a valid floating point value");
        add(SAbortImportQuestion, "Are you sure you want to abort import?");
        add(SAbortImportCaption, "Are you sure...");
        add(SWrongFileType, "Wrong file type, must be \"%s\"");
        add(SClosedDestination, "Cannot perform this operation on a closed Import Destination");
        add(SAllowedImportsEmpty, "Property AllowedImports can not contain empty set");
        add(SWizardUserDefined,
            "Wizard does not work correctly if ImportDestination parameter equals to qidUserDefined value");
        add(SQuitQuestion, "Do you want to quit?");
        add(SQuestionCaption, "Question");
        add(STextToFindNotDefined, "Text to find must be defined");
        add(SWizardCaption, "Import data wizard");
        add(SImportFrom, "Import from");
        add(SStepOf, "Step %d of %d");
        add(SStatePreparing, "Preparing");
        add(SStateImporting, "Importing...");
        add(SStateAborted, "Aborted");
        add(SStateFinished, "Finished");
        add(SStatePaused, "Paused");
        add(SImportFinishedCaption, "Import finished");
        add(STemplateFilter, "Import template files (*.imp)| *.imp|All files (*.*)|*.*");
        add(SMissingMapDefinition, "Missing definition of map");
        add(SFailedToResetFile, "Failed to reset file.");
        add(SFileNameNotDefined, "File name is not defined");
        add(SFileNotFound, "File %s not found");
        add(SEncodingWithoutCodePage, "Encoding %s has no code page and cannot be read");
        add(SSourceNotBuilt, "Import from %s is not available in this build");
        add(SValueTooLong, "The value \"%s\" of field %s is longer than its %d characters");
        add(SValueOutOfRange, "The value \"%s\" of field %s is outside its range %d to %d");
        add(SScriptTimedOut, "The value script of field %s ran longer than 1 s and was stopped (value \"%s\")");
        add(SInvalidUtf8Value, "The value \"%s\" of field %s holds bytes that are not valid UTF-8");
        add(SValueErrorsFound, "%d value error(s) found");
        add(SLogNotOurs, "The error log \"%s\" is not an error log of this program; choose another file or empty it");
        add(SLineTooLong, "Line %d of file \"%s\" is longer than 16 MiB");
        add(SNotARegularFile, "File \"%s\" is not a regular file. Failed to reset file.");
        add(SGeneratorOverflow, "The generated value of field %s is beyond the 64-bit range");
        add(STemplateNumber, "[%s] %s=%s is not a whole number from %d to %d");
        add(SUnknownImportType, "[%s] ImportType=%s is not a kind of import this program knows");
        return m;
    }();
    return t;
}

}  // namespace

QString TImportLocale::Text(int id)
{
    auto it = table().constFind(id);
    // A missing number still yields visible text instead of an empty string; for example,
    // Text(99999) returns "#99999".
    if (it == table().constEnd()) return QStringLiteral("#%1").arg(id);
    return *it;
}

// QHash::insert replaces the text of an existing id, so the last registration wins.
void TImportLocale::Register(int id, const QString& text) { table().insert(id, text); }

void TImportLocale::RegisterDefaults(int first, std::initializer_list<const char*> texts)
{
    QHash<int, QString>& t = table();
    int id = first;
    for (const char* text : texts) {
        // The id advances even when an entry is kept, so each text stays at its position. For
        // example, with first = 45000 and three texts where 45001 was registered earlier, only
        // 45000 and 45002 are added.
        if (!t.contains(id)) t.insert(id, QString::fromUtf8(text));
        ++id;
    }
}

// Arguments are consumed strictly in order, whatever the type letter. For example, "Step %d of %d"
// with {"2", "5"} gives "Step 2 of 5".
QString ImportFmt(const QString& fmt, std::initializer_list<QString> args)
{
    QString out;
    out.reserve(fmt.size() + 32);
    auto arg = args.begin();
    const int n = fmt.size();
    for (int i = 0; i < n; ++i) {
        QChar c = fmt[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // "%%" becomes a single '%' and both characters are consumed, so the second '%' never
        // starts a placeholder.
        if (i + 1 < n && fmt[i + 1] == QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        // %[-][width][.prec]type
        int j = i + 1;
        while (j < n && (fmt[j] == QLatin1Char('-') || fmt[j] == QLatin1Char('.') || fmt[j].isDigit())) ++j;
        // Flags, width and precision are skipped and ignored: "%5.2f%%" with {"3.14"} gives
        // "3.14%". When the arguments run out, the placeholder is dropped and nothing is written
        // for it.
        if (j < n && QStringLiteral("sduxXfgen").contains(fmt[j])) {
            if (arg != args.end()) out += *arg++;
            i = j;
        } else {
            // A '%' without a known type letter, such as "%z" or a trailing '%', is copied as it
            // is. Scanning resumes at the next character, so any skipped flag characters are
            // copied too.
            out += c;
        }
    }
    return out;
}
