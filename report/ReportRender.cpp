/*
 * Renders prepared report pages onto any QPainter, whether the preview printer, a real printer or
 * a PDF writer, working in template units of 1/96 inch scaled by the device resolution divided by
 * 96. renderPage dispatches each printed object by kind; text boxes and cross tables go through
 * TBoxPainter, which caches fonts, colours and laid-out one-line texts and sends those texts out
 * as batched glyph runs. vaccoraWritePdf and vaccoraPrintReport create one TBoxPainter for the
 * whole document so the caches carry across pages, while vaccoraRenderPage builds a fresh one for
 * each call.
 */
#include "report/ReportRender.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <deque>

namespace {

// Paints text boxes with what repeats cached: fonts, colours and the glyph
// runs of one-line texts (laid out once, drawn without shaping again).
// Within one group of boxes the backgrounds go first, then the frame lines
// (one path per colour), then the texts.
class TBoxPainter {
public:
    // Only a reference is kept, so the painter must outlive this object; line layouts are cached
    // for the painter's device.
    explicit TBoxPainter(QPainter& p) : m_p(p) { }

    // Groups fills and frames by colour string so each colour costs one drawRects call; fills go
    // down before frames and frames before texts, so lines stay visible over backgrounds, and the
    // order between colours follows hash iteration rather than box order. Batched one-line texts
    // only reach the page at the closing flushTexts.
    void draw(const TPrintedBox* boxes, qsizetype n)
    {
        QHash<QString, QVector<QRectF>> fills, frames;
        for (qsizetype i = 0; i < n; ++i) {
            const TPrintedBox& b = boxes[i];
            if (!b.Style->Background.isEmpty()) fills[b.Style->Background].push_back(b.Rect);
            if (b.Style->Frame) frames[b.Style->FrameColor].push_back(b.Rect);
        }
        m_p.setPen(Qt::NoPen);
        for (auto it = fills.cbegin(); it != fills.cend(); ++it) {
            m_p.setBrush(color(it.key()));
            m_p.drawRects(it.value().constData(), (int)it.value().size());
        }
        m_p.setBrush(Qt::NoBrush);
        for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
            QPen pen(color(it.key()));
            // 0.75 template units is 0.75/96 inch, about 0.2 mm, at any device scale.
            pen.setWidthF(0.75);
            m_p.setPen(pen);
            m_p.drawRects(it.value().constData(), (int)it.value().size());
        }
        for (qsizetype i = 0; i < n; ++i) text(boxes[i].Rect, boxes[i].Text, *boxes[i].Style);
        flushTexts();
    }

    // Texts with line breaks, word wrap or justification are drawn at once with
    // QPainter::drawText; other texts use a cached single-line layout and are only queued for
    // flushTexts, which means batching happens only when a style turns WordWrap off, since it
    // defaults to on.
    void text(const QRectF& r, const QString& text, const TTextStyle& s)
    {
        if (text.isEmpty()) return;
        // The gaps inset all four sides: a 100-unit-wide box with GapX 2 leaves 96 units for the
        // text.
        const QRectF inner = r.adjusted(s.GapX, s.GapY, -s.GapX, -s.GapY);
        TFont& f = font(s.Font);
        if (text.contains(QLatin1Char('\n')) || s.WordWrap || s.HAlign == QLatin1String("justify")) {
            m_p.setPen(color(s.Color));
            m_p.setFont(f.Font);
            m_p.drawText(inner, alignFlags(s), text);
            return;
        }
        const TLine& line = laidOut(text, f);
        // Alignment is computed from the cached line size: in a 96-unit inner width a 40-unit line
        // centred starts 28 units in, and right-aligned starts 56 units in.
        double x = inner.left(), y = inner.top();
        if (s.HAlign == QLatin1String("center"))
            x += (inner.width() - line.Width) / 2;
        else if (s.HAlign == QLatin1String("right"))
            x += inner.width() - line.Width;
        if (s.VAlign == QLatin1String("center"))
            y += (inner.height() - line.Height) / 2;
        else if (s.VAlign == QLatin1String("bottom"))
            y += inner.height() - line.Height;
        // one-line texts of one font and colour go out together as one glyph run
        for (const TRun& run : line.Runs) {
            // Glyphs join the batch of the same raw font and colour, with positions moved into
            // page coordinates so the whole batch can later be drawn at the origin.
            TBatch& b = batch(run.RawFont, s.Color);
            b.Glyphs += run.Glyphs;
            for (const QPointF& pos : run.Positions) b.Positions << pos + QPointF(x, y);
        }
    }

