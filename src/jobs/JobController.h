#pragma once

#include "jobs/FileReport.h"
#include "jobs/JobParam.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace jobs {

class ViewOperations;

// Runs the repair and save jobs for one view and owns the job-running flag. The On... commands run
// on the interface thread; the jobs run on one worker thread at a time, which is tracked so that
// nothing starts a second job, deletes the work root or ends the process while it is alive.
class JobController {
public:
    explicit JobController(ViewOperations& view);
    // Waits for a job thread that is still alive. Call only when the thread cannot be waiting for
    // the interface thread (the job has ended, or the view answers calls without it).
    ~JobController();

    // Repair files: cleans the work root, updates the controls and starts RepairJobProc.
    // Refused (false, nothing changed) while a job thread is alive.
    bool OnRepairFiles();
    // Stop: asks "Are you sure to stop the running process?"; on Yes disables Stop and clears the
    // job-running flag, which the jobs read as the stop request.
    void OnStop();
    // The stop request without the question (the command-line program's Ctrl+C).
    void RequestStop();
    // Save: refuses with a notice while a job runs or its thread is alive, else starts SaveJobProc.
    bool OnSaveFiles();
    // The browse command's test: the chosen path trimmed, when it names an existing folder.
    static bool AcceptBrowsedFolder(const QString& chosen, QString* folder);
    // The preview request for line `line` (interface thread): 1 when a picture is shown or there
    // was nothing to do, 0 when the pane shows a message.
    int OnPreviewItem(int line);

    // Job thread procedures; public so tests can run them on a thread of their own.
    int RepairJobProc(JobParam* param);
    int SaveJobProc(JobParam* param);

    // The flag the jobs and the scan read; 0 while a stop is requested or no job runs.
    std::atomic<int>& JobRunningFlag() { return m_jobRunning; }
    bool IsJobRunning() const { return m_jobRunning.load() != 0; }
    // True from a job's start until its thread procedure has returned.
    bool IsJobThreadAlive() const { return m_threadAlive.load(); }
    // Waits until the job thread has ended (never call it on a thread the job may be waiting for).
    void WaitForJobThread();

    // List-replacement flag: set by the Repair command; the next confirmed Select files takes it.
    bool ListReplacementPending() const { return m_listReplacement.load(); }
    void ClearListReplacement() { m_listReplacement.store(false); }

    // The support e-mail address quoted by the log (a setting; default support@obrentatorvello.com).
    void SetSupportAddress(const QString& address);
    QString SupportAddress() const;

    // Deep repair: every entry verified, central-directory records used, cut streams salvaged and
    // the package made conformant. Off by default; read when a repair or save job starts.
    void SetDeepRepair(bool on) { m_deep.store(on); }
    bool DeepRepair() const { return m_deep.load(); }

    // Called on the job thread after each job ends (the command-line program waits for it).
    void SetJobFinishedCallback(std::function<void()> callback) { m_onFinished = std::move(callback); }

    // Outcome of the last repair and save job per file-list line (valid once the thread ended).
    const std::vector<FileReport>& Reports() const { return m_reports; }

private:
    void StartThread(int (JobController::*proc)(JobParam*));

    ViewOperations& m_view;
    JobParam m_param;
    std::atomic<int> m_jobRunning { 0 };
    std::stop_source m_stop; // the running repair job's stop request
    std::atomic<bool> m_threadAlive { false };
    std::atomic<bool> m_listReplacement { false };
    std::atomic<bool> m_deep { false };
    std::thread m_thread;
    mutable std::mutex m_settingsMutex;
    QString m_supportAddress;
    QString m_mediaFolder; // save job thread only
    int m_pictureFound = 0; // interface thread only
    std::vector<FileReport> m_reports; // job thread while alive
    std::function<void()> m_onFinished;
};

} // namespace jobs
