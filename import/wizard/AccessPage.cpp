/*
 * Wizard page for importing from an Access file, in two steps on a stacked widget: step 0 chooses
 * a table or an SQL statement, step 1 pairs destination fields with source fields. Every edit is
 * written straight into the setup's options or field map for aiAccess and followed by changed().
 * m_filling is raised while the page fills its own widgets, so the signals this fires do not write
 * back. Prepare lists the file's tables, LoadFromSetup restores the widgets from the setup, and
 * ShowStep(1) reads the fields of the chosen source.
 */
#include "import/wizard/AccessPage.h"
#include "import/wizard/ReusablePages.h"

#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "import/sources/text/ImportAccess.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString T(int id) { return TImportLocale::Text(id); }

}  // namespace

TAccessPage::TAccessPage(TImportWizardF& wizard) : TWizardKindPage(wizard, aiAccess)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Steps = new QStackedWidget(this);
    outer->addWidget(Steps);

    // step 1: the table, or a statement
    auto* choice = new QWidget(Steps);
    auto* c = new QGridLayout(choice);
    TableRadio = new QRadioButton(T(SaccPageTable), choice);
    QueryRadio = new QRadioButton(T(SaccPageQuery), choice);
    c->addWidget(TableRadio, 0, 0);
    c->addWidget(new QLabel(T(SaccPageTables), choice), 1, 0);
    Tables = new QListWidget(choice);
    c->addWidget(Tables, 2, 0);
    c->addWidget(QueryRadio, 0, 1);
    auto* hint = new QLabel(T(SaccPageStatement), choice);
    hint->setWordWrap(true);
    c->addWidget(hint, 1, 1);
    Statement = new QPlainTextEdit(choice);
    c->addWidget(Statement, 2, 1);
    c->setColumnStretch(0, 2);
    c->setColumnStretch(1, 3);
    Steps->addWidget(choice);

    // step 2: pairs of destination and source fields
    auto* mapping = new QWidget(Steps);
    auto* m = new QGridLayout(mapping);
    m->addWidget(new QLabel(T(SaccPageDestination), mapping), 0, 0);
    Destination = new QListWidget(mapping);
    m->addWidget(Destination, 1, 0, 6, 1);
    SourceCaption = new QLabel(T(SaccPageSource), mapping);
    m->addWidget(SourceCaption, 0, 1);
    Source = new QTableWidget(0, 2, mapping);
    Source->setHorizontalHeaderLabels({T(SaccPageField), T(SaccPageType)});
    Source->verticalHeader()->hide();
    Source->verticalHeader()->setDefaultSectionSize(Source->fontMetrics().height() + 6);
    Source->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Source->setSelectionBehavior(QAbstractItemView::SelectRows);
    Source->setSelectionMode(QAbstractItemView::SingleSelection);
    Source->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    Source->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m->addWidget(Source, 1, 1, 6, 1);
    Add = new QPushButton(T(SaccPageAdd), mapping);
    AutoFill = new QPushButton(T(SaccPageAutoFill), mapping);
    Remove = new QPushButton(T(SaccPageRemove), mapping);
    Clear = new QPushButton(T(SaccPageClear), mapping);
    m->addWidget(Add, 1, 2);
    m->addWidget(AutoFill, 2, 2);
    m->addWidget(Remove, 3, 2);
    m->addWidget(Clear, 4, 2);
    auto* skipRow = new QHBoxLayout;
    skipRow->addWidget(new QLabel(T(SaccPageSkip), mapping));
    Skip = new QSpinBox(mapping);
    // SkipRows is stored as the spin box's value, so it stays within 0..100000000.
    Skip->setRange(0, 100000000);
    skipRow->addWidget(Skip);
    m->addLayout(skipRow, 5, 2);
    m->setRowStretch(6, 1);
    m->addWidget(new QLabel(T(SaccPagePairs), mapping), 0, 3);
    Pairs = new QListWidget(mapping);
    m->addWidget(Pairs, 1, 3, 6, 1);
    m->setColumnStretch(0, 2);
    m->setColumnStretch(1, 3);
    m->setColumnStretch(3, 3);
    Steps->addWidget(mapping);

    // Bound to both radios, so one switch fires it twice; storeSource reads the radios' present
    // state each time, so the result is the same.
    auto choose = [this] {
        if (m_filling) return;
        storeSource();
        Tables->setEnabled(TableRadio->isChecked());
        Statement->setEnabled(QueryRadio->isChecked());
    };
    connect(TableRadio, &QRadioButton::toggled, this, choose);
    connect(QueryRadio, &QRadioButton::toggled, this, choose);
    connect(Tables, &QListWidget::currentRowChanged, this, [this](int) {
        if (!m_filling) storeSource();
    });
    connect(Statement, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling) storeSource();
    });
    // Add, a double click on a destination field and a double click on a source row all make the
    // same pair.
    connect(Add, &QPushButton::clicked, this, [this] { DoAdd(); });
    connect(Destination, &QListWidget::itemDoubleClicked, this, [this] { DoAdd(); });
    connect(Source, &QTableWidget::cellDoubleClicked, this, [this] { DoAdd(); });
    connect(AutoFill, &QPushButton::clicked, this, [this] { DoAutoFill(); });
    connect(Remove, &QPushButton::clicked, this, [this] { DoRemove(); });
    connect(Clear, &QPushButton::clicked, this, [this] { DoClear(); });
    connect(Skip, &QSpinBox::valueChanged, this, [this](int n) {
        if (!m_filling) setOption(ImportOption::SkipRows, QString::number(n));
    });
}

// An absent key reads as an empty string, which toInt turns into 0.
QString TAccessPage::option(const QString& key) const { return m_wizard.Setup().Kinds[aiAccess].Options.value(key); }

