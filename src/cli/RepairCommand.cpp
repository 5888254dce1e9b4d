#include "cli/RepairCommand.h"

#include "cli/InterruptWatcher.h"
#include "cli/TerminalView.h"
#include "input/DamagedFile.h"
#include "jobs/FileReportJson.h"
#include "jobs/JobController.h"
#include "jobs/OrderedFileRun.h"
#include "protection/SecretProcess.h"
#include "workfolder/PrivateTempFolder.h"
#include "workfolder/WorkFolderLock.h"
#include "workfolder/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace cli {

namespace {

    void PrintError(const QString& text)
    {
        std::fprintf(stderr, "obrenta-torvello-cli: %s\n", text.toLocal8Bit().constData());
    }

    // All three conditions are needed: a scan can finish with result 1 and still find no entries,
    // and a repaired file may still fail to be saved.
    bool Succeeded(const jobs::FileReport& r)
    {
        return r.scanResult == 1 && r.entriesFound > 0 && r.saved;
    }

    // Meant for reports that Succeeded() rejects. The tests follow the order of the work, so the
    // earliest cause wins: with scanResult 1, five entries, `saved` false and an empty saveError,
    // the answer is the bare "not saved".
    QString FailureReason(const jobs::FileReport& r)
    {
        if (!r.scanError.isEmpty())
            return QStringLiteral("not repaired: %1").arg(r.scanError);
        if (r.scanResult != 1)
            return QStringLiteral("not repaired (stopped)");
        if (r.entriesFound == 0)
            return QStringLiteral("not repaired: nothing of a package was found in it");
        if (!r.saveError.isEmpty())
            return QStringLiteral("not saved: %1").arg(r.saveError);
        return QStringLiteral("not saved");
    }

} // namespace

namespace {
    // The first line of the password file, without its line break; nothing (and why in `error`) when
    // the file cannot be read or its first line is empty.
    std::optional<QString> ReadPasswordFile(const QString& path, QString* error)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString());
            return std::nullopt;
        }
        // A password is short; the first line is all that is read of any file.
        QByteArray line = file.readLine(64 * 1024);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            *error = QStringLiteral("the password file %1 holds no password on its first line").arg(path);
            return std::nullopt;
        }
        QString password = QString::fromUtf8(line);
        line.fill('\0');
        return password;
    }
} // namespace

