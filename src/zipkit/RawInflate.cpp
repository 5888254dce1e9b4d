#include "zipkit/RawInflate.h"

#include "zipkit/NativeFile.h"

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
    std::unique_ptr<NativeFile> file; // when opened by path
    RandomRead readAt;
    quint64 position = 0; // of the next stream byte
    quint64 available = 0; // bytes from there that belong to the stream
    int error = 0; // the system error of a failed read

    // Reads the next stream bytes; fewer at the end of the stream or on a read error.
    std::size_t Read(void* out, std::size_t size)
    {
        const std::size_t got = readAt(position, out, std::size_t(std::min<quint64>(size, available)), &error);
        position += got;
        available -= got;
        return got;
    }
};

Status OpenRawInflate(InflateHandle** handle, const QString& path, quint64 offset, quint64 length)
{
    if (!handle)
        return Status::Error(Status::Kind::InvalidArgument);
    *handle = nullptr;
    auto file = std::make_unique<NativeFile>();
    if (!file->Open(path, NativeFile::Mode::Read))
        return Status::Error(Status::Kind::Unreadable, file->Error());
    const qint64 size = file->Size();
    if (size < 0)
        return Status::Error(Status::Kind::Unreadable, file->Error());
    NativeFile* f = file.get();
    const RandomRead read = [f](quint64 at, void* out, std::size_t n, int* error) -> std::size_t {
        if (!f->Seek(qint64(at), SEEK_SET)) {
            *error = f->Error();
            return 0;
        }
        const std::size_t got = f->Read(out, n);
        if (f->Error() != 0)
            *error = f->Error();
        return got;
    };
    const Status opened = OpenRawInflate(handle, read, quint64(size), offset, length);
    if (opened.IsOk())
        (*handle)->file = std::move(file);
    return opened;
}

Status OpenRawInflate(InflateHandle** handle, RandomRead read, quint64 size, quint64 offset, quint64 length)
{
    if (!handle || !read)
        return Status::Error(Status::Kind::InvalidArgument);
    auto h = std::make_unique<InflateHandle>();
    h->readAt = std::move(read);
    h->position = offset;
    // An offset past the end leaves an empty stream, which fails at the first inflate.
    h->available = offset > size ? 0 : std::min(length, size - offset);
    *handle = h.release();
    return Status::Ok();
}

namespace {

    // Deflate cannot expand data by more than about 1032 to 1: a claim beyond that cannot come
    // true, so it never decides an allocation.
    constexpr quint64 kMaxDeflateRatio = 1032;

    Status ReadError(const InflateHandle* h)
    {
        return Status::Error(Status::Kind::Unreadable, h->error);
    }

#ifdef OBRENTA_HAVE_LIBDEFLATE
    // Tries the whole entry in memory. Returns Ok, SinkRefused, or NotReached when the streaming
    // path must decide instead (the file position is then back at the stream's start).
    Status InflateWholeWithLibdeflate(
        InflateHandle* h, quint64 compressedSize, quint64 uncompressedSize, const InflateSink& sink)
    {
        const quint64 inSize = std::min(compressedSize, h->available);
        if (uncompressedSize > kMaxDeflateRatio * inSize + 64)
            return Status::Error(Status::Kind::NotReached);
        const quint64 startPosition = h->position;
        const quint64 startAvailable = h->available;
        const auto rewind = [&] {
            h->position = startPosition;
            h->available = startAvailable;
            h->error = 0;
            return Status::Error(Status::Kind::NotReached);
        };
        std::unique_ptr<char[]> in(new char[std::max<quint64>(inSize, 1)]); // no need to zero it
        if (h->Read(in.get(), std::size_t(inSize)) != inSize)
            return rewind();
        std::unique_ptr<char[]> out(new char[std::max<quint64>(uncompressedSize, 1)]);
        // A stream that goes on past the wanted size, or breaks after it, is still a success for
        // the streaming path; let it decide.
        if (!InflateWholeStream(in.get(), std::size_t(inSize), out.get(), std::size_t(uncompressedSize), nullptr))
            return rewind();
        return sink(out.get(), std::size_t(uncompressedSize)) ? Status::Ok() : Status::Error(Status::Kind::SinkRefused);
    }
#endif

