#include "import/sources/spreadsheet/XlsxFile.h"

#include "import/common/DateNumberText.h"
#include "import/sources/zipdoc/XmlPartReader.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr int kMaxCol = 16384;
constexpr int kMaxRow = 1048576;
constexpr int kMergeFillLimit = 255;  // rows and columns that take part in filling merges
constexpr double kDays1904 = 1462;  // 1 January 1904 on the 1900 day count

// "_xHHHH_" with four capital hex digits naming 0001-001F becomes that
// control character.
void unescapeControls(std::string& s)
{
    if (s.find("_x") == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            int v = 0;
            bool ok = true;
            for (size_t k = i + 2; k < i + 6; ++k) {
                const char c = s[k];
                if (c >= '0' && c <= '9')
                    v = v * 16 + (c - '0');
                else if (c >= 'A' && c <= 'F')
                    v = v * 16 + (c - 'A' + 10);
                else
                    ok = false;
            }
            if (ok && v >= 1 && v <= 0x1F) {
                out += char(v);
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    s.swap(out);
}

std::optional<double> readNumber(const QByteArray& v)
{
    if (v.isEmpty()) return std::nullopt;
    bool digit = false;
    for (const char c : v) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E')
            return std::nullopt;
    }
    if (!digit) return std::nullopt;
    const char* b = v.constData();
    const char* e = b + v.size();
    if (*b == '+') ++b;
    double d = 0;
    const auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Relationship number of "rId3": the text from the fourth character on.
int relationshipNumber(const QString& id)
{
    bool ok = false;
    const int n = id.mid(3).toInt(&ok);
    return ok ? n : 0;
}

bool hasAny(const QString& code, std::initializer_list<const char*> markers)
{
    for (const char* m : markers)
        if (code.contains(QLatin1String(m))) return true;
    return false;
}

// Letters of dates (d, y) outside quoted text and bracketed sections.
bool hasDateLetters(const QString& code)
{
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('['))
            ++bracket;
        else if (!quoted && c == QLatin1Char(']') && bracket)
            --bracket;
        else if (!quoted && !bracket) {
            const QChar l = c.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('y')) return true;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- sheet

QString TXlsxWorkSheet::cellText(int col, int row) const
{
    if (col < 1 || row < 1) return QString();
    return Grid.text(uint32_t(row - 1), uint32_t(col - 1));
}

// ---------------------------------------------------------------- workbook

void TXlsxFile::fillBook(TSheetBook& book, const QString& defaultSheet) const
{
    book.Sheets.clear();
    book.DefaultSheet = nullptr;
    for (const auto& s : m_sheets) {
        book.Sheets.push_back(s.get());
        if (!defaultSheet.isEmpty() && !book.DefaultSheet && s->Name.compare(defaultSheet, Qt::CaseInsensitive) == 0)
            book.DefaultSheet = s.get();
    }
}

bool TXlsxFile::parseRef(const char* ref, int& col, int& row)
{
    int c = 0, letters = 0;
    const char* p = ref;
    while (*p >= 'A' && *p <= 'Z') {
        if (++letters > 3) return false;
        c = c * 26 + (*p - 'A' + 1);
        ++p;
    }
    if (!letters || *p < '1' || *p > '9') return false;
    long long r = 0;
    while (*p >= '0' && *p <= '9') {
        r = r * 10 + (*p - '0');
        if (r > kMaxRow) return false;
        ++p;
    }
    if (*p || c > kMaxCol) return false;
    col = c;
    row = int(r);
    return true;
}

void TXlsxFile::clear()
{
    m_sheets.clear();
    m_styles.clear();
    m_sharedStrings.clear();
    m_pool = std::make_shared<TTextPool>();
    m_date1904 = false;
}

TXlsxWorkSheet* TXlsxFile::sheetByName(const QString& name)
{
    if (name.isEmpty()) {
        if (m_sheets.empty()) zipDocRaise(SzdSheetsCount);
        return m_sheets.front().get();
    }
    for (const auto& s : m_sheets)
        if (s->Name.compare(name, Qt::CaseInsensitive) == 0) return s.get();
    return nullptr;
}

TXlsxWorkSheet* TXlsxFile::sheetByNumber(int number)
{
    for (const auto& s : m_sheets)
        if (s->RelationshipNumber == number) return s.get();
    return nullptr;
}

void TXlsxFile::loadFromArchive(TZipArchive& archive)
{
    loadSharedStrings(archive);
    loadStyles(archive);
    loadWorkbook(archive);
    loadRelationships(archive);
    for (const auto& s : m_sheets) loadSheet(archive, *s);
}

void TXlsxFile::loadSharedStrings(TZipArchive& archive)
{
    std::unique_ptr<TZipEntryStream> part = archive.openPart(QStringLiteral("xl/sharedStrings.xml"));
    if (!part) return;
    TXmlPartReader x(*part);
    std::string text;
    bool inSi = false, inT = false;
    int phonetic = 0;
    while (x.next()) {
        switch (x.kind()) {
        case TXmlPartReader::Start:
            if (x.is("si")) {
                text.clear();
                inSi = !x.isEmptyElement();
                if (!inSi) m_sharedStrings.push_back(m_pool->add(std::string_view()));
            } else if (x.is("rPh") && !x.isEmptyElement()) {
                ++phonetic;
            } else if (x.is("t") && inSi && !phonetic) {
                inT = !x.isEmptyElement();
            }
            break;
        case TXmlPartReader::End:
            if (x.is("t"))
                inT = false;
            else if (x.is("rPh") && phonetic)
                --phonetic;
            else if (x.is("si") && inSi) {
                unescapeControls(text);
                m_sharedStrings.push_back(m_pool->add(text));
                inSi = false;
            }
            break;
        case TXmlPartReader::Text:
            if (inT) text += x.text();
            break;
        default:
            break;
        }
    }
}

void TXlsxFile::loadStyles(TZipArchive& archive)
{
    QByteArray bytes;
    if (!archive.readPart(QStringLiteral("xl/styles.xml"), bytes)) return;
    TXmlPartReader x(bytes, QStringLiteral("xl/styles.xml"));
    QHash<int, QString> codes;
    int cellXfsDepth = -1;
    while (x.next()) {
        if (x.kind() == TXmlPartReader::Start) {
            if (x.is("cellXfs") && !x.isEmptyElement()) {
                cellXfsDepth = x.depth();
            } else if (x.is("xf") && cellXfsDepth >= 0 && x.depth() == cellXfsDepth + 1) {
                m_styles.push_back(TXlsxStyle {xmlIntValue(x.attribute("numFmtId").constData(), 0), QString()});
            } else if (x.is("numFmt")) {
                const int id = xmlIntValue(x.attribute("numFmtId").constData(), -1);
                if (id >= 0) codes.insert(id, QString::fromUtf8(x.attribute("formatCode")));
            }
        } else if (x.endOf("cellXfs")) {
            cellXfsDepth = -1;
        }
    }
    for (TXlsxStyle& s : m_styles) s.FormatCode = codes.value(s.NumFmtId);
}

void TXlsxFile::loadWorkbook(TZipArchive& archive)
{
    QByteArray bytes;
    if (!archive.readPart(QStringLiteral("xl/workbook.xml"), bytes)) return;
    TXmlPartReader x(bytes, QStringLiteral("xl/workbook.xml"));
    while (x.next()) {
        if (x.kind() != TXmlPartReader::Start) continue;
        if (x.is("workbookPr")) {
            const QByteArray v = x.attribute("date1904");
            m_date1904 = v == "1" || v == "true";
        } else if (x.is("sheet")) {
            QString name, state, relId;
            bool hasName = false;
            x.forEachAttribute([&](const char* local, const char* ns, const char* value) {
                if (xmlSame(local, "name") && !*ns) {
                    name = QString::fromUtf8(value);
                    hasName = true;
                } else if (xmlSame(local, "state") && !*ns) {
                    state = QString::fromUtf8(value);
                } else if (xmlSame(local, "id") && *ns) {
                    relId = QString::fromUtf8(value);
                }
            });
            if (!hasName) continue;
            bool hidden = false;
            if (state == QLatin1String("hidden")) {
                if (!LoadHiddenSheet) continue;
                hidden = true;
            } else if (!state.isEmpty() && state != QLatin1String("visible")) {
                continue;
            }
            auto sheet = std::make_unique<TXlsxWorkSheet>(m_pool);
            sheet->Name = name;
            sheet->Hidden = hidden;
            sheet->RelId = relId;
            sheet->RelationshipNumber = relationshipNumber(relId);
            if (sheet->RelationshipNumber < 0) zipDocRaise(SzdSheetId);
            m_sheets.push_back(std::move(sheet));
        }
    }
}

void TXlsxFile::loadRelationships(TZipArchive& archive)
{
    if (m_sheets.empty()) return;
    QByteArray bytes;
    QHash<QString, QString> byId;
    QHash<int, QString> byNumber;
    if (archive.readPart(QStringLiteral("xl/_rels/workbook.xml.rels"), bytes)) {
        TXmlPartReader x(bytes, QStringLiteral("xl/_rels/workbook.xml.rels"));
        while (x.next()) {
            if (!x.startOf("Relationship")) continue;
            if (x.attribute("TargetMode") == "External") continue;
            const QString id = QString::fromUtf8(x.attribute("Id"));
            QString target = TZipArchive::resolvePath(QStringLiteral("xl/"), QString::fromUtf8(x.attribute("Target")));
            if (target.startsWith(QLatin1String("xl/xl/"), Qt::CaseInsensitive))
                target = target.mid(3);  // an absolute target written without its "/"
            if (!byId.contains(id)) byId.insert(id, target);
            const int n = relationshipNumber(id);
            if (n > 0 && !byNumber.contains(n)) byNumber.insert(n, target);
        }
    }
    for (const auto& s : m_sheets) {
        s->PartName = byId.value(s->RelId);
        if (s->PartName.isEmpty() && s->RelationshipNumber > 0) s->PartName = byNumber.value(s->RelationshipNumber);
        if (s->PartName.isEmpty())
            zipDocRaise(SzdPartMissing, {QStringLiteral("xl/_rels/workbook.xml.rels (%1)").arg(s->Name)});
    }
}

QString TXlsxFile::styledText(const TXlsxStyle& style, const QByteArray& value) const
{
    const int f = style.NumFmtId;
    enum { None, Date, Time, DateTime, Percent } kind = None;
    if (!style.FormatCode.isEmpty() && ((f >= 14 && f <= 17) || f >= 164)) {
        const QString& code = style.FormatCode;
        const bool date = hasAny(code, {"/m", "m/", "/M", "M/"});
        const bool time = hasAny(code, {":m", "m:", ":n", "n:"});
        if (date && time)
            kind = DateTime;
        else if (date)
            kind = Date;
        else if (time)
            kind = hasDateLetters(code) ? DateTime : Time;
    } else if (f >= 14 && f <= 17) {
        kind = Date;
    } else if ((f >= 18 && f <= 21) || (f >= 45 && f <= 47)) {
        kind = Time;
    } else if (f == 22) {
        kind = DateTime;
    } else if (f == 9 || f == 10) {
        kind = Percent;
    }
    if (kind == None) return QString();
    const std::optional<double> number = readNumber(value);
    if (!number) return QString();
    if (kind == Percent) {
        const double rounded = std::nearbyint(*number * 10000.0) / 10000.0;
        QString text = QString::number(rounded * 100.0, 'f', 2);
        text.replace(QLatin1Char('.'), Format.DecimalSeparator);
        return text + QLatin1Char('%');
    }
    const double serial = *number + (m_date1904 ? kDays1904 : 0);
    QString text;
    if (kind == Date)
        text = vaccoraFormatDateTime(Format.ShortDateFormat, serial, Format);
    else if (kind == Time)
        text = vaccoraFormatDateTime(Format.LongTimeFormat, serial, Format);
    else
        text = vaccoraFormatDateTime(Format.ShortDateFormat + QLatin1Char(' ') + Format.LongTimeFormat, serial, Format);
    return text;  // empty (null) outside the calendar: the number stands
}

QString TXlsxFile::valueText(const QByteArray& type, int style, const QByteArray& value, bool hasValue) const
{
    if (type == "s") {
        if (hasValue) {
            const std::optional<double> n = readNumber(value);
            if (n && *n >= 0 && *n < double(m_sharedStrings.size())) {
                const std::string_view v = m_pool->view(m_sharedStrings[size_t(std::llround(*n))]);
                return QString::fromUtf8(v.data(), qsizetype(v.size()));
            }
            return QString();
        }
    } else if (type == "str") {
        if (hasValue) return QString::fromUtf8(value);
    } else if (type == "inlineStr") {
        return QString::fromUtf8(value);
    } else if (type == "b") {
        if (hasValue) return xmlIntValue(value.constData(), 0) != 0 ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (style >= 0 && size_t(style) < m_styles.size()) {
        const QString text = styledText(m_styles[size_t(style)], value);
        if (!text.isEmpty()) return text;
    }
    if (!hasValue) return QString();
    if (const std::optional<double> n = readNumber(value)) return vaccoraFloatToStr(*n, Format.DecimalSeparator);
    return QString::fromUtf8(value);
}

void TXlsxFile::loadSheet(TZipArchive& archive, TXlsxWorkSheet& sheet)
{
    std::unique_ptr<TZipEntryStream> part = archive.openPart(sheet.PartName);
    if (!part) zipDocRaise(SzdPartMissing, {sheet.PartName});
    TXmlPartReader x(*part);
    bool inSheetData = false;
    int curRow = 0, lastCol = 0;
    // the cell being read
    int col = 0, row = 0, style = -1;
    QByteArray type, value, refText;
    bool hasValue = false, inV = false, inIs = false, inT = false, inCell = false;
    int phonetic = 0;

    auto finishCell = [&]() {
        inCell = false;
        sheet.MaxCol = std::max(sheet.MaxCol, col);
        sheet.MaxRow = std::max(sheet.MaxRow, row);
        if (type == "s" && hasValue) {
            // shared strings are stored once: the cell points at the text
            const std::optional<double> n = readNumber(value);
            if (n && *n >= 0 && *n < double(m_sharedStrings.size())) {
                const TTextPool::Ref ref = m_sharedStrings[size_t(std::llround(*n))];
                if (ref.length) sheet.Grid.setRef(uint32_t(row - 1), uint32_t(col - 1), ref);
            }
            return;
        }
        if (type == "inlineStr" && value.contains("_x")) {
            std::string s = value.toStdString();
            unescapeControls(s);
            value = QByteArray::fromStdString(s);
        }
        const QString text = valueText(type, style, value, hasValue || type == "inlineStr");
        if (!text.isEmpty()) {
            const QByteArray utf8 = text.toUtf8();
            sheet.Grid.set(uint32_t(row - 1), uint32_t(col - 1),
                           std::string_view(utf8.constData(), size_t(utf8.size())));
        }
    };

    while (x.next()) {
        switch (x.kind()) {
        case TXmlPartReader::Start:
            if (!inSheetData) {
                if (x.is("sheetData") && !x.isEmptyElement()) {
                    inSheetData = true;
                } else if (x.is("mergeCell")) {
                    const QByteArray ref = x.attribute("ref");
                    const qsizetype colon = ref.indexOf(':');
                    const QByteArray first = colon < 0 ? ref : ref.left(colon);
                    const QByteArray second = colon < 0 ? ref : ref.mid(colon + 1);
                    TXlsxMerge m;
                    if (!parseRef(first.constData(), m.FirstCol, m.FirstRow) ||
                        !parseRef(second.constData(), m.LastCol, m.LastRow))
                        zipDocRaise(SzdCellReference, {QString::fromUtf8(ref), sheet.PartName});
                    m.Ref = QString::fromUtf8(ref);
                    m.TopLeft = QString::fromUtf8(first);
                    if (m.LastCol < m.FirstCol) std::swap(m.LastCol, m.FirstCol);
                    if (m.LastRow < m.FirstRow) std::swap(m.LastRow, m.FirstRow);
                    sheet.Merges.push_back(std::move(m));
                }
                break;
            }
            if (x.is("row")) {
                const int r = xmlIntValue(x.attribute("r").constData(), 0);
                if (r > kMaxRow) zipDocRaise(SzdCellReference, {QString::number(r), sheet.PartName});
                curRow = r > 0 ? r : curRow + 1;
                lastCol = 0;
            } else if (x.is("c")) {
                style = -1;
                type.clear();
                refText.clear();
                x.forEachAttribute([&](const char* local, const char*, const char* v) {
                    if (local[0] == 'r' && !local[1])
                        refText = QByteArray(v);
                    else if (local[0] == 's' && !local[1])
                        style = *v ? xmlIntValue(v, -1) : -1;
                    else if (local[0] == 't' && !local[1])
                        type = QByteArray(v);
                });
                if (!refText.isEmpty()) {
                    if (!parseRef(refText.constData(), col, row))
                        zipDocRaise(SzdCellReference, {QString::fromUtf8(refText), sheet.PartName});
                } else {
                    col = lastCol + 1;
                    row = std::max(curRow, 1);
                    if (col > kMaxCol) zipDocRaise(SzdCellReference, {QString::number(col), sheet.PartName});
                }
                lastCol = col;
                curRow = row;
                value.clear();
                hasValue = false;
                inV = inIs = inT = false;
                phonetic = 0;
                inCell = true;
                if (x.isEmptyElement()) finishCell();
            } else if (inCell) {
                if (x.is("v")) {
                    hasValue = true;
                    inV = !x.isEmptyElement();
                } else if (x.is("is")) {
                    inIs = !x.isEmptyElement();
                } else if (inIs && x.is("rPh") && !x.isEmptyElement()) {
                    ++phonetic;
                } else if (inIs && !phonetic && x.is("t")) {
                    inT = !x.isEmptyElement();
                }
            }
            break;
        case TXmlPartReader::End:
            if (!inSheetData) break;
            if (x.is("c")) {
                if (inCell) finishCell();
            } else if (x.is("v")) {
                inV = false;
            } else if (x.is("t")) {
                inT = false;
            } else if (x.is("rPh")) {
                if (phonetic) --phonetic;
            } else if (x.is("is")) {
                inIs = false;
            } else if (x.is("sheetData")) {
                inSheetData = false;
            }
            break;
        case TXmlPartReader::Text:
            if (inV || inT) {
                // an inline string has no v: its runs' texts are the value
                value += x.text();
            }
            break;
        default:
            break;
        }
    }
    if (NeedFillMerge) fillMerges(sheet);
    sheet.Grid.grow(uint32_t(sheet.MaxRow), uint32_t(sheet.MaxCol));
    sheet.Grid.finish();
}

void TXlsxFile::fillMerges(TXlsxWorkSheet& sheet)
{
    // the top-left values first, while the grid is still in order
    std::vector<std::pair<const TXlsxMerge*, TTextPool::Ref>> fills;
    for (const TXlsxMerge& m : sheet.Merges) {
        if (m.FirstRow > kMergeFillLimit || m.FirstCol > kMergeFillLimit) continue;
        const uint32_t r0 = uint32_t(m.FirstRow - 1), c0 = uint32_t(m.FirstCol - 1);
        if (sheet.Grid.has(r0, c0)) fills.emplace_back(&m, m_pool->add(std::string(sheet.Grid.utf8(r0, c0))));
    }
    for (const auto& [m, ref] : fills) {
        const int lastRow = std::min(m->LastRow, kMergeFillLimit), lastCol = std::min(m->LastCol, kMergeFillLimit);
        for (int r = m->FirstRow; r <= lastRow; ++r)
            for (int c = m->FirstCol; c <= lastCol; ++c)
                if (r != m->FirstRow || c != m->FirstCol) sheet.Grid.setRef(uint32_t(r - 1), uint32_t(c - 1), ref);
        sheet.MaxRow = std::max(sheet.MaxRow, lastRow);
        sheet.MaxCol = std::max(sheet.MaxCol, lastCol);
    }
}
