#pragma once

#include "deep/Deadline.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

namespace recovery {

// How much work one entry may cost. A damaged file chooses none of these: a hostile entry costs at
// most `maxCandidates` decodes of at most `maxDeflateSize` compressed bytes, and never more time
// than the deadlines allow.
struct BitFlipLimits {
    // Deflated data larger than this is not attempted. Candidates are decoded from the nearest
    // checkpoint (every 1024 bits of input) before them, so the work grows with the data, not
    // with its square; 16 MiB is as far as data is decoded past damage too.
    qsizetype maxDeflateSize = 16 * 1024 * 1024;
    // Decoded data is held in memory: three times once candidates are decoded; when the damaged
    // data keeps its size, while the CRC-32 names a changed literal or distance, seven times
    // (6 bytes per decoded byte for the distances' weights), about 12 bytes per decoded byte at the
    // peak: 32 MiB (a main part of about 4 MiB deflated prose) keeps one search under 400 MiB. Sizes
    // beyond what deflate can expand the data to (1032 to 1) are not attempted either.
    quint64 maxUncompressedSize = 32ull * 1024 * 1024;
    // Candidate decodes of deflated data per entry.
    quint64 maxCandidates = 400'000;
    // The work per entry, in bytes decoded (from checkpoints, for the shape check, and from the
    // start for each exact check): `workBase` plus `workPerDeflatedByte` per byte of deflated
    // data. At most about 1 s + 2 s per MiB on one core: a small entry never costs seconds, a
    // large one always ends.
    quint64 workBase = 256ull * 1024 * 1024;
    quint64 workPerDeflatedByte = 256;
    // Positions in stored data the CRC-32 is matched against (the bits of the data for a single
    // flip, their pairs within the span for two). Any wrong data matches one of N positions with a
    // chance of N / 2^32: 2^22 keeps a false verification below 1 in 1000. So single flips are
    // looked for in stored data up to 512 KiB, pairs up to 2 KiB.
    quint64 maxStoredHypotheses = quint64(1) << 22;
    // The same for deflated data that keeps its size, where the CRC-32 names the step a flip
    // changed (see SameSizeFlipLocator): pairs within the span up to 2^22 comparisons (parts of
    // some 10 KiB), single flips up to 2^24, as many as a part of about 3 MiB deflated offers.
    // Two single flips that both match prove nothing, and the modelled flips are nearly all that
    // keep the size: a chance match of other damage that keeps it stays near 1 in 256.
    quint64 maxSameSizeHypotheses = quint64(1) << 24;
    // Two flipped bits are looked for only this many bits apart (32 bytes).
    int pairSpan = 256;
    // Wall time per entry, `entryTime` plus `entryTimePerMiB` per MiB of deflated data: an outer
    // limit above what the work limit takes. A file's deadline (handed to Correct) bounds all its
    // entries together.
    std::chrono::milliseconds entryTime { 3000 };
    std::chrono::milliseconds entryTimePerMiB { 3000 };
};

// Data whose decoded bytes match the recorded size and CRC-32 once these bits are flipped back.
struct BitFlipFix {
    QByteArray data; // the decoded (for stored data: the stored) bytes
    // Offsets of the flipped bits in the compressed data: byte * 8 + bit, bit 0 the least
    // significant (the order in which deflate reads them). Ascending.
    std::vector<quint64> flippedBits;
};

// Finds one or two flipped bits in an entry's data that fails its CRC-32. Only an exact match of
// both the uncompressed size and the CRC-32 is accepted.
//
// Deflate: when the damaged data keeps its size, first the literal whose change the CRC-32
// explains (LiteralFlipLocator). Then single flips near where decoding of the damaged data goes
// wrong (for XML, where its shape first fails; else where the stream fails or outgrows the size),
// nearest first, each decoded from a checkpoint (CheckpointedDecoder) only a little past that
// point unless its bytes are right there. Then pairs at most `pairSpan` bits apart, each around
// one of the flips that let decoding get furthest beyond that point (a right first flip decodes
// correctly up to the second one); when the first block header itself is broken, around every bit
// before the failure. Two flips that each keep the size are matched through the CRC-32 instead
// (see the .cpp). Last the remaining single flips, further before while the work limit lasts,
// then behind. Stored data: CRC-32 is linear, so the difference between the damaged data's CRC-32 and
// the recorded one names the flipped bit (or pair) directly, in one pass over the positions and
// without reading the data again.
class BitFlipCorrector {
public:
    explicit BitFlipCorrector(const BitFlipLimits& limits = {});

    // `method` 0 (stored) or 8 (deflate); anything else, or data beyond the limits, gives nothing.
    std::optional<BitFlipFix> Correct(const QByteArray& compressed, int method, quint64 uncompressedSize,
        quint32 expectedCrc, const Deadline& fileDeadline = {});

    // The bits of stored data of `length` bytes whose CRC-32 is `actualCrc` that, flipped, give
    // `expectedCrc` (one, or two within the span); nothing when no such bits, or more than one
    // choice, exist. Reads no data: the caller flips them while copying.
    std::optional<std::vector<quint64>> LocateStoredFlips(quint64 length, quint32 actualCrc, quint32 expectedCrc);

    // Decodes (deflate) or positions (stored) examined by the last call.
    quint64 CandidatesTried() const { return m_candidates; }

private:
    std::optional<BitFlipFix> CorrectDeflate(QByteArray data, quint64 size, quint32 crc, const Deadline& deadline);

    BitFlipLimits m_limits;
    quint64 m_candidates = 0;
};

// Flips `bits` (offsets as in BitFlipFix, relative to `start`) in `bytes`, which hold the data
// from offset `start` on; bits outside it are left alone.
void FlipBits(char* bytes, std::size_t size, quint64 start, const std::vector<quint64>& bits);

} // namespace recovery
