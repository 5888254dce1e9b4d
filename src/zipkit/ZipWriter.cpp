#include "zipkit/ZipWriter.h"

#include "zipkit/Crc32.h"
#include "zipkit/EntryDeflater.h"
#include "zipkit/NativeFile.h"
#include "zipkit/ZipEntryLayout.h"
#include "zipkit/ZipkitLog.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#ifdef OBRENTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace zipkit {

struct ZipArchiveHandle {
    zipFile zip = nullptr;
    NativeFile file; // written by minizip through the callbacks below
    Status failure; // the first write failure; the archive is broken from then on

    bool Broken() const { return !failure.IsOk(); }
    Status Fail()
    {
        if (!Broken()) {
            failure = Status::Error(Status::Kind::WriteFailed, file.Error());
            qCInfo(lcZipkit) << "archive write failed:" << failure.Text();
        }
        return failure;
    }
};

namespace {

    // minizip's file callbacks over the handle's NativeFile, so that a failed write keeps the
    // system's error number. `filename` is the QString given to CreateZipArchive.
    namespace io {
        voidpf ZCALLBACK Open(voidpf opaque, const void* filename, int mode)
        {
            auto* handle = static_cast<ZipArchiveHandle*>(opaque);
            if (!(mode & ZLIB_FILEFUNC_MODE_CREATE))
                return nullptr; // the kit only ever creates archives
            if (handle->file.IsOpen())
                return &handle->file; // adopted from the caller's descriptor
            const QString& path = *static_cast<const QString*>(filename);
            return handle->file.Open(path, NativeFile::Mode::Create) ? &handle->file : nullptr;
        }
        uLong ZCALLBACK Read(voidpf, voidpf stream, void* data, uLong size)
        {
            return uLong(static_cast<NativeFile*>(stream)->Read(data, size));
        }
        uLong ZCALLBACK Write(voidpf, voidpf stream, const void* data, uLong size)
        {
            return static_cast<NativeFile*>(stream)->Write(data, size) ? size : 0;
        }
        ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream)
        {
            const qint64 at = static_cast<NativeFile*>(stream)->Tell();
            return at < 0 ? ZPOS64_T(-1) : ZPOS64_T(at);
        }
        long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
        {
            const int whence = origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                : origin == ZLIB_FILEFUNC_SEEK_CUR              ? SEEK_CUR
                                                                : SEEK_SET;
            return static_cast<NativeFile*>(stream)->Seek(qint64(offset), whence) ? 0 : -1;
        }
        int ZCALLBACK Close(voidpf, voidpf stream)
        {
            return static_cast<NativeFile*>(stream)->Close() ? 0 : -1;
        }
        int ZCALLBACK TestError(voidpf, voidpf stream)
        {
            return static_cast<NativeFile*>(stream)->Error();
        }
    }

    constexpr std::size_t kCopyChunk = 256 * 1024;
    // Files up to this size are compressed whole on a worker thread; larger ones stream through
    // zlib on the writing thread, so memory never depends on a file's size.
    constexpr qint64 kWholeFileLimit = 8 * 1024 * 1024;
    // Bytes (input plus output) that the workers may hold ahead of the writer.
    constexpr qint64 kBytesAhead = 48 * 1024 * 1024;
    // Files the workers may hold ahead of the writer: tiny files would otherwise fill the bytes
    // ahead only after hundreds of thousands of them.
    constexpr std::size_t kFilesAhead = 1024;

    // Everything about an entry except its data.
    struct EntryHeader {
        QByteArray name;
        zip_fileinfo info {};
        QByteArray localExtra;
        QByteArray centralExtra;
        bool stored = false;
        int zip64 = 0;
    };

    Status MakeEntryHeader(const QString& entryName, const FileFacts& file, EntryHeader& header, bool forceStored)
    {
        if (entryName.isEmpty())
            return Status::Error(Status::Kind::InvalidArgument);
        header.name = ZipEntryLayout::NarrowName(entryName);
        if (header.name.isEmpty())
            return Status::Error(Status::Kind::NameTooLong);
        header.localExtra = ZipEntryLayout::LocalTimestampField(ZipEntryLayout::UnixSeconds(file.modified),
            ZipEntryLayout::UnixSeconds(file.accessed), ZipEntryLayout::UnixSeconds(file.created));
        header.centralExtra = ZipEntryLayout::CentralTimestampField(ZipEntryLayout::UnixSeconds(file.modified));
        header.info.dosDate = ZipEntryLayout::DosDateTime(file.modified.toLocalTime());
        header.stored = forceStored || ZipEntryLayout::IsStoredName(entryName);
        header.zip64 = file.size >= 0xFFFFFFFFLL ? 1 : 0;
        return Status::Ok();
    }

    // Starts an entry; with `raw` the data handed over is already in its final (stored or
    // deflated) form.
    bool OpenEntry(ZipArchiveHandle* handle, const EntryHeader& h, int raw)
    {
        const int method = h.stored ? 0 : Z_DEFLATED;
        const int level = h.stored ? 0 : ZipEntryLayout::kDeflateLevel;
        return zipOpenNewFileInZip4_64(handle->zip, h.name.constData(), &h.info, h.localExtra.constData(),
                   uInt(h.localExtra.size()), h.centralExtra.constData(), uInt(h.centralExtra.size()), nullptr, method,
                   level, raw, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, ZipEntryLayout::kVersionMadeBy, 0,
                   h.zip64)
            == ZIP_OK;
    }

    bool WriteData(ZipArchiveHandle* handle, const char* data, std::size_t size)
    {
        while (size > 0) {
            const unsigned piece = unsigned(std::min<std::size_t>(size, 1u << 30));
            if (zipWriteInFileInZip(handle->zip, data, piece) != ZIP_OK)
                return false;
            data += piece;
            size -= piece;
        }
        return true;
    }

    // A file compressed ahead of the writer.
    struct Prepared {
        enum State { Pending, Ready, Stream, Failed } state = Pending;
        Status failure; // why a Failed file cannot be added
        std::vector<char> data;
        quint32 crc = 0;
        quint64 size = 0;
        bool stored = false; // `data` is the file itself, written with method 0
        FileFacts facts; // size and times when it was opened
        qint64 held = 0; // bytes counted against kBytesAhead
    };

    // Reads a whole file of the size it had when opened; a file that shrinks or grows meanwhile
    // is SourceChanged.
    Status ReadWhole(NativeFile& file, qint64 size, std::vector<char>& out)
    {
        // One byte more than the size is asked for. A regular file gives fewer bytes than asked
        // only at its end, so a single read that stops at the size has met the end: the usual
        // case costs one system call. A shorter read goes on until the end (or the extra byte).
        out.resize(std::size_t(size) + 1);
        std::size_t got = file.ReadOnce(out.data(), out.size());
        if (got < out.size() - 1 && file.Error() == 0)
            got += file.Read(out.data() + got, out.size() - got);
        if (file.Error() != 0)
            return Status::Error(Status::Kind::Unreadable, file.Error());
        if (got != std::size_t(size))
            return Status::Error(Status::Kind::SourceChanged); // it shrank, or grew by the extra byte
        out.pop_back();
        return Status::Ok();
    }

    // Reads and compresses one file (a worker thread). The entry's header, with its local times,
    // is made by the writing thread: the C library's time-zone state is not for many threads.
    void Prepare(const ZipSource& source, Prepared& p, EntryDeflater& deflater)
    {
        const auto fail = [&p](Status why) {
            p.state = Prepared::Failed;
            p.failure = why;
        };
        NativeFile file;
        if (!file.Open(source.sourcePath, NativeFile::Mode::Read))
            return fail(Status::Error(Status::Kind::Unreadable, file.Error()));
        if (!file.Facts(p.facts))
            return fail(Status::Error(Status::Kind::Unreadable, file.Error()));
        const qint64 size = p.facts.size;
        if (size > kWholeFileLimit) {
            p.state = Prepared::Stream;
            return;
        }
        std::vector<char> content;
        const Status read = ReadWhole(file, size, content);
        if (!read.IsOk())
            return fail(read);
        p.size = content.size();
        p.crc = Crc32(content.data(), content.size());
        p.stored = source.stored || ZipEntryLayout::IsStoredName(source.entryName);
        if (!p.stored && !deflater.Deflate(content.data(), content.size(), p.data))
            return fail(Status::Error(Status::Kind::WriteFailed, ENOMEM));
        // Data that deflate cannot shrink (an encrypted part, a tiny mimetype) is stored: a reader
        // that takes equal sizes for a stored entry would otherwise copy the deflate bytes, and
        // an encrypted part must be stored for the office suite to decrypt it. An empty file stays
        // deflated, two bytes: the plain scan passes over an entry whose sizes are both 0.
        if (!p.stored && !content.empty() && p.data.size() >= content.size())
            p.stored = true;
        if (p.stored)
            p.data = std::move(content);
        p.state = Prepared::Ready;
    }

    Status WritePrepared(ZipArchiveHandle* handle, const ZipSource& source, const Prepared& p)
    {
        EntryHeader header;
        const Status made = MakeEntryHeader(source.entryName, p.facts, header, p.stored);
        if (!made.IsOk())
            return made;
        if (!OpenEntry(handle, header, 1))
            return handle->Fail();
        const bool written = WriteData(handle, p.data.data(), p.data.size());
        const bool closed = zipCloseFileInZipRaw64(handle->zip, ZPOS64_T(p.size), uLong(p.crc)) == ZIP_OK;
        // Each entry reaches the system before the next begins, so a failure is the entry's own.
        return written && closed && handle->file.Flush() ? Status::Ok() : handle->Fail();
    }

    // Adds a file by reading and compressing it in chunks on this thread.
    Status AddFileStreaming(ZipArchiveHandle* handle, const ZipSource& source)
    {
        NativeFile file;
        FileFacts facts;
        if (!file.Open(source.sourcePath, NativeFile::Mode::Read) || !file.Facts(facts))
            return Status::Error(Status::Kind::Unreadable, file.Error());
        EntryHeader header;
        const Status made = MakeEntryHeader(source.entryName, facts, header, source.stored);
        if (!made.IsOk())
            return made;
        // The first chunk is read before the entry starts, so a file that cannot be read at all
        // leaves nothing in the archive.
        std::vector<char> buffer(kCopyChunk);
        std::size_t got = file.Read(buffer.data(), buffer.size());
        if (file.Error() != 0)
            return Status::Error(Status::Kind::Unreadable, file.Error());
        if (!OpenEntry(handle, header, 0))
            return handle->Fail();
        bool written = true;
        while (got > 0 && (written = WriteData(handle, buffer.data(), got)))
            got = file.Read(buffer.data(), buffer.size());
        const bool closed = zipCloseFileInZip(handle->zip) == ZIP_OK;
        if (!written || !closed || !handle->file.Flush())
            return handle->Fail();
        // A later read error leaves an entry with what could be read; the caller leaves the file
        // out of a complete archive.
        if (file.Error() != 0)
            return Status::Error(Status::Kind::Unreadable, file.Error());
        return Status::Ok();
    }

    Status AddOne(ZipArchiveHandle* handle, const ZipSource& source)
    {
        if (!handle)
            return Status::Error(Status::Kind::InvalidArgument);
        if (handle->Broken())
            return Status::Error(Status::Kind::NotReached);
        return AddFileStreaming(handle, source);
    }

    void LogLeftOut(const ZipSource& source, const Status& result)
    {
        if (!result.IsOk() && result.GetKind() != Status::Kind::NotReached)
            qCInfo(lcZipkit) << "left out" << source.sourcePath << "as" << source.entryName << ":" << result.Text();
    }

} // namespace

