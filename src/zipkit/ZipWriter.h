#pragma once

#include <QString>

#include <vector>

namespace zipkit {

// Writing side of the kit: a new ZIP archive with entries in the layout of ZipEntryLayout (deflate
// level 8 or stored, DOS time plus the extended timestamp, no data descriptors). A handle belongs
// to one thread. Every operation accepts a null handle and then does nothing.
struct ZipArchiveHandle;

// Creates (replacing) the archive file. Returns null when it cannot be created.
ZipArchiveHandle* CreateZipArchive(const QString& path);

// Appends one entry named `entryName` (relative, "\\" or "/" separators) with the content of the
// file `sourcePath`. Returns 1 when the entry was written whole, 0 when the file was skipped (name
// too long, file unreadable) or a write failed; the archive stays usable either way.
int AddFileToZip(ZipArchiveHandle* handle, const QString& entryName, const QString& sourcePath);

// One file to add: its entry name and where its content lies.
struct ZipSource {
    QString entryName;
    QString sourcePath;
    bool stored = false; // stored whatever its name (a package's mimetype)
};

// Appends the files in the given order, with the same layout as AddFileToZip, compressing them
// on all cores ahead of the writer; memory stays bounded whatever the files' sizes. `results`
// receives each file's AddFileToZip result. Returns 1 when every file was added, else 0.
int AddFilesToZip(ZipArchiveHandle* handle, const std::vector<ZipSource>& sources, std::vector<int>* results = nullptr);

// Writes the central directory and the end record, closes the file and frees the handle.
// Returns 1 when the archive was closed without a write error, else 0.
int CloseZipArchive(ZipArchiveHandle* handle);

} // namespace zipkit
