/*
 * Carries calls from job threads to the view's thread and brings answers back. Operations that
 * return a value go through Run, the others through Change, and log rows through ChangeLog. From a
 * job thread each becomes an entry in m_queued, and a bare event to the relay leads to RunQueued,
 * which empties the queue on the view's thread. One mutex guards the shared state. One condition
 * variable serves callers waiting for an answer as well as those waiting for room, so each waiter
 * rechecks its own condition on waking.
 */
#include "view/ViewBridge.h"

#include "view/CVarnstowView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

namespace view {

namespace {
    constexpr QEvent::Type kWake = QEvent::User; // changes are waiting
    constexpr QEvent::Type kWakeNow = QEvent::Type(QEvent::User + 1); // a caller waits for an answer

    // Receives the bare events that have the queued calls run.
    class CallRelay : public QObject {
    public:
        explicit CallRelay(std::function<void(bool)> run)
            : m_run(std::move(run))
        {
        }
        bool event(QEvent* e) override
        {
            // Other events, such as a deferred delete, still need QObject's own handling.
            if (e->type() != kWake && e->type() != kWakeNow)
                return QObject::event(e);
            m_run(e->type() == kWakeNow);
            return true;
        }

    private:
        std::function<void(bool)> m_run;
    };
}

// The relay and the timer belong to the thread that constructs them, so this must run on the
// view's thread for queued calls to run there.
ViewBridge::ViewBridge(CVarnstowView& view)
    : m_view(view)
    , m_relay(std::make_unique<CallRelay>([this](bool urgent) { OnRelayEvent(urgent); }))
    , m_drainTimer(std::make_unique<QTimer>())
{
    m_drainTimer->setSingleShot(true);
    QObject::connect(m_drainTimer.get(), &QTimer::timeout, m_relay.get(), [this] { RunQueued(); });
}

// Defined here because the header only forward-declares QTimer, and unique_ptr needs the complete
// type to delete it.
ViewBridge::~ViewBridge() = default;

void ViewBridge::OnRelayEvent(bool urgent)
{
    // Before the first drain the clock is invalid and counts as a full interval, so the first
    // changes show at once.
    const qint64 sinceLast = m_lastDrain.isValid() ? m_lastDrain.elapsed() : kDrainInterval.count();
    if (!urgent && sinceLast < kDrainInterval.count()) {
        // A plain wake 5 ms after the last drain starts the timer for the remaining 11 ms. A timer
        // already running is left alone, as restarting it would be needless.
        if (!m_drainTimer->isActive())
            m_drainTimer->start(int(kDrainInterval.count() - sinceLast));
        return;
    }
    RunQueued();
}

void ViewBridge::RunQueued()
{
    m_drainTimer->stop();
    m_lastDrain.start();
    {
        // Cleared before the queue is read: a change queued from here on posts a fresh wake.
        // Cleared after the last look, it could strand an entry that came in between.
        std::lock_guard lock(m_mutex);
        m_wakePosted = false;
    }
    // One call (or one run of log rows) at a time: a message box runs its own event loop, and the
    // calls queued after it must still come after it.
    for (;;) {
        std::function<void()> next;
        std::vector<LogRow> rows;
        {
            std::lock_guard lock(m_mutex);
            // Read before anything is popped: threads wait for room only when the queue is at its
            // limit, so only then is a notification due.
            const bool wasFull = m_queued.size() >= kMaxQueued;
            // Takes rows up to the first call. Row, row, call, row becomes a batch of two, the
            // call, then a batch of one.
            while (!m_queued.empty() && m_queued.front().row) {
                rows.push_back(std::move(*m_queued.front().row));
                m_queued.pop_front();
            }
            if (rows.empty() && !m_queued.empty()) {
                next = std::move(m_queued.front().call);
                m_queued.pop_front();
            }
            if (wasFull)
                m_callDone.notify_all();
        }
        // The mutex is free here, since Run's queued closures lock it themselves. The entry is
        // already off the queue, so a nested RunQueued cannot run it twice.
        if (!rows.empty())
            m_view.AppendLogRows(rows);
        else if (next)
            next();
        else
            return;
    }
}

void ViewBridge::Detach()
{
    // Outlives the locked block, so the dropped closures are destroyed after the mutex is
    // released.
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_detached = true;
        dropped.swap(m_queued);
    }
    // Wakes callers waiting in Run and in Enqueue; both find m_detached set and leave.
    m_callDone.notify_all();
}

