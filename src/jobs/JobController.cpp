#include "jobs/JobController.h"

#include "jobs/InstructionTexts.h"
#include "jobs/LogTexts.h"
#include "jobs/PictureWalks.h"
#include "jobs/RepairFileStep.h"
#include "jobs/ViewOperations.h"
#include "recovery/CFolderPacker.h"
#include "recovery/NativePath.h"
#include "recovery/PrivateTempFolder.h"
#include "recovery/WorkFolders.h"

#include <QDir>
#include <QFileInfo>

namespace jobs {

namespace {
    void SetInstruction(ViewOperations& view, const instructions::Instruction& instruction)
    {
        view.SetInstructions(instruction.text, instruction.boldRuns);
    }

    bool IsFolder(const QString& path)
    {
        return !path.isEmpty() && QFileInfo(path).isDir();
    }

    bool EndsWithSeparator(const QString& path)
    {
        return path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator());
    }

    // An attribute value in single quotes: the HTML escapes plus the quote itself.
    QString EscapeForQuotedAttribute(const QString& text)
    {
        return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    }
}

JobController::JobController(ViewOperations& view)
    : m_view(view)
    , m_supportAddress(QStringLiteral("support@obrentatorvello.com"))
{
}

JobController::~JobController()
{
    WaitForJobThread();
}

void JobController::WaitForJobThread()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void JobController::SetSupportAddress(const QString& address)
{
    std::lock_guard lock(m_settingsMutex);
    m_supportAddress = address;
}

QString JobController::SupportAddress() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_supportAddress;
}

void JobController::StartThread(int (JobController::*proc)(JobParam*))
{
    WaitForJobThread(); // the previous thread has returned; reclaim it
    m_threadAlive.store(true);
    m_thread = std::thread([this, proc] {
        (this->*proc)(&m_param);
        if (m_onFinished)
            m_onFinished();
        m_threadAlive.store(false);
    });
}

bool JobController::OnRepairFiles()
{
    if (IsJobRunning() || IsJobThreadAlive())
        return false;
    const QString root = recovery::GetWorkRoot();
    if (root.isEmpty()) {
        m_view.MessageBox(texts::kNoPrivateFolder, kNotice);
        return false;
    }
    if (IsFolder(root)) {
        m_view.ShowPreview(QString(), kPreviewNothing); // lets go of a picture from the folder
        recovery::RemoveWorkTree(root);
    }
    m_listReplacement.store(true);
    SetInstruction(m_view, instructions::RepairStarted());
    m_view.EnableRepairRemove(false);
    m_view.EnableStopButton(true);
    m_view.ShowStopButton(true);
    m_view.SetSelectAllowed(false);
    m_jobRunning.store(1);
    m_stop = std::stop_source();
    m_view.ShowPreview(QString(), kPreviewRepairing);
    m_param = { this, &m_view };
    m_view.ClearLog();
    m_view.SetProgressPos(ProgressBar::File, 0);
    m_view.SetProgressPos(ProgressBar::Total, 0);
    StartThread(&JobController::RepairJobProc);
    return true;
}

void JobController::OnStop()
{
    if (m_view.MessageBox(texts::kStopQuestion, kQuestion) != IDYES)
        return;
    m_view.EnableStopButton(false);
    RequestStop();
}

void JobController::RequestStop()
{
    m_jobRunning.store(0);
    m_stop.request_stop();
}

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
    if (IsJobRunning() || IsJobThreadAlive()) {
        m_view.MessageBox(texts::kStopBeforeSaving, kNotice);
        return false;
    }
    StartThread(&JobController::SaveJobProc);
    return true;
}

int JobController::RepairJobProc(JobParam* param)
{
    ViewOperations& view = *param->view;
    const int n = view.LineCount();
    const QString root = recovery::GetWorkRoot();
    recovery::PrivateTempFolder::EnsurePrivate(root);
    m_reports.assign(std::size_t(n), FileReport {});

    view.ShowProgressGroup(true);
    view.RelayoutControls();
    view.SetProgressRange(ProgressBar::Total, 0, n);
    view.SetProgressPos(ProgressBar::Total, 0);

    for (int i = 0; i < n; ++i) {
        const QString path = view.LineText(i);
        FileReport& report = m_reports[std::size_t(i)];
        report.path = path;
        if (m_jobRunning.load() == 0) {
            for (int j = i; j < n; ++j) {
                const QString skipped = view.LineText(j);
                m_reports[std::size_t(j)].path = skipped;
                view.AppendLog(skipped + texts::kNotExtractingStopped, LogColour::Black);
                view.AppendLog(skipped + texts::kNotRepaired, LogColour::Red);
                view.AppendLog(texts::StarLine(), LogColour::Black);
                view.SetRepairedMark(j, 0);
            }
            break;
        }
        const RepairFileRequest request { path, i, m_deep.load(), SupportAddress() };
        report.scanResult = RepairFileStep(view, request, m_stop.get_token(), report);
        view.SetProgressPos(ProgressBar::Total, i + 1);
    }

    view.SetProgressPos(ProgressBar::Total, n);
    view.ShowPreview(QString(), kPreviewSelectToSee);
    view.AppendLog(texts::kRepairCompleted, LogColour::Black);
    view.AppendLog(texts::RuleLine(), LogColour::Black);
    view.SetSelectAllowed(true);
    view.ShowStopButton(false);
    view.EnableSaveGroup(true);
    view.EnableRepairRemove(true);
    SetInstruction(view, instructions::RepairEnded());
    m_jobRunning.store(0);
    view.ShowProgressGroup(false);
    view.RelayoutControls();
    return 1;
}

