/*
 * Stores a prepared report as compact version-2 JSON and reads both version 2 and version 1 back.
 * TJsonWriter appends text to one byte buffer, and TStyleTable keeps each distinct text style once
 * while objects and cross-table parts refer to it by index. The "styles" array is written after
 * the pages, once every index has been handed out. Reading builds the style list first, then
 * resolves each reference as an index (version 2) or an inline object (version 1), and expands the
 * compact points and cells. save goes through QSaveFile, open parses a file and hands the object
 * to fromJson, and toJson round-trips through the compact text.
 */
#include "report/PreparedReport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>

// Missing elements read as 0, since QJsonArray::at gives an undefined value outside its range.
static QRectF rectFromJson(const QJsonValue& v)
{
    const QJsonArray a = v.toArray();
    return QRectF(a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(), a.at(3).toDouble());
}

// texts and backgrounds are parallel lists; count entries from index from become objects.
static QJsonArray cellsJson(const QStringList& texts, const QStringList& backgrounds, qsizetype from, qsizetype count)
{
    QJsonArray a;
    for (qsizetype i = from; i < from + count; ++i)
        a.append(QJsonObject {{"text", texts[i]}, {"background", backgrounds[i]}});
    return a;
}

QJsonObject TCrosstabResult::toJson() const
{
    QJsonArray cells;
    // Any partial last row is dropped: 7 texts in 3 columns give 2 rows. Unlike the compact
    // writer, cells here always take the object form.
    const qsizetype rows = ColumnCount > 0 ? Texts.size() / ColumnCount : 0;
    for (qsizetype r = 0; r < rows; ++r) cells.append(cellsJson(Texts, Backgrounds, r * ColumnCount, ColumnCount));
    QJsonObject o {
        {"columns", QJsonArray::fromStringList(Columns)}, {"rows", QJsonArray::fromStringList(Rows)}, {"cells", cells}};
    if (Totals) {
        o.insert("row_totals", cellsJson(RowTotalTexts, RowTotalBackgrounds, 0, RowTotalTexts.size()));
        o.insert("column_totals", cellsJson(ColumnTotalTexts, ColumnTotalBackgrounds, 0, ColumnTotalTexts.size()));
        o.insert("grand_total", QJsonObject {{"text", GrandTotalText}, {"background", GrandTotalBackground}});
    }
    return o;
}

const TCrosstabResult* TCrosstabResults::find(const QString& name) const
{
    auto it = m_tables.find(name);
    return it == m_tables.end() ? nullptr : &it->second;
}

QJsonValue TCrosstabResults::value(const QString& name) const
{
    const TCrosstabResult* t = find(name);
    // An unknown name gives an undefined value.
    return t ? QJsonValue(t->toJson()) : QJsonValue(QJsonValue::Undefined);
}

const TPrintedObject* TPreparedReport::FindObject(int pageIndex, const QString& name) const
{
    if (pageIndex < 0 || pageIndex >= Pages.size()) return nullptr;
    for (const auto& o : Pages[pageIndex].Objects)
        if (o.Name == name) return &o;
    return nullptr;
}

// ---------------------------------------------------------------- file format
//
// Version 2 (written): compact JSON; every distinct text style is stored once
// in "styles" and referred to by its index; a cross-table part is an array
// [left, top, width, height, text, style]; chart points are [label, x, value];
// cross-table cells are [text, background] (a bare text without background).
// Version 1 (read as well): pretty-printed, styles inline, objects everywhere.

namespace {

bool sameStyle(const TTextStyle& a, const TTextStyle& b)
{
    return a.Font.Px == b.Font.Px && a.Font.Bold == b.Font.Bold && a.Frame == b.Frame && a.WordWrap == b.WordWrap &&
           a.GapX == b.GapX && a.GapY == b.GapY && a.Color == b.Color && a.Background == b.Background &&
           a.FrameColor == b.FrameColor && a.HAlign == b.HAlign && a.VAlign == b.VAlign && a.Font.Name == b.Font.Name;
}

// The key points at a style and compares by content, so two styles with equal fields are one
// entry.
struct TStyleKey {
    const TTextStyle* s;
    bool operator==(const TStyleKey& o) const { return sameStyle(*s, *o.s); }
};

// Hashes a subset of the fields sameStyle compares, so equal styles always hash alike.
size_t qHash(const TStyleKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.s->Font.Px, k.s->Font.Bold, k.s->Frame, k.s->GapX, k.s->Background, k.s->Color,
                      k.s->HAlign);
}

