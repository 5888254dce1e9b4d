#pragma once

#include "deep/deflate/BitInput.h"
#include "deep/deflate/HuffmanTable.h"

#include <QtGlobal>

#include <memory>
#include <optional>

namespace recovery {

// Receives what a deflate stream decodes to; false rejects it (too long, a distance that reaches
// nothing), which ends decoding with an error.
class DeflateSink {
public:
    virtual ~DeflateSink() = default;
    virtual bool Literal(quint8 byte) = 0;
    virtual bool Copy(quint32 length, quint32 distance) = 0;
};

struct DeflateCodes {
    HuffmanTable literals;
    HuffmanTable distances;
};

// Where a deflate decoder stands between two symbols: before a block header, inside a stored
// block, or inside a block of codes (fixed or dynamic) whose tables it holds.
struct DeflateBlockState {
    enum class Kind { Header, Stored, Codes };
    Kind kind = Kind::Header;
    bool final = false;
    quint32 storedLeft = 0;
    std::shared_ptr<const DeflateCodes> codes;
    quint64 codesId = 0; // one past the bit where the header of the block in effect starts
    quint64 codesEnd = 0; // the bit where that header ends
};

enum class DeflateStep { Symbol, End, Error };

// Where the distance of the length and distance pair whose code starts at `bit` lies, in a block
// of `codes`: its code, then its extra bits.
struct DeflateDistanceFields {
    quint64 codeBit = 0;
    int codeLength = 0;
    int symbol = 0; // 0..29
    quint64 extraBit = 0;
    int extraBits = 0;
};
// Nothing when no length and distance pair starts at `bit`.
std::optional<DeflateDistanceFields> DecodeDistanceFields(
    const BitInput& input, quint64 bit, const DeflateCodes& codes);
// The distance that distance symbol `symbol` (0..29) with the value `extra` of its extra bits stands for.
quint32 DeflateDistance(int symbol, quint32 extra);
int DeflateDistanceExtraBits(int symbol);

// Decodes one step at `bit` (a block header, a stored byte, a literal, a match or an end of
// block) and advances `bit` and `state`; End after the end of the final block.
DeflateStep DecodeDeflateStep(const BitInput& input, quint64& bit, DeflateBlockState& state, DeflateSink& sink);

} // namespace recovery
