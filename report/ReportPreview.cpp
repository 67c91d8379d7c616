/*
 * Shows a prepared report in a modal dialog built around a QPrintPreviewWidget, which asks for
 * pages through paintRequested; the paint slot renders the held report into the widget's printer.
 * A toolbar offers print, open, save, PDF export, zoom and page navigation, and every action that
 * changes the view calls updateStatus so the label below tracks page and zoom. SaveTo picks the
 * output format from the file extension, while open, save and exportPdf first get a file name from
 * a dialog and turn any thrown error into a message box. SetReport swaps the shown report and
 * moves back to the first page.
 */
#include "report/ReportPreview.h"

#include "report/ReportRender.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

// The preview printer is created on the heap and freed in the destructor, because QPrinter is not
// a QObject and has no parent to delete it.
TReportPreview::TReportPreview(const TPreparedReport& report, QWidget* parent)
    : QDialog(parent), m_report(report), m_printer(new QPrinter(QPrinter::HighResolution))
{
    setWindowTitle(QStringLiteral("Preview"));
    setModal(true);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    // A4 portrait with zero margins and full-page mode puts the painter origin at the paper
    // corner, which renderPage expects because it fills the whole sheet itself and applies the
    // template margins by translating.
    m_printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    m_printer->setFullPage(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    layout->addWidget(bar);
    m_view = new QPrintPreviewWidget(m_printer, this);
    layout->addWidget(m_view, 1);
    m_status = new QLabel(this);
    m_status->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(m_status);

    // Builds one toolbar action with a standard icon, the text as tooltip and an optional
    // shortcut; slot may be a member pointer or a lambda, and connecting with this as context ties
    // the connection to the dialog's lifetime.
    auto add = [&](const QString& text, QStyle::StandardPixmap icon, const QKeySequence& key, auto slot) {
        QAction* a = bar->addAction(style()->standardIcon(icon), text);
        a->setToolTip(text);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(QStringLiteral("Print"), QStyle::SP_DialogYesButton, QKeySequence::Print, &TReportPreview::print);
    add(QStringLiteral("Open"), QStyle::SP_DialogOpenButton, QKeySequence::Open, &TReportPreview::open);
    add(QStringLiteral("Save"), QStyle::SP_DialogSaveButton, QKeySequence::Save, &TReportPreview::save);
    add(QStringLiteral("Export to PDF"), QStyle::SP_FileIcon, QKeySequence(), &TReportPreview::exportPdf);
    bar->addSeparator();
    // Each zoom action refreshes the label itself so the new percentage shows at once, for example
    // 1.25 becomes "Zoom 125 %".
    add(QStringLiteral("Zoom in"), QStyle::SP_ArrowUp, QKeySequence::ZoomIn, [this] {
        m_view->zoomIn();
        updateStatus();
    });
    add(QStringLiteral("Zoom out"), QStyle::SP_ArrowDown, QKeySequence::ZoomOut, [this] {
        m_view->zoomOut();
        updateStatus();
    });
    add(QStringLiteral("100 %"), QStyle::SP_TitleBarNormalButton, QKeySequence(), [this] {
        m_view->setZoomFactor(1.0);
        updateStatus();
    });
    add(QStringLiteral("Page width"), QStyle::SP_TitleBarMaxButton, QKeySequence(), [this] {
        m_view->fitToWidth();
        updateStatus();
    });
    add(QStringLiteral("Whole page"), QStyle::SP_DesktopIcon, QKeySequence(), [this] {
        m_view->fitInView();
        updateStatus();
    });
    bar->addSeparator();
    // All four navigation actions go through GoToPage, which ignores pages out of range, so
    // Previous on page 1 asks for page 0 and does nothing, as does Next on the last page.
    add(QStringLiteral("First page"), QStyle::SP_MediaSkipBackward, QKeySequence(Qt::CTRL | Qt::Key_Home),
        [this] { GoToPage(1); });
    add(QStringLiteral("Previous page"), QStyle::SP_MediaSeekBackward, QKeySequence(Qt::Key_PageUp),
        [this] { GoToPage(CurrentPage() - 1); });
    add(QStringLiteral("Next page"), QStyle::SP_MediaSeekForward, QKeySequence(Qt::Key_PageDown),
        [this] { GoToPage(CurrentPage() + 1); });
    add(QStringLiteral("Last page"), QStyle::SP_MediaSkipForward, QKeySequence(Qt::CTRL | Qt::Key_End),
        [this] { GoToPage(m_view->pageCount()); });
    bar->addSeparator();
    // Escape closes the dialog through accept.
    add(QStringLiteral("Close"), QStyle::SP_DialogCloseButton, QKeySequence(Qt::Key_Escape), &QDialog::accept);

    // The widget asks for its pages by passing a printer to paint; previewChanged keeps the label
    // current after any repaint.
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, &TReportPreview::paint);
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, &TReportPreview::updateStatus);
    // Starts with one page at exactly 100 % and requests the first render before the label is
    // filled.
    m_view->setViewMode(QPrintPreviewWidget::SinglePageView);
    m_view->setZoomMode(QPrintPreviewWidget::CustomZoom);
    m_view->setZoomFactor(1.0);
    m_view->updatePreview();
    updateStatus();
    resize(1000, 800);
    // The explicit size is the one the window gets when it is un-maximized.
    setWindowState(windowState() | Qt::WindowMaximized);
}

