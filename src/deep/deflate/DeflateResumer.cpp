#include "deep/deflate/DeflateResumer.h"

#include "deep/deflate/DeflateDecoder.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

namespace recovery {

namespace {
    // A run this long of one byte value 0x00 or 0xFF is a zeroed or erased sector, not deflate data.
    constexpr quint64 kRunBytes = 16;
    // The longest symbol: a 15-bit length code with 5 extra bits and a 15-bit distance code with 13.
    constexpr quint64 kLongestSymbolBits = 48;
    // How far before a detected fault the damage may have begun (the longest burst we plan for):
    // what decoded from there is not trusted.
    constexpr quint64 kFaultMarginBits = 40 * 8;
    // Extra output a resumed decoding may produce before it falls into step with the stream.
    constexpr quint64 kResyncSlack = 64 * 1024;
    constexpr quint64 kHeaderCodes = (quint64(1) << 28) - 1;
    // Symbol starts kept behind the uncertain bits of a resumption, to confirm it by.
    constexpr quint64 kMarkedBits = 8192;
    // Symbols a confirming decoding may take to fall into step, and the most they decode to (each
    // a match of the longest length).
    constexpr int kConfirmSymbols = 2048;
    constexpr quint64 kConfirmOutput = quint64(kConfirmSymbols) * 258;
    // What trying one starting point costs, in symbols, besides the symbols it decodes.
    constexpr quint64 kCandidateSymbols = 128;
    // Symbol starts of failed decodings kept to stop others at (about 40 bytes each).
    constexpr std::size_t kMaxFailedStarts = std::size_t(1) << 20;

    struct DamagedRun {
        quint64 begin; // bytes
        quint64 end;
    };

    std::vector<DamagedRun> DamagedRuns(const BitInput& in)
    {
        std::vector<DamagedRun> runs;
        quint64 i = 0;
        while (i < in.Bytes()) {
            const quint8 b = in.ByteAt(i);
            quint64 j = i + 1;
            while (j < in.Bytes() && in.ByteAt(j) == b)
                ++j;
            if ((b == 0x00 || b == 0xFF) && j - i >= kRunBytes)
                runs.push_back({ i, j });
            i = j;
        }
        return runs;
    }

    // The data decoded from the start: every distance must reach into it.
    class PlainSink : public DeflateSink {
    public:
        explicit PlainSink(quint64 limit)
            : m_limit(limit)
        {
        }
        bool Literal(quint8 byte) override
        {
            if (quint64(bytes.size()) >= m_limit)
                return false;
            bytes.push_back(char(byte));
            return true;
        }
        bool Copy(quint32 length, quint32 distance) override
        {
            if (distance > quint64(bytes.size()) || quint64(bytes.size()) + length > m_limit)
                return false;
            for (quint32 k = 0; k < length; ++k)
                bytes.push_back(bytes[bytes.size() - qsizetype(distance)]);
            return true;
        }
        QByteArray bytes;

    private:
        quint64 m_limit;
    };

    // Data decoded from a resumption point, where it stands in the whole data known only at the
    // end: each byte keeps its source, its own index for a literal, else the index it was copied
    // from (negative before the resumption point).
    class TailSink : public DeflateSink {
    public:
        void Reset(quint64 limit)
        {
            bytes.clear();
            sources.clear();
            m_limit = limit;
        }
        bool Literal(quint8 byte) override
        {
            if (bytes.size() >= m_limit)
                return false;
            sources.push_back(qint32(bytes.size()));
            bytes.push_back(byte);
            return true;
        }
        bool Copy(quint32 length, quint32 distance) override
        {
            if (bytes.size() + length > m_limit)
                return false;
            for (quint32 k = 0; k < length; ++k) {
                const qint64 j = qint64(bytes.size()) - qint64(distance);
                sources.push_back(qint32(j));
                bytes.push_back(j >= 0 ? bytes[std::size_t(j)] : 0);
            }
            return true;
        }
        std::vector<quint8> bytes;
        std::vector<qint32> sources;

    private:
        quint64 m_limit = 0;
    };

    // A bit where decoding is on true symbol boundaries, and the state there.
    struct Boundary {
        bool confirmed = false;
        quint64 bit = 0;
        DeflateBlockState state;
    };

    struct Fault {
        quint64 bit = 0; // the symbol where decoding went wrong
        DeflateBlockState state; // in effect there
        quint64 prefixLength = 0; // output trusted before it
        quint64 trustedBits = 0; // input trusted before it
        quint64 searchFrom = 0;
        quint64 uncertainBits = 0; // after a resumption point, what is not trusted
    };