namespace {
    Status Create(ZipArchiveHandle** handle, const QString& path, int descriptor)
    {
        if (!handle)
            return Status::Error(Status::Kind::InvalidArgument);
        *handle = nullptr;
        auto h = std::make_unique<ZipArchiveHandle>();
        if (descriptor >= 0 && !h->file.AdoptDuplicate(descriptor)) {
            const Status failed = Status::Error(Status::Kind::CannotCreate, h->file.Error());
            qCInfo(lcZipkit) << "cannot write into descriptor" << descriptor << ":" << failed.Text();
            return failed;
        }
        zlib_filefunc64_def files {};
        files.zopen64_file = io::Open;
        files.zread_file = io::Read;
        files.zwrite_file = io::Write;
        files.ztell64_file = io::Tell;
        files.zseek64_file = io::Seek;
        files.zclose_file = io::Close;
        files.zerror_file = io::TestError;
        files.opaque = h.get();
        h->zip = zipOpen2_64(&path, APPEND_STATUS_CREATE, nullptr, &files);
        if (!h->zip) {
            const Status failed = Status::Error(Status::Kind::CannotCreate, h->file.Error());
            qCInfo(lcZipkit) << "cannot create" << path << ":" << failed.Text();
            return failed;
        }
        *handle = h.release();
        return Status::Ok();
    }
} // namespace

