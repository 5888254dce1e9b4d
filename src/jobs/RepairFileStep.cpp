#include "jobs/RepairFileStep.h"

#include "deep/DeepExtractor.h"
#include "deep/DeepScanner.h"
#include "document/DocumentRepair.h"
#include "document/FlatDocument.h"
#include "document/PackageFamily.h"
#include "document/XmlParts.h"
#include "input/DamagedFile.h"
#include "input/SystemError.h"
#include "input/TextModeTransfer.h"
#include "jobs/DeepRepairTexts.h"
#include "jobs/FileReport.h"
#include "jobs/LogTexts.h"
#include "jobs/VerdictTexts.h"
#include "jobs/ViewExtractionProgress.h"
#include "jobs/ViewOperations.h"
#include "jobs/XmlPartTexts.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "workfolder/WorkFolderTarget.h"
#include "workfolder/WorkFolders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

namespace jobs {

namespace {
    void LogScanFailed(ViewOperations& view, const RepairFileRequest& request, FileReport& report)
    {
        view.AppendLog(
            request.path + texts::kScanFailedBefore + request.supportAddress + texts::kContactAfter, LogColour::Black);
        report.scanResult = 0;
        report.verdict = DecideVerdict(report);
        texts::AppendVerdictRow(view, request.path, report.verdict);
    }

    void LogRepaired(ViewOperations& view, const QString& path, const QStringList& ownRows, const QStringList& redRows,
        const FileVerdict& verdict)
    {
        view.AppendLog(path + texts::kPreviewAvailable, LogColour::Black);
        view.AppendLog(path + texts::kRepaired, LogColour::Green);
        for (const QString& row : ownRows)
            view.AppendLogDetail(row);
        for (const QString& row : redRows)
            view.AppendLog(row, LogColour::Red);
        texts::AppendVerdictRow(view, path, verdict);
        view.AppendLog(texts::StarLine(), LogColour::Black);
    }

    void LogNothingExtracted(ViewOperations& view, const RepairFileRequest& request)
    {
        view.AppendLog(request.path + texts::kNothingExtractedBefore + request.supportAddress + texts::kContactAfter,
            LogColour::Black);
    }

    // What an extraction came to, for the rows that close a file's block.
    struct Verdict {
        int ourError = 0; // the work folder failed us (system error), or 0
        int found = 0; // entries found in the damaged file
        int written = 0; // entries that came back, whole or in part
        quint64 fileLength = 0;
    };

    // The row that says why nothing came back, and the same in a few words for the report.
    std::pair<QString, QString> NothingRecoveredReason(const Verdict& verdict)
    {
        if (verdict.fileLength == 0)
            return { texts::kNothingRecoveredEmpty, QStringLiteral("empty file") };
        if (verdict.found == 0)
            return { texts::kNothingRecoveredNoHeader, QStringLiteral("no local header found") };
        return { texts::NothingRecoveredUnreadable(verdict.found), QStringLiteral("no entry could be read") };
    }

    // The rows that close a file's block, its repaired mark and what the report says about it. A
    // failure on our side is never "Repaired": the file stays unrepaired and its half-filled work
    // folder goes. A file from which nothing came back says why after the specified row.
    void Conclude(ViewOperations& view, const RepairFileRequest& request, const recovery::WorkFolderTarget& target,
        const Verdict& verdict, const QStringList& ownRows, FileReport& report)
    {
        report.scanResult = 1; // the scan ran to the end: what follows decides
        QStringList badSectorRows;
        if (!report.unreadable.empty())
            badSectorRows.append(texts::UnreadableRow(request.path, report.unreadable));
        if (verdict.ourError != 0) {
            report.workFolderError = recovery::SystemErrorText(verdict.ourError);
            report.verdict = DecideVerdict(report);
            view.AppendLog(texts::WorkFolderFailedRow(
                               request.path, report.workFolderError, verdict.found - verdict.written, verdict.found),
                LogColour::Red);
            for (const QString& row : badSectorRows)
                view.AppendLog(row, LogColour::Red);
            texts::AppendVerdictRow(view, request.path, report.verdict);
            view.AppendLog(texts::StarLine(), LogColour::Black);
            recovery::RemoveWorkTree(target.Folder());
            view.SetRepairedMark(request.line, 0);
            return;
        }
        if (verdict.written == 0) {
            const auto [row, reason] = NothingRecoveredReason(verdict);
            report.nothingRecovered = true;
            report.nothingRecoveredReason = reason;
            report.verdict = DecideVerdict(report);
            LogNothingExtracted(view, request);
            view.AppendLog(request.path + row, LogColour::Red);
            for (const QString& row : badSectorRows)
                view.AppendLog(row, LogColour::Red);
            texts::AppendVerdictRow(view, request.path, report.verdict);
        } else {
            report.verdict = DecideVerdict(report);
            LogRepaired(view, request.path, ownRows, badSectorRows, report.verdict);
        }
        view.SetRepairedMark(request.line, 1);
    }

