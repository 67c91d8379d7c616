/*
 * Turns a JSON report template into TReportTemplate with its pages, bands and objects, and answers
 * name lookups on the result. Text styles layer their values: an object starts from defaults or
 * from a named entry in the shared "styles" table, and its own "style" keys then override only the
 * fields they name, through the fromJson overloads that take a base. Templates and images are read
 * from the compiled-in ":/report/" resources once these have been registered. vaccoraReportFont
 * turns a font definition into a QFont, mapping Arial names to Liberation faces.
 */
#include "report/ReportTemplate.h"

#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

// Registers the compiled-in report resource once, so the ":/report/..." paths used by load and
// vaccoraReportResource can be opened.
static void initReportResources()
{
    static bool done = false;
    if (!done) {
        done = true;
        Q_INIT_RESOURCE(report);
    }
}

QJsonObject TFontDef::toJson() const { return QJsonObject {{"name", Name}, {"px", Px}, {"bold", Bold}}; }

// Only the keys present override the base: {"bold": true} on the default Arial 11 gives Arial 11
// bold.
TFontDef TFontDef::fromJson(const QJsonObject& o, const TFontDef& base)
{
    TFontDef f = base;
    if (o.contains("name")) f.Name = o.value("name").toString();
    if (o.contains("px")) f.Px = o.value("px").toDouble();
    if (o.contains("bold")) f.Bold = o.value("bold").toBool();
    return f;
}

// The one-argument overloads merge onto the struct's built-in defaults.
TFontDef TFontDef::fromJson(const QJsonObject& o) { return fromJson(o, TFontDef()); }
TTextStyle TTextStyle::fromJson(const QJsonObject& o) { return fromJson(o, TTextStyle()); }

// Background is written only when set, so a transparent style reads back transparent; the "gap"
// shorthand is never written, only gap_x and gap_y.
QJsonObject TTextStyle::toJson() const
{
    QJsonObject o {{"font", Font.toJson()}, {"color", Color}, {"halign", HAlign},
                   {"valign", VAlign},      {"frame", Frame}, {"frame_color", FrameColor},
                   {"gap_x", GapX},         {"gap_y", GapY},  {"word_wrap", WordWrap}};
    if (!Background.isEmpty()) o.insert("background", Background);
    return o;
}

TTextStyle TTextStyle::fromJson(const QJsonObject& o, const TTextStyle& base)
{
    TTextStyle s = base;
    // A nested font merges onto the base font, so {"font": {"px": 9}} keeps the base name and
    // weight.
    if (o.contains("font")) s.Font = TFontDef::fromJson(o.value("font").toObject(), base.Font);
    if (o.contains("color")) s.Color = o.value("color").toString();
    if (o.contains("background")) s.Background = o.value("background").toString();
    if (o.contains("halign")) s.HAlign = o.value("halign").toString();
    if (o.contains("valign")) s.VAlign = o.value("valign").toString();
    if (o.contains("frame")) s.Frame = o.value("frame").toBool();
    if (o.contains("frame_color")) s.FrameColor = o.value("frame_color").toString();
    if (o.contains("gap_x")) s.GapX = o.value("gap_x").toDouble();
    if (o.contains("gap_y")) s.GapY = o.value("gap_y").toDouble();
    // "gap" is applied after gap_x and gap_y and so wins: {"gap_x": 4, "gap": 1} leaves both gaps
    // at 1.
    if (o.contains("gap")) s.GapX = s.GapY = o.value("gap").toDouble();
    if (o.contains("word_wrap")) s.WordWrap = o.value("word_wrap").toBool();
    return s;
}

// For A4, 210 × 3.77953 = 793.70, which rounds to 794.
double TTemplatePage::Width() const { return std::round(PaperWidthMm * kUnitsPerMm); }

// "rect" holds left, top, width and height in that order, and missing entries read as 0; a
// style_ref naming no entry in the styles table yields an empty object, so the defaults apply.
static TTemplateObject objectFromJson(const QJsonObject& o, const QJsonObject& styles)
{
    TTemplateObject t;
    t.Name = o.value("name").toString();
    t.Kind = o.value("kind").toString();
    const QJsonArray r = o.value("rect").toArray();
    t.Left = r.at(0).toDouble();
    t.Top = r.at(1).toDouble();
    t.Width = r.at(2).toDouble();
    t.Height = r.at(3).toDouble();
    t.Text = o.value("text").toString();
    t.DateFormat = o.value("date_format").toString();
    TTextStyle base;
    if (o.contains("style_ref")) base = TTextStyle::fromJson(styles.value(o.value("style_ref").toString()).toObject());
    t.Style = TTextStyle::fromJson(o.value("style").toObject(), base);
    t.Image = o.value("image").toString();
    t.KeepAspect = o.value("keep_aspect").toBool();
    t.Def = o.value("definition").toObject();
    return t;
}

