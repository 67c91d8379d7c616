// The tables of an HTML page as an in-memory model: tables in the order in
// which they start in the document (a nested table after its parent), their
// rows (head, body and foot sections), and each cell's text as a browser
// renders it (innerText: block elements and <br> as line breaks, runs of
// white space collapsed, character references decoded). Spanning cells are
// not expanded.
#pragma once

#include "import/sources/text/DocMessages.h"

#include <QByteArray>
#include <QString>

#include <vector>

struct THTMLCell {
    QString Text;
    // The page is UTF-8 and a text of the cell held bytes that are not
    // valid UTF-8 (shown as U+FFFD).
    bool Invalid = false;
};

struct THTMLRow {
    std::vector<THTMLCell> Cells;
};

struct THTMLTable {
    std::vector<THTMLRow> Rows;
};

class THTMLFile {
public:
    QString FileName;
    std::vector<THTMLTable> Tables;
    bool Loaded() const { return m_loaded; }

    // Reads and parses FileName. Throws EDocReadError for an empty name, a
    // missing or unreadable file. `fallbackCodePage` decodes a page that
    // names no encoding and is not valid UTF-8 (0: Windows-1252).
    void Load(int fallbackCodePage = 0);
    // Parses a page held in memory.
    void LoadBytes(const QByteArray& bytes, int fallbackCodePage = 0);
    void Clear();

    // The page as UTF-8: the byte-order mark, else the meta charset, else
    // UTF-8 when the bytes are valid UTF-8, else the fallback code page. On
    // a UTF-8 page every broken sequence becomes U+FFFD and its offset in
    // the result is added to `replacedAt`.
    static QByteArray ToUtf8(const QByteArray& bytes, int fallbackCodePage,
                             std::vector<qsizetype>* replacedAt = nullptr);

private:
    bool m_loaded = false;
};
