/*
 * Decodes a deflate stream one step at a time. The caller keeps the bit position and the block
 * state and calls DecodeDeflateStep until it gives End or Error; a header step fills the state,
 * the steps after it read the block with that state, and the end of a block puts it back to
 * waiting for a header. What is decoded goes only to the sink, which can refuse it. On Error the
 * position and state may already have moved, so a caller that needs the start of the failed step
 * must keep its own copy. The functions at the end read a distance's fields from the same tables
 * without producing output.
 */
#include "deep/deflate/DeflateDecoder.h"

#include <array>

namespace recovery {

namespace {
    // Indexed by symbol - 257, as is kLengthExtra. Symbol 266 has index 9: base 13 and one extra
    // bit, so length 13 or 14.
    constexpr std::array<quint16, 29> kLengthBase = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43,
        51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
    constexpr std::array<quint8, 29> kLengthExtra
        = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
    constexpr std::array<quint16, 30> kDistanceBase = { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257,
        385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
    constexpr std::array<quint8, 30> kDistanceExtra
        = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
    // A header may send fewer than 19 lengths; those left out are the last of this order and stay
    // 0, which means unused.
    constexpr std::array<quint8, 19> kCodeLengthOrder
        = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

    // Built once, on the first call, then shared by all fixed blocks; EndOfBlock drops only the
    // state's reference to it.
    std::shared_ptr<const DeflateCodes> FixedCodes()
    {
        static const std::shared_ptr<const DeflateCodes> codes = [] {
            auto c = std::make_shared<DeflateCodes>();
            std::array<quint8, 288> lit {};
            for (int s = 0; s < 288; ++s)
                lit[std::size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            std::array<quint8, 32> dist {};
            dist.fill(5); // 30 and 31 complete the code but are invalid
            c->literals.Build(lit.data(), 288);
            c->distances.Build(dist.data(), 32);
            return c;
        }();
        return codes;
    }

    // Reads past the end give zeros and still advance `bit`, so callers must compare `bit` with
    // in.Bits() afterwards. `n` must stay below 32 for the shift.
    quint32 Bits(const BitInput& in, quint64& bit, int n)
    {
        const quint32 v = n == 0 ? 0 : in.Peek(bit) & ((1u << n) - 1);
        bit += quint64(n);
        return v;
    }

    // The lengths of a dynamic block's two codes; nothing when they make no sense.
    std::shared_ptr<const DeflateCodes> DynamicCodes(const BitInput& in, quint64& bit)
    {
        const int literals = int(Bits(in, bit, 5)) + 257;
        const int distances = int(Bits(in, bit, 5)) + 1;
        const int codeLengths = int(Bits(in, bit, 4)) + 4;
        // The 5-bit fields can say up to 288 and 32. This limit also keeps every write below
        // inside `lengths`, which has 316 places.
        if (literals > 286 || distances > 30)
            return nullptr;
        std::array<quint8, 19> lengthsOfLengths {};
        for (int k = 0; k < codeLengths; ++k)
            lengthsOfLengths[kCodeLengthOrder[std::size_t(k)]] = quint8(Bits(in, bit, 3));
        HuffmanTable lengthCode;
        if (!lengthCode.Build(lengthsOfLengths.data(), 19))
            return nullptr;
        // Both codes share one run of lengths, so a repeat may cross from one to the other: with
        // 257 literals, a repeat of 4 at n = 255 also sets the first two distance lengths.
        std::array<quint8, 286 + 30> lengths {};
        int n = 0;
        // Each round adds at least one length, so the loop ends even on the zeros read past the
        // input; Header then rejects the overrun.
        while (n < literals + distances) {
            int used = 0;
            const int symbol = lengthCode.Decode(in.Peek(bit), used);
            if (symbol < 0)
                return nullptr;
            bit += quint64(used);
            if (symbol < 16) {
                lengths[std::size_t(n++)] = quint8(symbol);
                continue;
            }
            quint8 value = 0;
            int repeat = 0;
            if (symbol == 16) {
                if (n == 0)
                    return nullptr;
                value = lengths[std::size_t(n - 1)];
                repeat = 3 + int(Bits(in, bit, 2));
            } else if (symbol == 17) {
                repeat = 3 + int(Bits(in, bit, 3));
            } else {
                repeat = 11 + int(Bits(in, bit, 7));
            }
            if (n + repeat > literals + distances)
                return nullptr;
            while (repeat-- > 0)
                lengths[std::size_t(n++)] = value;
        }
        if (lengths[256] == 0)
            return nullptr; // a block needs its end code
        auto codes = std::make_shared<DeflateCodes>();
        if (!codes->literals.Build(lengths.data(), literals)
            || !codes->distances.Build(lengths.data() + literals, distances))
            return nullptr;
        return codes;
    }

    DeflateStep Header(const BitInput& in, quint64& bit, DeflateBlockState& state)
    {
        const quint64 start = bit;
        state.final = Bits(in, bit, 1) != 0;
        const quint32 type = Bits(in, bit, 2);
        if (type == 0) {
            // Stored data starts on a byte boundary: bit 19 moves to 24, while 24 stays.
            bit = (bit + 7) & ~quint64(7);
            const quint32 length = Bits(in, bit, 16);
            const quint32 complement = Bits(in, bit, 16);
            if (length != (~complement & 0xFFFFu))
                return DeflateStep::Error;
            state.kind = DeflateBlockState::Kind::Stored;
            state.storedLeft = length;
        } else if (type == 1) {
            state.kind = DeflateBlockState::Kind::Codes;
            state.codes = FixedCodes();
        } else if (type == 2) {
            state.codes = DynamicCodes(in, bit);
            if (!state.codes)
                return DeflateStep::Error;
            state.kind = DeflateBlockState::Kind::Codes;
        } else {
            return DeflateStep::Error;
        }
        // The added 1 keeps 0 for a state that has read no header, since the first header starts
        // at bit 0.
        state.codesId = start + 1;
        state.codesEnd = bit;
        return bit <= in.Bits() ? DeflateStep::Symbol : DeflateStep::Error;
    }

    // Leaves codesId and codesEnd at the finished block's values until the next header replaces
    // them.
    DeflateStep EndOfBlock(DeflateBlockState& state)
    {
        state.kind = DeflateBlockState::Kind::Header;
        state.codes.reset();
        return state.final ? DeflateStep::End : DeflateStep::Symbol;
    }
}

DeflateStep DecodeDeflateStep(const BitInput& in, quint64& bit, DeflateBlockState& state, DeflateSink& sink)
{
    switch (state.kind) {
    case DeflateBlockState::Kind::Header:
        return Header(in, bit, state);
    case DeflateBlockState::Kind::Stored:
        // The end of a stored block is a step of its own that takes no bits, so an empty stored
        // block needs no special case.
        if (state.storedLeft == 0)
            return EndOfBlock(state);
        // The order matters: ByteAt checks no bounds, so the end of the input is tested before it
        // is called.
        if (bit % 8 != 0 || bit + 8 > in.Bits() || !sink.Literal(in.ByteAt(bit / 8)))
            return DeflateStep::Error;
        bit += 8;
        --state.storedLeft;
        return DeflateStep::Symbol;
    case DeflateBlockState::Kind::Codes:
        break;
    }
    int used = 0;
    const int symbol = state.codes->literals.Decode(in.Peek(bit), used);
    if (symbol < 0)
        return DeflateStep::Error;
    bit += quint64(used);
    // Tested before the sink is called, so a code completed by zeros from past the end yields no
    // output.
    if (bit > in.Bits())
        return DeflateStep::Error;
    if (symbol < 256)
        return sink.Literal(quint8(symbol)) ? DeflateStep::Symbol : DeflateStep::Error;
    if (symbol == 256)
        return EndOfBlock(state);
    // The fixed code also has codes for 286 and 287, which stand for no length and would index
    // past the tables.
    if (symbol > 285)
        return DeflateStep::Error;
    const std::size_t l = std::size_t(symbol - 257);
    // The length's extra bits come before the distance code, so they must be consumed first. Each
    // field is peeked anew because a whole pair can take 48 bits, more than one Peek returns.
    const quint32 length = kLengthBase[l] + Bits(in, bit, kLengthExtra[l]);
    const int d = state.codes->distances.Decode(in.Peek(bit), used);
    if (d < 0 || d > 29)
        return DeflateStep::Error;
    bit += quint64(used);
    const quint32 distance = kDistanceBase[std::size_t(d)] + Bits(in, bit, kDistanceExtra[std::size_t(d)]);
    if (bit > in.Bits() || !sink.Copy(length, distance))
        return DeflateStep::Error;
    return DeflateStep::Symbol;
}

} // namespace recovery

namespace recovery {

std::optional<DeflateDistanceFields> DecodeDistanceFields(const BitInput& in, quint64 bit, const DeflateCodes& codes)
{
    int used = 0;
    const int symbol = codes.literals.Decode(in.Peek(bit), used);
    // The lower bound also catches the negative result of a failed decode.
    if (symbol < 257 || symbol > 285)
        return std::nullopt;
    bit += quint64(used) + kLengthExtra[std::size_t(symbol - 257)];
    DeflateDistanceFields fields;
    fields.codeBit = bit;
    fields.symbol = codes.distances.Decode(in.Peek(bit), fields.codeLength);
    if (fields.symbol < 0 || fields.symbol > 29)
        return std::nullopt;
    fields.extraBit = bit + quint64(fields.codeLength);
    fields.extraBits = kDistanceExtra[std::size_t(fields.symbol)];
    return fields;
}

// `symbol` is used as an index unchecked, so it must be 0..29. Symbol 10 has base 33 and 4 extra
// bits: an `extra` of 5 gives 38, and the largest, 15, gives 48, just below the next base.
quint32 DeflateDistance(int symbol, quint32 extra)
{
    return kDistanceBase[std::size_t(symbol)] + extra;
}

int DeflateDistanceExtraBits(int symbol)
{
    return kDistanceExtra[std::size_t(symbol)];
}

} // namespace recovery
