/*
 * Runs the repair and save jobs behind the window and keeps its controls in step with them. A
 * command takes a snapshot of the list, sets the state to Running and starts a job thread, which
 * hands the files to an OrderedFileRun and returns. The end of the work only sets a flag and calls
 * the ended callback; FinishEndedJob() or WaitForJobThread() must follow to join the thread,
 * return to Idle and update the view. A repair fills m_reports and the work folders, and a later
 * save reads both by the same list index. The state, the settings and the run's password each have
 * a mutex of their own.
 */
#include "jobs/JobController.h"

#include "document/EncryptedPartOpener.h"
#include "document/FlatDocument.h"
#include "jobs/InstructionTexts.h"
#include "jobs/JobsLog.h"
#include "jobs/LogTexts.h"
#include "jobs/OrderedFileRun.h"
#include "jobs/PictureWalks.h"
#include "jobs/RepairFileStep.h"
#include "jobs/VerdictTexts.h"
#include "jobs/ViewOperations.h"
#include "packing/CFolderPacker.h"
#include "packing/SingleFileSaver.h"
#include "protection/ManifestEncryption.h"
#include "protection/SecretProcess.h"
#include "workfolder/NativePath.h"
#include "workfolder/PrivateTempFolder.h"
#include "workfolder/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace jobs {

namespace {
    // What a work folder's manifest says of its encrypted parts.
    protection::ManifestEncryption ManifestEncryptionOf(const QString& workFolder)
    {
        QFile manifest(workFolder + QStringLiteral("/META-INF/manifest.xml"));
        constexpr qint64 kMaxManifest = 64ll * 1024 * 1024;
        // A manifest that is absent or cannot be opened gives an empty result, and the save then
        // has no part to store unchanged on its account.
        if (!manifest.open(QIODevice::ReadOnly))
            return {};
        // Only the first 64 MiB count; a manifest within them is read piece by piece, as one of
        // many entries would otherwise be held whole, and then again as text.
        return manifest.size() > kMaxManifest ? protection::ManifestEncryption::Parse(manifest.read(kMaxManifest))
                                              : protection::ManifestEncryption::Parse(manifest);
    }

    // The parts a work folder's manifest gives encryption data: the office suite decrypts only a
    // part stored as it was encrypted, so the save must not deflate it again.
    QSet<QString> EncryptedPartNames(const protection::ManifestEncryption& encryption)
    {
        // Only the names are taken, as the packer needs to know which entries to store and not how
        // they are encrypted.
        QSet<QString> names;
        for (auto it = encryption.Parts().cbegin(); it != encryption.Parts().cend(); ++it)
            names.insert(it.key());
        return names;
    }

    void SetInstruction(ViewOperations& view, const instructions::Instruction& instruction)
    {
        view.SetInstructions(instruction.text, instruction.boldRuns);
    }

    // QFileInfo follows links, so a link to a folder counts as a folder.
    bool IsFolder(const QString& path)
    {
        return !path.isEmpty() && QFileInfo(path).isDir();
    }

    // "~" at the start of a typed folder is the home folder, as in a shell.
    QString WithHomeFolder(const QString& typed)
    {
        const QString trimmed = typed.trimmed();
        if (trimmed == QLatin1String("~"))
            return QDir::homePath();
        // Dropping one character removes the tilde and keeps the separator: "~/out" becomes the
        // home folder followed by "/out". "~name" is not expanded.
        if (trimmed.startsWith(QLatin1String("~/")) || trimmed.startsWith(QLatin1Char('~') + QDir::separator()))
            return QDir::homePath() + trimmed.mid(1);
        // What does not start at the home folder is returned exactly as typed, spaces included.
        return typed;
    }

    // An attribute value in single quotes: the HTML escapes plus the quote itself.
    QString EscapeForQuotedAttribute(const QString& text)
    {
        // The quote is replaced after the escaping; the other way round, the "&" of its own escape
        // would be escaped again.
        return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    }

    // "TRAVIK_name (2).odt": the first number from 2 on whose name is free on disk and not planned
    // for another file of this save.
    QString NumberedOutput(const QString& destination, const QString& fileName, const QSet<QString>& planned)
    {
        // Splits at the last dot, and only when something stands before it: "a.b.odt" gives "a.b"
        // and ".odt", while ".odt" is a stem without a suffix.
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        const QString stem = dot > 0 ? fileName.left(dot) : fileName;
        const QString suffix = dot > 0 ? fileName.mid(dot) : QString();
        constexpr int kMaxNumber = 100000;
        for (int n = 2; n < kMaxNumber; ++n) {
            const QString candidate
                = destination + QStringLiteral("TRAVIK_") + stem + QStringLiteral(" (%1)").arg(n) + suffix;
            // exists() follows links and is false for one whose target is gone, so the link itself
            // is asked about as well; its name is taken all the same. With " (2)" on disk and "
            // (3)" planned, " (4)" is returned.
            if (!planned.contains(candidate) && !QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
                return candidate;
        }
        return destination + QStringLiteral("TRAVIK_") + fileName; // replaced after all: nothing else is free
    }

    // The folder with one separator at its end, for names to be joined to it.
    QString WithSeparator(const QString& path)
    {
        // Leaves a path alone that already ends in "/" or the platform's separator, so the root
        // folder "/" does not become "//".
        return path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator()) ? path : path + QDir::separator();
    }

