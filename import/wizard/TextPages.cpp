// The page of fixed-width text: a ruler over the first lines.
#include "import/wizard/TextPages.h"
#include "import/common/ImportEncoding.h"
#include "import/sources/text/ImportASCII.h"
#include "import/sources/text/TextLineReader.h"
#include "import/sources/text/TextRecords.h"
#include "import/sources/text/TextSources.h"
#include "import/wizard/ReusablePages.h"
#include "import/wizard/WizardPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kSkipLines = ImportOption::SkipLines;
const QString kEncoding = ImportOption::Encoding;

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Tab and space would be invisible inside quotes, so they are spelled out.
QString delimiterText(QChar c)
{
    if (c == QLatin1Char('\t')) return QStringLiteral("TAB");
    if (c == QLatin1Char(' ')) return QStringLiteral("SPACE");
    return quoted(QString(c));
}

// The options the proposal changed from their defaults: their captions say "(detected)".
QStringList detectedKeys(const TTextProposal& proposal, TAllowedImport kind)
{
    QStringList keys;
    for (auto it = proposal.Applied.constBegin(); it != proposal.Applied.constEnd(); ++it) {
        const TImportOptionKey* key = vaccoraImportKind(kind)->Option(it.key());
        // Only keys the kind's descriptor knows and whose applied value differs from their default
        // are marked.
        if (key && it.value() != key->Default) keys << it.key();
    }
    return keys;
}

QString spanLocator(const TTextColumnBreak& b) { return QStringLiteral("%1;%2").arg(b.Start).arg(b.Length); }

}  // namespace

bool vaccoraProposeTextReading(TImportWizardF& wizard, TAllowedImport kind, TTextProposal& proposal)
{
    TImportSetup& setup = wizard.Setup();
    TImportKindSetup& ks = setup.Kinds[kind];
    // Nothing is proposed a second time for the same file, nor once the kind has a map, so a
    // chosen mapping is left alone.
    if (setup.FileName == proposal.File || !ks.Map.empty()) return false;
    proposal.Sniff = vaccoraSniffTextFile(setup.FileName, setup.Formats, kind == aiTXT);
    proposal.File = setup.FileName;
    const TTextSniff& s = proposal.Sniff;
    // A value takes the proposal while nobody chose it: it still holds its
    // default (or the component's format) or what the last proposal put in.
    QHash<QString, QString> applied;
    auto propose = [&](const QString& key, const QString& current, const QString& standard, const QString& value) {
        // A key missing from the last proposal falls back to `standard`, so the test reduces to
        // current != standard. A user's value that matches neither the default nor the last
        // proposal is kept.
        if (current != standard && current != proposal.Applied.value(key, standard)) return false;
        // Only values actually applied now are collected; replacing Applied with them forgets keys
        // the user has overridden.
        applied.insert(key, value);
        return true;
    };
    TImportOptions& o = ks.Options;
    const TImportKind* k = vaccoraImportKind(kind);
    auto option = [&](const QString& key, const QString& value) {
        const TImportOptionKey* def = k->Option(key);
        if (propose(key, o.value(key, def ? def->Default : QString()), def ? def->Default : QString(), value))
            o.insert(key, value);
    };
    const TImportFormats& standard = wizard.Component().Formats;
    TImportFormats& F = setup.Formats;
    // Formats are compared against the component's own formats, not against option defaults.
    auto format = [&](const char* name, QChar& current, QChar standardValue, QChar value) {
        if (propose(QLatin1String(name), QString(current), QString(standardValue), QString(value))) current = value;
    };
    QStringList said;
    option(kEncoding, QString::number(int(s.Encoding)));
    said << QStringLiteral("encoding %1").arg(vaccoraCharsetDisplayText(s.Encoding));
    // Delimiter and quote are proposed only for CSV and only when the sniff found a delimiter.
    if (kind == aiCSV && !s.Delimiter.isNull()) {
        option(TImportASCII::kDelimiter, QString(s.Delimiter));
        option(TImportASCII::kQuote, QString(s.Quote));
        said << QStringLiteral("delimiter %1, quote %2").arg(delimiterText(s.Delimiter), quoted(QString(s.Quote)));
    }
    // the row of names is passed over by the option, the blank lines before it by the skip count
    option(ImportOption::FirstRowNames, s.Header ? QStringLiteral("1") : QStringLiteral("0"));
    // Example: with a header and 3 lines to skip, the skip count becomes 2 and the third line is
    // the row of names; without a header it is 0.
    option(kSkipLines, QString::number(s.Header ? qMax(0, s.SkipLines - 1) : 0));
    if (s.Header) said << QStringLiteral("first row has field names");
    if (s.DecimalDetected) {
        format("DecimalSeparator", F.DecimalSeparator, standard.DecimalSeparator, s.Formats.DecimalSeparator);
        format("ThousandSeparator", F.ThousandSeparator, standard.ThousandSeparator, s.Formats.ThousandSeparator);
        said << QStringLiteral("decimal separator %1").arg(quoted(QString(s.Formats.DecimalSeparator)));
    }
    if (s.DateDetected) {
        // The date format is a string, so it goes through propose directly rather than through the
        // character-based format lambda.
        if (propose(QStringLiteral("ShortDateFormat"), F.ShortDateFormat, standard.ShortDateFormat,
                    s.Formats.ShortDateFormat))
            F.ShortDateFormat = s.Formats.ShortDateFormat;
        format("DateSeparator", F.DateSeparator, standard.DateSeparator, s.Formats.DateSeparator);
        said << QStringLiteral("dates %1").arg(s.Formats.ShortDateFormat);
    }
    if (kind == aiTXT && !s.FixedColumns.empty()) said << QStringLiteral("%1 columns").arg(s.FixedColumns.size());
    proposal.Applied = applied;
    proposal.Detected = QStringLiteral("Detected: ") + said.join(QStringLiteral(", "));
    // page 0's boxes, the formats page and the kind's page show the proposal
    wizard.LoadFromSetup();
    return true;
}

