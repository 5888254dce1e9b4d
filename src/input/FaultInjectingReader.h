#pragma once

#include "input/ByteReader.h"

#include <vector>

namespace recovery {

// Wraps another reader and makes reads that touch chosen byte ranges fail with a chosen error
// code, the way a disk with bad sectors does: an attempt stops short at the first bad byte.
class FaultInjectingReader : public ByteReader {
public:
    explicit FaultInjectingReader(const ByteReader& inner)
        : m_inner(inner)
    {
    }

    // Bytes [offset, offset + length) cannot be read; reads reaching them fail with `error`.
    void FailRange(quint64 offset, quint64 length, int error);

    quint64 Length() const override { return m_inner.Length(); }

protected:
    std::size_t ReadSome(quint64 offset, void* out, std::size_t size, int* error) const override;

private:
    struct BadRange {
        quint64 begin;
        quint64 end;
        int error;
    };

    const ByteReader& m_inner;
    std::vector<BadRange> m_bad;
};

} // namespace recovery
