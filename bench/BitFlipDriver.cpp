// Corrects flipped bits in the deflated parts of real documents and reports how many come back
// and what it costs:
//   obrenta-bench-bitflip [--trials N] [--verbose] DOCUMENT...
//   obrenta-bench-bitflip [--trials N] [--verbose] --xml PART.xml...
// For each deflated part of each document (its compressed bytes read raw through minizip), or each
// XML file deflated raw at level 6 as the office suite writes its parts: N single flips and N
// pairs of flips at most 32 bytes apart at seeded random places, each timed, with the peak
// resident memory of the process during the correction; then the worst case, a stream at the
// old size limit that no flip corrects, and (--xml) the largest part with damage no flip explains.
#include "deep/BitFlipCorrector.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

struct Part {
    std::string name;
    QByteArray compressed;
    quint64 size = 0;
    quint32 crc = 0;
};

std::vector<Part> DeflatedParts(const char* path)
{
    std::vector<Part> parts;
    unzFile zip = unzOpen64(path);
    if (!zip)
        return parts;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        unz_file_info64 info {};
        char name[512] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK
            || info.compression_method != 8)
            continue;
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK)
            continue;
        Part part { name, QByteArray(qsizetype(info.compressed_size), '\0'), info.uncompressed_size,
            quint32(info.crc) };
        const int got = unzReadCurrentFile(zip, part.compressed.data(), unsigned(part.compressed.size()));
        unzCloseCurrentFile(zip);
        if (got == part.compressed.size())
            parts.push_back(std::move(part));
    }
    unzClose(zip);
    return parts;
}

// Raw deflate at level 6, as LibreOffice writes its parts.
std::vector<Part> XmlPart(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty())
        return {};
    QByteArray stream(qsizetype(compressBound(uLong(text.size()))), '\0');
    z_stream zs {};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = uInt(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(stream.data());
    zs.avail_out = uInt(stream.size());
    deflate(&zs, Z_FINISH);
    stream.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    const char* slash = std::strrchr(path, '/');
    return { Part { slash ? slash + 1 : path, stream, quint64(text.size()),
        quint32(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()))) } };
}

// The process's peak resident memory since the last ResetPeakMemory, in KiB (Linux).
long PeakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The limits of the search, but never refusing a part for its size: the driver measures parts
// of every size.
recovery::BitFlipLimits Limits()
{
    recovery::BitFlipLimits limits;
    limits.maxDeflateSize = std::max<qsizetype>(limits.maxDeflateSize, 64 * 1024 * 1024);
    limits.maxUncompressedSize = std::max<quint64>(limits.maxUncompressedSize, 1024ull * 1024 * 1024);
    return limits;
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Tally {
    int tried = 0;
    int corrected = 0;
    double totalMs = 0;
    double worstMs = 0;
    quint64 worstCandidates = 0;
    long peakKiB = 0;
};

bool g_verbose = false; // --verbose: every trial that is not corrected, with its bits

// Damages `part` at `bits`, corrects it, and counts an exact correction.
void Trial(const Part& part, const std::vector<quint64>& bits, Tally& tally)
{
    QByteArray damaged = part.compressed;
    recovery::FlipBits(damaged.data(), std::size_t(damaged.size()), 0, bits);
    recovery::BitFlipCorrector corrector(Limits());
    ResetPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    const auto fix = corrector.Correct(damaged, 8, part.size, part.crc);
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    tally.peakKiB = std::max(tally.peakKiB, PeakMemoryKiB());
    ++tally.tried;
    // Another set of bits that decodes to the same data is a correction too.
    if (fix
        && quint32(crc32(0, reinterpret_cast<const Bytef*>(fix->data.constData()), uInt(fix->data.size()))) == part.crc)
        ++tally.corrected;
    tally.totalMs += ms;
    if (g_verbose && !(fix && fix->data.size() == qsizetype(part.size)))
        std::printf("  not corrected: bits %llu %llu (%.1f ms, %llu candidates)\n",
            static_cast<unsigned long long>(bits.front()), static_cast<unsigned long long>(bits.back()), ms,
            static_cast<unsigned long long>(corrector.CandidatesTried()));
    if (ms > tally.worstMs) {
        tally.worstMs = ms;
        tally.worstCandidates = corrector.CandidatesTried();
    }
}

void Print(const char* what, const Part& part, const Tally& t)
{
    std::printf("%-28s %-6s %9lld B  %3d/%3d corrected  mean %8.1f ms  worst %8.1f ms (%llu candidates)  "
                "peak RSS %ld MiB\n",
        part.name.c_str(), what, qint64(part.compressed.size()), t.corrected, t.tried,
        t.tried ? t.totalMs / t.tried : 0.0, t.worstMs, static_cast<unsigned long long>(t.worstCandidates),
        t.peakKiB / 1024);
    std::fflush(stdout);
}

// A Huffman-coded stream of 252 KiB (the old size limit), checked against a CRC-32 it does not
// have: nothing can be corrected, so the search runs until a limit ends it.
void WorstCase()
{
    const qsizetype deflated = 256 * 1024;
    std::mt19937 random(7);
    // Text-like bytes of 64 kinds deflate to about three quarters of their size.
    QByteArray plain(deflated * 4 / 3 - 8192, '\0');
    for (char& c : plain)
        c = char(random() % 64 + 32);
    QByteArray stream(qsizetype(compressBound(uLong(plain.size()))), '\0');
    z_stream zs {};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(plain.data());
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(stream.data());
    zs.avail_out = uInt(stream.size());
    deflate(&zs, Z_FINISH);
    stream.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(plain.constData()), uInt(plain.size())));
    stream[qsizetype(stream.size() / 2)] = char(stream[qsizetype(stream.size() / 2)] ^ 0x5A);
    recovery::BitFlipCorrector corrector(Limits());
    const auto start = std::chrono::steady_clock::now();
    const auto fix = corrector.Correct(stream, 8, quint64(plain.size()), crc);
    std::printf("worst case: %lld B deflated, no correction exists: %s after %.1f ms, %llu candidates\n",
        qint64(stream.size()), fix ? "WRONGLY CORRECTED" : "nothing",
        Milliseconds(std::chrono::steady_clock::now() - start),
        static_cast<unsigned long long>(corrector.CandidatesTried()));
}

