/*
 * Builds the range editor dialog and moves one TMapRange between it and its boxes. Radio buttons
 * pick the shape (column, row or cell), the open or set ends, the direction and the sheet, and
 * each toggle calls updateControls to enable only the boxes that choice uses. SetRange fills the
 * boxes from a range. Validate reads them back: it checks each box by hand, then checks it against
 * Limits by parsing a small piece of notation with xlsParseMap, builds the range, and stores it as
 * the notation reads it back. accept closes the dialog only after Validate succeeds.
 */
#include "import/wizard/XlsRangeEdit.h"

#include "import/wizard/ImportWizard.h"
#include "import/wizard/WizardPages.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

bool isLetter(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Returns the single character at i as a string for error messages; every caller first makes sure
// i is inside s.
QString found(const QString& s, int i) { return QString(s[i]); }

}  // namespace

TfmXLSRangeEdit::TfmXLSRangeEdit(QWidget* parent, const QStringList& sheetNames, const QList<int>& sheetNumbers)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmXLSRangeEdit"));
    setWindowTitle(WizText(SWizRangeCaption));
    auto* v = new QVBoxLayout(this);
    auto* type = new QGroupBox(QStringLiteral("Range Type"), this);
    auto* tl = new QGridLayout(type);
    TypeCol = new QRadioButton(QStringLiteral("Col"), type);
    TypeRow = new QRadioButton(QStringLiteral("Row"), type);
    TypeCell = new QRadioButton(QStringLiteral("Cell"), type);
    TypeEdit = new QLineEdit(type);
    tl->addWidget(TypeCol, 0, 0);
    tl->addWidget(TypeRow, 0, 1);
    tl->addWidget(TypeCell, 0, 2);
    tl->addWidget(TypeEdit, 0, 3);
    v->addWidget(type);
    auto* ends = new QHBoxLayout;
    StartGroup = new QGroupBox(QStringLiteral("Start"), this);
    auto* sl = new QGridLayout(StartGroup);
    StartOpen = new QRadioButton(QStringLiteral("Where data started"), StartGroup);
    StartSet = new QRadioButton(QStringLiteral("Start Row"), StartGroup);
    StartEdit = new QLineEdit(StartGroup);
    sl->addWidget(StartOpen, 0, 0, 1, 2);
    sl->addWidget(StartSet, 1, 0);
    sl->addWidget(StartEdit, 1, 1);
    FinishGroup = new QGroupBox(QStringLiteral("Finish"), this);
    auto* fl = new QGridLayout(FinishGroup);
    FinishOpen = new QRadioButton(QStringLiteral("Where data finished"), FinishGroup);
    FinishSet = new QRadioButton(QStringLiteral("Finish Row"), FinishGroup);
    FinishEdit = new QLineEdit(FinishGroup);
    fl->addWidget(FinishOpen, 0, 0, 1, 2);
    fl->addWidget(FinishSet, 1, 0);
    fl->addWidget(FinishEdit, 1, 1);
    ends->addWidget(StartGroup);
    ends->addWidget(FinishGroup);
    v->addLayout(ends);
    DirectionGroup = new QGroupBox(QStringLiteral("Direction"), this);
    auto* dl = new QHBoxLayout(DirectionGroup);
    Forward = new QRadioButton(QStringLiteral("Down"), DirectionGroup);
    Backward = new QRadioButton(QStringLiteral("Up"), DirectionGroup);
    dl->addWidget(Forward);
    dl->addWidget(Backward);
    v->addWidget(DirectionGroup);
    auto* sheet = new QGroupBox(QStringLiteral("Sheet"), this);
    auto* shl = new QGridLayout(sheet);
    DefaultSheet = new QRadioButton(QStringLiteral("Default Sheet"), sheet);
    CustomSheet = new QRadioButton(QStringLiteral("Custom Sheet"), sheet);
    BySheetNumber = new QRadioButton(QStringLiteral("Sheet Number"), sheet);
    BySheetName = new QRadioButton(QStringLiteral("Sheet Name"), sheet);
    SheetNumber = new QComboBox(sheet);
    SheetNumber->setEditable(true);
    // Adds one item per sheet name, taking the number from sheetNumbers and falling back to the
    // position. For example, names {A,B,C} with numbers {4,7} give "4", "7", "3".
    for (int i = 1; i <= sheetNames.size(); ++i) SheetNumber->addItem(QString::number(sheetNumbers.value(i - 1, i)));
    SheetName = new QComboBox(sheet);
    SheetName->setEditable(true);
    SheetName->addItems(sheetNames);
    shl->addWidget(DefaultSheet, 0, 0);
    shl->addWidget(CustomSheet, 1, 0);
    shl->addWidget(BySheetNumber, 1, 1);
    shl->addWidget(SheetNumber, 1, 2);
    shl->addWidget(BySheetName, 2, 1);
    shl->addWidget(SheetName, 2, 2);
    v->addWidget(sheet);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    v->addWidget(bb);
    connect(bb, &QDialogButtonBox::accepted, this, &TfmXLSRangeEdit::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // each pair of choices is its own group
    auto group = [this](std::initializer_list<QRadioButton*> buttons) {
        auto* g = new QButtonGroup(this);
        for (QRadioButton* b : buttons) {
            g->addButton(b);
            connect(b, &QRadioButton::toggled, this, [this] { updateControls(); });
        }
    };
    group({TypeCol, TypeRow, TypeCell});
    group({StartOpen, StartSet});
    group({FinishOpen, FinishSet});
    group({Forward, Backward});
    group({DefaultSheet, CustomSheet});
    group({BySheetNumber, BySheetName});
    // These defaults give a column read from where the data starts to where it finishes, going
    // down, on the default sheet. The sheet-number choice is preselected for when Custom is
    // picked.
    TypeCol->setChecked(true);
    StartOpen->setChecked(true);
    FinishOpen->setChecked(true);
    Forward->setChecked(true);
    DefaultSheet->setChecked(true);
    BySheetNumber->setChecked(true);
    updateControls();
}

