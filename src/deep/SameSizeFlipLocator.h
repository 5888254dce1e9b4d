#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace recovery {

// Finds, from the CRC-32 alone, one or two flipped bits (these at most `span` bits apart) of a
// deflate stream that each changed one step into another of the same size: a literal (or a byte of
// a stored block) into another, or the distance of a length and distance pair (one of its extra
// bits, or its code into another of the same length and extra bits). The stream then decodes to
// the recorded size, the bytes are wrong in place, and in prose the result often still looks
// right: nothing but the CRC-32 shows where.
//
// The CRC-32 is linear: the difference between the decoded data's CRC-32 and the recorded one is
// the CRC-32 (without start value and final inversion) of the data's difference, and a byte delta
// d at offset j contributes d * x^32 * W(j), where W(j) sums x^(8 (size - 1 - k)) over j and every
// byte k copied from it later, copies of copies included (modulo the CRC-32 polynomial). One
// decoding notes each byte's distance, a pass from the end sums W, and a last decoding computes,
// for each step and each flip of it that keeps its size, the bytes it would give instead and their
// contribution to the CRC-32. A contribution equal to the difference names a single flip; when no
// single one does, two within the span whose sum is (looked up among the recent ones) name a
// pair. Changes of the second flip to bytes the first one changed are not accounted for.
//
// Each comparison is a hypothesis that wrong data matches by chance, with odds of 1 in 2^32, and
// an exact check cannot tell such a match from the truth: the comparisons stop at the search's
// limits. A pair is compared with every flip in the span before it, so pairs are looked for in
// small data (or a few bits) only.
//
// Costs three passes over the data (four for pairs), 6 bytes per decoded byte, and per step some
// 10 operations per byte and flip. A match is a candidate only: the caller checks the stream with the bits flipped.
struct SameSizeSearch {
    int span = 0; // pairs at most this many bits apart; 0 for single flips only
    // Flips looked for only in these bits of the stream.
    quint64 fromBit = 0;
    quint64 toBit = ~quint64(0);
    std::size_t maxCandidates = 32;
    // Comparisons for single flips, and for pairs: the odds of a chance match are these over 2^32.
    quint64 maxSingleHypotheses = 0;
    quint64 maxPairHypotheses = 0;
};

class SameSizeFlipLocator {
public:
    // Candidate flips (one or two bits each, offsets as in BitFlipFix, ascending) of `stream`,
    // which decodes to `output` (exactly `size` bytes with the CRC-32 `actualCrc`), that give the
    // data `expectedCrc`: single flips (in stream order), pairs only when there are none. `work`
    // grows by the bytes decoded, those of the passes that weigh the flips counted six times.
    static std::vector<std::vector<quint64>> Locate(const QByteArray& stream, const char* output, quint64 size,
        quint32 actualCrc, quint32 expectedCrc, const SameSizeSearch& search, quint64& work);
};

} // namespace recovery
