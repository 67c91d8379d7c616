/*
 * Reads content.xml of an OpenDocument spreadsheet as an XML stream and turns every top-level
 * table into a TODSSpreadSheet whose grid holds only cells with text. loadFromArchive tracks its
 * position with a TableWalk: each table-row sets the rows it occupies and each cell the columns. A
 * cell's paragraphs gather its text until the cell's end tag, when place writes the text to one
 * grid cell or a block. All sheets share one text pool, and each grid is finished at its table's
 * end tag.
 */
#include "import/sources/spreadsheet/OdsFile.h"

#include "import/sources/zipdoc/XmlPartReader.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

#include <cstring>

namespace {

using namespace odf;

// The walk of one table.
struct TableWalk {
    // nextRow is the first row the next table-row takes. rowStart and rowRepeat are the current
    // row's first row and repeat count. col is the last column used so far, -1 before the row's
    // first cell.
    TODSSpreadSheet* sheet = nullptr;
    bool notExpand = true;
    int64_t nextRow = 0;
    int64_t rowStart = 0;
    int64_t rowRepeat = 1;
    int64_t col = -1;
    // the cell being read
    bool inCell = false;
    // Per-cell state, reset at each cell's start tag.
    bool covered = false;
    int64_t cellCol = 0, cellRepeat = 1, rowSpan = 1, colSpan = 1;
    bool spanned = false;
    // paragraphs counts paragraphs begun, for the newline between them. paragraphDepth is positive
    // only inside a paragraph, where text is collected.
    int paragraphs = 0;
    int paragraphDepth = 0;
    std::string text;

    void place()
    {
        // Covered cells get no grid entry of their own, and empty text needs none.
        if (text.empty() || covered) return;
        // Repeats make a block: a cell repeated 3 times in a row repeated 2 times fills 2 rows by
        // 3 columns. A span covers max(rowSpan, rowRepeat) rows by colSpan columns when expanding,
        // but only its first column over the repeated rows when notExpand is set.
        int64_t height = rowRepeat, width = cellRepeat;
        if (spanned) {
            width = notExpand ? 1 : colSpan;
            height = notExpand ? rowRepeat : std::max(rowSpan, rowRepeat);
        }
        // Names the block's last cell in 1-based terms, as R<row>C<col>, together with the sheet.
        if (rowStart + height > TODSFile::MaxRows || cellCol + width > TODSFile::MaxCols)
            zipDocRaise(SzdCellReference,
                        {QStringLiteral("R%1C%2").arg(rowStart + height).arg(cellCol + width), sheet->Name});
        if (height == 1 && width == 1)
            sheet->Grid.set(uint32_t(rowStart), uint32_t(cellCol), text);
        else
            sheet->Grid.setBlock(uint32_t(rowStart), uint32_t(cellCol), uint32_t(height), uint32_t(width), text);
    }
};

}  // namespace

QString TODSSpreadSheet::text(int col, int row) const
{
    // Negative coordinates are outside; the grid is indexed row first.
    if (col < 0 || row < 0) return QString();
    return Grid.text(uint32_t(row), uint32_t(col));
}

void TODSFile::clear() { m_sheets.clear(); }

void TODSFile::fillBook(TSheetBook& book) const
{
    book.Sheets.clear();
    book.DefaultSheet = nullptr;
    for (const auto& s : m_sheets) book.Sheets.push_back(s.get());
}

TODSSpreadSheet* TODSFile::sheetByName(const QString& name)
{
    for (const auto& s : m_sheets)
        if (s->Name.compare(name, Qt::CaseInsensitive) == 0) return s.get();
    return nullptr;
}

