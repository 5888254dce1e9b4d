// Corrects flipped bits in the deflated parts of real documents and reports how many come back
// and what it costs:
//   obrenta-bench-bitflip [--trials N] DOCUMENT...
// For each deflated part of each document (its compressed bytes read raw through minizip): N
// single flips and N pairs of flips at most 32 bytes apart at seeded random places, each timed;
// then the worst case, a stream at the size limit that no flip corrects.
#include "deep/BitFlipCorrector.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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
};

// Damages `part` at `bits`, corrects it, and counts an exact correction.
void Trial(const Part& part, const std::vector<quint64>& bits, Tally& tally)
{
    QByteArray damaged = part.compressed;
    recovery::FlipBits(damaged.data(), std::size_t(damaged.size()), 0, bits);
    recovery::BitFlipCorrector corrector;
    const auto start = std::chrono::steady_clock::now();
    const auto fix = corrector.Correct(damaged, 8, part.size, part.crc);
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    ++tally.tried;
    // Another set of bits that decodes to the same data is a correction too.
    if (fix
        && quint32(crc32(0, reinterpret_cast<const Bytef*>(fix->data.constData()), uInt(fix->data.size()))) == part.crc)
        ++tally.corrected;
    tally.totalMs += ms;
    if (ms > tally.worstMs) {
        tally.worstMs = ms;
        tally.worstCandidates = corrector.CandidatesTried();
    }
}

void Print(const char* what, const Part& part, const Tally& t)
{
    std::printf("%-28s %-6s %7lld B  %3d/%3d corrected  mean %8.1f ms  worst %8.1f ms (%llu candidates)\n",
        part.name.c_str(), what, qint64(part.compressed.size()), t.corrected, t.tried,
        t.tried ? t.totalMs / t.tried : 0.0, t.worstMs, static_cast<unsigned long long>(t.worstCandidates));
}

// A Huffman-coded stream just under the size limit, checked against a CRC-32 it does not have:
// nothing can be corrected, so the search runs until a limit ends it.
void WorstCase()
{
    const recovery::BitFlipLimits limits;
    std::mt19937 random(7);
    // Text-like bytes of 64 kinds deflate to about three quarters of their size.
    QByteArray plain(qsizetype(limits.maxDeflateSize) * 4 / 3 - 8192, '\0');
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
    if (stream.size() > limits.maxDeflateSize) {
        std::printf("worst case: the stream (%lld B) is over the limit\n", qint64(stream.size()));
        return;
    }
    stream[qsizetype(stream.size() / 2)] = char(stream[qsizetype(stream.size() / 2)] ^ 0x5A);
    recovery::BitFlipCorrector corrector;
    const auto start = std::chrono::steady_clock::now();
    const auto fix = corrector.Correct(stream, 8, quint64(plain.size()), crc);
    std::printf("worst case: %lld B deflated, no correction exists: %s after %.1f ms, %llu candidates\n",
        qint64(stream.size()), fix ? "WRONGLY CORRECTED" : "nothing",
        Milliseconds(std::chrono::steady_clock::now() - start),
        static_cast<unsigned long long>(corrector.CandidatesTried()));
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
    if (first >= argc) {
        std::fputs("Usage: obrenta-bench-bitflip [--trials N] DOCUMENT...\n", stderr);
        return 2;
    }
    Tally allSingles, allPairs;
    for (int i = first; i < argc; ++i) {
        for (const Part& part : DeflatedParts(argv[i])) {
            if (part.compressed.size() > recovery::BitFlipLimits().maxDeflateSize)
                continue;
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
    WorstCase();
    return 0;
}
