#include "zipkit/RawInflate.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#ifdef OBRENTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace zipkit {

namespace {
    constexpr std::size_t kInputChunk = 256 * 1024;
    constexpr std::size_t kOutputChunk = 256 * 1024;
    // Entries up to this size may be inflated in one piece in memory, where libdeflate is faster
    // than zlib's streaming inflate; larger ones always stream through the fixed chunks.
    constexpr quint64 kWholeEntryLimit = 8 * 1024 * 1024;
}

struct InflateHandle {
    std::unique_ptr<QFile> file; // when opened by path
    RandomRead readAt;
    quint64 position = 0; // of the next stream byte
    quint64 available = 0; // bytes from there that belong to the stream

    // Reads the next stream bytes; returns how many (0 at the end or on a read error).
    std::size_t Read(void* out, std::size_t size)
    {
        const std::size_t got = readAt(position, out, std::size_t(std::min<quint64>(size, available)));
        position += got;
        available -= got;
        return got;
    }
};

int OpenRawInflate(InflateHandle** handle, const QString& path, quint64 offset, quint64 length)
{
    if (!handle)
        return 1;
    *handle = nullptr;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 1;
    const quint64 size = quint64(file->size());
    QFile* f = file.get();
    const RandomRead read = [f](quint64 at, void* out, std::size_t n) -> std::size_t {
        if (!f->seek(qint64(at)))
            return 0;
        const qint64 got = f->read(static_cast<char*>(out), qint64(n));
        return got > 0 ? std::size_t(got) : 0;
    };
    const int r = OpenRawInflate(handle, read, size, offset, length);
    if (r == 0)
        (*handle)->file = std::move(file);
    return r;
}

int OpenRawInflate(InflateHandle** handle, RandomRead read, quint64 size, quint64 offset, quint64 length)
{
    if (!handle || !read)
        return 1;
    auto h = std::make_unique<InflateHandle>();
    h->readAt = std::move(read);
    h->position = offset;
    h->available = offset > size ? 0 : std::min(length, size - offset);
    *handle = h.release();
    return 0;
}

namespace {

#ifdef OBRENTA_HAVE_LIBDEFLATE
    // Tries the whole entry in memory. Returns 0 on success, 1 when the caller must fall back to the
    // streaming path (which decides the final answer), with the file position restored.
    int InflateWholeWithLibdeflate(
        InflateHandle* h, quint64 compressedSize, quint64 uncompressedSize, const InflateSink& sink)
    {
        const quint64 inSize = std::min(compressedSize, h->available);
        const quint64 startPosition = h->position;
        const quint64 startAvailable = h->available;
        std::vector<char> in(inSize);
        const auto restore = [&] {
            h->position = startPosition;
            h->available = startAvailable;
        };
        if (h->Read(in.data(), std::size_t(inSize)) != inSize) {
            restore();
            return 1;
        }
        std::vector<char> out(std::max<quint64>(uncompressedSize, 1));
        std::size_t produced = 0;
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        const libdeflate_result r = d ? libdeflate_deflate_decompress(
                                        d, in.data(), in.size(), out.data(), std::size_t(uncompressedSize), &produced)
                                      : LIBDEFLATE_BAD_DATA;
        if (d)
            libdeflate_free_decompressor(d);
        if (r != LIBDEFLATE_SUCCESS || produced != uncompressedSize) {
            // A stream that goes on past the wanted size, or breaks after it, is still a success
            // for the streaming path; let it decide.
            restore();
            return 1;
        }
        return sink(out.data(), produced) ? 0 : 2;
    }
#endif

    int InflateStreaming(InflateHandle* h, quint64 compressedSize, quint64 uncompressedSize, const InflateSink& sink)
    {
        z_stream zs {};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            return 1;
        std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&zs, &inflateEnd);

        std::vector<unsigned char> in(
            std::size_t(std::min<quint64>(kInputChunk, std::max<quint64>(compressedSize, 1))));
        std::vector<unsigned char> out(std::size_t(std::min<quint64>(kOutputChunk, uncompressedSize)));
        quint64 inputLeft = std::min(compressedSize, h->available);
        quint64 produced = 0;

        while (produced < uncompressedSize) {
            if (zs.avail_in == 0 && inputLeft > 0) {
                const std::size_t got = h->Read(in.data(), std::size_t(std::min<quint64>(in.size(), inputLeft)));
                if (got == 0)
                    inputLeft = 0;
                else {
                    inputLeft -= got;
                    zs.next_in = in.data();
                    zs.avail_in = uInt(got);
                }
            }
            const bool inputExhausted = zs.avail_in == 0 && inputLeft == 0;
            zs.next_out = out.data();
            zs.avail_out = uInt(std::min<quint64>(out.size(), uncompressedSize - produced));
            const uInt before = zs.avail_out;
            const int ret = inflate(&zs, inputExhausted ? Z_FINISH : Z_NO_FLUSH);
            const uInt made = before - zs.avail_out;
            if (made > 0) {
                if (!sink(reinterpret_cast<const char*>(out.data()), made))
                    return 1;
                produced += made;
            }
            if (produced == uncompressedSize)
                break;
            if (ret == Z_STREAM_END)
                return 1; // the stream ended before the wanted size
            if (ret != Z_OK && ret != Z_BUF_ERROR)
                return 1; // corrupt data or no memory
            if (made == 0 && inputExhausted)
                return 1; // cut off: no input left and nothing more comes out
        }
        return 0;
    }

} // namespace

int InflateToSink(InflateHandle* handle, quint64 compressedSize, quint64 uncompressedSize, const InflateSink& sink)
{
    if (!handle)
        return 1;
    if (uncompressedSize == 0)
        return 0; // nothing is wanted, so nothing can fail
#ifdef OBRENTA_HAVE_LIBDEFLATE
    if (uncompressedSize <= kWholeEntryLimit && compressedSize <= kWholeEntryLimit) {
        const int r = InflateWholeWithLibdeflate(handle, compressedSize, uncompressedSize, sink);
        if (r != 1)
            return r == 0 ? 0 : 1;
    }
#endif
    return InflateStreaming(handle, compressedSize, uncompressedSize, sink);
}

int InflateToBuffer(
    InflateHandle* handle, char* buffer, quint32 bufferSize, quint32 compressedSize, quint32 uncompressedSize)
{
    if (!buffer && bufferSize > 0)
        return 1;
    if (bufferSize < uncompressedSize)
        return 1;
    std::size_t filled = 0;
    return InflateToSink(handle, compressedSize, uncompressedSize, [&](const char* data, std::size_t size) {
        std::copy(data, data + size, buffer + filled);
        filled += size;
        return true;
    });
}

void CloseInflate(InflateHandle* handle)
{
    delete handle;
}

} // namespace zipkit
