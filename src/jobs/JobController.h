#pragma once

#include "jobs/BackgroundDeleter.h"
#include "jobs/ControlAvailability.h"
#include "jobs/FileListRules.h"
#include "jobs/FileReport.h"
#include "workfolder/WorkFolderLock.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace jobs {

class ViewOperations;

// Idle: no job. Running: a job thread works. Stopping: a stop was requested and the thread has not
// been finished yet (it may still be inside its current file).
enum class JobState { Idle, Running, Stopping };

// Runs the repair and save jobs for one view, one at a time, and owns the job state and the file
// list's rules. Its owner thread (the interface thread; in the command-line program and the tests
// the thread that made it) runs the commands and each job's start and end; the job's work runs on
// a std::jthread whose stop token is the stop request.
class JobController {
public:
    explicit JobController(ViewOperations& view);
    // Requests a stop and finishes a job that is still running. The owner must make sure the job
    // cannot be waiting for it (the window detaches its bridge first).
    ~JobController();
    JobController(const JobController&) = delete;
    JobController& operator=(const JobController&) = delete;

    // --- Commands (owner thread) -----------------------------------------------------------------

    // Repair files: cleans the work root, takes the list, updates the controls and starts the
    // repair. Refused (false, nothing changed) unless the state is idle.
    bool OnRepairFiles();
    // Stop: asks "Are you sure to stop the running process?"; on Yes requests the stop and disables
    // Stop. May also run on the job thread (tests stop from inside a job's call).
    void OnStop();
    // Save: refused with a notice unless idle or when the destination is no folder (a missing one is
    // offered to be created first); asks once whether to replace TRAVIK_ files of the same names
    // there or keep both (the new ones numbered), and does nothing on Cancel; else takes the list
    // and starts the save. True when it started.
    bool OnSaveFiles();
    // The lines repaired and not saved since (their work would be lost on exit). Owner thread.
    int UnsavedRepairedCount() const;
    // The browse command's test: the chosen path trimmed, when it names an existing folder.
    static bool AcceptBrowsedFolder(const QString& chosen, QString* folder);
    // The preview request for line `line`: 1 when a picture is shown or there was nothing to do,
    // 0 when the pane shows a message.
    int OnPreviewItem(int line);

    // Any thread: the stop request without the question (the command-line program's Ctrl+C).
    // Does nothing unless a job is running.
    void RequestStop();

    // --- State --------------------------------------------------------------------------------

    JobState State() const;
    bool IsJobRunning() const { return State() == JobState::Running; }
    // True from a job's start until it has been finished on the owner thread.
    bool IsJobThreadAlive() const { return State() != JobState::Idle; }
    // The one decision of what the window offers, from the job state and the list's facts.
    // Owner thread.
    ControlAvailability Availability() const;

    // Owner thread: waits for the job thread and finishes the job (its end states, the save
    // notice), after which the state is idle. Never call it while the job may be waiting for this
    // thread; the window calls FinishEndedJob() instead.
    void WaitForJobThread();
    // Owner thread: finishes the job only if its thread has already returned; else nothing.
    void FinishEndedJob();
    // Called on the job thread as its last act, and on the deletion thread when a background
    // deletion has ended; the window queues FinishEndedJob() and the availability to its thread.
    void SetJobEndedCallback(std::function<void()> callback);

    // --- File list ------------------------------------------------------------------------------

    FileListRules& ListRules() { return m_list; }
    bool ListReplacementPending() const { return m_list.ReplacementPending(); }
    // The deletions below run on the owner thread only as far as moving the folder aside (its
    // path is gone when they return); the tree itself is deleted by Deletions() in the background.
    //
    // Deletes these work folders (owner thread).
    void RemoveWorkFolders(const QStringList& folders);
    // Deletes the work root when it is a folder (a new choice of files starts clean).
    void RemoveWorkRootIfPresent();
    // At the window's start: locks the work root for this run, deletes work folders that crashed
    // runs of either program left (their lock is free), and deletes a work root an earlier run left
    // (a folder, file or link). True when there was one.
    bool RemoveLeftoverWorkRoot();
    // Deletes the work root whatever is there; refused (false) unless idle.
    bool RemoveWorkRoot();
    // The background deletions of this controller's work folders.
    BackgroundDeleter& Deletions() { return m_deleter; }

    // --- Settings (any thread) ----------------------------------------------------------------