    // Each non-empty batch becomes one QGlyphRun drawn at (0, 0) because its positions are already
    // absolute; the pen, not the brush, colours the glyphs. Batches are emptied but kept, so later
    // draws reuse them.
    void flushTexts()
    {
        for (TBatch& b : m_batches) {
            if (b.Glyphs.isEmpty()) continue;
            QGlyphRun run;
            run.setRawFont(m_rawFonts[b.RawFont]);
            run.setGlyphIndexes(b.Glyphs);
            run.setPositions(b.Positions);
            m_p.setPen(color(b.Color));
            m_p.drawGlyphRun(QPointF(0, 0), run);
            b.Glyphs.clear();
            b.Positions.clear();
        }
    }

    // Any unrecognised alignment value falls back to left and top.
    static int alignFlags(const TTextStyle& s)
    {
        int f = 0;
        if (s.HAlign == QLatin1String("center"))
            f |= Qt::AlignHCenter;
        else if (s.HAlign == QLatin1String("right"))
            f |= Qt::AlignRight;
        else if (s.HAlign == QLatin1String("justify"))
            f |= Qt::AlignJustify;
        else
            f |= Qt::AlignLeft;
        if (s.VAlign == QLatin1String("center"))
            f |= Qt::AlignVCenter;
        else if (s.VAlign == QLatin1String("bottom"))
            f |= Qt::AlignBottom;
        else
            f |= Qt::AlignTop;
        if (s.WordWrap) f |= Qt::TextWordWrap;
        return f;
    }

    // One glyph run of a laid-out line, with positions relative to the line's top-left corner.
    struct TRun {
        int RawFont;  // index into m_rawFonts
        QList<quint32> Glyphs;
        QList<QPointF> Positions;
    };
    struct TLine {
        QList<TRun> Runs;
        double Width = 0, Height = 0;
    };
    // a report font with the one-line texts laid out in it
    struct TFont {
        TFontDef Def;
        QFont Font;
        QHash<QString, TLine> Lines;
    };

    // Fonts are matched on size, weight and name by linear search; a std::deque keeps the returned
    // references valid when later fonts are appended.
    TFont& font(const TFontDef& d)
    {
        for (TFont& f : m_fonts)
            if (f.Def.Px == d.Px && f.Def.Bold == d.Bold && f.Def.Name == d.Name) return f;
        m_fonts.push_back(TFont {d, vaccoraReportFont(d), {}});
        return m_fonts.back();
    }

    // Each colour name is parsed once; a name QColor cannot parse gives an invalid colour.
    const QColor& color(const QString& name)
    {
        auto it = m_colors.find(name);
        if (it == m_colors.end()) it = m_colors.insert(name, QColor(name));
        return *it;
    }

private:
    struct TBatch {
        int RawFont;
        QString Color;
        QList<quint32> Glyphs;
        QList<QPointF> Positions;
    };

    // Batches are found by linear search on raw font and colour name; the deque keeps earlier
    // references valid when a new batch is appended.
    TBatch& batch(int rawFont, const QString& colorName)
    {
        for (TBatch& b : m_batches)
            if (b.RawFont == rawFont && b.Color == colorName) return b;
        m_batches.push_back(TBatch {rawFont, colorName, {}, {}});
        return m_batches.back();
    }