    const char* StateName(JobState state)
    {
        switch (state) {
        case JobState::Idle:
            return "idle";
        case JobState::Running:
            return "running";
        case JobState::Stopping:
            return "stopping";
        }
        return "?";
    }
}

JobController::JobController(ViewOperations& view)
    : m_view(view)
    , m_supportAddress(QStringLiteral("support@obrentatorvello.com"))
{
    // The deleter reports through the same callback as a finished job, because Availability()
    // includes its busy state. The callback is copied under the lock and called after it is
    // released, so that it may itself call State() or SetJobEndedCallback(), which take that lock.
    m_deleter.SetIdleCallback([this] {
        std::function<void()> ended;
        {
            std::lock_guard lock(m_stateMutex);
            ended = m_onEnded;
        }
        if (ended)
            ended();
    });
}

// Waiting for the job also runs its closing steps, which still write to the view and can show the
// save's last notice, so the view must outlive the controller. The deleter's callback is taken
// away last, as it refers to this object.
JobController::~JobController()
{
    RequestStop();
    WaitForJobThread();
    m_deleter.SetIdleCallback(nullptr);
}

void JobController::SetSupportAddress(const QString& address)
{
    std::lock_guard lock(m_settingsMutex);
    m_supportAddress = address;
}

// Returns a copy made under the lock, as RepairLine() reads the address from a worker while
// SetSupportAddress() may be changing it.
QString JobController::SupportAddress() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_supportAddress;
}

// --- State ---------------------------------------------------------------------------------------

JobState JobController::State() const
{
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

// Sets the state without looking at the old one. RequestStop() does not use it, because its check
// and its change have to happen under one hold of the lock.
void JobController::SetState(JobState state)
{
    std::lock_guard lock(m_stateMutex);
    qCDebug(lcJobs) << "job state" << StateName(m_state) << "->" << StateName(state);
    m_state = state;
}

ControlAvailability JobController::Availability() const
{
    // The state is read once, so that all the flags describe the same moment even if the job is
    // being stopped meanwhile.
    const JobState state = State();
    const bool idle = state == JobState::Idle;
    ControlAvailability a;
    a.select = idle;
    a.repairRemove = idle && m_list.RepairRemoveOffered();
    // A running repair leaves the Save group as it was; Save itself then refuses with a notice.
    a.saveGroup = m_list.SaveGroupOffered() && (idle || m_kind != JobKind::Save);
    a.stopShown = !idle;
    // While a job is stopping, the button stays visible but is disabled, so a second stop cannot
    // be asked for.
    a.stopEnabled = state == JobState::Running;
    a.busy = m_deleter.Busy();
    return a;
}

void JobController::SetJobEndedCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_stateMutex);
    m_onEnded = std::move(callback);
}

// Acts in the Running state only, so a call when idle or already stopping does nothing. It does
// not wait: the job sees the token at its next check, and the state remains Stopping until
// FinishJob().
void JobController::RequestStop()
{
    std::lock_guard lock(m_stateMutex);
    if (m_state != JobState::Running)
        return;
    qCInfo(lcJobs) << "stop requested";
    qCDebug(lcJobs) << "job state running -> stopping";
    m_state = JobState::Stopping;
    m_stopSource.request_stop();
}

// Needs the Idle state, in which the last thread has been joined. The lock is held while the
// thread is created, so even very short work cannot set m_workReturned before m_stopSource belongs
// to the new job.
void JobController::Start(void (JobController::*work)(std::stop_token))
{
    qCInfo(lcJobs) << (m_kind == JobKind::Repair ? "repair" : "save") << "job starts with" << m_lines.size() << "files";
    std::lock_guard lock(m_stateMutex);
    m_workReturned = false;
    m_thread = std::jthread([this, work](std::stop_token stop) {
        (this->*work)(std::move(stop));
        // The flag is set before the callback is called, so whoever reacts to it by calling
        // FinishEndedJob() finds the work returned.
        std::function<void()> ended;
        {
            std::lock_guard lock(m_stateMutex);
            m_workReturned = true;
            ended = m_onEnded;
        }
        // This runs on the job thread, so the callback must pass the news on to another thread;
        // calling FinishEndedJob() right here would have the thread join itself.
        if (ended)
            ended();
    });
    m_stopSource = m_thread.get_stop_source();
}

// Blocks until the work has returned, however long that takes, and then does the closing steps.
// When idle it returns at once.
void JobController::WaitForJobThread()
{
    if (State() == JobState::Idle)
        return;
    FinishJob();
}

// The version that does not wait for unfinished work. It may be called after every callback,
// including those that come from the deleter, as it does nothing when there is no finished job.
void JobController::FinishEndedJob()
{
    {
        std::lock_guard lock(m_stateMutex);
        if (m_state == JobState::Idle || !m_workReturned)
            return;
    }
    // Called outside the block above, because FinishJob() takes the state lock again.
    FinishJob();
}

void JobController::FinishJob()
{
    // The join comes first: after it no worker writes to m_reports any more, and the closing steps
    // can read them without a lock.
    if (m_thread.joinable())
        m_thread.join();
    // Has to be read before the next line overwrites it. Idle in turn has to be set before the
    // closing steps, which ask Availability() which controls to enable.
    const bool stopped = State() == JobState::Stopping;
    SetState(JobState::Idle);
    qCInfo(lcJobs) << (m_kind == JobKind::Repair ? "repair" : "save")
                   << (stopped ? "job ended (stopped)" : "job ended");
    m_list.JobEnded();
    if (m_kind == JobKind::Repair)
        EndRepairJob();
    else
        EndSaveJob();
}