// Appends JSON text to one buffer: no intermediate documents for the parts
// that grow with the records.
class TJsonWriter {
public:
    QByteArray Out;
    void raw(const char* s) { Out.append(s); }
    void raw(char c) { Out.append(c); }
    void raw(const QByteArray& b) { Out.append(b); }
    // the shortest text that reads back as the same double
    void number(double v)
    {
        char buf[32];
        // -0.0 is written as 0; to_chars gives the shortest text that reads back to the same
        // value.
        const auto res = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0 : v);
        Out.append(buf, res.ptr - buf);
    }
    // a position or size: to a ten-thousandth of a unit (0.03 µm), far below anything printed
    void length(double v) { number(std::round(v * 10000) / 10000); }
    void string(const QString& s)
    {
        Out.append('"');
        const QByteArray u = s.toUtf8();
        for (char c : u) {
            const unsigned char uc = (unsigned char)c;
            if (c == '"' || c == '\\') {
                Out.append('\\');
                Out.append(c);
            } else if (uc < 0x20) {
                switch (c) {
                case '\n':
                    Out.append("\\n");
                    break;
                case '\t':
                    Out.append("\\t");
                    break;
                case '\r':
                    Out.append("\\r");
                    break;
                default: {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", uc);
                    Out.append(esc);
                }
                }
            } else {
                Out.append(c);
            }
        }
        Out.append('"');
    }
    void value(const QJsonValue& v)
    {
        // Objects and arrays are written by QJsonDocument in compact form; scalars use the
        // writer's own string and number code.
        if (v.isObject())
            Out.append(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        else if (v.isArray())
            Out.append(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        else if (v.isString())
            string(v.toString());
        else if (v.isDouble())
            number(v.toDouble());
        else if (v.isBool())
            raw(v.toBool() ? "true" : "false");
        else
            raw("null");
    }
    // [item(0),item(1),...]
    template <class F> void list(qsizetype n, F&& item)
    {
        raw('[');
        for (qsizetype i = 0; i < n; ++i) {
            if (i) raw(',');
            item(i);
        }
        raw(']');
    }
    void rect(const QRectF& r)
    {
        length(r.left());
        raw(',');
        length(r.top());
        raw(',');
        length(r.width());
        raw(',');
        length(r.height());
    }
};

class TStyleTable {
public:
    // Returns the position of the first equal style seen, or appends a copy. The lookup key points
    // at the caller's style only for the search.
    int index(const TTextStyle& s)
    {
        auto it = m_index.constFind(TStyleKey {&s});
        if (it != m_index.constEnd()) return *it;
        m_styles.push_back(s);
        const int i = (int)m_styles.size() - 1;
        // The stored key must point at the deque's copy, since the caller's style need not outlive
        // the table.
        m_index.insert(TStyleKey {&m_styles.back()}, i);
        return i;
    }
    QJsonArray json() const
    {
        QJsonArray a;
        for (const TTextStyle& s : m_styles) a.append(s.toJson());
        return a;
    }

private:
    std::deque<TTextStyle> m_styles;  // stable addresses for the keys
    QHash<TStyleKey, int> m_index;
};

QJsonArray mapCells(const QJsonArray& cells, QJsonValue (*f)(const QJsonValue&))
{
    QJsonArray out;
    for (const QJsonValue& v : cells) out.append(f(v));
    return out;
}

// A cell without background is a bare string, otherwise [text, background]; readCell accepts both.
void writeCell(TJsonWriter& w, const QString& text, const QString& background)
{
    if (background.isEmpty()) {
        w.string(text);
        return;
    }
    w.raw('[');
    w.string(text);
    w.raw(',');
    w.string(background);
    w.raw(']');
}

void writeStrings(TJsonWriter& w, const QStringList& list)
{
    w.list(list.size(), [&](qsizetype i) { w.string(list[i]); });
}

void writeCells(TJsonWriter& w, const QStringList& texts, const QStringList& backgrounds, qsizetype from,
                qsizetype count)
{
    w.list(count, [&](qsizetype i) { writeCell(w, texts[from + i], backgrounds[from + i]); });
}

void writeCrosstab(TJsonWriter& w, const TCrosstabResult& t)
{
    w.raw("{\"columns\":");
    writeStrings(w, t.Columns);
    w.raw(",\"rows\":");
    writeStrings(w, t.Rows);
    w.raw(",\"cells\":");
    // Row count as in toJson, so a partial last row is dropped here too.
    const qsizetype rows = t.ColumnCount > 0 ? t.Texts.size() / t.ColumnCount : 0;
    w.list(rows, [&](qsizetype r) { writeCells(w, t.Texts, t.Backgrounds, r * t.ColumnCount, t.ColumnCount); });
    if (t.Totals) {
        w.raw(",\"row_totals\":");
        writeCells(w, t.RowTotalTexts, t.RowTotalBackgrounds, 0, t.RowTotalTexts.size());
        w.raw(",\"column_totals\":");
        writeCells(w, t.ColumnTotalTexts, t.ColumnTotalBackgrounds, 0, t.ColumnTotalTexts.size());
        w.raw(",\"grand_total\":");
        writeCell(w, t.GrandTotalText, t.GrandTotalBackground);
    }
    w.raw('}');
}

// a cell of either version: {"text", "background"}, [text, background] or a bare text
void readCell(const QJsonValue& v, QStringList& texts, QStringList& backgrounds)
{
    if (v.isObject()) {
        texts << v.toObject().value("text").toString();
        backgrounds << v.toObject().value("background").toString();
    } else if (v.isArray()) {
        // A missing second element reads as an empty background.
        texts << v.toArray().at(0).toString();
        backgrounds << v.toArray().at(1).toString();
    } else {
        texts << v.toString();
        backgrounds << QString();
    }
}

TCrosstabResult readCrosstab(const QJsonObject& o)
{
    TCrosstabResult t;
    for (const QJsonValue& v : o.value("columns").toArray()) t.Columns << v.toString();
    for (const QJsonValue& v : o.value("rows").toArray()) t.Rows << v.toString();
    const QJsonArray cells = o.value("cells").toArray();
    // The first row fixes the column count; rows of 3, 3 and 2 cells throw at the third row.
    t.ColumnCount = cells.isEmpty() ? 0 : (int)cells.at(0).toArray().size();
    for (const QJsonValue& row : cells) {
        const QJsonArray a = row.toArray();
        if (a.size() != t.ColumnCount)
            throw EReportError(
                QStringLiteral("The prepared report holds a cross-table with rows of different lengths"));
        for (const QJsonValue& c : a) readCell(c, t.Texts, t.Backgrounds);
    }
    // Totals are read back only when "grand_total" is present, matching the writer, which writes
    // all three total members together.
    t.Totals = o.contains("grand_total");
    if (t.Totals) {
        for (const QJsonValue& c : o.value("row_totals").toArray()) readCell(c, t.RowTotalTexts, t.RowTotalBackgrounds);
        for (const QJsonValue& c : o.value("column_totals").toArray())
            readCell(c, t.ColumnTotalTexts, t.ColumnTotalBackgrounds);
        QStringList text, bg;
        readCell(o.value("grand_total"), text, bg);
        t.GrandTotalText = text.value(0);
        t.GrandTotalBackground = bg.value(0);
    }
    return t;
}

QJsonValue expandPoint(const QJsonValue& p)
{
    // Version 2 points are [label, x, value] and become objects with those three keys.
    if (p.isObject()) return p;  // version 1
    const QJsonArray a = p.toArray();
    return QJsonObject {{"label", a.at(0).toString()}, {"x", a.at(1).toDouble()}, {"value", a.at(2).toDouble()}};
}

void writeCharts(TJsonWriter& w, const QJsonObject& charts)
{
    w.raw('{');
    bool firstChart = true;
    for (auto it = charts.begin(); it != charts.end(); ++it) {
        if (!firstChart) w.raw(',');
        firstChart = false;
        // The definition is copied as it is; each point object is written as a three-element
        // array.
        const QJsonObject c = it.value().toObject();
        w.string(it.key());
        w.raw(":{\"definition\":");
        w.value(c.value("definition"));
        w.raw(",\"series\":");
        const QJsonArray series = c.value("series").toArray();
        w.list(series.size(), [&](qsizetype i) {
            const QJsonObject s = series.at(i).toObject();
            w.raw("{\"title\":");
            w.string(s.value("title").toString());
            w.raw(",\"points\":");
            const QJsonArray points = s.value("points").toArray();
            w.list(points.size(), [&](qsizetype k) {
                const QJsonObject p = points.at(k).toObject();
                w.raw('[');
                w.string(p.value("label").toString());
                w.raw(',');
                w.number(p.value("x").toDouble());
                w.raw(',');
                w.number(p.value("value").toDouble());
                w.raw(']');
            });
            w.raw('}');
        });
        w.raw('}');
    }
    w.raw('}');
}

// Rebuilds the charts with f applied to every point; the other members of charts and series stay
// as they are.
QJsonObject mapCharts(const QJsonObject& charts, QJsonValue (*f)(const QJsonValue&))
{
    QJsonObject out;
    for (auto it = charts.begin(); it != charts.end(); ++it) {
        QJsonObject c = it.value().toObject();
        QJsonArray series;
        for (const QJsonValue& sv : c.value("series").toArray()) {
            QJsonObject s = sv.toObject();
            s.insert("points", mapCells(s.value("points").toArray(), f));
            series.append(s);
        }
        c.insert("series", series);
        out.insert(it.key(), c);
    }
    return out;
}

void writeObject(TJsonWriter& w, TStyleTable& styles, const TPrintedObject& o)
{
    w.raw("{\"name\":");
    w.string(o.Name);
    w.raw(",\"kind\":");
    w.string(o.Kind);
    w.raw(",\"rect\":[");
    w.rect(o.Rect);
    w.raw(']');
    // Only text, richtext, picture and crosstab objects get members beyond name, kind and rect.
    if (o.Kind == QLatin1String("text") || o.Kind == QLatin1String("richtext")) {
        if (o.Kind == QLatin1String("text")) {
            w.raw(",\"text\":");
            w.string(o.Text);
        } else {
            w.raw(",\"html\":");
            w.string(o.Html);
        }
        w.raw(",\"style\":");
        w.number(styles.index(o.Style));
    } else if (o.Kind == QLatin1String("picture")) {
        w.raw(",\"image\":");
        w.string(o.Image);
        w.raw(o.KeepAspect ? ",\"keep_aspect\":true" : ",\"keep_aspect\":false");
    } else if (o.Kind == QLatin1String("crosstab")) {
        w.raw(",\"boxes\":");
        w.list(o.Boxes.size(), [&](qsizetype i) {
            const TPrintedBox& b = o.Boxes[i];
            w.raw('[');
            w.rect(b.Rect);
            w.raw(',');
            w.string(b.Text);
            w.raw(',');
            // Boxes hold a style handle, so the style it points at is indexed.
            w.number(styles.index(*b.Style));
            w.raw(']');
        });
    }
    w.raw('}');
}

}  // namespace