    // TRun stores an index instead of the font itself; equal raw fonts share one slot through the
    // equality test.
    int rawFontIndex(const QRawFont& f)
    {
        for (int i = 0; i < (int)m_rawFonts.size(); ++i)
            if (m_rawFonts[i] == f) return i;
        m_rawFonts.push_back(f);
        return (int)m_rawFonts.size() - 1;
    }

    // The line is given a width of 1e6 so the text never wraps, and leading is left out so Height
    // covers the glyphs only; the result is cached in the font's Lines and the stored copy is
    // returned.
    const TLine& laidOut(const QString& text, TFont& f)
    {
        auto it = f.Lines.constFind(text);
        if (it != f.Lines.constEnd()) return *it;
        QTextLayout layout(text, f.Font, m_p.device());
        layout.beginLayout();
        QTextLine l = layout.createLine();
        l.setLeadingIncluded(false);
        l.setLineWidth(1e6);
        l.setPosition(QPointF(0, 0));
        layout.endLayout();
        TLine line;
        line.Width = l.naturalTextWidth();
        line.Height = l.height();
        for (const QGlyphRun& g : layout.glyphRuns())
            line.Runs.push_back(TRun {rawFontIndex(g.rawFont()), g.glyphIndexes(), g.positions()});
        return *f.Lines.insert(text, line);
    }

    // m_fonts and m_batches are deques because references into them are handed out and must
    // survive later push_back calls.
    QPainter& m_p;
    std::deque<TFont> m_fonts;
    QHash<QString, QColor> m_colors;
    std::vector<QRawFont> m_rawFonts;
    std::deque<TBatch> m_batches;
};

}  // namespace

// Forward declaration so vaccoraRenderPage, defined first, can share renderPage with the
// multi-page writers.
static void renderPage(QPainter& p, TBoxPainter& bp, const TPreparedReport& report, int index, double unitScale);

// A new TBoxPainter per call means nothing cached is reused between pages drawn through this entry
// point.
void vaccoraRenderPage(QPainter& p, const TPreparedReport& report, int index, double unitScale)
{
    TBoxPainter bp(p);
    renderPage(p, bp, report, index, unitScale);
}

// An index out of range draws nothing. The scale maps template units to device pixels, for example
// 6.25 on a 600 dpi printer; the paper is filled white before the margin translation, so object
// rectangles are relative to the printable area, and save/restore returns the caller's painter
// state unchanged.
static void renderPage(QPainter& p, TBoxPainter& bp, const TPreparedReport& report, int index, double unitScale)
{
    if (index < 0 || index >= report.Pages.size()) return;
    const TPreparedPage& page = report.Pages[index];
    p.save();
    p.scale(unitScale, unitScale);
    p.fillRect(QRectF(0, 0, page.PaperWidthMm * kUnitsPerMm, page.PaperHeightMm * kUnitsPerMm), Qt::white);
    p.translate(page.MarginLeftMm * kUnitsPerMm, page.MarginTopMm * kUnitsPerMm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const TPrintedObject& o : page.Objects) {
        if (o.Kind == QLatin1String("text")) {
            // A single text object is drawn as a one-box group, with its style copied into a
            // shared pointer because the box holds its style by pointer; its text is flushed
            // before the next object.
            const TPrintedBox b {o.Rect, o.Text, std::make_shared<const TTextStyle>(o.Style)};
            bp.draw(&b, 1);
        } else if (o.Kind == QLatin1String("crosstab")) {
            // Every cell of a cross table is one group, so all its backgrounds are painted before
            // any of its frame lines.
            bp.draw(o.Boxes.constData(), o.Boxes.size());
        } else if (o.Kind == QLatin1String("picture")) {
            // The image bytes are looked up by name in the report; missing or undecodable data
            // skips the object without an error.
            QImage img;
            img.loadFromData(report.Images.value(o.Image));
            if (img.isNull()) continue;
            QRectF target = o.Rect;
            if (o.KeepAspect) {
                // Keeping the aspect ratio fits and centres the image: a 200 by 100 image in a 100
                // by 100 rect is drawn 100 by 50, starting 25 units below the rect's top.
                const QSizeF s = QSizeF(img.size()).scaled(o.Rect.size(), Qt::KeepAspectRatio);
                target = QRectF(o.Rect.left() + (o.Rect.width() - s.width()) / 2,
                                o.Rect.top() + (o.Rect.height() - s.height()) / 2, s.width(), s.height());
            }
            p.drawImage(target, img);
        } else if (o.Kind == QLatin1String("richtext")) {
            // Rich text uses the style's font as default, is laid out to the inner width, drawn in
            // black as the default text colour and clipped to the inner rectangle so overflow is
            // cut off.
            QTextDocument doc;
            doc.setDocumentMargin(0);
            doc.setDefaultFont(bp.font(o.Style.Font).Font);
            doc.setHtml(o.Html);
            const QRectF inner = o.Rect.adjusted(o.Style.GapX, o.Style.GapY, -o.Style.GapX, -o.Style.GapY);
            doc.setTextWidth(inner.width());
            p.save();
            p.translate(inner.topLeft());
            QAbstractTextDocumentLayout::PaintContext ctx;
            ctx.clip = QRectF(0, 0, inner.width(), inner.height());
            ctx.palette.setColor(QPalette::Text, Qt::black);
            p.setClipRect(ctx.clip);
            doc.documentLayout()->draw(&p, ctx);
            p.restore();
        } else if (o.Kind == QLatin1String("chart")) {
            vaccoraPaintChart(p, o.Rect, report.Charts.value(o.Name).toObject());
        }
    }
    p.restore();
}

