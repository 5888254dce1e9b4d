// Writes the benchmark inputs; scripts/bench.sh calls it with a scratch folder.
#include "BenchInputs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Turns a kind, a path and a size from the command line into one call of a BenchInputs writer. The
// tiny form is settled first, because its third argument is an entry count where the other forms
// expect MiB. The exit code is 0 when the writer reports success, 1 when it reports failure and 2
// when the arguments cannot be used.
constexpr const char* kUsage
    = "Usage: obrenta-bench-gen scan FILE MIB\n"
      "       obrenta-bench-gen claims FILE MIB\n"
      "       obrenta-bench-gen dense FILE MIB\n"
      "       obrenta-bench-gen document FILE MIB ENTRIES\n"
      "       obrenta-bench-gen tiny FILE ENTRIES (about 64 bytes each, central directory cut)\n"
      "       obrenta-bench-gen formula FILE MIB (250 pictures, 1,000 objects, 30 MiB XML)\n"
      "       obrenta-bench-gen tree FOLDER MIB ENTRIES\n";
}

int main(int argc, char* argv[])
{
    if (argc == 4 && std::string(argv[1]) == "tiny") {
        // Many tiny entries: what the repairs keep per entry, not the bytes, is what this measures.
        const int entries = std::atoi(argv[3]);
        // The cast comes before the multiplication, so the size is worked out in 64 bits: 100,000
        // entries ask for 6,400,000 bytes.
        if (entries > 0 && bench::BenchInputs::WriteDocument(argv[2], std::uint64_t(entries) * 64, entries, true))
            return 0;
        std::fprintf(stderr, "obrenta-bench-gen: cannot write %s\n", argv[2]);
        return entries > 0 ? 1 : 2;
    }
    if (argc < 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string kind = argv[1];
    const std::string path = argv[2];
    // MIB becomes bytes here, so 30 gives 31,457,280.
    const std::uint64_t bytes = std::strtoull(argv[3], nullptr, 10) * 1024 * 1024;
    // A missing or non-numeric count becomes 0, which sends document and tree to the usage text;
    // the other kinds ignore it.
    const int entries = argc > 4 ? std::atoi(argv[4]) : 0;
    bool ok = false;
    if (kind == "scan")
        ok = bench::BenchInputs::WriteScanStress(path, bytes);
    else if (kind == "claims")
        ok = bench::BenchInputs::WriteHugeClaims(path, bytes);
    else if (kind == "dense")
        ok = bench::BenchInputs::WriteDenseHeaders(path, bytes);
    else if (kind == "document" && entries > 0)
        ok = bench::BenchInputs::WriteDocument(path, bytes, entries);
    else if (kind == "formula")
        ok = bench::BenchInputs::WriteBigFormula(path, bytes, 250, 1000, 30);
    else if (kind == "tree" && entries > 0)
        ok = bench::BenchInputs::WriteTree(path, bytes, entries);
    else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "obrenta-bench-gen: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
