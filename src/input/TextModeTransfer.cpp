#include "input/TextModeTransfer.h"

#include "zipkit/LittleEndian.h"

#include <optional>
#include <vector>

namespace recovery {

namespace {
    using zipkit::Le16;
    using zipkit::Le32;

    // Bytes a tool may have put in front of the archive.
    constexpr std::size_t kMaxLead = 1024;
    constexpr std::size_t kLocalHeaderSize = 30;
    // Entries followed from the first: a few show a shift as well as many do.
    constexpr int kMaxEntries = 64;
    constexpr std::size_t kEndRecordSize = 22;
    // The end record and the longest comment it can have.
    constexpr quint64 kEndSearch = kEndRecordSize + 0xFFFF;
    // A size or offset kept in a ZIP64 record instead.
    constexpr quint32 kZip64 = 0xFFFFFFFF;

    bool IsSignature(const unsigned char* p, unsigned char third, unsigned char fourth)
    {
        return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
    }

    // All `size` bytes at `offset`. A reader that reads unreadable bytes as zeros will do as well:
    // every check below needs a signature, and zeros never make one.
    bool ReadExactly(const ByteReader& view, quint64 offset, unsigned char* out, std::size_t size)
    {
        return view.ReadAt(offset, out, size) == size;
    }

    std::optional<quint64> FirstLocalHeader(const ByteReader& view)
    {
        unsigned char lead[kMaxLead + 3];
        const std::size_t got = view.ReadAt(0, lead, sizeof lead);
        for (std::size_t i = 0; i + 4 <= got; ++i)
            if (IsSignature(lead + i, 3, 4))
                return i;
        return std::nullopt;
    }

    // How many entries in a row, from the first local header on, end where a record begins, as
    // long as their headers say.
    int EntriesLiningUp(const ByteReader& view, quint64 header)
    {
        int count = 0;
        for (quint64 at = header; count < kMaxEntries; ++count) {
            unsigned char h[kLocalHeaderSize];
            if (!ReadExactly(view, at, h, sizeof h))
                break;
            const quint16 flags = Le16(h + 6);
            const quint16 method = Le16(h + 8);
            const quint32 compressed = Le32(h + 18);
            // With a data descriptor the size comes after the data; a ZIP64 size is kept elsewhere;
            // only a stored entry can be empty, so a zero says nothing about any other.
            if ((flags & 8) != 0 || compressed == kZip64 || (compressed == 0 && method != 0))
                break;
            const quint64 next = at + kLocalHeaderSize + Le16(h + 26) + Le16(h + 28) + compressed;
            unsigned char sig[4];
            if (next + sizeof sig > view.Length() || !ReadExactly(view, next, sig, sizeof sig))
                break;
            if (IsSignature(sig, 1, 2) || IsSignature(sig, 7, 8))
                return count + 1;
            if (!IsSignature(sig, 3, 4))
                break;
            at = next;
        }
        return count;
    }

    // Whether the last end record's central directory, by its offset and size, ends where the
    // record begins; offsets may count from the first local header when something came before it.
    bool EndRecordLinesUp(const ByteReader& view, quint64 header)
    {
        const quint64 length = view.Length();
        if (length < kEndRecordSize)
            return false;
        const quint64 from = length > kEndSearch ? length - kEndSearch : 0;
        std::vector<unsigned char> tail(std::size_t(length - from));
        if (!ReadExactly(view, from, tail.data(), tail.size()))
            return false;
        for (std::size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
            const unsigned char* record = tail.data() + i;
            if (!IsSignature(record, 5, 6))
                continue;
            const quint32 size = Le32(record + 12);
            const quint32 offset = Le32(record + 16);
            if (size == kZip64 || offset == kZip64)
                return false;
            const quint64 end = quint64(offset) + size;
            const quint64 at = from + i;
            return end == at || end + header == at;
        }
        return false;
    }
}

std::unique_ptr<TextModeRestoredReader> RestoreTextModeTransfer(const ByteReader& file)
{
    const std::optional<quint64> header = FirstLocalHeader(file);
    if (!header)
        return nullptr;
    std::unique_ptr<TextModeRestoredReader> restored = TextModeRestoredReader::IfNoBareLineFeed(file);
    if (!restored || restored->DroppedCarriageReturns() == 0)
        return nullptr;
    // The restored header is the same one, nearer the start by the CRs dropped before it.
    const std::optional<quint64> restoredHeader = FirstLocalHeader(*restored);
    if (!restoredHeader)
        return nullptr;
    // Each way of lining up speaks for whichever reading it works in. Restoring needs one for it
    // and none against it: an archive that lines up as it is stays as it is.
    const int entries = EntriesLiningUp(file, *header);
    const int restoredEntries = EntriesLiningUp(*restored, *restoredHeader);
    const bool endFits = EndRecordLinesUp(file, *header);
    const bool restoredEndFits = EndRecordLinesUp(*restored, *restoredHeader);
    const bool forRestoring = restoredEntries > entries || (restoredEndFits && !endFits);
    const bool against = entries > restoredEntries || (endFits && !restoredEndFits);
    if (!forRestoring || against)
        return nullptr;
    return restored;
}

bool LooksLikeTextModeTransfer(const ByteReader& file)
{
    return RestoreTextModeTransfer(file) != nullptr;
}

} // namespace recovery