void TAccessPage::setOption(const QString& key, const QString& value)
{
    setup().Kinds[aiAccess].Options.insert(key, value);
    changed();
}

void TAccessPage::storeSource()
{
    TImportOptions& o = setup().Kinds[aiAccess].Options;
    o.insert(TImportAccess::kSourceType, QString::number(QueryRadio->isChecked() ? isSQL : isTable));
    // Without a current item the stored table name is left as it was.
    if (Tables->currentItem()) o.insert(TImportAccess::kTableName, Tables->currentItem()->text());
    o.insert(TImportAccess::kSQL, Statement->toPlainText());
    changed();
}

void TAccessPage::Prepare()
{
    TImportAccess source;
    source.SetFileName(setup().FileName);
    const QStringList tables = source.TableNames();
    // clear and addItems emit currentRowChanged; m_filling keeps that from storing a table name
    // while the list is rebuilt.
    m_filling = true;
    Tables->clear();
    Tables->addItems(tables);
    m_filling = false;
}

void TAccessPage::LoadFromSetup()
{
    m_filling = true;
    // setChecked runs under m_filling, so choose returns early; that is why the enabled states are
    // set here by hand.
    const bool query = option(TImportAccess::kSourceType).toInt() == isSQL;
    (query ? QueryRadio : TableRadio)->setChecked(true);
    Tables->setEnabled(!query);
    Statement->setEnabled(query);
    // MatchFixedString compares without regard to case; when the stored name is not listed, no
    // table is selected.
    const QList<QListWidgetItem*> found = Tables->findItems(option(TImportAccess::kTableName), Qt::MatchFixedString);
    Tables->setCurrentItem(found.isEmpty() ? nullptr : found.first());
    Statement->setPlainText(option(TImportAccess::kSQL));
    Skip->setValue(option(ImportOption::SkipRows).toInt());
    Destination->clear();
    Destination->addItems(m_wizard.DestinationFields());
    if (Destination->count()) Destination->setCurrentRow(0);
    m_filling = false;
    // Runs after m_filling is cleared, since it reads the setup rather than the widgets.
    fillPairs();
    changed();
}

void TAccessPage::ShowStep(int step)
{
    if (step == 1) {
        // the fields of the table or statement; an error goes back to step 1
        TImportAccess source;
        source.SetFileName(setup().FileName);
        // A fresh source built from the stored options, so the fields reflect the latest choice on
        // step 0.
        source.ApplyOptions(aiAccess, setup().Kinds[aiAccess].Options);
        const QList<TAccessField> fields = source.FieldList();
        fillSource(fields);
        SourceCaption->setText(
            ImportFmt(SaccPageReadFrom, {source.SourceType == isSQL ? T(SaccPageQuery) : source.TableName}));
    }
    Steps->setCurrentIndex(step);
}

bool TAccessPage::StepComplete(int step) const
{
    if (step != 0) return true;
    // Only step 0 is checked: a statement of whitespace alone, or no table name, keeps it
    // incomplete.
    return option(TImportAccess::kSourceType).toInt() == isSQL ? !option(TImportAccess::kSQL).trimmed().isEmpty()
                                                               : !option(TImportAccess::kTableName).isEmpty();
}

void TAccessPage::fillSource(const QList<TAccessField>& fields)
{
    Source->setRowCount(int(fields.size()));
    for (int i = 0; i < fields.size(); ++i) {
        Source->setItem(i, 0, new QTableWidgetItem(fields[i].Name));
        Source->setItem(i, 1, new QTableWidgetItem(fields[i].DisplayType));
    }
    // The first row is selected so that Add works at once.
    if (!fields.isEmpty()) Source->setCurrentCell(0, 0);
}

void TAccessPage::fillPairs()
{
    Pairs->clear();
    for (const QString& field : m_wizard.DestinationFields()) {
        const QString source = setup().Kinds[aiAccess].Locator(field);
        if (!source.isEmpty()) {
            auto* item = new QListWidgetItem(field + QStringLiteral(" = ") + source, Pairs);
            // The destination field is kept in UserRole so DoRemove need not parse the shown
            // "field = source" text.
            item->setData(Qt::UserRole, field);
        }
    }
}

void TAccessPage::DoAdd()
{
    const QListWidgetItem* field = Destination->currentItem();
    const int row = Source->currentRow();
    if (!field || row < 0 || !Source->item(row, 0)) return;
    setup().Kinds[aiAccess].SetLocator(field->text(), Source->item(row, 0)->text());
    fillPairs();
    // Both selections advance a row so that repeated Adds pair consecutive fields. Example:
    // destination row 2 and source row 4 become rows 3 and 5.
    if (Destination->currentRow() + 1 < Destination->count()) Destination->setCurrentRow(Destination->currentRow() + 1);
    if (row + 1 < Source->rowCount()) Source->setCurrentCell(row + 1, 0);
    changed();
}

void TAccessPage::DoAutoFill()
{
    QStringList source;
    // Source names come from column 0; the lambda turns an index into its name.
    for (int i = 0; i < Source->rowCount(); ++i) source << Source->item(i, 0)->text();
    vaccoraAutoFillByNames(setup().Kinds[aiAccess], m_wizard.DestinationFields(), source,
                           [&source](int c) { return source[c]; });
    fillPairs();
    changed();
}

void TAccessPage::DoRemove()
{
    const QListWidgetItem* pair = Pairs->currentItem();
    if (!pair) return;
    // An empty locator removes the pair.
    setup().Kinds[aiAccess].SetLocator(pair->data(Qt::UserRole).toString(), QString());
    fillPairs();
    changed();
}

void TAccessPage::DoClear()
{
    // Clears every pair at once, not just the selected one.
    setup().Kinds[aiAccess].Map.clear();
    fillPairs();
    changed();
}