QJsonObject TPreparedReport::toJson() const
{
    QJsonParseError err {};
    // The result is always the version-2 form; a parse failure yields an empty object.
    const QJsonDocument doc = QJsonDocument::fromJson(toCompactJson(), &err);
    return doc.object();
}

QByteArray TPreparedReport::toCompactJson() const
{
    TJsonWriter w;
    TStyleTable styles;
    // "styles" follows the pages because the indices are assigned while the page objects are
    // written.
    w.raw("{\"format\":\"vaccora-prepared-report\",\"version\":2,\"pages\":");
    w.list(Pages.size(), [&](qsizetype i) {
        const TPreparedPage& p = Pages[i];
        w.raw("{\"page\":");
        w.number(p.Page);
        w.raw(",\"template_page\":");
        w.string(p.TemplatePage);
        w.raw(",\"paper_mm\":[");
        w.number(p.PaperWidthMm);
        w.raw(',');
        w.number(p.PaperHeightMm);
        w.raw("],\"margins_mm\":[");
        w.number(p.MarginLeftMm);
        w.raw(',');
        w.number(p.MarginTopMm);
        w.raw("],\"objects\":");
        w.list(p.Objects.size(), [&](qsizetype k) { writeObject(w, styles, p.Objects[k]); });
        w.raw('}');
    });
    w.raw(",\"styles\":");
    w.value(styles.json());
    w.raw(",\"crosstabs\":{");
    bool firstTable = true;
    for (const auto& [name, table] : Crosstabs.tables()) {
        if (!firstTable) w.raw(',');
        firstTable = false;
        w.string(name);
        w.raw(':');
        writeCrosstab(w, table);
    }
    w.raw("},\"charts\":");
    writeCharts(w, Charts);
    w.raw(",\"images\":{");
    bool first = true;
    for (auto it = Images.begin(); it != Images.end(); ++it) {
        if (!first) w.raw(',');
        first = false;
        w.string(it.key());
        w.raw(':');
        w.raw('"');
        // Base64 text needs no JSON escaping, so it is appended without the string escaper.
        w.raw(it.value().toBase64());
        w.raw('"');
    }
    w.raw("}}");
    return std::move(w.Out);
}