Status CreateZipArchive(ZipArchiveHandle** handle, const QString& path)
{
    return Create(handle, path, -1);
}

Status CreateZipArchiveOn(ZipArchiveHandle** handle, int descriptor)
{
    if (descriptor < 0)
        return Status::Error(Status::Kind::InvalidArgument);
    return Create(handle, QStringLiteral("descriptor %1").arg(descriptor), descriptor);
}

Status AddFileToZip(ZipArchiveHandle* handle, const QString& entryName, const QString& sourcePath)
{
    const ZipSource source { entryName, sourcePath };
    const Status result = AddOne(handle, source);
    LogLeftOut(source, result);
    return result;
}

std::size_t AddFilesToZip(
    ZipArchiveHandle* handle, const NextSource& next, std::stop_token stop, const AddedFileSink& afterEach)
{
    if (!handle)
        return 0;

    // The files claimed but not yet written, from the one the writer needs next: a window, so
    // that what is held never grows with the number of files.
    struct Slot {
        ZipSource source;
        Prepared prepared;
    };
    std::deque<Slot> window;
    std::mutex mutex;
    // Each side is woken only when it sleeps: a wake-up is a system call, and there are two per
    // file otherwise.
    std::condition_variable ready; // the writer waits for the entry it needs next
    std::condition_variable room; // workers wait while too much is held ahead of the writer
    bool writerWaits = false;
    int workersWaiting = 0;
    bool exhausted = false; // `next` has no more, or nothing more may be taken
    bool draining = false; // kFilesAhead files are held: none is taken until half are written
    std::size_t nextToClaim = 0;
    std::size_t nextToWrite = 0;
    std::size_t windowStart = 0; // the index of the window's first file
    qint64 held = 0;

    auto worker = [&] {
        EntryDeflater deflater;
        for (;;) {
            std::size_t i;
            ZipSource source;
            {
                std::unique_lock lock(mutex);
                // The entry the writer needs next may always go; others wait while too much is held.
                const auto mayClaim
                    = [&] { return exhausted || nextToClaim == nextToWrite || (!draining && held < kBytesAhead); };
                if (!mayClaim()) {
                    ++workersWaiting;
                    room.wait(lock, mayClaim);
                    --workersWaiting;
                }
                if (exhausted)
                    return;
                if (!next(source)) {
                    exhausted = true;
                    const bool wake = writerWaits;
                    lock.unlock();
                    room.notify_all();
                    if (wake)
                        ready.notify_one();
                    return;
                }
                i = nextToClaim++;
                window.push_back({ source, {} });
                draining = nextToClaim - nextToWrite >= kFilesAhead;
            }
            Prepared p;
            Prepare(source, p, deflater);
            p.held = qint64(p.size + p.data.size());
            bool wake = false;
            {
                std::lock_guard lock(mutex);
                held += p.held;
                window[i - windowStart].prepared = std::move(p);
                wake = writerWaits && i == nextToWrite;
            }
            if (wake)
                ready.notify_one();
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    std::size_t written = 0;
    for (;; ++written) {
        if (stop.stop_requested() || handle->Broken()) {
            // The rest are not taken; workers finish the file in their hands and take no more.
            std::lock_guard lock(mutex);
            exhausted = true;
            break;
        }
        Slot slot;
        {
            std::unique_lock lock(mutex);
            writerWaits = true;
            const auto arrived = [&] {
                return (!window.empty() && window.front().prepared.state != Prepared::Pending)
                    || (exhausted && nextToClaim == written);
            };
            ready.wait(lock, arrived);
            writerWaits = false;
            if (window.empty())
                break; // every file handed over has been written
            slot = std::move(window.front());
            window.pop_front();
            ++windowStart;
        }
        const Prepared& p = slot.prepared;
        Status result;
        if (p.state == Prepared::Ready)
            result = WritePrepared(handle, slot.source, p);
        else if (p.state == Prepared::Stream)
            result = AddFileStreaming(handle, slot.source);
        else
            result = p.failure;
        LogLeftOut(slot.source, result);
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            held -= p.held;
            nextToWrite = written + 1;
            // A full window lets the workers go again only when half empty: waking them after every
            // tiny file costs more than compressing it.
            if (draining && nextToClaim - nextToWrite <= kFilesAhead / 2)
                draining = false;
            wake = workersWaiting > 0 && !draining;
        }
        if (wake)
            room.notify_all();
        if (afterEach)
            afterEach(written, result);
    }
    room.notify_all();
    for (auto& t : pool)
        t.join();
    return written;
}

std::vector<Status> AddFilesToZip(ZipArchiveHandle* handle, const std::vector<ZipSource>& sources, std::stop_token stop,
    const AddedFileSink& afterEach)
{
    const std::size_t n = sources.size();
    if (!handle)
        return std::vector<Status>(n, Status::Error(Status::Kind::InvalidArgument));
    std::vector<Status> results(n, Status::Error(Status::Kind::NotReached));
    std::size_t given = 0;
    AddFilesToZip(
        handle,
        [&](ZipSource& next) {
            if (given >= n)
                return false;
            next = sources[given++];
            return true;
        },
        stop,
        [&](std::size_t index, const Status& result) {
            results[index] = result;
            if (afterEach)
                afterEach(index, result);
        });
    return results;
}

Status CloseZipArchive(ZipArchiveHandle* handle)
{
    if (!handle)
        return Status::Error(Status::Kind::InvalidArgument);
    const std::unique_ptr<ZipArchiveHandle> owned(handle);
    // The central directory is written even after a failure, so that minizip frees its state.
    if (zipClose(owned->zip, nullptr) != ZIP_OK)
        owned->Fail();
    return owned->failure;
}

} // namespace zipkit
