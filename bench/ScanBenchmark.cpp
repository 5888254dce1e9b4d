// Scan throughput of ScanLocalHeaders on one page-cached file, next to a plain read() loop over
// the same file (what `cat file > /dev/null` does).
#include "input/DamagedFile.h"
#include "recovery/LocalHeaderScanner.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Compares the header scan with bare reads of the file named on the command line, whose path main
// stores here before the benchmarks run. Both open the file anew in each pass, so opening it is
// part of both times.
std::string g_file;

std::int64_t FileSize(const std::string& path)
{
    struct stat st { };
    // A file that cannot be examined counts as 0 bytes, which shows as a rate of zero.
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : 0;
}

void BM_ScanLocalHeaders(benchmark::State& state)
{
    const QString path = QString::fromStdString(g_file);
    std::size_t records = 0;
    for (auto _ : state) {
        // A new list for each pass keeps `records` at the count of one scan, not the sum of them
        // all.
        recovery::EntryList entries;
        recovery::DamagedFile file;
        if (!file.Open(path) || !recovery::ScanLocalHeaders(file, {}, entries).IsComplete())
            state.SkipWithError("the scan did not finish");
        records = entries.size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * FileSize(g_file));
    state.counters["records"] = double(records);
}

void BM_ReadLoop(benchmark::State& state)
{
    std::vector<char> buffer(128 * 1024); // cat's buffer size
    for (auto _ : state) {
        const int fd = ::open(g_file.c_str(), O_RDONLY);
        // read returns 0 at the end of the file and -1 on an error, and either ends the loop.
        while (::read(fd, buffer.data(), buffer.size()) > 0)
            benchmark::ClobberMemory();
        ::close(fd);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * FileSize(g_file));
}

} // namespace

int main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fputs("Usage: bench_scan [benchmark flags] FILE\n", stderr);
        return 2;
    }
    g_file = argv[1];
    // At least two seconds are spent on each benchmark, and the library chooses the number of
    // passes.
    benchmark::RegisterBenchmark("ScanLocalHeaders", BM_ScanLocalHeaders)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("ReadLoop", BM_ReadLoop)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
