#include "input/TextModeRestoredReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace recovery {

namespace {
    using Range = ByteReader::Range;

    constexpr quint64 kCheckpoint = 64 * 1024;
    constexpr std::size_t kChunk = 64 * 1024;
    // Past this many separate unreadable stretches the rest of the file counts as unreadable, so
    // the record stays small on a disk that is failing everywhere.
    constexpr std::size_t kMaxHoles = 65536;

    enum class Stretch { Kept, DroppedCr, Unreadable };

    // Reads up to `size` bytes at `pos`; returns how many came before the first unreadable one. An
    // original that reads unreadable bytes as zeros still notes them, so the notes cut the read.
    std::size_t ReadKnown(const ByteReader& original, quint64 pos, unsigned char* out, std::size_t size)
    {
        std::size_t got = original.ReadAt(pos, out, size);
        for (const Range& r : original.UnreadableRanges())
            if (r.begin < pos + got && r.end > pos)
                got = std::size_t(std::max(r.begin, pos) - pos);
        return got;
    }

    // Hands bytes[0, limit) to the sink as kept runs and dropped CRs. A CR is dropped when an LF
    // follows it within bytes[0, seen): the byte past `limit` may still tell about the CR before it.
    template <typename Sink>
    bool Classify(quint64 pos, const unsigned char* bytes, std::size_t limit, std::size_t seen, Sink& sink)
    {
        std::size_t run = 0;
        for (std::size_t i = 0; i < limit;) {
            const void* hit = std::memchr(bytes + i, '\r', limit - i);
            if (hit == nullptr)
                break;
            const std::size_t cr = std::size_t(static_cast<const unsigned char*>(hit) - bytes);
            if (cr + 1 < seen && bytes[cr + 1] == '\n') {
                if (cr > run && !sink(Stretch::Kept, pos + run, bytes + run, cr - run))
                    return false;
                if (!sink(Stretch::DroppedCr, pos + cr, nullptr, 1))
                    return false;
                run = cr + 1;
            }
            i = cr + 1;
        }
        return limit <= run || sink(Stretch::Kept, pos + run, bytes + run, limit - run);
    }

    // How many of the `got` bytes read before an unreadable one can be classified: a CR right
    // before it may have lost its LF, so it joins the unreadable bytes.
    std::size_t BeforeUnreadable(const unsigned char* bytes, std::size_t got)
    {
        return got > 0 && bytes[got - 1] == '\r' ? got - 1 : got;
    }

    // The first pass, from the start: finds the unreadable stretches, records them in `holes` and
    // hands them to the sink as well.
    template <typename Sink>
    void FirstWalk(
        const ByteReader& original, std::vector<unsigned char>& buffer, std::vector<Range>& holes, Sink&& sink)
    {
        const quint64 length = original.Length();
        unsigned char* bytes = buffer.data();
        quint64 pos = 0;
        while (pos < length) {
            const std::size_t want = std::size_t(std::min<quint64>(kChunk + 1, length - pos));
            const std::size_t got = ReadKnown(original, pos, bytes, want);
            if (got == want) {
                // Unless the file ends here, the last byte is read again next time: it only tells
                // whether the CR before it goes.
                const std::size_t limit = pos + got < length ? got - 1 : got;
                if (!Classify(pos, bytes, limit, got, sink))
                    return;
                pos += limit;
                continue;
            }
            const std::size_t limit = BeforeUnreadable(bytes, got);
            if (!Classify(pos, bytes, limit, limit, sink))
                return;
            // To the end of the sector the read failed in, where a disk may read again.
            const quint64 failed = pos + got;
            Range hole { pos + limit,
                std::min((failed / ByteReader::kSectorSize + 1) * ByteReader::kSectorSize, length) };
            if (holes.size() + 1 >= kMaxHoles)
                hole.end = length;
            if (!holes.empty() && holes.back().end == hole.begin)
                holes.back().end = hole.end;
            else
                holes.push_back(hole);
            if (!sink(Stretch::Unreadable, hole.begin, nullptr, hole.end - hole.begin))
                return;
            pos = hole.end;
        }
    }

