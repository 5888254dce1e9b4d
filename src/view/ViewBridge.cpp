#include "view/ViewBridge.h"

#include "view/CVarnstowView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace view {

namespace {
    // Receives the bare events that have the queued calls run.
    class CallRelay : public QObject {
    public:
        explicit CallRelay(std::function<void()> run)
            : m_run(std::move(run))
        {
        }
        bool event(QEvent* e) override
        {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            m_run();
            return true;
        }

    private:
        std::function<void()> m_run;
    };
}

ViewBridge::ViewBridge(CVarnstowView& view)
    : m_view(view)
    , m_relay(std::make_unique<CallRelay>([this] { RunQueued(); }))
{
}

ViewBridge::~ViewBridge() = default;

void ViewBridge::RunQueued()
{
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(m_mutex);
            if (m_queued.empty())
                return;
            next = std::move(m_queued.front());
            m_queued.pop_front();
        }
        next();
    }
}

void ViewBridge::Detach()
{
    {
        std::lock_guard lock(m_mutex);
        m_detached = true;
    }
    m_callDone.notify_all();
}

bool ViewBridge::IsDetached() const
{
    std::lock_guard lock(m_mutex);
    return m_detached;
}

template <typename Result, typename Call> Result ViewBridge::Run(Result neutral, Call&& call)
{
    if (QThread::currentThread() == m_view.thread())
        return IsDetached() ? neutral : call();
    // A job thread: queue the call and wait (a blocking call to our own thread is excluded above).
    auto pending = std::make_shared<PendingCall>();
    Result result = neutral;
    std::unique_lock held(m_mutex);
    if (m_detached)
        return neutral;
    m_queued.push_back([this, pending, &call, &result] {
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
    });
    QCoreApplication::postEvent(m_relay.get(), new QEvent(QEvent::User));
    m_callDone.wait(held, [&] { return pending->done || m_detached; });
    if (!pending->done) {
        pending->abandoned = true;
        return neutral;
    }
    return result;
}

template <typename Call> void ViewBridge::Run(Call&& call)
{
    Run(0, [&call] {
        call();
        return 0;
    });
}

void ViewBridge::AppendLog(const QString& text, jobs::LogColour colour)
{
    Run([&] { m_view.AppendLog(text, colour); });
}

void ViewBridge::ClearLog()
{
    Run([&] { m_view.ClearLog(); });
}

void ViewBridge::SetLogText(const QString& text)
{
    Run([&] { m_view.SetLogText(text); });
}

jobs::Answer ViewBridge::MessageBox(const QString& html, jobs::MessageStyle style, bool ownedByView)
{
    const jobs::Answer neutral = jobs::NeutralAnswer(style);
    return Run(neutral, [&] { return m_view.ShowMessage(html, style, ownedByView); });
}

void ViewBridge::SetProgressRange(jobs::ProgressBar bar, int low, int high)
{
    Run([&] { m_view.SetProgressRange(bar, low, high); });
}

void ViewBridge::SetProgressPos(jobs::ProgressBar bar, int pos)
{
    Run([&] { m_view.SetProgressPos(bar, pos); });
}

void ViewBridge::ShowPreview(const QString& picturePath, int code)
{
    Run([&] { m_view.ShowPreview(picturePath, code); });
}

void ViewBridge::SetInstructions(const QString& text, const std::vector<jobs::BoldRun>& boldRuns)
{
    Run([&] { m_view.SetInstructions(text, boldRuns); });
}

void ViewBridge::EnableRepairRemove(bool on)
{
    Run([&] { m_view.EnableRepairRemove(on); });
}

void ViewBridge::EnableSaveGroup(bool on)
{
    Run([&] { m_view.EnableSaveGroup(on); });
}

void ViewBridge::SetSelectAllowed(bool on)
{
    Run([&] { m_view.SetSelectAllowed(on); });
}

void ViewBridge::ShowProgressGroup(bool show)
{
    Run([&] { m_view.ShowProgressGroup(show); });
}

void ViewBridge::ShowTotalProgressOnly(bool show)
{
    Run([&] { m_view.ShowTotalProgressOnly(show); });
}

void ViewBridge::ShowStopButton(bool show)
{
    Run([&] { m_view.ShowStopButton(show); });
}

void ViewBridge::EnableStopButton(bool on)
{
    Run([&] { m_view.EnableStopButton(on); });
}

void ViewBridge::RelayoutControls()
{
    Run([&] { m_view.RelayoutControls(); });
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

void ViewBridge::SetRepairedMark(int line, quint32 mark)
{
    Run([&] { m_view.SetRepairedMark(line, mark); });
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
    Run([&] { m_view.FocusDestination(); });
}

void ViewBridge::AppendLogDetail(const QString& text)
{
    Run([&] { m_view.AppendLogDetail(text); });
}

void ViewBridge::ShowPreviewNote(const QString& note)
{
    Run([&] { m_view.ShowPreviewNote(note); });
}

void ViewBridge::ShowVerdict(int line, const std::optional<jobs::FileVerdict>& verdict)
{
    Run([&] { m_view.ShowVerdict(line, verdict); });
}

std::optional<QString> ViewBridge::AskPassword(
    const QString& path, bool offerForOthers, jobs::PasswordRefusal refusal, bool* forOthers)
{
    return Run(std::optional<QString>(), [&] { return m_view.AskPassword(path, offerForOthers, refusal, forOthers); });
}

} // namespace view
