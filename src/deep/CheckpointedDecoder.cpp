#include "deep/CheckpointedDecoder.h"

#include <algorithm>
#include <cstring>

namespace recovery {

namespace {

    // Writes decoded data into a buffer of exactly the recorded size: more is an error, and so is
    // a distance before the data's start; when `counting`, both are only counted, so that the
    // size the data ends at is known.
    class BufferSink : public DeflateSink {
    public:
        BufferSink(unsigned char* buffer, quint64 capacity, quint64 at, bool counting = false)
            : m_buffer(buffer)
            , m_capacity(capacity)
            , m_at(at)
            , m_counting(counting)
        {
        }
        bool Literal(quint8 byte) override
        {
            if (m_at >= m_capacity) {
                if (!m_counting)
                    return false;
                ++m_at; // counted, not kept
                return true;
            }
            m_buffer[m_at++] = byte;
            return true;
        }
        bool Copy(quint32 length, quint32 distance) override
        {
            const quint64 room = m_capacity - std::min(m_at, m_capacity);
            if ((distance > m_at || room < length) && !m_counting)
                return false;
            unsigned char* to = m_buffer + m_at;
            const quint64 kept = std::min<quint64>(room, length);
            if (distance > m_at) {
                // Counted all the same (other data could reach that far), as bytes that are wrong.
                m_firstWrong = std::min(m_firstWrong, m_at);
                std::fill(to, to + kept, 0);
            } else {
                const unsigned char* from = to - distance;
                for (quint64 k = 0; k < kept; ++k)
                    to[k] = from[k]; // overlapping copies repeat what they just wrote
            }
            m_at += length;
            return true;
        }
        quint64 At() const { return m_at; }
        // Where a counted copy reached before the data's start (the capacity when none did).
        quint64 FirstWrong() const { return m_firstWrong; }

    private:
        unsigned char* m_buffer;
        quint64 m_capacity;
        quint64 m_at;
        bool m_counting;
        quint64 m_firstWrong = ~quint64(0);
    };

    bool SameBlock(const DeflateBlockState& a, const DeflateBlockState& b)
    {
        return a.kind == b.kind && a.final == b.final && a.codesId == b.codesId && a.storedLeft == b.storedLeft;
    }

    struct Run {
        quint64 produced = 0;
        quint64 bit = 0;
        DeflateStep last = DeflateStep::Symbol;
    };