// ---------------------------------------------------------------- TCSVPage

TCSVPage::TCSVPage(TImportWizardF& wizard) : TPreviewGridPage(wizard, aiCSV)
{
    Detected = new QLabel(this);
    Detected->setObjectName(QStringLiteral("Detected"));
    Detected->setWordWrap(true);
    Detected->setVisible(false);
    m_optionRows->addWidget(Detected);
}

void TCSVPage::Prepare()
{
    // The proposal writes the options before the base class reads the preview, so the preview is
    // already read with the proposed encoding and skip count.
    if (vaccoraProposeTextReading(m_wizard, aiCSV, m_proposal)) {
        Detected->setText(m_proposal.Detected);
        Detected->setVisible(true);
        vaccoraMarkDetected(this, detectedKeys(m_proposal, aiCSV));
    }
    TPreviewGridPage::Prepare();
}

// -------------------------------------------------------------- TTextRuler

TTextRuler::TTextRuler(QWidget* parent) : QWidget(parent)
{
    // A fixed-width font gives every character the same advance, so a ruler position maps linearly
    // to x.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(13);
    setFont(f);
    setMouseTracking(false);
}

qreal TTextRuler::charWidth() const
{
    // the advance the font really has (not rounded: 7.8 px stays 7.8 px)
    return qMax<qreal>(1, QFontMetricsF(font(), this).horizontalAdvance(QLatin1Char('0')));
}
int TTextRuler::LineHeight() const { return fontMetrics().height() + 2; }
int TTextRuler::RulerHeight() const { return fontMetrics().height() + 8; }

// The 1-based cell under x: with 7.8 px characters, x = 20 gives floor(2.56) + 1 = 3. Negative x
// gives 1.
int TTextRuler::PositionAt(qreal x) const { return qMax(1, int(std::floor(x / charWidth())) + 1); }

