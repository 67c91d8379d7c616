/*
 * Shows the progress of an import run in a window that receives (code, value) messages as events
 * it posts to itself. event() hands each message to message(), which updates the counters, the
 * running state and the bar, then calls refresh() to redraw every label. While running, a
 * one-second timer also calls refresh() so the clock moves between messages. Time adds up over
 * running periods only, so a pause is not counted. The button sets the engine's Canceled flag
 * until ipcFinished arrives; after that it reads OK and accepts the window.
 */
#include "import/wizard/ImportProgress.h"

#include "import/engine/ImportEngine.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A private event type in the user range; event() uses it to tell its own messages apart from
// Qt's.
const QEvent::Type kProgressEvent = QEvent::Type(QEvent::User + 0x1e5);

class TProgressEvent : public QEvent {
public:
    TProgressEvent(int code, int value) : QEvent(kProgressEvent), Code(code), Value(value) { }
    int Code, Value;
};

// Right-aligned with a minimum width of 80, starting at "0".
QLabel* valueLabel(QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("0"), parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(80);
    return l;
}

}  // namespace

TImportProgressF::TImportProgressF(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportProgressF"));
    setWindowTitle(TImportLocale::Text(SStateImporting));
    setWindowModality(Qt::ApplicationModal);
    auto* v = new QVBoxLayout(this);
    StatusLabel = new QLabel(TImportLocale::Text(SStatePreparing), this);
    QFont bold = StatusLabel->font();
    bold.setBold(true);
    StatusLabel->setFont(bold);
    v->addWidget(StatusLabel);
    auto* g = new QGridLayout;
    int r = 0;
    // Each call puts the caption in column 0 and the value label in column 1 of the next grid row,
    // so the order of the calls below is the order shown.
    auto row = [&](const char* caption, QLabel*& label) {
        g->addWidget(new QLabel(QString::fromLatin1(caption), this), r, 0);
        label = valueLabel(this);
        g->addWidget(label, r++, 1);
    };
    row("Processed", ProcessedLabel);
    row("Inserted", InsertedLabel);
    row("Updated", UpdatedLabel);
    row("Deleted", DeletedLabel);
    row("Errors", ErrorsLabel);
    row("Committed", CommittedLabel);
    row("Time", TimeLabel);
    row("Remaining", RemainingLabel);
    TimeLabel->setText(QStringLiteral("0:00:00"));
    RemainingLabel->setText(QStringLiteral("-"));
    v->addLayout(g);
    auto* barRow = new QHBoxLayout;
    Bar = new QProgressBar(this);
    Bar->setTextVisible(false);
    Bar->setMinimum(0);
    // A 0..0 range makes Qt draw a busy bar; it is hidden anyway until ipcTotal brings a total or
    // the engine reports a fraction.
    Bar->setMaximum(0);
    Bar->setValue(0);
    PercentLabel = new QLabel(QStringLiteral("0%"), this);
    PercentLabel->setMinimumWidth(40);
    barRow->addWidget(Bar, 1);
    barRow->addWidget(PercentLabel);
    v->addLayout(barRow);
    LogLabel = new QLabel(this);
    LogLabel->setObjectName(QStringLiteral("ErrorLogLabel"));
    LogLabel->setWordWrap(true);
    LogLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LogLabel->hide();
    v->addWidget(LogLabel);
    Bar->hide();
    PercentLabel->hide();
    Button = new QPushButton(QStringLiteral("Cancel"), this);
    Button->setObjectName(QStringLiteral("ProgressButton"));
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(Button);
    b->addStretch();
    v->addLayout(b);
    resize(320, 250);
    connect(Button, &QPushButton::clicked, this, [this] { buttonClicked(); });
    // Started and stopped only by setRunning(), so the labels refresh each second only while the
    // run is running.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { refresh(); });
}

void TImportProgressF::Post(int code, int value)
{
    // The event is always queued. Pending events run at once for state, commit, finish and total
    // messages; per-row messages run them only if 50 ms have passed since the last time. The first
    // message always runs them, because m_sinceEvents is not yet valid.
    QCoreApplication::postEvent(this, new TProgressEvent(code, value));
    const bool perRow = code == ipcRecord || code == ipcError || code == ipcValueError;
    // Skipped messages stay queued and are delivered at the next processEvents() or event-loop
    // pass, so no count is lost, only shown later.
    if (perRow && m_sinceEvents.isValid() && m_sinceEvents.elapsed() < kEventIntervalMs) return;
    QCoreApplication::processEvents();
    m_sinceEvents.start();
}

bool TImportProgressF::event(QEvent* e)
{
    if (e->type() == kProgressEvent) {
        auto* p = static_cast<TProgressEvent*>(e);
        message(p->Code, p->Value);
        return true;
    }
    return QDialog::event(e);
}

// For example 3000 ms of earlier periods plus a current period running for 500 ms gives 3500.
qint64 TImportProgressF::ElapsedMs() const { return m_elapsed + (m_running ? m_clock.elapsed() : 0); }

void TImportProgressF::setRunning(bool running)
{
    // Returning on no change keeps a repeated state from adding the same period twice or
    // restarting the clock.
    if (running == m_running) return;
    if (running) {
        m_clock.start();
        m_timer.start();
    } else {
        m_elapsed += m_clock.elapsed();
        m_timer.stop();
    }
    m_running = running;
}

void TImportProgressF::step()
{
    // Row steps drive the bar only while the engine gives no fraction.
    if (m_fraction >= 0) return;  // the engine's fraction leads
    // Needs a known total (maximum above 0) and stops at the maximum, so extra rows never overflow
    // the bar.
    if (Bar->maximum() > 0 && Bar->value() < Bar->maximum()) Bar->setValue(Bar->value() + 1);
}

