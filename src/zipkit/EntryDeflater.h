#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace zipkit {

// Compresses a whole file into the raw deflate stream of its archive entry. Data that level 8 can
// shrink comes out exactly as level 8 writes it. Data in which neither the byte counts nor repeated
// strings leave anything to gain goes into stored blocks at once, which is what level 8 ends up
// writing for such data, without level 8's slow search for matches that are not there. One object
// per thread.
class EntryDeflater {
public:
    EntryDeflater();
    ~EntryDeflater();
    EntryDeflater(const EntryDeflater&) = delete;
    EntryDeflater& operator=(const EntryDeflater&) = delete;

    // Replaces `out` with the stream. False only when the compressor fails (no memory).
    bool Deflate(const char* data, std::size_t size, std::vector<char>& out);

    // The cheap test, over the data (over a few spread samples of a large file): no byte value is
    // common enough, and too few four-byte strings repeat, for any deflate block to come out
    // smaller than the same bytes in stored blocks.
    bool LooksIncompressible(const char* data, std::size_t size);

private:
    bool MightShrink(const unsigned char* data, std::size_t size);
    std::size_t RepeatedStrings(const unsigned char* data, std::size_t size);
    bool DeflateLevel8(const char* data, std::size_t size, std::vector<char>& out);

    struct Compressors;
    std::unique_ptr<Compressors> m_compressors;
};

// `size` bytes as stored deflate blocks (BTYPE 00) of at most 65535 bytes each, the last one final.
std::vector<char> StoredDeflateBlocks(const char* data, std::size_t size);

// The size of that stream.
std::size_t StoredDeflateSize(std::size_t size);

} // namespace zipkit