    // Opens the damaged file. One that cannot be opened (deleted since it was listed, say) gets a
    // red row with its name and the system's reason; no box holds up the files after it.
    bool OpenDamagedFile(
        ViewOperations& view, recovery::DamagedFile& file, const QString& path, recovery::ScanOutcome& outcome)
    {
        if (file.Open(path)) {
            file.SetZeroFillUnreadable(true); // the scan reads around bad sectors
            return true;
        }
        outcome.end = recovery::ScanEnd::Unreadable;
        outcome.systemError = file.ErrorCode();
        outcome.errorText = file.ErrorText();
        view.AppendLog(texts::CannotOpenRow(path, file.ErrorText()), LogColour::Red);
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
        report.unreadable = scan.unreadable;
    }

    // Bad sectors met while extracting, beside those the scan met.
    void NoteUnreadable(const recovery::ByteReader& source, FileReport& report)
    {
        for (const recovery::ByteReader::Range& r : source.UnreadableRanges())
            if (std::find(report.unreadable.begin(), report.unreadable.end(), r) == report.unreadable.end())
                report.unreadable.push_back(r);
        std::sort(report.unreadable.begin(), report.unreadable.end(),
            [](const auto& a, const auto& b) { return a.begin < b.begin; });
    }

    // A fresh work folder for the file's entries.
    QString MakeWorkFolder(const RepairFileRequest& request)
    {
        const QString folder = recovery::MakeWorkFolderPath(request.path, request.line);
        QDir().mkdir(folder);
        return folder;
    }

    // Whether the entries written make an Office Open XML package (or its name says it is one).
    bool IsOfficeOpenXml(const recovery::ExtractionTarget& target, const QString& path)
    {
        const QStringList files = target.Files();
        const auto holds = [&files](const QString& prefix) {
            return std::any_of(files.begin(), files.end(),
                [&prefix](const QString& f) { return f.startsWith(prefix, Qt::CaseInsensitive); });
        };
        const QByteArray mimetype = target.ReadFile(QStringLiteral("mimetype"), 256);
        return recovery::DecidePackageFamily(holds, mimetype, QFileInfo(path).fileName())
            == recovery::PackageFamily::OfficeOpenXml;
    }