int RunRepairCommand(const RepairOptions& options)
{
    std::optional<QString> password;
    if (!options.passwordFile.isEmpty()) {
        protection::KeepSecretsInThisProcess();
        QString error;
        password = ReadPasswordFile(options.passwordFile, &error);
        if (!password) {
            PrintError(error);
            return 2;
        }
    }
    // Files that cannot be read are named with the reason here and left out of the jobs.
    QStringList readable;
    QJsonArray unreadable;
    for (const QString& file : options.files) {
        const QString absolute = QFileInfo(file).absoluteFilePath();
        recovery::DamagedFile probe;
        if (!probe.Open(absolute)) {
            PrintError(QStringLiteral("cannot open %1: %2").arg(file, probe.ErrorText()));
            QJsonObject o;
            o.insert(QStringLiteral("path"), absolute);
            // The verdict the jobs would give a file that could not be read.
            jobs::FileReport unread;
            unread.scanResult = 0;
            unread.scanError = probe.ErrorText();
            const jobs::FileVerdict verdict = jobs::DecideVerdict(unread);
            o.insert(QStringLiteral("verdict"), jobs::VerdictKey(verdict.kind));
            o.insert(QStringLiteral("summary"), verdict.summary);
            o.insert(QStringLiteral("scan"), QStringLiteral("unreadable"));
            o.insert(QStringLiteral("error"), probe.ErrorText());
            o.insert(QStringLiteral("saved"), false);
            unreadable.append(o);
            continue;
        }
        readable.append(absolute);
    }

    const QString outDir = QDir(options.outDir.isEmpty() ? QDir::currentPath() : options.outDir).absolutePath();
    if (!QDir().mkpath(outDir)) {
        PrintError(QStringLiteral("cannot create the output folder %1").arg(outDir));
        return 1;
    }

    // A work root of this run's own, never the desktop program's, which a window may be using.
    const QString privateFolder = recovery::PrivateTempFolder::Path();
    if (privateFolder.isEmpty()) {
        PrintError(QStringLiteral("no private temporary folder is available"));
        return 1;
    }
    // Locked from before it exists until it is gone, so that no start of either program takes it
    // for one a crashed run left.
    recovery::WorkFolderLock runLock;
    const QString runPath = runLock.CreateLockedFolder(privateFolder, QStringLiteral("cli-"));
    if (runPath.isEmpty()) {
        PrintError(QStringLiteral("cannot create a work folder in %1").arg(privateFolder));
        return 1;
    }
    // Work folders that killed runs of either program left go meanwhile, beside this run's work.
    std::jthread sweep([privateFolder](std::stop_token stop) {
        for (const QString& folder : recovery::WorkFolderLock::ClaimAbandonedFolders(privateFolder))
            recovery::RemoveWorkTree(folder, stop);
    });
    recovery::PrivateTempFolder::SetOverride(runPath);

    TerminalView view(stdout, readable);
    view.SetDestination(outDir);
    view.SetExtractMedia(options.media);
    view.SetQuiet(options.json);
    view.SetErrorsOnly(options.quiet);
    jobs::JobController controller(view);
    controller.SetDeepRepair(options.deep);
    controller.SetPassword(password);
    controller.SetJobs(options.jobs > 0 ? options.jobs : jobs::OrderedFileRun::AvailableCores());

    std::atomic<bool> stopped { false };
    InterruptWatcher watcher(
        [&] {
            stopped.store(true);
            std::fputs("\nobrenta-torvello-cli: stopping after the current step (Ctrl+C again aborts)\n", stderr);
            controller.RequestStop();
        },
        [runPath, &runLock] {
            std::fputs("\nobrenta-torvello-cli: aborted\n", stderr);
            recovery::RemoveWorkTree(runPath);
            runLock.Release();
            std::_Exit(130);
        });

    controller.OnRepairFiles();
    controller.WaitForJobThread();
    if (!stopped.load()) {
        controller.OnSaveFiles();
        controller.WaitForJobThread();
    }
    const std::vector<jobs::FileReport> reports = controller.Reports();

    recovery::PrivateTempFolder::SetOverride(QString());
    recovery::RemoveWorkTree(runPath);
    runLock.Release();
    sweep.join();

    bool allGood = unreadable.isEmpty() && !stopped.load();
    bool anyLoss = false;
    for (const auto& r : reports) {
        allGood = allGood && Succeeded(r);
        anyLoss = anyLoss || r.verdict.kind == jobs::VerdictKind::RepairedWithLosses;
        // --quiet printed no log: each file that failed is named here with its reason.
        if (options.quiet && !Succeeded(r))
            PrintError(QStringLiteral("%1: %2").arg(r.path, FailureReason(r)));
    }
    // 0: every file repaired and saved with nothing known lost; 3: every file saved, some with losses.
    const int status = !allGood ? 1 : anyLoss ? 3 : 0;
    if (options.json) {
        QJsonArray files = unreadable;
        for (const auto& r : reports)
            files.append(jobs::FileReportJson(r, stopped.load()));
        QJsonObject root;
        root.insert(QStringLiteral("files"), files);
        root.insert(QStringLiteral("outputFolder"), outDir);
        root.insert(QStringLiteral("stopped"), stopped.load());
        root.insert(QStringLiteral("exitStatus"), status);
        std::fputs(QJsonDocument(root).toJson(QJsonDocument::Indented).constData(), stdout);
    }
    std::fflush(stdout);
    return status;
}

} // namespace cli
