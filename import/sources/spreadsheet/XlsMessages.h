// Message texts of the XLS reader and the range maps: the spreadsheet
// family's entries (43000 up) of the import's message table, read through
// TImportLocale::Text and formatted with ImportFmt.
#pragma once

#include "import/common/ImportMessages.h"

enum TxlsMessage : int {
    SxlsFileNameNotDefined = kMsgSpreadsheet,  // "File name is not defined"
    SxlsFileDoesNotExist,  // "File %s does not exist"
    SxlsNotAWorkbook,  // "File %s is not an Excel Workbook"
    SxlsFileInvalid,  // "Error reading Excel records. File invalid"
    SxlsInvalidVersion,  // "File is saved with an invalid Excel version"
    SxlsInvalidRecord,  // "Record with ID 0x%x is invalid"
    SxlsErrorReadingRecord,  // "Error reading record"
    SxlsSharedFormulaNotFound,  // "Shared Formula not found"
    SxlsFormulaNotSupported,  // "Formula at Row %d, column %d is not supported. Token Id: 0x%2x"
    SxlsTokenNotSupported,  // "Error reading formula, Token Id: 0x%2x is not supported"
    SxlsInvalidRow,  // "Invalid Row (%d)"
    SxlsInvalidColumn,  // "Invalid Column (%d)"
    SxlsCompoundDamaged,  // "The compound file %s is damaged"
    SxlsListIndex,  // "List index out of bounds (%d)"
    SxlsCannotOpen,  // "Cannot open file %s: %s"
    SxlsCannotRead,  // "Cannot read file %s: %s"
    SxlsUnknownSymbol,  // "The %s symbol at position %d is unknown"
    SxlsIllegalSheetChar,  // "Illegal char %s in sheet name at position %d"
    SxlsUnexpectedSymbol,  // "The symbol %s at position %d is unexpected"
    SxlsRangeNotColOrRow,  // "Range %s is fail. It must be COL or ROW"
    SxlsExpectFound,  // "Expect %s but %s found"
    SxlsUnexpectedEnd,  // "Unexpected end of range"
    SxlsLetterExpected,  // "Letter expected but %s found (position %d)"
    SxlsNumberExpected,  // "Number expected but %s found (position %d)"
    SxlsEndOfRange,  // "end of range"
    SxlsColumnOutOfRange,  // "Column %d is out of range [%s..%s]"
    SxlsRowOutOfRange,  // "Row %d is out of range [%d..%d]"
    SxlsNotAnInteger,  // "'%s' is not a valid integer value"
    SxlsSheetNotFound,  // "Sheet with name %s is not found in the source file"
    SxlsColEmpty,  // "Col is empty"
    SxlsRowEmpty,  // "Row is empty"
    SxlsCellEmpty,  // "Cell is empty"
    SxlsSheetEmpty,  // "Sheet is empty"
    SxlsLongCol,  // "So long col definition"
    SxlsLongRow,  // "So long row definition"
    SxlsLongCell,  // "So long cell definition"
    SxlsLongSheet,  // "So long sheet definition"
    SxlsEncrypted,  // "The workbook is encrypted; save it without a password and import it again"
    SxlsLastMessage
};

inline const TImportMessageTable kXlsMessages {
    SxlsFileNameNotDefined,
    {
        "File name is not defined",
        "File %s does not exist",
        "File %s is not an Excel Workbook",
        "Error reading Excel records. File invalid",
        "File is saved with an invalid Excel version",
        "Record with ID 0x%x is invalid",
        "Error reading record",
        "Shared Formula not found",
        "Formula at Row %d, column %d is not supported. Token Id: 0x%2x",
        "Error reading formula, Token Id: 0x%2x is not supported",
        "Invalid Row (%d)",
        "Invalid Column (%d)",
        "The compound file %s is damaged",
        "List index out of bounds (%d)",
        "Cannot open file %s: %s",
        "Cannot read file %s: %s",
        "The %s symbol at position %d is unknown",
        "Illegal char %s in sheet name at position %d",
        "The symbol %s at position %d is unexpected",
        "Range %s is fail. It must be COL or ROW",
        "Expect %s but %s found",
        "Unexpected end of range",
        "Letter expected but %s found (position %d)",
        "Number expected but %s found (position %d)",
        "end of range",
        "Column %d is out of range [%s..%s]",
        "Row %d is out of range [%d..%d]",
        "'%s' is not a valid integer value",
        "Sheet with name %s is not found in the source file",
        "Col is empty",
        "Row is empty",
        "Cell is empty",
        "Sheet is empty",
        "So long col definition",
        "So long row definition",
        "So long cell definition",
        "So long sheet definition",
        "The workbook is encrypted; save it without a password and import it again",
    }};
