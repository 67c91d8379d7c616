// Message texts of the table and document readers (DBF, HTML, XML data
// packets, XML documents): the family's entries (47000 up) of the import's
// message table, read through TImportLocale::Text and formatted with
// ImportFmt, and the error class the readers raise.
#pragma once

#include "import/common/ImportError.h"
#include "import/common/ImportMessages.h"

#include <QString>

#include <initializer_list>

enum TDocMessage : int {
    SdocFileNameNotDefined = kMsgTableDocument,  // "File name is not defined"
    SdocFileNotFound,  // "File %s not found"
    // DBF
    SdbfFileIsEmpty,  // "File is empty!"
    SdbfFileOpenError,  // "File open error"
    SdbfFileReadError,  // "File read error!"
    SdbfTableInvalid,  // "Table file is invalid!"
    SdbfPicture,  // "(Picture)"
    SdbfMemoError,  // "Error!!!"
    SdbfTableTruncated,  // "Table file ends after record %d of %d"
    // XML data packet
    SxmlUnexpectedSymbol,  // "Unexpected symbol %s at position %d"
    SxmlHeaderFailed,  // "XML header failed"
    SxmlVersionExpected,  // "Version attribute expected but $s found"
    SxmlUnexpectedAttribute,  // "Unexpected attriute name %s"
    SxmlAttributeDuplicates,  // "Attribute %s duplicates"
    SxmlTagNotFound,  // "%s - corresponding tag not found"
    SxmlSchemaNotFound,  // "Schema file %s not found!"
    SxmlBadEncoding,  // "File %s is not valid %s text"
    // XML document
    SxdocNodeName,  // "Node name"
    SxdocText,  // "Text"
    SxdocNotWellFormed,  // "File %s is not well-formed XML: line %d, column %d: %s"
    SxdocBadXPath,  // "XPath expression "%s" is invalid: %s"
    // HTML
    ShtmlCannotRead,  // "Cannot read file %s: %s"
    ShtmlTableNotFound,  // "Table %d is not found: the page has %d table(s)"
    SdocLastMessage
};

inline const TImportMessageTable kDocMessages {SdocFileNameNotDefined,
                                               {
                                                   "File name is not defined",
                                                   "File %s not found",
                                                   "File is empty!",
                                                   "File open error",
                                                   "File read error!",
                                                   "Table file is invalid!",
                                                   "(Picture)",
                                                   "Error!!!",
                                                   "Table file ends after record %d of %d",
                                                   "Unexpected symbol %s at position %d",
                                                   "XML header failed",
                                                   "Version attribute expected but $s found",
                                                   "Unexpected attriute name %s",
                                                   "Attribute %s duplicates",
                                                   "%s - corresponding tag not found",
                                                   "Schema file %s not found!",
                                                   "File %s is not valid %s text",
                                                   "Node name",
                                                   "Text",
                                                   "File %s is not well-formed XML: line %d, column %d: %s",
                                                   "XPath expression \"%s\" is invalid: %s",
                                                   "Cannot read file %s: %s",
                                                   "Table %d is not found: the page has %d table(s)",
                                               }};

// The text of an entry with its place holders filled in order. One text
// ("Version attribute expected but $s found") writes its place holder as
// "$s"; that is filled like "%s".
inline QString docFmt(int id, std::initializer_list<QString> args)
{
    QString text = TImportLocale::Text(id);
    if (id == SxmlVersionExpected) text.replace(QLatin1String("$s"), QLatin1String("%s"));
    return ImportFmt(text, args);
}

// Failure of a table or document reader: an import error carrying the
// message and, for the DBF reader, its error number (100, 104, 106, 109).
class EDocReadError : public EImportError {
public:
    explicit EDocReadError(const QString& message, int code = 0) : EImportError(message), Code(code) { }
    QString message() const { return Message; }
    int Code;
};
