// Import source for MS Access databases (.mdb, .accdb): the records of a
// table or of a SELECT statement, field by field as the map names them.
#pragma once

#include "import/engine/ImportEngine.h"
#include "import/sources/text/AccessReader.h"

#include <memory>
#include <vector>

enum TImportAccessSourceType : int { isTable = 0, isSQL = 1 };

class TImportAccess : public TImportEngine {
public:
    TImportAccess();
    ~TImportAccess() override;

    // Option keys (ApplyOptions, the kind's descriptor).
    static inline const QString kPassword = QStringLiteral("Password");
    static inline const QString kSourceType = QStringLiteral("SourceType");
    static inline const QString kTableName = QStringLiteral("TableName");
    static inline const QString kSQL = QStringLiteral("SQL");  // lines joined by '\n'

    // FileName and SkipFirstRows are the engine's (a negative skip count
    // passes over nothing).
    TImportAccessSourceType SourceType = isTable;
    QString TableName;
    QStringList SQL;  // the statement, one line per item
    QString Login;  // kept for templates; the file needs no user
    QString Password;  // kept for templates; see the note in ImportAccess.cpp

    // Set whenever the file name changes: its extension is exactly ".accdb".
    bool IsAccdb() const { return m_accdb; }

    // Wizard services, each on its own opening of the file.
    QStringList TableNames();
    // The fields of TableName (isTable) or of the statement (isSQL).
    QList<TAccessField> FieldList();
    // The field a map locator names: "FIELD" or "FIELD=anything".
    static QString MapFieldName(const QString& locator);

    // The reader's formats from the import's: separators, date and time
    // formats, the first true, false and null words.
    static TAccessFormats ReaderFormats(const TImportFormats& formats);

    void FileNameChanged() override;
    bool ValidateSettings() override;
    void BeginRows() override;
    bool HasRow() override;
    bool SkipRow() override;
    void ReadRow() override;
    TImportResult WriteRow() override;
    void NextRow() override;
    void EndRows() override;
    void CleanupImport() override;
    void ApplyOptions(TAllowedImport kind, const TImportOptions& options) override;

private:
    void openDatabase(TAccessDatabase& db) const;
    void release();

    bool m_accdb = false;
    std::unique_ptr<TAccessDatabase> m_db;
    std::unique_ptr<TAccessCursor> m_cursor;
    std::vector<int> m_fieldOf;  // per row column: the cursor's field, -1 when none
    TAccessFormats m_formats;
    bool m_hasRow = false;
    int m_skip = 0;
};

// The password as templates keep it: the bytes combined with a fixed pad,
// behind their Adler-32 checksum, in hexadecimal digits. Reading takes a
// text that is not such a form as the password itself (older templates).
QString vaccoraScrambleAccessPassword(const QString& password);
QString vaccoraUnscrambleAccessPassword(const QString& stored);