void TImportProgressF::followEngine()
{
    if (!Engine || m_finished) return;
    const double f = Engine->ProgressFraction();
    // A negative fraction means the engine cannot tell; the bar keeps whatever it showed.
    if (f < 0) return;
    // The first usable fraction switches the bar to a 0..1000 scale and makes it visible; for
    // example 0.4237 sets the value to 423.
    if (m_fraction < 0) {
        Bar->setMaximum(1000);
        Bar->show();
        PercentLabel->show();
    }
    m_fraction = f;
    Bar->setValue(int(f * 1000));
}

namespace {

QString clockText(qint64 ms)
{
    // Negative times clamp to zero; hours are not wrapped. For example 3725000 ms is 3725 s, shown
    // as "1:02:05".
    const qint64 s = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void TImportProgressF::message(int code, int value)
{
    switch (code) {
    case ipcState: {
        // Indexed by the state value, so the order follows TImportProgressState; resumed shows the
        // same text as importing.
        static const TImportMessage texts[] = {SStatePreparing, SStateImporting, SStateAborted,
                                               SStateFinished,  SStatePaused,    SStateImporting};
        if (value < 0 || value > ipsResumed) break;
        StatusLabel->setText(TImportLocale::Text(texts[value]));
        // Preparing, importing and resumed run the clock; paused stops it, so time spent on the
        // abort question is not counted.
        setRunning(value != ipsAborted && value != ipsFinished && value != ipsPaused);
        // A new start turns the button back into Cancel and clears the finished flag that
        // ipcFinished set.
        if (value == ipsPreparing || value == ipsImporting) {
            Button->setText(QStringLiteral("Cancel"));
            setWindowTitle(TImportLocale::Text(SStateImporting));
            m_finished = false;
        }
        break;
    }
    case ipcError:
        // A row error also steps the bar, and refresh() counts it as processed.
        ++Errors;
        step();
        break;
    case ipcRecord:
        switch (value) {
        case ilaInserted:
            ++Inserted;
            break;
        case ilaEdited:
            ++Updated;
            break;
        case ilaDeleted:
            ++Deleted;
            break;
        default:
            // Any action other than insert, edit or delete counts as a processed row with no
            // change.
            ++None;
            break;
        }
        step();
        break;
    case ipcCommit:
        // The counts at commit time; rows without an action and failed rows are left out.
        Committed = Inserted + Updated + Deleted;
        break;
    case ipcFinished:
        Button->setText(QStringLiteral("OK"));
        setWindowTitle(TImportLocale::Text(SImportFinishedCaption));
        m_finished = true;
        setRunning(false);
        break;
    case ipcTotal:
        // A total of 0 hides the bar and the percent.
        Bar->setMaximum(value > 0 ? value : 0);
        Bar->setValue(0);
        Bar->setVisible(value != 0);
        PercentLabel->setVisible(value != 0);
        break;
    case ipcValueError:
        // Value errors add to the shown error count but neither step the bar nor count as
        // processed rows.
        ++ValueErrors;
        break;
    default:
        break;
    }
    if (code == ipcRecord || code == ipcError || code == ipcTotal) followEngine();
    // A finished, uncanceled run that followed the engine fills the bar, even if the last fraction
    // seen was below 1.
    if (code == ipcFinished && m_fraction >= 0 && !(Engine && Engine->Canceled)) Bar->setValue(Bar->maximum());
    refresh();
}

void TImportProgressF::refresh()
{
    // Processed is every row action plus the row errors; value errors are not rows.
    ProcessedLabel->setText(QString::number(Inserted + Updated + Deleted + None + Errors));
    InsertedLabel->setText(QString::number(Inserted));
    UpdatedLabel->setText(QString::number(Updated));
    DeletedLabel->setText(QString::number(Deleted));
    ErrorsLabel->setText(QString::number(Errors + ValueErrors));
    CommittedLabel->setText(QString::number(Committed));
    TimeLabel->setText(clockText(ElapsedMs()));
    // Remaining time is extrapolated linearly: 60000 ms at a fraction of 0.25 gives 60000 × 0.75 /
    // 0.25 = 180000 ms, "0:03:00". Without a positive fraction the label keeps "-".
    if (m_finished)
        RemainingLabel->setText(QStringLiteral("0:00:00"));
    else if (m_fraction > 0)
        RemainingLabel->setText(clockText(qint64(ElapsedMs() * (1 - m_fraction) / m_fraction)));
    // Set only once, the first time the engine has a log path.
    if (Engine && !Engine->ErrorLogPath().isEmpty() && LogLabel->isHidden()) {
        LogLabel->setText(QStringLiteral("Error log: %1").arg(Engine->ErrorLogPath()));
        LogLabel->show();
    }
    // Only with a positive maximum, so the percent never divides by zero.
    if (Bar->maximum() > 0)
        PercentLabel->setText(QString::number(qRound(Bar->value() * 100.0 / Bar->maximum())) + QLatin1Char('%'));
}

void TImportProgressF::buttonClicked()
{
    // After the run, the button confirms the result; Confirmed() then reports true to the wizard.
    if (m_finished) {
        m_confirmed = true;
        accept();
        return;
    }
    // Before the end the click only sets the flag; the window stays open and the engine's run
    // decides when to stop.
    if (Engine) Engine->Canceled = true;
}

// Escape also comes here, so the window cannot be dismissed during a run; after the end it accepts
// like OK.
void TImportProgressF::reject()
{
    // closing the window by its frame acts like the button
    buttonClicked();
}