// Locks m_mutex, which is not recursive, so it must not be called with that lock held.
bool ViewBridge::IsDetached() const
{
    std::lock_guard lock(m_mutex);
    return m_detached;
}

// Returns without queueing once detached. Waiting gives up `held` meanwhile, so the view's thread
// can take entries out; callers must recheck anything they read before.
void ViewBridge::Enqueue(std::unique_lock<std::mutex>& held, Queued entry, bool urgent)
{
    // A job thread this far ahead of the window waits for it to take the changes in.
    while (m_queued.size() >= kMaxQueued && !m_detached) {
        // Urgent, so a full queue is not left until the drain interval has passed.
        QCoreApplication::postEvent(m_relay.get(), new QEvent(kWakeNow));
        m_callDone.wait(held);
    }
    if (m_detached)
        return;
    m_queued.push_back(std::move(entry));
    // Posted even when a plain wake is pending, because that one may be held back by the timer.
    if (urgent) {
        QCoreApplication::postEvent(m_relay.get(), new QEvent(kWakeNow));
    } else if (!m_wakePosted) {
        // One event covers all plain changes until RunQueued clears the flag: a hundred rows in a
        // row post one wake.
        m_wakePosted = true;
        QCoreApplication::postEvent(m_relay.get(), new QEvent(kWake));
    }
}

template <typename Result, typename Call> Result ViewBridge::Run(Result neutral, Call&& call)
{
    if (QThread::currentThread() == m_view.thread()) {
        if (IsDetached())
            return neutral;
        RunQueued(); // what was asked for before comes first
        return call();
    }
    // A job thread: queue the call and wait (a blocking call to our own thread is excluded above).
    auto pending = std::make_shared<PendingCall>();
    Result result = neutral;
    std::unique_lock held(m_mutex);
    if (m_detached)
        return neutral;
    // `call` and `result` are references into the waiting caller's frame, while `pending` is
    // shared because the closure can outlast that frame.
    auto queued = [this, pending, &call, &result] {
        {
            std::lock_guard lock(m_mutex);
            if (m_detached || pending->abandoned)
                return;
        }
        // Without the lock: a message box runs its own event loop meanwhile.
        Result value = call();
        {
            std::lock_guard lock(m_mutex);
            if (pending->abandoned)
                return; // the caller left with the neutral answer; its `result` is gone
            result = std::move(value);
            pending->done = true;
        }
        m_callDone.notify_all();
    };
    Enqueue(held, Queued { std::move(queued), std::nullopt }, true);
    // The condition also holds at once if Enqueue gave up because of Detach().
    m_callDone.wait(held, [&] { return pending->done || m_detached; });
    // Tests `done`, not m_detached: an answer that was stored before this thread got the lock back
    // still counts.
    if (!pending->done) {
        pending->abandoned = true;
        return neutral;
    }
    return result;
}

// From a job thread the caller does not wait, so `change` must own its data. That is why the
// methods below capture by value, while those using Run capture by reference.
void ViewBridge::Change(std::function<void()> change)
{
    if (QThread::currentThread() == m_view.thread()) {
        if (IsDetached())
            return;
        RunQueued();
        change();
        return;
    }
    std::unique_lock held(m_mutex);
    if (!m_detached)
        Enqueue(held, Queued { std::move(change), std::nullopt }, false);
}

void ViewBridge::ChangeLog(LogRow row)
{
    if (QThread::currentThread() == m_view.thread()) {
        if (IsDetached())
            return;
        RunQueued();
        m_view.AppendLogRows({ std::move(row) });
        return;
    }
    // A red row (a file or a step that failed) is taken in before the job goes on, as an answer
    // is: whoever watches the log sees the job where the failure happened. Failures are few, so
    // the batch keeps its pace.
    if (row.colour == jobs::LogColour::Red) {
        // The result is unused; Run merely needs a value to return.
        Run(false, [&] {
            m_view.AppendLogRows({ row });
            return true;
        });
        return;
    }
    std::unique_lock held(m_mutex);
    // The empty call with a row set is what lets RunQueued batch it.
    if (!m_detached)
        Enqueue(held, Queued { {}, std::move(row) }, false);
}

void ViewBridge::AppendLog(const QString& text, jobs::LogColour colour)
{
    ChangeLog(LogRow { text, colour, false });
}

