/*
 * Generates benchmark inputs on disk: ZIP-format files written field by field, and a plain folder
 * tree. A seeded generator feeds the XML text and random bytes, zlib compresses where asked, and
 * Output writes the result while counting the offset. That offset decides when the size-bound
 * loops end and fills the central directory, so an archive's bytes must go through Output in file
 * order. Local headers can carry true or deliberately false sizes.
 */
#include "BenchInputs.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace bench {

namespace {
    // Written low byte first by Le32, 0x04034B50 becomes the bytes 50 4B 03 04, that is "PK"
    // followed by 3 and 4. Filler relies on this layout to avoid forming a signature.
    constexpr std::uint32_t kLocalHeader = 0x04034B50;
    constexpr std::uint32_t kCentralHeader = 0x02014B50;
    constexpr std::uint32_t kEndRecord = 0x06054B50;
    constexpr std::uint32_t kDescriptor = 0x08074B50;
    constexpr std::uint16_t kStored = 0;
    constexpr std::uint16_t kDeflated = 8;
    constexpr std::uint16_t kDosTime = 12 << 11; // 12:00:00
    // The year counts from 1980 above bit 9, the month starts at bit 5 and the day fills the low
    // bits: 44 << 9 | 1 << 5 | 1 is 22561.
    constexpr std::uint16_t kDosDate = (2024 - 1980) << 9 | 1 << 5 | 1; // 2024-01-01
    constexpr std::uint64_t kMiB = 1024 * 1024;

    // splitmix64: fast, and the same bytes on every machine.
    class Rng {
    public:
        explicit Rng(std::uint64_t seed)
            : m_state(seed)
        {
        }
        std::uint64_t Next()
        {
            std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        }
        // n must not be 0. The result lies in 0 to n - 1.
        std::uint64_t Below(std::uint64_t n) { return Next() % n; }

    private:
        std::uint64_t m_state;
    };

    // Appends to a file through stdio's buffer and keeps the offset for the central directory.
    class Output {
    public:
        explicit Output(const std::string& path)
            : m_file(std::fopen(path.c_str(), "wb"), &std::fclose)
        {
            if (m_file)
                std::setvbuf(m_file.get(), nullptr, _IOFBF, 1 << 20);
        }
        bool Ok() const { return m_file && !std::ferror(m_file.get()); }
        std::uint64_t Offset() const { return m_offset; }
        // The offset advances by the requested size even when the file is not open or a write
        // fails. Loops that run until Offset() reaches a size therefore still end, and Close
        // reports the error.
        void Bytes(const void* data, std::size_t size)
        {
            if (m_file && size > 0)
                std::fwrite(data, 1, size, m_file.get());
            m_offset += size;
        }
        void Bytes(const std::string& s) { Bytes(s.data(), s.size()); }
        void Le16(std::uint16_t v)
        {
            const unsigned char b[2] = { static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8) };
            Bytes(b, 2);
        }
        void Le32(std::uint32_t v)
        {
            Le16(static_cast<std::uint16_t>(v));
            Le16(static_cast<std::uint16_t>(v >> 16));
        }
        bool Close()
        {
            // Ok() is tested first so that fflush never gets a null file, which would flush every
            // open stream. The flush must precede the reset, because the unique_ptr discards the
            // result of fclose.
            const bool ok = Ok() && std::fflush(m_file.get()) == 0;
            m_file.reset();
            return ok;
        }

