/*
 * Reads content.xml of an OpenDocument archive node by node and builds a TODTTable of text cells
 * for each top-level table. A stack of Walk records follows the table being read and any
 * sub-tables inside its cells, each with row and column cursors and the repeat counts in force.
 * Paragraph text is placed into every cell the repeats cover, and a finished sub-table is copied
 * into its holder from the holding cell on.
 */
#include "import/sources/text/OdtFile.h"

#include "import/sources/zipdoc/XmlPartReader.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

#include <cstring>

namespace {

using namespace odf;

// The walk of one table or sub-table.
struct Walk {
    TODTTable table;
    int depth = 0;
    // Cursors start at -1 so the first row and cell land at 0; col is the last column used in the
    // current row.
    int64_t row = -1, col = -1;
    int64_t rowRepeat = 1;
    bool inCell = false;
    int64_t cellRow = 0, cellCol = 0, cellRepeat = 1;
    bool spanned = false;
    int paragraphs = 0;  // depth of text paragraphs inside the cell

    void growTo(int64_t rows, int64_t cols)
    {
        // Bounds are checked before the counts grow, so an oversized repeat raises an error with
        // an R…C… reference.
        if (rows > TODTFile::MaxRows || cols > TODTFile::MaxCols)
            zipDocRaise(SzdCellReference, {QStringLiteral("R%1C%2").arg(rows).arg(cols), table.Name});
        table.RowCount = int(std::max<int64_t>(table.RowCount, rows));
        table.ColCount = int(std::max<int64_t>(table.ColCount, cols));
    }
    void put(int64_t r, int64_t c, const QString& piece)
    {
        QString& slot = table.Cells[TODTTable::key(r, c)];
        if (table.Cells.size() > TODTFile::MaxCells)
            zipDocRaise(SzdTooManyCells, {QString::number(TODTFile::MaxCells)});
        // Separate text nodes reaching one cell are joined with CR LF.
        if (!slot.isNull()) slot += QLatin1String("\r\n");
        slot += piece;
    }
    void place(const QString& piece)
    {
        // A spanned cell takes only its own column even when repeated, while a repeated row copies
        // text down every repeat. Example: rowRepeat 2, cellRepeat 3, no span, at row 4 column 1
        // fills rows 4 to 5, columns 1 to 3.
        const int64_t height = rowRepeat, width = spanned ? 1 : cellRepeat;
        growTo(cellRow + height, cellCol + width);
        for (int64_t r = cellRow; r < cellRow + height; ++r)
            for (int64_t c = cellCol; c < cellCol + width; ++c) put(r, c, piece);
    }
};

}  // namespace

QString TODTTable::text(int col, int row) const
{
    if (col < 0 || row < 0) return QString();
    return Cells.value(key(row, col));
}