    // Decodes from `bit` in `state` until `stopAt` bytes are out (to the end when that is beyond
    // the capacity), an error or the end.
    Run Decode(const QByteArray& stream, quint64 bit, DeflateBlockState state, BufferSink& sink, quint64 stopAt)
    {
        const BitInput in(reinterpret_cast<const unsigned char*>(stream.constData()), quint64(stream.size()));
        DeflateStep step = DeflateStep::Symbol;
        while (sink.At() < stopAt) {
            step = DecodeDeflateStep(in, bit, state, sink);
            if (step != DeflateStep::Symbol)
                break;
        }
        return { sink.At(), bit, step };
    }

} // namespace

CheckpointedDecoder::CheckpointedDecoder(const QByteArray& stream, quint64 size, bool xml)
    : m_stream(&stream)
    , m_size(size)
    , m_xml(xml)
    , m_output(std::size_t(size))
{
    DecodeFirst(stream);
}

void CheckpointedDecoder::PrepareScratch()
{
    if (m_scratch.empty())
        m_scratch = m_output; // only once candidates are decoded
}

void CheckpointedDecoder::DecodeFirst(const QByteArray& stream)
{
    const BitInput in(reinterpret_cast<const unsigned char*>(stream.constData()), quint64(stream.size()));
    BufferSink sink(m_output.data(), m_size, 0, true);
    DeflateBlockState state;
    XmlShapeReader shape; // the shape read up to the last checkpoint, while it is right
    quint64 shapeGood = m_size;
    quint64 bit = 0;
    quint64 nextCheckpoint = 0;
    DeflateStep step = DeflateStep::Symbol;
    while (step == DeflateStep::Symbol) {
        if (bit >= nextCheckpoint) {
            if (m_xml && shapeGood == m_size) {
                XmlShapeReader next = shape;
                const std::size_t good = next.Continue(DamagedOutput(), std::size_t(std::min(sink.At(), m_size)));
                if (good < std::min(sink.At(), m_size))
                    shapeGood = good;
                else
                    shape = std::move(next);
            }
            m_checkpoints.push_back({ bit, sink.At(), state, shape });
            nextCheckpoint = bit + kCheckpointBits;
        }
        step = DecodeDeflateStep(in, bit, state, sink);
    }
    m_damagedEnds = step == DeflateStep::End;
    m_damagedTotal = sink.At();
    const quint64 kept = std::min(sink.At(), m_size);
    m_damaged = { kept, bit };
    m_work += kept;
    if (m_xml && shapeGood == m_size)
        shapeGood = shape.Continue(DamagedOutput(), std::size_t(kept));
    m_damaged.good = std::min<quint64>({ m_damaged.good, shapeGood, sink.FirstWrong() });
    m_damagedKeepsSize = m_damagedEnds && sink.At() == m_size;
    if (m_damagedKeepsSize && m_damaged.good == m_size)
        m_damaged.good = m_size + 1;
}

quint64 CheckpointedDecoder::BitAfterOutput(quint64 offset)
{
    const auto after = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), offset,
        [](quint64 o, const Checkpoint& c) { return o < c.produced; });
    const Checkpoint& from = *(after - 1);
    PrepareScratch();
    // Decoding the same bits again writes the same bytes, so the first output can take them.
    BufferSink sink(m_scratch.data(), m_size, from.produced);
    const Run run = recovery::Decode(*m_stream, from.bit, from.state, sink, offset + 1);
    std::memcpy(
        m_scratch.data() + from.produced, m_output.data() + from.produced, std::size_t(run.produced - from.produced));
    m_work += run.produced - from.produced;
    return run.bit;
}

DecodeReach CheckpointedDecoder::Decode(
    const QByteArray& stream, quint64 firstBit, quint64 lastBit, quint64 stopAt, bool throughStep)
{
    const auto fromIt = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), firstBit,
                            [](quint64 b, const Checkpoint& c) { return b < c.bit; })
        - 1;
    const Checkpoint& from = *fromIt;
    if (from.produced > m_size)
        return { m_size, from.bit };
    PrepareScratch();
    BufferSink sink(m_scratch.data(), m_size, from.produced);
    const BitInput in(reinterpret_cast<const unsigned char*>(stream.constData()), quint64(stream.size()));
    quint64 bit = from.bit;
    DeflateBlockState state = from.state;
    DeflateStep step = DeflateStep::Symbol;
    bool inStep = false;
    bool wrongEnd = false;
    auto next = fromIt + 1;
    while (sink.At() < stopAt) {
        step = DecodeDeflateStep(in, bit, state, sink);
        if (step != DeflateStep::Symbol)
            break;
        // Behind the changed bits, a step that ends on a checkpoint's bit in its block is in step
        // with the first decoding from there on: the same bits give the same steps.
        while (next != m_checkpoints.end() && next->bit < bit)
            ++next;
        if (!inStep && bit > lastBit && next != m_checkpoints.end() && next->bit == bit
            && SameBlock(state, next->state)) {
            inStep = true;
            wrongEnd = !m_damagedEnds || m_damagedTotal - next->produced + sink.At() != m_size;
            if (wrongEnd && !throughStep)
                break; // further decoding tells nothing new
        }
    }
    const quint64 produced = sink.At();
    DecodeReach reach { produced, bit, inStep, wrongEnd };
    m_work += produced - from.produced;
    if (m_xml) {
        XmlShapeReader shape = from.shape;
        m_work += produced - shape.Position();
        reach.good = shape.Continue(reinterpret_cast<const char*>(m_scratch.data()), std::size_t(produced));
    }
    if (step == DeflateStep::End && produced == m_size && reach.good == m_size)
        reach.good = m_size + 1;
    // Back to the first decoding's bytes, for the next candidate.
    std::memcpy(
        m_scratch.data() + from.produced, m_output.data() + from.produced, std::size_t(produced - from.produced));
    return reach;
}

} // namespace recovery