QSize TTextRuler::sizeHint() const
{
    int w = 80;
    for (const QString& l : Lines) w = qMax(w, (int)l.size() + 2);
    // At least 80 characters wide, or the longest line plus 2; tall enough for the ruler and at
    // least one line.
    return QSize(int(std::ceil(w * charWidth())) + 4, RulerHeight() + LineHeight() * qMax(1, (int)Lines.size()) + 4);
}

// Painted back to front: mapped spans, the drag highlight, dotted column breaks, the ruler band,
// then the text on top.
void TTextRuler::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const qreal cw = charWidth();
    const int rh = RulerHeight();
    // mapped fields
    for (const TSpan& s : Spans) {
        const QRectF r(CellLeft(s.Start), rh, s.Length * cw, height() - rh);
        p.fillRect(r, s.Current ? QColor(255, 220, 150) : QColor(200, 225, 255));
        p.setPen(s.Current ? QColor(200, 120, 0) : QColor(70, 110, 200));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (m_dragging) {
        const int a = qMin(m_from, m_to), b = qMax(m_from, m_to);
        // From cell a to cell b inclusive, whichever way the mouse moved.
        p.fillRect(QRectF(CellLeft(a), 0, (b - a + 1) * cw, height()), QColor(255, 200, 120, 120));
    }
    // detected column starts
    p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DotLine));
    for (int b : Breaks) p.drawLine(QLineF(CellLeft(b), rh, CellLeft(b), height()));
    // ruler: a mark on the left edge of every cell
    p.fillRect(QRect(0, 0, width(), rh - 2), QColor(236, 236, 236));
    p.setPen(Qt::black);
    const int cols = int(width() / cw) + 1;
    for (int i = 1; i <= cols; ++i) {
        const qreal x = CellLeft(i);
        // Ticks of 8 px every 10 cells, 5 px every 5, 3 px otherwise; every 10th cell gets its
        // number right-aligned to the mark.
        const int tick = i % 10 == 0 ? 8 : (i % 5 == 0 ? 5 : 3);
        p.drawLine(QLineF(x, rh - 2 - tick, x, rh - 2));
        if (i % 10 == 0)
            p.drawText(QRectF(x - 3 * cw, 0, 3 * cw, rh - 8), Qt::AlignRight | Qt::AlignTop, QString::number(i));
    }
    // the text, one character per cell
    const QFontMetricsF fm(font(), this);
    for (int i = 0; i < Lines.size(); ++i) {
        const qreal top = rh + i * LineHeight();
        const qreal baseline = top + (LineHeight() - fm.height()) / 2 + fm.ascent();
        const QString& line = Lines[i];
        p.setPen(i == 0 && NameLine ? QColor(30, 70, 160) : QColor(Qt::black));
        for (int c = 0; c < line.size(); ++c)
            if (!line[c].isSpace()) p.drawText(QPointF(c * cw, baseline), QString(line[c]));
    }
}

void TTextRuler::mousePressEvent(QMouseEvent* e)
{
    // Only the left button starts a selection.
    if (e->button() != Qt::LeftButton) return;
    m_dragging = true;
    m_from = m_to = PositionAt(e->position().x());
    update();
}

void TTextRuler::mouseMoveEvent(QMouseEvent* e)
{
    // With mouse tracking off, moves arrive only while a button is held.
    if (!m_dragging) return;
    m_to = PositionAt(e->position().x());
    update();
}

void TTextRuler::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_dragging || e->button() != Qt::LeftButton) return;
    m_dragging = false;
    m_to = PositionAt(e->position().x());
    // Normalized so a drag to the left works: press at 12 and release at 8 give OnSelect(8, 5).
    const int a = qMin(m_from, m_to), b = qMax(m_from, m_to);
    update();
    if (OnSelect) OnSelect(a, b - a + 1);
}

// ---------------------------------------------------------------- TTXTPage

