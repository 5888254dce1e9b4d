#include "deep/BitFlipCorrector.h"

#include "deep/XmlShape.h"
#include "zipkit/Crc32.h"

#include <zlib.h>

#ifdef OBRENTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_map>

namespace recovery {

namespace {

    // CRC-32 (the reflected polynomial ZIP uses) as a linear map: the table step over one zero byte
    // and its inverse.
    struct CrcSteps {
        std::array<quint32, 256> table {};
        std::array<quint8, 256> byTopByte {}; // the table index whose entry has this top byte

        CrcSteps()
        {
            for (quint32 i = 0; i < 256; ++i) {
                quint32 c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                table[i] = c;
                byTopByte[c >> 24] = quint8(i);
            }
        }
        // The CRC register after one more zero byte.
        quint32 Forward(quint32 r) const { return (r >> 8) ^ table[r & 0xFF]; }
        // The register before a zero byte that left it at `r`.
        quint32 Backward(quint32 r) const
        {
            const quint8 i = byTopByte[r >> 24];
            return ((r ^ table[i]) << 8) | i;
        }
        // The CRC-32 difference a pattern of bytes makes (zero register, no final inversion).
        quint32 Difference(const std::vector<quint8>& pattern) const
        {
            quint32 r = 0;
            for (quint8 b : pattern)
                r = (r >> 8) ^ table[(r ^ b) & 0xFF];
            return r;
        }
    };

    const CrcSteps& Steps()
    {
        static const CrcSteps steps;
        return steps;
    }

    // A pattern of one or two bits, placed relative to its last byte.
    struct FlipPattern {
        int lastBit = 0; // bit (0..7) in the last byte
        int firstOffset = -1; // bits before that bit of the other flipped bit; -1 for one bit
    };

    // Every pattern of one bit, or two at most `span` bits apart, by the CRC-32 difference it makes
    // when it ends in the data's last byte. Differences that two patterns share are dropped: they
    // could not tell which one happened.
    std::unordered_map<quint32, FlipPattern> PatternsByDifference(int span)
    {
        std::unordered_map<quint32, FlipPattern> patterns;
        std::unordered_map<quint32, int> seen;
        auto add = [&](const FlipPattern& p) {
            // The other bit's place counted from the last byte's first bit; negative in bytes before.
            const int firstFromLastByte = p.lastBit - p.firstOffset;
            const int bytesBefore = p.firstOffset < 0 || firstFromLastByte >= 0 ? 0 : (7 - firstFromLastByte) / 8;
            std::vector<quint8> bytes(std::size_t(bytesBefore + 1), 0);
            bytes.back() |= quint8(1u << p.lastBit);
            if (p.firstOffset >= 0) {
                const int bit = 8 * bytesBefore + firstFromLastByte;
                bytes[std::size_t(bit / 8)] |= quint8(1u << (bit % 8));
            }
            const quint32 d = Steps().Difference(bytes);
            if (++seen[d] == 1)
                patterns[d] = p;
            else
                patterns.erase(d);
        };
        for (int last = 0; last < 8; ++last) {
            add({ last, -1 });
            for (int offset = 1; offset <= span; ++offset)
                add({ last, offset });
        }
        return patterns;
    }

    // How far a candidate stream decodes before it goes wrong; further compares greater.
    struct Reach {
        quint64 decoded = 0;
        quint64 read = 0;
        auto operator<=>(const Reach&) const = default;
    };

    // Decodes candidate streams of one entry: a quick exact check, and how far decoding gets.
    class CandidateDecoder {
    public:
        CandidateDecoder(quint64 size, quint32 crc)
            : m_size(size)
            , m_crc(crc)
            , m_output(std::size_t(size) + 1)
        {
#ifdef OBRENTA_HAVE_LIBDEFLATE
            m_libdeflate = libdeflate_alloc_decompressor();
#endif
            m_zlibReady = inflateInit2(&m_zs, -MAX_WBITS) == Z_OK;
        }
        ~CandidateDecoder()
        {
#ifdef OBRENTA_HAVE_LIBDEFLATE
            if (m_libdeflate)
                libdeflate_free_decompressor(m_libdeflate);
#endif
            if (m_zlibReady)
                inflateEnd(&m_zs);
        }
        CandidateDecoder(const CandidateDecoder&) = delete;
        CandidateDecoder& operator=(const CandidateDecoder&) = delete;

        bool Ready() const
        {
            return m_zlibReady;
        }

