// The MS Access kind's two wizard pages: the table or statement to read
// (step 1) and the pairs of destination fields and source fields (step 2).
#pragma once

#include "import/sources/text/AccessReader.h"
#include "import/wizard/ImportWizard.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;

enum TAccessPageMessage : int {
    SaccPageTable = kMsgAccess + 50,  // "Table"
    SaccPageQuery,  // "SQL query"
    SaccPageTables,  // "Tables of the database"
    SaccPageStatement,  // "SELECT statement (columns or *, FROM one table, WHERE, LIMIT)"
    SaccPageDestination,  // "Destination fields"
    SaccPageSource,  // "Source fields"
    SaccPagePairs,  // "Pairs"
    SaccPageAdd,  // "Add"
    SaccPageAutoFill,  // "Auto fill"
    SaccPageRemove,  // "Remove"
    SaccPageClear,  // "Clear"
    SaccPageSkip,  // "Skip row(s)"
    SaccPageField,  // "Field"
    SaccPageType,  // "Type"
    SaccPageReadFrom,  // "Fields of %s"
};
inline const TImportMessageTable kAccessPageMessages {SaccPageTable,
                                                      {"Table", "SQL query", "Tables of the database",
                                                       "SELECT statement (a list of columns or *, FROM one table, "
                                                       "WHERE with comparisons, LIKE, IS NULL, AND, OR, NOT, LIMIT)",
                                                       "Destination fields", "Source fields", "Pairs", "Add",
                                                       "Auto fill", "Remove", "Clear", "Skip row(s)", "Field", "Type",
                                                       "Fields of %s"}};

class TAccessPage : public TWizardKindPage {
public:
    explicit TAccessPage(TImportWizardF& wizard);
    void Prepare() override;
    void LoadFromSetup() override;
    void ShowStep(int step) override;
    bool StepComplete(int step) const override;

    // mapping (step 2)
    void DoAdd();  // the selected destination field takes the selected source field
    void DoAutoFill();  // the i-th destination field takes the i-th source field
    void DoRemove();  // the selected pair
    void DoClear();

    QStackedWidget* Steps;
    // step 1
    QRadioButton* TableRadio;
    QRadioButton* QueryRadio;
    QListWidget* Tables;
    QPlainTextEdit* Statement;
    // step 2
    QLabel* SourceCaption;
    QListWidget* Destination;
    QTableWidget* Source;  // name and display type
    QListWidget* Pairs;
    QPushButton* Add;
    QPushButton* AutoFill;
    QPushButton* Remove;
    QPushButton* Clear;
    QSpinBox* Skip;

private:
    void storeSource();  // step 1's choice into the model
    void fillPairs();
    void fillSource(const QList<TAccessField>& fields);
    QString option(const QString& key) const;
    void setOption(const QString& key, const QString& value);
    bool m_filling = false;
};