    private:
        std::unique_ptr<std::FILE, decltype(&std::fclose)> m_file;
        std::uint64_t m_offset = 0;
    };

    // Several callers fill this by position, so the order of the members matters. Sizes and offset
    // are 32 bits wide and no ZIP64 records are written, so true values must stay below 4 GiB.
    struct HeaderFields {
        std::string name;
        std::uint16_t method = kStored;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t offset = 0; // of the local header, for the central directory
    };

    // Writes 30 fixed bytes and then the name, with no extra field, so data begins right behind
    // the name. WriteDenseHeaders counts on the 30. The name length must fit in 16 bits.
    void LocalHeader(Output& out, const HeaderFields& h)
    {
        out.Le32(kLocalHeader);
        out.Le16(20);
        out.Le16(0);
        out.Le16(h.method);
        out.Le16(kDosTime);
        out.Le16(kDosDate);
        out.Le32(h.crc);
        out.Le32(h.compressedSize);
        out.Le32(h.uncompressedSize);
        out.Le16(static_cast<std::uint16_t>(h.name.size()));
        out.Le16(0);
        out.Bytes(h.name);
    }

    // Must run after the last entry, because the current offset becomes the start of the
    // directory. Each record points back at its local header through h.offset. The entry count
    // must fit in 16 bits.
    void CentralDirectory(Output& out, const std::vector<HeaderFields>& entries)
    {
        const std::uint64_t start = out.Offset();
        for (const HeaderFields& h : entries) {
            out.Le32(kCentralHeader);
            out.Le16(20);
            out.Le16(20);
            out.Le16(0);
            out.Le16(h.method);
            out.Le16(kDosTime);
            out.Le16(kDosDate);
            out.Le32(h.crc);
            out.Le32(h.compressedSize);
            out.Le32(h.uncompressedSize);
            out.Le16(static_cast<std::uint16_t>(h.name.size()));
            out.Le16(0); // extra
            out.Le16(0); // comment
            out.Le16(0); // disk
            out.Le16(0); // internal attributes
            out.Le32(0); // external attributes
            out.Le32(h.offset);
            out.Bytes(h.name);
        }
        const std::uint64_t size = out.Offset() - start;
        out.Le32(kEndRecord);
        out.Le16(0);
        out.Le16(0);
        out.Le16(static_cast<std::uint16_t>(entries.size()));
        out.Le16(static_cast<std::uint16_t>(entries.size()));
        out.Le32(static_cast<std::uint32_t>(size));
        out.Le32(static_cast<std::uint32_t>(start));
        out.Le16(0);
    }

    std::uint32_t Crc(const std::string& data)
    {
        return static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    }

    // Writes one entry with true sizes (or the given claims) and its data; returns its fields.
    HeaderFields Entry(Output& out, const std::string& name, const std::string& content, bool deflate)
    {
        HeaderFields h;
        h.name = name;
        h.method = deflate ? kDeflated : kStored;
        h.crc = Crc(content);
        // Read before LocalHeader moves the offset, because the central directory must point at
        // the header's first byte and not at the data.
        h.offset = static_cast<std::uint32_t>(out.Offset());
        // Compressed in full before the header goes out, as the header in front of the data
        // already holds the compressed size.
        const std::string data = deflate ? BenchInputs::RawDeflate(content, 6) : std::string();
        h.compressedSize = static_cast<std::uint32_t>(deflate ? data.size() : content.size());
        h.uncompressedSize = static_cast<std::uint32_t>(content.size());
        LocalHeader(out, h);
        out.Bytes(deflate ? data : content);
        return h;
    }

    // Scan filler: 'P' one time in two, 'K' one in four, then 3 and 'x'; never 4 or 7, so it
    // holds no local header and no descriptor signature.
    void Filler(Output& out, std::uint64_t size, Rng& rng)
    {
        static constexpr char kAlphabet[8] = { 'P', 'P', 'P', 'P', 'K', 'K', 3, 'x' };
        std::vector<char> chunk(std::min<std::uint64_t>(size, kMiB));
        while (size > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk.size()));
            for (std::size_t i = 0; i < n;) {
                std::uint64_t bits = rng.Next();
                // Each symbol uses three bits, so one 64-bit draw yields 21 symbols and leaves one
                // bit unused.
                for (int k = 0; k < 21 && i < n; ++k, ++i, bits >>= 3)
                    chunk[i] = kAlphabet[bits & 7];
            }
            out.Bytes(chunk.data(), n);
            size -= n;
        }
    }

    // Describes an entry without holding its content. DocumentContent rebuilds the bytes from size
    // and seed when needed, so a long list stays small.
    struct DocumentEntry {
        std::string name;
        bool xml;
        std::size_t size;
        std::uint64_t seed;
    };

    // The entries of the document archive and tree: mimetype, content.xml and the manifest first,
    // then every third entry XML, the others incompressible, in folders of about 200 files.
    std::vector<DocumentEntry> DocumentEntries(std::uint64_t bytes, int entries)
    {
        std::vector<DocumentEntry> list;
        // The floor of 16 keeps Below(mean) from dividing by zero, and max(entries, 1) protects
        // this division. With 1,000,000 bytes and 100 entries the mean is 10,000 and the sizes
        // range from 5,000 to 14,999.
        const std::uint64_t mean = std::max<std::uint64_t>(bytes / std::uint64_t(std::max(entries, 1)), 16);
        Rng rng(42);
        for (int i = 0; i < entries; ++i) {
            const std::size_t size = static_cast<std::size_t>(mean / 2 + rng.Below(mean));
            char name[64];
            if (i == 0)
                list.push_back({ "mimetype", false, 0, 0 });
            else if (i == 1)
                list.push_back({ "content.xml", true, size, std::uint64_t(i) });
            else if (i == 2)
                list.push_back({ "META-INF/manifest.xml", true, size, std::uint64_t(i) });
            else {
                const bool xml = i % 3 == 0;
                std::snprintf(name, sizeof name, "Objects/d%02d/e%05d.%s", i % 100, i, xml ? "xml" : "png");
                list.push_back({ name, xml, size, std::uint64_t(i) });
            }
        }
        return list;
    }

    std::string DocumentContent(const DocumentEntry& e)
    {
        // The mimetype text is fixed, so the size 0 in its list entry is not used.
        if (e.name == "mimetype")
            return "application/vnd.oasis.opendocument.formula";
        return e.xml ? BenchInputs::XmlText(e.size, e.seed) : BenchInputs::RandomBytes(e.size, e.seed);
    }
}

