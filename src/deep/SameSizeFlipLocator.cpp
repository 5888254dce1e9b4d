#include "deep/SameSizeFlipLocator.h"

#include "deep/CrcAlgebra.h"
#include "deep/deflate/DeflateDecoder.h"

#include <array>
#include <bit>
#include <deque>
#include <unordered_map>

namespace recovery {

namespace {

    using namespace crcalgebra;

    // A pass that weighs every step's flips costs about this many plain decodings of its bytes.
    constexpr quint64 kPassWork = 6;

    // Notes per decoded byte the distance it was copied over (0 for a literal).
    class DistanceSink : public DeflateSink {
    public:
        DistanceSink(quint64 size, std::vector<quint16>& distances)
            : m_size(size)
            , m_distances(distances)
        {
        }
        bool Literal(quint8) override
        {
            if (m_at >= m_size)
                return false;
            m_distances[m_at++] = 0;
            return true;
        }
        bool Copy(quint32 length, quint32 distance) override
        {
            if (distance > m_at || m_size - m_at < length)
                return false;
            for (quint32 k = 0; k < length; ++k)
                m_distances[m_at++] = quint16(distance);
            return true;
        }
        quint64 At() const { return m_at; }

    private:
        quint64 m_size;
        std::vector<quint16>& m_distances;
        quint64 m_at = 0;
    };

    // Counts the decoded bytes and keeps the last pair.
    class PairSink : public DeflateSink {
    public:
        bool Literal(quint8) override
        {
            ++at;
            length = 0;
            return true;
        }
        bool Copy(quint32 l, quint32 d) override
        {
            at += l;
            length = l;
            distance = d;
            return true;
        }
        quint64 at = 0;
        quint32 length = 0; // 0 unless the last step was a pair
        quint32 distance = 0;
    };

