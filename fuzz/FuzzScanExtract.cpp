// libFuzzer target: each input is a damaged archive. It is scanned and extracted into a work folder
// below a private folder of this process, exactly as the repair job does (and then once more with
// deep repair into a second work folder), and then checked:
// the scan of an existing file finishes, nothing is written outside the work folder, every file
// in it belongs to a record (so no temporary file is left behind), and the work folder can be
// emptied again. A failed check traps, so
// libFuzzer keeps the input. Sanitizers report memory faults, leaks and undefined behaviour;
// -malloc_limit_mb catches an allocation sized by a claim.
#include "QuietView.h"
#include "recovery/DeepExtractor.h"
#include "recovery/DeepScanner.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "recovery/PrivateTempFolder.h"
#include "recovery/WorkFolders.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Folders {
    fs::path root; // <tmp>/obrenta-fuzz-XXXXXX, removed at exit
    fs::path input; // root/input.odf
    fs::path privateFolder; // root/private: the private temporary folder of the engine
    QString workFolder; // privateFolder/MthTemp/input.odf0
    QString deepWorkFolder; // privateFolder/MthTemp/input.odf1, for deep repair
};

Folders g_folders;

void RemoveRoot()
{
    std::error_code ignored;
    fs::remove_all(g_folders.root, ignored);
}

// Names in `folder`, for the checks.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// Files below the work folder that no record names: an unfinished write (".~ot...") left
// behind, or a file that landed somewhere its entry path does not lead to. Paths are compared
// in their lexically normal form, the way the file system resolves "a//b" or "./b".
std::size_t UnexpectedFiles(const fs::path& workFolder, const recovery::EntryList& entries)
{
    std::set<fs::path> expected { fs::path("content.xml") };
    for (const recovery::LocalEntryRecord& record : entries) {
        QString path = record.entryPath;
        path.remove(QLatin1Char(':'));
        // Joined by concatenation, so a leading separator stays inside the work folder.
        const fs::path joined("w/" + QFile::encodeName(path).toStdString());
        expected.insert(joined.lexically_normal().lexically_relative("w"));
    }
    std::size_t unexpected = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(workFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory())
            continue;
        if (!expected.count(it->path().lexically_relative(workFolder).lexically_normal())) {
            std::fprintf(stderr, "unexpected file %s\n", it->path().c_str());
            ++unexpected;
        }
    }
    return unexpected;
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "obrenta fuzz check failed: %s\n", what);
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/obrenta-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_folders.root = pattern;
    g_folders.input = g_folders.root / "input.odf";
    g_folders.privateFolder = g_folders.root / "private";
    const QString privateFolder = QString::fromStdString(g_folders.privateFolder.string());
    if (!recovery::PrivateTempFolder::EnsurePrivate(privateFolder))
        std::abort();
    recovery::PrivateTempFolder::SetOverride(privateFolder);
    g_folders.workFolder = recovery::MakeWorkFolderPath(QString::fromStdString(g_folders.input.string()), 0);
    g_folders.deepWorkFolder = recovery::MakeWorkFolderPath(QString::fromStdString(g_folders.input.string()), 1);
    std::atexit(RemoveRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::FILE* f = std::fopen(g_folders.input.c_str(), "wb");
        if (!f)
            std::abort();
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const QString input = QString::fromStdString(g_folders.input.string());
    QDir().mkpath(g_folders.workFolder);

    bench::QuietView view;
    std::atomic<int> running { 1 };
    recovery::EntryList entries;
    Check(recovery::ScanLocalHeaders(input, running, entries, view) == 1, "the scan of an existing file finished");
    const int extracted = recovery::ExtractEntries(entries, g_folders.workFolder, input, view);
    Check(extracted == (entries.empty() ? 0 : 1), "ExtractEntries returns 1 exactly when there are records");

    // Everything stays inside the work folder.
    Check(Names(g_folders.root).size() == 2, "only the input and the private folder in the root");
    Check(
        Names(g_folders.privateFolder) == std::vector<std::string> { "MthTemp" }, "only MthTemp in the private folder");
    Check(Names(g_folders.privateFolder / "MthTemp").size() == 1, "only the work folder in MthTemp");
    const fs::path workFolder(QFile::encodeName(g_folders.workFolder).toStdString());
    Check(UnexpectedFiles(workFolder, entries) == 0, "every file in the work folder belongs to a record");

    recovery::DeleteFolderTree(g_folders.workFolder);
    Check(Names(workFolder).empty(), "DeleteFolderTree empties the work folder");
    QDir().rmdir(g_folders.workFolder);

    // Deep repair of the same input: it finishes, stays inside its work folder and leaves no
    // unfinished write behind.
    QDir().mkpath(g_folders.deepWorkFolder);
    recovery::DeepScanResult scan;
    Check(recovery::DeepScanFile(input, running, view, scan) == 1, "the deep scan of an existing file finished");
    recovery::DeepReport report;
    recovery::DeepExtractEntries(scan, g_folders.deepWorkFolder, input, view, report);
    Check(Names(g_folders.privateFolder / "MthTemp").size() == 1, "only the deep work folder in MthTemp");
    const fs::path deepFolder(QFile::encodeName(g_folders.deepWorkFolder).toStdString());
    std::set<fs::path> expected { fs::path("content.xml"), fs::path("mimetype"), fs::path("META-INF/manifest.xml") };
    for (const recovery::DeepEntryReport& entry : report.entries) {
        const fs::path joined("w/" + QFile::encodeName(entry.entryPath).toStdString());
        expected.insert(joined.lexically_normal().lexically_relative("w"));
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(deepFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory())
            continue;
        const bool known = expected.count(it->path().lexically_relative(deepFolder).lexically_normal()) > 0;
        if (!known)
            std::fprintf(stderr, "unexpected file %s\n", it->path().c_str());
        Check(known, "every file of the deep work folder belongs to a reported entry (no unfinished write)");
    }
    recovery::DeleteFolderTree(g_folders.deepWorkFolder);
    QDir().rmdir(g_folders.deepWorkFolder);
    return 0;
}