std::string BenchInputs::XmlText(std::size_t size, std::uint64_t seed)
{
    // The lengths of both tables are repeated as the literals 20 and 8 in the Below calls; change
    // them together.
    static const char* const kWords[] = { "alpha", "beta", "gamma", "delta", "sum", "integral", "matrix", "vector",
        "limit", "infinity", "sqrt", "frac", "over", "times", "plus", "minus", "equals", "lambda", "sigma", "theta" };
    static const char* const kOps[] = { "+", "-", "=", "&#x2211;", "&#x222B;", "&lt;", "&gt;", "&#x00D7;" };
    Rng rng(seed);
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<math:math "
                    "xmlns:math=\"http://www.w3.org/1998/Math/MathML\"><math:semantics>\n";
    s.reserve(size + 256);
    char buf[256];
    while (s.size() < size) {
        const int n = std::snprintf(buf, sizeof buf,
            "<math:mrow><math:mi>%s%u</math:mi><math:mo>%s</math:mo><math:mn>%llu.%02u</math:mn>"
            "<math:mtext xml:id=\"t%llx\">%s %s</math:mtext></math:mrow>\n",
            kWords[rng.Below(20)], unsigned(rng.Below(100)), kOps[rng.Below(8)],
            static_cast<unsigned long long>(rng.Below(1000000)), unsigned(rng.Below(100)),
            static_cast<unsigned long long>(rng.Below(1 << 20)), kWords[rng.Below(20)], kWords[rng.Below(20)]);
        s.append(buf, static_cast<std::size_t>(n));
    }
    // The loop leaves at least size bytes, so this can cut but never pad. The cut can fall inside
    // a tag, and the enclosing elements are not closed.
    s.resize(size);
    return s;
}

std::string BenchInputs::RandomBytes(std::size_t size, std::uint64_t seed)
{
    Rng rng(seed * 7919 + 1);
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t v = rng.Next();
        std::memcpy(s.data() + i, &v, std::min<std::size_t>(8, size - i));
    }
    return s;
}

