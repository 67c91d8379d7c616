// Message texts of the zipped-document readers (the container, XLSX, ODS,
// DOCX and ODT): the family's entries (46000 up) of the import's message
// table, read through TImportLocale::Text and formatted with ImportFmt.
#pragma once

#include "import/common/ImportError.h"
#include "import/common/ImportMessages.h"

#include <QString>

#include <initializer_list>

enum TZipDocMessage : int {
    SzdFileNameNotDefined = kMsgZipDocument,  // "File name is not defined"
    SzdFileNotFound,  // "File %s not found"
    SzdCannotRead,  // "Cannot read file %s"
    SzdArchiveDamaged,  // "The archive %s is damaged"
    SzdEntryCrc,  // "The entry %s of the archive is damaged (CRC error)"
    SzdEntryTruncated,  // "The entry %s of the archive ends early"
    SzdEntryBomb,  // "The entry %s of the archive inflates to %s bytes from %s; refused"
    SzdEntryUnreadable,  // "The entry %s of the archive cannot be read"
    SzdXmlError,  // "XML error in %s, line %d: %s"
    SzdPartMissing,  // "The part %s is missing from the document"
    SzdTooManyCells,  // "The document holds more than %d cells"
    SzdNoSpreadsheets,  // "No spreadsheets were found"
    SzdNoTables,  // "No tables were found"
    SzdComplexTables,  // "Trying to convert complex tables"
    SzdSheetsCount,  // "Sheets Count must be > 0!"
    SzdSheetId,  // "Sheet ID must be >= 0!"
    SzdMapValueInvalid,  // "Map value %s is not valid"
    SzdCellReference,  // "Cell reference %s in %s is not valid"
    SzdSpanTooWide,  // "A cell in %s spans %d columns"
    SzdTableNumber,  // "Table %d does not exist (the document has %d tables)"
    SzdSheetNotFound,  // "Sheet %s is not found in the document"
    SzdTableNotFound,  // "Table %s is not found in the document"
    SzdColumnInvalid,  // "Column %s of field %s is not valid"
    SzdNotRegularFile,  // "File %s is not a regular file"
    SzdLastMessage
};

inline const TImportMessageTable kZipDocMessages {
    SzdFileNameNotDefined,
    {
        "File name is not defined",
        "File %s not found",
        "Cannot read file %s",
        "The archive %s is damaged",
        "The entry %s of the archive is damaged (CRC error)",
        "The entry %s of the archive ends early",
        "The entry %s of the archive inflates to %s bytes from %s; refused",
        "The entry %s of the archive cannot be read",
        "XML error in %s, line %d: %s",
        "The part %s is missing from the document",
        "The document holds more than %d cells",
        "No spreadsheets were found",
        "No tables were found",
        "Trying to convert complex tables",
        "Sheets Count must be > 0!",
        "Sheet ID must be >= 0!",
        "Map value %s is not valid",
        "Cell reference %s in %s is not valid",
        "A cell in %s spans %d columns",
        "Table %d does not exist (the document has %d tables)",
        "Sheet %s is not found in the document",
        "Table %s is not found in the document",
        "Column %s of field %s is not valid",
        "File %s is not a regular file",
    }};

// Failure of a zipped-document reader, an import error carrying the message.
class EZipDocError : public EImportError {
public:
    explicit EZipDocError(const QString& message) : EImportError(message) { }
    QString message() const { return Message; }
};

[[noreturn]] inline void zipDocRaise(int id, std::initializer_list<QString> args = {})
{
    throw EZipDocError(ImportFmt(id, args));
}