    class Resumer {
    public:
        Resumer(const QByteArray& input, quint64 size, const DecodedDataCheck& check, const TailCheck& tailCheck,
            const ResumeLimits& limits)
            : m_in(reinterpret_cast<const unsigned char*>(input.constData()), quint64(input.size()))
            , m_size(size)
            , m_check(check)
            , m_tailCheck(tailCheck)
            , m_limits(limits)
            , m_runs(DamagedRuns(m_in))
        {
        }

        ResumedStream Run()
        {
            Fault fault;
            bool found = FindFault(-1, fault);
            if (m_check) {
                // Damage that decodes to valid symbols shows only in what it decodes to.
                const qsizetype bad = m_check(m_result.prefix);
                if (bad >= 0 && bad < m_result.prefix.size())
                    found = FindFault(bad, fault);
            }
            if (!found) {
                if (m_result.damaged)
                    m_result.prefix.clear(); // damage that cannot be placed: no byte is sure
                return std::move(m_result);
            }
            m_result.damaged = true;
            m_result.damageBit = fault.bit;
            m_result.prefix.truncate(qsizetype(fault.prefixLength));
            Search(fault);
            return std::move(m_result);
        }

    private:
        bool InRun(quint64 bit) const
        {
            // The runs are in order and apart: only the last that begins at or before `bit` can hold it.
            const auto after = std::upper_bound(
                m_runs.begin(), m_runs.end(), bit, [](quint64 b, const DamagedRun& r) { return b < r.begin * 8; });
            return after != m_runs.begin() && bit < std::prev(after)->end * 8;
        }

        bool Spend()
        {
            if (m_result.symbolsDecoded >= m_limits.maxSymbols)
                return false;
            ++m_result.symbolsDecoded;
            return true;
        }

        // Decodes from the start to the first fault (or to the output offset `suspect`); false when
        // there is none (or it cannot be placed: the stream ends cleanly with the wrong length).
        bool FindFault(qint64 suspect, Fault& fault)
        {
            PlainSink sink(m_size);
            DeflateBlockState state;
            quint64 bit = 0;
            const quint64 runBit = m_runs.empty() ? ~quint64(0) : m_runs.front().begin * 8;
            struct Mark {
                quint64 bit;
                quint64 output;
            };
            std::deque<Mark> recent; // symbol starts within reach of the margin
            bool found = false;
            quint64 margin = kFaultMarginBits;
            for (;;) {
                if (!Spend())
                    return false;
                if (bit >= runBit) {
                    found = true;
                    margin = kLongestSymbolBits;
                    fault.searchFrom = m_runs.front().end * 8;
                    fault.uncertainBits = 16;
                    break;
                }
                recent.push_back({ bit, quint64(sink.bytes.size()) });
                while (recent.size() > 1 && recent.front().bit + 2 * kFaultMarginBits < bit)
                    recent.pop_front();
                const DeflateBlockState before = state;
                const quint64 start = bit;
                const DeflateStep step = DecodeDeflateStep(m_in, bit, state, sink);
                const bool suspectReached = suspect >= 0 && sink.bytes.size() > suspect;
                if (step == DeflateStep::Error || suspectReached) {
                    found = true;
                    state = before;
                    bit = start;
                    fault.searchFrom = start;
                    fault.uncertainBits = kFaultMarginBits;
                    break;
                }
                if (step == DeflateStep::End)
                    break;
            }
            m_result.prefix = sink.bytes;
            if (!found) {
                m_result.damaged = quint64(sink.bytes.size()) != m_size;
                return false;
            }
            fault.bit = bit;
            fault.state = state;
            const quint64 cut = bit > margin ? bit - margin : 0;
            fault.trustedBits = cut;
            fault.prefixLength = quint64(sink.bytes.size());
            for (const Mark& m : recent) {
                if (m.bit >= cut) {
                    fault.prefixLength = m.output;
                    break;
                }
            }
            if (cut == 0)
                fault.prefixLength = 0;
            return true;
        }

        quint64 Key(quint64 bit, const DeflateBlockState& s) const
        {
            const quint64 codes = s.kind == DeflateBlockState::Kind::Header ? kHeaderCodes : s.codesId;
            return (bit << 28) | (codes & kHeaderCodes);
        }

