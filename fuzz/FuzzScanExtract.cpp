// libFuzzer target: each input is a damaged archive, read from memory. It is scanned and
// extracted into memory exactly as the repair job does (and then once more with deep repair),
// and then checked: the scan finishes, the outcome accounts for every record, every file that
// was written belongs to a record or to the parts deep repair restores, and no write is left
// unfinished. Nothing touches the file system, so inputs run at memory speed. A failed check
// traps, so libFuzzer keeps the input. Sanitizers report memory faults, leaks and undefined
// behaviour; -malloc_limit_mb catches an allocation sized by a claim.
#include "recovery/DeepExtractor.h"
#include "recovery/DeepScanner.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "recovery/MemoryReader.h"
#include "recovery/MemoryTarget.h"

#include <QDir>

#include <cstdint>
#include <cstdio>
#include <set>

namespace {

// Below the run's allocation limit, so a claimed size ends as a failed write, not an abort.
constexpr qint64 kTargetCapacity = 16ll * 1024 * 1024;

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "obrenta fuzz check failed: %s\n", what);
        __builtin_trap();
    }
}

// The name under which the memory target keeps a file written for `entryPath`.
QString TargetName(QString entryPath)
{
    entryPath.remove(QLatin1Char(':'));
    return entryPath.replace(QDir::separator(), QLatin1Char('/'));
}

void CheckFilesBelongTo(const recovery::MemoryTarget& target, const std::set<QString>& expected, const char* what)
{
    for (const QString& name : target.Files()) {
        const bool known = expected.count(name) > 0;
        if (!known)
            std::fprintf(stderr, "unexpected file %s\n", qPrintable(name));
        Check(known, what);
    }
    Check(target.PendingOutputs() == 0, "no write is left unfinished");
}

void PlainRepair(const recovery::MemoryReader& reader)
{
    recovery::EntryList entries;
    Check(recovery::ScanLocalHeaders(reader, {}, entries).IsComplete(), "the scan finished");
    recovery::MemoryTarget target(kTargetCapacity);
    struct Recorder : recovery::ExtractionProgress {
        std::vector<recovery::EntryFate> fates;
        void EntryDone(int, const recovery::EntryOutcome& outcome) override { fates.push_back(outcome.fate); }
    } seen;
    const recovery::ExtractionOutcome outcome = recovery::ExtractEntries(entries, reader, target, seen);
    Check(outcome.total == int(entries.size()) && seen.fates.size() == entries.size(), "one outcome per record");
    std::set<QString> expected;
    if (!entries.empty())
        expected.insert(QStringLiteral("content.xml"));
    bool full = false; // the capped target is full: the entries after it are not reached
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Check(full || seen.fates[i] != recovery::EntryFate::NotReached, "only a full target leaves entries unreached");
        full = full || seen.fates[i] == recovery::EntryFate::WriteFailed;
        if (seen.fates[i] == recovery::EntryFate::Written) {
            expected.insert(TargetName(entries[i].entryPath));
            Check(target.FileSize(TargetName(entries[i].entryPath)) >= 0, "a written entry is there");
        }
    }
    CheckFilesBelongTo(target, expected, "every file belongs to a written record");
    Check(entries.empty() || target.FileSize(QStringLiteral("content.xml")) >= 191, "content.xml is usable");
}

void DeepRepair(const recovery::MemoryReader& reader)
{
    recovery::DeepScanResult scan;
    Check(recovery::DeepScanFile(reader, {}, scan).IsComplete(), "the deep scan finished");
    recovery::MemoryTarget target(kTargetCapacity);
    recovery::ExtractionProgress quiet;
    recovery::DeepReport report;
    if (recovery::DeepExtractEntries(scan, reader, target, quiet, report) == 0)
        return;
    std::set<QString> expected { QStringLiteral("content.xml"), QStringLiteral("mimetype"),
        QStringLiteral("META-INF/manifest.xml") };
    for (const recovery::DeepEntryReport& entry : report.entries)
        expected.insert(TargetName(entry.entryPath));
    CheckFilesBelongTo(target, expected, "every file belongs to a reported entry or a restored part");
    for (const recovery::EntryOutcome& refused : report.refused)
        Check(refused.fate == recovery::EntryFate::UnsafeName || refused.fate == recovery::EntryFate::NameTooLong,
            "only names are refused");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const recovery::MemoryReader reader(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    PlainRepair(reader);
    DeepRepair(reader);
    return 0;
}