void TfmXLSRangeEdit::updateControls()
{
    const bool col = TypeCol->isChecked(), row = TypeRow->isChecked();
    StartGroup->setEnabled(col || row);
    FinishGroup->setEnabled(col || row);
    StartSet->setText(row ? QStringLiteral("Start Col") : QStringLiteral("Start Row"));
    FinishSet->setText(row ? QStringLiteral("Finish Col") : QStringLiteral("Finish Row"));
    Forward->setText(row ? QStringLiteral("Right") : QStringLiteral("Down"));
    Backward->setText(row ? QStringLiteral("Left") : QStringLiteral("Up"));
    // Direction matters only when an end is open. When both ends are set, Validate takes the
    // direction from their order instead.
    DirectionGroup->setEnabled((col || row) && (StartOpen->isChecked() || FinishOpen->isChecked()));
    StartEdit->setEnabled(StartSet->isChecked());
    FinishEdit->setEnabled(FinishSet->isChecked());
    const bool custom = CustomSheet->isChecked();
    BySheetNumber->setEnabled(custom);
    BySheetName->setEnabled(custom);
    SheetNumber->setEnabled(custom && BySheetNumber->isChecked());
    SheetName->setEnabled(custom && BySheetName->isChecked());
}

void TfmXLSRangeEdit::SetRange(const TMapRange& r)
{
    m_range = r;
    // The shape picks the type button. Anything that is neither a row nor a cell is shown as a
    // column.
    const bool rowShape = r.Shape == mshRow;
    const bool cell = r.Shape == mshCell;
    (cell ? TypeCell : rowShape ? TypeRow : TypeCol)->setChecked(true);
    if (cell) {
        // A cell is shown as its column letters followed by its 1-based row number.
        TypeEdit->setText(xlsColumnLetters(r.FirstCol) + QString::number(r.FirstRow));
    } else if (rowShape) {
        // A zero or negative value means "not given": the box stays empty and, for an end, the
        // matching "Where data started/finished" button is checked.
        TypeEdit->setText(r.FirstRow > 0 ? QString::number(r.FirstRow) : QString());
        (r.FirstCol > 0 ? StartSet : StartOpen)->setChecked(true);
        (r.LastCol > 0 ? FinishSet : FinishOpen)->setChecked(true);
        StartEdit->setText(r.FirstCol > 0 ? xlsColumnLetters(r.FirstCol) : QString());
        FinishEdit->setText(r.LastCol > 0 ? xlsColumnLetters(r.LastCol) : QString());
    } else {
        TypeEdit->setText(r.FirstCol > 0 ? xlsColumnLetters(r.FirstCol) : QString());
        (r.FirstRow > 0 ? StartSet : StartOpen)->setChecked(true);
        (r.LastRow > 0 ? FinishSet : FinishOpen)->setChecked(true);
        StartEdit->setText(r.FirstRow > 0 ? QString::number(r.FirstRow) : QString());
        FinishEdit->setText(r.LastRow > 0 ? QString::number(r.LastRow) : QString());
    }
    (r.Direction == mdBackward ? Backward : Forward)->setChecked(true);
    if (r.SheetRef == msrDefault) {
        DefaultSheet->setChecked(true);
    } else {
        CustomSheet->setChecked(true);
        if (r.SheetRef == msrNumber) {
            BySheetNumber->setChecked(true);
            SheetNumber->setCurrentText(QString::number(r.SheetNumber));
        } else {
            BySheetName->setChecked(true);
            // the notation upper-cases names; show the workbook's spelling
            const int i = SheetName->findText(r.SheetName, Qt::MatchFixedString);
            if (i >= 0)
                SheetName->setCurrentIndex(i);
            else
                SheetName->setCurrentText(r.SheetName);
        }
    }
    updateControls();
}

