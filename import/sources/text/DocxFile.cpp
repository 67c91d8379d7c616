/*
 * Reads the tables of a Word document from a zip archive in two passes. The first pass streams
 * word/document.xml through a pull reader and keeps one TableState per open table on a stack, so a
 * nested table fills its own entry while the outer cell waits. Cell text is built by contribute,
 * and each finished cell is appended to the current row. The second pass runs only when some cell
 * held a picture. It maps relationship ids to media parts and replaces each picture marker with
 * that part's bytes in Base64.
 */
#include "import/sources/text/DocxFile.h"

#include "import/sources/zipdoc/XmlPartReader.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

#include <QHash>

#include <cstring>

namespace {

// Pictures are read after the document: the archive inflates one part at a
// time. Until then a picture cell holds this marker and the relationship id.
const QString kPictureMarker = QStringLiteral("\x01picture:");

struct CellState {
    QString text;
    bool picture = false;
    int paragraphs = 0;
    bool contributed = false;  // the current paragraph has given text
    bool vMergeContinue = false;
    int gridSpan = 1;
};

// One open table: index is its entry in Tables, cell is the cell being read, and the run flags
// record whether the current run has given text or a picture id.
struct TableState {
    size_t index = 0;
    bool inCell = false;
    CellState cell;
    // the run being read
    bool inRun = false, runText = false, inT = false;
    QString runPicture;
};

// Starts a new line once per paragraph: the first piece of the second or a later paragraph adds a
// CR, unless nothing came before. Paragraphs "a" and "b" give "a\rb", and an empty first paragraph
// followed by "b" gives "b". A picture cell takes no more text.
void contribute(CellState& c, const QString& piece)
{
    if (c.picture) return;
    if (!c.contributed) {
        if (c.paragraphs > 1 && !c.text.isEmpty()) c.text += QLatin1Char('\r');
        c.contributed = true;
    }
    c.text += piece;
}

}  // namespace

QString TDocxTable::text(int row, int position) const
{
    if (row < 0 || row >= int(Rows.size()) || position < 1 || position > int(Rows[size_t(row)].size()))
        return QString();
    return Rows[size_t(row)][size_t(position - 1)].Text;
}