void ViewBridge::ClearLog()
{
    Change([this] { m_view.ClearLog(); });
}

void ViewBridge::SetLogText(const QString& text)
{
    Change([this, text] { m_view.SetLogText(text); });
}

jobs::Answer ViewBridge::MessageBox(const QString& html, jobs::MessageStyle style, bool ownedByView)
{
    // Worked out beforehand, as a caller released by Detach() gets no answer from the view.
    const jobs::Answer neutral = jobs::NeutralAnswer(style);
    return Run(neutral, [&] { return m_view.ShowMessage(html, style, ownedByView); });
}

void ViewBridge::SetProgressRange(jobs::ProgressBar bar, int low, int high)
{
    Change([this, bar, low, high] { m_view.SetProgressRange(bar, low, high); });
}

void ViewBridge::SetProgressPos(jobs::ProgressBar bar, int pos)
{
    Change([this, bar, pos] { m_view.SetProgressPos(bar, pos); });
}

void ViewBridge::ShowPreview(const QString& picturePath, int code)
{
    Change([this, picturePath, code] { m_view.ShowPreview(picturePath, code); });
}

void ViewBridge::SetInstructions(const QString& text, const std::vector<jobs::BoldRun>& boldRuns)
{
    Change([this, text, boldRuns] { m_view.SetInstructions(text, boldRuns); });
}

void ViewBridge::EnableRepairRemove(bool on)
{
    Change([this, on] { m_view.EnableRepairRemove(on); });
}

void ViewBridge::EnableSaveGroup(bool on)
{
    Change([this, on] { m_view.EnableSaveGroup(on); });
}

void ViewBridge::SetSelectAllowed(bool on)
{
    Change([this, on] { m_view.SetSelectAllowed(on); });
}

void ViewBridge::ShowProgressGroup(bool show)
{
    Change([this, show] { m_view.ShowProgressGroup(show); });
}

void ViewBridge::ShowTotalProgressOnly(bool show)
{
    Change([this, show] { m_view.ShowTotalProgressOnly(show); });
}

void ViewBridge::ShowStopButton(bool show)
{
    Change([this, show] { m_view.ShowStopButton(show); });
}

void ViewBridge::EnableStopButton(bool on)
{
    Change([this, on] { m_view.EnableStopButton(on); });
}

void ViewBridge::RelayoutControls()
{
    Change([this] { m_view.RelayoutControls(); });
}

int ViewBridge::LineCount()
{
    return Run(0, [&] { return m_view.LineCount(); });
}

QString ViewBridge::LineText(int line)
{
    return Run(QString(), [&] { return m_view.LineText(line); });
}

quint32 ViewBridge::RepairedMark(int line)
{
    return Run(quint32(0), [&] { return m_view.RepairedMark(line); });
}

// Queued without waiting, yet a later RepairedMark from the same thread runs after it, as both use
// the same queue.
void ViewBridge::SetRepairedMark(int line, quint32 mark)
{
    Change([this, line, mark] { m_view.SetRepairedMark(line, mark); });
}

QString ViewBridge::DestinationText()
{
    return Run(QString(), [&] { return m_view.DestinationText(); });
}

bool ViewBridge::ExtractMediaChecked()
{
    return Run(false, [&] { return m_view.ExtractMediaChecked(); });
}

void ViewBridge::FocusDestination()
{
    Change([this] { m_view.FocusDestination(); });
}

void ViewBridge::AppendLogDetail(const QString& text)
{
    // Black, so it never takes the waiting path that red rows take.
    ChangeLog(LogRow { text, jobs::LogColour::Black, true });
}

void ViewBridge::ShowPreviewNote(const QString& note)
{
    Change([this, note] { m_view.ShowPreviewNote(note); });
}

void ViewBridge::ShowVerdict(int line, const std::optional<jobs::FileVerdict>& verdict)
{
    Change([this, line, verdict] { m_view.ShowVerdict(line, verdict); });
}

std::optional<QString> ViewBridge::AskPassword(
    const QString& path, bool offerForOthers, jobs::PasswordRefusal refusal, bool* forOthers)
{
    // `forOthers` is handed on to the view. If the call never runs, nothing is stored through it,
    // so the caller should set it beforehand.
    return Run(std::optional<QString>(), [&] { return m_view.AskPassword(path, offerForOthers, refusal, forOthers); });
}

} // namespace view
