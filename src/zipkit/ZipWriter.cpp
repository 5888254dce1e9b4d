#include "zipkit/ZipWriter.h"

#include "zipkit/ZipEntryLayout.h"

#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifdef OBRENTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace zipkit {

struct ZipArchiveHandle {
    zipFile zip = nullptr;
    bool writeFailed = false;
};

namespace {

    constexpr std::size_t kCopyChunk = 256 * 1024;
    // Files up to this size are compressed whole on a worker thread; larger ones stream through
    // zlib on the writing thread, so memory never depends on a file's size.
    constexpr qint64 kWholeFileLimit = 8 * 1024 * 1024;
    // Bytes (input plus output) that the workers may hold ahead of the writer.
    constexpr qint64 kBytesAhead = 48 * 1024 * 1024;

    // Everything about an entry except its data.
    struct EntryHeader {
        QByteArray name;
        zip_fileinfo info {};
        QByteArray localExtra;
        QByteArray centralExtra;
        bool stored = false;
        int zip64 = 0;
    };

    bool MakeEntryHeader(const QString& entryName, const QFileInfo& file, EntryHeader& header, bool forceStored = false)
    {
        header.name = ZipEntryLayout::NarrowName(entryName);
        if (header.name.isEmpty())
            return false;
        const QDateTime modified = file.lastModified();
        const QDateTime created = file.birthTime().isValid() ? file.birthTime() : file.metadataChangeTime();
        header.localExtra = ZipEntryLayout::LocalTimestampField(ZipEntryLayout::UnixSeconds(modified),
            ZipEntryLayout::UnixSeconds(file.lastRead()), ZipEntryLayout::UnixSeconds(created));
        header.centralExtra = ZipEntryLayout::CentralTimestampField(ZipEntryLayout::UnixSeconds(modified));
        header.info.dosDate = ZipEntryLayout::DosDateTime(modified.toLocalTime());
        header.stored = forceStored || ZipEntryLayout::IsStoredName(entryName);
        header.zip64 = file.size() >= 0xFFFFFFFFLL ? 1 : 0;
        return true;
    }

    // Starts an entry; with `raw` the data handed over is already in its final (stored or
    // deflated) form.
    bool OpenEntry(ZipArchiveHandle* handle, const EntryHeader& h, int raw)
    {
        const int method = h.stored ? 0 : Z_DEFLATED;
        const int level = h.stored ? 0 : ZipEntryLayout::kDeflateLevel;
        const bool ok
            = zipOpenNewFileInZip4_64(handle->zip, h.name.constData(), &h.info, h.localExtra.constData(),
                  uInt(h.localExtra.size()), h.centralExtra.constData(), uInt(h.centralExtra.size()), nullptr, method,
                  level, raw, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, ZipEntryLayout::kVersionMadeBy, 0, h.zip64)
            == ZIP_OK;
        if (!ok)
            handle->writeFailed = true;
        return ok;
    }

    bool WriteData(ZipArchiveHandle* handle, const char* data, std::size_t size)
    {
        while (size > 0) {
            const unsigned piece = unsigned(std::min<std::size_t>(size, 1u << 30));
            if (zipWriteInFileInZip(handle->zip, data, piece) != ZIP_OK) {
                handle->writeFailed = true;
                return false;
            }
            data += piece;
            size -= piece;
        }
        return true;
    }

    // A file compressed ahead of the writer.
    struct Prepared {
        enum State { Pending, Ready, Stream, Failed } state = Pending;
        EntryHeader header;
        std::vector<char> data;
        quint32 crc = 0;
        quint64 size = 0;
        qint64 held = 0; // bytes counted against kBytesAhead
    };

