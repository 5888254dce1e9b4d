#pragma once

#include "jobs/ViewOperations.h"

#include <QString>

#include <QStringList>
#include <ostream>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace testsupport {

// A view that keeps every call for assertions. The file list, the destination field and the media
// check box are plain values; message box answers come from a queue (default: IDOK for notices,
// IDNO for questions). Hooks let a test act inside a call (stop a job, hold it in a slow step).
// Thread-safe; hooks run outside the lock.
class RecordingView : public jobs::ViewOperations {
public:
    struct LogRow {
        QString text;
        jobs::LogColour colour;
        bool operator==(const LogRow&) const = default;
        // How a failed comparison shows the row.
        friend void PrintTo(const LogRow& row, std::ostream* out)
        {
            *out << int(row.colour) << ':' << row.text.toStdString();
        }
    };

    void AppendLog(const QString& text, jobs::LogColour colour) override;
    void ClearLog() override;
    void SetLogText(const QString& text) override;
    jobs::Answer MessageBox(const QString& html, jobs::MessageStyle style, bool ownedByView) override;
    void SetProgressRange(jobs::ProgressBar bar, int low, int high) override;
    void SetProgressPos(jobs::ProgressBar bar, int pos) override;
    void ShowPreview(const QString& picturePath, int code) override;
    void SetInstructions(const QString& text, const std::vector<jobs::BoldRun>& runs) override;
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

    // Test side.
    void AddLine(const QString& path, quint32 mark = 0);
    void SetDestination(const QString& text);
    void SetExtractMedia(bool on);
    void QueueAnswer(jobs::Answer answer);
    void SetLogHook(std::function<void(const QString& text)> hook);

    std::vector<LogRow> Log() const; // since the last ClearLog
    QString LogText() const; // the rows joined
    QStringList Calls() const; // every call, one string each, e.g. "EnableSaveGroup(1)"
    QStringList CallsNamed(const QString& name) const;
    QStringList Messages() const; // message box texts
    std::vector<jobs::MessageStyle> MessageStyles() const;
    quint32 Mark(int line) const;
    std::pair<QString, int> LastPreview() const;
    QString Instructions() const;
    std::vector<jobs::BoldRun> InstructionRuns() const;

private:
    void Record(const QString& call);

    mutable std::mutex m_mutex;
    std::vector<LogRow> m_log;
    QStringList m_calls;
    QStringList m_messages;
    std::vector<jobs::MessageStyle> m_styles;
    std::deque<jobs::Answer> m_answers;
    QStringList m_lines;
    std::vector<quint32> m_marks;
    QString m_destination;
    bool m_extractMedia = true;
    std::pair<QString, int> m_preview { QString(), 0 };
    QString m_instructions;
    std::vector<jobs::BoldRun> m_runs;
    std::function<void(const QString&)> m_logHook;
};

} // namespace testsupport
