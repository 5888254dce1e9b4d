#pragma once

#include "zipkit/Status.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <limits>

namespace zipkit {

// Reading side of the kit: a bare deflate stream (no zlib or gzip wrapper) inflated from a file.
// The stream may start anywhere in the file, so an entry can be inflated straight from the damaged
// archive without copying its bytes to a temporary file first. A handle belongs to one thread.
struct InflateHandle;

// Opens `path` read-only and positions at `offset`; at most `length` bytes from there belong to the
// stream. Fills *handle on success; Unreadable with the system's error when the file cannot be opened.
Status OpenRawInflate(InflateHandle** handle, const QString& path, quint64 offset = 0,
    quint64 length = std::numeric_limits<quint64>::max());

// Reads up to `size` bytes at `offset` of some input into `out`; returns how many were read, fewer
// only at its end or on a read error (then `*error` gets the system error code).
using RandomRead = std::function<std::size_t(quint64 offset, void* out, std::size_t size, int* error)>;

// The same over any input of `size` bytes read through `read`, which must outlive the handle.
Status OpenRawInflate(InflateHandle** handle, RandomRead read, quint64 size, quint64 offset = 0,
    quint64 length = std::numeric_limits<quint64>::max());

// Receives inflated bytes in order; returning false abandons the inflate (it then fails).
using InflateSink = std::function<bool(const char* data, std::size_t size)>;

// Inflates until exactly `uncompressedSize` bytes have been produced, reading at most
// `compressedSize` bytes of input, and hands them to `sink` in bounded pieces: memory use does not
// depend on the sizes. Ok only when exactly that many bytes were produced without an error before
// them; otherwise Truncated (the stream or the input ends early), CorruptData, SinkRefused,
// Unreadable (a read error, with the system's error) or InvalidArgument (no handle).
Status InflateToSink(InflateHandle* handle, quint64 compressedSize, quint64 uncompressedSize, const InflateSink& sink);

// The same contract with a caller-owned buffer of `bufferSize` bytes (the entry's uncompressed size);
// a buffer smaller than `uncompressedSize` is InvalidArgument.
Status InflateToBuffer(
    InflateHandle* handle, char* buffer, quint32 bufferSize, quint32 compressedSize, quint32 uncompressedSize);

// A whole bare deflate stream held in memory, inflated in one call (libdeflate, several times the
// speed of zlib's streaming): true only when the stream ends within the `inSize` bytes after
// exactly `outSize` bytes of output, and then `*consumed` (when given) gets the input bytes it
// took. False for anything else, and always where the build has no libdeflate: the caller then
// streams, which decides what a cut or damaged stream still gives.
bool InflateWholeStream(const void* in, std::size_t inSize, void* out, std::size_t outSize, std::size_t* consumed);

// Releases the inflate state and closes the file, so it can be deleted at once. Null is allowed.
void CloseInflate(InflateHandle* handle);

} // namespace zipkit
