/*
 * Turns a report template and its named datasets into a prepared report made of pages of
 * positioned objects. Prepare creates a TPreparer whose Run walks each template page. For each
 * page it classifies the bands, follows the chain of child bands under the page header, and builds
 * every cross-table once from dataset records. It then splits the tables into column and row
 * blocks that fit the printable area and emits as many output pages as the largest table needs.
 * Text objects get their bracketed expressions substituted, and page totals are written in after
 * every page exists. Cross-table cell texts may pass through a JavaScript print-cell function held
 * in a QJSEngine that Impl creates on first use.
 */
#include "report/ReportEngine.h"

#include "data/Database.h"

#include <QDate>
#include <QFontMetricsF>
#include <QHash>
#include <QJSEngine>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------- helpers

EReportPrepareError::EReportPrepareError(const QString& errorText)
    : EReportError(QStringLiteral("The following error(s) have occured:\n") + errorText), ErrorText(errorText)
{
}

static QString decimalPoint()
{
    // Read once on the first call and kept, so a later change of the system locale is not seen by
    // any formatting in this file.
    static const QString dp = QLocale::system().decimalPoint();
    return dp;
}

// Only the listed integer and floating types count as numbers; bools, strings and dates take the
// text paths of the callers.
static bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Null or invalid values give an empty string. Floating values are first printed with 15
// significant digits; if that form has an exponent they are reprinted fixed with 15 decimals and
// stripped of trailing zeros and a bare dot. For example 1e-5 gives "1e-05", then
// "0.000010000000000", then "0.00001".
QString vaccoraPlainText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return QString();
    if (isNumber(value)) {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            QString s = QString::number(value.toDouble(), 'g', 15);
            if (s.contains(QLatin1Char('e')))
                s = QString::number(value.toDouble(), 'f', 15)
                        .remove(QRegularExpression("0+$"))
                        .remove(QRegularExpression("\\.$"));
            // QString::number always writes '.', so the separator is swapped for the system one
            // only after all formatting is done.
            s.replace(QLatin1Char('.'), decimalPoint());
            return s;
        }
        // Every integer type, unsigned ones included, is printed through toLongLong.
        return QString::number(value.toLongLong());
    }
    // Only QDateTime values get the day.month.year form; other types, QDate included, fall through
    // to toString.
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().toString(QStringLiteral("d.M.yyyy"));
    return value.toString();
}

QString vaccoraFormatValue(const QVariant& value, const QString& format)
{
    if (!value.isValid() || value.isNull()) return QString();
    // An empty format or a non-numeric value is printed as plain text, so formats never apply to
    // texts or dates.
    if (format.isEmpty() || !isNumber(value)) return vaccoraPlainText(value);
    // a table formats thousands of cells with one or two formats: each is checked once
    thread_local QHash<QString, QByteArray> checked;  // format -> printf form, empty when not a number format
    auto it = checked.constFind(format);
    if (it == checked.constEnd()) {
        // Accepted formats are a single float conversion with an optional '-', width and
        // precision, so the one double passed to asprintf matches the format. Anything else, e.g.
        // "%d" or "%.2f %%", is stored as an empty entry and falls back to plain text.
        static const QRegularExpression re(QStringLiteral("^%-?\\d*(\\.\\d+)?[fFeEgG]$"));
        it = checked.insert(format, re.match(format).hasMatch() ? format.toLatin1() : QByteArray());
    }
    if (it->isEmpty()) return vaccoraPlainText(value);
    // With "%.2f" and 3.14159 this gives "3.14", and then the separator swap below is applied.
    QString s = QString::asprintf(it->constData(), value.toDouble());
    s.replace(QLatin1Char('.'), decimalPoint());
    return s;
}

// A mean printed without a number format: at most two decimals, trailing
// zeros dropped, the system's decimal separator (a long default form would
// widen the auto-sized columns of the matrix).
static QString meanText(const QVariant& v, const QString& format, const QString& aggregation)
{
    // Example: 2.50 prints "2.5", and 10.0 prints "10.00", then "10." after the zero chopping,
    // then "10". The chopping loop stops at the dot because 'f' with 2 decimals always writes one.
    if (format.isEmpty() && aggregation == QLatin1String("mean") && v.typeId() == QMetaType::Double) {
        QString s = QString::number(v.toDouble(), 'f', 2);
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
        s.replace(QLatin1Char('.'), decimalPoint());
        return s;
    }
    return vaccoraFormatValue(v, format);
}

// Each letter is matched case-insensitively, so "DD.MM.YYYY" becomes "dd.MM.yyyy". Every other
// character is copied as it is.
static QString qtDateFormat(const QString& f)
{
    // the template's date format letters: d/D day, m/M month, y/Y year
    QString out;
    for (QChar c : f) {
        const QChar l = c.toLower();
        if (l == QLatin1Char('d'))
            out += QLatin1Char('d');
        else if (l == QLatin1Char('m'))
            out += QLatin1Char('M');
        else if (l == QLatin1Char('y'))
            out += QLatin1Char('y');
        else
            out += c;
    }
    return out;
}

// ---------------------------------------------------------------- datasets

int TQueryDataset::RecordCount() const { return Query.Active() ? Query.RecordCount() : 0; }

// Returns -1 while the query is inactive, the same value as for an unknown field.
int TQueryDataset::FieldIndex(const QString& field) { return Query.Active() ? Query.FieldIndex(field) : -1; }

// A negative field index, as returned for an unknown field, yields an invalid QVariant. The record
// index is passed to Query.Row as it is.
QVariant TQueryDataset::ValueAt(int record, int field)
{
    if (field < 0) return QVariant();
    return Query.Row(record).at(field);
}

// Any name not seen before is appended, so this never returns -1. Indices stay stable in the order
// the names were first asked for, and the "field not found" checks elsewhere never fire for this
// dataset type.
int TUserDataset::FieldIndex(const QString& field)
{
    int i = m_fields.indexOf(field);
    if (i < 0) {
        m_fields.push_back(field);
        i = (int)m_fields.size() - 1;
    }
    return i;
}

// Asks the OnGetValue callback for the value by record and field name. Without a callback, or with
// an index outside the registered names, the result is an invalid QVariant.
QVariant TUserDataset::ValueAt(int record, int field)
{
    QVariant v;
    if (OnGetValue && field >= 0 && field < m_fields.size()) OnGetValue(record, m_fields.at(field), v);
    return v;
}

// ---------------------------------------------------------------- cross-tables

namespace {

// Accumulates the values of one cell or total. It sums numbers until the first non-number arrives,
// then switches to text for good, joining every later value with newlines. For the values 2, 3,
// "x" it gets Sum 5 and Count 2, then Texts "5", then "5\nx". A number arriving after that is
// appended as text.
struct TAcc {
    double Sum = 0;
    int Count = 0;
    bool Text = false;
    // Stays true only while every numeric value is of an integer type, so the result can be
    // returned as an exact integer.
    bool AllInt = true;
    QString Texts;
    void add(const QVariant& v)
    {
        if (!v.isValid() || v.isNull()) return;
        if (isNumber(v) && !Text) {
            Sum += v.toDouble();
            if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) AllInt = false;
        } else {
            if (!Text && Count > 0) {  // numbers seen before: keep them as text too
                Texts = vaccoraPlainText(Sum);
            }
            Text = true;
            if (Count > 0) Texts += QLatin1Char('\n');
            Texts += vaccoraPlainText(v);
        }
        // Counts every non-null value, text or number, and this count is the divisor of a mean.
        ++Count;
    }
    // Returns no value when nothing was added and the joined text in text mode. "mean" returns
    // Sum/Count as a double, and any other aggregation, "none" included, returns the sum. Integer
    // sums below 9e15, where a double is still exact, come back as qlonglong, so 2+3 prints "5".
    QVariant result(const QString& aggregation) const
    {
        if (Count == 0) return QVariant();
        if (Text) return Texts;
        if (aggregation == QLatin1String("mean")) return Sum / Count;
        if (AllInt && std::abs(Sum) < 9e15) return (qlonglong)std::llround(Sum);
        return Sum;
    }
};

// One entry of "cells": the field to aggregate, its aggregation (default "none") and an optional
// printf-style format.
struct TCellField {
    QString Field, Aggregation, Format;
};

// One visual part of the table. Width and Height are fixed sizes from the definition, and
// LineHeight is used only for multi-line texts.
struct TPart {
    QString Text;
    double Width = 0, Height = 0, LineHeight = 0;
    TTextStyle Style;
};

struct TCell {
    QString Text, Background;
    // The aggregated number is what the script and the highlight rules see; Build clears it for
    // text results.
    QVariant Value;
    int Style = 0;  // index into the table's cell styles (a matrix has many cells and few looks)
};

// Laid out cross-table: all cells computed, boxes produced per chunk.
class TCrossTable {
public:
    // The function pointer and its context give access to the script engine only when a cell of a
    // script part is actually processed, so tables without scripts never create it.
    TCrossTable(const TTemplateObject& obj, TReportEngine& engine, QJSEngine* (*js)(void*), void* jsCtx);

    // Fills every cell, total and size; it must run before any of the layout, box or Result
    // methods.
    void Build(TReportDataset* ds);
    TCrosstabResult Result() const;

