/*
 * Evaluates value-script expressions on a QJSEngine under a time limit, keeps the last failure for
 * LastError and turns cell text into escaped JavaScript string literals. Evaluate and a watchdog
 * thread, started on the first Evaluate, share the running flag, the evaluation counter, the
 * deadline and the interrupted flag under one mutex. Each evaluation bumps the counter, so a
 * deadline that expires for one expression can never interrupt the next.
 */
#include "import/engine/ImportEngine.h"

#include <QJSEngine>
#include <QJSValue>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A watchdog thread interrupts an evaluation that runs past the time limit.
struct TImportJScriptEngine::Impl {
    QJSEngine engine;
    bool hasError = false;
    TImportScriptError error;

    std::mutex mutex;
    std::condition_variable wake;
    std::thread watchdog;
    bool quit = false;
    bool running = false;
    quint64 evaluation = 0;  // number of the evaluation being watched
    bool interrupted = false;
    std::chrono::steady_clock::time_point deadline;

    // Sleeps while nothing runs; otherwise waits for the current deadline, and any notify (a new
    // evaluation or quit) just restarts the loop with fresh values.
    void watch()
    {
        std::unique_lock lock(mutex);
        while (!quit) {
            if (!running) {
                wake.wait(lock);
                continue;
            }
            const quint64 current = evaluation;
            // A timeout counts only if the same evaluation is still running and was not already
            // stopped; spurious or notified wake-ups fall through.
            if (wake.wait_until(lock, deadline) == std::cv_status::timeout && running && evaluation == current &&
                !interrupted) {
                interrupted = true;
                engine.setInterrupted(true);
            }
        }
    }

    ~Impl()
    {
        // The thread exists only after a first Evaluate; quit is set under the lock so the watcher
        // cannot miss it between its check and its wait, and the join runs before the members, the
        // engine among them, are destroyed.
        if (watchdog.joinable()) {
            {
                std::lock_guard lock(mutex);
                quit = true;
            }
            wake.notify_all();
            watchdog.join();
        }
    }
};

TImportJScriptEngine::TImportJScriptEngine() : d(std::make_unique<Impl>()) { }

TImportJScriptEngine::~TImportJScriptEngine() = default;

bool TImportJScriptEngine::Evaluate(const QString& expression, QString& result)
{
    if (!d->watchdog.joinable()) d->watchdog = std::thread([this] { d->watch(); });
    {
        std::lock_guard lock(d->mutex);
        d->running = true;
        d->interrupted = false;
        ++d->evaluation;
        // Deadline and counter are set under the lock before the notify, so the watcher never
        // pairs a new counter with an old deadline.
        d->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeLimitMs);
    }
    d->wake.notify_all();
    QJSValue v = d->engine.evaluate(expression);
    bool interrupted;
    {
        std::lock_guard lock(d->mutex);
        d->running = false;
        interrupted = d->interrupted;
    }
    // The engine stays interrupted until cleared, so without this every later evaluation would
    // stop at once.
    if (interrupted) d->engine.setInterrupted(false);
    if (v.isError() || interrupted) {
        d->hasError = true;
        d->error = TImportScriptError {};
        d->error.Text = expression;
        if (interrupted) {
            d->error.TimedOut = true;
            d->error.Description =
                QStringLiteral("The value script ran longer than %1 ms and was stopped").arg(TimeLimitMs);
        } else {
            // Line, message and type come from the JavaScript error object's properties.
            d->error.Line = v.property(QStringLiteral("lineNumber")).toInt();
            d->error.Description = v.property(QStringLiteral("message")).toString();
            d->error.Number = (int)v.errorType();
        }
        return false;
    }
    // Undefined and null both give an empty string; other values use toString, e.g. 3 gives "3".
    result = v.isUndefined() || v.isNull() ? QString() : v.toString();
    return true;
}

void TImportJScriptEngine::LastError(TImportScriptError& error)
{
    // Reading consumes the error: a second call without a new failure gets an empty record.
    error = d->hasError ? d->error : TImportScriptError {};
    d->hasError = false;
    d->error = TImportScriptError {};
}

// The value always becomes a string literal with every quote, backslash and
// line break escaped, so that a cell can never add code to the script.
void TImportJScriptEngine::MakeLiteral(const QString& text, QString& literal)
{
    literal.clear();
    literal.reserve(text.size() + 2);
    literal += QLatin1Char('"');
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            literal += QLatin1Char('\\');
            literal += c;
        } else if (u < 0x20 || u == 0x2028 || u == 0x2029 || u == 0x7F) {
            literal += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        } else {
            literal += c;
        }
    }
    literal += QLatin1Char('"');
}
