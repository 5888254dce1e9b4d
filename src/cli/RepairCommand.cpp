#include "cli/RepairCommand.h"

#include "cli/InterruptWatcher.h"
#include "cli/TerminalView.h"
#include "jobs/JobController.h"
#include "recovery/DamagedFile.h"
#include "recovery/PrivateTempFolder.h"
#include "recovery/WorkFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

    void PrintError(const QString& text)
    {
        std::fprintf(stderr, "obrenta-torvello-cli: %s\n", text.toLocal8Bit().constData());
    }

    QString ScanWord(int scanResult, bool stopped)
    {
        if (scanResult == 1)
            return QStringLiteral("scanned");
        if (scanResult == 0)
            return stopped ? QStringLiteral("stopped") : QStringLiteral("failed");
        return stopped ? QStringLiteral("skipped") : QStringLiteral("not scanned");
    }

    bool Succeeded(const jobs::FileReport& r)
    {
        return r.scanResult == 1 && r.entriesFound > 0 && r.saved;
    }

    QJsonObject ToJson(const jobs::FileReport& r, bool stopped)
    {
        QJsonObject o;
        o.insert(QStringLiteral("path"), r.path);
        o.insert(QStringLiteral("scan"), ScanWord(r.scanResult, stopped));
        o.insert(QStringLiteral("entriesFound"), r.entriesFound);
        o.insert(QStringLiteral("entriesWritten"), r.entriesWritten);
        o.insert(QStringLiteral("entriesFailed"), r.entriesFailed);
        o.insert(QStringLiteral("contentXml"), r.contentXml.isEmpty() ? QJsonValue() : QJsonValue(r.contentXml));
        o.insert(
            QStringLiteral("outputArchive"), r.outputArchive.isEmpty() ? QJsonValue() : QJsonValue(r.outputArchive));
        o.insert(QStringLiteral("saved"), r.saved);
        if (!r.saveError.isEmpty())
            o.insert(QStringLiteral("saveError"), r.saveError);
        o.insert(QStringLiteral("mediaFilesCopied"), r.mediaFilesCopied);
        if (r.deep) {
            const recovery::DeepReport& d = r.deepReport;
            QJsonArray entries;
            for (const auto& e : d.entries) {
                QJsonObject entry;
                entry.insert(QStringLiteral("path"), QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')));
                entry.insert(QStringLiteral("status"), recovery::EntryStatusName(e.status));
                entry.insert(QStringLiteral("fromCentralDirectory"), e.fromCentralDirectory);
                if (!e.descriptor.isEmpty())
                    entry.insert(QStringLiteral("descriptor"), e.descriptor);
                if (e.candidates > 1)
                    entry.insert(QStringLiteral("candidates"), e.candidates);
                entries.append(entry);
            }
            QJsonObject deep;
            deep.insert(QStringLiteral("entries"), entries);
            deep.insert(QStringLiteral("verified"), d.Count(recovery::EntryStatus::Verified));
            deep.insert(QStringLiteral("unverifiable"), d.Count(recovery::EntryStatus::Unverifiable));
            deep.insert(QStringLiteral("partial"), d.Count(recovery::EntryStatus::Partial));
            deep.insert(QStringLiteral("lost"), d.Count(recovery::EntryStatus::Lost));
            deep.insert(QStringLiteral("fromCentralDirectory"), d.fromCentralDirectory);
            deep.insert(QStringLiteral("duplicatesResolved"), d.duplicatesResolved);
            deep.insert(QStringLiteral("contentSalvaged"), d.contentSalvaged);
            deep.insert(QStringLiteral("manifestRebuilt"), d.manifestRebuilt);
            deep.insert(QStringLiteral("mimetypeRestored"), d.mimetypeRestored);
            o.insert(QStringLiteral("deep"), deep);
        }
        return o;
    }

} // namespace

int RunRepairCommand(const RepairOptions& options)
{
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
    QTemporaryDir runFolder(privateFolder + QStringLiteral("/cli-XXXXXX"));
    if (!runFolder.isValid()) {
        PrintError(QStringLiteral("cannot create a work folder in %1").arg(privateFolder));
        return 1;
    }
    recovery::PrivateTempFolder::SetOverride(runFolder.path());

    TerminalView view(stdout, readable);
    view.SetDestination(outDir);
    view.SetExtractMedia(options.media);
    view.SetQuiet(options.json);
    jobs::JobController controller(view);
    controller.SetDeepRepair(options.deep);

    std::atomic<bool> stopped { false };
    const QString runPath = runFolder.path();
    InterruptWatcher watcher(
        [&] {
            stopped.store(true);
            std::fputs("\nobrenta-torvello-cli: stopping after the current step (Ctrl+C again aborts)\n", stderr);
            controller.RequestStop();
        },
        [runPath] {
            std::fputs("\nobrenta-torvello-cli: aborted\n", stderr);
            QDir(runPath).removeRecursively();
            std::_Exit(130);
        });

    controller.OnRepairFiles();
    controller.WaitForJobThread();
    if (!stopped.load()) {
        controller.OnSaveFiles();
        controller.WaitForJobThread();
    }
    const std::vector<jobs::FileReport> reports = controller.Reports();

    recovery::RemoveWorkTree(recovery::GetWorkRoot(), view);
    recovery::PrivateTempFolder::SetOverride(QString());

    bool allGood = unreadable.isEmpty() && !stopped.load();
    for (const auto& r : reports)
        allGood = allGood && Succeeded(r);
    if (options.json) {
        QJsonArray files = unreadable;
        for (const auto& r : reports)
            files.append(ToJson(r, stopped.load()));
        QJsonObject root;
        root.insert(QStringLiteral("files"), files);
        root.insert(QStringLiteral("outputFolder"), outDir);
        root.insert(QStringLiteral("stopped"), stopped.load());
        root.insert(QStringLiteral("exitStatus"), allGood ? 0 : 1);
        std::fputs(QJsonDocument(root).toJson(QJsonDocument::Indented).constData(), stdout);
    }
    std::fflush(stdout);
    return allGood ? 0 : 1;
}

} // namespace cli