        // The CRC-32 of what the stream decodes to when that is exactly the expected size.
        std::optional<quint32> ExactSizeCrc(const QByteArray& stream)
        {
#ifdef OBRENTA_HAVE_LIBDEFLATE
            if (m_libdeflate) {
                // Without a place for the produced size libdeflate insists on exactly this many
                // bytes, so most wrong candidates fail before their end.
                if (libdeflate_deflate_decompress(m_libdeflate, stream.constData(), std::size_t(stream.size()),
                        m_output.data(), std::size_t(m_size), nullptr)
                    != LIBDEFLATE_SUCCESS)
                    return std::nullopt;
                return OutputCrc();
            }
#endif
            if (Inflate(stream, m_output.size()) != Z_STREAM_END || m_zs.avail_out != 1)
                return std::nullopt;
            return OutputCrc();
        }

        // Whether the stream decodes to exactly the expected size and CRC-32.
        bool Matches(const QByteArray& stream)
        {
            return ExactSizeCrc(stream) == m_crc;
        }

        // Judges decoded data by its XML shape as well (see XmlShapePrefix).
        void SetXml(bool xml)
        {
            m_xml = xml;
        }
        bool IsXml() const
        {
            return m_xml;
        }

        // How far the stream decodes before it goes wrong: the bytes decoded before an error shows,
        // the output outgrows the size, the stream ends short or, for XML, its shape fails (one
        // more than the size when it decodes to exactly the size, whatever its CRC-32); then, to
        // tell apart streams that go wrong in their block headers, the compressed bytes read.
        Reach Progress(const QByteArray& stream)
        {
            const int ret = Inflate(stream, m_output.size());
            const quint64 produced = m_output.size() - m_zs.avail_out;
            quint64 good = std::min(produced, m_size);
            if (m_xml)
                good = XmlShapePrefix(Output(), std::size_t(good));
            if (ret == Z_STREAM_END && produced == m_size && good == m_size)
                good = m_size + 1;
            return { good, m_zs.total_in };
        }

        // The compressed bytes read by the time `decoded` bytes have come out.
        quint64 InputAt(const QByteArray& stream, quint64 decoded)
        {
            Inflate(stream, std::size_t(decoded));
            return m_zs.total_in;
        }
        const char* Output() const
        {
            return reinterpret_cast<const char*>(m_output.data());
        }

    private:
        int Inflate(const QByteArray& stream, std::size_t outputBytes)
        {
            inflateReset(&m_zs);
            m_zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
            m_zs.avail_in = uInt(stream.size());
            m_zs.next_out = m_output.data();
            m_zs.avail_out = uInt(outputBytes);
            return inflate(&m_zs, Z_SYNC_FLUSH);
        }

        quint32 OutputCrc() const
        {
            return zipkit::Crc32(m_output.data(), std::size_t(m_size));
        }

        quint64 m_size;
        quint32 m_crc;
        std::vector<unsigned char> m_output; // one byte more, to see a stream outgrow the size
        z_stream m_zs {};
        bool m_zlibReady = false;
        bool m_xml = false;
#ifdef OBRENTA_HAVE_LIBDEFLATE
        libdeflate_decompressor* m_libdeflate = nullptr;
#endif
    };

    void Flip(QByteArray& data, quint64 bit)
    {
        data[qsizetype(bit / 8)] = char(data[qsizetype(bit / 8)] ^ (1 << (bit % 8)));
    }

    // How often the deadlines are read, in candidates.
    constexpr quint64 kDeadlineEvery = 256;

    // First flips whose progress is ranked for pairs lie at most this many bytes before where the
    // damaged data goes wrong (further for data other than XML, where only the stream itself
    // shows where it goes wrong, and later).
    constexpr quint64 kPairWindowXml = 1024;
    constexpr quint64 kPairWindowOther = 4096;
    // Of those, the ones that get furthest are paired.
    constexpr std::size_t kPairedFirstFlips = 48;