        void Search(const Fault& fault)
        {
            const quint64 end = std::min(m_in.Bits(), fault.searchFrom + m_limits.searchBytes * 8);
            const quint64 memoEnd = end + kMarkedBits;
            const quint64 room = m_size - quint64(m_result.prefix.size());
            std::unordered_set<quint64> failed; // symbol starts of decodings that went wrong
            std::vector<quint64> path;
            TailSink sink;
            for (quint64 from = fault.searchFrom; from < end; ++from) {
                if (InRun(from))
                    continue;
                for (int way = 0; way < 2; ++way) {
                    DeflateBlockState state;
                    if (way == 0) {
                        // Go on with the block in effect at the fault, unless the damage may have
                        // reached its header (and so its codes).
                        state = fault.state;
                        if (state.kind == DeflateBlockState::Kind::Header || state.codesEnd > fault.trustedBits)
                            continue;
                        if (state.kind == DeflateBlockState::Kind::Stored) {
                            const quint64 skipped = (from - fault.bit) / 8;
                            if (from % 8 != 0 || skipped >= state.storedLeft)
                                continue;
                            state.storedLeft -= quint32(skipped);
                        }
                    }
                    // A start costs more than a symbol (a block header builds its tables): it is
                    // charged as kCandidateSymbols of them.
                    if (m_result.candidatesTried >= m_limits.maxCandidates
                        || m_result.symbolsDecoded + kCandidateSymbols > m_limits.maxSymbols)
                        return;
                    ++m_result.candidatesTried;
                    m_result.symbolsDecoded += kCandidateSymbols;
                    sink.Reset(room + kResyncSlack);
                    path.clear();
                    m_marks.clear();
                    quint64 bit = from;
                    bool ok = false;
                    for (;;) {
                        if (!Spend())
                            return;
                        if (bit < memoEnd && state.kind != DeflateBlockState::Kind::Stored) {
                            const quint64 key = Key(bit, state);
                            if (failed.count(key) != 0)
                                break;
                            path.push_back(key);
                        }
                        if (InRun(bit))
                            break; // what decodes from a zeroed sector is made up
                        if (bit < from + fault.uncertainBits + kMarkedBits)
                            m_marks.emplace(bit, state);
                        const DeflateStep step = DecodeDeflateStep(m_in, bit, state, sink);
                        if (step == DeflateStep::Error)
                            break;
                        if (step == DeflateStep::End) {
                            ok = (bit + 7) / 8 == m_in.Bytes();
                            break;
                        }
                    }
                    if (ok) {
                        const std::optional<Boundary> trusted = Confirm(from + fault.uncertainBits);
                        if (!trusted)
                            return; // out of budget
                        if (trusted->confirmed && DecodeTail(*trusted, room, from))
                            return;
                        continue; // reaching the end is not enough: try on
                    }
                    if (failed.size() + path.size() > kMaxFailedStarts)
                        failed.clear(); // memory stays bounded; the search only gets slower
                    failed.insert(path.begin(), path.end());
                }
            }
        }

        // A true symbol boundary behind the uncertain bits after a resumption point that decoded
        // to the end (its symbol starts in m_marks), where decoding can be trusted from. Decodings
        // that start at bits after damage may follow false boundaries for a while and fall into
        // step with each other there, but one of those started at each bit of a symbol's length
        // starts on a true boundary: where all of them have fallen into step with one, they are
        // all on true boundaries. Unconfirmed when they do not fall into step; nothing when the
        // budget ran out.
        std::optional<Boundary> Confirm(quint64 after)
        {
            const Boundary unconfirmed;
            // The state in effect there: that of the decoding's last symbol start before it.
            const auto it = m_marks.upper_bound(after);
            if (it == m_marks.begin() || it == m_marks.end() || InRun(after))
                return unconfirmed;
            const DeflateBlockState start = std::prev(it)->second;
            if (start.kind == DeflateBlockState::Kind::Stored)
                return Boundary { true, (after + 7) & ~quint64(7), start }; // stored bytes never fall out of step
            // The first of them, its symbol starts by bit.
            std::map<quint64, DeflateBlockState> reference;
            DeflateBlockState state = start;
            quint64 bit = after;
            m_confirmSink.Reset(kConfirmOutput);
            for (int steps = 0; steps < kConfirmSymbols && !InRun(bit); ++steps) {
                if (!Spend())
                    return std::nullopt;
                reference.emplace(bit, state);
                if (DecodeDeflateStep(m_in, bit, state, m_confirmSink) != DeflateStep::Symbol)
                    break;
            }
            quint64 agreed = after;
            for (quint64 offset = 1; offset < kLongestSymbolBits; ++offset) {
                state = start;
                bit = after + offset;
                m_confirmSink.Reset(kConfirmOutput);
                bool merged = false;
                bool invalid = false; // a decoding that goes wrong is on no true boundary: it does not count
                for (int steps = 0; steps < kConfirmSymbols && !InRun(bit); ++steps) {
                    if (!Spend())
                        return std::nullopt;
                    const auto mark = reference.find(bit);
                    if (mark != reference.end() && mark->second.kind == state.kind
                        && mark->second.codesId == state.codesId) {
                        agreed = std::max(agreed, bit);
                        merged = true;
                        break;
                    }
                    const DeflateStep step = DecodeDeflateStep(m_in, bit, state, m_confirmSink);
                    invalid = step == DeflateStep::Error;
                    if (step != DeflateStep::Symbol)
                        break;
                }
                if (!merged && !invalid)
                    return unconfirmed;
            }
            return Boundary { true, agreed, reference.at(agreed) };
        }