void TODSFile::loadFromArchive(TZipArchive& archive)
{
    // Only content.xml is read; if it is absent, SzdPartMissing is raised.
    std::unique_ptr<TZipEntryStream> part = archive.openPart(QStringLiteral("content.xml"));
    if (!part) zipDocRaise(SzdPartMissing, {QStringLiteral("content.xml")});
    TXmlPartReader x(*part);
    auto pool = std::make_shared<TTextPool>();
    bool anyTable = false;
    TableWalk w;
    // Depth of the open top-level table's start tag. It is -1 between tables, where everything but
    // a table start is ignored.
    int tableDepth = -1;
    while (x.next()) {
        const TXmlPartReader::NodeKind kind = x.kind();
        if (kind == TXmlPartReader::Start) {
            const char* ns = x.namespaceUri();
            const char* local = x.localName();
            if (xmlSame(ns, TableNs) && xmlSame(local, "table")) {
                // Set even for skipped tables, so a file whose tables are all sub-tables does not
                // raise SzdNoSpreadsheets.
                anyTable = true;
                // a table inside a table, or a sub-table, is not a sheet of its own
                if (tableDepth >= 0 || !x.attribute("is-sub-table").isNull()) {
                    x.skipElement();
                    continue;
                }
                // Numbered by position among accepted tables, from 1; the walk is reset for each
                // one.
                auto sheet = std::make_unique<TODSSpreadSheet>(pool, int(m_sheets.size()) + 1);
                sheet->Name = QString::fromUtf8(x.attribute("name"));
                w = TableWalk();
                w.sheet = sheet.get();
                w.notExpand = NotExpandMergedValue;
                m_sheets.push_back(std::move(sheet));
                // An empty table element still adds an empty sheet, and tableDepth stays -1.
                if (x.isEmptyElement()) continue;
                tableDepth = x.depth();
                continue;
            }
            if (tableDepth < 0) continue;
            if (xmlSame(ns, TableNs) && xmlSame(local, "table-row")) {
                // Rows follow one another: e.g. a row repeated 5 times after rows 0 to 2 occupies
                // 3 to 7, and the next row starts at 8.
                w.rowStart = w.nextRow;
                w.rowRepeat = xmlCount(x.attribute("number-rows-repeated").constData());
                w.col = -1;
                w.nextRow = w.rowStart + w.rowRepeat;
                if (x.isEmptyElement()) continue;
            } else if (xmlSame(ns, TableNs) && (xmlSame(local, "table-cell") || xmlSame(local, "covered-table-cell"))) {
                w.covered = xmlSame(local, "covered-table-cell");
                w.cellRepeat = 1;
                w.rowSpan = w.colSpan = 1;
                w.spanned = false;
                x.forEachAttribute([&](const char* a, const char* ans, const char* v) {
                    if (!xmlSame(ans, TableNs)) return;
                    if (xmlSame(a, "number-columns-repeated"))
                        w.cellRepeat = xmlCount(v);
                    else if (xmlSame(a, "number-rows-spanned")) {
                        w.rowSpan = xmlCount(v);
                        w.spanned = w.spanned || w.rowSpan > 1;
                    } else if (xmlSame(a, "number-columns-spanned")) {
                        w.colSpan = xmlCount(v);
                        w.spanned = w.spanned || w.colSpan > 1;
                    }
                });
                // Both cell kinds advance the column: with col -1 and a repeat of 3, the cell
                // starts at column 0 and col becomes 2.
                w.cellCol = w.col + 1;
                w.col = w.cellCol + w.cellRepeat - 1;
                w.text.clear();
                w.paragraphs = 0;
                w.paragraphDepth = 0;
                // An empty cell element has no text to collect and is never placed.
                w.inCell = !x.isEmptyElement();
            } else if (w.inCell) {
                // Skipped whole so their text doesn't join the cell's.
                if ((xmlSame(ns, OfficeNs) && xmlSame(local, "annotation")) || xmlSame(ns, DrawNs) ||
                    (xmlSame(ns, TableNs) && xmlSame(local, "table"))) {
                    x.skipElement();  // comments, drawings, sub-tables: not the cell's text
                    continue;
                }
                if (xmlSame(ns, TextNs)) {
                    if (xmlSame(local, "p") || xmlSame(local, "h")) {
                        // Paragraphs after the first start on a new line; an empty paragraph still
                        // adds that newline.
                        if (w.paragraphs++ > 0) w.text += '\n';
                        ++w.paragraphDepth;
                        if (x.isEmptyElement()) --w.paragraphDepth;
                    } else if (xmlSame(local, "tab")) {
                        w.text += '\t';
                    } else if (xmlSame(local, "line-break")) {
                        w.text += '\n';
                    }
                    // text:s, a run of spaces, adds nothing
                }
            }
        } else if (kind == TXmlPartReader::End) {
            if (tableDepth < 0) continue;
            const char* local = x.localName();
            // The cell's end tag places its text and ends the cell.
            if (w.inCell && (xmlSame(local, "table-cell") || xmlSame(local, "covered-table-cell")) &&
                xmlSame(x.namespaceUri(), TableNs)) {
                w.place();
                w.inCell = false;
            } else if (w.inCell && (xmlSame(local, "p") || xmlSame(local, "h")) && w.paragraphDepth > 0) {
                --w.paragraphDepth;
            } else if (xmlSame(local, "table") && x.depth() == tableDepth && xmlSame(x.namespaceUri(), TableNs)) {
                w.sheet->Grid.finish();
                tableDepth = -1;
            }
        } else if (kind == TXmlPartReader::Text) {
            // Text outside paragraphs, such as whitespace between elements, is left out.
            if (w.inCell && w.paragraphDepth > 0) w.text += x.text();
        }
    }
    // Raised when content.xml holds no table element at all.
    if (!anyTable) zipDocRaise(SzdNoSpreadsheets);
}