TReportPreview::~TReportPreview() { delete m_printer; }

// The old current page may not exist in the new report, so the view is rebuilt first and then set
// to page 1.
void TReportPreview::SetReport(const TPreparedReport& report)
{
    m_report = report;
    m_view->updatePreview();
    GoToPage(1);
}

int TReportPreview::CurrentPage() const { return m_view->currentPage(); }

// Pages are 1-based; with 3 pages, 0 and 4 are ignored without touching the view or the label.
void TReportPreview::GoToPage(int page)
{
    if (page < 1 || page > m_view->pageCount()) return;
    m_view->setCurrentPage(page);
    updateStatus();
}

double TReportPreview::ZoomFactor() const { return m_view->zoomFactor(); }

// Errors are caught here so no exception leaves a Qt slot; the message is shown and the preview
// keeps whatever was drawn before the failure.
void TReportPreview::paint(QPrinter* printer)
{
    try {
        vaccoraPrintReport(m_report, *printer);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

// Uses a fresh printer on the default device instead of the preview printer, so choices made in
// the print dialog never change the preview; setMinMax limits the page range to 1 through the page
// count, and vaccoraPrintReport reads that range back from the printer.
void TReportPreview::print()
{
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPrintDialog dlg(&printer, this);
    dlg.setMinMax(1, (int)m_report.Pages.size());
    if (dlg.exec() != QDialog::Accepted) return;
    try {
        vaccoraPrintReport(m_report, printer);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

// The extension test ignores case, so "Farm.PDF" becomes a PDF and any other name is written as a
// prepared report; errors are thrown to the caller.
void TReportPreview::SaveTo(const QString& fileName)
{
    if (fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        vaccoraWritePdf(m_report, fileName);
    else
        m_report.save(fileName);
}

// If loading throws, SetReport is never reached and the current report stays on screen.
void TReportPreview::OpenFrom(const QString& fileName) { SetReport(TPreparedReport::open(fileName)); }

void TReportPreview::open()
{
    const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Open prepared report"), QString(),
                                                   QStringLiteral("Prepared reports (*.json);;All files (*)"));
    if (f.isEmpty()) return;
    try {
        OpenFrom(f);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

void TReportPreview::save()
{
    QString f =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save prepared report"), QStringLiteral("report.json"),
                                     QStringLiteral("Prepared reports (*.json)"));
    if (f.isEmpty()) return;
    // A missing extension is added so SaveTo writes JSON; a typed "x.pdf" becomes "x.pdf.json" and
    // is still saved as a prepared report.
    if (!f.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) f += QStringLiteral(".json");
    try {
        SaveTo(f);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

void TReportPreview::exportPdf()
{
    QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Export to PDF"), QStringLiteral("report.pdf"),
                                             QStringLiteral("PDF files (*.pdf)"));
    if (f.isEmpty()) return;
    // Adding ".pdf" when absent is what sends SaveTo to the PDF writer, so "report" becomes
    // "report.pdf".
    if (!f.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) f += QStringLiteral(".pdf");
    try {
        SaveTo(f);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

// Zoom is shown as a rounded percentage, for example a factor of 0.667 gives "Zoom 67 %".
void TReportPreview::updateStatus()
{
    m_status->setText(QStringLiteral("Page %1 of %2    Zoom %3 %")
                          .arg(m_view->currentPage())
                          .arg(m_view->pageCount())
                          .arg(qRound(m_view->zoomFactor() * 100)));
}
