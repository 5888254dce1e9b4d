#pragma once

#include "jobs/ViewOperations.h"

#include <QStringList>

#include <cstdio>
#include <mutex>
#include <vector>

namespace cli {

// The view operations on a terminal: log rows go to `logStream` (red and green when it is a
// terminal, NO_COLOR is unset or empty and TERM is not "dumb"), notices to standard error, the
// progress bar to standard error when that is a terminal. With errors only, no log row and no
// progress is printed, and of the notices only those that report a failure (on standard error). The file list is the
// command line's list of files. Thread-safe: the jobs call it from their thread while the main thread waits.
class TerminalView : public jobs::ViewOperations {
public:
    TerminalView(std::FILE* logStream, QStringList files);

    void AppendLog(const QString& text, jobs::LogColour colour) override;
    void ClearLog() override { }
    void SetLogText(const QString&) override { }
    jobs::Answer MessageBox(const QString& html, jobs::MessageStyle style, bool ownedByView) override;
    void SetProgressRange(jobs::ProgressBar bar, int low, int high) override;
    void SetProgressPos(jobs::ProgressBar bar, int pos) override;
    void ShowPreview(const QString&, int) override { }
    void SetInstructions(const QString&, const std::vector<jobs::BoldRun>&) override { }
    void EnableRepairRemove(bool) override { }
    void EnableSaveGroup(bool) override { }
    void SetSelectAllowed(bool) override { }
    void ShowProgressGroup(bool show) override;
    void ShowTotalProgressOnly(bool show) override;
    void ShowStopButton(bool) override { }
    void EnableStopButton(bool) override { }
    void RelayoutControls() override { }
    int LineCount() override;
    QString LineText(int line) override;
    quint32 RepairedMark(int line) override;
    void SetRepairedMark(int line, quint32 mark) override;
    QString DestinationText() override;
    bool ExtractMediaChecked() override;

    void SetDestination(const QString& folder) { m_destination = folder; }
    void SetExtractMedia(bool on) { m_extractMedia = on; }
    // Suppresses log rows (the JSON report replaces them); notices still reach standard error.
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    // --quiet: errors only.
    void SetErrorsOnly(bool on) { m_errorsOnly = on; }
    // Whether colour codes go to `stream`.
    static bool UsesColour(std::FILE* stream);
    // The texts of the notices shown so far, plain.
    QStringList Notices() const;

    // Plain text of an HTML notice: tags dropped, <br> as a line break, entities decoded.
    static QString PlainText(const QString& html);

private:
    void DrawProgress();
    void ClearProgressLine();

    mutable std::mutex m_mutex;
    std::FILE* m_log;
    bool m_colour;
    bool m_progressOnTerminal;
    bool m_quiet = false;
    bool m_errorsOnly = false;
    QStringList m_files;
    std::vector<quint32> m_marks;
    QString m_destination;
    bool m_extractMedia = true;
    QStringList m_notices;
    bool m_progressShown = false;
    int m_fileLow = 0, m_fileHigh = 0, m_filePos = 0;
    int m_totalLow = 0, m_totalHigh = 0, m_totalPos = 0;
    qint64 m_progressStartMs = 0;
    bool m_progressDrawn = false;
};

} // namespace cli