// paper_mm is used only with exactly two values and margins_mm only with exactly four; otherwise
// the page keeps A4 with 10 mm margins.
TReportTemplate TReportTemplate::fromJson(const QJsonObject& root)
{
    TReportTemplate t;
    t.Settings = root.value("settings").toObject();
    t.PrintCellScript = root.value("print_cell_script").toString();
    const QJsonObject styles = root.value("styles").toObject();
    for (const QJsonValue& pv : root.value("pages").toArray()) {
        const QJsonObject p = pv.toObject();
        TTemplatePage page;
        page.Name = p.value("name").toString();
        const QJsonArray paper = p.value("paper_mm").toArray();
        if (paper.size() == 2) {
            page.PaperWidthMm = paper.at(0).toDouble();
            page.PaperHeightMm = paper.at(1).toDouble();
        }
        const QJsonArray m = p.value("margins_mm").toArray();
        if (m.size() == 4) {
            page.MarginLeftMm = m.at(0).toDouble();
            page.MarginTopMm = m.at(1).toDouble();
            page.MarginRightMm = m.at(2).toDouble();
            page.MarginBottomMm = m.at(3).toDouble();
        }
        for (const QJsonValue& bv : p.value("bands").toArray()) {
            const QJsonObject b = bv.toObject();
            TTemplateBand band;
            band.Name = b.value("name").toString();
            band.Type = b.value("type").toString();
            band.Parent = b.value("parent").toString();
            band.Height = b.value("height").toDouble();
            band.Stretch = b.value("stretch").toBool();
            for (const QJsonValue& ov : b.value("objects").toArray())
                band.Objects.push_back(objectFromJson(ov.toObject(), styles));
            page.Bands.push_back(band);
        }
        for (const QJsonValue& ov : p.value("objects").toArray())
            page.Objects.push_back(objectFromJson(ov.toObject(), styles));
        t.Pages.push_back(page);
    }
    return t;
}

// A file that cannot be opened, or JSON that is invalid or not an object, throws EReportError with
// the file name.
TReportTemplate TReportTemplate::load(const QString& fileName)
{
    initReportResources();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("Cannot open the report template %1").arg(fileName));
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (doc.isNull() || !doc.isObject())
        throw EReportError(
            QStringLiteral("The report template %1 is not valid JSON: %2").arg(fileName, err.errorString()));
    return fromJson(doc.object());
}

TReportTemplate TReportTemplate::farmReport() { return load(QStringLiteral(":/report/farm_report.json")); }

// Returns the first page with that name, or nullptr when there is none.
TTemplatePage* TReportTemplate::FindPage(const QString& name)
{
    for (auto& p : Pages)
        if (p.Name == name) return &p;
    return nullptr;
}

// On each page band-less objects are searched before band objects, and the first match wins when
// names repeat.
TTemplateObject* TReportTemplate::FindObject(const QString& name)
{
    for (auto& p : Pages) {
        for (auto& o : p.Objects)
            if (o.Name == name) return &o;
        for (auto& b : p.Bands)
            for (auto& o : b.Objects)
                if (o.Name == name) return &o;
    }
    return nullptr;
}

TTemplateObject& TReportTemplate::Object(const QString& name)
{
    TTemplateObject* o = FindObject(name);
    if (!o) throw EReportError(QStringLiteral("Object %1 not found in the report template").arg(name));
    return *o;
}

// Names are compared trimmed and in lower case, so " ARIAL " and an empty name both map to
// Liberation Sans; without the narrow face, Arial Narrow becomes Liberation Sans stretched to 82
// %. The presence of the narrow face is checked once, on the first call.
QFont vaccoraReportFont(const TFontDef& f)
{
    static const bool haveNarrow = QFontDatabase::families().contains(QStringLiteral("Liberation Sans Narrow"));
    QFont font;
    const QString name = f.Name.trimmed().toLower();
    if (name == QLatin1String("arial narrow")) {
        if (haveNarrow) {
            font.setFamily(QStringLiteral("Liberation Sans Narrow"));
        } else {
            font.setFamily(QStringLiteral("Liberation Sans"));
            font.setStretch(82);
        }
    } else if (name == QLatin1String("arial") || name.isEmpty()) {
        font.setFamily(QStringLiteral("Liberation Sans"));
    } else {
        font.setFamily(f.Name);
    }
    // The pixel size is rounded with a minimum of 1: 10.6 gives 11 and 0.4 gives 1.
    font.setPixelSize(std::max(1, (int)std::lround(f.Px)));
    font.setBold(f.Bold);
    // Hinting and kerning are both switched off, so glyphs are not adjusted to a device pixel grid
    // and no pair spacing is applied.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

// A resource that cannot be opened gives an empty array instead of throwing.
QByteArray vaccoraReportResource(const QString& name)
{
    initReportResources();
    QFile f(QStringLiteral(":/report/") + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}