    // Whether decoded data starts like an XML document.
    bool LooksLikeXml(const char* data, std::size_t size)
    {
        std::size_t at = size >= 3 && QByteArray::fromRawData(data, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        while (at < size && (data[at] == ' ' || data[at] == '\n' || data[at] == '\r' || data[at] == '\t'))
            ++at;
        return at + 1 < size && data[at] == '<'
            && (data[at + 1] == '?' || data[at + 1] == '!' || std::isalpha(static_cast<unsigned char>(data[at + 1])));
    }

} // namespace

BitFlipCorrector::BitFlipCorrector(const BitFlipLimits& limits)
    : m_limits(limits)
{
}

std::optional<BitFlipFix> BitFlipCorrector::Correct(const QByteArray& compressed, int method, quint64 uncompressedSize,
    quint32 expectedCrc, const Deadline& fileDeadline)
{
    m_candidates = 0;
    if (method == 0) {
        if (quint64(compressed.size()) != uncompressedSize)
            return std::nullopt;
        const quint32 actual = zipkit::Crc32(compressed.constData(), std::size_t(compressed.size()));
        const auto bits = LocateStoredFlips(uncompressedSize, actual, expectedCrc);
        if (!bits)
            return std::nullopt;
        BitFlipFix fix { compressed, *bits };
        FlipBits(fix.data.data(), std::size_t(fix.data.size()), 0, fix.flippedBits);
        return fix;
    }
    // Deflate expands data by at most about 1032 to 1: a larger claim allocates nothing.
    if (method != 8 || compressed.isEmpty() || compressed.size() > m_limits.maxDeflateSize
        || uncompressedSize > m_limits.maxUncompressedSize || uncompressedSize > 1032 * quint64(compressed.size()) + 64)
        return std::nullopt;
    return CorrectDeflate(compressed, uncompressedSize, expectedCrc, fileDeadline.Within(m_limits.entryTime));
}

std::optional<std::vector<quint64>> BitFlipCorrector::LocateStoredFlips(
    quint64 length, quint32 actualCrc, quint32 expectedCrc)
{
    m_candidates = 0;
    const quint32 syndrome = actualCrc ^ expectedCrc;
    if (syndrome == 0 || length == 0 || length > m_limits.maxStoredHypotheses / 8)
        return std::nullopt;
    // Pairs only where the data is short enough that their many positions keep chance matches rare.
    const int span
        = quint64(m_limits.pairSpan + 1) * 8 * length <= m_limits.maxStoredHypotheses ? m_limits.pairSpan : 0;
    const std::unordered_map<quint32, FlipPattern> patterns = PatternsByDifference(span);
    const CrcSteps& steps = Steps();
    std::optional<std::vector<quint64>> found;
    int matches = 0;
    quint32 r = syndrome;
    for (quint64 behind = 0; behind < length; ++behind, r = steps.Backward(r)) {
        m_candidates += quint64(8) * (span + 1);
        const auto it = patterns.find(r);
        if (it == patterns.end())
            continue;
        const quint64 lastBit = (length - 1 - behind) * 8 + quint64(it->second.lastBit);
        std::vector<quint64> bits;
        if (it->second.firstOffset >= 0) {
            if (quint64(it->second.firstOffset) > lastBit)
                continue; // the other bit would lie before the data
            bits.push_back(lastBit - quint64(it->second.firstOffset));
        }
        bits.push_back(lastBit);
        if (++matches > 1)
            return std::nullopt; // two explanations: neither is proven
        found = std::move(bits);
    }
    return found;
}

std::optional<BitFlipFix> BitFlipCorrector::CorrectDeflate(
    QByteArray data, quint64 size, quint32 crc, const Deadline& deadline)
{
    CandidateDecoder decoder(size, crc);
    if (!decoder.Ready())
        return std::nullopt;
    const quint64 bits = quint64(data.size()) * 8;
    decoder.Progress(data);
    decoder.SetXml(LooksLikeXml(decoder.Output(), std::size_t(std::min<quint64>(size, 64))));
    const Reach damagedReach = decoder.Progress(data);
    bool outOfTime = false;
    // Counts a candidate; false once the limits are spent.
    auto allowed = [&] {
        if (m_candidates >= m_limits.maxCandidates || outOfTime)
            return false;
        if (++m_candidates % kDeadlineEvery == 0 && deadline.Passed())
            outOfTime = true;
        return !outOfTime;
    };
    auto fixWith = [&](std::vector<quint64> flipped) {
        std::sort(flipped.begin(), flipped.end());
        return BitFlipFix { QByteArray(decoder.Output(), qsizetype(size)), std::move(flipped) };
    };
    // Whether the data decodes to its recorded size and CRC-32 with `bit` flipped too (and back).
    auto matchesWithFlip = [&](quint64 bit) {
        Flip(data, bit);
        const bool match = decoder.Matches(data);
        Flip(data, bit);
        return match;
    };
    const quint64 span = quint64(m_limits.pairSpan);
    // Two flips that each only change a literal into another of the same code length leave the
    // data its size, and such changes add up in the CRC-32 (it is linear, and every decoded byte
    // stems from one literal): with the CRC-32 of each flip alone, the pair is looked up rather
    // than searched. Only when the damaged data itself decodes to the size.
    const std::optional<quint32> damagedCrc = decoder.ExactSizeCrc(data);
    std::unordered_multimap<quint32, quint64> sameSizeFlips; // CRC-32 with one flip, bit
    auto pairOfSameSize = [&](quint64 bit, quint32 crcWithFlip) -> std::optional<BitFlipFix> {
        const auto [from, to] = sameSizeFlips.equal_range(crc ^ *damagedCrc ^ crcWithFlip);
        for (auto it = from; it != to; ++it) {
            const quint64 other = it->second;
            if ((other > bit ? other - bit : bit - other) > span)
                continue;
            if (!allowed())
                return std::nullopt;
            if (matchesWithFlip(other))
                return fixWith({ bit, other });
        }
        sameSizeFlips.insert({ crcWithFlip, bit });
        return std::nullopt;
    };
    // Tries single flips of the bits in [from, to), the last first.
    auto trySingles = [&](quint64 from, quint64 to) -> std::optional<BitFlipFix> {
        for (quint64 bit = to; bit-- > from;) {
            if (!allowed())
                return std::nullopt;
            Flip(data, bit);
            const std::optional<quint32> crcWithFlip = decoder.ExactSizeCrc(data);
            std::optional<BitFlipFix> fix;
            if (crcWithFlip == crc)
                fix = fixWith({ bit });
            else if (crcWithFlip && damagedCrc)
                fix = pairOfSameSize(bit, *crcWithFlip);
            Flip(data, bit);
            if (fix)
                return fix;
        }
        return std::nullopt;
    };

    // Where the damaged data goes wrong, in bits (zlib may have read a few bytes ahead): a flipped
    // bit lies before it, and mostly not far before it.
    const quint64 wrongFromByte = damagedReach.decoded > size
        ? quint64(data.size())
        : std::min<quint64>(quint64(data.size()), decoder.InputAt(data, damagedReach.decoded) + 8);
    const quint64 wrongFrom = wrongFromByte * 8;
    const quint64 window = 8 * (decoder.IsXml() ? kPairWindowXml : kPairWindowOther);
    const quint64 windowStart = wrongFrom > window ? wrongFrom - window : 0;

    // Single flips near where decoding goes wrong first, nearest first: the pairs' search below
    // costs far more than these.
    if (auto fix = trySingles(windowStart, wrongFrom))
        return fix;
    if (outOfTime || m_candidates >= m_limits.maxCandidates)
        return std::nullopt;

    // Pairs: a right first flip decodes correctly up to the second one, so it gets further than
    // the damaged data did. Rank the flips before where decoding went wrong by how far they get.
    std::vector<std::pair<Reach, quint64>> ranked; // how far, bit
    for (quint64 bit = windowStart; bit < wrongFrom; ++bit) {
        if (!allowed())
            return std::nullopt;
        Flip(data, bit);
        const Reach reach = decoder.Progress(data);
        Flip(data, bit);
        if (reach > damagedReach || damagedReach.decoded == 0)
            ranked.push_back({ reach, bit });
    }
    // Furthest first; among equals the nearest to where the damaged data went wrong.
    std::sort(ranked.begin(), ranked.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second > b.second; });
    // When nothing decodes, the first block's header is damaged: a flip there that is right
    // does not show until the other is right too, so every bit before the failure is paired.
    if (ranked.size() > kPairedFirstFlips && damagedReach.decoded > 0)
        ranked.resize(kPairedFirstFlips);
    for (const auto& [progress, first] : ranked) {
        Flip(data, first);
        // The second flip after the first (the first made decoding go wrong), then before it.
        for (quint64 distance = 1; distance <= span; ++distance) {
            for (const quint64 second : { first + distance, first - distance }) {
                if (second >= bits)
                    continue; // past the end, or before the start
                if (!allowed())
                    return std::nullopt;
                if (matchesWithFlip(second))
                    return fixWith({ first, second });
            }
        }
        Flip(data, first);
    }

    // The single flips further from where decoding goes wrong.
    if (auto fix = trySingles(wrongFrom, bits))
        return fix;
    return trySingles(0, windowStart);
}

void FlipBits(char* bytes, std::size_t size, quint64 start, const std::vector<quint64>& bits)
{
    for (quint64 bit : bits) {
        const quint64 byte = bit / 8;
        if (byte >= start && byte - start < size)
            bytes[byte - start] = char(bytes[byte - start] ^ (1 << (bit % 8)));
    }
}

} // namespace recovery
