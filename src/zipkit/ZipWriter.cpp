#include "zipkit/ZipWriter.h"

#include "zipkit/ZipEntryLayout.h"

#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>
#include <zlib.h>

#include <vector>

namespace zipkit {

struct ZipArchiveHandle {
    zipFile zip = nullptr;
    bool writeFailed = false;
};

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
    zip_fileinfo MakeFileInfo(const QDateTime& modifiedLocal)
    {
        zip_fileinfo info {};
        info.dosDate = ZipEntryLayout::DosDateTime(modifiedLocal);
        return info;
    }
}

int AddFileToZip(ZipArchiveHandle* handle, const QString& entryName, const QString& sourcePath)
{
    if (!handle)
        return 0;
    const QByteArray name = ZipEntryLayout::NarrowName(entryName);
    if (name.isEmpty())
        return 0;
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;

    const QFileInfo info(sourcePath);
    const QDateTime modified = info.lastModified();
    const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
    const QByteArray localExtra = ZipEntryLayout::LocalTimestampField(ZipEntryLayout::UnixSeconds(modified),
        ZipEntryLayout::UnixSeconds(info.lastRead()), ZipEntryLayout::UnixSeconds(created));
    const QByteArray centralExtra = ZipEntryLayout::CentralTimestampField(ZipEntryLayout::UnixSeconds(modified));

    const bool stored = ZipEntryLayout::IsStoredName(entryName);
    const int method = stored ? 0 : Z_DEFLATED;
    const int level = stored ? 0 : ZipEntryLayout::kDeflateLevel;
    const int zip64 = source.size() >= 0xFFFFFFFFLL ? 1 : 0;
    const zip_fileinfo fileInfo = MakeFileInfo(modified.toLocalTime());

    if (zipOpenNewFileInZip4_64(handle->zip, name.constData(), &fileInfo, localExtra.constData(),
            uInt(localExtra.size()), centralExtra.constData(), uInt(centralExtra.size()), nullptr, method, level, 0,
            -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, ZipEntryLayout::kVersionMadeBy, 0, zip64)
        != ZIP_OK) {
        handle->writeFailed = true;
        return 0;
    }

    std::vector<char> buffer(256 * 1024);
    bool ok = true;
    for (;;) {
        const qint64 got = source.read(buffer.data(), qint64(buffer.size()));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (zipWriteInFileInZip(handle->zip, buffer.data(), unsigned(got)) != ZIP_OK) {
            ok = false;
            handle->writeFailed = true;
            break;
        }
    }
    if (zipCloseFileInZip(handle->zip) != ZIP_OK) {
        ok = false;
        handle->writeFailed = true;
    }
    return ok ? 1 : 0;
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
