#include "zipkit/EntryDeflater.h"

#include "zipkit/ZipEntryLayout.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#ifdef OBRENTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace zipkit {

namespace {
    constexpr std::size_t kStoredBlockMax = 65535;
    constexpr std::size_t kStoredBlockHeader = 5; // BFINAL/BTYPE byte, LEN, NLEN
    // Up to this size level 8 always decides: a block with the fixed codes, which needs no code
    // description, wins over stored blocks by a few bits on small data with few bytes from 144 up,
    // and one short match can tip it; level 8 of so little data costs microseconds.
    constexpr std::size_t kAlwaysLevel8 = 4096;
    // Up to this size the test reads the whole file; above it, kSamples pieces of kSampleSize
    // spread from the start to the end. A file level 8 can shrink rarely hides that in all of them.
    constexpr std::size_t kWholeSampleLimit = 64 * 1024;
    constexpr std::size_t kSampleSize = 16 * 1024;
    constexpr std::size_t kSamples = 4;
    // Byte counts are taken per piece of this size, so that a skew in one part of a file (which
    // level 8 exploits with a block of its own) is not averaged away by the rest.
    constexpr std::size_t kHistogramPiece = 16 * 1024;
    // What a gain must exceed before level 8 is worth asking. A dynamic Huffman block's code
    // description alone costs more than this for data that uses most byte values, so a smaller
    // gain never makes level 8 write fewer bytes than stored blocks. Random data stays about 23
    // bytes below it per piece, with a spread of 2.
    constexpr double kGainWorthAsking = 64;
    constexpr std::size_t kRepeatsWorthAsking = 64;
    constexpr int kRepeatHashBits = 14;
    constexpr std::size_t kRepeatProbeStep = 8;
    constexpr std::size_t kDeflateWindow = 32768;

    // The most an ideal entropy coder could save on `size` bytes coded one by one, in bytes.
    double LiteralGainBound(const unsigned char* data, std::size_t size)
    {
        // Four tables, so that runs of one value do not wait on the same counter.
        std::array<std::array<std::uint32_t, 256>, 4> counts {};
        std::size_t i = 0;
        for (; i + 4 <= size; i += 4) {
            ++counts[0][data[i]];
            ++counts[1][data[i + 1]];
            ++counts[2][data[i + 2]];
            ++counts[3][data[i + 3]];
        }
        for (; i < size; ++i)
            ++counts[0][data[i]];
        double bits = 0;
        for (int v = 0; v < 256; ++v) {
            const std::uint32_t c = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
            if (c != 0)
                bits += double(c) * std::log2(double(size) / double(c));
        }
        return double(size) - bits / 8;
    }

