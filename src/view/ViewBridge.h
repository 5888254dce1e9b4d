#pragma once

#include "jobs/ViewOperations.h"
#include "view/LogRows.h"

#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QTimer;

namespace view {

class CVarnstowView;

// The view operations as the engine sees them, and the one place that crosses threads: a call on
// the interface thread runs at once (after the calls queued before it). From a job thread, a call
// that answers (a message box, a password, the file list's and the save group's values) is queued
// to the interface thread and the caller waits until it has run (a message box waits for the
// user's answer); a call that only changes what the window shows (log rows, bars, states,
// verdicts) is queued and the caller goes on. Queued calls run in the order they were made, so an
// answer always sees every change made before it. The window takes changes in at most every
// kDrainInterval (the screen's pace, not once per call), and log rows that arrive together go into
// the log in one edit. At most kMaxQueued calls wait: a job thread that is that far ahead waits for the window.
// Detach() (interface thread, when the view is going away) drops the queued changes, releases a job
// thread that is waiting with the neutral answer (IDNO, IDOK, 0, empty), and every later call
// returns that at once, so a job still finishing never touches a dead window and the view can then
// wait for its thread.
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

    // How often at most the window takes queued changes in, and how many calls may wait.
    static constexpr std::chrono::milliseconds kDrainInterval { 16 };
    static constexpr std::size_t kMaxQueued = 4096;

private:
    // One queued call: done once it has run; abandoned when its caller was released by Detach().
    struct PendingCall {
        bool done = false;
        bool abandoned = false;
    };
    // A queued call, or a log row (consecutive rows are appended together).
    struct Queued {
        std::function<void()> call;
        std::optional<LogRow> row;
    };

    // Runs `call` on the view's thread and returns its result, or `neutral` once detached.
    template <typename Result, typename Call> Result Run(Result neutral, Call&& call);
    // Runs `change` on the view's thread: at once there, else queued without waiting.
    void Change(std::function<void()> change);
    void ChangeLog(LogRow row);
    // Job thread, lock held: queues `entry`, waiting while kMaxQueued calls wait; has the relay woken.
    void Enqueue(std::unique_lock<std::mutex>& held, Queued entry, bool urgent);
    bool IsDetached() const;
    // The view's thread: runs the queued calls now (`urgent`) or once kDrainInterval has passed
    // since the last time.
    void OnRelayEvent(bool urgent);
    void RunQueued();

    CVarnstowView& m_view;
    mutable std::mutex m_mutex; // guards m_detached, m_queued, m_wakePosted and every PendingCall
    std::condition_variable m_callDone;
    bool m_detached = false;
    // Calls of job threads wait here, under our own lock, and a bare event posted to the relay
    // (which lives on the view's thread) has them run. A closure handed through Qt's event queue
    // instead would cross threads under Qt's lock alone, which the thread sanitizer cannot see.
    std::deque<Queued> m_queued;
    bool m_wakePosted = false; // an event is on its way to the relay
    std::unique_ptr<QObject> m_relay;
    std::unique_ptr<QTimer> m_drainTimer; // view's thread only, as is m_lastDrain
    QElapsedTimer m_lastDrain;
};

} // namespace view