    // A later walk from `from`, a checkpoint: it takes the unreadable stretches from the first
    // pass's record and never reads them again. A byte that read then but fails now ends it: the
    // bytes past it cannot be counted.
    template <typename Sink>
    void LaterWalk(const ByteReader& original, quint64 from, std::vector<unsigned char>& buffer,
        const std::vector<Range>& holes, Sink&& sink)
    {
        const quint64 length = original.Length();
        unsigned char* bytes = buffer.data();
        auto hole = std::upper_bound(
            holes.begin(), holes.end(), from, [](quint64 pos, const Range& r) { return pos < r.end; });
        quint64 pos = from;
        while (pos < length) {
            if (hole != holes.end() && hole->begin <= pos) {
                if (!sink(Stretch::Unreadable, pos, nullptr, hole->end - pos))
                    return;
                pos = hole->end;
                ++hole;
                continue;
            }
            const quint64 stop = hole != holes.end() ? hole->begin : length;
            const std::size_t want = std::size_t(std::min<quint64>(kChunk + 1, stop - pos));
            const std::size_t got = ReadKnown(original, pos, bytes, want);
            if (got == want) {
                // Before unreadable bytes or the end, no LF can follow the last byte.
                const std::size_t limit = pos + got < stop ? got - 1 : got;
                if (!Classify(pos, bytes, limit, got, sink))
                    return;
                pos += limit;
                continue;
            }
            const std::size_t limit = BeforeUnreadable(bytes, got);
            Classify(pos, bytes, limit, limit, sink);
            return;
        }
    }
}

TextModeRestoredReader::TextModeRestoredReader(const ByteReader& original)
    : TextModeRestoredReader(original, false)
{
}

TextModeRestoredReader::TextModeRestoredReader(const ByteReader& original, bool stopAtBareLineFeed)
    : m_original(original)
    , m_buffer(kChunk + 1)
{
    const quint64 length = original.Length();
    const std::size_t checkpoints = length == 0 ? 0 : std::size_t((length - 1) / kCheckpoint + 1);
    m_keptBefore.resize(checkpoints);
    std::size_t filled = 0;
    quint64 dropped = 0;
    const auto fillUpTo = [&](quint64 pos) {
        for (; filled < checkpoints && filled * kCheckpoint <= pos; ++filled)
            m_keptBefore[filled] = filled * kCheckpoint - dropped;
    };
    // An LF right after a dropped CR is its pair; one right after unreadable bytes may be too.
    bool lineFeedExcused = false;
    FirstWalk(
        original, m_buffer, m_holes, [&](Stretch kind, quint64 origin, const unsigned char* bytes, quint64 count) {
            switch (kind) {
            case Stretch::DroppedCr:
                fillUpTo(origin);
                ++dropped;
                lineFeedExcused = true;
                return true;
            case Stretch::Unreadable:
                lineFeedExcused = true;
                return true;
            case Stretch::Kept:
                break;
            }
            if (stopAtBareLineFeed) {
                const std::size_t from = lineFeedExcused && bytes[0] == '\n' ? 1 : 0;
                if (std::memchr(bytes + from, '\n', std::size_t(count) - from) != nullptr) {
                    m_bareLineFeed = true;
                    return false;
                }
            }
            lineFeedExcused = false;
            return true;
        });
    fillUpTo(length);
    m_dropped = dropped;
    m_length = length - dropped;
}

std::unique_ptr<TextModeRestoredReader> TextModeRestoredReader::IfNoBareLineFeed(const ByteReader& original)
{
    std::unique_ptr<TextModeRestoredReader> reader(new TextModeRestoredReader(original, true));
    if (reader->m_bareLineFeed)
        return nullptr;
    return reader;
}

int TextModeRestoredReader::FailureCode() const
{
    return m_original.ReadError() != 0 ? m_original.ReadError() : EIO;
}

std::size_t TextModeRestoredReader::ReadSome(quint64 offset, void* out, std::size_t size, int* error) const
{
    if (offset >= m_length || size == 0)
        return 0;
    const auto checkpoint = std::upper_bound(m_keptBefore.begin(), m_keptBefore.end(), offset) - 1;
    quint64 at = *checkpoint; // the restored offset of the next kept byte
    auto* dest = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    LaterWalk(m_original, quint64(checkpoint - m_keptBefore.begin()) * kCheckpoint, m_buffer, m_holes,
        [&](Stretch kind, quint64, const unsigned char* bytes, quint64 count) {
            if (kind == Stretch::DroppedCr)
                return true;
            const quint64 next = offset + done;
            if (at + count <= next) {
                at += count;
                return true;
            }
            if (kind == Stretch::Unreadable)
                return false;
            const std::size_t skip = std::size_t(next - at);
            const std::size_t n = std::size_t(std::min<quint64>(count - skip, size - done));
            std::memcpy(dest + done, bytes + skip, n);
            done += n;
            at += count;
            return done < size;
        });
    // Whatever stopped the read short, reads end at Length(), so it is a failure, never the end.
    if (done < size)
        *error = FailureCode();
    return done;
}

} // namespace recovery
