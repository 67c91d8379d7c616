// Message texts of the zipped-document readers (the container, XLSX, ODS,
// DOCX and ODT): entries 46000 up of the import's numbered message table.
// The built-in texts are the defaults; an installed text source (the
// engine's locale object) may translate them.
#pragma once

#include <QString>

#include <initializer_list>
#include <stdexcept>

enum TZipDocMessage : int {
    SzdFileNameNotDefined = 46000,  // "File name is not defined"
    SzdFileNotFound,                // "File %s not found"
    SzdCannotRead,                  // "Cannot read file %s"
    SzdArchiveDamaged,              // "The archive %s is damaged"
    SzdEntryCrc,                    // "The entry %s of the archive is damaged (CRC error)"
    SzdEntryTruncated,              // "The entry %s of the archive ends early"
    SzdEntryBomb,                   // "The entry %s of the archive inflates to %s bytes from %s; refused"
    SzdEntryUnreadable,             // "The entry %s of the archive cannot be read"
    SzdXmlError,                    // "XML error in %s, line %d: %s"
    SzdPartMissing,                 // "The part %s is missing from the document"
    SzdTooManyCells,                // "The document holds more than %d cells"
    SzdNoSpreadsheets,              // "No spreadsheets were found"
    SzdNoTables,                    // "No tables were found"
    SzdComplexTables,               // "Trying to convert complex tables"
    SzdSheetsCount,                 // "Sheets Count must be > 0!"
    SzdSheetId,                     // "Sheet ID must be >= 0!"
    SzdMapValueInvalid,             // "Map value %s is not valid"
    SzdCellReference,               // "Cell reference %s in %s is not valid"
    SzdSpanTooWide,                 // "A cell in %s spans %d columns"
    SzdTableNumber,                 // "Table %d does not exist (the document has %d tables)"
    SzdSheetNotFound,               // "Sheet %s is not found in the document"
    SzdTableNotFound,               // "Table %s is not found in the document"
    SzdColumnInvalid,               // "Column %s of field %s is not valid"
    SzdNotRegularFile,              // "File %s is not a regular file"
    SzdLastMessage
};

// The built-in text of an entry (empty for an unknown number).
QString zipDocDefaultText(int id);
// The current text: through the installed source, else the built-in one.
QString zipDocText(int id);
// Installs the message source; call at start-up only.
void zipDocSetTextSource(QString (*source)(int id));
// Fills %s and %d in order with the given texts; "%%" is "%".
QString zipDocFmt(int id, std::initializer_list<QString> args);

// Failure of a zipped-document reader; what() is the message as UTF-8.
class EZipDocError : public std::runtime_error {
public:
    explicit EZipDocError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

[[noreturn]] void zipDocRaise(int id, std::initializer_list<QString> args = {});
