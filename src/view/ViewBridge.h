#pragma once

#include "jobs/ViewOperations.h"

#include <QPointer>

#include <atomic>

namespace view {

class CVarnstowView;

// The view operations as the engine sees them, and the one place that crosses threads: a call on
// the interface thread runs at once; a call from a job thread is queued to the interface thread
// and the caller waits until it has run (a message box waits for the user's answer).
// Once Detach() has been called (the view is going away) calls do nothing and return the
// neutral answer (IDNO, IDOK, 0, empty), so a job still finishing never touches a dead window.
class ViewBridge : public jobs::ViewOperations {
public:
    explicit ViewBridge(CVarnstowView& view);

    void Detach() { m_detached.store(true); }

    void AppendLog(const QString& text, jobs::LogColour colour) override;
    void ClearLog() override;
    void SetLogText(const QString& text) override;
    int MessageBox(const QString& html, jobs::MessageStyle style, bool ownedByView) override;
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

private:
    // Runs `call` on the view's thread and returns its result, or `neutral` once detached.
    template <typename Result, typename Call> Result Run(Result neutral, Call&& call);
    template <typename Call> void Run(Call&& call);

    CVarnstowView& m_view;
    std::atomic<bool> m_detached { false };
};

} // namespace view