    // The distances a flip of one bit gives the pair at `start`, each with that bit.
    void AlternativeDistances(
        const BitInput& in, quint64 start, const DeflateCodes& codes, std::vector<std::pair<quint32, quint64>>& out)
    {
        out.clear();
        const auto fields = DecodeDistanceFields(in, start, codes);
        if (!fields)
            return;
        const quint32 extra = fields->extraBits == 0 ? 0 : in.Peek(fields->extraBit) & ((1u << fields->extraBits) - 1);
        for (int k = 0; k < fields->extraBits; ++k)
            out.push_back({ DeflateDistance(fields->symbol, extra ^ (1u << k)), fields->extraBit + quint64(k) });
        const quint32 code = in.Peek(fields->codeBit);
        for (int k = 0; k < fields->codeLength; ++k) {
            int length = 0;
            const int other = codes.distances.Decode(code ^ (1u << k), length);
            if (other >= 0 && other <= 29 && other != fields->symbol && length == fields->codeLength
                && DeflateDistanceExtraBits(other) == fields->extraBits)
                out.push_back({ DeflateDistance(other, extra), fields->codeBit + quint64(k) });
        }
    }

} // namespace

std::vector<std::vector<quint64>> SameSizeFlipLocator::Locate(const QByteArray& stream, const char* output,
    quint64 size, quint32 actualCrc, quint32 expectedCrc, const SameSizeSearch& search, quint64& work)
{
    const quint32 syndrome = actualCrc ^ expectedCrc;
    if (syndrome == 0 || size == 0)
        return {};
    const BitInput in(reinterpret_cast<const unsigned char*>(stream.constData()), quint64(stream.size()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(output);

    std::vector<quint16> distances(static_cast<std::size_t>(size));
    {
        DistanceSink sink(size, distances);
        quint64 bit = 0;
        DeflateBlockState state;
        DeflateStep step = DeflateStep::Symbol;
        while (step == DeflateStep::Symbol)
            step = DecodeDeflateStep(in, bit, state, sink);
        work += size;
        if (step != DeflateStep::End || sink.At() != size)
            return {};
    }
    // x^32 W(j), summed from the end: each byte passes its sum on to the byte it was copied from.
    std::vector<quint32> weights(std::size_t(size), 0);
    quint32 power = TimesX(X(31)); // x^32
    for (quint64 k = size; k-- > 0;) {
        weights[k] ^= power;
        power = Crc().Forward(power);
        if (distances[k] != 0)
            weights[k - distances[k]] ^= weights[k];
    }
    distances = {};
    work += size;

    std::vector<std::vector<quint64>> found;
    // Every contribution compared with the difference is a hypothesis that a wrong one matches
    // by chance (1 in 2^32): their number is bounded, single flips first, then pairs.
    const std::size_t maxCandidates = search.maxCandidates;
    const quint64 span = quint64(search.span);
    quint64 maxHypotheses = search.maxSingleHypotheses;
    quint64 hypotheses = 0;
    bool pairs = false;
    // The contributions of the flips within the span behind the current step, for pairs.
    std::deque<std::pair<quint64, quint32>> recent; // bit, contribution
    std::unordered_multimap<quint32, quint64> recentByContribution;
    auto consider = [&](quint64 bit, quint32 contribution) {
        if (found.size() >= maxCandidates || hypotheses >= maxHypotheses || bit < search.fromBit || bit >= search.toBit)
            return;
        if (!pairs) {
            ++hypotheses;
            if (contribution == syndrome)
                found.push_back({ bit });
            return;
        }
        while (!recent.empty() && recent.front().first + span < bit) {
            const auto [from, to] = recentByContribution.equal_range(recent.front().second);
            for (auto it = from; it != to; ++it)
                if (it->second == recent.front().first) {
                    recentByContribution.erase(it);
                    break;
                }
            recent.pop_front();
        }
        hypotheses += recent.size();
        const auto [from, to] = recentByContribution.equal_range(contribution ^ syndrome);
        for (auto it = from; it != to && found.size() < maxCandidates; ++it)
            if (it->second != bit)
                found.push_back({ it->second, bit });
        recent.push_back({ bit, contribution });
        recentByContribution.insert({ contribution, bit });
    };
    // The contribution of byte delta `delta` at offset `at`; bit b of a byte stands for x^(7 - b).
    auto byteContribution = [&](quint64 at, unsigned delta) {
        quint32 sum = 0;
        quint32 multiple = weights[at];
        for (int b = 7; b >= 0; --b, multiple = TimesX(multiple))
            if (delta & (1u << b))
                sum ^= multiple;
        return sum;
    };

    std::vector<std::pair<quint32, quint64>> alternatives;
    std::array<std::array<quint32, 8>, 258> multiples {}; // x^m W of each copied byte
    std::array<unsigned char, 258> copied {};
    auto pass = [&] {
        PairSink sink;
        quint64 bit = 0;
        DeflateBlockState state;
        while (found.size() < maxCandidates && hypotheses < maxHypotheses) {
            const quint64 start = bit;
            const quint64 at = sink.at;
            const DeflateBlockState::Kind kind = state.kind;
            const std::shared_ptr<const DeflateCodes> table
                = kind == DeflateBlockState::Kind::Codes ? state.codes : nullptr;
            sink.length = 0;
            const DeflateStep step = DecodeDeflateStep(in, bit, state, sink);
            if (step == DeflateStep::Error)
                break;
            if (sink.at == at + 1 && kind == DeflateBlockState::Kind::Stored) {
                for (int b = 0; b < 8; ++b)
                    consider(start + quint64(b), byteContribution(at, 1u << b));
            } else if (sink.at == at + 1 && table && sink.length == 0) {
                // A literal: the codes one bit away of the same length that are literals too.
                int length = 0;
                const quint32 code = in.Peek(start);
                const int symbol = table->literals.Decode(code, length);
                for (int k = 0; k < length; ++k) {
                    int otherLength = 0;
                    const int other = table->literals.Decode(code ^ (1u << k), otherLength);
                    if (other >= 0 && other < 256 && otherLength == length)
                        consider(start + quint64(k), byteContribution(at, unsigned(other ^ symbol)));
                }
            } else if (table && sink.at > at && sink.length != 0) {
                AlternativeDistances(in, start, *table, alternatives);
                const quint32 length = sink.length;
                for (quint32 i = 0; i < length; ++i) {
                    // A copy that overlaps itself passed its bytes' weights on to the bytes it
                    // copied them from within it; with another distance it does not.
                    quint32 w = weights[at + i];
                    if (i + sink.distance < length)
                        w ^= weights[at + i + sink.distance];
                    for (int m = 0; m < 8; ++m, w = TimesX(w))
                        multiples[i][std::size_t(m)] = w;
                }
                for (const auto& [distance, flipBit] : alternatives) {
                    if (distance > at)
                        continue; // before the data's start
                    quint32 contribution = 0;
                    for (quint32 i = 0; i < length; ++i) {
                        const quint64 from = at + i - distance;
                        copied[i] = from >= at ? copied[from - at] : bytes[from];
                        for (unsigned delta = copied[i] ^ bytes[at + i]; delta != 0; delta &= delta - 1)
                            contribution ^= multiples[i][std::size_t(7 - std::countr_zero(delta))];
                    }
                    consider(flipBit, contribution);
                }
            }
            if (step == DeflateStep::End || bit > search.toBit)
                break;
        }
        work += kPassWork * sink.at;
    };
    pass();
    if (found.empty() && span > 0 && search.maxPairHypotheses > 0) {
        pairs = true;
        hypotheses = 0;
        maxHypotheses = search.maxPairHypotheses;
        pass();
    }
    return found;
}

} // namespace recovery
