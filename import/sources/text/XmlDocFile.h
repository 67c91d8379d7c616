// Any XML document as a table: the nodes that an XPath 1.0 expression selects
// become rows, with columns "Node name", "Text" and one column per attribute
// or child-node name, in the order in which the names are first met.
#pragma once

#include "import/sources/text/DocMessages.h"

#include <QString>

#include <vector>

struct _xmlDoc;

enum TXMLDataLocation : int { tlAttributes = 0, tlSubNodes };

class TXMLDocFile {
public:
    TXMLDocFile();
    ~TXMLDocFile();
    TXMLDocFile(const TXMLDocFile&) = delete;
    TXMLDocFile& operator=(const TXMLDocFile&) = delete;

    void SetFileName(const QString& name) { m_fileName = name; }
    const QString& FileName() const { return m_fileName; }

    // Parses the file. Throws EDocReadError for an empty name, a missing
    // file, and a file that is not well-formed (with the parser's line and
    // column).
    void Load();
    bool Loaded() const { return m_doc != nullptr; }
    _xmlDoc* Document() const { return m_doc; }

    TXMLDataLocation DataLocation() const { return m_location; }
    void SetDataLocation(TXMLDataLocation location) { m_location = location; }
    // Sets the expression and, on a loaded document, rebuilds the table.
    // Throws EDocReadError when the expression is rejected.
    void SetXPath(const QString& xpath);
    const QString& XPath() const { return m_xpath; }
    void BuildTable();

    // Columns and rows of the table; row 0 holds the headers.
    int ColCount() const { return int(m_cols.size()); }
    int RowCount() const { return m_rowCount; }
    // The cell at (col, row); empty beyond the stored cells.
    QString Cell(int col, int row) const;

private:
    int column(const QString& header);
    void put(int col, int row, const QString& value);

    QString m_fileName;
    QString m_xpath;
    TXMLDataLocation m_location = tlAttributes;
    _xmlDoc* m_doc = nullptr;
    std::vector<std::vector<QString>> m_cols;
    int m_rowCount = 1;
};