// The job works from this copy of paths and marks and not from the list in the window. One index
// stands for the same file in m_lines, m_reports, m_outputs, the work folders and the view, so the
// list must keep its order while a job runs.
void JobController::TakeListSnapshot()
{
    const int n = m_view.LineCount();
    // A negative count would turn into a huge size when converted, so it is taken as 0.
    m_lines.assign(std::size_t(std::max(n, 0)), JobLine {});
    for (int i = 0; i < n; ++i)
        m_lines[std::size_t(i)] = { m_view.LineText(i), m_view.RepairedMark(i) };
}

// --- Commands ------------------------------------------------------------------------------------

bool JobController::OnRepairFiles()
{
    // A job that is stopping, or has ended but not been finished by FinishJob(), still counts, as
    // its thread may be using the work folders and reports.
    if (State() != JobState::Idle) {
        qCInfo(lcJobs) << "repair refused: a job has not finished";
        return false;
    }
    const QString root = recovery::GetWorkRoot();
    if (root.isEmpty()) {
        qCInfo(lcJobs) << "repair refused: no private temporary folder";
        m_view.MessageBox(texts::kNoPrivateFolder, kNotice);
        return false;
    }
    if (IsFolder(root)) {
        // Moved aside here, deleted by the job before its first file: the window never waits.
        m_view.ShowPreview(QString(), kPreviewNothing); // lets go of a picture from the folder
        m_rootMovedAside = recovery::MoveAside(root);
        // An empty result means that the folder could not be moved. It is then deleted on the
        // spot, since the new run uses the same root and must not mix with the files of the last
        // one.
        if (m_rootMovedAside.isEmpty())
            recovery::RemoveWorkTree(root);
    }
    m_list.RepairStarted();
    TakeListSnapshot();
    // The kind and the state are set before Availability() is asked, as it derives the flags from
    // both.
    m_kind = JobKind::Repair;
    SetState(JobState::Running);
    SetInstruction(m_view, instructions::RepairStarted());
    const ControlAvailability a = Availability();
    m_view.EnableRepairRemove(a.repairRemove);
    m_view.EnableStopButton(a.stopEnabled);
    m_view.ShowStopButton(a.stopShown);
    m_view.SetSelectAllowed(a.select);
    m_view.ShowPreview(QString(), kPreviewRepairing);
    m_view.ClearLog();
    m_view.SetProgressPos(ProgressBar::File, 0);
    m_view.SetProgressPos(ProgressBar::Total, 0);
    // Starting comes last: the job writes to the view from its first moment, and a ClearLog()
    // after it could wipe its first rows.
    Start(&JobController::RepairJobProc);
    return true;
}

void JobController::OnStop()
{
    if (m_view.MessageBox(texts::kStopQuestion, kQuestion) != IDYES)
        return;
    // The job may have ended while the question was open; RequestStop() then changes nothing, and
    // the button is set from the state as it is now.
    RequestStop();
    m_view.EnableStopButton(Availability().stopEnabled);
}

// Writes to `folder` only when it returns true, and `folder` may be null when just the check is
// wanted.
bool JobController::AcceptBrowsedFolder(const QString& chosen, QString* folder)
{
    const QString trimmed = chosen.trimmed();
    if (!IsFolder(trimmed))
        return false;
    if (folder)
        *folder = trimmed;
    return true;
}

bool JobController::OnSaveFiles()
{
    // A stopped job's thread may still be finishing its file; it counts as running.
    if (State() != JobState::Idle) {
        qCInfo(lcJobs) << "save refused: a job has not finished";
        m_view.MessageBox(texts::kStopBeforeSaving, kNotice);
        return false;
    }
    const QString typed = WithHomeFolder(m_view.DestinationText());
    if (!DestinationFolderReady(typed))
        return false;
    // Taken before the outputs are planned, because PlanOutputs() goes through m_lines and their
    // marks.
    TakeListSnapshot();
    // All questions are asked before the state changes, so a refusal up to here leaves no job to
    // undo. A destination folder that was just created does stay.
    if (!PlanOutputs(WithSeparator(typed))) {
        qCInfo(lcJobs) << "save cancelled at the question about files of the same names";
        return false;
    }
    // Kept without an added separator, as the closing notice shows it; SaveJobProc() adds the
    // separator for itself.
    m_saveDestination = typed;
    m_kind = JobKind::Save;
    SetState(JobState::Running);
    m_view.SetProgressPos(ProgressBar::File, 0);
    m_view.SetProgressPos(ProgressBar::Total, 0);
    const ControlAvailability a = Availability();
    m_view.EnableSaveGroup(a.saveGroup);
    m_view.ClearLog();
    m_view.SetSelectAllowed(a.select);
    m_view.EnableRepairRemove(a.repairRemove);
    SetInstruction(m_view, instructions::SaveStarted());
    m_view.EnableStopButton(a.stopEnabled);
    m_view.ShowStopButton(a.stopShown);
    Start(&JobController::SaveJobProc);
    return true;
}