// The first page always uses the A4 layout set here; each later page gets its own paper size just
// before newPage. At 1200 dpi the render scale is 1200/96 = 12.5. After the painter ends, the file
// must exist and be non-empty, otherwise the same error is thrown.
void vaccoraWritePdf(const TPreparedReport& report, const QString& fileName)
{
    QPdfWriter writer(fileName);
    if (!writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0))))
        throw EReportError(QStringLiteral("Cannot set up the PDF page"));
    const int dpi = 1200;
    writer.setResolution(dpi);
    writer.setCreator(QStringLiteral("Vaccora 1.0"));
    writer.setTitle(QStringLiteral("Report"));
    QPainter painter;
    if (!painter.begin(&writer)) throw EReportError(QStringLiteral("Cannot write %1").arg(fileName));
    TBoxPainter bp(painter);
    for (int i = 0; i < report.Pages.size(); ++i) {
        const TPreparedPage& pg = report.Pages[i];
        if (i > 0) {
            writer.setPageSize(QPageSize(QSizeF(pg.PaperWidthMm, pg.PaperHeightMm), QPageSize::Millimeter));
            writer.newPage();
        }
        renderPage(painter, bp, report, i, dpi / 96.0);
    }
    if (!painter.end()) throw EReportError(QStringLiteral("Cannot write %1").arg(fileName));
    QFile check(fileName);
    if (!check.exists() || check.size() == 0) throw EReportError(QStringLiteral("Cannot write %1").arg(fileName));
}

// A printer page range is 1-based and turned into indexes clamped to the last page: pages 2 to 5
// of a 3-page report print indexes 1 and 2; a fromPage of 0 prints every page, and a range
// starting past the end prints none. The scale follows the printer resolution, for example 1200/96
// = 12.5.
void vaccoraPrintReport(const TPreparedReport& report, QPrinter& printer)
{
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer)) throw EReportError(QStringLiteral("Cannot start printing"));
    int first = 0, last = (int)report.Pages.size() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = std::min(last, printer.toPage() - 1);
    }
    const double scale = printer.resolution() / 96.0;
    TBoxPainter bp(painter);
    for (int i = first; i <= last; ++i) {
        if (i > first) printer.newPage();
        renderPage(painter, bp, report, i, scale);
    }
    painter.end();
}
