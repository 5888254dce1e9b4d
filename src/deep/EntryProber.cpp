#include "deep/EntryProber.h"

#include "input/ByteReader.h"
#include "zipkit/Crc32.h"
#include "zipkit/LittleEndian.h"
#include "zipkit/RawInflate.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace recovery {

namespace {
    constexpr std::size_t kChunk = 256 * 1024;
    constexpr std::size_t kOutputChunk = 64 * 1024;

    // Reads for a probe; a read cut short by an unreadable sector marks the result, so the entry
    // counts as damaged there rather than as ending there.
    std::size_t ReadData(const ByteReader& file, quint64 offset, void* out, std::size_t want, ProbeResult& r)
    {
        const std::size_t got = file.ReadAt(offset, out, want);
        if (got < want && file.TouchesUnreadable(offset + got, 1))
            r.unreadable = true;
        return got;
    }

    // A read buffer no larger than what the file holds from `offset` on: small files and entries
    // cost no large allocations.
    std::size_t ChunkFor(const ByteReader& file, quint64 offset, quint64 limit = ~0ull)
    {
        const quint64 available = offset < file.Length() ? file.Length() - offset : 0;
        return std::size_t(std::max<quint64>(1, std::min<quint64>({ kChunk, available, limit })));
    }

    using zipkit::Le32;
    using zipkit::Le64;

