// Charts of a prepared report drawn with Qt Charts into the page.
#include "report/ReportRender.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QScatterSeries>
#include <QSet>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// Passes the definition's "font" object through vaccoraReportFont, with Arial 8 not bold as the
// fallback; this one font serves the axis titles, axis labels, value labels and legend.
QFont chartFont(const QJsonObject& def)
{
    return vaccoraReportFont(
        TFontDef::fromJson(def.value("font").toObject(), TFontDef {QStringLiteral("Arial"), 8, false}));
}

// "#,##0.##": thousands grouped, at most two decimals, system separators
QString barLabel(double v)
{
    // Formats with exactly two decimals in the system locale and then trims: in a locale with
    // comma grouping and a point, 1234.5 gives "1,234.50" and then "1,234.5", and 3 gives "3.00"
    // and then "3".
    const QLocale loc = QLocale::system();
    QString s = loc.toString(v, 'f', 2);
    const QString dp = loc.decimalPoint();
    // Zeros are trimmed only after a decimal point is found, so the zeros of an integer part such
    // as "100" stay.
    if (s.contains(dp)) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(dp)) s.chop(dp.size());
    }
    return s;
}

// Running minimum and maximum of the values meant for one value axis; any stays false until the
// first add, so an empty range can be told apart from one at zero.
struct TAxisRange {
    double min = 0, max = 0;
    bool any = false;
    void add(double v)
    {
        // The first value sets both ends, so the initial zeros never count as data: adding 5 and
        // then 9 gives 5..9, not 0..9.
        if (!any) min = max = v;
        min = std::min(min, v);
        max = std::max(max, v);
        any = true;
    }
};

// With no data the range is 0..1, and a numeric fixedMin replaces the lower end. A collapsed range
// (one value, or fixedMin at or above the maximum) widens by 1. applyNiceNumbers rounds the ends
// outward and can move the minimum, so the fixed minimum is set again afterwards.
void setupValueAxis(QValueAxis* axis, const TAxisRange& r, const QJsonValue& fixedMin)
{
    double lo = r.any ? r.min : 0, hi = r.any ? r.max : 1;
    if (fixedMin.isDouble()) lo = fixedMin.toDouble();
    if (hi <= lo) hi = lo + 1;
    axis->setRange(lo, hi);
    axis->applyNiceNumbers();
    if (fixedMin.isDouble()) axis->setMin(fixedMin.toDouble());
}

}  // namespace

