#include "deep/BitFlipCorrector.h"

#include "deep/CheckpointedDecoder.h"
#include "deep/CrcAlgebra.h"
#include "deep/SameSizeFlipLocator.h"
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

    // The CRC-32 difference a pattern of bytes makes (zero register, no final inversion).
    quint32 Difference(const std::vector<quint8>& pattern)
    {
        quint32 r = 0;
        for (quint8 b : pattern)
            r = (r >> 8) ^ crcalgebra::Crc().table[(r ^ b) & 0xFF];
        return r;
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
            const quint32 d = Difference(bytes);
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

    // Decodes candidate streams of one entry from the start: the exact check of size and CRC-32.
    class CandidateDecoder {
    public:
        explicit CandidateDecoder(quint64 size)
            : m_size(size)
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
            m_output.resize(std::size_t(m_size) + 1); // only once it is needed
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
            if (Inflate(stream, m_output.data(), m_output.size()) != Z_STREAM_END || m_zs.avail_out != 1)
                return std::nullopt;
            return OutputCrc();
        }

        // The first bytes the stream decodes to, at most `bytes` of them.
        QByteArray Head(const QByteArray& stream, std::size_t bytes)
        {
            QByteArray head(qsizetype(std::min<quint64>(bytes, m_size)), '\0');
            Inflate(stream, reinterpret_cast<unsigned char*>(head.data()), std::size_t(head.size()));
            head.resize(head.size() - qsizetype(m_zs.avail_out));
            return head;
        }
        const char* Output() const
        {
            return reinterpret_cast<const char*>(m_output.data());
        }

    private:
        int Inflate(const QByteArray& stream, unsigned char* output, std::size_t outputBytes)
        {
            inflateReset(&m_zs);
            m_zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
            m_zs.avail_in = uInt(stream.size());
            m_zs.next_out = output;
            m_zs.avail_out = uInt(outputBytes);
            return inflate(&m_zs, Z_SYNC_FLUSH);
        }

        quint32 OutputCrc() const
        {
            return zipkit::Crc32(m_output.data(), std::size_t(m_size));
        }

        quint64 m_size;
        std::vector<unsigned char> m_output; // one byte more, to see a stream outgrow the size
        z_stream m_zs {};
        bool m_zlibReady = false;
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

    // Single flips are tried first at most this many bytes of input before where the damaged data
    // goes wrong (further for data other than XML, where only the stream itself shows where it
    // goes wrong, and later); the first flips of pairs are ranked there.
    constexpr quint64 kFlipWindowXml = 1024;
    constexpr quint64 kFlipWindowOther = 4096;
    // Of those, the ones that get furthest are paired.
    constexpr std::size_t kPairedFirstFlips = 48;
    // A candidate is decoded to the end and checked only once its bytes are right this far past
    // where the damaged data went wrong: far further than a right first flip of a pair gets before
    // the second garbles the data (32 bytes of input rarely give more than a few hundred bytes),
    // and far enough that few wrong flips that happen to look right get that far.
    constexpr quint64 kConfirmBytes = 64 * 1024;
    // Single flips near the damage are decoded this far past it to rank them for pairs.
    constexpr quint64 kRankBytes = 4096;
    // Flips (or pairs) found by their CRC-32 contributions that are checked by decoding, and the
    // searches for a second flip of a pair that way (each decodes the data three times).
    constexpr std::size_t kMaxSameSizeMatches = 32;
    constexpr int kMaxSameSizeSearches = 3;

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
    const auto entryTime = m_limits.entryTime + m_limits.entryTimePerMiB * compressed.size() / (1024 * 1024);
    return CorrectDeflate(compressed, uncompressedSize, expectedCrc, fileDeadline.Within(entryTime));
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
    const crcalgebra::Tables& steps = crcalgebra::Crc();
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
    CandidateDecoder exact(size);
    if (!exact.Ready())
        return std::nullopt;
    const quint64 bits = quint64(data.size()) * 8;
    const QByteArray head = exact.Head(data, 64);
    const bool xml = LooksLikeXml(head.constData(), std::size_t(head.size()));
    CheckpointedDecoder decoder(data, size, xml);
    const DecodeReach damaged = decoder.Damaged();
    // The work allowed, in bytes decoded (see BitFlipLimits): checked with every candidate.
    const quint64 workLimit = m_limits.workBase + m_limits.workPerDeflatedByte * quint64(data.size());
    quint64 exactWork = 0; // bytes decoded by the exact checks
    // Every exact check is a hypothesis that wrong data matches by chance: as for stored data,
    // they stay few enough to keep that below 1 in 1000.
    quint64 exactChecksLeft = m_limits.maxStoredHypotheses;
    bool outOfTime = false;
    // Counts a candidate; false once the limits are spent.
    auto allowed = [&] {
        if (m_candidates >= m_limits.maxCandidates || outOfTime || decoder.Work() + exactWork > workLimit
            || exactChecksLeft == 0)
            return false;
        if (++m_candidates % kDeadlineEvery == 0 && deadline.Passed())
            outOfTime = true;
        return !outOfTime;
    };
    auto spent
        = [&] { return outOfTime || m_candidates >= m_limits.maxCandidates || decoder.Work() + exactWork > workLimit; };
    auto fixWith = [&](std::vector<quint64> flipped) {
        std::sort(flipped.begin(), flipped.end());
        return BitFlipFix { QByteArray(exact.Output(), qsizetype(size)), std::move(flipped) };
    };
    // The CRC-32 of what the data decodes to now, when that has exactly the size.
    auto exactSizeCrc = [&] {
        exactWork += size;
        exactChecksLeft -= std::min<quint64>(exactChecksLeft, 1);
        return exact.ExactSizeCrc(data);
    };
    // Whether the data decodes to its recorded size and CRC-32 with `bit` flipped too (and back).
    auto matchesWithFlip = [&](quint64 bit) {
        Flip(data, bit);
        const bool match = exactSizeCrc() == crc;
        Flip(data, bit);
        return match;
    };
    const quint64 span = quint64(m_limits.pairSpan);
    // Two flips that each only change a literal into another of the same code length leave the
    // data its size, and such changes add up in the CRC-32 (it is linear, and every decoded byte
    // stems from one literal): with the CRC-32 of each flip alone, the pair is looked up rather
    // than searched. Only when the damaged data itself decodes to the size.
    std::optional<quint32> damagedCrc;
    if (decoder.DamagedKeepsSize())
        damagedCrc = zipkit::Crc32(decoder.DamagedOutput(), std::size_t(size));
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
    // The data, with `flipped` flipped in it before and decoded by the last exact check to the
    // size but the CRC-32 `actualCrc`, when one more flip that changed a literal or a distance
    // into another explains that CRC-32 (see SameSizeFlipLocator).
    int sameSizeSearches = 0;
    auto withChangedStep = [&](std::vector<quint64> flipped, quint32 actualCrc) -> std::optional<BitFlipFix> {
        if (++sameSizeSearches > kMaxSameSizeSearches)
            return std::nullopt;
        const QByteArray output(exact.Output(), qsizetype(size));
        // The other flip of a pair lies within the span.
        SameSizeSearch search;
        search.fromBit = flipped.front() > span ? flipped.front() - span : 0;
        search.toBit = flipped.front() + span + 1;
        search.maxSingleHypotheses = 64 * span; // a few per bit of the span
        quint64 work = 0;
        const std::vector<std::vector<quint64>> found
            = SameSizeFlipLocator::Locate(data, output.constData(), size, actualCrc, crc, search, work);
        exactWork += work;
        for (const std::vector<quint64>& more : found) {
            if (!allowed())
                return std::nullopt;
            if (std::find(flipped.begin(), flipped.end(), more.front()) == flipped.end()
                && matchesWithFlip(more.front())) {
                flipped.push_back(more.front());
                return fixWith(std::move(flipped));
            }
        }
        return std::nullopt;
    };
    // The data with `flipped` (already flipped in it) checked exactly. When one flip gives the
    // size but not the CRC-32, the other of a pair may be a changed literal: looked up by the
    // CRC-32 of the single flips, or located from it.
    auto checkExactly = [&](std::vector<quint64> flipped) -> std::optional<BitFlipFix> {
        const std::optional<quint32> crcWithFlips = exactSizeCrc();
        if (crcWithFlips == crc)
            return fixWith(std::move(flipped));
        if (!crcWithFlips || flipped.size() != 1)
            return std::nullopt;
        if (damagedCrc)
            if (auto fix = pairOfSameSize(flipped.front(), *crcWithFlips))
                return fix;
        return withChangedStep(std::move(flipped), *crcWithFlips);
    };

    // Flips that changed one literal or distance into another each keep the size and often the
    // XML's shape: the CRC-32 names them, one or a pair. When two single flips give the size and
    // CRC-32, neither is proven.
    if (damagedCrc && *damagedCrc != crc) {
        SameSizeSearch search;
        search.span = m_limits.pairSpan;
        search.maxCandidates = kMaxSameSizeMatches;
        search.maxSingleHypotheses = m_limits.maxSameSizeHypotheses;
        search.maxPairHypotheses = m_limits.maxStoredHypotheses;
        quint64 work = 0;
        const std::vector<std::vector<quint64>> found
            = SameSizeFlipLocator::Locate(data, decoder.DamagedOutput(), size, *damagedCrc, crc, search, work);
        exactWork += work;
        std::optional<BitFlipFix> match;
        for (const std::vector<quint64>& bits : found) {
            if (!allowed())
                return std::nullopt;
            for (const quint64 bit : bits)
                Flip(data, bit);
            const bool matches = exactSizeCrc() == crc;
            for (const quint64 bit : bits)
                Flip(data, bit);
            if (matches && match && fixWith(bits).data != match->data)
                return std::nullopt;
            if (matches && !match)
                match = fixWith(bits);
        }
        if (match)
            return match;
    }

    // Where the damaged data goes wrong, in bits: every bit that decides its bytes up to there
    // lies before, and a flipped bit mostly not far before. Candidates are decoded from the
    // checkpoint before them until they fall in step with the damaged data (then the size they
    // end at is known) or a little past that point, and only those that end at the size, or whose
    // bytes are right so far, are checked exactly.
    const quint64 wrongFrom = damaged.good > size ? bits : std::min(bits, decoder.BitAfterOutput(damaged.good));
    auto beyondDamage
        = [&](quint64 bytes) { return damaged.good >= size ? size + 1 : std::min(size + 1, damaged.good + bytes); };
    const quint64 stopAt = beyondDamage(kConfirmBytes);
    // Whether a candidate decoded up to `to` is worth the exact check: its bytes are right that
    // far or, when it fell in step with the damaged data so that it ends at the size, right past
    // where the damaged data went wrong (other flips that make up for the size leave that wrong).
    auto reaches = [&](const DecodeReach& reach, quint64 to) {
        if (reach.inStep)
            return !reach.wrongEnd && (reach.good > damaged.good || reach.good >= size);
        return reach.good >= to;
    };
    // The data with `flipped` flipped (and back), decoded from the checkpoint before the first
    // and checked exactly when it gets far enough.
    auto tryFlips = [&](const std::vector<quint64>& flipped) -> std::optional<BitFlipFix> {
        for (const quint64 bit : flipped)
            Flip(data, bit);
        const DecodeReach got = decoder.Decode(data, *std::min_element(flipped.begin(), flipped.end()),
            *std::max_element(flipped.begin(), flipped.end()), stopAt);
        std::optional<BitFlipFix> fix;
        if (reaches(got, stopAt))
            fix = checkExactly(flipped);
        for (const quint64 bit : flipped)
            Flip(data, bit);
        return fix;
    };
    const quint64 window = 8 * (xml ? kFlipWindowXml : kFlipWindowOther);
    const quint64 windowStart = wrongFrom > window ? wrongFrom - window : 0;

    // Single flips near where decoding goes wrong first, each decoded a little past that point
    // even once in step with the damaged data: how far each gets ranks it for pairs (a right first
    // flip decodes correctly up to the second one, so it gets further than the damaged data did).
    // Those that get that far are checked after the window, the furthest back first: where the
    // damaged data goes wrong only well behind the flip (prose decoded out of step, or bytes
    // copied from a few places off, can look like prose), flips between the two can put off the
    // failure too (another length that makes up for the size, say), and the right one comes
    // first. Those that fall in step with an end at the size need no more decoding.
    const quint64 rankTo = beyondDamage(kRankBytes);
    std::vector<std::pair<DecodeReach, quint64>> ranked; // how far, bit
    std::vector<std::pair<quint64, bool>> passed; // bit, in step
    for (quint64 bit = wrongFrom; bit-- > windowStart;) {
        if (!allowed())
            return std::nullopt;
        Flip(data, bit);
        const DecodeReach reach = decoder.Decode(data, bit, bit, rankTo, true);
        Flip(data, bit);
        if (reach.inStep ? reaches(reach, rankTo) : reach.good >= rankTo)
            passed.push_back({ bit, reach.inStep });
        if (reach.good > damaged.good || damaged.good == 0)
            ranked.push_back({ { std::min(reach.good, rankTo), reach.good >= rankTo ? 0 : reach.bit }, bit });
    }
    // Single flips first; those that give the size but not the CRC-32 may be one of a pair.
    std::vector<quint64> keptSize; // decode to the size with another CRC-32
    for (auto it = passed.rbegin(); it != passed.rend(); ++it) {
        if (!allowed())
            return std::nullopt;
        const quint64 bit = it->first;
        Flip(data, bit);
        std::optional<quint32> crcWithFlip;
        if (it->second || reaches(decoder.Decode(data, bit, bit, stopAt), stopAt))
            crcWithFlip = exactSizeCrc();
        std::optional<BitFlipFix> fix;
        if (crcWithFlip == crc)
            fix = fixWith({ bit });
        Flip(data, bit);
        if (fix)
            return fix;
        if (crcWithFlip)
            keptSize.push_back(bit);
    }
    // Nearest first: a right first flip of a pair decodes right up to the second, the others
    // only make up for the size.
    for (auto it = keptSize.rbegin(); it != keptSize.rend(); ++it) {
        if (!allowed())
            return std::nullopt;
        const quint64 bit = *it;
        Flip(data, bit);
        std::optional<BitFlipFix> fix = checkExactly({ bit });
        Flip(data, bit);
        if (fix)
            return fix;
    }
    // Furthest first; among equals (those that got as far as they were decoded, too) the nearest
    // to where the damaged data went wrong.
    std::sort(ranked.begin(), ranked.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second > b.second; });
    // When nothing decodes, the first block's header is damaged: a flip there that is right
    // does not show until the other is right too, so every bit before the failure is paired.
    if (ranked.size() > kPairedFirstFlips && damaged.good > 0)
        ranked.resize(kPairedFirstFlips);
    for (const auto& [progress, first] : ranked) {
        // The second flip after the first (the first made decoding go wrong), then before it.
        for (quint64 distance = 1; distance <= span; ++distance) {
            for (const quint64 second : { first + distance, first - distance }) {
                if (second >= bits)
                    continue; // past the end, or before the start
                if (!allowed())
                    return std::nullopt;
                if (auto fix = tryFlips({ first, second }))
                    return fix;
            }
        }
    }

    // The single flips further before, in windows that double, while the budget lasts: each
    // decodes further to get past where the damaged data went wrong.
    for (quint64 to = windowStart; to > 0 && !spent();) {
        const quint64 from = to > wrongFrom - to ? to - (wrongFrom - to) : 0;
        for (quint64 bit = to; bit-- > from;) {
            if (!allowed())
                return std::nullopt;
            if (auto fix = tryFlips({ bit }))
                return fix;
        }
        to = from;
    }
    // Last the single flips behind that point, decoded from the start: where the original data
    // itself does not look like XML, its shape does not tell where it went wrong.
    for (quint64 bit = wrongFrom; bit < bits; ++bit) {
        if (!allowed())
            return std::nullopt;
        Flip(data, bit);
        std::optional<BitFlipFix> fix = checkExactly({ bit });
        Flip(data, bit);
        if (fix)
            return fix;
    }
    return std::nullopt;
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