TODTTable* TODTFile::tableByName(const QString& name)
{
    for (TODTTable& t : Tables)
        if (t.Name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

void TODTFile::loadFromArchive(TZipArchive& archive)
{
    std::unique_ptr<TZipEntryStream> part = archive.openPart(QStringLiteral("content.xml"));
    if (!part) zipDocRaise(SzdPartMissing, {QStringLiteral("content.xml")});
    TXmlPartReader x(*part);
    bool anyTable = false;
    std::vector<Walk> stack;
    while (x.next()) {
        const TXmlPartReader::NodeKind kind = x.kind();
        if (kind == TXmlPartReader::Start) {
            const char* ns = x.namespaceUri();
            const char* local = x.localName();
            const bool tableNs = xmlSame(ns, TableNs);
            if (tableNs && xmlSame(local, "table")) {
                anyTable = true;
                const bool sub = !x.attribute("is-sub-table").isNull();
                // At top level only a plain table starts a walk; inside one, only a sub-table
                // within an open cell does. Any other table element is skipped with its children.
                if (stack.empty() ? sub : (!sub || !stack.back().inCell)) {
                    x.skipElement();  // a nested table that is not a sub-table is passed over
                    continue;
                }
                for (Walk& w : stack) w.table.Complex = true;
                Walk w;
                w.table.Name = QString::fromUtf8(x.attribute("name"));
                // The start depth lets the End branch match this table's own end tag, not a nested
                // one's.
                w.depth = x.depth();
                stack.push_back(std::move(w));
                if (x.isEmptyElement()) {
                    // an empty table ends where it starts
                    Walk done = std::move(stack.back());
                    stack.pop_back();
                    if (stack.empty()) Tables.push_back(std::move(done.table));
                }
                continue;
            }
            if (stack.empty()) continue;
            Walk& w = stack.back();
            if (tableNs && xmlSame(local, "table-row")) {
                // A row starts after both the previous row and any rows already grown by repeats
                // or a sub-table. Example: a row repeated 3 times from 0 makes RowCount 3, so the
                // next row starts at 3.
                w.row = std::max<int64_t>(w.row + 1, w.table.RowCount);
                w.col = -1;
                w.rowRepeat = xmlCount(x.attribute("number-rows-repeated").constData());
                w.growTo(w.row + w.rowRepeat, w.table.ColCount);
            } else if (tableNs && (xmlSame(local, "table-cell") || xmlSame(local, "covered-table-cell"))) {
                const bool covered = xmlSame(local, "covered-table-cell");
                int64_t repeat = 1;
                bool spanned = false;
                x.forEachAttribute([&](const char* a, const char* ans, const char* v) {
                    if (!xmlSame(ans, TableNs)) return;
                    if (xmlSame(a, "number-columns-repeated"))
                        repeat = xmlCount(v);
                    else if ((xmlSame(a, "number-columns-spanned") || xmlSame(a, "number-rows-spanned")) &&
                             xmlCount(v) > 1)
                        spanned = true;
                });
                w.cellRow = std::max<int64_t>(w.row, 0);
                w.cellCol = w.col + 1;
                w.cellRepeat = repeat;
                w.spanned = spanned;
                // Example: col 2 with repeat 4 starts the cell at 3 and leaves col at 6.
                w.col = w.cellCol + repeat - 1;
                w.growTo(w.table.RowCount, w.col + 1);
                // Covered and empty cells collect no text; a covered cell with content is skipped
                // whole.
                w.inCell = !covered && !x.isEmptyElement();
                w.paragraphs = 0;
                if (covered && !x.isEmptyElement()) x.skipElement();
            } else if (w.inCell && ((xmlSame(ns, OfficeNs) && xmlSame(local, "annotation")) || xmlSame(ns, DrawNs))) {
                x.skipElement();  // comments and drawings are not the cell's text
            } else if (w.inCell && xmlSame(ns, TextNs) && (xmlSame(local, "p") || xmlSame(local, "h")) &&
                       !x.isEmptyElement()) {
                ++w.paragraphs;
            }
        } else if (kind == TXmlPartReader::End) {
            if (stack.empty()) continue;
            Walk& w = stack.back();
            const char* local = x.localName();
            // Depth and namespace must both match, so no other table's end tag closes this walk.
            if (xmlSame(local, "table") && x.depth() == w.depth && xmlSame(x.namespaceUri(), TableNs)) {
                Walk done = std::move(stack.back());
                stack.pop_back();
                if (stack.empty()) {
                    Tables.push_back(std::move(done.table));
                    continue;
                }
                // a sub-table: its cells go into the table that holds it,
                // from the holding cell on
                Walk& parent = stack.back();
                const int64_t r0 = parent.cellRow, c0 = parent.cellCol;
                parent.growTo(r0 + done.table.RowCount, c0 + done.table.ColCount);
                // Each key holds the row in its high 32 bits and the column in its low 32, shifted
                // by the holding cell. Example: sub-table cell (1, 2) held at (5, 3) lands at (6,
                // 5).
                for (auto it = done.table.Cells.cbegin(); it != done.table.Cells.cend(); ++it)
                    parent.put(r0 + int64_t(it.key() >> 32), c0 + int64_t(it.key() & 0xffffffffu), it.value());
                // The holder's column cursor moves to the sub-table's last column, so the next
                // cell follows it.
                parent.col = std::max<int64_t>(parent.col, c0 + done.table.ColCount - 1);
            } else if (w.inCell && (xmlSame(local, "table-cell")) && xmlSame(x.namespaceUri(), TableNs)) {
                w.inCell = false;
                w.paragraphs = 0;
            } else if (w.inCell && w.paragraphs > 0 && (xmlSame(local, "p") || xmlSame(local, "h")) &&
                       xmlSame(x.namespaceUri(), TextNs)) {
                --w.paragraphs;
            }
        } else if (kind == TXmlPartReader::Text) {
            // Text outside a paragraph of an open cell, such as whitespace between elements, is
            // dropped.
            if (!stack.empty() && stack.back().inCell && stack.back().paragraphs > 0)
                stack.back().place(QString::fromUtf8(x.text()));
        }
    }
    // anyTable is set before the skip test, so a document whose tables were all skipped raises no
    // error here.
    if (!anyTable) zipDocRaise(SzdNoTables);
}