bool JobController::DestinationFolderReady(const QString& typed)
{
    if (IsFolder(typed))
        return true;
    // Only a full path that names nothing yet is offered: a relative one would land wherever the
    // program was started.
    const QString trimmed = typed.trimmed();
    // A link whose target is gone does not count as existing, yet its name is taken, so it is
    // turned away together with paths that exist but are no folder.
    if (trimmed.isEmpty() || !QDir::isAbsolutePath(trimmed) || QFileInfo::exists(trimmed)
        || QFileInfo(trimmed).isSymLink()) {
        qCInfo(lcJobs) << "save refused: the destination is no folder";
        m_view.MessageBox(texts::kInvalidFolder, kNotice);
        return false;
    }
    // The message box takes HTML, so a name with "&" or "<" in it has to be escaped to appear as
    // typed.
    const QString shown = QDir::toNativeSeparators(trimmed).toHtmlEscaped();
    if (m_view.MessageBox(texts::CreateFolderQuestion(shown), kQuestion) != IDYES) {
        m_view.FocusDestination();
        return false;
    }
    std::error_code error;
    // Creates the parents that do not exist as well. The overload with an error code is used so
    // that a failure ends in a notice and not in an exception.
    std::filesystem::create_directories(std::filesystem::path(trimmed.toStdU16String()), error);
    // The error code alone is not relied on: the folder has to be there afterwards too.
    if (error || !IsFolder(trimmed)) {
        const QString reason = error ? QString::fromLocal8Bit(error.message()) : QStringLiteral("not a folder");
        qCInfo(lcJobs) << "save refused: the destination could not be created";
        m_view.MessageBox(texts::FolderNotCreatedNotice(shown, reason), kNotice);
        return false;
    }
    qCInfo(lcJobs) << "destination folder created";
    return true;
}

// Fills m_outputs with one path per line, left empty for lines that get no archive. False means
// that the user cancelled; yes and no both go on, the one replacing the old files, the other
// keeping them.
bool JobController::PlanOutputs(const QString& destination)
{
    const std::size_t n = m_lines.size();
    m_outputs.assign(n, QString());
    QStringList existing;
    for (std::size_t i = 0; i < n; ++i) {
        // The reports can be fewer than the lines, so the index is checked before one is read.
        if (m_lines[i].mark != 1 || (i < m_reports.size() && m_reports[i].nothingRecovered))
            continue; // gets no archive
        m_outputs[i] = destination + QStringLiteral("TRAVIK_") + recovery::FileNamePart(m_lines[i].path);
        // Files from different folders can share a name, and so an output path; each path is
        // listed once for the question.
        if (QFileInfo::exists(m_outputs[i]) && !existing.contains(m_outputs[i]))
            existing.append(m_outputs[i]);
    }
    if (existing.isEmpty())
        return true;
    constexpr int kNamesShown = 5;
    QStringList shown;
    for (const QString& path : existing.mid(0, kNamesShown))
        shown.append(QFileInfo(path).fileName().toHtmlEscaped());
    // With 7 existing files the question shows five names and then "...", while the count passed
    // to it is still 7.
    if (existing.size() > kNamesShown)
        shown.append(QStringLiteral("..."));
    const Answer answer = m_view.MessageBox(
        texts::OverwriteQuestion(int(existing.size()), QDir::toNativeSeparators(destination).toHtmlEscaped(),
            shown.join(QStringLiteral("<br>"))),
        kReplaceQuestion);
    if (answer == IDYES)
        return true;
    if (answer != IDNO)
        return false;
    // Keep both: every file of this save gets a name of its own, beside the old ones and each other.
    QSet<QString> planned;
    // Goes in list order and remembers each name it gives out. With "TRAVIK_x.odt" on disk and two
    // lines named "x.odt", the first gets "TRAVIK_x (2).odt"; the second finds that planned and
    // gets "TRAVIK_x (3).odt".
    for (std::size_t i = 0; i < n; ++i) {
        if (m_outputs[i].isEmpty())
            continue;
        if (QFileInfo::exists(m_outputs[i]) || planned.contains(m_outputs[i]))
            m_outputs[i] = NumberedOutput(destination, recovery::FileNamePart(m_lines[i].path), planned);
        planned.insert(m_outputs[i]);
    }
    return true;
}

// A line counts when it is marked repaired and its path is still in m_unsaved, which
// EndRepairJob() fills and EndSaveJob() shortens by what was saved.
int JobController::UnsavedRepairedCount() const
{
    int count = 0;
    for (int i = 0; i < m_view.LineCount(); ++i)
        count += m_view.RepairedMark(i) == 1 && m_unsaved.contains(m_view.LineText(i)) ? 1 : 0;
    return count;
}

// --- Work folders --------------------------------------------------------------------------------

void JobController::RemoveTreeShownInPreview(const QString& folder)
{
    m_view.ShowPreview(QString(), kPreviewNothing); // lets go of a picture from the folder
    // The path can be empty when there is no private temporary folder, and there is nothing to
    // delete then.
    if (!folder.isEmpty())
        m_deleter.Delete(folder);
}

void JobController::RemoveWorkFolders(const QStringList& folders)
{
    for (const QString& folder : folders)
        RemoveTreeShownInPreview(folder);
}