// Always returns false, so checks can end with "return fail(...)". The message is kept for
// LastError and also shown to the user.
bool TfmXLSRangeEdit::fail(QWidget* box, const QString& message)
{
    m_error = message;
    box->setFocus();
    TWizardDialogs::Error(this, message);
    return false;
}

bool TfmXLSRangeEdit::Validate()
{
    m_error.clear();
    // letters of a column box; 0 after a failure
    auto letters = [this](QLineEdit* box, int emptyMsg, int longMsg, int& col) {
        const QString s = box->text().trimmed().toUpper();
        if (s.isEmpty()) return fail(box, WizText(emptyMsg));
        int i = 0;
        while (i < s.size() && isLetter(s[i])) ++i;
        if (i == 0) return fail(box, ImportFmt(WizText(SWizLetterExpected), {found(s, 0), QStringLiteral("1")}));
        if (i < s.size()) return fail(box, WizText(longMsg));
        try {
            xlsParseMap(s + QStringLiteral("1"), Limits);  // the notation's column limit
        } catch (const std::exception& e) {
            return fail(box, QString::fromStdString(e.what()));
        }
        col = xlsColumnNumber(s);
        return true;
    };
    // Accepts digits only. When isRow is set, the row is checked against Limits by parsing it as a
    // cell in column A; a number over the limit fails with the parser's own message.
    auto number = [this](QLineEdit* box, int emptyMsg, int longMsg, int& row, bool isRow) {
        const QString s = box->text().trimmed();
        if (s.isEmpty()) return fail(box, WizText(emptyMsg));
        int i = 0;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == 0) return fail(box, ImportFmt(WizText(SWizNumberExpected), {found(s, 0), QStringLiteral("1")}));
        if (i < s.size()) return fail(box, WizText(longMsg));
        try {
            if (isRow) xlsParseMap(QStringLiteral("A") + s, Limits);  // the notation's row limits
            row = s.toInt();
        } catch (const std::exception& e) {
            return fail(box, QString::fromStdString(e.what()));
        }
        return true;
    };

    TMapRange r;
    // A cell must be letters and then digits, nothing more. "B12" passes, "B" and "BX" report "end
    // of range" at position 2 or 3, "B-3" reports '-' at position 2, and "B12C" gives the
    // long-cell message.
    if (TypeCell->isChecked()) {
        const QString s = TypeEdit->text().trimmed().toUpper();
        if (s.isEmpty()) return fail(TypeEdit, WizText(SWizCellIsEmpty));
        int i = 0;
        while (i < s.size() && isLetter(s[i])) ++i;
        if (i == 0) return fail(TypeEdit, ImportFmt(WizText(SWizLetterExpected), {found(s, 0), QStringLiteral("1")}));
        const int digits = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == digits) {
            if (digits >= s.size())
                return fail(TypeEdit, ImportFmt(WizText(SWizNumberExpected),
                                                {QStringLiteral("end of range"), QString::number(digits + 1)}));
            return fail(TypeEdit,
                        ImportFmt(WizText(SWizNumberExpected), {found(s, digits), QString::number(digits + 1)}));
        }
        if (i < s.size()) return fail(TypeEdit, WizText(SWizLongCell));
        try {
            std::vector<TMapRange> p = xlsParseMap(s, Limits);
            // at(0) throws on an empty result, and the catch below reports that like any other
            // parse error.
            r = p.at(0);
        } catch (const std::exception& e) {
            return fail(TypeEdit, QString::fromStdString(e.what()));
        }
    } else {
        const bool col = TypeCol->isChecked();
        // line is the column or row being read; a and b are its ends and stay 0 when left open.
        int line = 0, a = 0, b = 0;
        if (col) {
            if (!letters(TypeEdit, SWizColIsEmpty, SWizLongCol, line)) return false;
        } else {
            if (!number(TypeEdit, SWizRowIsEmpty, SWizLongRow, line, true)) return false;
        }
        // the ends are rows of a column, columns of a row
        auto end = [&](QRadioButton* set, QLineEdit* box, int& v) {
            if (!set->isChecked()) return true;
            return col ? number(box, SWizRowIsEmpty, SWizLongRow, v, true)
                       : letters(box, SWizColIsEmpty, SWizLongCol, v);
        };
        if (!end(StartSet, StartEdit, a) || !end(FinishSet, FinishEdit, b)) return false;
        if (col) {
            r.FirstCol = r.LastCol = line;
            r.FirstRow = a;
            r.LastRow = b;
        } else {
            r.FirstRow = r.LastRow = line;
            r.FirstCol = a;
            r.LastCol = b;
        }
        // With both ends set, their order gives the direction: rows 3 to 10 read forward, 10 to 3
        // backward, and 5 to 5 is a single cell. With an open end, the Down/Up (Right/Left) choice
        // decides.
        if (a > 0 && b > 0) {
            if (a == b) {
                // equal ends: a single cell
                r.Direction = mdNone;
            } else {
                r.Direction = b > a ? mdForward : mdBackward;
            }
        } else {
            r.Direction = Forward->isChecked() ? mdForward : mdBackward;
        }
    }
    if (CustomSheet->isChecked()) {
        if (BySheetNumber->isChecked()) {
            // Only the typed digits are checked here; the number is not compared with the list's
            // items.
            const QString s = SheetNumber->currentText().trimmed();
            int n = 0;
            if (s.isEmpty()) return fail(SheetNumber, WizText(SWizSheetIsEmpty));
            int i = 0;
            while (i < s.size() && isDigit(s[i])) ++i;
            if (i == 0)
                return fail(SheetNumber, ImportFmt(WizText(SWizNumberExpected), {found(s, 0), QStringLiteral("1")}));
            if (i < s.size()) return fail(SheetNumber, WizText(SWizLongSheet));
            n = s.toInt();
            r.SheetRef = msrNumber;
            r.SheetNumber = n;
        } else {
            // The name is stored untrimmed. Wrapping it as "[name]A1" lets the parser reject names
            // the notation cannot hold.
            const QString s = SheetName->currentText();
            if (s.trimmed().isEmpty()) return fail(SheetName, WizText(SWizSheetIsEmpty));
            try {
                xlsParseMap(QLatin1Char('[') + s + QStringLiteral("]A1"), Limits);
            } catch (const std::exception& e) {
                return fail(SheetName, QString::fromStdString(e.what()));
            }
            r.SheetRef = msrName;
            r.SheetName = s;
        }
    }
    r.UpdateShape();
    // the range as the notation reads it back
    try {
        std::vector<TMapRange> p = xlsParseMap(r.Text(), Limits);
        if (p.size() != 1) return fail(TypeEdit, WizText(SWizLongCell));
        m_range = p[0];
    } catch (const std::exception& e) {
        return fail(TypeEdit, QString::fromStdString(e.what()));
    }
    return true;
}

void TfmXLSRangeEdit::accept()
{
    // The OK button is connected here, so the dialog stays open with the offending box focused
    // until every box passes.
    if (Validate()) QDialog::accept();
}
