#pragma once

#include "jobs/ViewOperations.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace jobs {

// The view one file's worker talks to while the files before it are still being repaired or saved:
// what it writes (log rows, notices, its mark, its verdict, the total bar) is held back in order
// until Release() hands it to the real view; from then on, and for a buffer made live, every call
// goes straight through. The per-file bar keeps only its last range and position while held back.
// Questions and the file list's values go through at once. Every call to the real view is made
// under the run's lock `viewLock`, so the real view sees one caller at a time; a password prompt
// holds it, and the other workers wait at their next call until it is answered.
// Thread: the file's worker; Release() any thread holding `viewLock`.
class FileRowsBuffer : public ViewOperations {
public:
    FileRowsBuffer(ViewOperations& view, std::mutex& viewLock, bool live);

    // Caller holds the view lock: writes what was held back to the real view and goes live.
    void Release();

    void AppendLog(const QString& text, LogColour colour) override;
    void AppendLogDetail(const QString& text) override;
    void ClearLog() override;
    void SetLogText(const QString& text) override;
    // A notice held back answers OK, as every notice does; a question goes through at once.
    Answer MessageBox(const QString& html, MessageStyle style, bool ownedByView) override;
    void SetProgressRange(ProgressBar bar, int low, int high) override;
    void SetProgressPos(ProgressBar bar, int pos) override;
    void ShowPreview(const QString& picturePath, int code) override;
    void SetInstructions(const QString& text, const std::vector<BoldRun>& boldRuns) override;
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
    void ShowPreviewNote(const QString& note) override;
    void ShowVerdict(int line, const std::optional<FileVerdict>& verdict) override;
    std::optional<QString> AskPassword(
        const QString& path, bool offerForOthers, PasswordRefusal refusal, bool* forOthers) override;

private:
    using Call = std::function<void(ViewOperations&)>;
    // Runs `call` on the real view now when live, else keeps it for Release().
    void Write(Call call);
    // Runs `query` on the real view now, whatever the state.
    template <typename Query> auto Ask(Query&& query)
    {
        std::lock_guard lock(m_viewLock);
        return query(m_view);
    }

    ViewOperations& m_view;
    std::mutex& m_viewLock;
    // Guarded by m_viewLock.
    bool m_live;
    std::vector<Call> m_held;
    std::optional<std::pair<int, int>> m_fileRange;
    std::optional<int> m_filePos;
};

} // namespace jobs