void JobController::RemoveWorkRootIfPresent()
{
    const QString root = recovery::GetWorkRoot();
    if (IsFolder(root))
        RemoveTreeShownInPreview(root);
}

// Returns true when a root was found and its removal begun, false when there was none or no
// private folder exists.
bool JobController::RemoveLeftoverWorkRoot()
{
    const QString root = recovery::GetWorkRoot();
    if (root.isEmpty())
        return false;
    // Our lock first, so that no sweep takes this run's work root for abandoned.
    m_workRootLock.Acquire(root);
    m_deleter.DeleteMovedAside(recovery::WorkFolderLock::ClaimAbandonedFolders(recovery::PrivateTempFolder::Path()));
    // A link with no target left is removed too; exists() alone would overlook it and leave the
    // root's name taken.
    if (!(QFileInfo::exists(root) || QFileInfo(root).isSymLink()))
        return false;
    qCInfo(lcJobs) << "removing a work root left by an earlier run";
    RemoveTreeShownInPreview(root);
    return true;
}

bool JobController::RemoveWorkRoot()
{
    // The job reads and writes below the work root, so the root must not be deleted until the job
    // has been finished.
    if (State() != JobState::Idle) {
        qCInfo(lcJobs) << "work root kept: a job has not finished";
        return false;
    }
    RemoveTreeShownInPreview(recovery::GetWorkRoot());
    return true;
}

// --- The jobs ------------------------------------------------------------------------------------

void JobController::RepairJobProc(std::stop_token stop)
{
    ViewOperations& view = m_view;
    const int n = int(m_lines.size());
    // The deletion put off by OnRepairFiles() is done here, on the job thread, before any file is
    // unpacked.
    if (!m_rootMovedAside.isEmpty()) {
        recovery::RemoveWorkTree(m_rootMovedAside);
        m_rootMovedAside.clear();
    }
    const QString root = recovery::GetWorkRoot();
    recovery::PrivateTempFolder::EnsurePrivate(root);
    // Gets its full size before the workers start. Each of them writes to its own element, so the
    // vector must not be resized while they run.
    m_reports.assign(std::size_t(n), FileReport {});
    m_runPassword = m_givenPassword;
    for (int i = 0; i < n; ++i)
        view.ShowVerdict(i, std::nullopt);

    view.ShowProgressGroup(true);
    view.RelayoutControls();
    view.SetProgressRange(ProgressBar::Total, 0, n);
    view.SetProgressPos(ProgressBar::Total, 0);

    OrderedFileRun run(view, Jobs());
    // RepairLine() writes to the view it is handed and not to m_view, so that the rows of files
    // repaired side by side can be kept in list order. The result is the number of files taken up:
    // with 5 files and 3 taken, the lines with index 3 and 4 are logged as stopped.
    const int taken
        = run.Run(n, stop, [this, stop](int i, ViewOperations& fileView) { RepairLine(fileView, i, stop); });
    if (taken < n)
        LogRepairStopped(view, taken);
    // A typed password lives for the run that asked for it.
    m_runPassword = m_givenPassword;

    // Goes to the end after a stop as well, since the skipped lines have been dealt with in the
    // log.
    view.SetProgressPos(ProgressBar::Total, n);
    view.ShowPreview(QString(), kPreviewSelectToSee);
    view.AppendLog(texts::kRepairCompleted, LogColour::Black);
    view.AppendLog(texts::RuleLine(), LogColour::Black);
}

// Runs on a worker, with several lines possibly in progress at once. It touches only the report at
// its own index; the password they share is guarded by m_passwordMutex.
void JobController::RepairLine(ViewOperations& view, int i, std::stop_token stop)
{
    const QString path = m_lines[std::size_t(i)].path;
    FileReport& report = m_reports[std::size_t(i)];
    report.path = path;
    // The mode and the address are read when the file begins, so a change made during the run
    // applies to files that start later.
    RepairFileRequest request { path, i, m_deep.load(), SupportAddress(), {} };
    const bool othersFollow = i + 1 < int(m_lines.size());
    // The run's password (given on the command line, or typed for the others) is tried once; then
    // the file is asked for its own, again after each refusal, kPasswordTries times in all.
    request.password = [this, &view, path, othersFollow, runPasswordTried = false, typedTries = 0](
                           int refused) mutable -> std::optional<QString> {
        // One question at a time; a password given for the others while this worker waited counts.
        std::lock_guard lock(m_passwordMutex);
        // The counters belong to this file's own copy of the lambda, so each file starts afresh.
        // With a run password the first call returns it; if it is refused, the second call asks
        // and says that the shared one failed; later calls say that the typed one did.
        if (m_runPassword && !runPasswordTried) {
            runPasswordTried = true;
            return m_runPassword;
        }
        if (typedTries >= kPasswordTries)
            return std::nullopt;
        // Worked out before typedTries is raised: 0 here still means that nothing was typed for
        // this file, so the refused password must have been the shared one.
        const PasswordRefusal refusal = refused == 0 ? PasswordRefusal::None
            : typedTries == 0                        ? PasswordRefusal::Shared
                                                     : PasswordRefusal::Typed;
        ++typedTries;
        runPasswordTried = true; // one typed here for the others has been tried here too
        bool forOthers = false;
        std::optional<QString> typed = view.AskPassword(path, othersFollow, refusal, &forOthers);
        if (typed)
            protection::KeepSecretsInThisProcess();
        // Unless it was offered for the others, a typed password stays with this file and the next
        // one is asked again.
        if (typed && forOthers)
            m_runPassword = typed;
        return typed;
    };
    // The request refers to `view` and to counters that end with this call, so it must not be kept
    // beyond it.
    report.scanResult = RepairFileStep(view, request, stop, report);
    view.ShowVerdict(i, report.verdict);
    view.SetProgressPos(ProgressBar::Total, i + 1);
}