    int PlainRepair(ViewOperations& view, const RepairFileRequest& request, std::stop_token stop, FileReport& report)
    {
        // The scan counts the records; the extraction walks the file again and takes each record
        // as it comes, so no list is kept however many headers the file holds.
        int count = 0;
        const recovery::ScanOutcome scan
            = ScanFileStep(view, request.path, stop, [&count](recovery::LocalEntryRecord&&) { ++count; });
        NoteScan(scan, report);
        report.entriesFound = count;
        if (!scan.IsComplete()) {
            LogScanFailed(view, request, report);
            return 0;
        }
        // Entries inflate straight from the damaged file, opened again for them; the records come
        // from a second walk that, like the scan, reads around bad sectors.
        recovery::DamagedFile source;
        source.Open(request.path);
        recovery::DamagedFile walk;
        walk.Open(request.path);
        walk.SetZeroFillUnreadable(true);
        recovery::WorkFolderTarget target(MakeWorkFolder(request));
        ViewExtractionProgress progress(view);
        recovery::EntryExtraction extracting(source, target, progress, count);
        recovery::ScanLocalHeaders(walk, {}, [&](recovery::LocalEntryRecord&& record) { extracting.Extract(record); });
        // An empty formula stands in for a lost content.xml in the program's own packages only.
        const recovery::ExtractionOutcome extraction = extracting.Finish(IsOfficeOpenXml(target, request.path)
                ? recovery::EntryExtraction::ContentRestore::None
                : recovery::EntryExtraction::ContentRestore::EmptyFormula);
        NoteUnreadable(source, report);
        report.entriesWritten = extraction.Written();
        report.entriesFailed = extraction.NotWritten();
        report.entriesNotWritten.insert(
            report.entriesNotWritten.end(), extraction.notWritten.begin(), extraction.notWritten.end());
        report.contentXml = extraction.contentXmlKept ? QStringLiteral("kept")
            : extraction.contentXmlRestored           ? QStringLiteral("restored")
                                                      : QString();
        // Written as found, never mended; a part that does not parse is said to be so.
        if (extraction.FirstOurFailure() == 0 && extraction.Written() > 0)
            report.xmlParts = document::CheckXmlParts(target);
        const Verdict verdict { extraction.FirstOurFailure(), extraction.total, extraction.Written(), source.Length() };
        Conclude(view, request, target, verdict, {}, report);
        return 1;
    }

    // A flat XML document: the whole document in one XML file, checked and mended as one part, and
    // written to the work folder under its own name.
    int FlatRepair(ViewOperations& view, const RepairFileRequest& request, FileReport& report)
    {
        report.deep = true;
        report.flatDocument = true;
        const QString fileName = QFileInfo(request.path).fileName();
        QByteArray bytes;
        recovery::DamagedFile file;
        recovery::ScanOutcome scan;
        if (OpenDamagedFile(view, file, request.path, scan)) {
            scan = ScanWithRows(view, request.path, [&] {
                // Unreadable sectors read as zeros, which mending then takes out as characters no
                // document may hold.
                const quint64 length = std::min<quint64>(file.Length(), quint64(document::FlatDocument::kMaxSize));
                bytes.resize(qsizetype(length));
                bytes.resize(qsizetype(file.ReadAt(0, bytes.data(), std::size_t(length))));
                return recovery::ScanOutcome {};
            });
        }
        NoteScan(scan, report);
        if (!scan.IsComplete()) {
            LogScanFailed(view, request, report);
            return 0;
        }
        NoteUnreadable(file, report);
        recovery::WorkFolderTarget target(MakeWorkFolder(request));
        const std::optional<document::FlatDocument> repaired
            = file.Length() > quint64(bytes.size()) ? std::nullopt : document::FlatDocument::Repair(bytes, fileName);
        int ourError = 0;
        QStringList rows { texts::FlatDocumentRow(fileName) };
        if (repaired) {
            report.entriesFound = report.entriesWritten = 1;
            report.packageReport.documentType.type = repaired->Type();
            report.packageReport.contentKept = true;
            report.contentXml = QStringLiteral("kept");
            recovery::DeepReport scratch;
            if (!recovery::WriteWhole(target, fileName, repaired->Xml(), scratch))
                ourError = scratch.writeError != 0 ? scratch.writeError : EIO;
            if (repaired->Mended()) {
                report.xmlParts.parts.push_back(repaired->Findings());
                rows.append(texts::XmlPartRow(fileName, repaired->Findings()));
            } else {
                report.xmlParts.parsed = 1;
            }
        }
        const Verdict verdict { ourError, 1, repaired ? 1 : 0, file.Length() };
        Conclude(view, request, target, verdict, rows, report);
        return 1;
    }

