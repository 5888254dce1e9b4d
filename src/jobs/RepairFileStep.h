#pragma once

#include "recovery/LocalHeaderScanner.h"
#include "recovery/RecoveryOutcome.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace jobs {

class ViewOperations;
struct FileReport;

// How one file of the list is repaired.
struct RepairFileRequest {
    QString path; // the list text
    int line = 0; // its list index, which names its work folder
    bool deep = false;
    QString supportAddress; // quoted by the failure rows
    // A protected document's password, asked for by deep repair once it knows the file needs one,
    // and again after each refusal (`refused` of them so far) while it gives one.
    std::function<std::optional<QString>(int refused)> password;
};

// The plain scan of one file with its three log rows, each record handed to `found`; a file that cannot be opened gets
// a red row with its path and the system's text instead (and an Unreadable outcome). Job thread or the command line.
recovery::ScanOutcome ScanFileStep(
    ViewOperations& view, const QString& path, std::stop_token stop, const recovery::RecordSink& found);

// Repairs one file: opens it for reading, scans it, extracts what it holds into its work folder
// and writes the file's rows of the processing log, its repaired mark and its report. The stop
// token ends the scan. Returns the scan's result: 1 scanned to the end, 0 when the file could
// not be opened or the scan was stopped. Repair job thread.
int RepairFileStep(ViewOperations& view, const RepairFileRequest& request, std::stop_token stop, FileReport& report);

} // namespace jobs
