#pragma once

#include "jobs/ViewOperations.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace view {

class CVarnstowView;

// The view operations as the engine sees them, and the one place that crosses threads: a call on
// the interface thread runs at once; a call from a job thread is queued to the interface thread
// and the caller waits until it has run (a message box waits for the user's answer).
// Detach() (interface thread, when the view is going away) releases a job thread that is waiting
// with the neutral answer (IDNO, IDOK, 0, empty), and every later call returns that at once, so a
// job still finishing never touches a dead window and the view can then wait for its thread.
class ViewBridge : public jobs::ViewOperations {
public:
    explicit ViewBridge(CVarnstowView& view); // on the view's thread
    ~ViewBridge() override;

    void Detach();

    void AppendLog(const QString& text, jobs::LogColour colour) override;
    void ClearLog() override;
    void SetLogText(const QString& text) override;
    jobs::Answer MessageBox(const QString& html, jobs::MessageStyle style, bool ownedByView) override;
    void SetProgressRange(jobs::ProgressBar bar, int low, int high) override;
    void SetProgressPos(jobs::ProgressBar bar, int pos) override;
    void ShowPreview(const QString& picturePath, int code) override;
    void SetInstructions(const QString& text, const std::vector<jobs::BoldRun>& boldRuns) override;
    void EnableRepairRemove(bool on) override;
    void EnableSaveGroup(bool on) override;
    void SetSelectAllowed(bool on) override;
    void ShowProgressGroup(bool show) override;
    void ShowTotalProgressOnly(bool show) override;
    void ShowStopButton(bool show) override;
    void EnableStopButton(bool on) override;
    void RelayoutControls() override;
    int LineCount() override;
    QString LineText(int line) override;
    quint32 RepairedMark(int line) override;
    void SetRepairedMark(int line, quint32 mark) override;
    QString DestinationText() override;
    bool ExtractMediaChecked() override;
    void FocusDestination() override;
    std::optional<QString> AskPassword(
        const QString& path, bool offerForOthers, jobs::PasswordRefusal refusal, bool* forOthers) override;
    void ShowVerdict(int line, const std::optional<jobs::FileVerdict>& verdict) override;
    void ShowPreviewNote(const QString& note) override;
    void AppendLogDetail(const QString& text) override;

private:
    // One queued call: done once it has run; abandoned when its caller was released by Detach().
    struct PendingCall {
        bool done = false;
        bool abandoned = false;
    };

    // Runs `call` on the view's thread and returns its result, or `neutral` once detached.
    template <typename Result, typename Call> Result Run(Result neutral, Call&& call);
    template <typename Call> void Run(Call&& call);
    bool IsDetached() const;
    // Runs the queued calls, on the view's thread.
    void RunQueued();

    CVarnstowView& m_view;
    mutable std::mutex m_mutex; // guards m_detached, m_queued and every PendingCall
    std::condition_variable m_callDone;
    bool m_detached = false;
    // Calls of job threads wait here, under our own lock, and a bare event posted to the relay
    // (which lives on the view's thread) has them run. A closure handed through Qt's event queue
    // instead would cross threads under Qt's lock alone, which the thread sanitizer cannot see.
    std::deque<std::function<void()>> m_queued;
    std::unique_ptr<QObject> m_relay;
};

} // namespace view