    Status InflateStreaming(InflateHandle* h, quint64 compressedSize, quint64 uncompressedSize, const InflateSink& sink)
    {
        z_stream zs {};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            return Status::Error(Status::Kind::CorruptData);
        std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&zs, &inflateEnd);

        std::vector<unsigned char> in(
            std::size_t(std::min<quint64>(kInputChunk, std::max<quint64>(compressedSize, 1))));
        std::vector<unsigned char> out(std::size_t(std::min<quint64>(kOutputChunk, uncompressedSize)));
        quint64 inputLeft = std::min(compressedSize, h->available);
        quint64 produced = 0;

        while (produced < uncompressedSize) {
            if (zs.avail_in == 0 && inputLeft > 0) {
                const std::size_t got = h->Read(in.data(), std::size_t(std::min<quint64>(in.size(), inputLeft)));
                if (h->error != 0)
                    return ReadError(h);
                if (got == 0)
                    inputLeft = 0; // the file is shorter than when it was opened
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
                    return Status::Error(Status::Kind::SinkRefused);
                produced += made;
            }
            if (produced == uncompressedSize)
                break;
            if (ret == Z_STREAM_END)
                return Status::Error(Status::Kind::Truncated); // the stream ended before the wanted size
            if (ret != Z_OK && ret != Z_BUF_ERROR)
                return Status::Error(Status::Kind::CorruptData); // or no memory, which zlib cannot tell apart here
            if (made == 0 && inputExhausted)
                return Status::Error(Status::Kind::Truncated); // no input left and nothing more comes out
        }
        return Status::Ok();
    }

} // namespace

bool InflateWholeStream(const void* in, std::size_t inSize, void* out, std::size_t outSize, std::size_t* consumed)
{
#ifdef OBRENTA_HAVE_LIBDEFLATE
    // One decompressor per thread, kept for the next stream.
    thread_local const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    std::size_t used = 0;
    std::size_t made = 0;
    if (!decompressor
        || libdeflate_deflate_decompress_ex(decompressor.get(), in, inSize, out, outSize, &used, &made)
            != LIBDEFLATE_SUCCESS
        || made != outSize)
        return false;
    if (consumed)
        *consumed = used;
    return true;
#else
    Q_UNUSED(in);
    Q_UNUSED(inSize);
    Q_UNUSED(out);
    Q_UNUSED(outSize);
    Q_UNUSED(consumed);
    return false;
#endif
}

Status InflateToSink(InflateHandle* handle, quint64 compressedSize, quint64 uncompressedSize, const InflateSink& sink)
{
    if (!handle)
        return Status::Error(Status::Kind::InvalidArgument);
    if (uncompressedSize == 0)
        return Status::Ok(); // nothing is wanted, so nothing can fail
#ifdef OBRENTA_HAVE_LIBDEFLATE
    if (uncompressedSize <= kWholeEntryLimit && compressedSize <= kWholeEntryLimit) {
        const Status whole = InflateWholeWithLibdeflate(handle, compressedSize, uncompressedSize, sink);
        if (whole.GetKind() != Status::Kind::NotReached)
            return whole;
    }
#endif
    return InflateStreaming(handle, compressedSize, uncompressedSize, sink);
}

Status InflateToBuffer(
    InflateHandle* handle, char* buffer, quint32 bufferSize, quint32 compressedSize, quint32 uncompressedSize)
{
    if ((!buffer && bufferSize > 0) || bufferSize < uncompressedSize)
        return Status::Error(Status::Kind::InvalidArgument);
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