int JobController::SaveJobProc(JobParam* param)
{
    ViewOperations& view = *param->view;
    const QString typed = view.DestinationText();
    if (!IsFolder(typed)) {
        view.MessageBox(texts::kInvalidFolder, kNotice);
        return 0;
    }
    const QString shownDestination = typed;
    m_jobRunning.store(1);
    view.SetProgressPos(ProgressBar::File, 0);
    view.SetProgressPos(ProgressBar::Total, 0);
    view.EnableSaveGroup(false);
    view.ClearLog();
    view.SetSelectAllowed(false);
    view.EnableRepairRemove(false);
    SetInstruction(view, instructions::SaveStarted());
    view.EnableStopButton(true);
    view.ShowStopButton(true);
    const QString destination = EndsWithSeparator(typed) ? typed : typed + QDir::separator();
    const int n = view.LineCount();
    if (m_reports.size() != std::size_t(n))
        m_reports.resize(std::size_t(n));
    view.ShowTotalProgressOnly(true);
    view.RelayoutControls();
    view.SetProgressRange(ProgressBar::Total, 0, n);
    view.SetProgressPos(ProgressBar::Total, 0);

    recovery::CFolderPacker packer;
    packer.SetMimetypeFirst(m_deep.load());
    for (int i = 0; i < n; ++i) {
        const QString path = view.LineText(i);
        FileReport& report = m_reports[std::size_t(i)];
        report.path = path;
        report.saved = false;
        report.outputArchive.clear();
        report.saveError.clear();
        report.mediaFilesCopied = 0;
        if (view.RepairedMark(i) != 1) {
            view.AppendLog(path + texts::kCannotSaveNotRepaired, LogColour::Red);
        } else {
            if (m_jobRunning.load() == 0) {
                for (int j = i; j < n; ++j) {
                    const QString skipped = view.LineText(j);
                    view.AppendLog(skipped + texts::kNotSavingStopped, LogColour::Black);
                    view.AppendLog(skipped + texts::kNotSaved, LogColour::Red);
                    view.AppendLog(texts::StarLine(), LogColour::Black);
                    view.SetRepairedMark(j, 0);
                }
                break;
            }
            view.AppendLog(path + texts::kSavingStarts, LogColour::Black);
            const QString fileName = recovery::FileNamePart(path);
            const QString output = destination + QStringLiteral("TRAVIK_") + fileName;
            const QString workFolder = recovery::MakeWorkFolderPath(path, i);
            const recovery::PackOutcome packed = packer.PackFolder(workFolder, output);
            if (view.ExtractMediaChecked()) {
                m_mediaFolder = destination + fileName + QStringLiteral("_MediaContent");
                QDir().mkdir(m_mediaFolder);
                CopyMediaFiles(workFolder, m_mediaFolder, &report.mediaFilesCopied);
                if (QDir().rmdir(m_mediaFolder))
                    view.AppendLog(path + texts::kNoMedia, LogColour::Black);
                else
                    view.AppendLog(path + texts::kMediaDone, LogColour::Black);
            }
            if (packed.complete) {
                view.AppendLog(path + texts::kSavingDone, LogColour::Green);
                report.saved = true;
                report.outputArchive = output;
            } else {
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

    view.SetProgressPos(ProgressBar::Total, n);
    view.AppendLog(texts::kSavingCompleted, LogColour::Black);
    view.AppendLog(texts::RuleLine(), LogColour::Black);
    SetInstruction(view, instructions::SaveEnded());
    view.ShowStopButton(false);
    view.EnableSaveGroup(true);
    view.SetSelectAllowed(true);
    view.EnableRepairRemove(true);
    view.ShowProgressGroup(false);
    view.ShowTotalProgressOnly(false);
    m_jobRunning.store(0);
    view.RelayoutControls();
    const QString escaped = EscapeForQuotedAttribute(shownDestination);
    view.MessageBox(texts::kSavedNoticeBefore + QLatin1Char('\'') + escaped + QStringLiteral("'>") + escaped
            + QStringLiteral("</a>"),
        kNotice, true);
    return 1;
}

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
    const QString workFolder = recovery::MakeWorkFolderPath(listText, line);
    const QString thumbnail = recovery::JoinPath(
        recovery::JoinPath(workFolder, QStringLiteral("Thumbnails")), QStringLiteral("thumbnail.png"));
    if (QFileInfo::exists(thumbnail)) {
        m_view.ShowPreview(thumbnail, kPreviewNothing);
        return 1;
    }
    if (FindFirstPicture(workFolder, m_pictureFound, m_view) == 0) {
        m_view.ShowPreview(QString(), kPreviewNoImage);
        return 0;
    }
    m_pictureFound = 0;
    return 1;
}

} // namespace jobs
