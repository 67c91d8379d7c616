/*
 * Builds the dialogs shown around an import. The first lists fields whose values failed a check,
 * with counts and examples, the second lists logged errors, and a question box asks about rows
 * already present. The check dialog ends with one of three result codes. vaccoraSuggestedFormats
 * then merges the formats suggested for failing fields into the current ones. The shared helpers
 * make read-only, row-selecting tables whose cells repeat their text as a tooltip, because long
 * text is elided.
 */
#include "import/wizard/ImportChecks.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

QTableWidget* table(const QStringList& headers, QWidget* parent)
{
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setWordWrap(false);
    t->setTextElideMode(Qt::ElideRight);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Cells elide long text, so the tooltip carries the full value.
void put(QTableWidget* t, int row, int col, const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    t->setItem(row, col, item);
}

// Columns as wide as their contents, within a bound, so that the dialog
// fits 800 x 600.
void fitColumns(QTableWidget* t, int widest)
{
    t->resizeColumnsToContents();
    // Every column but the last is capped at widest pixels; the last stretches to fill the rest.
    for (int c = 0; c + 1 < t->columnCount(); ++c) t->setColumnWidth(c, std::min(t->columnWidth(c), widest));
}

}  // namespace

TImportCheckDialog::TImportCheckDialog(const TImportCheck& check, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportCheckDialog"));
    setWindowTitle(TImportLocale::Text(SCheckCaption));
    auto* v = new QVBoxLayout(this);
    const QStringList lines = check.Lines();
    // Only the first line of the check's text is shown, followed by the question.
    Heading = new QLabel(lines.value(0) + QStringLiteral("\n") + TImportLocale::Text(SCheckQuestion), this);
    Heading->setWordWrap(true);
    v->addWidget(Heading);
    Table = table({QStringLiteral("Field"), QStringLiteral("Failing"), QStringLiteral("Reads all"),
                   QStringLiteral("First failure"), QStringLiteral("Lines and values")},
                  this);
    bool suggestion = false;
    for (const TImportFieldCheck& f : check.Fields) {
        // Fields without failures get no row.
        if (f.Failed == 0) continue;
        const int r = Table->rowCount();
        Table->insertRow(r);
        put(Table, r, 0, f.Field);
        // For example, 3 failures among 120 checked values show "3 of 120".
        put(Table, r, 1, QStringLiteral("%1 of %2").arg(f.Failed).arg(f.Checked));
        put(Table, r, 2, f.Suggestion);
        put(Table, r, 3, f.Examples.empty() ? QString() : f.Examples.front().Message);
        QStringList examples;
        for (const TImportValueExample& x : f.Examples)
            examples << QStringLiteral("%1: \"%2\"").arg(x.Line).arg(vaccoraEscapeLogText(x.Value));
        put(Table, r, 4, examples.join(QStringLiteral(", ")));
        // The formats button is shown only if some listed field has a suggestion.
        suggestion = suggestion || !f.Suggestion.isEmpty();
    }
    // A final "(rows)" row counts whole rows that failed and lists only their line numbers.
    if (check.FailedRows > 0) {
        const int r = Table->rowCount();
        Table->insertRow(r);
        put(Table, r, 0, QStringLiteral("(rows)"));
        put(Table, r, 1, QStringLiteral("%1 of %2").arg(check.FailedRows).arg(check.Rows));
        put(Table, r, 3, check.RowExamples.front().Message);
        QStringList lines;
        for (const TImportValueExample& x : check.RowExamples) lines << QString::number(x.Line);
        put(Table, r, 4, lines.join(QStringLiteral(", ")));
    }
    // Columns are capped at 30 widths of 'x' in the dialog's font.
    fitColumns(Table, fontMetrics().horizontalAdvance(QLatin1Char('x')) * 30);
    v->addWidget(Table, 1);
    auto* buttons = new QDialogButtonBox(this);
    UseFormatsButton =
        buttons->addButton(QStringLiteral("Use the formats that read all"), QDialogButtonBox::ActionRole);
    UseFormatsButton->setVisible(suggestion);
    ImportButton = buttons->addButton(TImportLocale::Text(SCheckContinue), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    // Cancel is the default button, so Enter does not start the import.
    CancelButton->setDefault(true);
    v->addWidget(buttons);
    // Each button ends the dialog with its own result code for the caller.
    connect(UseFormatsButton, &QPushButton::clicked, this, [this] { done(UseSuggestedFormats); });
    connect(ImportButton, &QPushButton::clicked, this, [this] { done(ImportAnyway); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(Cancel); });
    resize(720, 360);
}

TImportFormats vaccoraSuggestedFormats(const TImportCheck& check, const TImportFormats& current)
{
    // Starts from the current formats. For each field with a suggestion, date format and separator
    // are taken together when either differs, and decimal and thousand separators together when
    // the decimal one differs; a later field overrides an earlier one.
    TImportFormats f = current;
    for (const TImportFieldCheck& c : check.Fields) {
        if (c.Suggestion.isEmpty()) continue;
        if (c.SuggestedFormats.ShortDateFormat != current.ShortDateFormat ||
            c.SuggestedFormats.DateSeparator != current.DateSeparator) {
            f.ShortDateFormat = c.SuggestedFormats.ShortDateFormat;
            f.DateSeparator = c.SuggestedFormats.DateSeparator;
        }
        if (c.SuggestedFormats.DecimalSeparator != current.DecimalSeparator) {
            f.DecimalSeparator = c.SuggestedFormats.DecimalSeparator;
            f.ThousandSeparator = c.SuggestedFormats.ThousandSeparator;
        }
    }
    return f;
}

TImportErrorLogDialog::TImportErrorLogDialog(const std::vector<TImportLogEntry>& entries, const QString& path,
                                             bool truncated, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportErrorLogDialog"));
    setWindowTitle(QStringLiteral("Error log"));
    auto* v = new QVBoxLayout(this);
    PathLabel = new QLabel(this);
    PathLabel->setObjectName(QStringLiteral("ErrorLogPath"));
    PathLabel->setWordWrap(true);
    PathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString text =
        path.isEmpty() ? QStringLiteral("No log file was written.") : QStringLiteral("Error log: %1").arg(path);
    // entries.size() is the number of rows listed, so the note states how many are shown.
    if (truncated)
        text +=
            QStringLiteral("\nOnly the first %1 errors are listed here; the file has them all.").arg(entries.size());
    PathLabel->setText(text);
    v->addWidget(PathLabel);
    Table = table({QStringLiteral("Line"), QStringLiteral("Field"), QStringLiteral("Value"), QStringLiteral("Message")},
                  this);
    Table->setRowCount(int(entries.size()));
    for (int r = 0; r < int(entries.size()); ++r) {
        const TImportLogEntry& e = entries[size_t(r)];
        put(Table, r, 0, QString::number(e.Line));
        put(Table, r, 1, e.Field);
        // Values are escaped before display, as in the check dialog.
        put(Table, r, 2, vaccoraEscapeLogText(e.Value));
        put(Table, r, 3, e.Message);
    }
    fitColumns(Table, fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24);
    v->addWidget(Table, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    resize(720, 400);
}

QMessageBox* vaccoraRowsPresentBox(QWidget* parent, const TImportPresence& presence)
{
    auto* box =
        new QMessageBox(QMessageBox::Question, TImportLocale::Text(SGuardCaption),
                        ImportFmt(SGuardQuestion, {QString::number(presence.Present), QString::number(presence.Rows)}),
                        QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("RowsPresentBox"));
    box->setInformativeText(
        QStringLiteral("Skip those rows: import only the others (mode \"Insert New\" with FARMA, "
                       "DATUM and DOJNICE as key columns). Import anyway: every row, those again."));
    // Skip is the default button. Its AcceptRole and Import's DestructiveRole are what
    // vaccoraAskRowsPresent maps to its answers.
    box->setDefaultButton(box->addButton(TImportLocale::Text(SGuardSkip), QMessageBox::AcceptRole));
    box->addButton(TImportLocale::Text(SGuardImport), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    return box;
}

TRowsPresentAnswer vaccoraAskRowsPresent(QWidget* parent, const TImportPresence& presence)
{
    // The unique_ptr deletes the box on return; any role other than the two matched below gives
    // Cancel.
    std::unique_ptr<QMessageBox> box(vaccoraRowsPresentBox(parent, presence));
    box->exec();
    switch (box->buttonRole(box->clickedButton())) {
    case QMessageBox::AcceptRole:
        return TRowsPresentAnswer::Skip;
    case QMessageBox::DestructiveRole:
        return TRowsPresentAnswer::Import;
    default:
        return TRowsPresentAnswer::Cancel;
    }
}