TTXTPage::TTXTPage(TImportWizardF& wizard) : TWizardKindPage(wizard, aiTXT)
{
    auto* g = new QGridLayout(this);
    Fields = new QTableWidget(this);
    Fields->setColumnCount(3);
    Fields->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Start"), QStringLiteral("Length")});
    Fields->setSelectionBehavior(QAbstractItemView::SelectRows);
    Fields->setSelectionMode(QAbstractItemView::SingleSelection);
    // Start and length are typed into the table; showFields makes the name column read-only.
    Fields->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    Fields->verticalHeader()->hide();
    Fields->verticalHeader()->setDefaultSectionSize(22);
    Fields->horizontalHeader()->setStretchLastSection(true);
    Fields->setColumnWidth(0, 96);
    Fields->setColumnWidth(1, 46);
    Fields->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Fields->setMinimumWidth(200);
    Fields->setMaximumWidth(220);
    g->addWidget(Fields, 0, 0, 2, 1);
    AutoFill = new QPushButton(QStringLiteral("Auto fill"), this);
    AutoFill->setToolTip(QStringLiteral("Every field takes the detected column of its name, else of its position"));
    Remove = new QPushButton(QStringLiteral("Remove"), this);
    Remove->setToolTip(QStringLiteral("The selected field is no longer mapped"));
    Clear = new QPushButton(QStringLiteral("Clear"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AutoFill);
    buttons->addWidget(Remove);
    buttons->addWidget(Clear);
    g->addLayout(buttons, 2, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(vaccoraWizardOptionLabel(this, kSkipLines, QStringLiteral("Skip line(s)")));
    Skip = new QSpinBox(this);
    Skip->setRange(0, 1000000);
    top->addWidget(Skip);
    top->addWidget(vaccoraWizardOptionLabel(this, kEncoding, QStringLiteral("Encoding")));
    Encoding = vaccoraWizardEncodingBox(this);
    vaccoraWizardElideBox(Encoding, 10);  // room for the "(detected)" marks
    top->addWidget(Encoding, 1);
    top->addStretch();
    auto* second = new QHBoxLayout;
    FirstRowNames = vaccoraWizardFirstRowNamesBox(this);
    // The box always exists, as the handlers and LoadFromSetup use it, but is shown only when the
    // kind has the option.
    FirstRowNames->setVisible(vaccoraImportKind(aiTXT)->Option(ImportOption::FirstRowNames) != nullptr);
    second->addWidget(FirstRowNames);
    auto* hint =
        new QLabel(QStringLiteral("Drag across the ruler or type start and length to map the selected field."), this);
    hint->setWordWrap(true);
    second->addWidget(hint, 1);
    Detected = new QLabel(this);
    Detected->setObjectName(QStringLiteral("Detected"));
    Detected->setWordWrap(true);
    Detected->setVisible(false);
    auto* options = new QVBoxLayout;
    options->addLayout(top);
    options->addLayout(second);
    options->addWidget(Detected);
    g->addLayout(options, 0, 1);
    Ruler = new TTextRuler(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(Ruler);
    // The ruler keeps the size fillRuler gives it, and the scroll area scrolls over it.
    scroll->setWidgetResizable(false);
    scroll->setBackgroundRole(QPalette::Base);
    g->addWidget(scroll, 1, 1, 2, 1);
    g->setColumnStretch(1, 1);
    g->setRowStretch(1, 1);

    // the locator's start counts characters from 0
    Ruler->OnSelect = [this](int position, int length) { MapSpan(position - 1, length); };
    connect(Skip, &QSpinBox::valueChanged, this, [this](int n) {
        if (m_filling) return;
        setup().Kinds[aiTXT].Options.insert(kSkipLines, QString::number(n));
        // Only the lines already read are shown again; the file is not read anew.
        fillRuler();
    });
    connect(Encoding, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_filling || i < 0) return;
        setup().Kinds[aiTXT].Options.insert(kEncoding, QString::number(i));
        try {
            // A new encoding needs the file read again; a failure is shown instead of escaping the
            // slot.
            Prepare();
        } catch (const std::exception& e) {
            TWizardDialogs::Error(this, QString::fromStdString(e.what()));
        }
    });
    connect(FirstRowNames, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling) return;
        vaccoraSetFirstRowNames(setup().Kinds[aiTXT].Options, on);
        fillRuler();
    });
    // Moving to another field redraws the spans so that the current field's span is highlighted.
    connect(Fields, &QTableWidget::currentCellChanged, this, [this] { showSpans(); });
    connect(Fields, &QTableWidget::cellChanged, this, [this](int row, int column) { cellEdited(row, column); });
    connect(AutoFill, &QPushButton::clicked, this, [this] { DoAutoFill(); });
    connect(Remove, &QPushButton::clicked, this, [this] { RemoveField(); });
    connect(Clear, &QPushButton::clicked, this, [this] {
        setup().Kinds[aiTXT].Map.clear();
        LoadFromSetup();
    });
}