    // columns of a block (indices into Columns) and the total column flag
    struct TColBlock {
        int First = 0, Count = 0;
        bool Total = false;
    };
    // Rows First to First+Count-1 of one page chunk, and whether the totals row follows them.
    struct TRowBlock {
        int First = 0, Count = 0;
        bool Total = false;
    };
    // Splits the columns into blocks that fit the given width, each block repeating the row
    // headers.
    QVector<TColBlock> ColumnBlocks(double availableWidth) const;
    // Splits the rows into blocks. The first block may have a different height from the later
    // ones, and each block repeats the header height.
    QVector<TRowBlock> RowBlocks(double firstAvailable, double nextAvailable) const;
    double HeaderHeight() const;
    // boxes of one chunk, with the table's top-left corner at (x, y)
    QVector<TPrintedBox> Boxes(double x, double y, const TColBlock& cb, const TRowBlock& rb) const;
    // anchored layout (rows placed beside label objects of the band)
    bool Anchored() const { return !m_anchorTops.isEmpty(); }
    // The centres are the vertical midpoints of the band's label objects, in the order of
    // AnchorNames.
    void SetAnchors(const QVector<double>& centres) { m_anchorTops = centres; }
    double AnchoredHeaderTop(double tableTop) const;
    QVector<TPrintedBox> AnchoredBoxes(double x, double tableTop, const TColBlock& cb) const;

    // Keys after sorting. Without a row field, Rows holds the cell field names, one per level;
    // without a column field, Columns holds a single empty key.
    QStringList Columns, Rows;
    bool HasRowField = false, HasColumnField = false, ShowTotals = false;
    // Names of band objects from "row_anchors" whose positions place the value rows.
    QStringList AnchorNames;

    // width of the whole table (row headers, every column, totals)
    double FullWidth() const;
    // Narrower look for fitting the page width: inner gaps, a font size no
    // larger than `px` in every part, month headers broken after their '-'.
    void Narrow(double gap, double px, bool breakHeaders);

private:
    void applyScript(TCell& c, const QString& part);
    double textWidth(const QString& text, const TTextStyle& s) const;
    double textHeight(const QString& text, const TPart& p) const;
    void computeSizes();

    const TTemplateObject& m_obj;
    // A copy of the object's JSON definition; every setting is read from it.
    QJsonObject m_def;
    QVector<TCellField> m_cells;
    TPart m_title, m_corner, m_rowFieldHeader, m_colHeader, m_rowTotalHeader, m_rowHeader, m_colTotalHeader, m_cell,
        m_rowTotal, m_colTotal, m_grand;
    // Upper limit for any column, row header or total width, from "max_width" (default 200).
    double m_maxWidth = 200;
    QStringList m_scriptParts;
    QJSEngine* (*m_js)(void*);
    void* m_jsCtx;
    // The print-cell function, looked up once. m_fnReady is set even when the lookup finds nothing
    // callable.
    QJSValue m_fn;
    bool m_fnReady = false;

    // computed
    QVector<QVector<TCell>> m_grid;  // rows x columns (row = row key, or cell level without row fields)
    QVector<TCell> m_rowTotals, m_colTotals;
    TCell m_grandTotal;
    QVector<double> m_colWidths, m_rowHeights;
    // Widths and heights from computeSizes. m_totalWidth is the width of the total column,
    // m_totalRowHeight the height of the totals row.
    double m_rowHeaderWidth = 0, m_totalWidth = 0, m_totalRowHeight = 0, m_titleHeight = 0, m_colHeaderHeight = 0;
    QVector<double> m_anchorTops;
    QStringList m_headerTexts;  // printed column headers (Columns, or broken in two lines)
    // text widths by font: the matrix repeats a few hundred texts many thousand times
    struct TMetrics {
        TFontDef Font;
        QFontMetricsF Fm;
        QHash<QString, double> Widths;
    };
    // Mutable so that the const textWidth can fill the cache. Each entry holds one font's metrics
    // and the widths measured with it.
    mutable std::vector<std::unique_ptr<TMetrics>> m_metrics;
    // One "highlights" rule: the part it applies to, an optional "above" threshold, a background
    // and style overrides.
    struct THighlight {
        QString Part;
        bool HasAbove = false;
        double Above = 0;
        QString Background;
        QJsonObject Style;
    };
    QVector<THighlight> m_highlightRules;
    // Key for memoized script results. Value is compared only when present, and the hash uses 0.0
    // when it is absent, so equal keys hash alike.
    struct TScriptKey {
        int Part;
        QString Text;
        double Value;
        bool HasValue;
        bool operator==(const TScriptKey& o) const
        {
            return Part == o.Part && HasValue == o.HasValue && (!HasValue || Value == o.Value) && Text == o.Text;
        }
        friend size_t qHash(const TScriptKey& k, size_t seed = 0)
        {
            return qHashMulti(seed, k.Part, k.Text, k.HasValue ? k.Value : 0.0);
        }
    };
    // Maps part, text and value to the script's text and background, so each distinct combination
    // calls the script only once per table.
    QHash<TScriptKey, QPair<QString, QString>> m_scriptResults;
    // the looks of the cells: a part's style with a background and highlights
    struct TStyleKey {
        // Base is a style index, Highlights a bit mask of matching rule indices, and Background
        // the final background.
        int Base, Highlights;
        QString Background;
        bool operator==(const TStyleKey& o) const
        {
            return Base == o.Base && Highlights == o.Highlights && Background == o.Background;
        }
        friend size_t qHash(const TStyleKey& k, size_t seed = 0)
        {
            return qHashMulti(seed, k.Base, k.Highlights, k.Background);
        }
    };
    // Shared pointers let every printed box hold a handle to the same style object instead of a
    // copy.
    QVector<std::shared_ptr<TTextStyle>> m_styles;
    QHash<TStyleKey, int> m_styleIndex;
    // Appends without deduplication. Build clears the list first, so the four base styles get
    // indices 0 to 3.
    int baseStyle(const TTextStyle& s)
    {
        m_styles.push_back(std::make_shared<TTextStyle>(s));
        return (int)m_styles.size() - 1;
    }
    const TTextStyle& st(const TCell& c) const { return *m_styles[c.Style]; }
    TStyleHandle handle(const TCell& c) const { return m_styles[c.Style]; }
    // the parts' own styles, shared by all their boxes once the table is laid out
    mutable std::map<const TTextStyle*, TStyleHandle> m_partHandles;
    // Keyed by the address of the part's style member, so each part gets one shared copy, made the
    // first time it is asked for.
    TStyleHandle handle(const TTextStyle& partStyle) const
    {
        TStyleHandle& h = m_partHandles[&partStyle];
        if (!h) h = std::make_shared<const TTextStyle>(partStyle);
        return h;
    }
};

// A missing key reads as an empty object, which gives empty text, zero sizes and the base style
// unchanged. The part's "style" object is read over the given base.
TPart partFromJson(const QJsonObject& def, const char* key, const TTextStyle& base)
{
    const QJsonObject o = def.value(QLatin1String(key)).toObject();
    TPart p;
    p.Text = o.value("text").toString();
    p.Width = o.value("width").toDouble();
    p.Height = o.value("height").toDouble();
    p.LineHeight = o.value("line_height").toDouble();
    p.Style = TTextStyle::fromJson(o.value("style").toObject(), base);
    return p;
}

TCrossTable::TCrossTable(const TTemplateObject& obj, TReportEngine&, QJSEngine* (*js)(void*), void* jsCtx)
    : m_obj(obj), m_def(obj.Def), m_js(js), m_jsCtx(jsCtx)
{
    // The base look is centred both ways, with a gap of 3, a frame and no word wrap; the
    // definition's "style" object is then applied over it.
    TTextStyle base = TTextStyle::fromJson(
        m_def.value("style").toObject(),
        TTextStyle::fromJson(QJsonObject {
            {"halign", "center"}, {"valign", "center"}, {"gap", 3}, {"frame", true}, {"word_wrap", false}}));
    for (const QJsonValue& v : m_def.value("cells").toArray()) {
        const QJsonObject c = v.toObject();
        m_cells.push_back(TCellField {c.value("field").toString(), c.value("aggregation").toString("none"),
                                      c.value("format").toString()});
    }
    // Only the presence of row and column fields is recorded here; Build uses just the first entry
    // of each array.
    HasRowField = !m_def.value("row_fields").toArray().isEmpty();
    HasColumnField = !m_def.value("column_fields").toArray().isEmpty();
    ShowTotals = m_def.value("totals").toBool();
    m_maxWidth = m_def.value("max_width").toDouble(200);
    m_title = partFromJson(m_def, "title", base);
    m_corner = partFromJson(m_def, "corner", base);
    m_rowFieldHeader = partFromJson(m_def, "row_field_header", base);
    m_colHeader = partFromJson(m_def, "column_header", base);
    m_rowTotalHeader = partFromJson(m_def, "row_total_header", base);
    m_rowHeader = partFromJson(m_def, "row_header", base);
    m_colTotalHeader = partFromJson(m_def, "column_total_header", base);
    m_cell = partFromJson(m_def, "cell", base);
    // The three total parts inherit the cell style rather than the table base, so cell font
    // changes carry over to the totals.
    m_rowTotal = partFromJson(m_def, "row_total", m_cell.Style);
    m_colTotal = partFromJson(m_def, "column_total", m_cell.Style);
    m_grand = partFromJson(m_def, "grand_total", m_cell.Style);
    for (const QJsonValue& v : m_def.value("script_parts").toArray()) m_scriptParts << v.toString();
    for (const QJsonValue& hv : m_def.value("highlights").toArray()) {
        const QJsonObject h = hv.toObject();
        m_highlightRules.push_back(THighlight {h.value("part").toString(), h.contains("above"),
                                               h.value("above").toDouble(), h.value("background").toString(),
                                               h.value("style").toObject()});
    }
    // Every name in "row_anchors" is kept, in order.
    for (const QJsonValue& v : m_def.value("row_anchors").toArray()) AnchorNames << v.toString();
}

