// Reader of MS Access databases (.mdb of Access 97 to 2003, .accdb of Access
// 2007 and later) on the mdbtools libraries: the user tables, the fields of a
// table or of a query with their display type names, and the records of a
// table or of a SELECT statement in order, each value as the exact text the
// import's conversion reads back under the given formats.
//
// Only QtCore, the import toolkit and mdbtools are used; nothing here knows
// the import engine. Every failure raises EAccessError with the message text.
#pragma once

#include "import/common/ImportError.h"
#include "import/common/ImportMessages.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class EAccessError : public EImportError {
public:
    using EImportError::EImportError;
};

// Message texts of the reader and the Access wizard page.
enum TAccessMessage : int {
    SaccCannotOpen = kMsgAccess,  // "Cannot open database %s: %s"
    SaccNotADatabase,  // "File %s is not an MS Access database"
    SaccEncrypted,  // "Database %s is encrypted ..."
    SaccDamaged,  // "Database %s is damaged: %s"
    SaccTableNotFound,  // "Table %s is not found in database %s"
    SaccNotSelect,  // "Only SELECT statements can be run: "%s""
    SaccSqlNotUnderstood,  // "The statement "%s" cannot be run: %s"
    SaccBadValue,  // "Field %s holds a value that cannot be read (%s)"
    SaccEmptyTableName,  // "Table name is not specified"
    SaccEmptyStatement,  // "SQL statement is empty"
    SaccLastMessage
};
inline const TImportMessageTable kAccessMessages {
    SaccCannotOpen,
    {"Cannot open database %s: %s", "File %s is not an MS Access database",
     "Database %s is encrypted and cannot be read here: remove its encryption in MS Access (File, Info, Decrypt "
     "Database) and import the decrypted copy",
     "Database %s is damaged: %s", "Table %s is not found in database %s", "Only SELECT statements can be run: \"%s\"",
     "The statement \"%s\" cannot be run: %s", "Field %s holds a value that cannot be read (%s)",
     "Table name is not specified", "SQL statement is empty"}};

// The formats values are written in: the import's own, handed over
// explicitly (nothing process-wide is read or changed).
struct TAccessFormats {
    QChar DecimalSeparator = QLatin1Char('.');
    QString ShortDateFormat = QStringLiteral("d.M.yyyy");  // order and padding of day, month, year
    QChar DateSeparator = QLatin1Char('.');  // what "/" in the formats stands for
    QString LongTimeFormat = QStringLiteral("h:mm:ss");  // padding of hours, minutes, seconds
    QChar TimeSeparator = QLatin1Char(':');  // what ":" in the formats stands for
    QString TrueText = QStringLiteral("True");  // Yes/No values
    QString FalseText = QStringLiteral("False");
    QString NullText;  // NULL values
};

// Column types of the database file.
enum TAccessType : int {
    atBoolean = 0x01,
    atByte = 0x02,
    atInteger = 0x03,
    atLong = 0x04,
    atCurrency = 0x05,
    atSingle = 0x06,
    atDouble = 0x07,
    atDateTime = 0x08,
    atBinary = 0x09,
    atText = 0x0a,
    atOle = 0x0b,
    atMemo = 0x0c,
    atGuid = 0x0f,
    atNumeric = 0x10,
    atComplex = 0x12
};

struct TAccessField {
    QString Name;
    QString DisplayType;  // "Text(50)", "Number", "Date/Time", "Currency", "Yes/No", "Memo", "AutoNumber", "Unknown"
    int DataType = 0;  // TAccessType; 0 for a field without definition
    int Size = -1;  // characters for text, bytes for the other types; -1 without definition
    bool IsBlob = false;  // memo and OLE object fields
    bool operator==(const TAccessField&) const = default;
};

// The display type name of a column type (size in characters for text).
QString accessDisplayType(int dataType, int size, bool autoNumber);

// The parts of a date-time value of the file (days since 30 December 1899,
// the fraction's absolute value being the time of day), rounded to the
// second as Access keeps them. False outside the years 100 to 9999.
bool accessDecodeDateTime(double days, int& year, int& month, int& day, int& hour, int& minute, int& second);
// The text of a date-time value under the formats: the date in the order of
// ShortDateFormat with DateSeparator and the full year, the time in 24-hour
// form padded as LongTimeFormat, left out when the time is midnight (as the
// platform's date-time text does).
QString accessDateTimeText(double days, const TAccessFormats& fmt);

class TAccessCursor;

class TAccessDatabase {
public:
    TAccessDatabase();
    ~TAccessDatabase();
    TAccessDatabase(const TAccessDatabase&) = delete;
    TAccessDatabase& operator=(const TAccessDatabase&) = delete;

    // Opens a database file and reads its catalog.
    void Open(const QString& fileName);
    // Opens a database held in memory (tests, fuzzing); `name` names it in messages.
    void OpenBytes(const QByteArray& bytes, const QString& name);
    void Close();
    bool IsOpen() const;
    bool IsAccdb() const;  // Access 2007 and later format

    // The user tables (no system, linked or hidden objects), sorted by name.
    QStringList TableNames() const;
    // The fields of a table.
    QList<TAccessField> TableFields(const QString& tableName);
    // The fields of a SELECT statement's result (no row is read).
    QList<TAccessField> QueryFields(const QString& statement);

    // Reads a table in table order (the rows of "select * from [name]").
    std::unique_ptr<TAccessCursor> OpenTable(const QString& tableName);
    // Runs a SELECT statement; a statement that cannot be run raises an
    // error quoting it and what was not understood.
    std::unique_ptr<TAccessCursor> OpenQuery(const QString& statement);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Forward-only reader of records. Fetch moves to the next record; the values
// of the current record stay readable until the next Fetch.
class TAccessCursor {
public:
    ~TAccessCursor();
    TAccessCursor(const TAccessCursor&) = delete;
    TAccessCursor& operator=(const TAccessCursor&) = delete;

    const QList<TAccessField>& Fields() const { return m_fields; }
    // Index of a field by name, ignoring letter case; -1 when none.
    int FieldIndex(const QString& name) const;

    // Moves to the next record; false at the end.
    bool Fetch();
    qint64 RecordNumber() const { return m_records; }  // records fetched so far

    bool IsNull(int field) const;
    // The value as text under the formats (NullText for NULL).
    QString Text(int field, const TAccessFormats& fmt) const;

    struct Impl;

private:
    friend class TAccessDatabase;
    explicit TAccessCursor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
    QList<TAccessField> m_fields;
    qint64 m_records = 0;
};
