#include "jobs/RepairFileStep.h"

#include "jobs/DeepRepairTexts.h"
#include "jobs/FileReport.h"
#include "jobs/LogTexts.h"
#include "jobs/ViewExtractionProgress.h"
#include "jobs/ViewOperations.h"
#include "recovery/DamagedFile.h"
#include "recovery/DeepExtractor.h"
#include "recovery/DeepScanner.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "recovery/WorkFolderTarget.h"
#include "recovery/WorkFolders.h"

#include <QDir>
#include <QFileInfo>

namespace jobs {

namespace {
    void LogScanFailed(ViewOperations& view, const RepairFileRequest& request)
    {
        view.AppendLog(
            request.path + texts::kScanFailedBefore + request.supportAddress + texts::kContactAfter, LogColour::Black);
    }

    void LogRepaired(ViewOperations& view, const QString& path, const QStringList& ownRows = {})
    {
        view.AppendLog(path + texts::kPreviewAvailable, LogColour::Black);
        view.AppendLog(path + texts::kRepaired, LogColour::Green);
        for (const QString& row : ownRows)
            view.AppendLog(row, LogColour::Black);
        view.AppendLog(texts::StarLine(), LogColour::Black);
    }

    void LogNothingExtracted(ViewOperations& view, const RepairFileRequest& request)
    {
        view.AppendLog(request.path + texts::kNothingExtractedBefore + request.supportAddress + texts::kContactAfter,
            LogColour::Black);
    }

    // Opens the damaged file; a file that cannot be opened gets a notice with the system's text.
    bool OpenDamagedFile(
        ViewOperations& view, recovery::DamagedFile& file, const QString& path, recovery::ScanOutcome& outcome)
    {
        if (file.Open(path))
            return true;
        outcome.end = recovery::ScanEnd::Unreadable;
        outcome.systemError = file.ErrorCode();
        outcome.errorText = file.ErrorText();
        view.MessageBox(file.ErrorText().toHtmlEscaped(), kNotice);
        return false;
    }

    // The scan's three rows around `scan`, which runs while the file is open.
    template <typename Scan> recovery::ScanOutcome ScanWithRows(ViewOperations& view, const QString& path, Scan&& scan)
    {
        view.AppendLog(path + texts::kFileOpen, LogColour::Black);
        const recovery::ScanOutcome outcome = scan();
        view.AppendLog(path + texts::kFileExtracted, LogColour::Black);
        view.AppendLog(path + texts::kFileClosed, LogColour::Black);
        return outcome;
    }

    void NoteScan(const recovery::ScanOutcome& scan, FileReport& report)
    {
        report.scanEnd = scan.end;
        report.scanError = scan.errorText;
        report.entriesNotWritten = scan.skipped;
    }

    // A fresh work folder for the file's entries.
    QString MakeWorkFolder(const RepairFileRequest& request)
    {
        const QString folder = recovery::MakeWorkFolderPath(request.path, request.line);
        QDir().mkdir(folder);
        return folder;
    }

    int PlainRepair(ViewOperations& view, const RepairFileRequest& request, std::stop_token stop, FileReport& report)
    {
        recovery::EntryList entries;
        const recovery::ScanOutcome scan = ScanFileStep(view, request.path, stop, entries);
        NoteScan(scan, report);
        report.entriesFound = int(entries.size());
        if (!scan.IsComplete()) {
            LogScanFailed(view, request);
            return 0;
        }
        // Entries inflate straight from the damaged file, opened again for them.
        recovery::DamagedFile source;
        source.Open(request.path);
        recovery::WorkFolderTarget target(MakeWorkFolder(request));
        ViewExtractionProgress progress(view);
        const recovery::ExtractionOutcome extraction = recovery::ExtractEntries(entries, source, target, progress);
        if (!extraction.entries.empty())
            LogRepaired(view, request.path);
        else
            LogNothingExtracted(view, request);
        report.entriesWritten = extraction.Written();
        report.entriesFailed = extraction.NotWritten();
        for (const recovery::EntryOutcome& e : extraction.entries)
            if (e.fate != recovery::EntryFate::Written)
                report.entriesNotWritten.push_back(e);
        report.contentXml = extraction.contentXmlKept ? QStringLiteral("kept")
            : extraction.contentXmlRestored           ? QStringLiteral("restored")
                                                      : QString();
        view.SetRepairedMark(request.line, 1);
        return 1;
    }

    int DeepRepair(ViewOperations& view, const RepairFileRequest& request, std::stop_token stop, FileReport& report)
    {
        report.deep = true;
        recovery::DeepScanResult found;
        recovery::ScanOutcome scan;
        {
            recovery::DamagedFile file;
            if (OpenDamagedFile(view, file, request.path, scan))
                scan = ScanWithRows(view, request.path, [&] { return recovery::DeepScanFile(file, stop, found); });
        }
        NoteScan(scan, report);
        if (!scan.IsComplete()) {
            LogScanFailed(view, request);
            return 0;
        }
        recovery::DamagedFile source;
        source.Open(request.path);
        recovery::WorkFolderTarget target(MakeWorkFolder(request));
        ViewExtractionProgress progress(view);
        recovery::DeepReport& deep = report.deepReport;
        const int extracted
            = recovery::DeepExtractEntries(found, source, target, progress, deep, QFileInfo(request.path).fileName());
        report.entriesFound = int(deep.entries.size());
        report.entriesFailed = deep.Count(recovery::EntryStatus::Lost);
        report.entriesWritten = report.entriesFound - report.entriesFailed;
        for (const recovery::DeepEntryReport& e : deep.entries)
            if (e.status == recovery::EntryStatus::Lost)
                report.entriesNotWritten.push_back({ e.entryPath, e.fate, e.systemError, {} });
        report.entriesNotWritten.insert(report.entriesNotWritten.end(), deep.refused.begin(), deep.refused.end());
        report.contentXml = deep.contentKept ? QStringLiteral("kept")
            : deep.contentSalvaged           ? QStringLiteral("salvaged")
            : deep.contentTemplate           ? QStringLiteral("restored")
                                             : QString();
        if (extracted == 1)
            LogRepaired(view, request.path, texts::DeepRepairRows(request.path, deep));
        else
            LogNothingExtracted(view, request);
        view.SetRepairedMark(request.line, 1);
        return 1;
    }
}

recovery::ScanOutcome ScanFileStep(
    ViewOperations& view, const QString& path, std::stop_token stop, recovery::EntryList& entries)
{
    recovery::DamagedFile file;
    recovery::ScanOutcome outcome;
    if (!OpenDamagedFile(view, file, path, outcome))
        return outcome;
    return ScanWithRows(view, path, [&] { return recovery::ScanLocalHeaders(file, std::move(stop), entries); });
}

int RepairFileStep(ViewOperations& view, const RepairFileRequest& request, std::stop_token stop, FileReport& report)
{
    return request.deep ? DeepRepair(view, request, std::move(stop), report)
                        : PlainRepair(view, request, std::move(stop), report);
}

} // namespace jobs
