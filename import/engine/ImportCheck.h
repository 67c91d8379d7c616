// Looks at an import before it writes anything.
//
// The check: the import's engine reads the source with the import's
// settings, and every value of a row it would write is converted for its
// destination field exactly as the import would convert it, over the first
// rows (vaccoraCheckRowLimit, all rows when the source has fewer); each row
// is refused just before it would be written, so the database is not
// touched. Per field it counts the values that
// fail, keeps the first of them, and, where another date format or decimal
// separator the user can pick reads every value of the field, names it.
//
// The guard: the rows of the whole source whose farm, test day and cow are
// already in KU (compared as the import's "Insert New" mode compares its key
// columns: the cow ignoring letter case). The count is advice for the
// question asked before writing; what keeps rows out when the user chooses
// to skip them is the import itself, in mode "Insert New" with those keys.
#pragma once

#include "import/engine/ImportEngine.h"
#include "import/engine/ImportSetup.h"

#include <functional>
#include <vector>

class TIBTransaction;

constexpr int vaccoraCheckRowLimit = 1000;

// Texts of the check, the guard and the wizard's questions about them.
enum TImportCheckMessage : int {
    SCheckFieldFails = kMsgEngine + 800,  // "%s: %d of %d fail with "%s""
    SCheckReadsAll,  // "; %s reads all"
    SCheckDecimalSeparator,  // "decimal separator "%s""
    SCheckExample,  // "  line %d: "%s""
    SCheckRowsFail,  // "%d of %d rows cannot be read: "%s""
    SCheckAllRows,  // "Checked all %d rows: %s"
    SCheckFirstRows,  // "Checked the first %d rows: %s"
    SCheckNoFailures,  // "every value converts"
    SCheckFailureCount,  // "%d value(s) do not convert"
    SGuardPresent,  // "%d of %d rows (farm, test day, cow) are already in KU"
    SGuardKeysNotMapped,  // "FARMA, DATUM and DOJNICE are not all mapped: rows already in KU are not counted"
    SCheckQuestion,  // "Some values do not convert; they would be imported as empty (NULL). Import anyway?"
    SCheckCaption,  // "Check before import"
    SGuardQuestion,  // "%d of %d rows of this file are already in KU (same farm, test day and cow)."
    SGuardCaption,  // "Rows already imported"
    SGuardSkip,  // "Skip those rows"
    SGuardImport,  // "Import anyway"
    SCheckContinue,  // "Import anyway"
    SGuardStopped,  // "%d rows (farm, test day, cow) are already in KU; nothing imported. Use --if-present skip to
                    // import only the others or --if-present import to import them all"
    SLastCheckMessage
};

inline const TImportMessageTable kImportCheckMessages {
    SCheckFieldFails,
    {
        "%s: %d of %d fail with \"%s\"",
        "; %s reads all",
        "decimal separator \"%s\"",
        "  line %d: \"%s\"",
        "%d of %d rows cannot be read: \"%s\"",
        "Checked all %d rows: %s",
        "Checked the first %d rows: %s",
        "every value converts",
        "%d value(s) do not convert",
        "%d of %d rows (farm, test day, cow) are already in KU",
        "FARMA, DATUM and DOJNICE are not all mapped: rows already in KU are not counted",
        "Some values do not convert; they would be imported as empty (NULL). Import anyway?",
        "Check before import",
        "%d of %d rows of this file are already in KU (same farm, test day and cow).",
        "Rows already imported",
        "Skip those rows",
        "Import anyway",
        "Import anyway",
        "%d rows (farm, test day, cow) are already in KU; nothing imported. Use --if-present skip to import only the "
        "others or --if-present import to import them all",
    }};

struct TImportValueExample {
    int Line = 0;
    QString Value;
    QString Message;
};

struct TImportFieldCheck {
    QString Field;
    int Checked = 0;  // values converted
    int Failed = 0;
    std::vector<TImportValueExample> Examples;  // the first failures (at most 3)
    // Another format that reads every value of the field ("yyyy-MM-dd",
    // "decimal separator ","""); empty when none does or none is needed.
    QString Suggestion;
    TImportFormats SuggestedFormats;  // the import's formats with the suggestion put in
    // "DATUM: 72 of 72 fail with "Wrong date format "2024-01-11""; yyyy-MM-dd reads all"
    QString Summary() const;
};

struct TImportCheck {
    int Rows = 0;  // rows read
    bool WholeSource = false;  // the source had no more rows
    int FailedRows = 0;  // rows the source could not read
    std::vector<TImportValueExample> RowExamples;
    std::vector<TImportFieldCheck> Fields;  // mapped fields, in row order

    int FailedValues() const;
    bool Clean() const { return FailedRows == 0 && FailedValues() == 0; }
    // The report as lines: the heading ("Checked all 72 rows: ..."), then per
    // failing field its summary and examples, then the unreadable rows.
    QStringList Lines() const;
};

// Called per row read; returns false to stop (the run then ends at the next
// row). The engine's TotalCount and progress are current.
using TImportCheckProgress = std::function<bool(const TImportEngine&)>;

// Checks the first `rowLimit` rows (0: all) of an import into `table` (KU),
// which it reads the field definitions of and never writes. Throws
// EImportError for what would stop the import before its first row
// (settings, a missing file, a map key that is not a field).
TImportCheck vaccoraCheckImport(const TImportSetup& setup, TIBTable& table, TImportScriptEngine* scripts = nullptr,
                                int rowLimit = vaccoraCheckRowLimit, const TImportCheckProgress& progress = {});

// The farm, test day and cow columns of KU: the key columns of the guard
// and of "Insert New" when the user skips rows already present.
QStringList vaccoraPresentKeyColumns();

struct TImportPresence {
    bool KeysMapped = false;  // the rows give farm, test day and cow
    long long Rows = 0;  // rows read
    long long Present = 0;  // of them already in KU
    bool Complete = true;  // false: stopped by the progress callback
    QString Summary() const;
};

// Counts the rows of the whole source that are already in `table` (KU),
// reading it in the table's transaction (and writing nothing).
TImportPresence vaccoraCountPresentRows(const TImportSetup& setup, TIBTable& table,
                                        TImportScriptEngine* scripts = nullptr,
                                        const TImportCheckProgress& progress = {});

// Sets the setup to skip the rows already in KU: mode "Insert New" with the
// farm, test day and cow as key columns.
void vaccoraSkipPresentRows(TImportSetup& setup);
