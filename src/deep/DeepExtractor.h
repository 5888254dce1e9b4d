#pragma once

#include "deep/DeepScanner.h"
#include "deep/EntryProber.h"
#include "deep/deflate/DeflateResumer.h"
#include "recovery/ExtractionProgress.h"
#include "recovery/RecoveryOutcome.h"

#include <QString>

#include <map>
#include <vector>

namespace recovery {

class ByteReader;
class ExtractionTarget;

// What deep repair did for one entry name.
struct DeepEntryReport {
    QString entryPath;
    EntryStatus status = EntryStatus::Lost;
    // Written when whole; else why not (for a Partial entry, why only part of it was written).
    EntryFate fate = EntryFate::NotReached;
    int systemError = 0; // for WriteFailed
    bool fromCentralDirectory = false; // recovered through a central-directory record
    QString descriptor; // the kind of data descriptor that closed it, if any
    quint16 method = 0; // how its data lay in the package: 0 stored, 8 deflated
    int candidates = 1; // headers and records found for this name
    int correctedBits = 0; // flipped bits put right in its data (it verified only then)
    // A deflated XML part decoded past damage inside its stream: the bytes lost there, and the
    // bytes decoded behind them that the written part holds (0 when none).
    quint64 resumedGap = 0;
    quint64 resumedTail = 0;
    // The size its header or central-directory record gives (0 when none gives one), and the bytes
    // of it decoded before its data ended or broke off.
    quint64 expectedSize = 0;
    quint64 decodedSize = 0;
};

// What deep repair did for the container of one file; the package's rules report in PackageReport.
struct DeepReport {
    std::vector<DeepEntryReport> entries;
    std::vector<EntryOutcome> refused; // names that are never written (unsafe, too long)
    int fromCentralDirectory = 0;
    int duplicatesResolved = 0;
    int correctedBits = 0; // over all entries
    int correctedEntries = 0; // entries that verified once flipped bits were put right
    int foreignLeftOut = 0; // parts only a second archive appended behind the document holds
    bool partsMovedToTheRoot = false; // every part lay one folder down, as a package zipped again by hand
    bool capped = false; // the file held more records than are examined
    // The system error of the first write that failed on our side (no space, I/O error), or 0;
    // candidates after it are not reached.
    int writeError = 0;
    int Count(EntryStatus status) const;
};

// Deflated XML parts that broke off, decoded past their damage, by entry path.
using ResumedParts = std::map<QString, ResumedStream>;

// What the container gives the package's rules besides the files in the target.
struct RecoveredParts {
    int candidates = 0; // headers and records examined (the progress's total)
    ResumedParts resumed;
    quint64 fileLength = 0;
    quint64 resumeSymbolsLeft = 0; // what decoding past damage may still take of the file's budget
};

// Deep extraction of a scanned file into `target`: every local header and every
// central-directory record is a candidate; each is decoded and checked against every CRC-32 it can
// find; per name the best-supported candidate wins (verified before unverifiable before partial;
// among equals the first archive in the file). Data that fails its CRC-32 while both its sizes are
// known is tried with one or two of its bits flipped back (BitFlipCorrector); an exact match
// verifies it. A deflated XML part whose stream broke is decoded past the damage where it can be,
// into `recovered`; the parts only a second archive appended behind the document holds are left
// out. Reports every candidate through `progress` (its End() is the package's rules' to call).
// Returns 0 when nothing was found to extract, else 1. Repair job thread.
int DeepExtractEntries(const DeepScanResult& scan, const ByteReader& source, ExtractionTarget& target,
    ExtractionProgress& progress, DeepReport& report, RecoveredParts& recovered);

// Writes a part repair made (restored, salvaged, decrypted) whole under `name`; a failure on our
// side (no space, I/O error) is kept in `report`, whose later writes are then not reached.
bool WriteWhole(ExtractionTarget& target, const QString& name, const QByteArray& bytes, DeepReport& report);

// Keeps the first write failure of ours (not a name the file system refuses) in the report.
void NoteWriteFailure(DeepReport& report, int error);

// Whether the entry was read whole (verified, or complete without a CRC-32 to check it by).
bool IsWhole(const DeepReport& report, const QString& entryPath);
bool HasEntry(const DeepReport& report, const QString& entryPath);

} // namespace recovery