    bool ReadWhole(const QString& path, qint64 size, std::vector<char>& out)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        out.resize(std::size_t(size));
        qint64 done = 0;
        while (done < size) {
            const qint64 n = f.read(out.data() + done, size - done);
            if (n <= 0)
                return false;
            done += n;
        }
        char extra;
        return f.read(&extra, 1) == 0; // the file did not grow meanwhile
    }

    // Deflates `in` the way the streaming path would store it: a raw deflate stream.
    class Deflater {
    public:
        Deflater()
        {
#ifdef OBRENTA_HAVE_LIBDEFLATE
            m_compressor = libdeflate_alloc_compressor(ZipEntryLayout::kDeflateLevel);
            m_sampler = libdeflate_alloc_compressor(1);
            m_storer = libdeflate_alloc_compressor(0);
#endif
        }
        ~Deflater()
        {
#ifdef OBRENTA_HAVE_LIBDEFLATE
            for (libdeflate_compressor* c : { m_compressor, m_sampler, m_storer })
                if (c)
                    libdeflate_free_compressor(c);
#endif
        }
        Deflater(const Deflater&) = delete;
        Deflater& operator=(const Deflater&) = delete;

        bool Deflate(const std::vector<char>& in, std::vector<char>& out)
        {
#ifdef OBRENTA_HAVE_LIBDEFLATE
            if (m_compressor) {
                out.resize(libdeflate_deflate_compress_bound(m_compressor, in.size()));
                const std::size_t n
                    = libdeflate_deflate_compress(m_compressor, in.data(), in.size(), out.data(), out.size());
                if (n == 0)
                    return false;
                out.resize(n);
                return true;
            }
#endif
            z_stream zs {};
            if (deflateInit2(&zs, ZipEntryLayout::kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                return false;
            out.resize(deflateBound(&zs, uLong(in.size())));
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            zs.avail_in = uInt(in.size());
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            const int r = deflate(&zs, Z_FINISH);
            out.resize(zs.total_out);
            deflateEnd(&zs);
            return r == Z_STREAM_END;
        }

    private:
#ifdef OBRENTA_HAVE_LIBDEFLATE
        // Samples of 16 KiB (start, middle and end; the whole of a smaller file) that a fast pass
        // cannot shrink by 3 %.
        bool Incompressible(const std::vector<char>& in)
        {
            constexpr std::size_t kSample = 16 * 1024;
            if (!m_sampler || in.size() < 1024)
                return false;
            const std::size_t sample = std::min(kSample, in.size());
            std::vector<char> scratch(libdeflate_deflate_compress_bound(m_sampler, sample));
            std::vector<std::size_t> starts { 0 };
            if (in.size() >= 4 * kSample)
                starts = { 0, (in.size() - kSample) / 2, in.size() - kSample };
            std::size_t packed = 0;
            for (const std::size_t at : starts) {
                const std::size_t n
                    = libdeflate_deflate_compress(m_sampler, in.data() + at, sample, scratch.data(), scratch.size());
                packed += n == 0 ? sample : n;
            }
            return packed * 100 >= starts.size() * sample * 97;
        }

        libdeflate_compressor* m_compressor = nullptr;
        libdeflate_compressor* m_sampler = nullptr;
        libdeflate_compressor* m_storer = nullptr;
#endif
    };

    quint32 Crc(const std::vector<char>& data)
    {
#ifdef OBRENTA_HAVE_LIBDEFLATE
        return libdeflate_crc32(0, data.data(), data.size());
#else
        uLong crc = crc32(0, nullptr, 0);
        std::size_t done = 0;
        while (done < data.size()) {
            const uInt piece = uInt(std::min<std::size_t>(data.size() - done, 1u << 30));
            crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), piece);
            done += piece;
        }
        return quint32(crc);
#endif
    }

    // Reads and compresses one file (a worker thread). The entry's header, with its local times,
    // is made by the writing thread: the C library's time-zone state is not for many threads.
    void Prepare(const ZipSource& source, Prepared& p, Deflater& deflater)
    {
        const QFileInfo file(source.sourcePath);
        if (!file.isFile()) {
            p.state = Prepared::Failed;
            return;
        }
        if (file.size() > kWholeFileLimit) {
            p.state = Prepared::Stream;
            return;
        }
        std::vector<char> content;
        if (!ReadWhole(source.sourcePath, file.size(), content)) {
            p.state = Prepared::Failed;
            return;
        }
        p.size = content.size();
        p.crc = Crc(content);
        if (source.stored || ZipEntryLayout::IsStoredName(source.entryName)) {
            p.data = std::move(content);
        } else if (!deflater.Deflate(content, p.data)) {
            p.state = Prepared::Failed;
            return;
        }
        p.state = Prepared::Ready;
    }

    int WritePrepared(ZipArchiveHandle* handle, const ZipSource& source, Prepared& p)
    {
        if (!MakeEntryHeader(source.entryName, QFileInfo(source.sourcePath), p.header, source.stored))
            return 0;
        if (!OpenEntry(handle, p.header, 1))
            return 0;
        const bool written = WriteData(handle, p.data.data(), p.data.size());
        if (zipCloseFileInZipRaw64(handle->zip, ZPOS64_T(p.size), uLong(p.crc)) != ZIP_OK) {
            handle->writeFailed = true;
            return 0;
        }
        return written ? 1 : 0;
    }

} // namespace

