// Packing a folder: CFolderPacker::PackFolder against a minimal minizip-over-zlib writer at
// level 8 that adds the same files in the same order.
#include "packing/CFolderPacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

// Times two packers on the same folder, both writing to the same output path. The benchmark
// functions take only the State, so main puts both paths into these globals before it runs them.
// Each function reads the archive's size after its loop, and main deletes the archive once all
// runs are over.
QString g_tree;
QString g_output;

// Files below `folder`, depth first in name order, as relative names and full paths.
void ListFiles(const QString& folder, const QString& prefix, std::vector<std::pair<QString, QString>>& files)
{
    const QFileInfoList items = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& item : items) {
        // A folder adds no entry of its own, so an empty one leaves nothing in the list. A file c
        // in a/b is listed as a/b/c.
        if (item.isDir())
            ListFiles(item.filePath(), prefix + item.fileName() + QLatin1Char('/'), files);
        else
            files.emplace_back(prefix + item.fileName(), item.filePath());
    }
}

// Walks the tree afresh and adds up the uncompressed sizes. The benchmarks call it after their
// timed loops, so the walk costs them nothing.
std::int64_t TreeBytes()
{
    std::vector<std::pair<QString, QString>> files;
    ListFiles(g_tree, QString(), files);
    std::int64_t total = 0;
    for (const auto& file : files)
        total += QFileInfo(file.second).size();
    return total;
}

void BM_PackFolder(benchmark::State& state)
{
    recovery::CFolderPacker packer;
    for (auto _ : state) {
        if (!packer.PackFolder(g_tree, g_output).complete)
            state.SkipWithError("PackFolder failed");
    }
    state.SetBytesProcessed(state.iterations() * TreeBytes());
    state.counters["archive_MiB"] = double(QFileInfo(g_output).size()) / (1024.0 * 1024.0);
}

void BM_MinizipLevel8(benchmark::State& state)
{
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        std::vector<std::pair<QString, QString>> files;
        // Listing belongs inside the timed loop, since PackFolder too is given nothing but a
        // folder path.
        ListFiles(g_tree, QString(), files);
        zipFile zip = zipOpen64(QFile::encodeName(g_output).constData(), APPEND_STATUS_CREATE);
        for (const auto& [name, path] : files) {
            zip_fileinfo info {};
            // The last argument, 0, leaves out the ZIP64 sizes, so an entry has to stay below 4
            // GiB.
            zipOpenNewFileInZip64(
                zip, name.toLatin1().constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 8, 0);
            std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
            std::size_t got = 0;
            while (f && (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
                zipWriteInFileInZip(zip, buffer.data(), unsigned(got));
            if (f)
                std::fclose(f);
            zipCloseFileInZip(zip);
        }
        // zipClose writes the central directory, so it has to be timed as part of the archive.
        if (zipClose(zip, nullptr) != ZIP_OK)
            state.SkipWithError("minizip failed");
    }
    state.SetBytesProcessed(state.iterations() * TreeBytes());
    state.counters["archive_MiB"] = double(QFileInfo(g_output).size()) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char* argv[])
{
    // Initialize takes the library's own flags out of argv, so the count checked next covers just
    // the program name and the two paths.
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fputs("Usage: bench_pack [benchmark flags] FOLDER OUTPUT_ZIP\n", stderr);
        return 2;
    }
    g_tree = QString::fromLocal8Bit(argv[1]);
    g_output = QString::fromLocal8Bit(argv[2]);
    // Two fixed passes keep a large tree affordable. Wall time sets the rate, and CPU time is
    // taken for the whole process, so work done on other threads is counted too.
    for (auto* b : { benchmark::RegisterBenchmark("PackFolder", BM_PackFolder),
             benchmark::RegisterBenchmark("MinizipLevel8", BM_MinizipLevel8) })
        b->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()->MeasureProcessCPUTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(g_output);
    return 0;
}