TPreparedReport TPreparedReport::fromJson(const QJsonObject& root)
{
    TPreparedReport r;
    // The only structural check is that "pages" is an array; every other missing member reads as
    // empty or zero.
    if (!root.value("pages").isArray()) throw EReportError(QStringLiteral("The file is not a prepared report"));
    // version 2 refers to its styles by index; version 1 carries them inline
    QVector<TStyleHandle> styles;
    for (const QJsonValue& sv : root.value("styles").toArray())
        styles.push_back(std::make_shared<const TTextStyle>(TTextStyle::fromJson(sv.toObject())));
    // An object is a version-1 inline style; anything else must be a valid index, and a non-number
    // becomes -1 and throws. Indexed references share one handle per style.
    auto handleOf = [&styles](const QJsonValue& v) {
        if (v.isObject()) return std::make_shared<const TTextStyle>(TTextStyle::fromJson(v.toObject()));
        const int i = v.toInt(-1);
        if (i < 0 || i >= styles.size())
            throw EReportError(QStringLiteral("The prepared report refers to a missing style %1").arg(i));
        return styles[i];
    };
    auto styleOf = [&handleOf](const QJsonValue& v) { return *handleOf(v); };
    for (const QJsonValue& pv : root.value("pages").toArray()) {
        const QJsonObject p = pv.toObject();
        TPreparedPage page;
        page.Page = p.value("page").toInt();
        page.TemplatePage = p.value("template_page").toString();
        const QJsonArray paper = p.value("paper_mm").toArray();
        // Paper size and margins are taken only from two-element arrays; otherwise the page keeps
        // its defaults.
        if (paper.size() == 2) {
            page.PaperWidthMm = paper.at(0).toDouble();
            page.PaperHeightMm = paper.at(1).toDouble();
        }
        const QJsonArray m = p.value("margins_mm").toArray();
        if (m.size() == 2) {
            page.MarginLeftMm = m.at(0).toDouble();
            page.MarginTopMm = m.at(1).toDouble();
        }
        for (const QJsonValue& ov : p.value("objects").toArray()) {
            const QJsonObject o = ov.toObject();
            TPrintedObject po;
            po.Name = o.value("name").toString();
            po.Kind = o.value("kind").toString();
            po.Rect = rectFromJson(o.value("rect"));
            // Every member is read whatever the kind; members the object lacks read as empty
            // strings or false.
            po.Text = o.value("text").toString();
            if (o.contains("style")) po.Style = styleOf(o.value("style"));
            po.Image = o.value("image").toString();
            po.KeepAspect = o.value("keep_aspect").toBool();
            po.Html = o.value("html").toString();
            for (const QJsonValue& bv : o.value("boxes").toArray()) {
                // Version 2 writes a box as [left, top, width, height, text, style]; version 1
                // writes an object with rect, text and style.
                if (bv.isArray()) {
                    const QJsonArray b = bv.toArray();
                    po.Boxes.push_back(TPrintedBox {
                        QRectF(b.at(0).toDouble(), b.at(1).toDouble(), b.at(2).toDouble(), b.at(3).toDouble()),
                        b.at(4).toString(), handleOf(b.at(5))});
                } else {
                    const QJsonObject b = bv.toObject();
                    po.Boxes.push_back(TPrintedBox {rectFromJson(b.value("rect")), b.value("text").toString(),
                                                    handleOf(b.value("style"))});
                }
            }
            page.Objects.push_back(po);
        }
        r.Pages.push_back(page);
    }
    const QJsonObject crosstabs = root.value("crosstabs").toObject();
    for (auto it = crosstabs.begin(); it != crosstabs.end(); ++it)
        r.Crosstabs.insert(it.key(), readCrosstab(it.value().toObject()));
    r.Charts = mapCharts(root.value("charts").toObject(), expandPoint);
    const QJsonObject images = root.value("images").toObject();
    for (auto it = images.begin(); it != images.end(); ++it)
        r.Images.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
    return r;
}

void TPreparedReport::save(const QString& fileName) const
{
    // QSaveFile writes to a temporary file, and commit() replaces the target, so a failed write
    // leaves an existing file as it was. Open and commit failures throw with the file name and
    // system message.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EReportError(QStringLiteral("Cannot write %1: %2").arg(fileName, f.errorString()));
    f.write(toCompactJson());
    if (!f.commit()) throw EReportError(QStringLiteral("Cannot write %1: %2").arg(fileName, f.errorString()));
}

TPreparedReport TPreparedReport::open(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("Cannot open %1: %2").arg(fileName, f.errorString()));
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    // Both a parse error and valid JSON that is not an object are rejected with the parser's
    // message.
    if (!doc.isObject())
        throw EReportError(QStringLiteral("%1 is not a prepared report: %2").arg(fileName, err.errorString()));
    return fromJson(doc.object());
}
