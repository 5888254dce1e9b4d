// Runs the engine's repair path on one archive, as the repair and save jobs do, and reports the
// time of each step and the peak resident set size of the process:
//   extract: ScanLocalHeaders + ExtractEntries into a work folder
//   repair:  the same, then CFolderPacker::PackFolder into OUTPUT
#include "input/DamagedFile.h"
#include "packing/CFolderPacker.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "workfolder/PrivateTempFolder.h"
#include "workfolder/WorkFolderTarget.h"
#include "workfolder/WorkFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

// Measures a repair step by step: one scan counts the records, a second walk extracts them into a
// work folder and, in repair mode, the packer turns that folder into OUTPUT. Each step has its own
// starting point, while CPU time and peak memory are read once for the whole process. The result
// is one line of key=value pairs on standard output. The exit code is 0 only when every requested
// step succeeded.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct rusage Usage()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    return usage;
}

// Adds user and system time. The microseconds may sum to more than a second without a carry: 1 s +
// 2 s and 600,000 + 700,000 microseconds give 4.3.
double CpuSeconds(const struct rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    // The argument count is tied to the mode, so extract with an OUTPUT, or repair without one,
    // ends in the usage text.
    const bool repair = argc == 5 && std::strcmp(argv[1], "repair") == 0;
    if (!repair && !(argc == 4 && std::strcmp(argv[1], "extract") == 0)) {
        std::fputs("Usage: obrenta-bench-repair extract ARCHIVE SCRATCH\n"
                   "       obrenta-bench-repair repair ARCHIVE SCRATCH OUTPUT\n",
            stderr);
        return 2;
    }
    const QString archive = QString::fromLocal8Bit(argv[2]);
    const QString privateFolder = QString::fromLocal8Bit(argv[3]) + QStringLiteral("/private");
    if (!recovery::PrivateTempFolder::EnsurePrivate(privateFolder)) {
        std::fprintf(stderr, "obrenta-bench-repair: no private folder %s\n", qPrintable(privateFolder));
        return 1;
    }
    recovery::PrivateTempFolder::SetOverride(privateFolder);
    const QString workFolder = recovery::MakeWorkFolderPath(archive, 0);
    QDir().mkpath(workFolder);

    // As the repair job does it: the scan counts the records, a second walk extracts each as found.
    const auto start = std::chrono::steady_clock::now();
    recovery::DamagedFile damaged;
    if (!damaged.Open(archive)) {
        std::fprintf(stderr, "obrenta-bench-repair: %s\n", qPrintable(damaged.ErrorText()));
        return 1;
    }
    std::size_t records = 0;
    // The callback counts each record and drops it, so this pass builds no list that would add to
    // the peak memory.
    const bool scanned
        = recovery::ScanLocalHeaders(damaged, {}, [&records](recovery::LocalEntryRecord&&) { ++records; }).IsComplete();
    const double scanSeconds = Seconds(start);
    const auto extractStart = std::chrono::steady_clock::now();
    recovery::WorkFolderTarget target(workFolder);
    recovery::ExtractionProgress quiet;
    // The extraction is told the number of records up front, which is why the counting scan has to
    // be over before it is built.
    recovery::EntryExtraction extraction(damaged, target, quiet, int(records));
    // The walk has a reader of its own, because Extract runs inside the scan's callback while the
    // extraction holds `damaged`.
    recovery::DamagedFile walk;
    walk.Open(archive);
    recovery::ScanLocalHeaders(walk, {}, [&](recovery::LocalEntryRecord&& record) { extraction.Extract(record); });
    // A total of 0 counts as failure, so an archive that yields nothing ends with exit code 1.
    const bool extracted = extraction.Finish().total > 0;
    const double extractSeconds = Seconds(extractStart);
    double packSeconds = 0;
    // Stays true in extract mode, where no packing takes place, so that the exit code depends on
    // the other two steps.
    bool packed = true;
    if (repair) {
        const auto packStart = std::chrono::steady_clock::now();
        recovery::CFolderPacker packer;
        const recovery::PackOutcome outcome = packer.PackFolder(workFolder, QString::fromLocal8Bit(argv[4]));
        packSeconds = Seconds(packStart);
        packed = outcome.complete;
        if (!packed)
            std::fprintf(stderr, "obrenta-bench-repair: packing failed: %s\n", qPrintable(outcome.Reason()));
    }
    const double totalSeconds = Seconds(start);
    // Read before the files are counted below, so that walk adds nothing to the CPU time.
    const struct rusage usage = Usage(); // every thread, the packer's workers included

    qint64 files = 0, bytes = 0;
    for (QDirIterator it(workFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        ++files;
        bytes += it.fileInfo().size();
    }
    // Linux gives ru_maxrss in KiB, so 204,800 is printed as 200.0 MiB.
    std::printf("records=%zu files=%lld written_MiB=%.1f scan_s=%.3f extract_s=%.3f pack_s=%.3f total_s=%.3f "
                "cpu_s=%.3f peak_rss_MiB=%.1f\n",
        records, static_cast<long long>(files), double(bytes) / 1048576.0, scanSeconds, extractSeconds, packSeconds,
        totalSeconds, CpuSeconds(usage), double(usage.ru_maxrss) / 1024.0);
    return scanned && extracted && packed ? 0 : 1;
}
