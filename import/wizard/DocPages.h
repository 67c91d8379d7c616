// Pages of the HTML and XML-document kinds: a list of the page's tables with
// a preview of the chosen one, and the document as a tree for choosing the
// XPath expression with a preview of the resulting table. Columns are mapped
// by clicking them in the preview.
#pragma once

#include "import/sources/text/HtmlFile.h"
#include "import/sources/text/XmlDocFile.h"
#include "import/wizard/ImportWizard.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// Destination fields beside a preview grid; clicking a preview column maps
// the selected field to it, "Auto fill" maps the i-th field to column i.
class TColumnMapPage : public TWizardKindPage {
public:
    TColumnMapPage(TImportWizardF& wizard, TAllowedImport kind);
    void LoadFromSetup() override;
    void MapColumn(int col);  // 0-based preview column
    void DoAutoFill();
    void DoClear();

    // the names of the preview's columns (empty when the source has none)
    QStringList ColumnNames() const { return m_names; }

    QTableWidget* Fields;
    QTableWidget* Preview;
    QSpinBox* Skip;
    QCheckBox* FirstRowNames = nullptr;  // kinds with a row of names
    QPushButton* AutoFill;
    QPushButton* Clear;

protected:
    virtual void fillPreview() = 0;
    TImportOptions& options();
    void showFields();
    bool m_filling = false;
    QStringList m_names;
};

class THTMLPage : public TColumnMapPage {
public:
    explicit THTMLPage(TImportWizardF& wizard);
    void Prepare() override;
    void LoadFromSetup() override;
    void ChooseTable(int index);  // 0-based

    QListWidget* Tables;

protected:
    void fillPreview() override;

private:
    std::unique_ptr<THTMLFile> m_file;
};

class TXMLDocPage : public TColumnMapPage {
public:
    static constexpr int kPreviewRows = 30;
    explicit TXMLDocPage(TImportWizardF& wizard);
    void Prepare() override;
    void LoadFromSetup() override;
    // Sets the expression (and rebuilds the preview); errors are shown.
    void SetXPath(const QString& xpath);
    void SetDataLocation(TXMLDataLocation location);
    // The expression that selects the elements like the tree item's.
    static QString PathOf(QTreeWidgetItem* item);

    QTreeWidget* Tree;
    QLineEdit* XPathEdit;
    QRadioButton* Attributes;
    QRadioButton* SubNodes;

protected:
    void fillPreview() override;

private:
    void fillTree();
    void rebuild();
    std::unique_ptr<TXMLDocFile> m_doc;
};

// Three lists: destination fields, the source's fields and the pairs shown
// as field "=" source; Add, Auto fill, Remove and Clear.
class TPairingPage : public TWizardKindPage {
public:
    using TSourceFields = std::function<QStringList(const TImportSetup&)>;
    TPairingPage(TImportWizardF& wizard, TAllowedImport kind, TSourceFields sourceFields);
    void Prepare() override;
    void LoadFromSetup() override;
    void DoAdd();       // pairs the selected destination and source fields
    void DoAutoFill();  // the i-th destination field with the i-th source field
    void DoRemove();
    void DoClear();

    QListWidget* Destination;
    QListWidget* Source;
    QListWidget* Pairs;
    QSpinBox* Skip;
    QPushButton* Add;
    QPushButton* AutoFill;
    QPushButton* Remove;
    QPushButton* Clear;
    QHBoxLayout* OptionRow;  // the kind's own option controls go here

protected:
    TImportOptions& options();
    bool m_filling = false;

private:
    TSourceFields m_sourceFields;
};

class TDBFPage : public TPairingPage {
public:
    explicit TDBFPage(TImportWizardF& wizard);
    void LoadFromSetup() override;
    QCheckBox* SkipDeleted;
    QComboBox* CharSet;
};

class TXMLPage : public TPairingPage {
public:
    explicit TXMLPage(TImportWizardF& wizard);
    // A file that is no data packet is tried as a desktop-database export.
    void Prepare() override;
    void LoadFromSetup() override;
    QCheckBox* WriteOnFly;
};

void vaccoraRegisterDocWizardPages();
