// The page of the fixed-width text kind.
#pragma once

#include "import/sources/text/TextSniffer.h"
#include "import/wizard/ImportWizard.h"
#include "import/wizard/ReusablePages.h"

#include <QHash>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

// What the sniffer made of a newly chosen text file and proposed on the
// page: the reading options and formats are set, and the page says what was
// detected; every value stays the user's to change.
struct TTextProposal {
    QString File;  // the file last sniffed
    TTextSniff Sniff;
    QString Detected;  // "Detected: ..." (empty when nothing was proposed)
    QHash<QString, QString> Applied;  // the values the proposal put in (options and formats)
};

// CSV maps on the reusable preview grid; a newly chosen file gets the
// sniffer's proposal first.
class TCSVPage : public TPreviewGridPage {
public:
    explicit TCSVPage(TImportWizardF& wizard);
    void Prepare() override;
    const TTextProposal& Proposal() const { return m_proposal; }
    QLabel* Detected;

private:
    TTextProposal m_proposal;
};

// The fixed-width ruler: the first lines of the file, tab-expanded as the
// source expands them, under a ruler of 1-based positions. Every character
// is drawn in a cell of the font's own advance, and the ruler's marks are
// the cells' edges, so what the user drags is what gets cut at any scale.
// Dragging across positions chooses a field's start and length.
class TTextRuler : public QWidget {
public:
    explicit TTextRuler(QWidget* parent);
    struct TSpan {
        int Start, Length;  // 1-based position
        bool Current;
    };
    QStringList Lines;
    std::vector<int> Breaks;  // detected column starts (1-based), drawn as dotted lines
    bool NameLine = false;  // the first line holds the field names (drawn in blue)
    std::vector<TSpan> Spans;
    std::function<void(int start, int length)> OnSelect;
    int PositionAt(qreal x) const;  // 1-based position under x
    qreal charWidth() const;  // the width of one character cell
    qreal CellLeft(int position) const { return (position - 1) * charWidth(); }  // left edge of a 1-based cell
    int RulerHeight() const;
    int LineHeight() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    bool m_dragging = false;
    int m_from = 0, m_to = 0;
};

class TTXTPage : public TWizardKindPage {
public:
    explicit TTXTPage(TImportWizardF& wizard);
    void Prepare() override;
    void LoadFromSetup() override;
    // the selected field takes `length` characters from `start` (counted from 0)
    void MapSpan(int start, int length);
    // the selected field is no longer mapped
    void RemoveField();
    // every field takes the detected column of its name, else of its position
    void DoAutoFill();
    const TTextProposal& Proposal() const { return m_proposal; }

    // Field, Start (the ruler's 1-based position) and Length; the two
    // numbers can be typed
    QTableWidget* Fields;
    QSpinBox* Skip;
    QComboBox* Encoding;
    QCheckBox* FirstRowNames;
    QPushButton* AutoFill;
    QPushButton* Remove;
    QPushButton* Clear;
    QLabel* Detected;
    TTextRuler* Ruler;

private:
    void fillRuler();
    void showSpans();
    void showFields();
    void cellEdited(int row, int column);
    QStringList m_lines;  // tab-expanded
    bool m_filling = false;
    TTextProposal m_proposal;
};

// Sniffs the kind's file when it is not the one last sniffed and nothing is
// mapped yet (a template's setup is kept), and puts what was found into the
// setup; the wizard's controls then show it.
bool vaccoraProposeTextReading(TImportWizardF& wizard, TAllowedImport kind, TTextProposal& proposal);
