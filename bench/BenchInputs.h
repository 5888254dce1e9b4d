#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// Deterministic inputs for the benchmarks. Everything is streamed to disk piece by piece, so a
// 1 GiB input costs the generator a few MiB of memory. Each writer returns false on an I/O error.
class BenchInputs {
public:
    // Bytes where nearly every offset must be examined: mostly 'P', "PK" and "PK\3" that are not
    // signatures, with a real stored local header every MiB and a data-descriptor entry (whose
    // descriptor search walks the same kind of bytes) every 16 MiB.
    static bool WriteScanStress(const std::string& path, std::uint64_t bytes);

    // A damaged archive of deflated XML and stored entries whose headers claim sizes up to 4 GiB:
    // uncompressed sizes far beyond the data, a decompression bomb, a descriptor claiming 4 GiB,
    // and last a stored entry whose claimed sizes run far past the end of the file.
    static bool WriteHugeClaims(const std::string& path, std::uint64_t bytes);

    // Nothing but back-to-back local headers with 1000-byte names, sizes 0 and 1 and no data:
    // every header becomes a record, so the entry list grows with the file.
    static bool WriteDenseHeaders(const std::string& path, std::uint64_t bytes);

    // A well-formed archive of `entries` entries holding about `bytes` of content: a third
    // deflated XML, the rest incompressible and stored, spread over 100 folders, with a central
    // directory so that other tools can read it too (unless `cutCentralDirectory`: then the file
    // ends behind the last entry's data, and every repair must find the entries by their headers).
    static bool WriteDocument(
        const std::string& path, std::uint64_t bytes, int entries, bool cutCentralDirectory = false);

    // A big formula document whose central directory was cut off: mimetype, a content.xml of
    // `xmlMiB` MiB of formula XML (deflated), `objects` small deflated objects, and `pictures`
    // stored pictures of random bytes filling the rest up to about `bytes`.
    static bool WriteBigFormula(const std::string& path, std::uint64_t bytes, int pictures, int objects, int xmlMiB);

    // The same files as WriteDocument, written as a folder tree (the input of packing).
    static bool WriteTree(const std::string& folder, std::uint64_t bytes, int entries);

    // Text shaped like a formula document's XML (compresses about 5:1 with deflate).
    static std::string XmlText(std::size_t size, std::uint64_t seed);
    // Bytes that deflate cannot shrink.
    static std::string RandomBytes(std::size_t size, std::uint64_t seed);
    // Raw deflate (no wrapper) at `level`.
    static std::string RawDeflate(const std::string& data, int level);
};

} // namespace bench