// Used when saving media. It asks once and does not try again: a wrong password shows later in the
// count of pictures that could not be decrypted. When no password is given, the next file with
// encrypted pictures asks again.
std::optional<QString> JobController::RunPassword(ViewOperations& view, const QString& path, bool othersFollow)
{
    // One question at a time; a password given for the others while this worker waited counts.
    std::lock_guard lock(m_passwordMutex);
    if (m_runPassword)
        return m_runPassword;
    bool forOthers = false;
    std::optional<QString> typed = view.AskPassword(path, othersFollow, PasswordRefusal::None, &forOthers);
    if (typed)
        protection::KeepSecretsInThisProcess();
    if (typed && forOthers)
        m_runPassword = typed;
    return typed;
}

// Gives every line from `first` on the rows, the verdict and the mark of a file that was not
// repaired, so the log and the reports cover the whole list after a stop.
void JobController::LogRepairStopped(ViewOperations& view, int first)
{
    for (int j = first; j < int(m_lines.size()); ++j) {
        const QString skipped = m_lines[std::size_t(j)].path;
        FileReport& skippedReport = m_reports[std::size_t(j)];
        skippedReport.path = skipped;
        // Set before the verdict is decided: NotRepairedReason() then answers that the repair was
        // stopped, and not that the file could not be read.
        skippedReport.scanEnd = recovery::ScanEnd::Stopped;
        skippedReport.verdict = DecideVerdict(skippedReport);
        view.AppendLog(skipped + texts::kNotExtractingStopped, LogColour::Black);
        view.AppendLog(skipped + texts::kNotRepaired, LogColour::Red);
        texts::AppendVerdictRow(view, skipped, skippedReport.verdict);
        view.AppendLog(texts::StarLine(), LogColour::Black);
        view.ShowVerdict(j, skippedReport.verdict);
        // A save takes lines with mark 1 only, so it will refuse these.
        view.SetRepairedMark(j, 0);
    }
}

void JobController::EndRepairJob()
{
    // What a repaired line holds lives in its work folder only until it is saved.
    m_unsaved.clear();
    // The mark and the verdict must both speak for the line. m_lines is still the snapshot of the
    // job that has just ended, so its indexes match the view's.
    for (std::size_t i = 0; i < m_lines.size() && i < m_reports.size(); ++i)
        if (m_view.RepairedMark(int(i)) == 1 && m_reports[i].verdict.kind != VerdictKind::NotRepaired)
            m_unsaved.insert(m_lines[i].path);
    const ControlAvailability a = Availability();
    m_view.SetSelectAllowed(a.select);
    m_view.ShowStopButton(a.stopShown);
    m_view.EnableSaveGroup(a.saveGroup);
    m_view.EnableRepairRemove(a.repairRemove);
    SetInstruction(m_view, instructions::RepairEnded());
    m_view.ShowProgressGroup(false);
    m_view.RelayoutControls();
}

void JobController::SaveJobProc(std::stop_token stop)
{
    ViewOperations& view = m_view;
    const QString& typed = m_saveDestination;
    const QString destination = WithSeparator(typed);
    const int n = int(m_lines.size());
    // Resized and not cleared, because the save needs what the repair left in the reports, such as
    // nothingRecovered and flatDocument.
    if (m_reports.size() != std::size_t(n))
        m_reports.resize(std::size_t(n));
    view.ShowTotalProgressOnly(true);
    view.RelayoutControls();
    view.SetProgressRange(ProgressBar::Total, 0, n);
    view.SetProgressPos(ProgressBar::Total, 0);

    // Counts every line, those that were not repaired as well, so the notice that all was saved
    // appears only when each line produced a file.
    m_saveAttempted = n;
    m_saveSucceeded.store(0);
    m_runPassword = m_givenPassword;
    OrderedFileRun run(view, Jobs());
    // The stop token goes to the run but not to SaveLine(): a file whose save has begun is written
    // to its end, and the stop takes effect between files.
    const int taken = run.Run(
        n, stop, [this, &destination](int i, ViewOperations& fileView) { SaveLine(fileView, i, destination); });
    if (taken < n)
        LogSaveStopped(view, taken);
    // A typed password lives for the run that asked for it.
    m_runPassword = m_givenPassword;

    view.SetProgressPos(ProgressBar::Total, n);
    view.AppendLog(texts::kSavingCompleted, LogColour::Black);
    view.AppendLog(texts::RuleLine(), LogColour::Black);
}

