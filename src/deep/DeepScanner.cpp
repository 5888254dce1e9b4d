/*
 * Finds ZIP records by their signatures alone, relying neither on a directory nor on stated sizes.
 * A first pass goes from one intact signature to the next and hands it to ReadLocal or
 * ReadCentral, or just keeps the offset of an end record. A second pass, FindDamagedLocals, then
 * looks for local headers with one wrong signature byte. Both append to the same DeepScanResult
 * and count against the same name budget, so the second starts from what the first has used, and
 * damaged headers stand behind the intact ones in `locals` whatever their offsets.
 */
#include "deep/DeepScanner.h"
#include "input/RecoveryLog.h"

#include "input/BufferedWindowReader.h"
#include "input/ByteReader.h"
#include "input/VectorHits.h"
#include "zipkit/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace recovery {

namespace {
    constexpr quint32 kLocalSignature = 0x04034B50;
    constexpr quint32 kCentralSignature = 0x02014B50;
    constexpr quint32 kEndSignature = 0x06054B50;

    using zipkit::Le16;
    using zipkit::Le32;
    using zipkit::Le64;

    // Fields that read 0xFFFFFFFF take their values from the ZIP64 extra field (id 1), in the
    // order given (uncompressed size, compressed size, header offset), each 8 bytes.
    void ApplyZip64Extra(const QByteArray& extra, std::initializer_list<quint64*> fields)
    {
        const auto* e = reinterpret_cast<const unsigned char*>(extra.constData());
        const std::size_t size = std::size_t(extra.size());
        for (std::size_t pos = 0; pos + 4 <= size;) {
            const quint16 id = Le16(e + pos);
            const quint16 length = Le16(e + pos + 2);
            // A block that claims more bytes than are left ends the walk, and the values stay as
            // the header gave them.
            if (pos + 4 + length > size)
                return;
            if (id == 0x0001) {
                std::size_t field = pos + 4;
                for (quint64* value : fields) {
                    // Only values that read 0xFFFFFFFF have a place in the block, so `field` moves
                    // on for those alone. With a block of length 8 at position 0 and only the
                    // compressed size at 0xFFFFFFFF, the uncompressed size is passed over and the
                    // compressed size takes bytes 4 to 11.
                    if (*value == 0xFFFFFFFFu && field + 8 <= pos + 4 + length) {
                        *value = Le64(e + field);
                        field += 8;
                    }
                }
                return;
            }
            pos += 4 + length;
        }
    }

    bool LooksLikeName(const QByteArray& name)
    {
        // Bytes from 0x80 up pass, so names in UTF-8 or an old code page are not turned away; only
        // control characters are.
        return std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) >= 0x20 && uchar(c) != 0x7F; });
    }

    // Does not look at the signature itself, which lets ReadDamagedLocal use it where that is
    // broken.
    bool ReadLocal(BufferedWindowReader& reader, quint64 at, LocalHeaderCandidate& out)
    {
        unsigned char f[30];
        if (reader.ReadAt(at, f, sizeof f) < sizeof f)
            return false;
        out.headerOffset = at;
        out.flags = Le16(f + 6);
        out.method = Le16(f + 8);
        out.crc = Le32(f + 14);
        out.compressedSize = Le32(f + 18);
        out.uncompressedSize = Le32(f + 22);
        const quint16 nameLength = Le16(f + 26);
        out.extraLength = Le16(f + 28);
        out.rawName.resize(nameLength);
        if (reader.ReadAt(at + 30, out.rawName.data(), nameLength) < nameLength)
            return false;
        // A header at 1000 with an 8-byte name and 28 extra bytes puts the data at 1000 + 30 + 8 +
        // 28 = 1066.
        out.dataOffset = at + 30 + nameLength + out.extraLength;
        // The extra field is read only when a size needs it. If it cannot be read in full, the
        // header is still kept, with 0xFFFFFFFF as its size.
        if (out.compressedSize == 0xFFFFFFFFu || out.uncompressedSize == 0xFFFFFFFFu) {
            QByteArray extra(out.extraLength, '\0');
            if (reader.ReadAt(at + 30 + nameLength, extra.data(), std::size_t(extra.size()))
                == std::size_t(extra.size()))
                ApplyZip64Extra(extra, { &out.uncompressedSize, &out.compressedSize });
        }
        return !out.rawName.isEmpty();
    }

    // Three of the four signature bytes in place, a method this program reads, a version that
    // exists and a printable name of sensible length: a header whose signature was damaged.
    bool ReadDamagedLocal(BufferedWindowReader& reader, quint64 at, LocalHeaderCandidate& out)
    {
        unsigned char f[30];
        if (reader.ReadAt(at, f, sizeof f) < sizeof f)
            return false;
        const quint16 version = Le16(f + 4);
        const quint16 method = Le16(f + 8);
        const quint16 nameLength = Le16(f + 26);
        // These tests need just the fixed 30 bytes, so most chance matches are dropped before a
        // name is allocated and read.
        if (version > 63 || (method != 0 && method != 8) || nameLength == 0 || nameLength > 512)
            return false;
        if (!ReadLocal(reader, at, out) || !LooksLikeName(out.rawName))
            return false;
        out.damagedSignature = true;
        return true;
    }

    int SignatureBytesInPlace(const unsigned char* w)
    {
        // Gives 0 to 4. An intact signature scores 4, and a central record's "PK\1\2" scores 2.
        return int(w[0] == 'P') + int(w[1] == 'K') + int(w[2] == 3) + int(w[3] == 4);
    }

    // The first window at or after `p` (starting before `end`, with three bytes readable behind
    // it) that keeps "PK" or "\3\4" of a local header's signature: where a damaged one may be.
    const unsigned char* NextHalfSignatureOneByOne(const unsigned char* p, const unsigned char* end)
    {
        // One wrong byte can spoil only one half of the signature, so testing for either half
        // misses no damaged header. It also lets through intact signatures and windows with just
        // two bytes right, which the caller sorts out by counting.
        for (; p < end; ++p)
            if ((p[0] == 'P' && p[1] == 'K') || (p[2] == 3 && p[3] == 4))
                return p;
        return nullptr;
    }