ZipArchiveHandle* CreateZipArchive(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    zipFile zip = zipOpen64(native.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return nullptr;
    auto* handle = new ZipArchiveHandle;
    handle->zip = zip;
    return handle;
}

namespace {
    int AddFileStreaming(
        ZipArchiveHandle* handle, const QString& entryName, const QString& sourcePath, bool forceStored);
}

int AddFileToZip(ZipArchiveHandle* handle, const QString& entryName, const QString& sourcePath)
{
    return AddFileStreaming(handle, entryName, sourcePath, false);
}

namespace {
    int AddFileStreaming(
        ZipArchiveHandle* handle, const QString& entryName, const QString& sourcePath, bool forceStored)
    {
        if (!handle)
            return 0;
        EntryHeader header;
        const QFileInfo file(sourcePath);
        if (!MakeEntryHeader(entryName, file, header, forceStored))
            return 0;
        QFile source(sourcePath);
        if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return 0;
        if (!OpenEntry(handle, header, 0))
            return 0;
        std::vector<char> buffer(kCopyChunk);
        bool ok = true;
        for (;;) {
            const qint64 got = source.read(buffer.data(), qint64(buffer.size()));
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            if (!WriteData(handle, buffer.data(), std::size_t(got))) {
                ok = false;
                break;
            }
        }
        if (zipCloseFileInZip(handle->zip) != ZIP_OK) {
            ok = false;
            handle->writeFailed = true;
        }
        return ok ? 1 : 0;
    }
}

int AddFilesToZip(ZipArchiveHandle* handle, const std::vector<ZipSource>& sources, std::vector<int>* results)
{
    const std::size_t n = sources.size();
    if (results)
        results->assign(n, 0);
    if (!handle || n == 0)
        return handle ? 1 : 0;

    std::vector<Prepared> prepared(n);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextToClaim = 0;
    std::size_t nextToWrite = 0;
    qint64 held = 0;

    auto worker = [&] {
        Deflater deflater;
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(mutex);
                // The entry the writer needs next may always go; others wait while too much is held.
                changed.wait(
                    lock, [&] { return nextToClaim >= n || held < kBytesAhead || nextToClaim == nextToWrite; });
                if (nextToClaim >= n)
                    return;
                i = nextToClaim++;
            }
            Prepared p;
            Prepare(sources[i], p, deflater);
            p.held = qint64(p.size + p.data.size());
            {
                std::lock_guard lock(mutex);
                held += p.held;
                prepared[i] = std::move(p);
            }
            changed.notify_all();
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    bool all = true;
    for (std::size_t i = 0; i < n; ++i) {
        Prepared p;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return prepared[i].state != Prepared::Pending; });
            p = std::move(prepared[i]);
        }
        int r = 0;
        if (p.state == Prepared::Ready)
            r = WritePrepared(handle, sources[i], p);
        else if (p.state == Prepared::Stream)
            r = AddFileStreaming(handle, sources[i].entryName, sources[i].sourcePath, sources[i].stored);
        if (results)
            (*results)[i] = r;
        all = all && r == 1;
        {
            std::lock_guard lock(mutex);
            held -= p.held;
            nextToWrite = i + 1;
        }
        changed.notify_all();
    }
    for (auto& t : pool)
        t.join();
    return all ? 1 : 0;
}

int CloseZipArchive(ZipArchiveHandle* handle)
{
    if (!handle)
        return 0;
    const bool closed = zipClose(handle->zip, nullptr) == ZIP_OK;
    const bool ok = closed && !handle->writeFailed;
    delete handle;
    return ok ? 1 : 0;
}

} // namespace zipkit