void TTXTPage::Prepare()
{
    if (vaccoraProposeTextReading(m_wizard, aiTXT, m_proposal)) {
        Detected->setText(m_proposal.Detected);
        Detected->setVisible(true);
        vaccoraMarkDetected(this, detectedKeys(m_proposal, aiTXT));
    }
    Ruler->Breaks.clear();
    // Detected starts count from 0, the ruler's positions from 1.
    for (const TTextColumnBreak& b : m_proposal.Sniff.FixedColumns) Ruler->Breaks.push_back(b.Start + 1);
    // Auto fill has nothing to pair with when no columns were detected.
    AutoFill->setEnabled(!m_proposal.Sniff.FixedColumns.empty());
    const TImportOptions& o = setup().Kinds[aiTXT].Options;
    m_lines.clear();
    TTextLineReader reader;
    vaccoraOpenTextFile(reader, setup().FileName, o.value(kEncoding).toInt());
    QString line;
    // Enough lines for the skipped ones, the row of names and the viewer's rows; tabs are expanded
    // so character positions match the ruler.
    const int want = m_wizard.Component().TextViewerRows + o.value(kSkipLines).toInt() + 1;
    while ((int)m_lines.size() < want && reader.ReadLine(line)) m_lines << vaccoraExpandTabs(line);
    fillRuler();
}

void TTXTPage::fillRuler()
{
    // the lines shown are the ones imported: the header line of names is
    // shown as well, so that the fields can be found by their names
    const int skip = setup().Kinds[aiTXT].Options.value(kSkipLines).toInt();
    // Shows at most TextViewerRows lines, starting after the skipped ones.
    Ruler->Lines = m_lines.mid(skip, m_wizard.Component().TextViewerRows);
    Ruler->NameLine = vaccoraFirstRowNames(setup().Kinds[aiTXT].Options);
    // Resized to its hint so that the scroll area scrolls over every line read.
    Ruler->resize(Ruler->sizeHint());
    showSpans();
}

void TTXTPage::showSpans()
{
    Ruler->Spans.clear();
    const int current = Fields->currentRow();
    for (int i = 0; i < Fields->rowCount(); ++i) {
        qint64 start = 0, length = 0;
        const QString loc = setup().Kinds[aiTXT].Locator(Fields->item(i, 0)->text());
        // Only locators reading as start;length with a length above 0 and a start of 0 or more are
        // drawn, moved to 1-based positions.
        if (TImportASCII::ParseStartLength(loc, start, length) && length > 0 && start >= 0)
            Ruler->Spans.push_back({int(start) + 1, int(length), i == current});
    }
    Ruler->update();
}

