#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace recovery {

// Random access to the bytes of a damaged archive: a file, memory (fuzzing) or a reader that
// injects faults (tests). Reads never go past Length(): a read there is short, never filled from
// undefined memory. A read that fails (a bad sector) is retried sector by sector (512 bytes), as a
// disk-rescue tool does, so only the sectors that really cannot be read are lost; they are kept
// as unreadable ranges. What happens at such a sector depends on the reader's mode: the scan
// wants the file's length whatever it holds, so there unreadable bytes read as zeros; everywhere
// else a read ends short at the first unreadable byte, so unknown bytes never pass for data.
// Used by one thread at a time.
class ByteReader {
public:
    struct Range {
        quint64 begin;
        quint64 end; // one past the last byte
        bool operator==(const Range&) const = default;
    };
    static constexpr quint64 kSectorSize = 512;

    virtual ~ByteReader() = default;

    virtual quint64 Length() const = 0;

    // Copies up to `size` bytes from `offset` into `out`; returns how many were read.
    std::size_t ReadAt(quint64 offset, void* out, std::size_t size) const;

    // Unreadable bytes read as zeros (true) or end a read (false, the default).
    void SetZeroFillUnreadable(bool on) { m_zeroFill = on; }

    // The unreadable ranges met so far, in the order they were met, neighbours merged.
    const std::vector<Range>& UnreadableRanges() const { return m_unreadable; }
    // True when a range met so far overlaps [offset, offset + length).
    bool TouchesUnreadable(quint64 offset, quint64 length) const;

    // The system error code of the first read that failed other than at the end (0: none).
    int ReadError() const { return m_readError; }
    QString ReadErrorText() const;

protected:
    // One read attempt of up to `size` bytes (never past Length()); returns how many bytes were
    // read. Fewer than asked with `*error` set means the read failed there; fewer with no error
    // means the file ended.
    virtual std::size_t ReadSome(quint64 offset, void* out, std::size_t size, int* error) const = 0;

private:
    void NoteUnreadable(quint64 begin, quint64 end) const;

    bool m_zeroFill = false;
    mutable int m_readError = 0;
    mutable std::vector<Range> m_unreadable;
};

} // namespace recovery