void TDocxFile::loadFromArchive(TZipArchive& archive)
{
    std::unique_ptr<TZipEntryStream> part = archive.openPart(QStringLiteral("word/document.xml"));
    if (!part) return;  // no document part: no tables
    bool anyPicture = false;
    {
        TXmlPartReader x(*part);
        std::vector<TableState> stack;
        while (x.next()) {
            const TXmlPartReader::NodeKind kind = x.kind();
            if (kind == TXmlPartReader::Start) {
                const char* local = x.localName();
                // The entry is made at the table's start, so a nested table is numbered right
                // after the table holding it. An empty tbl gets an entry but no state, since no
                // end tag will pop one.
                if (xmlSame(local, "tbl")) {
                    Tables.emplace_back();
                    if (!x.isEmptyElement()) {
                        stack.emplace_back();
                        stack.back().index = Tables.size() - 1;
                    }
                    continue;
                }
                if (stack.empty()) continue;
                TableState& t = stack.back();
                if (xmlSame(local, "tr")) {
                    Tables[t.index].Rows.emplace_back();
                } else if (xmlSame(local, "tc")) {
                    // A cell met before any tr still gets a row to land in.
                    if (Tables[t.index].Rows.empty()) Tables[t.index].Rows.emplace_back();
                    t.cell = CellState();
                    t.inCell = true;
                    // A self-closing tc has no end tag, so its empty cell is stored at once.
                    if (x.isEmptyElement()) {
                        Tables[t.index].Rows.back().emplace_back();
                        t.inCell = false;
                    }
                } else if (!t.inCell) {
                    continue;
                } else if (xmlSame(local, "vMerge")) {
                    const QByteArray val = x.attribute("val");
                    // A vMerge without val, or with "continue", continues the merged cell above;
                    // any other value, such as "restart", does not.
                    t.cell.vMergeContinue = val.isNull() || val == "continue";
                } else if (xmlSame(local, "gridSpan")) {
                    const int span = xmlIntValue(x.attribute("val").constData(), 1);
                    // Spans above MaxSpan (1000) raise an error, and zero or negative spans count
                    // as 1.
                    if (span > MaxSpan) zipDocRaise(SzdSpanTooWide, {part->name(), QString::number(span)});
                    t.cell.gridSpan = std::max(span, 1);
                } else if (xmlSame(local, "p")) {
                    ++t.cell.paragraphs;
                    t.cell.contributed = false;
                } else if (xmlSame(local, "r")) {
                    t.inRun = !x.isEmptyElement();
                    t.runText = false;
                    t.runPicture.clear();
                } else if (t.inRun && xmlSame(local, "t")) {
                    t.runText = true;
                    // The empty piece marks the paragraph as started, so the CR is added even when
                    // the w:t holds no text.
                    contribute(t.cell, QString());
                    t.inT = !x.isEmptyElement();
                } else if (t.inRun && xmlSame(local, "tab")) {
                    t.runText = true;
                    contribute(t.cell, QStringLiteral("\t"));
                } else if (t.inRun && (xmlSame(local, "br") || xmlSame(local, "cr"))) {
                    t.runText = true;
                    contribute(t.cell, QStringLiteral("\r"));
                } else if (t.inRun && xmlSame(local, "blip")) {
                    x.forEachAttribute([&](const char* a, const char* ns, const char* v) {
                        // Only the first namespaced embed attribute seen in the run is kept as the
                        // relationship id.
                        if (xmlSame(a, "embed") && *ns && t.runPicture.isEmpty()) t.runPicture = QString::fromUtf8(v);
                    });
                }
            } else if (kind == TXmlPartReader::End) {
                if (stack.empty()) continue;
                const char* local = x.localName();
                TableState& t = stack.back();
                if (xmlSame(local, "tbl")) {
                    stack.pop_back();
                } else if (xmlSame(local, "t")) {
                    t.inT = false;
                } else if (xmlSame(local, "r") && t.inRun) {
                    t.inRun = false;
                    // A run with a picture and no text turns the cell into a picture and replaces
                    // any text gathered so far. Only the first such run counts.
                    if (!t.runText && !t.runPicture.isEmpty() && !t.cell.picture) {
                        t.cell.text = kPictureMarker + t.runPicture;
                        t.cell.picture = true;
                        anyPicture = true;
                    }
                } else if (xmlSame(local, "tc") && t.inCell) {
                    t.inCell = false;
                    TDocxTable& table = Tables[t.index];
                    std::vector<TDocxCell>& row = table.Rows.back();
                    TDocxCell cell {t.cell.text, t.cell.picture};
                    const size_t position = row.size();
                    if (NeedFillMerge && t.cell.vMergeContinue) {
                        // With NeedFillMerge, a continued cell copies the cell at the same
                        // position in the previous row, or is empty when that row is shorter. Span
                        // copies count as positions, so the columns line up.
                        const size_t above = table.Rows.size() >= 2 ? table.Rows.size() - 2 : size_t(-1);
                        if (above != size_t(-1) && position < table.Rows[above].size())
                            cell = table.Rows[above][position];
                        else
                            cell = TDocxCell();
                    }
                    row.push_back(cell);
                    // A span of 3 adds two more positions: copies of the cell when NeedFillMerge
                    // is set, and empty cells otherwise.
                    for (int k = 1; k < t.cell.gridSpan; ++k) row.push_back(NeedFillMerge ? row.back() : TDocxCell());
                }
            } else if (kind == TXmlPartReader::Text) {
                // Only character data inside a w:t of a cell of the innermost open table becomes
                // text.
                if (!stack.empty() && stack.back().inT && stack.back().inCell)
                    contribute(stack.back().cell, QString::fromUtf8(x.text()));
            }
        }
    }
    // The document stream is closed before another part is read.
    part.reset();
    if (!anyPicture) return;
    // relationship id -> media part, then every picture cell gets its bytes
    QHash<QString, QString> targets;
    QByteArray rels;
    if (archive.readPart(QStringLiteral("word/_rels/document.xml.rels"), rels)) {
        TXmlPartReader x(rels, QStringLiteral("word/_rels/document.xml.rels"));
        // External relationships are skipped; other targets are resolved relative to word/.
        while (x.next())
            if (x.startOf("Relationship") && x.attribute("TargetMode") != "External")
                targets.insert(
                    QString::fromUtf8(x.attribute("Id")),
                    TZipArchive::resolvePath(QStringLiteral("word/"), QString::fromUtf8(x.attribute("Target"))));
    }
    QHash<QString, QString> encoded;
    for (TDocxTable& table : Tables)
        for (auto& row : table.Rows)
            for (TDocxCell& cell : row) {
                if (!cell.Picture || !cell.Text.startsWith(kPictureMarker)) continue;
                const QString id = cell.Text.mid(kPictureMarker.size());
                // encoded caches the Base64 by relationship id. A picture used in several cells,
                // or copied into merged positions, is therefore read and encoded once.
                auto it = encoded.find(id);
                if (it == encoded.end()) {
                    QByteArray bytes;
                    const QString target = targets.value(id);
                    // A missing relationship, or a part readPart fails to read with the
                    // MaxPictureSize (64 MiB) limit, raises SzdPartMissing naming the target, or
                    // the id when there is no target.
                    if (target.isEmpty() || !archive.readPart(target, bytes, MaxPictureSize))
                        zipDocRaise(SzdPartMissing, {target.isEmpty() ? id : target});
                    it = encoded.insert(id, QString::fromLatin1(bytes.toBase64()));
                }
                cell.Text = *it;
            }
}
