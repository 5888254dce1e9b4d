#include "zipkit/EntryDeflater.h"

#include "zipkit/ZipEntryLayout.h"

#include <zlib.h>

#include <algorithm>

#ifdef OBRENTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace zipkit {

namespace {
    constexpr std::size_t kStoredBlockMax = 65535;
    constexpr std::size_t kStoredBlockHeader = 5; // BFINAL/BTYPE byte, LEN, NLEN
    constexpr int kFastLevel = 1;
    // Up to this size the fast pass reads the whole file; above it, kSamples pieces of kSampleSize
    // spread from the start to the end. A file level 8 can shrink rarely hides that in all of them.
    constexpr std::size_t kWholeSampleLimit = 64 * 1024;
    constexpr std::size_t kSampleSize = 16 * 1024;
    constexpr std::size_t kSamples = 4;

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
    libdeflate_compressor* fast = libdeflate_alloc_compressor(kFastLevel);
    ~Compressors()
    {
        for (libdeflate_compressor* c : { level8, fast })
            if (c)
                libdeflate_free_compressor(c);
    }
#endif
    std::vector<char> scratch;
};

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
    if (size <= kWholeSampleLimit)
        return FastPassSize(data, size) >= StoredDeflateSize(size);
    // Every sample must fail to shrink: one that shrinks means level 8 gets its chance.
    for (std::size_t i = 0; i < kSamples; ++i) {
        const std::size_t at = (size - kSampleSize) / (kSamples - 1) * i;
        if (FastPassSize(data + at, kSampleSize) < StoredDeflateSize(kSampleSize))
            return false;
    }
    return true;
}

std::size_t EntryDeflater::FastPassSize(const char* data, std::size_t size)
{
    std::vector<char>& scratch = m_compressors->scratch;
#ifdef OBRENTA_HAVE_LIBDEFLATE
    if (libdeflate_compressor* fast = m_compressors->fast) {
        scratch.resize(libdeflate_deflate_compress_bound(fast, size));
        const std::size_t n = libdeflate_deflate_compress(fast, data, size, scratch.data(), scratch.size());
        return n != 0 ? n : scratch.size();
    }
#endif
    // Without a fast pass the data counts as compressible and level 8 decides.
    return ZlibDeflate(kFastLevel, data, size, scratch) ? scratch.size() : 0;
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
