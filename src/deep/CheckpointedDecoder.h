#pragma once

#include "deep/XmlShape.h"
#include "deep/deflate/DeflateDecoder.h"

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace recovery {

// How far a decoding gets before it goes wrong; further compares greater.
struct DecodeReach {
    // Leading bytes that can be right: decoded before an error, within the size and, for XML, of
    // a valid shape. One more than the size when the stream ends exactly at the size with all of
    // them right (whatever its CRC-32).
    quint64 good = 0;
    quint64 bit = 0; // where in the input decoding stopped
    // Decoding fell in step with the first decoding (at the same bit in the same block) behind
    // the changed bits, so it can only end as that did: `inStep`, and then `wrongEnd` when that
    // end is not at the size (or no end at all).
    bool inStep = false;
    bool wrongEnd = false;
    auto operator<=>(const DecodeReach&) const = default;
};

// Decodes a deflate stream that fails its CRC-32 once, keeping its output and, every
// kCheckpointBits bits of input, where the decoder stood (the bit, the output offset, the block
// and its codes, the XML shape read so far). A stream that differs from it only in some bits is
// then decoded from the last checkpoint before the first of them, against the output of the first
// decoding (the window is the data decoded before the checkpoint), instead of from the start.
//
// Memory: the output, a second time once candidates are decoded (`size` bytes each), and some 80
// bytes per checkpoint. Single-threaded.
class CheckpointedDecoder {
public:
    static constexpr quint64 kCheckpointBits = 1024;

    // `stream` must stay alive and keep its length while this decoder is used; `size` is the
    // recorded uncompressed size (the caller bounds it).
    CheckpointedDecoder(const QByteArray& stream, quint64 size, bool xml);

    // How far the stream as given at construction decodes.
    const DecodeReach& Damaged() const { return m_damaged; }
    // Whether it ends at exactly the recorded size (its bytes may still be wrong).
    bool DamagedKeepsSize() const { return m_damagedKeepsSize; }
    // The bytes the stream decoded to (Damaged().good of them can be right).
    const char* DamagedOutput() const { return reinterpret_cast<const char*>(m_output.data()); }

    // The bit behind the step that produced output byte `offset` (where decoding stopped when it
    // did not get that far): every bit that decides the bytes up to `offset` lies before it.
    quint64 BitAfterOutput(quint64 offset);

    // Decodes `stream`, which holds the bytes the decoder was made with except for bits from
    // `firstBit` to `lastBit`, from the checkpoint before `firstBit` until `stopAt` bytes are out,
    // it goes wrong, it ends, or (unless `throughStep`, which measures how far it gets all the
    // same) it falls in step with the first decoding with a wrong end. Reads no further.
    DecodeReach Decode(
        const QByteArray& stream, quint64 firstBit, quint64 lastBit, quint64 stopAt, bool throughStep = false);

    // Bytes decoded and read for shape so far: the measure of the work done.
    quint64 Work() const { return m_work; }

private:
    struct Checkpoint {
        quint64 bit = 0;
        quint64 produced = 0;
        DeflateBlockState state;
        XmlShapeReader shape; // read up to at most `produced`
    };

    void DecodeFirst(const QByteArray& stream);
    void PrepareScratch();

    const QByteArray* m_stream;
    quint64 m_size;
    bool m_xml;
    std::vector<unsigned char> m_output; // what the stream first decoded to
    std::vector<unsigned char> m_scratch; // the same bytes, but for the candidate decoded last
    std::vector<Checkpoint> m_checkpoints; // ascending bits
    DecodeReach m_damaged;
    bool m_damagedKeepsSize = false;
    bool m_damagedEnds = false; // the first decoding got to the end of the final block
    quint64 m_damagedTotal = 0; // the bytes it decoded to, counted beyond the size too
    quint64 m_work = 0;
};

} // namespace recovery