    std::uint32_t Load32(const unsigned char* p)
    {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

namespace {

    // A raw deflate stream of `data` at `level` through zlib, with the parameters the archive
    // writer uses for streamed entries.
    bool ZlibDeflate(int level, const char* data, std::size_t size, std::vector<char>& out)
    {
        z_stream zs {};
        if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        out.resize(deflateBound(&zs, uLong(size)));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs.avail_in = uInt(size);
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        const int r = deflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return r == Z_STREAM_END;
    }
}

std::size_t StoredDeflateSize(std::size_t size)
{
    const std::size_t blocks = std::max<std::size_t>(1, (size + kStoredBlockMax - 1) / kStoredBlockMax);
    return size + blocks * kStoredBlockHeader;
}

std::vector<char> StoredDeflateBlocks(const char* data, std::size_t size)
{
    std::vector<char> out;
    out.reserve(StoredDeflateSize(size));
    std::size_t done = 0;
    do {
        const std::size_t n = std::min(kStoredBlockMax, size - done);
        const bool last = done + n == size;
        // BFINAL, BTYPE 00, then padding to the byte boundary; LEN and its complement NLEN.
        out.push_back(char(last ? 1 : 0));
        out.push_back(char(n & 0xFF));
        out.push_back(char(n >> 8));
        out.push_back(char(~n & 0xFF));
        out.push_back(char((~n >> 8) & 0xFF));
        out.insert(out.end(), data + done, data + done + n);
        done += n;
    } while (done < size);
    return out;
}

struct EntryDeflater::Compressors {
#ifdef OBRENTA_HAVE_LIBDEFLATE
    libdeflate_compressor* level8 = libdeflate_alloc_compressor(ZipEntryLayout::kDeflateLevel);
    ~Compressors()
    {
        if (level8)
            libdeflate_free_compressor(level8);
    }
#endif
    // RepeatedStrings()'s table, kept for the next file, and where that file's positions start.
    std::vector<std::uint32_t> lastPosition;
    std::uint32_t positionBase = 0;
};

// Evidence of strings that repeat within deflate's window: every position's four bytes go into a
// hash table of last positions, and every kRepeatProbeStep-th position looks for its own. A
// string of kRepeatProbeStep + 3 bytes or more that occurred before is always probed at least
// once; random data finds next to nothing. Returns the probes that found their bytes. Positions
// run on across calls, so the table needs no clearing for each file.
std::size_t EntryDeflater::RepeatedStrings(const unsigned char* data, std::size_t size)
{
    std::vector<std::uint32_t>& last = m_compressors->lastPosition;
    std::uint32_t& base = m_compressors->positionBase;
    if (last.empty() || size >= std::numeric_limits<std::uint32_t>::max() - base) {
        last.assign(std::size_t(1) << kRepeatHashBits, 0);
        base = 0;
    }
    // Entries up to `base` belong to earlier files; position i is stored as base + i + 1.
    const auto slotOf = [](std::uint32_t v) { return (v * 2654435761u) >> (32 - kRepeatHashBits); };
    std::size_t found = 0;
    std::size_t i = 0;
    for (; i + 4 <= size; ++i) {
        const std::uint32_t v = Load32(data + i);
        std::uint32_t& slot = last[slotOf(v)];
        if (i % kRepeatProbeStep == 0 && slot > base) {
            const std::size_t seen = slot - base - 1;
            found += (i - seen <= kDeflateWindow && Load32(data + seen) == v) ? 1 : 0;
        }
        slot = base + std::uint32_t(i) + 1;
    }
    base += std::uint32_t(i) + 1;
    return found;
}

bool EntryDeflater::MightShrink(const unsigned char* data, std::size_t size)
{
    for (std::size_t at = 0; at < size; at += kHistogramPiece)
        if (LiteralGainBound(data + at, std::min(kHistogramPiece, size - at)) > kGainWorthAsking)
            return true;
    return RepeatedStrings(data, size) * kRepeatProbeStep > kRepeatsWorthAsking;
}

EntryDeflater::EntryDeflater()
    : m_compressors(std::make_unique<Compressors>())
{
}

EntryDeflater::~EntryDeflater() = default;

bool EntryDeflater::Deflate(const char* data, std::size_t size, std::vector<char>& out)
{
    if (LooksIncompressible(data, size)) {
        out = StoredDeflateBlocks(data, size);
        return true;
    }
    return DeflateLevel8(data, size, out);
}

bool EntryDeflater::LooksIncompressible(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (size <= kAlwaysLevel8)
        return false;
    if (size <= kWholeSampleLimit)
        return !MightShrink(bytes, size);
    // Every sample must fail to shrink: one that shrinks means level 8 gets its chance.
    for (std::size_t i = 0; i < kSamples; ++i) {
        const std::size_t at = (size - kSampleSize) / (kSamples - 1) * i;
        if (MightShrink(bytes + at, kSampleSize))
            return false;
    }
    return true;
}

bool EntryDeflater::DeflateLevel8(const char* data, std::size_t size, std::vector<char>& out)
{
#ifdef OBRENTA_HAVE_LIBDEFLATE
    if (libdeflate_compressor* level8 = m_compressors->level8) {
        out.resize(libdeflate_deflate_compress_bound(level8, size));
        const std::size_t n = libdeflate_deflate_compress(level8, data, size, out.data(), out.size());
        out.resize(n);
        return n != 0;
    }
#endif
    return ZlibDeflate(ZipEntryLayout::kDeflateLevel, data, size, out);
}

} // namespace zipkit