    const std::array<quint32, 256>& CrcTable()
    {
        static const std::array<quint32, 256> table = [] {
            std::array<quint32, 256> t {};
            for (quint32 i = 0; i < 256; ++i) {
                quint32 c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
            return t;
        }();
        return table;
    }

    struct Descriptor {
        QString kind;
        quint32 crc = 0;
    };

    // The descriptor behind data that ended at `end`, when one there states these sizes.
    std::optional<Descriptor> DescriptorAt(const ByteReader& file, quint64 end, quint64 csize, quint64 usize)
    {
        unsigned char d[24] = {};
        const std::size_t got = file.ReadAt(end, d, sizeof d);
        const bool signature = got >= 4 && Le32(d) == 0x08074B50u;
        const unsigned char* body = signature ? d + 4 : d;
        const std::size_t bodyBytes = signature ? got - 4 : got;
        if (bodyBytes >= 12 && Le32(body + 4) == quint32(csize) && Le32(body + 8) == quint32(usize))
            return Descriptor { signature ? QStringLiteral("signed") : QStringLiteral("unsigned"), Le32(body) };
        if (bodyBytes >= 20 && Le64(body + 4) == csize && Le64(body + 12) == usize)
            return Descriptor { signature ? QStringLiteral("signed ZIP64") : QStringLiteral("unsigned ZIP64"),
                Le32(body) };
        return std::nullopt;
    }

    EntryStatus Judge(bool complete, bool crcKnown, quint32 expected, quint32 actual)
    {
        if (!complete)
            return EntryStatus::Partial;
        if (!crcKnown)
            return EntryStatus::Unverifiable;
        return expected == actual ? EntryStatus::Verified : EntryStatus::Partial;
    }

    // The verdict on decoded data. A data descriptor right behind it comes first where the data had
    // no sizes (it vouches for where the data ends) or no CRC-32; else the CRC-32 given with it.
    ProbeResult& Conclude(const ByteReader& file, const ProbeInput& in, bool complete, ProbeResult& r)
    {
        r.complete = complete;
        if (complete && (!in.crcKnown || !in.sizesKnown)) {
            if (const auto descriptor = DescriptorAt(file, in.dataOffset + r.consumed, r.consumed, r.produced)) {
                r.descriptor = descriptor->kind;
                r.status = Judge(true, true, descriptor->crc, r.crc);
                return r;
            }
        }
        r.status = Judge(complete, in.crcKnown, in.crc, r.crc);
        return r;
    }

    // Entries up to this size, on both sides, may be decoded in one call.
    constexpr quint64 kWholeStreamLimit = 1024 * 1024;

    // A sound stream of known sizes decoded in one call, several times faster than zlib's
    // streaming; nullopt for anything else (cut, damaged, unreadable, other than its size), which
    // the streaming decoder then takes on from the start.
    std::optional<ProbeResult> ProbeDeflateWhole(const ByteReader& file, const ProbeInput& in, const ProbeSink& sink)
    {
        if (!in.sizesKnown || in.compressedSize == 0 || in.uncompressedSize == 0
            || in.compressedSize > kWholeStreamLimit || in.uncompressedSize > kWholeStreamLimit)
            return std::nullopt;
        ProbeResult r;
        std::vector<char> input(std::size_t(in.compressedSize)), output(std::size_t(in.uncompressedSize));
        if (ReadData(file, in.dataOffset, input.data(), input.size(), r) != input.size() || r.unreadable)
            return std::nullopt;
        std::size_t used = 0;
        if (!zipkit::InflateWholeStream(input.data(), input.size(), output.data(), output.size(), &used))
            return std::nullopt;
        r.produced = output.size();
        r.consumed = used;
        r.streamEnded = true;
        r.crc = zipkit::Crc32(output.data(), output.size());
        if (!sink(output.data(), output.size())) {
            r.status = EntryStatus::Lost;
            return r;
        }
        return Conclude(file, in, true, r);
    }

    ProbeResult ProbeDeflate(const ByteReader& file, const ProbeInput& in, const ProbeSink& sink)
    {
        if (std::optional<ProbeResult> whole = ProbeDeflateWhole(file, in, sink))
            return *whole;
        ProbeResult r;
        z_stream zs {};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            return r;
        std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&zs, &inflateEnd);
        const quint64 inputLimit = in.sizesKnown ? in.compressedSize : ~0ull;
        std::vector<unsigned char> input(ChunkFor(file, in.dataOffset, inputLimit)), output(kOutputChunk);
        quint64 read = 0;
        quint32 crc = 0;
        bool error = false;
        bool sinkRefused = false;
        for (;;) {
            if (zs.avail_in == 0 && read < inputLimit) {
                const std::size_t want = std::size_t(std::min<quint64>(input.size(), inputLimit - read));
                const std::size_t got = ReadData(file, in.dataOffset + read, input.data(), want, r);
                read += got;
                zs.next_in = input.data();
                zs.avail_in = uInt(got);
            }
            const bool noMoreInput = zs.avail_in == 0;
            quint64 room = output.size();
            if (in.sizesKnown)
                room = std::min<quint64>(room, in.uncompressedSize - r.produced);
            if (room == 0)
                break; // everything the header promised is here
            zs.next_out = output.data();
            zs.avail_out = uInt(room);
            const int ret = inflate(&zs, Z_NO_FLUSH);
            const std::size_t made = std::size_t(room - zs.avail_out);
            if (made > 0) {
                crc = zipkit::Crc32(output.data(), made, crc);
                r.produced += made;
                if (!sink(reinterpret_cast<const char*>(output.data()), made)) {
                    sinkRefused = true;
                    break;
                }
            }
            if (ret == Z_STREAM_END) {
                r.streamEnded = true;
                break;
            }
            if (ret != Z_OK && ret != Z_BUF_ERROR) {
                error = true;
                break;
            }
            if (made == 0 && noMoreInput)
                break; // cut off
        }
        r.crc = crc;
        r.consumed = quint64(zs.total_in);
        if (sinkRefused) {
            r.status = EntryStatus::Lost;
            return r;
        }
        // Without sizes the stream's end marker tells where the data ends.
        const bool complete = in.sizesKnown ? (r.produced == in.uncompressedSize && !error) : r.streamEnded;
        if (r.produced == 0 && !complete) {
            r.status = EntryStatus::Lost;
            return r;
        }
        return Conclude(file, in, complete, r);
    }

    ProbeResult ProbeStoredKnown(const ByteReader& file, const ProbeInput& in, const ProbeSink& sink)
    {
        ProbeResult r;
        std::vector<char> buffer(ChunkFor(file, in.dataOffset, in.compressedSize));
        quint32 crc = 0;
        while (r.produced < in.compressedSize) {
            const std::size_t want = std::size_t(std::min<quint64>(buffer.size(), in.compressedSize - r.produced));
            const std::size_t got = ReadData(file, in.dataOffset + r.produced, buffer.data(), want, r);
            if (got == 0)
                break;
            crc = zipkit::Crc32(buffer.data(), got, crc);
            if (!sink(buffer.data(), got))
                return r;
            r.produced += got;
        }
        r.crc = crc;
        r.consumed = r.produced;
        if (r.produced == 0 && in.compressedSize > 0) {
            r.status = EntryStatus::Lost;
            return r;
        }
        return Conclude(file, in, r.produced == in.compressedSize, r);
    }

