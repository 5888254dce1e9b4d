#pragma once

#include "jobs/ViewOperations.h"

#include <atomic>

namespace bench {

// A view that does nothing, so a measurement sees only the engine's own work. Message boxes are
// counted (a folder that cannot be created, a file that cannot be opened) and answered with OK.
class QuietView : public jobs::ViewOperations {
public:
    void AppendLog(const QString&, jobs::LogColour) override { }
    void ClearLog() override { }
    void SetLogText(const QString&) override { }
    jobs::Answer MessageBox(const QString&, jobs::MessageStyle, bool) override
    {
        ++messageBoxes;
        return jobs::IDOK;
    }
    void SetProgressRange(jobs::ProgressBar, int, int) override { }
    void SetProgressPos(jobs::ProgressBar, int) override { }
    void ShowPreview(const QString&, int) override { }
    void SetInstructions(const QString&, const std::vector<jobs::BoldRun>&) override { }
    void EnableRepairRemove(bool) override { }
    void EnableSaveGroup(bool) override { }
    void SetSelectAllowed(bool) override { }
    void ShowProgressGroup(bool) override { }
    void ShowTotalProgressOnly(bool) override { }
    void ShowStopButton(bool) override { }
    void EnableStopButton(bool) override { }
    void RelayoutControls() override { }
    int LineCount() override { return 0; }
    QString LineText(int) override { return {}; }
    quint32 RepairedMark(int) override { return 0; }
    void SetRepairedMark(int, quint32) override { }
    QString DestinationText() override { return {}; }
    bool ExtractMediaChecked() override { return false; }

    std::atomic<int> messageBoxes { 0 };
};

} // namespace bench