// Finds or creates the metrics for the font's size, weight and name, and caches the width of the
// widest line per text. The result is that width plus the horizontal gap on both sides. For
// "12\n345" it is the advance of "345" plus 2*GapX. The gap is added outside the cache, so
// narrowed gaps need no new entries.
double TCrossTable::textWidth(const QString& text, const TTextStyle& s) const
{
    TMetrics* m = nullptr;
    for (const auto& c : m_metrics)
        if (c->Font.Px == s.Font.Px && c->Font.Bold == s.Font.Bold && c->Font.Name == s.Font.Name) {
            m = c.get();
            break;
        }
    if (!m) {
        m_metrics.push_back(
            std::unique_ptr<TMetrics>(new TMetrics {s.Font, QFontMetricsF(vaccoraReportFont(s.Font)), {}}));
        m = m_metrics.back().get();
    }
    auto it = m->Widths.constFind(text);
    if (it == m->Widths.constEnd()) {
        double w = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, m->Fm.horizontalAdvance(line));
        it = m->Widths.insert(text, w);
    }
    return *it + 2 * s.GapX;
}

// A single line, or an empty text, takes the part's fixed Height. With several lines it is
// LineHeight per line if that is set, otherwise the font height per line plus the vertical gaps,
// and never less than Height. Example: 3 lines, no LineHeight, font height 14, GapY 3 gives 48.
double TCrossTable::textHeight(const QString& text, const TPart& p) const
{
    const int lines = text.isEmpty() ? 1 : (int)text.count(QLatin1Char('\n')) + 1;
    if (lines == 1) return p.Height;
    const double lh = p.LineHeight > 0 ? p.LineHeight : QFontMetricsF(vaccoraReportFont(p.Style.Font)).height();
    const double h = p.LineHeight > 0 ? lines * lh : lines * lh + 2 * p.Style.GapY;
    return std::max(p.Height, h);
}

// Works in two stages. If the part is listed in "script_parts", the script may replace the text
// and background, and that result is memoized. Then up to 31 highlight rules are tested, and the
// cell's style index is switched to a derived style for its base, match mask and background.
// Example: rules [cell above 100 red, cell bold] and value 150 give mask 0b11 and a red
// background.
void TCrossTable::applyScript(TCell& c, const QString& part)
{
    const int partIndex = (int)m_scriptParts.indexOf(part);
    if (partIndex >= 0) {
        // Text cells had their Value cleared in Build, so the script receives null for them.
        const bool hasValue = c.Value.isValid();
        const TScriptKey key {partIndex, c.Text, hasValue ? c.Value.toDouble() : 0.0, hasValue};
        auto it = m_scriptResults.constFind(key);
        if (it == m_scriptResults.constEnd()) {
            QJSEngine* js = m_js(m_jsCtx);
            if (!m_fnReady) {
                m_fn = js->globalObject().property(QStringLiteral("vaccoraPrintCell"));
                m_fnReady = true;
            }
            // Thrown only when a script part is actually met, so templates without script parts
            // work even if the script defines nothing.
            if (!m_fn.isCallable()) throw EReportError(QStringLiteral("The print-cell script defines no function"));
            QJSValue value = hasValue ? QJSValue(c.Value.toDouble()) : QJSValue(QJSValue::NullValue);
            // Arguments: the printed text, the number or null, the part name and the table
            // object's name.
            QJSValue r = m_fn.call({QJSValue(c.Text), value, QJSValue(part), QJSValue(m_obj.Name)});
            if (r.isError()) throw EReportError(QStringLiteral("%1: %2").arg(m_obj.Name, r.toString()));
            QString text = c.Text, bg = c.Background;
            // A result that is not an object, e.g. a plain string, leaves the text and background
            // unchanged.
            if (r.isObject()) {
                if (r.hasProperty(QStringLiteral("text"))) text = r.property(QStringLiteral("text")).toString();
                if (r.hasProperty(QStringLiteral("background")))
                    bg = r.property(QStringLiteral("background")).toString();
            }
            it = m_scriptResults.insert(key, qMakePair(text, bg));
        }
        c.Text = it->first;
        c.Background = it->second;
    }
    int highlights = 0;
    // Limited to 31 rules so that 1 << i stays inside a positive int. Later matching rules
    // overwrite the background of earlier ones.
    for (int i = 0; i < m_highlightRules.size() && i < 31; ++i) {
        const THighlight& h = m_highlightRules[i];
        // Cells without a numeric value, which means text and empty cells, are never highlighted.
        if (h.Part != part || !c.Value.isValid()) continue;
        if (h.HasAbove && !(c.Value.toDouble() > h.Above)) continue;
        if (!h.Background.isEmpty()) c.Background = h.Background;
        highlights |= 1 << i;
    }
    // Cells with no highlight and no background keep their shared base style index.
    if (highlights == 0 && c.Background.isEmpty()) return;
    const TStyleKey key {c.Style, highlights, c.Background};
    auto it = m_styleIndex.constFind(key);
    if (it == m_styleIndex.constEnd()) {
        TTextStyle s = *m_styles[c.Style];
        // The styles of the matching rules are layered over the base in rule order, and the final
        // background is set last.
        for (int i = 0; i < m_highlightRules.size() && i < 31; ++i)
            if (highlights & (1 << i)) s = TTextStyle::fromJson(m_highlightRules[i].Style, s);
        if (!c.Background.isEmpty()) s.Background = c.Background;
        m_styles.push_back(std::make_shared<TTextStyle>(s));
        it = m_styleIndex.insert(key, (int)m_styles.size() - 1);
    }
    c.Style = *it;
}