    // A stored entry written by a streaming writer: zero sizes, the data, then a descriptor. Its
    // end is the first position where a descriptor states the CRC-32 and length of what precedes.
    ProbeResult ProbeStoredUnknown(const ByteReader& file, const ProbeInput& in, const ProbeSink& sink)
    {
        ProbeResult r;
        const auto& table = CrcTable();
        std::vector<unsigned char> buffer(ChunkFor(file, in.dataOffset) + 24);
        std::size_t filled = ReadData(file, in.dataOffset, buffer.data(), buffer.size(), r);
        bool atEnd = filled < buffer.size();
        quint64 bufferStart = 0; // distance of buffer[0] from the data start
        quint64 distance = 0;
        quint32 state = 0xFFFFFFFFu; // CRC-32 of the bytes before `distance`, not yet inverted
        for (;;) {
            std::size_t i = std::size_t(distance - bufferStart);
            if (i + 24 > filled && !atEnd) {
                // Hand over the bytes behind us and slide the window.
                if (i > 0 && !sink(reinterpret_cast<const char*>(buffer.data()), i))
                    return r;
                std::memmove(buffer.data(), buffer.data() + i, filled - i);
                filled -= i;
                bufferStart += i;
                if (bufferStart > in.searchLimit)
                    break;
                const std::size_t got = ReadData(
                    file, in.dataOffset + bufferStart + filled, buffer.data() + filled, buffer.size() - filled, r);
                filled += got;
                atEnd = filled < buffer.size();
                continue;
            }
            if (i + 12 > filled || distance > in.searchLimit)
                break; // the file or the search ends before any descriptor
            const quint32 crc = ~state;
            const unsigned char* p = buffer.data() + i;
            const bool signedMatch = Le32(p) == 0x08074B50u && i + 16 <= filled && Le32(p + 4) == crc
                && ((Le32(p + 8) == quint32(distance) && Le32(p + 12) == quint32(distance))
                    || (i + 24 <= filled && Le64(p + 8) == distance && Le64(p + 16) == distance));
            const bool unsignedMatch = distance > 0 && Le32(p) == crc && Le32(p + 4) == quint32(distance)
                && Le32(p + 8) == quint32(distance);
            if (signedMatch || unsignedMatch) {
                if (i > 0 && !sink(reinterpret_cast<const char*>(buffer.data()), i))
                    return r;
                r.produced = r.consumed = distance;
                r.crc = crc;
                const auto descriptor = DescriptorAt(file, in.dataOffset + distance, distance, distance);
                r.descriptor = descriptor ? descriptor->kind : QStringLiteral("signed");
                r.status = EntryStatus::Verified;
                return r;
            }
            state = table[(state ^ p[0]) & 0xFF] ^ (state >> 8);
            ++distance;
        }
        r.status = EntryStatus::Lost;
        return r;
    }

} // namespace

QString EntryStatusName(EntryStatus status)
{
    switch (status) {
    case EntryStatus::Verified:
        return QStringLiteral("verified");
    case EntryStatus::Unverifiable:
        return QStringLiteral("unverifiable");
    case EntryStatus::Partial:
        return QStringLiteral("partial");
    case EntryStatus::Lost:
        break;
    }
    return QStringLiteral("lost");
}

ProbeResult ProbeEntry(const ByteReader& file, const ProbeInput& input, const ProbeSink& sink)
{
    if (input.method == 8)
        return ProbeDeflate(file, input, sink);
    if (input.method == 0)
        return input.sizesKnown ? ProbeStoredKnown(file, input, sink) : ProbeStoredUnknown(file, input, sink);
    return {}; // a method this program cannot decode
}

} // namespace recovery
