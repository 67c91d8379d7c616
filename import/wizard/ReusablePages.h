// The two mapping pages kinds reuse, configured by the kind's descriptor:
// the preview grid (destination fields, a grid of the source's first rows
// under column headers; a click on a column maps the selected field) and
// the pair lists (destination fields, source fields, pairs "field=source").
#pragma once

#include "import/engine/ImportSetup.h"
#include "import/wizard/ImportWizard.h"

#include <functional>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

// The field table (field, locator) and the encoding list the pages share.
QTableWidget* vaccoraWizardFieldTable(QWidget* parent, const QString& second);
QComboBox* vaccoraWizardEncodingBox(QWidget* parent);
// A list box no wider than `chars` characters: long entries are cut with "..."
// in the box and shown whole in its list.
void vaccoraWizardElideBox(QComboBox* box, int chars = 18);
// "First row has field names"
QCheckBox* vaccoraWizardFirstRowNamesBox(QWidget* parent);
// The caption of an option's box, named after the option key.
QLabel* vaccoraWizardOptionLabel(QWidget* parent, const QString& key, const QString& caption);
// Marks the captions of the options `keys` on the page " (detected)" (the
// others lose the mark).
void vaccoraMarkDetected(QWidget* page, const QStringList& keys);
// Fills a preview grid with the records after the first `skip`; with
// `names`, the first of them names the columns and is not shown as data.
// Headers read "locator" or "locator\nname". Returns the names (empty without).
QStringList vaccoraFillPreviewGrid(QTableWidget* preview, const std::vector<QStringList>& records, int skip, bool names,
                                   int rows, const std::function<QString(int column)>& locator, int maxColumnWidth);
// "Auto fill": every destination field takes the source column of its name
// (ignoring case, blanks and diacritics), else the column of its position;
// the map is replaced. `sourceNames` has one entry per source column (empty
// where a column has no name); `locator` gives a column's map locator.
void vaccoraAutoFillByNames(TImportKindSetup& kind, const QStringList& fields, const QStringList& sourceNames,
                            const std::function<QString(int column)>& locator);
// The skip count of a kind's options: a template's "SkipRows" (the sources'
// own key) wins over the page's key `key`.
int vaccoraSkipCount(const TImportOptions& options, const QString& key);
// A count chosen on a page: kept under `key`, the "SkipRows" copy emptied.
void vaccoraSetSkipCount(TImportOptions& options, const QString& key, int count);
// The names of `columns` preview columns: `names` padded with empty ones.
QStringList vaccoraColumnNames(const QStringList& names, int columns);
// A map locator as the field lists show it: "3 SB" when column 3 is named SB.
QString vaccoraShownLocator(const QString& locator, const QStringList& names,
                            const std::function<QString(int column)>& locatorOf);

class TPreviewGridPage : public TWizardKindPage {
public:
    TPreviewGridPage(TImportWizardF& wizard, TAllowedImport kind);
    void Prepare() override;
    void LoadFromSetup() override;
    // maps the selected field to preview column col (0-based); the next field is selected
    void MapColumn(int col);
    // the i-th field gets column i while the preview has that many columns
    void DoAutoFill();
    void DoClear();
    int PreviewColumns() const;
    // The names of the preview's columns: the row of names when the kind's
    // first row holds them, else empty.
    QStringList ColumnNames() const { return m_names; }
    // The option boxes of page 0 that change how the file is read (CSV
    // delimiter and quote), shown beside the preview as well; nullptr when
    // the kind has no such key.
    QComboBox* OptionBox(const QString& key) const;

    QTableWidget* Fields;
    QTableWidget* Preview;
    QSpinBox* Skip;  // nullptr when the kind has no skip option
    QComboBox* Encoding;  // nullptr when the kind has no "Encoding" option
    QCheckBox* FirstRowNames;  // nullptr when the kind has no row of names
    QPushButton* AutoFill;
    QPushButton* Clear;

protected:
    // The first `rows` rows of the source as cells (skipped rows included);
    // the descriptor's PreviewRows unless a page reads them itself.
    virtual std::vector<QStringList> ReadRecords(int rows);
    void readPreview();  // reads the records again and shows them
    int skipCount() const;
    QVBoxLayout* m_optionRows;  // the rows of reading options over the preview
    QHBoxLayout* m_previewRow;  // the preview; a page may put a list before it
    bool m_filling = false;

private:
    const TImportKind& kind() const;
    QString locator(int column) const;
    QString shownLocator(const QString& locator) const;  // "3 SB" when column 3 is named SB
    void fillPreview();
    void showFields();
    void refresh();  // reads the file again; an error is shown
    std::vector<QStringList> m_records;  // the preview's rows as read, skipped ones included
    QStringList m_names;
    std::vector<std::pair<QString, QComboBox*>> m_optionBoxes;
};

class TPairListsPage : public TWizardKindPage {
public:
    using TSourceFields = std::function<QStringList(const TImportSetup&)>;
    // `sourceFields`: the source's field names (null: the descriptor's)
    TPairListsPage(TImportWizardF& wizard, TAllowedImport kind, TSourceFields sourceFields = nullptr);
    void Prepare() override;  // reads the source's field names
    void LoadFromSetup() override;
    // pairs the selected destination field with the selected source field
    void DoAdd();
    // every destination field with the source field of its name, else of
    // its position, replacing every pair
    void DoAutoFill();
    void DoRemove();  // the selected pair
    void DoClear();

    QListWidget* Destination;
    QListWidget* Source;
    QListWidget* Pairs;  // "field = source"
    QSpinBox* Skip;  // nullptr when the kind has no skip option
    QPushButton* Add;
    QPushButton* AutoFill;
    QPushButton* Remove;
    QPushButton* Clear;
    QHBoxLayout* OptionRow;  // the kind's own option controls go here

protected:
    TImportOptions& options();
    bool m_filling = false;

private:
    const TImportKind& kind() const;
    TSourceFields m_sourceFieldsOf;
    QStringList m_sourceFields;
};