void TTXTPage::showFields()
{
    // The flag is restored rather than cleared, so a call from LoadFromSetup does not end its
    // filling early; meanwhile the setItem calls fire cellChanged, which cellEdited ignores.
    const bool filling = m_filling;
    m_filling = true;
    const QStringList fields = m_wizard.DestinationFields();
    const TImportKindSetup& kind = setup().Kinds[aiTXT];
    const int current = Fields->currentRow();
    Fields->setRowCount(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        auto* name = new QTableWidgetItem(fields[i]);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        Fields->setItem(i, 0, name);
        qint64 start = 0, length = 0;
        const bool mapped = TImportASCII::ParseStartLength(kind.Locator(fields[i]), start, length) && length > 0;
        // Example: locator "4;5" shows Start 5 and Length 5.
        Fields->setItem(i, 1, new QTableWidgetItem(mapped ? QString::number(start + 1) : QString()));
        Fields->setItem(i, 2, new QTableWidgetItem(mapped ? QString::number(length) : QString()));
    }
    Fields->selectRow(current >= 0 && current < fields.size() ? current : 0);
    m_filling = filling;
}

void TTXTPage::LoadFromSetup()
{
    m_filling = true;
    const TImportOptions& o = setup().Kinds[aiTXT].Options;
    Skip->setValue(o.value(kSkipLines).toInt());
    Encoding->setCurrentIndex(o.value(kEncoding).toInt());
    FirstRowNames->setChecked(vaccoraFirstRowNames(o));
    showFields();
    m_filling = false;
    fillRuler();
    changed();
}

void TTXTPage::cellEdited(int row, int column)
{
    if (m_filling || column == 0 || row < 0 || row >= Fields->rowCount()) return;
    // a typed start (the ruler's position, from 1) and length; until both
    // are numbers above 0 the field stays unmapped
    bool okStart = false, okLength = false;
    const int start = Fields->item(row, 1) ? Fields->item(row, 1)->text().trimmed().toInt(&okStart) : 0;
    const int length = Fields->item(row, 2) ? Fields->item(row, 2)->text().trimmed().toInt(&okLength) : 0;
    // Typing Start 5 and Length 3 stores "4;3"; a start of 0, a blank or a non-number unmaps the
    // field.
    const bool mapped = okStart && okLength && start >= 1 && length >= 1;
    setup().Kinds[aiTXT].SetLocator(Fields->item(row, 0)->text(),
                                    mapped ? QStringLiteral("%1;%2").arg(start - 1).arg(length) : QString());
    showSpans();
    changed();
}

void TTXTPage::MapSpan(int start, int length)
{
    const int row = Fields->currentRow();
    if (row < 0 || length <= 0 || start < 0) return;
    const QString loc = QStringLiteral("%1;%2").arg(start).arg(length);
    setup().Kinds[aiTXT].SetLocator(Fields->item(row, 0)->text(), loc);
    showFields();
    // selectRow moves the highlight on; the explicit showSpans also redraws when the last row
    // stays selected.
    if (row + 1 < Fields->rowCount()) Fields->selectRow(row + 1);
    showSpans();
    changed();
}

void TTXTPage::DoAutoFill()
{
    const std::vector<TTextColumnBreak>& columns = m_proposal.Sniff.FixedColumns;
    // the names as the row of names reads at the detected columns
    QStringList names;
    if (Ruler->NameLine && !Ruler->Lines.isEmpty())
        for (const TTextColumnBreak& b : columns) names << Ruler->Lines[0].mid(b.Start, b.Length).trimmed();
    vaccoraAutoFillByNames(setup().Kinds[aiTXT], m_wizard.DestinationFields(),
                           vaccoraColumnNames(names, int(columns.size())),
                           [&columns](int c) { return spanLocator(columns[size_t(c)]); });
    LoadFromSetup();
}

void TTXTPage::RemoveField()
{
    const int row = Fields->currentRow();
    if (row < 0) return;
    // An empty locator leaves the selected field unmapped.
    setup().Kinds[aiTXT].SetLocator(Fields->item(row, 0)->text(), QString());
    showFields();
    showSpans();
    changed();
}