void JobController::SaveLine(ViewOperations& view, int i, const QString& destination)
{
    const QString path = m_lines[std::size_t(i)].path;
    FileReport& report = m_reports[std::size_t(i)];
    report.path = path;
    // The reports outlive a save, so what an earlier one recorded is cleared first; otherwise a
    // refused line would still look saved to EndSaveJob().
    report.saved = false;
    report.outputArchive.clear();
    report.saveError.clear();
    report.mediaFilesCopied = 0;
    if (m_lines[std::size_t(i)].mark != 1) {
        view.AppendLog(path + texts::kCannotSaveNotRepaired, LogColour::Red);
    } else if (report.nothingRecovered) {
        view.AppendLog(path + texts::kNothingToSave, LogColour::Red);
    } else {
        view.AppendLog(path + texts::kSavingStarts, LogColour::Black);
        const QString fileName = recovery::FileNamePart(path);
        // The planned name is the one agreed to in the question about existing files; the plain
        // name is used where no plan exists.
        const QString output = std::size_t(i) < m_outputs.size() && !m_outputs[std::size_t(i)].isEmpty()
            ? m_outputs[std::size_t(i)]
            : destination + QStringLiteral("TRAVIK_") + fileName;
        // The folder is found again from the path and the list index, so neither may have changed
        // since the repair.
        const QString workFolder = recovery::MakeWorkFolderPath(path, i);
        recovery::CFolderPacker packer;
        packer.SetMimetypeFirst(m_deep.load());
        const protection::ManifestEncryption encryption = ManifestEncryptionOf(workFolder);
        packer.SetStoredEntries(EncryptedPartNames(encryption));
        // A flat document is one file, which lies in the work folder under its own name and is
        // copied out; everything else is packed from the whole folder.
        const recovery::PackOutcome packed = report.flatDocument
            ? recovery::SaveSingleFile(
                workFolder + QDir::separator() + fileName, output, document::FlatDocument::kMaxSize)
            : packer.PackFolder(workFolder, output);
        // Done whether or not the archive was written, so pictures can still be had when packing
        // failed. The folder is named after the source file: "report.odt" gives
        // "report.odt_MediaContent".
        if (view.ExtractMediaChecked())
            CopyMedia(view, i, workFolder, destination + fileName + QStringLiteral("_MediaContent"), report);
        // Complete does not exclude entries left out: those get red rows, but the file counts as
        // saved.
        if (packed.complete) {
            view.AppendLog(path + texts::kSavingDone, LogColour::Green);
            for (const recovery::PackedFile& left : packed.NamesLeftOut())
                view.AppendLog(texts::LeftOutRow(path, left.entryName, left.status.Text()), LogColour::Red);
            ++m_saveSucceeded;
            report.saved = true;
            report.outputArchive = output;
        } else {
            // The report's saved flag stays false, so EndSaveJob() keeps the path among the
            // unsaved ones.
            report.saveError = packed.Reason();
            view.AppendLog(path + texts::kSavingFailed
                    + (report.saveError.isEmpty() ? QString()
                                                  : QStringLiteral(" (") + report.saveError + QLatin1Char(')'))
                    + QStringLiteral("....\r\n"),
                LogColour::Red);
        }
    }
    view.AppendLog(texts::StarLine(), LogColour::Black);
    view.SetProgressPos(ProgressBar::Total, i + 1);
}

void JobController::CopyMedia(
    ViewOperations& view, int line, const QString& workFolder, const QString& mediaFolder, FileReport& report)
{
    const QString path = m_lines[std::size_t(line)].path;
    // The result is not checked: the folder may be there from an earlier save, and a real failure
    // shows when the copies fail.
    QDir().mkdir(mediaFolder);
    MediaCopyFailures failures;
    // A protected document's pictures are encrypted: the password is asked for only when it holds
    // some, and they are decrypted on their way to the media folder.
    protection::ManifestEncryption encryption = ManifestEncryptionOf(workFolder);
    // The names are copied out before the encryption data is moved into the opener below.
    const QStringList encrypted = encryption.Parts().keys();
    // Only the last part of each path is tested: "Pictures/1.png" is judged as "1.png".
    const bool encryptedPictures = std::any_of(encrypted.begin(), encrypted.end(),
        [](const QString& part) { return IsPictureName(part.section(QLatin1Char('/'), -1)); });
    std::optional<recovery::EncryptedPartOpener> opener;
    if (encryptedPictures)
        opener.emplace(std::move(encryption), RunPassword(view, path, line + 1 < int(m_lines.size())));
    CopyMediaFiles(workFolder, mediaFolder, &report.mediaFilesCopied, &failures, opener ? &*opener : nullptr);
    // Kept apart from failures.count, because these three have rows of their own with different
    // advice.
    const int notCopied = failures.withoutPassword + failures.wrongPassword + failures.undecryptable;
    // "No media" only where the document holds no picture, "done" only for copies made: a picture
    // the disk had no room for, or that could not be decrypted, is said as such.
    if (failures.count == 0 && notCopied == 0 && QDir().rmdir(mediaFolder))
        view.AppendLog(path + texts::kNoMedia, LogColour::Black);
    else if (report.mediaFilesCopied > 0)
        view.AppendLog(path + texts::kMediaDone, LogColour::Black);
    // rmdir() removes empty folders only, so this clears away a folder into which nothing was
    // copied and leaves one that holds files.
    if (failures.count > 0 || notCopied > 0)
        QDir().rmdir(mediaFolder);
    // The rows below do not exclude each other: with two pictures copied and one refused for a
    // wrong password, the log has both the "done" row and a red one.
    if (failures.count > 0)
        view.AppendLog(texts::MediaNotCopiedRow(path, failures.count, mediaFolder, failures.reason), LogColour::Red);
    if (failures.withoutPassword > 0)
        view.AppendLog(texts::ProtectedMediaWithoutPasswordRow(path, failures.withoutPassword), LogColour::Red);
    if (failures.wrongPassword > 0)
        view.AppendLog(texts::ProtectedMediaWrongPasswordRow(path, failures.wrongPassword), LogColour::Red);
    if (failures.undecryptable > 0)
        view.AppendLog(texts::ProtectedMediaUndecryptableRow(path, failures.undecryptable), LogColour::Red);
}