// The largest part with three bytes overwritten near its middle: no one or two flips explain
// them, so every search runs until its budget ends it.
void Unexplained(const Part& part)
{
    QByteArray damaged = part.compressed;
    for (qsizetype at : { damaged.size() / 2, damaged.size() / 2 + 700, damaged.size() / 2 + 1900 })
        damaged[at] = char(damaged[at] ^ 0xA7);
    recovery::BitFlipCorrector corrector(Limits());
    ResetPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    const auto fix = corrector.Correct(damaged, 8, part.size, part.crc);
    std::printf("unexplained damage: %lld B deflated: %s after %.1f ms, %llu candidates, peak RSS %ld MiB\n",
        qint64(part.compressed.size()), fix ? "WRONGLY CORRECTED" : "nothing",
        Milliseconds(std::chrono::steady_clock::now() - start),
        static_cast<unsigned long long>(corrector.CandidatesTried()), PeakMemoryKiB() / 1024);
}

} // namespace

int main(int argc, char* argv[])
{
    int trials = 20;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--trials") == 0) {
        trials = std::atoi(argv[2]);
        first = 3;
    }
    if (first < argc && std::strcmp(argv[first], "--verbose") == 0) {
        g_verbose = true;
        ++first;
    }
    bool xml = false;
    if (first < argc && std::strcmp(argv[first], "--xml") == 0) {
        xml = true;
        ++first;
    }
    if (first >= argc) {
        std::fputs("Usage: obrenta-bench-bitflip [--trials N] [--verbose] [--xml] DOCUMENT...\n", stderr);
        return 2;
    }
    Tally allSingles, allPairs;
    Part largest;
    for (int i = first; i < argc; ++i) {
        for (const Part& part : xml ? XmlPart(argv[i]) : DeflatedParts(argv[i])) {
            if (part.compressed.size() > largest.compressed.size())
                largest = part;
            std::mt19937_64 random(std::hash<std::string>()(part.name) + 1);
            const quint64 bits = quint64(part.compressed.size()) * 8;
            Tally singles, pairs;
            for (int t = 0; t < trials; ++t)
                Trial(part, { random() % bits }, singles);
            for (int t = 0; t < trials; ++t) {
                const quint64 a = random() % bits;
                const quint64 b = a + 1 + random() % 255;
                if (b < bits)
                    Trial(part, { a, b }, pairs);
            }
            Print("single", part, singles);
            Print("pair", part, pairs);
            for (auto [all, one] : { std::pair { &allSingles, &singles }, std::pair { &allPairs, &pairs } }) {
                all->tried += one->tried;
                all->corrected += one->corrected;
                all->totalMs += one->totalMs;
                all->worstMs = std::max(all->worstMs, one->worstMs);
            }
        }
    }
    std::printf("all singles: %d/%d corrected, mean %.1f ms, worst %.1f ms\n", allSingles.corrected, allSingles.tried,
        allSingles.tried ? allSingles.totalMs / allSingles.tried : 0.0, allSingles.worstMs);
    std::printf("all pairs:   %d/%d corrected, mean %.1f ms, worst %.1f ms\n", allPairs.corrected, allPairs.tried,
        allPairs.tried ? allPairs.totalMs / allPairs.tried : 0.0, allPairs.worstMs);
    if (xml)
        Unexplained(largest);
    else
        WorstCase();
    return 0;
}