// Resolves the fields, collects the column and row keys, sorts them, aggregates every record, then
// builds cells and totals through meanText, the script and the highlights, and finally computes
// the sizes.
void TCrossTable::Build(TReportDataset* ds)
{
    // An unknown or disabled dataset arrives as null and is treated as zero records, so the table
    // still gets its header shape.
    const int n = ds ? ds->RecordCount() : 0;
    const QJsonArray rf = m_def.value("row_fields").toArray(), cf = m_def.value("column_fields").toArray();
    const int rowField = (ds && HasRowField) ? ds->FieldIndex(rf.at(0).toString()) : -1;
    const int colField = (ds && HasColumnField) ? ds->FieldIndex(cf.at(0).toString()) : -1;
    // A missing field is an error only when there are records; an empty dataset with a wrong field
    // name gives an empty table.
    if (ds && HasRowField && rowField < 0 && n > 0)
        throw EReportError(QStringLiteral("%1: field %2 not found").arg(m_obj.Name, rf.at(0).toString()));
    if (ds && HasColumnField && colField < 0 && n > 0)
        throw EReportError(QStringLiteral("%1: field %2 not found").arg(m_obj.Name, cf.at(0).toString()));
    QVector<int> cellIdx;
    for (const auto& c : m_cells) {
        const int i = ds ? ds->FieldIndex(c.Field) : -1;
        if (i < 0 && n > 0) throw EReportError(QStringLiteral("%1: field %2 not found").arg(m_obj.Name, c.Field));
        cellIdx << i;
    }
    const int levels = std::max<int>(1, (int)m_cells.size());

    // keys: columns in first-occurrence order, rows collected then sorted
    QHash<QString, int> colIndex, rowIndex;
    // For each record, the index of its column key and of its row key.
    QVector<int> recCol(n, 0), recRow(n, 0);
    for (int r = 0; r < n; ++r) {
        if (HasColumnField) {
            // Keys are compared as their plain text, so the number 1 and the string "1" fall into
            // the same column.
            const QString k = vaccoraPlainText(ds->ValueAt(r, colField));
            auto it = colIndex.constFind(k);
            if (it == colIndex.constEnd()) {
                it = colIndex.insert(k, (int)Columns.size());
                Columns << k;
            }
            recCol[r] = *it;
        }
        if (HasRowField) {
            const QString k = vaccoraPlainText(ds->ValueAt(r, rowField));
            auto it = rowIndex.constFind(k);
            if (it == rowIndex.constEnd()) {
                it = rowIndex.insert(k, (int)Rows.size());
                Rows << k;
            }
            recRow[r] = *it;
        }
    }
    // Without a column field there is one unnamed column, and every recCol stays 0.
    if (!HasColumnField) Columns = QStringList {QString()};
    // Only "ascending" sorts the columns; otherwise they keep the order in which they first
    // appeared. QString::compare orders by code units, so "10" sorts before "9".
    if (m_def.value("column_sort").toString() == QLatin1String("ascending")) {
        QStringList sorted = Columns;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
        // Maps the old key index to the new one, e.g. ["b","a"] sorted to ["a","b"] gives
        // remap[1]=0 and remap[0]=1; the records are rewritten with it.
        QVector<int> remap(Columns.size());
        for (int i = 0; i < sorted.size(); ++i) remap[colIndex.value(sorted[i])] = i;
        for (int& c : recCol) c = remap[c];
        Columns = sorted;
    }
    if (HasRowField) {
        QStringList sorted = Rows;
        // Rows sort ascending by default. Any other "row_sort" value keeps first-appearance order,
        // and the remap below is then the identity.
        if (m_def.value("row_sort").toString("ascending") == QLatin1String("ascending"))
            std::sort(sorted.begin(), sorted.end(),
                      [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
        QVector<int> remap(Rows.size());
        for (int i = 0; i < sorted.size(); ++i) remap[rowIndex.value(sorted[i])] = i;
        for (int& r : recRow) r = remap[r];
        Rows = sorted;
    } else {
        // Without a row field the rows are the cell levels, one per cell field, labelled with the
        // field names.
        Rows.clear();
        for (const auto& c : m_cells) Rows << c.Field;
    }

    const int nRows = HasRowField ? (int)Rows.size() : levels;
    const int nCols = (int)Columns.size();
    // The cell accumulators are flat, row-major: index = row * nCols + column.
    QVector<TAcc> acc((size_t)nRows * nCols), rowAcc(nRows), colAcc(nCols);
    TAcc grandAcc;
    for (int r = 0; r < n; ++r) {
        // With a row field only the first cell field is aggregated, and only this case feeds the
        // totals. Without one, each record adds every field to its level row, and the totals stay
        // empty.
        if (HasRowField) {
            const QVariant v = ds->ValueAt(r, cellIdx[0]);
            acc[recRow[r] * nCols + recCol[r]].add(v);
            // Totals aggregate the raw record values, so a "mean" total is the mean of all
            // records, not of the cell means. Cells {2,4} and {6} give means 3 and 6 but a total
            // of 4.
            if (ShowTotals) {
                rowAcc[recRow[r]].add(v);
                colAcc[recCol[r]].add(v);
                grandAcc.add(v);
            }
        } else {
            for (int l = 0; l < levels && l < cellIdx.size(); ++l)
                acc[l * nCols + recCol[r]].add(ds->ValueAt(r, cellIdx[l]));
        }
    }

    // Style indices are rebuilt on each build, so the four base styles are 0 to 3 and the derived
    // styles follow them.
    m_styles.clear();
    m_styleIndex.clear();
    const int cellStyle = baseStyle(m_cell.Style), rowTotalStyle = baseStyle(m_rowTotal.Style),
              colTotalStyle = baseStyle(m_colTotal.Style), grandStyle = baseStyle(m_grand.Style);
    m_grid = QVector<QVector<TCell>>(nRows, QVector<TCell>(nCols));
    for (int r = 0; r < nRows; ++r) {
        // With a row field every cell uses the first cell field's aggregation and format;
        // otherwise row r uses the field of level r.
        const TCellField& f = m_cells.at(HasRowField ? 0 : std::min(r, (int)m_cells.size() - 1));
        for (int c = 0; c < nCols; ++c) {
            TCell& cell = m_grid[r][c];
            cell.Value = acc[r * nCols + c].result(f.Aggregation);
            cell.Text = meanText(cell.Value, f.Format, f.Aggregation);
            cell.Style = cellStyle;
            if (cell.Value.typeId() == QMetaType::QString)
                cell.Value = QVariant();  // texts carry no number for the script
            applyScript(cell, QStringLiteral("cell"));
        }
    }
    // Totals use the aggregation of the first cell field but the "format" of their own part, not
    // the cell format. Without a row field the accumulators were never filled, so every total
    // prints empty.
    if (ShowTotals) {
        const TCellField& f = m_cells.at(0);
        const QString rtFormat = m_def.value("row_total").toObject().value("format").toString();
        const QString ctFormat = m_def.value("column_total").toObject().value("format").toString();
        const QString gtFormat = m_def.value("grand_total").toObject().value("format").toString();
        m_rowTotals.resize(nRows);
        for (int r = 0; r < nRows; ++r) {
            TCell& c = m_rowTotals[r];
            c.Value = rowAcc[r].result(f.Aggregation);
            c.Text = meanText(c.Value, rtFormat, f.Aggregation);
            c.Style = rowTotalStyle;
            applyScript(c, QStringLiteral("row_total"));
        }
        m_colTotals.resize(nCols);
        for (int k = 0; k < nCols; ++k) {
            TCell& c = m_colTotals[k];
            c.Value = colAcc[k].result(f.Aggregation);
            c.Text = meanText(c.Value, ctFormat, f.Aggregation);
            c.Style = colTotalStyle;
            applyScript(c, QStringLiteral("column_total"));
        }
        m_grandTotal.Value = grandAcc.result(f.Aggregation);
        m_grandTotal.Text = meanText(m_grandTotal.Value, gtFormat, f.Aggregation);
        m_grandTotal.Style = grandStyle;
        applyScript(m_grandTotal, QStringLiteral("grand_total"));
    }
    // The widths depend on the final texts and styles, so sizing runs only after the script and
    // highlights.
    computeSizes();
}

// The sum of the row header width, every column and the total column when totals are shown.
double TCrossTable::FullWidth() const
{
    double w = m_rowHeaderWidth + (ShowTotals ? m_totalWidth : 0);
    for (double c : m_colWidths) w += c;
    return w;
}

// Narrows every part style and every built cell style in place, and never widens them. Header
// texts are reset from Columns on each call, so repeated calls do not stack line breaks.
void TCrossTable::Narrow(double gap, double px, bool breakHeaders)
{
    auto narrow = [gap, px](TTextStyle& s) {
        s.GapX = std::min(s.GapX, gap);
        s.GapY = std::min(s.GapY, gap);
        s.Font.Px = std::min(s.Font.Px, px);
    };
    for (TPart* p : {&m_title, &m_corner, &m_rowFieldHeader, &m_colHeader, &m_rowTotalHeader, &m_rowHeader,
                     &m_colTotalHeader, &m_cell, &m_rowTotal, &m_colTotal, &m_grand})
        narrow(p->Style);
    for (auto& s : m_styles) narrow(*s);
    // Breaking "a-b" gives "a-\nb". Only the first '-' counts, and only if it is neither the first
    // nor the last character.
    m_headerTexts = Columns;
    if (breakHeaders)
        for (QString& h : m_headerTexts) {
            const qsizetype dash = h.indexOf(QLatin1Char('-'));
            if (dash > 0 && dash + 1 < h.size()) h.insert(dash + 1, QLatin1Char('\n'));
        }
    // computeSizes resets the header height to the part's fixed height, so the two-line height is
    // raised afterwards.
    computeSizes();
    // The header row becomes at least two font lines plus the vertical gaps, so broken headers are
    // not clipped.
    if (breakHeaders && HasColumnField) {
        const double lines =
            2 * QFontMetricsF(vaccoraReportFont(m_colHeader.Style.Font)).height() + 2 * m_colHeader.Style.GapY;
        m_colHeaderHeight = std::max(m_colHeaderHeight, lines);
    }
}

// Each column is as wide as its widest header, cell or column total, capped at m_maxWidth. The
// title can widen the columns. Row heights use the row header and the cells, and the header and
// totals row heights come from the fixed part heights.
void TCrossTable::computeSizes()
{
    const int nRows = (int)m_grid.size(), nCols = (int)Columns.size();
    // Keeps the header texts aligned with Columns when Narrow was never called or the columns
    // changed.
    if (m_headerTexts.size() != nCols) m_headerTexts = Columns;
    m_colWidths = QVector<double>(nCols, 0.0);
    for (int c = 0; c < nCols; ++c) {
        double w = HasColumnField ? textWidth(m_headerTexts[c], m_colHeader.Style) : 0;
        for (int r = 0; r < nRows; ++r) w = std::max(w, textWidth(m_grid[r][c].Text, st(m_grid[r][c])));
        if (ShowTotals) w = std::max(w, textWidth(m_colTotals[c].Text, st(m_colTotals[c])));
        m_colWidths[c] = std::min(w, m_maxWidth);
    }
    // the title over the columns is not cut: its extra width is spread evenly
    if (!m_title.Text.isEmpty() && nCols > 0) {
        double sum = 0;
        for (double w : m_colWidths) sum += w;
        const double need = textWidth(m_title.Text, m_title.Style);
        // Example: widths 40, 50, 60 (sum 150) and a title needing 180 give 50, 60, 70. The width
        // cap still applies, so a capped column can leave the title wider than the columns.
        if (need > sum)
            for (double& w : m_colWidths) w = std::min(w + (need - sum) / nCols, m_maxWidth);
    }
    m_rowHeaderWidth = 0;
    if (HasRowField) {
        // The row header column also holds the corner, the row field header and the label of the
        // totals row, so all three count toward its width.
        double w = std::max({textWidth(m_corner.Text, m_corner.Style),
                             textWidth(m_rowFieldHeader.Text, m_rowFieldHeader.Style),
                             ShowTotals ? textWidth(m_colTotalHeader.Text, m_colTotalHeader.Style) : 0.0});
        for (const QString& r : Rows) w = std::max(w, textWidth(r, m_rowHeader.Style));
        m_rowHeaderWidth = std::min(w, m_maxWidth);
    }
    m_totalWidth = 0;
    if (ShowTotals) {
        double w = textWidth(m_rowTotalHeader.Text, m_rowTotalHeader.Style);
        for (const TCell& c : m_rowTotals) w = std::max(w, textWidth(c.Text, st(c)));
        w = std::max(w, textWidth(m_grandTotal.Text, st(m_grandTotal)));
        m_totalWidth = std::min(w, m_maxWidth);
    }
    m_rowHeights = QVector<double>(nRows, 0.0);
    for (int r = 0; r < nRows; ++r) {
        double h = HasRowField ? textHeight(Rows[r], m_rowHeader) : 0;
        // Row heights are measured with the cell part's heights even for cells whose style was
        // changed by highlights.
        for (int c = 0; c < nCols; ++c) h = std::max(h, textHeight(m_grid[r][c].Text, m_cell));
        m_rowHeights[r] = h;
    }
    // The totals row takes the larger fixed height of the column total part and its header part.
    m_totalRowHeight = ShowTotals ? std::max(m_colTotal.Height, m_colTotalHeader.Height) : 0;
    m_titleHeight = m_title.Text.isEmpty() ? 0 : m_title.Height;
    m_colHeaderHeight = HasColumnField ? m_colHeader.Height : 0;
}

double TCrossTable::HeaderHeight() const
{
    // With row headers, the corner shares the title row, so that row is as high as the taller of
    // the two.
    if (HasRowField) return std::max(m_titleHeight, m_corner.Height) + m_colHeaderHeight;
    return m_titleHeight + m_colHeaderHeight;
}

// A greedy split. Each block starts at the row header width and takes columns while they fit,
// within a 0.01 tolerance, always at least one column even if it is too wide. The total column
// joins the last block if it fits, otherwise it gets a block of its own. Example: width 300, row
// header 60, columns 100/100/100, total 80 gives blocks [0-1] and [2 with total]. The do-while
// makes at least one block even with no columns.
QVector<TCrossTable::TColBlock> TCrossTable::ColumnBlocks(double available) const
{
    QVector<TColBlock> blocks;
    const int nCols = (int)m_colWidths.size();
    int c = 0;
    do {
        TColBlock b;
        b.First = c;
        double x = m_rowHeaderWidth;
        while (c < nCols && (b.Count == 0 || x + m_colWidths[c] <= available + 0.01)) {
            x += m_colWidths[c];
            ++c;
            ++b.Count;
        }
        if (c == nCols && ShowTotals && (b.Count == 0 || x + m_totalWidth <= available + 0.01)) b.Total = true;
        blocks.push_back(b);
    } while (c < nCols);
    if (ShowTotals && !blocks.back().Total) blocks.push_back(TColBlock {nCols, 0, true});
    return blocks;
}

// The same greedy split as ColumnBlocks, with the header height counted in every block. The first
// block uses firstAvailable and every later block nextAvailable. The totals row joins the last
// block if it fits, otherwise it gets a block of its own.
QVector<TCrossTable::TRowBlock> TCrossTable::RowBlocks(double firstAvailable, double nextAvailable) const
{
    QVector<TRowBlock> blocks;
    const int nRows = (int)m_rowHeights.size();
    const double header = HeaderHeight();
    int r = 0;
    do {
        const double avail = blocks.isEmpty() ? firstAvailable : nextAvailable;
        TRowBlock b;
        b.First = r;
        double y = header;
        while (r < nRows && (b.Count == 0 || y + m_rowHeights[r] <= avail + 0.01)) {
            y += m_rowHeights[r];
            ++r;
            ++b.Count;
        }
        if (r == nRows && ShowTotals && (b.Count == 0 || y + m_totalRowHeight <= avail + 0.01)) b.Total = true;
        blocks.push_back(b);
    } while (r < nRows);
    if (ShowTotals && !blocks.back().Total) blocks.push_back(TRowBlock {nRows, 0, true});
    return blocks;
}

static TPrintedBox box(double x, double y, double w, double h, const QString& text, TStyleHandle s)
{
    return TPrintedBox {QRectF(x, y, w, h), text, std::move(s)};
}

// Lays out, top to bottom, the title row, the column header row, the block's data rows and the
// totals row if rb.Total. The row header column is at x0, and the block's columns and the total
// column follow it.
QVector<TPrintedBox> TCrossTable::Boxes(double x0, double y0, const TColBlock& cb, const TRowBlock& rb) const
{
    QVector<TPrintedBox> out;
    out.reserve((qsizetype)(rb.Count + 3) * (cb.Count + 2));  // no growth slack on a large chunk
    double blockWidth = 0;
    for (int c = cb.First; c < cb.First + cb.Count; ++c) blockWidth += m_colWidths[c];
    const double top = y0;
    double y = top;
    // The title row's height, also used below to stretch the total column's header upward when a
    // block holds no data columns.
    const double titleRow = HasRowField ? std::max(m_titleHeight, m_corner.Height) : m_titleHeight;
    // title row
    if (HasRowField && m_corner.Height > 0)
        out << box(x0, y, m_rowHeaderWidth, titleRow, m_corner.Text, handle(m_corner.Style));
    // The title spans only the block's data columns, never the row header or the total column.
    if (m_titleHeight > 0 && cb.Count > 0)
        out << box(x0 + m_rowHeaderWidth, y, blockWidth, titleRow, m_title.Text, handle(m_title.Style));
    y += titleRow;
    // column headers
    if (m_colHeaderHeight > 0) {
        double x = x0;
        if (HasRowField) {
            out << box(x, y, m_rowHeaderWidth, m_colHeaderHeight, m_rowFieldHeader.Text,
                       handle(m_rowFieldHeader.Style));
            x += m_rowHeaderWidth;
        }
        for (int c = cb.First; c < cb.First + cb.Count; ++c) {
            out << box(x, y, m_colWidths[c], m_colHeaderHeight, m_headerTexts[c], handle(m_colHeader.Style));
            x += m_colWidths[c];
        }
        // In a block made of the total column alone there is no title box, so its header is raised
        // to cover the title row as well.
        if (cb.Total)
            out << box(x, y - (cb.Count == 0 ? titleRow : 0), m_totalWidth,
                       m_colHeaderHeight + (cb.Count == 0 ? titleRow : 0), m_rowTotalHeader.Text,
                       handle(m_rowTotalHeader.Style));
        y += m_colHeaderHeight;
    }
    // rows
    for (int r = rb.First; r < rb.First + rb.Count; ++r) {
        double x = x0;
        const double h = m_rowHeights[r];
        if (HasRowField) {
            out << box(x, y, m_rowHeaderWidth, h, Rows[r], handle(m_rowHeader.Style));
            x += m_rowHeaderWidth;
        }
        for (int c = cb.First; c < cb.First + cb.Count; ++c) {
            const TCell& cell = m_grid[r][c];
            out << box(x, y, m_colWidths[c], h, cell.Text, handle(cell));
            x += m_colWidths[c];
        }
        // Row totals print only in the block that carries the total column, which exists only when
        // totals are shown.
        if (cb.Total) out << box(x, y, m_totalWidth, h, m_rowTotals[r].Text, handle(m_rowTotals[r]));
        y += h;
    }
    // The totals row repeats the total column's layout, with the grand total in the corner.
    if (rb.Total) {
        double x = x0;
        const double h = m_totalRowHeight;
        if (HasRowField) {
            out << box(x, y, m_rowHeaderWidth, h, m_colTotalHeader.Text, handle(m_colTotalHeader.Style));
            x += m_rowHeaderWidth;
        }
        for (int c = cb.First; c < cb.First + cb.Count; ++c) {
            out << box(x, y, m_colWidths[c], h, m_colTotals[c].Text, handle(m_colTotals[c]));
            x += m_colWidths[c];
        }
        if (cb.Total) out << box(x, y, m_totalWidth, h, m_grandTotal.Text, handle(m_grandTotal));
    }
    return out;
}

double TCrossTable::AnchoredHeaderTop(double tableTop) const
{
    if (m_anchorTops.isEmpty()) return tableTop;
    // The first value row is centred on the first anchor, so its top is the centre minus half the
    // cell height.
    const double firstRow = m_anchorTops.front() - m_cell.Height / 2;
    // Example: anchor centre 200, cell height 20, header 50 give a header top of 140, unless the
    // table top is lower.
    return std::max(tableTop, firstRow - HeaderHeight());
}

QVector<TPrintedBox> TCrossTable::AnchoredBoxes(double x0, double tableTop, const TColBlock& cb) const
{
    // header rows directly above the first value row; value rows centred on their labels
    const double headerTop = AnchoredHeaderTop(tableTop);
    // An empty row block makes Boxes produce just the title and header rows.
    TRowBlock none {0, 0, false};
    QVector<TPrintedBox> out = Boxes(x0, headerTop, cb, none);
    const int nRows = (int)m_grid.size();
    QVector<double> tops(nRows);
    // Each row may not start above the previous row's bottom, so overlapping anchors push the rows
    // down. Rows without an anchor stack directly below.
    double prevBottom = headerTop + HeaderHeight();
    for (int r = 0; r < nRows; ++r) {
        double t = r < m_anchorTops.size() ? m_anchorTops[r] - m_cell.Height / 2 : prevBottom;
        if (r == 0) t = prevBottom;  // the first row follows the header
        t = std::max(t, prevBottom);
        tops[r] = t;
        prevBottom = t + m_rowHeights[r];
    }
    for (int r = 0; r < nRows; ++r) {
        // Each row stretches down to the next row's top (at least 1), so anchored rows leave no
        // gaps; the last row keeps its own height. Only cell boxes are printed here, with no row
        // headers or totals.
        const double h = (r + 1 < nRows) ? std::max(tops[r + 1] - tops[r], 1.0) : m_rowHeights[r];
        double x = x0;
        for (int c = cb.First; c < cb.First + cb.Count; ++c) {
            const TCell& cell = m_grid[r][c];
            out << box(x, tops[r], m_colWidths[c], h, cell.Text, handle(cell));
            x += m_colWidths[c];
        }
    }
    return out;
}

// Upper-cased background text, empty when the style has none.
static QString backgroundText(const TTextStyle& s)
{
    return s.Background.isEmpty() ? QString() : s.Background.toUpper();
}

// Cell texts and backgrounds are flattened row by row; ColumnCount tells how to split them.
// Columns stay empty when there is no column field.
TCrosstabResult TCrossTable::Result() const
{
    TCrosstabResult r;
    if (HasColumnField) r.Columns = Columns;
    r.Rows = Rows;
    r.ColumnCount = (int)Columns.size();
    r.Texts.reserve(m_grid.size() * Columns.size());
    r.Backgrounds.reserve(m_grid.size() * Columns.size());
    for (const auto& row : m_grid)
        for (const TCell& c : row) {
            r.Texts << c.Text;
            r.Backgrounds << backgroundText(st(c));
        }
    r.Totals = ShowTotals;
    if (ShowTotals) {
        for (const TCell& c : m_rowTotals) {
            r.RowTotalTexts << c.Text;
            r.RowTotalBackgrounds << backgroundText(st(c));
        }
        for (const TCell& c : m_colTotals) {
            r.ColumnTotalTexts << c.Text;
            r.ColumnTotalBackgrounds << backgroundText(st(c));
        }
        r.GrandTotalText = m_grandTotal.Text;
        r.GrandTotalBackground = backgroundText(st(m_grandTotal));
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------- engine

struct TReportEngine::Impl {
    // Keyed by lower-cased name. Only the pointers are kept, so the datasets must outlive Prepare.
    std::map<QString, TReportDataset*> datasets;
    // One engine, replaced whenever the script text differs from the one loaded.
    std::unique_ptr<QJSEngine> js;
    QString scriptLoaded;
    static QJSEngine* jsFor(void* ctx);
    QJSEngine* engine(const QString& script);
};

QJSEngine* TReportEngine::Impl::engine(const QString& script)
{
    // The script is wrapped in parentheses so that function source evaluates to the function
    // value. That value is stored as the global vaccoraPrintCell, which applyScript looks up.
    if (!js || scriptLoaded != script) {
        js = std::make_unique<QJSEngine>();
        const QJSValue fn =
            js->evaluate(QStringLiteral("(") + script + QStringLiteral(")"), QStringLiteral("print-cell script"));
        if (fn.isError()) throw EReportError(QStringLiteral("Print-cell script: %1").arg(fn.toString()));
        js->globalObject().setProperty(QStringLiteral("vaccoraPrintCell"), fn);
        scriptLoaded = script;
    }
    return js.get();
}

// Carries the Impl and the template's script through the void* callback handed to the tables.
struct TJsCtx {
    TReportEngine::Impl* impl;
    QString script;
};

QJSEngine* TReportEngine::Impl::jsFor(void* ctx)
{
    auto* c = static_cast<TJsCtx*>(ctx);
    return c->impl->engine(c->script);
}

TReportEngine::TReportEngine(TReportTemplate& tmpl) : Template(tmpl), d(std::make_unique<Impl>()) { }
TReportEngine::~TReportEngine() = default;

// Names match case-insensitively, and a dataset with an existing name replaces the earlier one.
void TReportEngine::AddDataset(TReportDataset* ds) { d->datasets[ds->Name.toLower()] = ds; }

// Unknown and disabled datasets both give null.
TReportDataset* TReportEngine::Dataset(const QString& name) const
{
    auto it = d->datasets.find(name.toLower());
    if (it == d->datasets.end() || !it->second->Enabled) return nullptr;
    return it->second;
}

namespace {

struct TPending {  // text objects waiting for [TotalPages#]
    int page, object;
    QString text;
};

// Used for a single Prepare call. It owns the output report, the cross-tables (by object name),
// the fitting adjustments and the pending page-total texts.
class TPreparer {
public:
    TPreparer(TReportEngine& e, TReportEngine::Impl& impl) : E(e), I(impl)
    {
        // The tables keep the address of m_ctx for their script callback, so they must not outlive
        // this preparer, which owns them.
        m_ctx = TJsCtx {&impl, e.Template.PrintCellScript};
    }
    TPreparedReport Run();

private:
    QString evaluate(const TTemplateObject& o, int pageNo, bool& needsTotal);
    void printObject(TPreparedPage& page, const TTemplateObject& o, double dx, double dy);
    void chartData(const TTemplateObject& o);
    TCrossTable& crossTable(const TTemplateObject& o, const TTemplateBand* band);
    double fitTable(const TTemplateObject& o, const TTemplateBand& band, double printableW);
    double textWidth(const QString& text, const TFontDef& f);

    // objects moved or set smaller by the fitting of a table: left shift, largest font size
    struct TAdjust {
        double Dx = 0;
        // 1e9 stands for no limit on the font size.
        double MaxPx = 1e9;
    };
    std::map<QString, TAdjust> m_adjust;
    std::map<QString, std::unique_ptr<QFontMetricsF>> m_metrics;

    TReportEngine& E;
    TReportEngine::Impl& I;
    TJsCtx m_ctx;
    TPreparedReport R;
    QVector<TPending> m_pending;
    // Objects with the same name share one table, built on first use.
    std::map<QString, std::unique_ptr<TCrossTable>> m_tables;
    // Taken once, so every page of one run prints the same date.
    QDate m_today = QDate::currentDate();
};

// Replaces each innermost [..] expression: Date, Page or Page#, TotalPages or TotalPages#, and
// otherwise dataset."field". Example: "Page [Page#] of [TotalPages#]" on page 3 gives "Page 3 of
// [TotalPages#]" and sets needsTotal. An unknown expression or dataset throws.
QString TPreparer::evaluate(const TTemplateObject& o, int pageNo, bool& needsTotal)
{
    static const QRegularExpression re(QStringLiteral("\\[([^\\[\\]]+)\\]"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(o.Text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += o.Text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString expr = m.captured(1).trimmed();
        if (expr.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0) {
            // Without a date format, "dd.mm.yyyy" is used, which maps to "dd.MM.yyyy".
            out += m_today.toString(qtDateFormat(o.DateFormat.isEmpty() ? QStringLiteral("dd.mm.yyyy") : o.DateFormat));
        } else if (expr.compare(QLatin1String("Page"), Qt::CaseInsensitive) == 0 ||
                   expr.compare(QLatin1String("Page#"), Qt::CaseInsensitive) == 0) {
            out += QString::number(pageNo);
        } else if (expr.compare(QLatin1String("TotalPages#"), Qt::CaseInsensitive) == 0 ||
                   expr.compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) == 0) {
            out += m.captured(0);  // filled in when the page count is known
            needsTotal = true;
        } else {
            // A word-character dataset name, a dot and a double-quoted field name.
            static const QRegularExpression field(QStringLiteral("^(\\w+)\\.\"([^\"]+)\"$"));
            const auto fm = field.match(expr);
            if (!fm.hasMatch()) throw EReportError(QStringLiteral("%1: unknown expression [%2]").arg(o.Name, expr));
            auto dsIt = I.datasets.find(fm.captured(1).toLower());
            if (dsIt == I.datasets.end())
                throw EReportError(QStringLiteral("%1: unknown dataset %2").arg(o.Name, fm.captured(1)));
            // Looked up directly rather than through Dataset, so an unknown name throws while a
            // disabled or empty dataset just prints nothing.
            TReportDataset* ds = dsIt->second->Enabled ? dsIt->second : nullptr;
            if (ds && ds->RecordCount() > 0) {
                const int f = ds->FieldIndex(fm.captured(2));
                if (f < 0)
                    throw EReportError(
                        QStringLiteral("%1: field %2 not found in %3").arg(o.Name, fm.captured(2), ds->Name));
                out += vaccoraPlainText(ds->ValueAt(0, f));  // the first record: nothing consumed yet
            }
        }
    }
    out += o.Text.mid(last);
    return out;
}

// Runs once per object name. For each series it reads every record of its dataset into label, x
// and value points. An unknown field on a query dataset gives index -1, whose values read as
// invalid: an empty label and a value of 0. A missing or disabled dataset gives no points.
void TPreparer::chartData(const TTemplateObject& o)
{
    if (R.Charts.contains(o.Name)) return;
    QJsonArray series;
    for (const QJsonValue& sv : o.Def.value("series").toArray()) {
        const QJsonObject s = sv.toObject();
        QJsonArray points;
        TReportDataset* ds = E.Dataset(s.value("dataset").toString());
        if (ds) {
            const int lf = ds->FieldIndex(s.value("label").toString());
            const int vf = ds->FieldIndex(s.value("value").toString());
            const bool numberX = s.value("x_kind").toString() == QLatin1String("number");
            const int xf = numberX ? ds->FieldIndex(s.value("x").toString()) : -1;
            const int n = ds->RecordCount();
            for (int r = 0; r < n; ++r) {
                const QString label = vaccoraPlainText(ds->ValueAt(r, lf));
                const QVariant v = ds->ValueAt(r, vf);
                // By default x is the record number counted from 1.
                double x = r + 1;
                if (numberX) {
                    const QVariant xv = ds->ValueAt(r, xf);
                    bool ok = true;
                    x = (xv.isValid() && !xv.isNull()) ? xv.toString().toDouble(&ok) : 0;
                    if (!ok) x = 0;
                }
                const double value = (v.isValid() && !v.isNull()) ? v.toDouble() : 0.0;  // NULL plotted as 0
                points.append(QJsonObject {{"label", label}, {"x", x}, {"value", value}});
            }
        }
        series.append(QJsonObject {{"title", s.value("title").toString()}, {"points", points}});
    }
    R.Charts.insert(o.Name, QJsonObject {{"definition", o.Def}, {"series", series}});
}

// Builds a table on the first request for the object name only, resolves its anchors in the given
// band, and records its Result at that moment.
TCrossTable& TPreparer::crossTable(const TTemplateObject& o, const TTemplateBand* band)
{
    auto& t = m_tables[o.Name];
    if (!t) {
        t = std::make_unique<TCrossTable>(o, E, &TReportEngine::Impl::jsFor, &m_ctx);
        TReportDataset* ds = E.Dataset(o.Def.value("dataset").toString());
        t->Build(ds);
        if (!t->AnchorNames.isEmpty() && band) {
            QVector<double> centres;
            // Every band object with an anchor's name adds a centre, and names that match nothing
            // add none, so the later rows move up in the anchor list.
            for (const QString& name : t->AnchorNames)
                for (const TTemplateObject& a : band->Objects)
                    if (a.Name == name) centres << a.Top + a.Height / 2;
            t->SetAnchors(centres);
        }
        R.Crosstabs.insert(o.Name, t->Result());
    }
    return *t;
}

double TPreparer::textWidth(const QString& text, const TFontDef& f)
{
    // Metrics are cached per font name, size and weight.
    const QString key =
        f.Name + QLatin1Char('/') + QString::number(f.Px) + (f.Bold ? QLatin1String("b") : QLatin1String(""));
    auto& fm = m_metrics[key];
    if (!fm) fm = std::make_unique<QFontMetricsF>(vaccoraReportFont(f));
    return fm->horizontalAdvance(text);
}

// A monthly table of up to "max_columns" columns is fitted to the page width
// instead of continuing on further pages: first the table moves left with
// its row labels, then its inner gaps narrow, its month headers break into
// two lines and its font gets smaller, down to "min_font_px". Returns the
// left shift of the table and its labels; a table that does not fit even
// then keeps its look and continues as before.
double TPreparer::fitTable(const TTemplateObject& o, const TTemplateBand& band, double printableW)
{
    const QJsonObject fit = o.Def.value("fit").toObject();
    TCrossTable* t = m_tables[o.Name].get();
    // No "fit" object, or more columns than "max_columns" (default 24), leaves the table as it is.
    if (fit.isEmpty() || t->Columns.size() > fit.value("max_columns").toInt(24)) return 0;
    // The left-most of the table and its anchor labels, floored at 0: how far the group can move
    // left.
    double groupLeft = o.Left;
    for (const TTemplateObject& a : band.Objects)
        if (t->AnchorNames.contains(a.Name)) groupLeft = std::min(groupLeft, a.Left);
    groupLeft = std::max(groupLeft, 0.0);
    double shift = 0;
    // The table fits if its overflow past the printable width is no more than the room to the
    // left. Example: left 50, labels at 20, printable 550: a width of 520 overflows by 20 and fits
    // with shift -20, while 540 overflows by 40 and does not fit.
    auto fits = [&] {
        const double over = o.Left + t->FullWidth() - printableW;
        if (over > groupLeft + 0.01) return false;
        shift = over > 0 ? -over : 0;
        return true;
    };
    auto adjustLabels = [&](double px) {
        for (const QString& a : t->AnchorNames) m_adjust[a] = TAdjust {shift, px};
    };
    // A table that fits untouched still moves its labels by the shift, with no font limit.
    if (fits()) {
        adjustLabels(1e9);
        return shift;
    }
    const double minPx = std::max(8.0, fit.value("min_font_px").toDouble(8)),
                 gap = fit.value("gap").toDouble(1);  // 8 px = 6 pt
    // The starting size is the cell style's font px, 11 if unset.
    const double px =
        o.Def.value("cell").toObject().value("style").toObject().value("font").toObject().value("px").toDouble(11);
    struct TStep {
        double px;
        bool breakHeaders;
    };
    // With px 11 and a minimum of 8, the steps are (11, no break), (11, break), (10), (9), (8).
    QVector<TStep> steps {{px, false}, {px, true}};
    for (double p = std::ceil(px) - 1; p >= minPx; p -= 1) steps.push_back({p, true});
    for (const TStep& st : steps) {
        // Narrow changes the table in place, so the steps build on each other; the gap is the same
        // at every step.
        t->Narrow(gap, st.px, st.breakHeaders);
        if (fits()) {
            adjustLabels(st.px);
            return shift;
        }
    }
    // no fit: rebuilt with the template's look
    m_tables.erase(o.Name);
    // Erasing first makes crossTable build a fresh table with the template's look and record its
    // Result again.
    crossTable(o, &band);
    return 0;
}

void TPreparer::printObject(TPreparedPage& page, const TTemplateObject& o, double dx, double dy)
{
    TPrintedObject p;
    p.Name = o.Name;
    p.Kind = o.Kind;
    p.Style = o.Style;
    // Labels moved by a fitted table follow its shift and take no larger font than the table.
    if (auto adj = m_adjust.find(o.Name); adj != m_adjust.end()) {
        dx += adj->second.Dx;
        p.Style.Font.Px = std::min(p.Style.Font.Px, adj->second.MaxPx);
    }
    p.Rect = QRectF(o.Left + dx, o.Top + dy, o.Width, o.Height);
    if (o.Kind == QLatin1String("text")) {
        bool needsTotal = false;
        // Text objects are evaluated with the output page number, not the template page.
        p.Text = evaluate(o, page.Page, needsTotal);
        // a one-line text wider than its box prints smaller (not below 6 pt); a
        // page total is measured once known, so it keeps its size
        if (!needsTotal && !p.Style.WordWrap && !p.Text.isEmpty() && !p.Text.contains(QLatin1Char('\n')))
            while (p.Style.Font.Px > 8 && textWidth(p.Text, p.Style.Font) + 2 * p.Style.GapX > o.Width + 0.01)
                p.Style.Font.Px = std::max(8.0, std::ceil(p.Style.Font.Px) - 1);
        // Records the index of the last pushed page and the index this object gets when pushed at
        // the end of this method.
        if (needsTotal) m_pending.push_back(TPending {(int)R.Pages.size() - 1, (int)page.Objects.size(), p.Text});
    } else if (o.Kind == QLatin1String("picture")) {
        p.Image = o.Image;
        p.KeepAspect = o.KeepAspect;
        // Each picture's bytes are loaded once per report under the image name; an empty resource
        // is an error.
        if (!R.Images.contains(o.Image)) {
            const QByteArray bytes = vaccoraReportResource(o.Image);
            if (bytes.isEmpty()) throw EReportError(QStringLiteral("%1: picture %2 not found").arg(o.Name, o.Image));
            R.Images.insert(o.Image, bytes);
        }
    } else if (o.Kind == QLatin1String("richtext")) {
        p.Html = o.Def.value("html").toString();
    } else if (o.Kind == QLatin1String("chart")) {
        // Chart data goes into R.Charts; the printed object itself carries only name, kind, style
        // and rectangle.
        chartData(o);
    } else {
        // Any other kind, a crosstab included, throws, so crosstab objects must be handled before
        // this call.
        throw EReportError(QStringLiteral("%1: unknown object kind %2").arg(o.Name, o.Kind));
    }
    page.Objects.push_back(p);
}

// For each template page: classify the bands, build the child chain, fit and split the band
// tables, place the summaries, split the page-level tables, then emit output pages. Afterwards the
// page totals are filled in.
TPreparedReport TPreparer::Run()
{
    TReportTemplate& T = E.Template;
    int pageNo = 0;
    for (const TTemplatePage& tp : T.Pages) {
        const double printableW = tp.PrintableWidth(), printableH = tp.PrintableHeight();
        const TTemplateBand* header = nullptr;
        const TTemplateBand* footer = nullptr;
        QVector<const TTemplateBand*> summaries;
        for (const auto& b : tp.Bands) {
            // When a page has several headers or footers, the last one wins.
            if (b.Type == QLatin1String("page_header"))
                header = &b;
            else if (b.Type == QLatin1String("page_footer"))
                footer = &b;
            else if (b.Type == QLatin1String("report_summary"))
                summaries << &b;
        }
        // child bands in the order they follow their parents
        QVector<const TTemplateBand*> chain;
        // Starting at the header, the first child whose Parent is the previous band is appended,
        // until none is left. Example: header H, A with parent H, B with parent A give [A, B].
        // Without a header there is no chain.
        if (header) {
            QString parent = header->Name;
            for (bool found = true; found;) {
                found = false;
                for (const auto& b : tp.Bands)
                    if (b.Type == QLatin1String("child") && b.Parent == parent) {
                        chain << &b;
                        parent = b.Name;
                        found = true;
                        break;
                    }
            }
        }
        // Footers sit at the bottom of the printable area.
        const double footerTop = footer ? printableH - footer->Height : printableH;

        // column blocks of cross-tables inside child bands
        int outputPages = 1;
        std::map<const TTemplateObject*, QVector<TCrossTable::TColBlock>> bandBlocks;
        for (const TTemplateBand* b : chain)
            for (const auto& o : b->Objects)
                if (o.Kind == QLatin1String("crosstab")) {
                    crossTable(o, b);
                    const double shift = fitTable(o, *b, printableW);
                    // A nonzero shift also moves the table itself, through the same adjustment map
                    // its labels use.
                    if (shift != 0) m_adjust[o.Name].Dx = shift;
                    // The width left for the table is measured from its shifted left edge.
                    bandBlocks[&o] = m_tables[o.Name]->ColumnBlocks(printableW - (o.Left + shift));
                    // Each column block of a band table needs its own output page.
                    outputPages = std::max(outputPages, (int)bandBlocks[&o].size());
                }

        // band positions of the first output page
        double y = 0;
        // Stretch bands grow to the bottom of their lowest object.
        auto bandHeight = [&](const TTemplateBand* b) {
            double h = b->Height;
            if (b->Stretch)
                for (const auto& o : b->Objects) h = std::max(h, o.Top + o.Height);
            return h;
        };
        const double headerHeight = header ? bandHeight(header) : 0;
        // On the first page the summaries stack after the header and the whole chain.
        y = headerHeight;
        for (const TTemplateBand* b : chain) y += bandHeight(b);
        QVector<double> summaryTops;
        for (const TTemplateBand* s : summaries) {
            summaryTops << y;
            y += s->Height;
        }

        // chunks of band-less cross-tables
        struct TChunk {
            TCrossTable* table;
            const TTemplateObject* obj;
            QVector<TCrossTable::TColBlock> cols;
            QVector<TCrossTable::TRowBlock> firstRows, nextRows;
        };
        QVector<TChunk> chunks;
        // Page-level crosstabs may span pages both across and down.
        for (const auto& o : tp.Objects) {
            if (o.Kind != QLatin1String("crosstab")) continue;
            TCrossTable& t = crossTable(o, nullptr);
            // On the first page the table ends at the footer, or at the highest summary object
            // lying below its top.
            double firstBottom = footerTop;
            for (int si = 0; si < summaries.size(); ++si)
                for (const auto& so : summaries[si]->Objects) {
                    const double top = summaryTops[si] + so.Top;
                    if (top > o.Top) firstBottom = std::min(firstBottom, top);
                }
            // Continuation pages start the table below the page header.
            const double nextTop = std::max(o.Top, headerHeight);
            // firstRows splits the rows for the first column block, whose first page is shorter;
            // nextRows splits them for every later column block.
            TChunk c {&t, &o, t.ColumnBlocks(printableW - o.Left),
                      t.RowBlocks(firstBottom - o.Top, footerTop - nextTop),
                      t.RowBlocks(footerTop - nextTop, footerTop - nextTop)};
            // Example: 3 column blocks, 2 first row blocks and 2 next row blocks give 2 + 2*2 = 6
            // pages.
            const int count = (int)c.firstRows.size() + (int)(c.cols.size() - 1) * (int)c.nextRows.size();
            outputPages = std::max(outputPages, count);
            chunks << c;
        }

        for (int k = 0; k < outputPages; ++k) {
            TPreparedPage page;
            page.Page = ++pageNo;
            page.TemplatePage = tp.Name;
            page.PaperWidthMm = tp.PaperWidthMm;
            page.PaperHeightMm = tp.PaperHeightMm;
            page.MarginLeftMm = tp.MarginLeftMm;
            page.MarginTopMm = tp.MarginTopMm;
            // Pushed before filling, so the page and object indices stored in m_pending point into
            // R.Pages.
            R.Pages.push_back(page);
            TPreparedPage& P = R.Pages.back();
            double by = 0;
            if (header) {
                for (const auto& o : header->Objects) {
                    // Crosstabs in the page header are never printed.
                    if (o.Kind == QLatin1String("crosstab")) continue;
                    printObject(P, o, 0, by);
                }
                by += headerHeight;
            }
            for (const TTemplateBand* b : chain) {
                bool hasTable = false, tableHere = false;
                for (const auto& o : b->Objects)
                    if (o.Kind == QLatin1String("crosstab")) {
                        hasTable = true;
                        if (k < bandBlocks[&o].size()) tableHere = true;
                    }
                if (k > 0 && (!hasTable || !tableHere))
                    continue;  // continuation pages carry only the tables' further columns
                for (const auto& o : b->Objects) {
                    if (o.Kind == QLatin1String("crosstab")) {
                        // A band table with fewer column blocks than this page prints nothing
                        // here.
                        if (k >= bandBlocks[&o].size()) continue;
                        TCrossTable& t = *m_tables[o.Name];
                        TPrintedObject p;
                        p.Name = o.Name;
                        p.Kind = o.Kind;
                        const auto& blk = bandBlocks[&o][k];
                        const auto adj = m_adjust.find(o.Name);
                        const double left = o.Left + (adj != m_adjust.end() ? adj->second.Dx : 0);
                        // A band table that is not anchored prints all its rows at once: RowBlocks
                        // with unlimited heights gives a single block.
                        p.Boxes = t.Anchored() ? t.AnchoredBoxes(left, o.Top, blk)
                                               : t.Boxes(left, o.Top, blk, t.RowBlocks(1e9, 1e9).front());
                        // The boxes are laid out in band coordinates and then moved down by the
                        // band's offset.
                        for (auto& bx : p.Boxes) bx.Rect.translate(0, by);
                        QRectF r;
                        for (const auto& bx : p.Boxes) r = r.united(bx.Rect);
                        // With no boxes the object gets a zero-size rectangle at its template
                        // position.
                        p.Rect = r.isNull() ? QRectF(o.Left, o.Top + by, 0, 0) : r;
                        P.Objects.push_back(p);
                    } else {
                        printObject(P, o, 0, by);
                    }
                }
                by += bandHeight(b);
            }
            // Summaries print only on the first output page of the template page.
            if (k == 0)
                for (int si = 0; si < summaries.size(); ++si)
                    for (const auto& o : summaries[si]->Objects) printObject(P, o, 0, summaryTops[si]);
            // Footers print on every output page.
            if (footer)
                for (const auto& o : footer->Objects) printObject(P, o, 0, footerTop);
            // Non-table page objects print only on the first output page.
            if (k == 0)
                for (const auto& o : tp.Objects)
                    if (o.Kind != QLatin1String("crosstab")) printObject(P, o, 0, 0);
            for (const TChunk& c : chunks) {
                // down, then across: every row block of a column block before the next column block
                int idx = k, colBlock = 0;
                // Pages first go through the row blocks of column block 0, then through nextRows
                // for each further column block. Example: 2 first and 2 next row blocks give, for
                // k=3, idx 1, column block 1, row block 1. With 3 column blocks, k=6 gives column
                // block 3 and nothing.
                const TCrossTable::TRowBlock* rb = nullptr;
                if (idx < c.firstRows.size()) {
                    rb = &c.firstRows[idx];
                } else {
                    idx -= (int)c.firstRows.size();
                    colBlock = 1 + idx / std::max(1, (int)c.nextRows.size());
                    if (colBlock < c.cols.size()) rb = &c.nextRows[idx % c.nextRows.size()];
                }
                if (!rb) continue;
                // Continuation pages start the chunk below the page header.
                const double top = k == 0 ? c.obj->Top : std::max(c.obj->Top, headerHeight);
                TPrintedObject p;
                p.Name = c.obj->Name;
                p.Kind = c.obj->Kind;
                p.Boxes = c.table->Boxes(c.obj->Left, top, c.cols[colBlock], *rb);
                QRectF r;
                for (const auto& bx : p.Boxes) r = r.united(bx.Rect);
                p.Rect = r.isNull() ? QRectF(c.obj->Left, top, 0, 0) : r;
                P.Objects.push_back(p);
            }
        }
    }
    // The total counts every output page of every template page.
    const QString total = QString::number(pageNo);
    for (const TPending& p : m_pending) {
        QString t = p.text;
        t.replace(QLatin1String("[TotalPages#]"), total);
        t.replace(QLatin1String("[TotalPages]"), total);
        R.Pages[p.page].Objects[p.object].Text = t;
    }
    return R;
}

}  // namespace

// Each call builds a new preparer, so tables, adjustments and pages are rebuilt, while the script
// engine in Impl is reused when the script is unchanged. EReportPrepareError passes through; any
// other std::exception is rethrown as one carrying its what() text.
TPreparedReport TReportEngine::Prepare()
{
    try {
        TPreparer p(*this, *d);
        return p.Run();
    } catch (const EReportPrepareError&) {
        throw;
    } catch (const std::exception& e) {
        throw EReportPrepareError(QString::fromUtf8(e.what()));
    }
}
