#pragma once

#include "input/ByteReader.h"

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <vector>

namespace recovery {

// A file that went through a text-mode transfer had every LF written as CR LF. This reader shows
// another reader's bytes with every CR LF read as a lone LF, which gives the file back as it was.
// One pass over the original when the reader is made counts the CRs it drops before every 64 KiB
// of the original; a read starts at the checkpoint before it and converts on the fly, so memory
// stays small whatever the file's size. Unreadable bytes of the original (reported by a short read,
// or noted as unreadable when it reads them as zeros) stay unreadable here: a read that reaches
// them fails, and ByteReader's sector logic reads around them as for any other reader. A CR just
// before an unreadable byte is unreadable too, since whether its LF followed is unknown.
// The original must outlive the reader. Used by one thread at a time, as the original is.
class TextModeRestoredReader : public ByteReader {
public:
    explicit TextModeRestoredReader(const ByteReader& original);

    // The same pass, given up at the first LF without a CR before it, since no text-mode transfer
    // leaves one: nullptr then, having read no further. An LF right after unreadable bytes proves
    // nothing and does not count.
    static std::unique_ptr<TextModeRestoredReader> IfNoBareLineFeed(const ByteReader& original);

    quint64 Length() const override { return m_length; }
    // How many CRs the restored bytes leave out.
    quint64 DroppedCarriageReturns() const { return m_dropped; }

protected:
    std::size_t ReadSome(quint64 offset, void* out, std::size_t size, int* error) const override;

private:
    TextModeRestoredReader(const ByteReader& original, bool stopAtBareLineFeed);
    int FailureCode() const;

    const ByteReader& m_original;
    quint64 m_length = 0;
    quint64 m_dropped = 0;
    bool m_bareLineFeed = false;
    // Restored offset of the first byte kept at or after each checkpoint of the original.
    std::vector<quint64> m_keptBefore;
    // The original's unreadable stretches as the first pass met them, in order. They count as
    // kept bytes, and later reads skip them without asking the original again, so every read
    // agrees with the checkpoints.
    std::vector<Range> m_holes;
    mutable std::vector<unsigned char> m_buffer;
};

} // namespace recovery
