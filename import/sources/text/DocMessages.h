// Message texts of the table and document readers (DBF, HTML, XML data
// packets, XML documents): entries 47000 up of the import's numbered message
// table, and the error class the readers raise.
#pragma once

#include <QString>

#include <initializer_list>
#include <stdexcept>

enum TDocMessage : int {
    SdocFileNameNotDefined = 47000,  // "File name is not defined"
    SdocFileNotFound,                // "File %s not found"
    // DBF
    SdbfFileIsEmpty,                 // "File is empty!"
    SdbfFileOpenError,               // "File open error"
    SdbfFileReadError,               // "File read error!"
    SdbfTableInvalid,                // "Table file is invalid!"
    SdbfPicture,                     // "(Picture)"
    SdbfMemoError,                   // "Error!!!"
    SdbfTableTruncated,              // "Table file ends after record %d of %d"
    // XML data packet
    SxmlUnexpectedSymbol,            // "Unexpected symbol %s at position %d"
    SxmlHeaderFailed,                // "XML header failed"
    SxmlVersionExpected,             // "Version attribute expected but $s found"
    SxmlUnexpectedAttribute,         // "Unexpected attriute name %s"
    SxmlAttributeDuplicates,         // "Attribute %s duplicates"
    SxmlTagNotFound,                 // "%s - corresponding tag not found"
    SxmlSchemaNotFound,              // "Schema file %s not found!"
    SxmlBadEncoding,                 // "File %s is not valid %s text"
    // XML document
    SxdocNodeName,                   // "Node name"
    SxdocText,                       // "Text"
    SxdocNotWellFormed,              // "File %s is not well-formed XML: line %d, column %d: %s"
    SxdocBadXPath,                   // "XPath expression "%s" is invalid: %s"
    // HTML
    ShtmlCannotRead,                 // "Cannot read file %s: %s"
    ShtmlTableNotFound,              // "Table %d is not found: the page has %d table(s)"
    SdocLastMessage
};

// The built-in text of an entry (empty for an unknown number).
QString docDefaultText(int id);
// The current text: through the installed source, else the built-in one.
QString docText(int id);
// Installs the message source (the engine's locale object); start-up only.
void docSetTextSource(QString (*source)(int id));
// Fills %s, %d (any width) and the odd "$s" of one text in order; "%%" is "%".
QString docFmt(int id, std::initializer_list<QString> args);

// Failure of a table or document reader; carries the message text and, for
// the DBF reader, its error number (100, 104, 106, 109).
class EDocReadError : public std::runtime_error {
public:
    explicit EDocReadError(const QString& message, int code = 0)
        : std::runtime_error(message.toStdString()), Code(code) {}
    QString message() const { return QString::fromUtf8(what()); }
    int Code;
};
