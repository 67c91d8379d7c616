// Reader of XML data packets (a DATAPACKET with METADATA/FIELDS and
// ROWDATA/ROW elements whose attributes are the values) and of the XML
// export of a desktop database (one element per record, one text element per
// field, optionally described by an .xsd schema), which it turns into the
// same DATAPACKET tree.
//
// The text is parsed as 8-bit bytes; names and values stay raw until a value
// is asked for (Value), which decodes it into Unicode and resolves the
// character references. Files with a UTF-16 or UTF-32 mark are decoded to
// UTF-8 first.
#pragma once

#include "import/common/ImportEncoding.h"
#include "import/sources/text/DocMessages.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

enum TXMLDocType : int { xtDataPacket2 = 0, xtAccess };

struct TXMLTag {
    QByteArray Name;
    // In order of appearance, raw; the tags of a TXMLFile point into its text.
    std::vector<std::pair<QByteArray, QByteArray>> Attributes;
    std::vector<std::unique_ptr<TXMLTag>> Children;
    TXMLTag* Parent = nullptr;

    // Raw value of the attribute `name` (exact match); null when absent.
    QByteArray Attribute(QByteArrayView name) const;
    TXMLTag* AddChild(const QByteArray& name);
};

class TXMLFile {
public:
    explicit TXMLFile(const QString& fileName = QString(), TXMLDocType type = xtDataPacket2);
    ~TXMLFile();
    TXMLFile(const TXMLFile&) = delete;
    TXMLFile& operator=(const TXMLFile&) = delete;

    QString FileName;
    TXMLDocType DocumentType = xtDataPacket2;
    // Code page of the values: 0 follows the declaration's encoding (UTF-8
    // when it names none).
    int ValueCodePage = 0;

    // Reads the file (see the header comment for the marks). Throws
    // EDocReadError: "File name is not defined", "File %s not found".
    void LoadText();
    // Loads text held in memory (the file name still places the schema).
    void LoadBytes(const QByteArray& bytes);
    // Parses the whole text into the tree; `fieldsOnly` stops after the
    // closing FIELDS tag. Throws EDocReadError with the parser's messages.
    void Parse(bool fieldsOnly = false);
    void Clear();

    const TXMLTag& Declaration() const { return m_declaration; }
    const std::vector<std::unique_ptr<TXMLTag>>& Tags() const { return m_tags; }

    // children of DATAPACKET/METADATA/FIELDS and of DATAPACKET/ROWDATA
    const TXMLTag* FieldsTag() const;
    const TXMLTag* RowDataTag() const;
    int FieldCount() const;
    const TXMLTag* Field(int i) const;
    // Name of field i (its attrname or FieldName attribute), decoded.
    QString FieldName(int i) const;
    int RowCount() const;
    const TXMLTag* Row(int i) const;

    // Streaming over the rows of a data packet without building the tree.
    // BeginStream checks the whole text once (the same errors as Parse) and
    // counts the rows; NextRow then delivers one row after the other into
    // `row` (name and attributes), false at the end.
    int BeginStream();
    bool NextRow(TXMLTag& row);

    // The value of an attribute as text: decoded into Unicode, then
    // "&quot;", "&amp;", "&lt;", "&gt;" and "&#160;" replaced one after the
    // other (without regard to case), then the remaining numeric character
    // references. `broken` (when given) receives the number of broken UTF-8
    // sequences that became U+FFFD.
    QString Value(const QByteArray& raw, qsizetype* broken = nullptr) const;

private:
    struct TTagEvent {
        enum Kind { Open, SelfClosed, Close } Kind;
        QByteArray Name;
        qsizetype TextBegin, TextEnd;  // the tag's text between < and >
        qsizetype NameEnd;
    };
    void parseDeclaration();
    bool nextTag(TTagEvent& ev);
    void readAttributes(const TTagEvent& ev, TXMLTag& tag) const;
    void parseAccess();
    void loadSchema(TXMLTag& fields, const QString& schemaName);
    [[noreturn]] void unexpected(qsizetype pos) const;
    void setDecoder();

    QByteArray m_text;
    const char* m_data = nullptr;
    qsizetype m_size = 0;
    std::unique_ptr<QFile> m_mapped;
    qsizetype m_pos = 0;
    bool m_eot = false;
    bool m_loaded = false;
    TXMLTag m_declaration;
    std::vector<std::unique_ptr<TXMLTag>> m_tags;
    std::unique_ptr<TCodePageDecoder> m_decoder;

    // streaming state: the open tags' names, which ROWDATA holds the rows
    std::vector<QByteArray> m_open;
    int m_packetSeen = 0;  // top-level DATAPACKET elements opened
    int m_rowDataSeen = 0;  // ROWDATA children of the first one opened
    int m_rowDataWanted = 0;  // the last of them (tree mode reads that one)
    int m_streamIndex = -1;  // export shape: next row of the tree
};