void JobController::LogSaveStopped(ViewOperations& view, int first)
{
    const int n = int(m_lines.size());
    // Lines not repaired are still said to be so up to the next repaired one, where the stop begins.
    for (int i = first; i < n; ++i) {
        const QString path = m_lines[std::size_t(i)].path;
        if (m_lines[std::size_t(i)].mark != 1) {
            m_reports[std::size_t(i)].path = path;
            view.AppendLog(path + texts::kCannotSaveNotRepaired, LogColour::Red);
            view.AppendLog(texts::StarLine(), LogColour::Black);
            view.SetProgressPos(ProgressBar::Total, i + 1);
            continue;
        }
        for (int j = i; j < n; ++j) {
            const QString skipped = m_lines[std::size_t(j)].path;
            view.AppendLog(skipped + texts::kNotSavingStopped, LogColour::Black);
            view.AppendLog(skipped + texts::kNotSaved, LogColour::Red);
            view.AppendLog(texts::StarLine(), LogColour::Black);
            // The next snapshot copies this mark, so a later save treats the line as not repaired.
            view.SetRepairedMark(j, 0);
        }
        return;
    }
}

void JobController::EndSaveJob()
{
    // Only paths that were really written are dropped; those that failed or were skipped remain
    // unsaved.
    for (std::size_t i = 0; i < m_lines.size() && i < m_reports.size(); ++i)
        if (m_reports[i].saved)
            m_unsaved.remove(m_lines[i].path);
    SetInstruction(m_view, instructions::SaveEnded());
    const ControlAvailability a = Availability();
    m_view.ShowStopButton(a.stopShown);
    m_view.EnableSaveGroup(a.saveGroup);
    m_view.SetSelectAllowed(a.select);
    m_view.EnableRepairRemove(a.repairRemove);
    m_view.ShowProgressGroup(false);
    m_view.ShowTotalProgressOnly(false);
    m_view.RelayoutControls();
    // The same escaped text serves as the link's target and as its visible words. The link starts
    // with the quote that opens the target, so the text put in front of it has to end where that
    // value begins.
    const QString escaped = EscapeForQuotedAttribute(m_saveDestination);
    const QString link = QLatin1Char('\'') + escaped + QStringLiteral("'>") + escaped + QStringLiteral("</a>");
    // The specified notice only when it is true; otherwise say how many were saved.
    if (m_saveSucceeded == m_saveAttempted)
        m_view.MessageBox(texts::kSavedNoticeBefore + link, kNotice, true);
    else if (m_saveSucceeded > 0)
        m_view.MessageBox(texts::SomeSavedNotice(m_saveSucceeded, m_saveAttempted) + link, kNotice, true);
    else
        m_view.MessageBox(texts::NoneSavedNotice(m_saveAttempted), kNotice, true);
}

// Returns 1 when a picture is shown or no line is chosen, and 0 when there is none to show. The
// document's own thumbnail is preferred to a search for the first picture.
int JobController::OnPreviewItem(int line)
{
    const QString root = recovery::GetWorkRoot();
    m_pictureFound = 0;
    const QString listText = m_view.LineText(line);
    if (line < 0)
        return 1;
    if (!IsFolder(root)) {
        m_view.ShowPreview(QString(), kPreviewNotRepaired);
        return 0;
    }
    // Built from the line's present text and index, the same pair SaveLine() uses, so it finds the
    // folder only while the list is ordered as it was for the repair.
    const QString workFolder = recovery::MakeWorkFolderPath(listText, line);
    const QString thumbnail = recovery::JoinPath(
        recovery::JoinPath(workFolder, QStringLiteral("Thumbnails")), QStringLiteral("thumbnail.png"));
    if (QFileInfo::exists(thumbnail)) {
        m_view.ShowPreview(thumbnail, kPreviewNothing);
        // The thumbnail is the picture the document was saved with: it still shows content that
        // the repair did not get back.
        const bool contentLost = std::size_t(line) < m_reports.size() && m_reports[std::size_t(line)].path == listText
            && m_reports[std::size_t(line)].verdict.kind == VerdictKind::RepairedWithLosses
            && !m_reports[std::size_t(line)].verdict.mainContentKept;
        // The path was compared as well because the report at this index may belong to an earlier
        // list; the note would then be about another file.
        if (contentLost)
            m_view.ShowPreviewNote(texts::kThumbnailShowsLostContent);
        return 1;
    }
    // The search is given the view and shows what it finds itself, so only the failure needs a
    // ShowPreview() here.
    if (FindFirstPicture(workFolder, m_pictureFound, m_view) == 0) {
        m_view.ShowPreview(QString(), kPreviewNoImage);
        return 0;
    }
    m_pictureFound = 0;
    return 1;
}

} // namespace jobs