#if (defined(__GNUC__) || defined(__clang__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Tells NextHalfSignature below that the vector versions exist in this build.
#define OBRENTA_VECTOR_HALF_SIGNATURES 1
    // The same, as many windows per step as a vector register holds bytes.
    // Every window that keeps "PK" or "\3\4" of a local header's signature.
    struct HalfSignatureHits {
        template <typename V, typename M>
        __attribute__((always_inline)) void operator()(
            const V& v0, const V& v1, const V& v2, const V& v3, M& hits) const
        {
            // Each comparison gives a mask per lane, so & and | judge all the windows of a step at
            // once, by the same rule as the byte-wise search.
            hits = ((v0 == 'P') & (v1 == 'K')) | ((v2 == 3) & (v3 == 4));
        }
    };

    template <int Width>
    inline const unsigned char* NextHalfSignatureVector(const unsigned char* p, const unsigned char* end)
    {
        // Marks where the byte-wise search takes over for windows too near the end for a full
        // vector step. It starts at `p`, so a range without any such step is still searched whole.
        const unsigned char* rest = p;
        if (const unsigned char* hit = FirstVectorWindow<Width>(p, end, 0, HalfSignatureHits {}, &rest))
            return hit;
        return NextHalfSignatureOneByOne(rest, end);
    }

#if defined(__x86_64__) || defined(__i386__)
    // The attribute allows AVX2 instructions in this function while the rest keeps the build's
    // baseline, so it may be called only after the CPU check in NextHalfSignature.
    __attribute__((target("avx2"))) const unsigned char* NextHalfSignatureAvx2(
        const unsigned char* p, const unsigned char* end)
    {
        return NextHalfSignatureVector<32>(p, end);
    }
#endif
#endif

    const unsigned char* NextHalfSignature(const unsigned char* p, const unsigned char* end)
    {
#ifdef OBRENTA_VECTOR_HALF_SIGNATURES
#if defined(__x86_64__) || defined(__i386__)
        // Static, so the processor is asked once and not on each of the many calls.
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2)
            return NextHalfSignatureAvx2(p, end);
#endif
        return NextHalfSignatureVector<16>(p, end);
#else
        return NextHalfSignatureOneByOne(p, end);