std::string BenchInputs::RawDeflate(const std::string& data, int level)
{
    z_stream zs {};
    // Negative window bits select raw deflate, without zlib header or checksum, which is the form
    // a ZIP entry stores.
    deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialized stream. A buffer of at least that size lets the single
    // Z_FINISH call below complete, so no output loop is needed.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

bool BenchInputs::WriteScanStress(const std::string& path, std::uint64_t bytes)
{
    Output out(path);
    Rng rng(7);
    const std::string stored(64, 's');
    for (std::uint64_t block = 0; out.Offset() < bytes; ++block) {
        const std::uint64_t blockEnd = std::min(bytes, out.Offset() + kMiB);
        char name[32];
        if (block % 16 == 15) {
            // Sizes behind the data: the descriptor search examines the whole block.
            std::snprintf(name, sizeof name, "d/%06llu", static_cast<unsigned long long>(block));
            LocalHeader(out, { name, kDeflated, 0, 0, 0, 0 });
            const std::uint64_t dataStart = out.Offset();
            // Leaves 16 bytes for the descriptor: signature, CRC and two sizes. A full block has
            // 38 bytes of header and name, so its data takes 1048576 - 38 - 16 = 1048522 bytes and
            // the descriptor ends exactly on the boundary.
            const std::uint64_t dataSize = blockEnd > dataStart + 16 ? blockEnd - dataStart - 16 : 0;
            Filler(out, dataSize, rng);
            out.Le32(kDescriptor);
            out.Le32(0);
            out.Le32(static_cast<std::uint32_t>(dataSize));
            out.Le32(static_cast<std::uint32_t>(dataSize * 2));
        } else {
            std::snprintf(name, sizeof name, "s/%06llu", static_cast<unsigned long long>(block));
            LocalHeader(out, { name, kStored, Crc(stored), 64, 64, 0 });
            out.Bytes(stored);
        }
        if (out.Offset() < blockEnd)
            Filler(out, blockEnd - out.Offset(), rng);
    }
    return out.Close();
}

bool BenchInputs::WriteHugeClaims(const std::string& path, std::uint64_t bytes)
{
    Output out(path);
    // One entry: its header with the given claims (0: the true size), then its data.
    auto entry = [&](const std::string& name, std::uint16_t method, const std::string& data,
                     std::uint32_t compressedClaim, std::uint32_t uncompressedClaim) {
        // A compressed claim of 0 stands for the real size, while the uncompressed claim is
        // written as passed. The CRC field is 0 for each entry made here, including those with
        // true sizes.
        const std::uint32_t compressed = compressedClaim ? compressedClaim : std::uint32_t(data.size());
        LocalHeader(out, { name, method, 0, compressed, uncompressedClaim, 0 });
        out.Bytes(data);
    };

    // A bomb first: a quarter of the file's size (at most 256 MiB) of zeros, claiming 4 GiB.
    std::string bomb;
    {
        z_stream zs {};
        deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        const std::uint64_t zeros = std::min<std::uint64_t>(256 * kMiB, bytes / 4);
        const std::vector<unsigned char> zero(kMiB, 0);
        std::vector<unsigned char> piece(64 * 1024);
        // The <= guarantees a pass with Z_FINISH. With zeros at 2 MiB, the first two passes feed
        // full blocks and the third feeds nothing but ends the stream. With 2.5 MiB the third pass
        // feeds the remaining half.
        for (std::uint64_t done = 0; done <= zeros; done += kMiB) {
            const bool last = done + kMiB > zeros;
            zs.next_in = const_cast<unsigned char*>(zero.data());
            zs.avail_in = last ? uInt(zeros - done) : uInt(kMiB);
            // A full output piece means deflate may hold more, so it is called again until it
            // leaves space. By then the input is used up and next_in can be replaced.
            do {
                zs.next_out = piece.data();
                zs.avail_out = uInt(piece.size());
                deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
                bomb.append(reinterpret_cast<const char*>(piece.data()), piece.size() - zs.avail_out);
            } while (zs.avail_out == 0);
        }
        deflateEnd(&zs);
    }
    entry("bomb.xml", kDeflated, bomb, 0, 0xFFFFFFFFu);

    // The same few contents in every unit: what is measured is the extraction, not the generator.
    const std::string xml1 = XmlText(kMiB, 1);
    const std::string deflated4 = RawDeflate(XmlText(4 * kMiB, 2), 6);
    const std::string deflated2 = RawDeflate(XmlText(2 * kMiB, 3), 6);
    const std::string deflated1 = RawDeflate(xml1, 6);
    const std::string random1 = RandomBytes(kMiB, 4), random2 = RandomBytes(2 * kMiB, 5);
    // Tested once per unit, and a unit writes more than 3 MiB since its random data is stored, so
    // the file can end somewhat beyond bytes.
    for (std::uint64_t unit = 0; out.Offset() + 2 * kMiB < bytes; ++unit) {
        const std::string n = std::to_string(unit);
        // Uncompressed sizes far beyond what the data holds, on both inflate paths.
        entry("u4g/" + n + ".xml", kDeflated, deflated4, 0, 0xFFFFFFFFu);
        entry("u8m/" + n + ".xml", kDeflated, deflated2, 0, 8 * kMiB);
        // Honest entries between them.
        entry("ok/" + n + ".png", kStored, random1, 0, kMiB);
        entry("ok/" + n + ".xml", kDeflated, deflated1, 0, kMiB);
        // A descriptor whose uncompressed size claims 4 GiB.
        LocalHeader(out, { "dd/" + n + ".xml", kDeflated, 0, 0, 0, 0 });
        out.Bytes(deflated1);
        out.Le32(kDescriptor);
        out.Le32(Crc(xml1));
        out.Le32(std::uint32_t(deflated1.size()));
        out.Le32(0xFFFFFFFEu);
        // Stored bytes with unequal sizes: inflating them fails at once.
        entry("bad/" + n + ".png", kStored, random2, 0, std::uint32_t(random2.size() + 1));
    }
    // Last, sizes that run 4 GiB past the end of the file.
    const std::uint64_t rest = bytes > out.Offset() + 64 ? bytes - out.Offset() - 64 : kMiB;
    entry("past-end.png", kStored, RandomBytes(rest, 99), 0xFFFFFFFFu, 0xFFFFFFFFu);
    return out.Close();
}

bool BenchInputs::WriteDenseHeaders(const std::string& path, std::uint64_t bytes)
{
    Output out(path);
    // Each header takes 30 + 1000 = 1030 bytes, so 1 MiB holds 1018 of them and the file never
    // exceeds bytes. Below 1030 bytes it stays empty.
    const std::string name(1000, 'n');
    while (out.Offset() + 30 + name.size() <= bytes)
        LocalHeader(out, { name, kStored, 0, 0, 1, 0 });
    return out.Close();
}

bool BenchInputs::WriteDocument(const std::string& path, std::uint64_t bytes, int entries, bool cutCentralDirectory)
{
    Output out(path);
    // Collected while writing, because each offset is known only at that point; the contents
    // themselves are dropped entry by entry.
    std::vector<HeaderFields> central;
    for (const DocumentEntry& e : DocumentEntries(bytes, entries))
        central.push_back(Entry(out, e.name, DocumentContent(e), e.xml));
    if (!cutCentralDirectory)
        CentralDirectory(out, central);
    return out.Close();
}

bool BenchInputs::WriteBigFormula(const std::string& path, std::uint64_t bytes, int pictures, int objects, int xmlMiB)
{
    Output out(path);
    Entry(out, "mimetype", "application/vnd.oasis.opendocument.formula", false);
    Entry(out, "content.xml", XmlText(std::size_t(xmlMiB) * kMiB, 1), true);
    for (int i = 0; i < objects; ++i) {
        const std::string folder = "Object " + std::to_string(i + 1) + "/";
        Entry(out, folder + "content.xml", XmlText(2048 + 64 * std::size_t(i % 32), 1000 + std::uint64_t(i)), true);
    }
    // Measured after the XML parts are compressed, since their real size decides the room left for
    // pictures. With 100 MiB wanted, 20 MiB used and 8 pictures, each gets 10 MiB; with no room
    // left, each gets 1024 bytes.
    const std::uint64_t used = out.Offset();
    const std::uint64_t pictureSize = bytes > used ? (bytes - used) / std::uint64_t(std::max(pictures, 1)) : 1024;
    for (int i = 0; i < pictures; ++i)
        Entry(out, "Pictures/" + std::to_string(100000 + i) + ".png",
            RandomBytes(std::size_t(pictureSize), 5000 + std::uint64_t(i)), false);
    Entry(out, "META-INF/manifest.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"/>\n",
        true);
    // No central directory: the file ends behind the last entry's data.
    return out.Close();
}

bool BenchInputs::WriteTree(const std::string& folder, std::uint64_t bytes, int entries)
{
    namespace fs = std::filesystem;
    for (const DocumentEntry& e : DocumentEntries(bytes, entries)) {
        const fs::path path = fs::path(folder) / e.name;
        // An error here is not checked directly: without the folder the file cannot be opened, and
        // Close then returns false.
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        Output out(path.string());
        out.Bytes(DocumentContent(e));
        if (!out.Close())
            return false;
    }
    return true;
}

} // namespace bench