    // The support e-mail address quoted by the log (a setting; default support@obrentatorvello.com).
    void SetSupportAddress(const QString& address);
    QString SupportAddress() const;
    // Deep repair: every entry verified, central-directory records used, cut streams salvaged and
    // the package made conformant. Read when a repair or save job starts.
    void SetDeepRepair(bool on) { m_deep.store(on); }
    // How often a file is asked for its own password: once, and again after each refusal.
    static constexpr int kPasswordTries = 3;
    // The password deep repair tries on every protected document of the runs that follow (the
    // command line's --password-file); without it, or where it is refused, the view is asked, file
    // by file (a view that cannot ask gives none). Interface thread, while no job runs.
    void SetPassword(std::optional<QString> password) { m_givenPassword = std::move(password); }
    bool DeepRepair() const { return m_deep.load(); }
    // How many files of a job are repaired or saved at the same time, each by a worker of its own
    // (at least 1; default: the cores this process may use). The log, the marks, the verdicts and
    // the reports come out in the list's order whatever the number. Read when a job starts.
    void SetJobs(int workers) { m_jobs.store(std::max(1, workers)); }
    int Jobs() const { return m_jobs.load(); }

    // Outcome of the last repair and save job per file-list line (valid once the job finished).
    const std::vector<FileReport>& Reports() const { return m_reports; }
    // True while the job started last is a save (interface thread).
    bool SaveStarted() const { return m_kind == JobKind::Save && State() != JobState::Idle; }

private:
    enum class JobKind { Repair, Save };
    // A list line as the job sees it, taken when the job starts.
    struct JobLine {
        QString path;
        quint32 mark = 0;
    };

    void TakeListSnapshot();
    // The destination as a folder that exists: a missing one is created when the user agrees.
    // False (with the notice given, or the field in focus again) when there is none to save into.
    bool DestinationFolderReady(const QString& typed);
    // The archive path of each line to be saved (in m_outputs); false when the user cancelled the
    // question about files of the same names.
    bool PlanOutputs(const QString& destination);
    // Clears the preview (so no picture from the folder is held), then deletes the folder.
    void RemoveTreeShownInPreview(const QString& folder);
    // The job state is already running; starts `work` on the job thread.
    void Start(void (JobController::*work)(std::stop_token));
    void SetState(JobState state);
    void FinishJob();
    void RepairJobProc(std::stop_token stop);
    // One line of the repair, on a worker, writing to that line's view.
    void RepairLine(ViewOperations& view, int line, std::stop_token stop);
    // The rows of the lines from `first` on, which a stop left out.
    void LogRepairStopped(ViewOperations& view, int first);
    void SaveJobProc(std::stop_token stop);
    void SaveLine(ViewOperations& view, int line, const QString& destination);
    void CopyMedia(
        ViewOperations& view, int line, const QString& workFolder, const QString& mediaFolder, FileReport& report);
    // The password of the run for the protected document `path`: the one given, one typed for every
    // file of the run, or one the view asks for now (masked; nothing when none is typed).
    std::optional<QString> RunPassword(ViewOperations& view, const QString& path, bool othersFollow);
    void LogSaveStopped(ViewOperations& view, int first);
    void EndRepairJob();
    void EndSaveJob();

    ViewOperations& m_view;
    FileListRules m_list; // owner thread

    mutable std::mutex m_stateMutex; // guards the four below
    JobState m_state = JobState::Idle;
    bool m_workReturned = false; // the job thread has done its work and will only return
    std::stop_source m_stopSource; // the running job's
    std::function<void()> m_onEnded;

    JobKind m_kind = JobKind::Repair; // owner thread
    std::jthread m_thread; // started and joined on the owner thread
    std::vector<JobLine> m_lines; // written before the start, read by the job thread
    QString m_saveDestination; // the destination as typed, for the save job and its notice
    std::vector<QString> m_outputs; // each line's archive path for the save job, written before its start
    QSet<QString> m_unsaved; // owner thread: paths repaired by the last repair and not saved since
    int m_saveAttempted = 0; // lines when the save job started, for its notice
    std::atomic<int> m_saveSucceeded { 0 }; // archives it wrote

    std::atomic<bool> m_deep { false };
    std::atomic<int> m_jobs { 1 };
    std::optional<QString> m_givenPassword; // set while no job runs
    std::mutex m_passwordMutex; // one password question at a time; guards m_runPassword while a job runs
    std::optional<QString> m_runPassword; // for one repair or save run only
    mutable std::mutex m_settingsMutex;
    QString m_supportAddress;
    int m_pictureFound = 0; // owner thread only
    std::vector<FileReport> m_reports; // while a job runs, each line's by its worker only
    QString m_rootMovedAside; // the last work root, deleted by the repair job before it starts

    recovery::WorkFolderLock m_workRootLock; // owner thread; held from the window's start
    // Last, so it is stopped before the state its idle callback reaches goes.
    BackgroundDeleter m_deleter;
};

} // namespace jobs