#endif
    }

    // Local headers whose signature has exactly one wrong byte. A pass of its own: the fast
    // search above looks for intact signatures only.
    void FindDamagedLocals(const ByteReader& file, BufferedWindowReader& reader, DeepScanResult& result)
    {
        constexpr std::size_t kChunk = 1024 * 1024;
        // Three bytes more than a step: a signature that straddles two chunks is then seen whole
        // in the first of them, and no window is examined twice.
        std::vector<unsigned char> chunk(std::size_t(std::min<quint64>(kChunk, file.Length())) + 3);
        for (quint64 base = 0; base < file.Length() && !reader.CheckStop(); base += kChunk) {
            const std::size_t got = file.ReadAt(base, chunk.data(), chunk.size());
            // Also keeps `got - 3` below from wrapping around.
            if (got < 4)
                break;
            // Windows start below the chunk's end and have their four bytes read.
            const unsigned char* end = chunk.data() + std::min(got - 3, kChunk);
            for (const unsigned char* w = chunk.data(); (w = NextHalfSignature(w, end)); ++w) {
                const std::size_t i = std::size_t(w - chunk.data());
                // A score of 4 is an intact signature, which belongs to the first pass; taking it
                // here would list the header twice.
                if (SignatureBytesInPlace(w) != 3)
                    continue;
                if (result.locals.size() >= DeepScanResult::kMaxRecords
                    || result.nameBytes >= DeepScanResult::kMaxNameBytes) {
                    result.capped = true;
                    return;
                }
                LocalHeaderCandidate local;
                if (ReadDamagedLocal(reader, base + i, local)) {
                    // The length is counted before the move, which may leave the name empty.
                    result.nameBytes += std::size_t(local.rawName.size());
                    result.locals.push_back(std::move(local));
                }
            }
        }
    }

    bool ReadCentral(BufferedWindowReader& reader, quint64 at, CentralRecord& out)
    {
        unsigned char f[46];
        if (reader.ReadAt(at, f, sizeof f) < sizeof f)
            return false;
        out.recordOffset = at;
        // From here the fields lie two bytes later than in a local header, since a central record
        // has a second version field in front.
        out.flags = Le16(f + 8);
        out.method = Le16(f + 10);
        out.crc = Le32(f + 16);
        out.compressedSize = Le32(f + 20);
        out.uncompressedSize = Le32(f + 24);
        const quint16 nameLength = Le16(f + 28);
        out.extraLength = Le16(f + 30);
        out.localHeaderOffset = Le32(f + 42);
        out.rawName.resize(nameLength);
        if (nameLength == 0 || reader.ReadAt(at + 46, out.rawName.data(), nameLength) < nameLength)
            return false;
        QByteArray extra(out.extraLength, '\0');
        if (reader.ReadAt(at + 46 + nameLength, extra.data(), std::size_t(extra.size())) == std::size_t(extra.size()))
            ApplyZip64Extra(extra, { &out.uncompressedSize, &out.compressedSize, &out.localHeaderOffset });
        return true;
    }
}

ScanOutcome DeepScanFile(const ByteReader& file, std::stop_token stop, DeepScanResult& result)
{
    BufferedWindowReader reader(file, std::move(stop));
    quint64 pos = 0;
    while (!reader.CheckStop()) {
        const auto window = reader.FindWindow(pos, kLocalSignature, kCentralSignature, kEndSignature);
        if (!window)
            break;
        unsigned char sig[4];
        reader.ReadAt(*window, sig, 4);
        const quint32 kind = Le32(sig);
        // Tested only once another signature has turned up, so reaching a limit exactly at the
        // last record does not mark the result as capped here. The name budget can be overrun by
        // the one name that crosses it.
        if (result.locals.size() >= DeepScanResult::kMaxRecords || result.centrals.size() >= DeepScanResult::kMaxRecords
            || result.nameBytes >= DeepScanResult::kMaxNameBytes) {
            result.capped = true;
            break;
        }
        if (kind == kLocalSignature) {
            LocalHeaderCandidate local;
            if (ReadLocal(reader, *window, local)) {
                result.nameBytes += std::size_t(local.rawName.size());
                result.locals.push_back(std::move(local));
            }
        } else if (kind == kCentralSignature) {
            CentralRecord central;
            if (ReadCentral(reader, *window, central)) {
                result.nameBytes += std::size_t(central.rawName.size());
                result.centrals.push_back(std::move(central));
            }
        } else if (result.endRecords.size() < DeepScanResult::kMaxRecords) {
            result.endRecords.push_back(*window);
        }
        // One byte on, not past the header, so a signature inside this record's name or data is
        // found too. It also moves the search on when the record could not be read.
        pos = *window + 1;
    }
    if (!reader.StopRequested())
        FindDamagedLocals(file, reader, result);
    if (result.capped)
        qCDebug(lcRecovery) << "deep scan capped at" << DeepScanResult::kMaxRecords << "records";
    ScanOutcome outcome;
    // Read errors do not change `end`: a scan that met unreadable ranges still counts as complete,
    // and the fields below report them.
    outcome.end = reader.StopRequested() ? ScanEnd::Stopped : ScanEnd::Complete;
    outcome.systemError = file.ReadError();
    outcome.errorText = file.ReadErrorText();
    outcome.unreadable = file.UnreadableRanges();
    return outcome;
}

} // namespace recovery