        // Decodes from a true boundary to the end and takes all of it as the tail.
        bool DecodeTail(const Boundary& from, quint64 room, quint64 resumption)
        {
            m_confirmSink.Reset(room);
            DeflateBlockState state = from.state;
            quint64 bit = from.bit;
            for (;;) {
                if (!Spend() || InRun(bit))
                    return false;
                const DeflateStep step = DecodeDeflateStep(m_in, bit, state, m_confirmSink);
                if (step == DeflateStep::Error)
                    return false;
                if (step == DeflateStep::End)
                    return (bit + 7) / 8 == m_in.Bytes() && Accept(m_confirmSink, room, 0, resumption);
            }
        }

        // Places the trusted part of a decoding that reached the end behind the gap and resolves
        // what it copied from before itself; false when it does not fit the data's size.
        bool Accept(const TailSink& sink, quint64 room, quint64 trustFrom, quint64 from)
        {
            const qint64 length = qint64(sink.bytes.size());
            const qint64 trusted = qint64(trustFrom);
            const quint64 tailLength = quint64(length - trusted);
            if (tailLength > room)
                return false;
            const qint64 prefixLength = m_result.prefix.size();
            // Index i of the decoding stands at size - length + i in the whole data.
            const qint64 shift = qint64(m_size) - length;
            // Where each trusted byte's value comes from: a trusted literal (index >= trusted) or
            // a place before the trusted part.
            std::vector<qint32> origin(static_cast<std::size_t>(tailLength));
            QByteArray tail(qsizetype(tailLength), '\0');
            QByteArray known(qsizetype(tailLength), '\0');
            for (qint64 i = trusted; i < length; ++i) {
                const qint64 source = sink.sources[std::size_t(i)];
                const qint64 o = source == i ? i : source >= trusted ? origin[std::size_t(source - trusted)] : source;
                origin[std::size_t(i - trusted)] = qint32(o);
                const qsizetype at = qsizetype(i - trusted);
                if (o >= trusted) {
                    tail[at] = char(sink.bytes[std::size_t(o)]);
                    known[at] = 1;
                    continue;
                }
                const qint64 place = shift + o;
                if (place < 0)
                    return false; // a copy from before the data's start
                if (place < prefixLength) {
                    tail[at] = m_result.prefix[qsizetype(place)];
                    known[at] = 1;
                }
            }
            if (m_tailCheck && !m_tailCheck(tail, known))
                return false;
            m_result.resumed = true;
            m_result.resumeBit = from;
            m_result.gap = room - tailLength;
            m_result.tail = std::move(tail);
            m_result.tailKnown = std::move(known);
            return true;
        }

        BitInput m_in;
        quint64 m_size;
        DecodedDataCheck m_check;
        TailCheck m_tailCheck;
        ResumeLimits m_limits;
        std::vector<DamagedRun> m_runs;
        ResumedStream m_result;
        std::map<quint64, DeflateBlockState> m_marks; // the decoding being tried: state at each symbol start
        TailSink m_confirmSink;
    };
}

qsizetype ResumedStream::KnownRun(qsizetype from) const
{
    qsizetype to = from;
    while (to < tailKnown.size() && tailKnown[to] != 0)
        ++to;
    return to - from;
}

ResumeLimits ResumeLimitsFor(quint64 inputBytes)
{
    constexpr quint64 kBaseSymbols = 16 * 1024;
    constexpr quint64 kSymbolsPerByte = 16;
    constexpr quint64 kCandidatesPerByte = 16; // two ways to start at each bit
    ResumeLimits limits;
    limits.searchBytes = inputBytes;
    limits.maxCandidates = 64 + kCandidatesPerByte * inputBytes;
    limits.maxSymbols = kBaseSymbols + kSymbolsPerByte * inputBytes;
    return limits;
}

ResumedStream ResumeDeflate(const QByteArray& input, quint64 size, const DecodedDataCheck& firstBadByte,
    const TailCheck& plausibleTail, const std::optional<ResumeLimits>& limits)
{
    return Resumer(input, size, firstBadByte, plausibleTail, limits ? *limits : ResumeLimitsFor(quint64(input.size())))
        .Run();
}

} // namespace recovery
