// The wizard's windows around a run: the check before writing (the values
// that do not convert, per field), the question about rows already in KU,
// and the error log of a run as a table (line, field, value, message) with
// the path of its file.
#pragma once

#include "import/engine/ImportCheck.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QMessageBox;
class QPushButton;
class QTableWidget;

class TImportCheckDialog : public QDialog {
public:
    enum TAnswer { Cancel = 0, ImportAnyway = 1, UseSuggestedFormats = 2 };
    TImportCheckDialog(const TImportCheck& check, QWidget* parent);
    QLabel* Heading;
    QTableWidget* Table;  // field, failing, first failure, examples, format that reads all
    QPushButton* UseFormatsButton;  // shown when some field has a suggestion
    QPushButton* ImportButton;
    QPushButton* CancelButton;
};

// The formats with every suggestion of the check put in.
TImportFormats vaccoraSuggestedFormats(const TImportCheck& check, const TImportFormats& current);

// One line of a run's error log as the wizard shows it.
struct TImportLogEntry {
    int Line = 0;
    QString Field;  // empty when the message names none
    QString Value;
    QString Message;
};

class TImportErrorLogDialog : public QDialog {
public:
    TImportErrorLogDialog(const std::vector<TImportLogEntry>& entries, const QString& path, bool truncated,
                          QWidget* parent);
    QLabel* PathLabel;
    QTableWidget* Table;  // line, field, value, message
};

// Rows already in KU: the question with its three answers.
enum class TRowsPresentAnswer { Skip, Import, Cancel };
TRowsPresentAnswer vaccoraAskRowsPresent(QWidget* parent, const TImportPresence& presence);
// The question's box (its buttons "Skip those rows", "Import anyway", Cancel).
QMessageBox* vaccoraRowsPresentBox(QWidget* parent, const TImportPresence& presence);
