#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace recovery {

// How far the search for a resumption goes; every counter is checked, so a hostile stream costs
// no more than these. ResumeLimitsFor gives the budget of a stream, in proportion to its bytes.
struct ResumeLimits {
    quint64 searchBytes = 0; // input searched behind the point where decoding went wrong
    quint64 maxCandidates = 0; // starting points tried (a bit position and a way to start)
    quint64 maxSymbols = 0; // symbols decoded, the first pass included
};

// The budget for a stream of `inputBytes`: the search may reach its end (a lost block header is
// resumed at the next block's), two starting points per bit, and 16 Ki symbols plus 16 per byte
// of input, each starting point charged as 128 (decoding the whole stream costs about one symbol
// per byte, a resumption four passes and its confirmation up to 100 Ki symbols). On one core that
// is a few milliseconds for 12 KB and at most about 2 s per MiB.
ResumeLimits ResumeLimitsFor(quint64 inputBytes);

// A deflate stream decoded past damage: the exact bytes before it, how many bytes were lost, and
// the bytes behind it at their true places (those that only the lost region held are unknown).
struct ResumedStream {
    bool damaged = false; // the stream does not decode cleanly to its size
    bool resumed = false; // decoding picked up again behind the damage, up to the stream's end
    QByteArray prefix; // decoded before the damage, cut back to before the damaged input (empty when
                       // the damage cannot be placed; the whole data when there is none)
    quint64 gap = 0; // bytes between prefix and tail that are lost
    QByteArray tail; // the last bytes of the data
    QByteArray tailKnown; // per tail byte 1 when known, 0 when not (its byte in `tail` is then 0)
    quint64 damageBit = 0; // where in the input the damage was found
    quint64 resumeBit = 0; // where decoding picked up again
    // What the search cost.
    quint64 candidatesTried = 0;
    quint64 symbolsDecoded = 0;

    // The tail's known bytes from `from` on: the length of the run of known bytes there.
    qsizetype KnownRun(qsizetype from) const;
};

// Given data decoded from the start, the offset of its first byte that cannot be right (the whole
// length when none is wrong): damage that decodes to valid symbols shows only there.
using DecodedDataCheck = std::function<qsizetype(const QByteArray& decoded)>;

// Whether bytes decoded behind damage can be what the data holds there (`known`: 1 per byte whose
// value is known); a resumption whose tail is not is rejected.
using TailCheck = std::function<bool(const QByteArray& tail, const QByteArray& known)>;

// Decodes the raw deflate stream `input` (exactly the entry's compressed data) that should decode
// to `size` bytes. Where decoding goes wrong (an invalid code or block header, a distance before
// the data's start, more output than `size`, a run of zeros or 0xFF bytes no compressor writes,
// or the first byte `firstBadByte` finds wrong in what decoded), it searches the input
// behind that point for a bit position from which the block in effect (or a new block header)
// decodes cleanly to the final block's end at the end of the input; the tail is decoded from where
// decodings started at every bit of a symbol's length behind it agree (so on true symbol
// boundaries, clear of the damage). The gap follows from `size`;
// back-references in the tail that reach over the gap into the prefix resolve exactly, and a tail
// that `plausibleTail` refuses is not taken.
// Without `limits` the stream's own budget (ResumeLimitsFor) holds.
ResumedStream ResumeDeflate(const QByteArray& input, quint64 size, const DecodedDataCheck& firstBadByte = {},
    const TailCheck& plausibleTail = {}, const std::optional<ResumeLimits>& limits = std::nullopt);

} // namespace recovery
