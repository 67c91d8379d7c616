// The page of the fixed-width text kind.
#pragma once

#include "import/wizard/ImportWizard.h"
#include "import/wizard/ReusablePages.h"

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

// CSV maps on the reusable preview grid.
using TCSVPage = TPreviewGridPage;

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
    bool NameLine = false;  // the first line holds the field names (drawn in blue)
    std::vector<TSpan> Spans;
    std::function<void(int start, int length)> OnSelect;
    int PositionAt(qreal x) const;  // 1-based position under x
    qreal charWidth() const;        // the width of one character cell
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

    // Field, Start (the ruler's 1-based position) and Length; the two
    // numbers can be typed
    QTableWidget* Fields;
    QSpinBox* Skip;
    QComboBox* Encoding;
    QCheckBox* FirstRowNames;
    QPushButton* Remove;
    QPushButton* Clear;
    TTextRuler* Ruler;

private:
    void fillRuler();
    void showSpans();
    void showFields();
    void cellEdited(int row, int column);
    QStringList m_lines;  // tab-expanded
    bool m_filling = false;
};