// Paints one Charts entry ({"definition", "series"}) into target. Definition series i pairs with
// data series i by index. A Qt Charts scene the size of the target is rendered first; marks, value
// labels and the legend are then painted over it with the same painter. Throws EReportError unless
// the application is a QApplication, because QChart is a graphics widget.
void vaccoraPaintChart(QPainter& painter, const QRectF& target, const QJsonObject& entry)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw EReportError(QStringLiteral("Charts need a QApplication"));
    const QJsonObject def = entry.value("definition").toObject();
    const QJsonArray defSeries = def.value("series").toArray();
    const QJsonArray dataSeries = entry.value("series").toArray();
    const QFont font = chartFont(def);

    // The scene is on the stack and takes ownership of the chart; the chart owns the axes and
    // series added to it, so everything is freed on return.
    QGraphicsScene scene;
    auto* chart = new QChart;
    scene.addItem(chart);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    // ObjectBoundingMode makes 0..1 span the chart's own height, so the background runs from white
    // at the top to gradient_end at the bottom whatever the target size.
    QLinearGradient grad(0, 0, 0, 1);
    grad.setCoordinateMode(QGradient::ObjectBoundingMode);
    grad.setColorAt(0, Qt::white);
    grad.setColorAt(1, QColor(def.value("gradient_end").toString("#A6CAF0")));
    chart->setBackgroundBrush(grad);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setDropShadowEnabled(false);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setMargins(QMargins(4, 4, 4, 4));

    // A single series with numeric X makes the whole bottom axis numeric. Otherwise the category
    // labels come from the text series with the most points; a later series replaces them only if
    // it is strictly longer.
    bool numberX = false;
    int textCount = 0;
    QStringList textLabels;
    for (int i = 0; i < defSeries.size(); ++i) {
        const QJsonObject s = defSeries.at(i).toObject();
        const QJsonArray pts = dataSeries.at(i).toObject().value("points").toArray();
        if (s.value("x_kind").toString() == QLatin1String("number")) {
            numberX = true;
        } else if (pts.size() > textCount) {
            textCount = (int)pts.size();
            textLabels.clear();
            for (const QJsonValue& p : pts) textLabels << p.toObject().value("label").toString();
        }
    }

    // bottom axis: labels from the point labels
    auto* axisX = new QCategoryAxis;
    // Labels sit on the category values themselves, at x = i or at the numeric X, not between
    // boundaries.
    axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX->setTitleText(def.value("bottom_title").toString());
    axisX->setTitleFont(font);
    axisX->setLabelsFont(font);
    axisX->setGridLineVisible(false);
    axisX->setTruncateLabels(false);
    axisX->setLabelsColor(Qt::black);
    axisX->setTitleBrush(Qt::black);
    QStringList used;
    auto uniqueLabel = [&](QString l) {  // category labels must differ; a zero-width tail keeps them apart
        while (used.contains(l)) l += QChar(0x200B);
        used << l;
        return l;
    };
    double xLo = 0, xHi = 1;
    if (numberX) {
        // Each distinct X gets one label, taken from the first point across all series that has
        // it; QMap keeps the labels sorted by X.
        QMap<double, QString> labels;
        for (int i = 0; i < defSeries.size(); ++i)
            for (const QJsonValue& pv : dataSeries.at(i).toObject().value("points").toArray()) {
                const QJsonObject p = pv.toObject();
                const double x = p.value("x").toDouble();
                if (!labels.contains(x)) labels.insert(x, p.value("label").toString());
            }
        // With no points the axis spans 0..13. Otherwise it runs one unit past the floored lowest
        // X and the ceiled highest X: X values 1.5 and 12 give 0..13.
        if (labels.isEmpty()) {
            xLo = 0;
            xHi = 13;
        } else {
            xLo = std::floor(labels.firstKey()) - 1;
            xHi = std::ceil(labels.lastKey()) + 1;
        }
        for (auto it = labels.begin(); it != labels.end(); ++it) axisX->append(uniqueLabel(it.value()), it.key());
    } else {
        // Categories sit at 0..n-1 with half a slot on each side, so 5 labels give -0.5..4.5; with
        // no labels the axis still spans -0.5..0.5.
        xLo = -0.5;
        xHi = std::max(0, textCount) - 0.5;
        if (textCount == 0) xHi = 0.5;
        for (int i = 0; i < textLabels.size(); ++i) axisX->append(uniqueLabel(textLabels[i]), i);
    }
    {
        // labels that would run into each other stand upright
        const QFontMetricsF afm(font);
        double widest = 0;
        for (const QString& l : used) widest = std::max(widest, afm.horizontalAdvance(l));
        // Takes about 70% of the target width as the plot width and divides it by the axis span. A
        // 400-wide target with a span of 12 gives about 23.3 per slot, so any label wider than
        // about 19.3 turns upright.
        const double slotCount = std::max(1.0, xHi - xLo);
        const double slotWidth = target.width() * 0.7 / slotCount;
        if (widest + 4 > slotWidth) axisX->setLabelsAngle(-90);
    }
    axisX->setRange(xLo, xHi);
    // Makes the first category interval begin at xLo.
    axisX->setStartValue(xLo);
    chart->addAxis(axisX, Qt::AlignBottom);

    auto* axisY = new QValueAxis;
    axisY->setTitleText(def.value("left_title").toString());
    axisY->setTitleFont(font);
    axisY->setLabelsFont(font);
    axisY->setLabelsColor(Qt::black);
    axisY->setTitleBrush(Qt::black);
    axisY->setGridLineVisible(def.value("left_grid").toBool(true));
    // %.10g prints 2500 as "2500" and 0.1 as "0.1", without fixed trailing decimals.
    axisY->setLabelFormat(QStringLiteral("%.10g"));
    chart->addAxis(axisY, Qt::AlignLeft);
    QValueAxis* axisRight = nullptr;
    TAxisRange leftRange, rightRange;

    // Label positions are known only after the chart is laid out, so the data points are collected
    // here and painted after rendering.
    struct TValueLabel {
        QAbstractSeries* series;
        double x, v;
    };
    QVector<TValueLabel> valueLabels;
    QList<QAbstractSeries*> hideInLegend;
    QBarSeries* bars = nullptr;
    struct TMarks {
        QColor color;
        double size = 4;
        QVector<QPointF> points;
    };
    QVector<TMarks> marks;
    // an empty series on the two main axes maps values to positions
    auto* anchor = new QLineSeries;
    // The anchor has no points and no pen. Later, mapToPosition with it converts the mark values,
    // which belong to no chart series, into chart positions.
    anchor->setPen(Qt::NoPen);
    chart->addSeries(anchor);
    anchor->attachAxis(axisX);
    anchor->attachAxis(axisY);

    for (int i = 0; i < defSeries.size(); ++i) {
        const QJsonObject s = defSeries.at(i).toObject();
        const QJsonObject data = dataSeries.at(i).toObject();
        const QJsonArray pts = data.value("points").toArray();
        const QString kind = s.value("kind").toString();
        const QColor color(s.value("color").toString("#FF0000"));
        const bool isNumberX = s.value("x_kind").toString() == QLatin1String("number");
        const bool onRight = s.value("axis").toString() == QLatin1String("right");
        const QString title = data.value("title").toString();
        // Numeric series use each point's "x"; text series use the point's index, matching
        // category i.
        auto xOf = [&](const QJsonObject& p, int idx) { return isNumberX ? p.value("x").toDouble() : double(idx); };
        // Every text-X bar series becomes a set in one shared QBarSeries, so the sets stand side
        // by side in each category. That series is created with the first such series.
        if (kind == QLatin1String("bar") && !isNumberX) {
            if (!bars) {
                bars = new QBarSeries;
                bars->setBarWidth(0.7);
                chart->addSeries(bars);
            }
            auto* set = new QBarSet(title);
            set->setColor(color);
            set->setBorderColor(color.darker(130));
            for (int k = 0; k < pts.size(); ++k) {
                const double v = pts.at(k).toObject().value("value").toDouble();
                set->append(v);
                (onRight ? rightRange : leftRange).add(v);
            }
            bars->append(set);
            // The first bar set on the right axis creates a hidden right axis; its range is set
            // after the loop.
            if (onRight && !axisRight) {
                axisRight = new QValueAxis;
                axisRight->setVisible(false);
                chart->addAxis(axisRight, Qt::AlignRight);
            }
        } else if (kind == QLatin1String("bar")) {
            // bars at numeric X: outlines drawn as one path, value labels above
            auto* outline = new QLineSeries;
            outline->setName(title);
            QPen pen(color.isValid() ? color : QColor(Qt::black));
            pen.setWidthF(1);
            outline->setPen(pen);
            // Each bar is an open outline 0.6 units wide centred on X, and consecutive bars are
            // joined along the baseline. For x = 3 and v = 10 the points are (2.7,0), (2.7,10),
            // (3.3,10), (3.3,0).
            const double half = 0.3;
            for (int k = 0; k < pts.size(); ++k) {
                const QJsonObject p = pts.at(k).toObject();
                const double x = xOf(p, k), v = p.value("value").toDouble();
                outline->append(x - half, 0);
                outline->append(x - half, v);
                outline->append(x + half, v);
                outline->append(x + half, 0);
                leftRange.add(v);
                if (s.value("value_labels").toBool()) valueLabels << TValueLabel {outline, x, v};
            }
            chart->addSeries(outline);
            outline->attachAxis(axisX);
            outline->attachAxis(axisY);
            continue;
        } else if (kind == QLatin1String("points")) {
            // thousands of marks: drawn directly after the chart (a scatter series item per mark is slow)
            TMarks m;
            m.color = color;
            // The marker size becomes the width of the round pen, so it is the dot's diameter.
            m.size = s.value("marker_size").toDouble(4);
            for (int k = 0; k < pts.size(); ++k) {
                const QJsonObject p = pts.at(k).toObject();
                m.points << QPointF(xOf(p, k), p.value("value").toDouble());
                leftRange.add(p.value("value").toDouble());
            }
            marks << m;
            continue;
        } else {
            // Any other kind, including "line" or none at all, becomes a line series with a pen
            // width that defaults to 2.
            auto* line = new QLineSeries;
            line->setName(title);
            QPen pen(color);
            pen.setWidthF(s.value("width").toDouble(2));
            line->setPen(pen);
            for (int k = 0; k < pts.size(); ++k) {
                const QJsonObject p = pts.at(k).toObject();
                line->append(xOf(p, k), p.value("value").toDouble());
                leftRange.add(p.value("value").toDouble());
            }
            chart->addSeries(line);
            line->attachAxis(axisX);
            line->attachAxis(axisY);
            continue;
        }
        if (s.value("value_labels").toBool())
            for (int k = 0; k < pts.size(); ++k)
                valueLabels << TValueLabel {nullptr, double(k), pts.at(k).toObject().value("value").toDouble()};
    }
    // Bars are attached after the loop, once it is known whether any set asked for the right axis;
    // if one did, the whole bar group uses that axis.
    if (bars) {
        bars->attachAxis(axisX);
        if (axisRight)
            bars->attachAxis(axisRight);
        else
            bars->attachAxis(axisY);
    }
    // The left range holds the values of lines, marks and numeric-X bars, plus the bar sets that
    // were not put on the right axis.
    setupValueAxis(axisY, leftRange, def.value("left_min"));
    if (axisRight) {
        // The right axis always includes zero and adds 15% headroom: a maximum of 200 gives
        // 0..230, and with no positive value the axis spans 0..1.
        TAxisRange r = rightRange;
        r.add(0);
        axisRight->setRange(0, r.max > 0 ? r.max * 1.15 : 1);
    }

    // the legend is drawn here (Qt's legend elides long titles): one entry per series
    const QString legend = def.value("legend").toString("right");
    chart->legend()->hide();
    struct TEntry {
        QString title;
        QColor color;
        bool line;
        double width;
    };
    QVector<TEntry> entries;
    // "none" yields no entries. Only kind "line" gets a line sample; every other kind gets a
    // filled square. The colour here defaults to black, unlike the red default used when drawing
    // the series.
    if (legend != QLatin1String("none"))
        for (int i = 0; i < defSeries.size(); ++i) {
            const QJsonObject s = defSeries.at(i).toObject();
            const QString k = s.value("kind").toString();
            entries << TEntry {dataSeries.at(i).toObject().value("title").toString(),
                               QColor(s.value("color").toString("#000000")), k == QLatin1String("line"), 0};
        }
    const QFontMetricsF lfm(font);
    const double lineH = lfm.height() + 3, mark = 12;
    double legendW = 0, legendH = 0;
    QVector<QPointF> entryPos;
    // Entry width is the 12-unit sample, a 4-unit gap and the width of the text.
    for (TEntry& e : entries) e.width = mark + 4 + lfm.horizontalAdvance(e.title);
    // A bottom legend flows left to right with 10 units between entries and wraps when the next
    // entry would pass the target width less 8. An entry that starts a row stays there even if it
    // is too wide. The bottom margin grows by the legend height.
    if (!entries.isEmpty() && legend == QLatin1String("bottom")) {
        double x = 0, y = 0;
        const double avail = target.width() - 8;
        for (const TEntry& e : entries) {
            if (x > 0 && x + e.width > avail) {
                x = 0;
                y += lineH;
            }
            entryPos << QPointF(x, y);
            x += e.width + 10;
            legendW = std::max(legendW, x - 10);
        }
        legendH = y + lineH;
        chart->setMargins(QMargins(4, 4, 4, 4 + (int)std::ceil(legendH)));
    } else if (!entries.isEmpty()) {
        // Any other setting, including "right" or an unknown value, stacks the entries in one
        // column and widens the right margin by the widest entry plus 4.
        for (int i = 0; i < entries.size(); ++i) {
            entryPos << QPointF(0, i * lineH);
            legendW = std::max(legendW, entries[i].width);
        }
        legendH = entries.size() * lineH;
        chart->setMargins(QMargins(4, 4, 8 + (int)std::ceil(legendW), 4));
    }

    // Geometry is in target-local units from 0,0. Activating the layout and processing events
    // gives the chart its plot area before rendering and before mapToPosition is called.
    chart->setGeometry(QRectF(0, 0, target.width(), target.height()));
    chart->layout()->activate();
    QCoreApplication::processEvents();
    scene.setSceneRect(0, 0, target.width(), target.height());

    painter.save();
    // Renders the whole scene stretched onto target, so a chart position plus target.topLeft is a
    // page position; all the drawing below relies on this.
    scene.render(&painter, target, QRectF(0, 0, target.width(), target.height()), Qt::IgnoreAspectRatio);
    // values above the bars
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF fm(font);
    const QRectF plot = chart->plotArea();
    painter.setClipRect(target);
    if (!marks.isEmpty()) {
        painter.save();
        // Marks are clipped to the plot area, so points outside the axis ranges disappear.
        painter.setClipRect(plot.translated(target.topLeft()));
        // A mark is a round dot: a point drawn with a round pen as wide as the
        // mark (in a PDF a few bytes each, not a curved path). Records with the
        // same month and SB share one dot: each position (to an eighth of a
        // unit) is drawn once.
        QSet<quint64> drawn;
        QVector<QPointF> dots;
        for (const TMarks& m : marks) {
            drawn.clear();
            dots.clear();
            for (const QPointF& v : m.points) {
                const QPointF c = chart->mapToPosition(v, anchor) + target.topLeft();
                // Packs x into the high 32 bits and y into the low, each rounded to eighths: x
                // positions 10.0 and 10.06 both give 80 and share a key. The set is cleared for
                // each marks group, so duplicates are merged only within one series.
                const quint64 key =
                    (quint64(quint32(qint32(std::lround(c.x() * 8)))) << 32) | quint32(qint32(std::lround(c.y() * 8)));
                if (drawn.contains(key)) continue;
                drawn.insert(key);
                dots << c;
            }
            painter.setPen(QPen(m.color, m.size, Qt::SolidLine, Qt::RoundCap));
            painter.drawPoints(dots.constData(), (int)dots.size());
        }
        painter.restore();
    }
    // Centres the text on the point's X and puts its baseline 2 units above the value, but never
    // above the top edge of the plot.
    auto drawLabel = [&](QPointF pos, double v) {
        const QString text = barLabel(v);
        const double w = fm.horizontalAdvance(text);
        QPointF at(target.left() + pos.x() - w / 2, target.top() + std::max(plot.top(), pos.y() - 2));
        painter.drawText(at, text);
    };
    for (const TValueLabel& l : valueLabels) {
        if (l.series) {
            drawLabel(chart->mapToPosition(QPointF(l.x, l.v), l.series), l.v);
        }
    }
    if (bars) {
        // grouped bars: each set takes its share of the bar width around the category
        const int sets = bars->count();
        int setIndex = 0;
        for (int i = 0; i < defSeries.size(); ++i) {
            const QJsonObject s = defSeries.at(i).toObject();
            if (s.value("kind").toString() != QLatin1String("bar") ||
                s.value("x_kind").toString() == QLatin1String("number"))
                continue;
            const QJsonArray pts = dataSeries.at(i).toObject().value("points").toArray();
            if (s.value("value_labels").toBool()) {
                const double width = bars->barWidth() / sets;
                for (int k = 0; k < pts.size(); ++k) {
                    const double v = pts.at(k).toObject().value("value").toDouble();
                    // setIndex counts only text-X bar series, in the order their sets were
                    // appended. With a bar width of 0.7 and two sets, each set is 0.35 wide, so
                    // set 1 in category 3 is centred at 3 - 0.35 + 0.35 * 1.5 = 3.175.
                    const double x = k - bars->barWidth() / 2 + width * (setIndex + 0.5);
                    drawLabel(chart->mapToPosition(QPointF(x, v), bars), v);
                }
            }
            ++setIndex;
        }
    }
    // legend entries
    painter.setClipping(false);
    QPointF origin;
    // A bottom legend is centred horizontally, 2 units above the target bottom. Otherwise the
    // legend sits 4 units in from the right edge, centred vertically on the plot area.
    if (legend == QLatin1String("bottom"))
        origin = QPointF(target.left() + (target.width() - legendW) / 2, target.bottom() - legendH - 2);
    else
        origin = QPointF(target.right() - legendW - 4, target.top() + plot.top() + (plot.height() - legendH) / 2);
    for (int i = 0; i < entries.size(); ++i) {
        const TEntry& e = entries[i];
        const QPointF p = origin + entryPos[i];
        const double cy = p.y() + lineH / 2;
        // A line sample is 12 units long; a square is 8 by 8, centred in the same 12-unit slot,
        // and the text follows 4 units after.
        if (e.line) {
            painter.setPen(QPen(e.color, 2));
            painter.drawLine(QPointF(p.x(), cy), QPointF(p.x() + mark, cy));
        } else {
            painter.setPen(QPen(Qt::black, 0.5));
            painter.setBrush(e.color);
            painter.drawRect(QRectF(p.x() + 2, cy - 4, 8, 8));
        }
        painter.setPen(Qt::black);
        painter.drawText(QPointF(p.x() + mark + 4, cy + lfm.ascent() / 2 - 1), e.title);
    }
    // Undoes the clip, font, pen and brush changes, so the caller's painter state is kept.
    painter.restore();
}
