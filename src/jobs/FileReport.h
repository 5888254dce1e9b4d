#pragma once

#include "deep/DeepExtractor.h"
#include "document/PackageReport.h"
#include "document/XmlParts.h"
#include "jobs/FileVerdict.h"
#include "recovery/RecoveryOutcome.h"

#include <QString>

#include <vector>

namespace jobs {

// Per-file outcome of the last repair or save job, for reports (the command-line --json).
struct FileReport {
    QString path;
    int scanResult = -1; // 1 scanned, 0 failed or stopped, -1 not scanned
    recovery::ScanEnd scanEnd = recovery::ScanEnd::Complete; // valid when scanned or failed
    QString scanError; // the system's reason when the file could not be opened or read
    std::vector<recovery::ByteReader::Range> unreadable; // bad sectors met in the damaged file
    int entriesFound = 0;
    int entriesWritten = 0;
    int entriesFailed = 0;
    // Entries that were not written, with the reason (in the order of the records).
    std::vector<recovery::EntryOutcome> entriesNotWritten;
    QString contentXml; // "kept", "restored", "salvaged" or empty when not extracted
    QString workFolderError; // the system's reason when the work folder failed us: not repaired
    bool nothingRecovered = false; // scanned, but nothing came back: no archive is written
    QString nothingRecoveredReason; // why, in a few words
    QString outputArchive; // empty when not saved
    bool saved = false;
    QString saveError;
    int mediaFilesCopied = 0;
    bool deep = false; // repaired with deep repair; `deepReport` says what it did
    bool textModeRestored = false; // it went through a text-mode transfer, and was read as it was before
    bool flatDocument = false; // one XML file, no package (a .fodt, say): saved as the one file
    recovery::DeepReport deepReport;
    recovery::PackageReport packageReport; // what the package's rules did after deep repair
    // The XML parts that did not parse as they were written, and what became of them (mended by
    // deep repair, only reported by the plain one).
    document::XmlPartsReport xmlParts;
    FileVerdict verdict; // decided when the repair ends
};

} // namespace jobs