    int DeepRepair(ViewOperations& view, const RepairFileRequest& request, std::stop_token stop, FileReport& report)
    {
        {
            recovery::DamagedFile file;
            char head[4096];
            if (file.Open(request.path)
                && document::FlatDocument::Is(
                    request.path, QByteArrayView(head, qsizetype(file.ReadAt(0, head, sizeof(head))))))
                return FlatRepair(view, request, report);
        }
        report.deep = true;
        recovery::DeepScanResult found;
        recovery::ScanOutcome scan;
        {
            recovery::DamagedFile file;
            if (OpenDamagedFile(view, file, request.path, scan)) {
                // A package that went through a text-mode transfer (every LF written as CR LF) is
                // read as it was before, from the first byte on.
                const std::unique_ptr<recovery::TextModeRestoredReader> restored
                    = recovery::RestoreTextModeTransfer(file);
                if (restored)
                    restored->SetZeroFillUnreadable(true);
                report.textModeRestored = restored != nullptr;
                const recovery::ByteReader& scanned
                    = restored ? static_cast<const recovery::ByteReader&>(*restored) : file;
                scan = ScanWithRows(view, request.path, [&] { return recovery::DeepScanFile(scanned, stop, found); });
            }
        }
        NoteScan(scan, report);
        if (!scan.IsComplete()) {
            LogScanFailed(view, request, report);
            return 0;
        }
        recovery::DamagedFile file;
        file.Open(request.path);
        const std::unique_ptr<recovery::TextModeRestoredReader> restored
            = report.textModeRestored ? std::make_unique<recovery::TextModeRestoredReader>(file) : nullptr;
        const recovery::ByteReader& source = restored ? static_cast<const recovery::ByteReader&>(*restored) : file;
        recovery::WorkFolderTarget target(MakeWorkFolder(request));
        ViewExtractionProgress progress(view);
        recovery::DeepReport& deep = report.deepReport;
        recovery::PackageReport& package = report.packageReport;
        const int extracted = recovery::RepairDocument(
            found, source, target, progress, deep, package, QFileInfo(request.path).fileName(), request.password, stop);
        NoteUnreadable(source, report);
        report.entriesFound = int(deep.entries.size());
        report.entriesFailed = deep.Count(recovery::EntryStatus::Lost);
        report.entriesWritten = report.entriesFound - report.entriesFailed;
        for (const recovery::DeepEntryReport& e : deep.entries)
            if (e.status == recovery::EntryStatus::Lost)
                report.entriesNotWritten.push_back({ e.entryPath, e.fate, e.systemError, {} });
        report.entriesNotWritten.insert(report.entriesNotWritten.end(), deep.refused.begin(), deep.refused.end());
        report.contentXml = package.contentKept ? QStringLiteral("kept")
            : package.contentSalvaged           ? QStringLiteral("salvaged")
            : package.contentTemplate           ? QStringLiteral("restored")
                                                : QString();
        QStringList rows = texts::DeepRepairRows(request.path, deep, package);
        if (report.textModeRestored)
            rows.prepend(texts::TextModeRestoredRow(QFileInfo(request.path).fileName()));
        int ourError = deep.writeError;
        if (extracted == 1 && ourError == 0) {
            // The document inside the package: every XML part must parse, and a broken one is mended.
            report.xmlParts = document::MendXmlParts(target, package.documentType.type.Kind());
            ourError = report.xmlParts.writeError;
            for (const document::PartFindings& part : report.xmlParts.parts)
                rows.append(texts::XmlPartRow(QFileInfo(request.path).fileName(), part));
        }
        const Verdict verdict { ourError, extracted == 1 ? report.entriesFound + int(deep.refused.size()) : 0,
            report.entriesWritten, source.Length() };
        Conclude(view, request, target, verdict, rows, report);
        return 1;
    }
}

recovery::ScanOutcome ScanFileStep(
    ViewOperations& view, const QString& path, std::stop_token stop, const recovery::RecordSink& found)
{
    recovery::DamagedFile file;
    recovery::ScanOutcome outcome;
    if (!OpenDamagedFile(view, file, path, outcome))
        return outcome;
    return ScanWithRows(view, path, [&] { return recovery::ScanLocalHeaders(file, std::move(stop), found); });
}

int RepairFileStep(ViewOperations& view, const RepairFileRequest& request, std::stop_token stop, FileReport& report)
{
    return request.deep ? DeepRepair(view, request, std::move(stop), report)
                        : PlainRepair(view, request, std::move(stop), report);
}

} // namespace jobs
