#pragma once

#include "zipkit/Status.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <stop_token>
#include <vector>

namespace zipkit {

// Writing side of the kit: a new ZIP archive with entries in the layout of ZipEntryLayout (deflate
// level 8 or stored, DOS time plus the extended timestamp, no data descriptors). A handle belongs
// to one thread. Once a write has failed the archive is broken: later additions are NotReached
// and closing reports the failure.
struct ZipArchiveHandle;

// Creates (replacing) the archive file and fills *handle; CannotCreate with the system's error
// when the file cannot be created.
Status CreateZipArchive(ZipArchiveHandle** handle, const QString& path);
// The same into a file the caller has opened, empty and writable (an unnamed temporary that only
// the caller can put in place). The kit writes through a duplicate of `descriptor` and closes that
// in CloseZipArchive(); the caller's descriptor stays open.
Status CreateZipArchiveOn(ZipArchiveHandle** handle, int descriptor);

// Appends one entry named `entryName` (relative, "\\" or "/" separators) with the content of the
// file `sourcePath`. A file that cannot be added (NameTooLong, Unreadable, SourceChanged) leaves
// the archive usable, though a read error part-way through a large file leaves an entry with what
// could be read; WriteFailed (with the system's error) breaks the archive.
Status AddFileToZip(ZipArchiveHandle* handle, const QString& entryName, const QString& sourcePath);

// One file to add: its entry name and where its content lies.
struct ZipSource {
    QString entryName;
    QString sourcePath;
    bool stored = false; // stored whatever its name (a package's mimetype)
};

// Called on the writing thread after each file, with its index and result.
using AddedFileSink = std::function<void(std::size_t index, const Status& result)>;

// Hands over the next file to add, in archive order; false when there are none left. Called on
// one thread at a time, not necessarily the caller's.
using NextSource = std::function<bool(ZipSource& next)>;

// Appends the files that `next` hands over, with the same layout as AddFileToZip, compressing
// them on all cores ahead of the writer; memory stays bounded whatever the files' sizes and
// however many there are (no list of them is kept). Each file's result goes to `afterEach`, in
// order. A stop request is looked at before each file is written: the files from there on are
// neither taken nor reported, and neither are those after a write failure. Returns how many files
// were reported.
std::size_t AddFilesToZip(
    ZipArchiveHandle* handle, const NextSource& next, std::stop_token stop = {}, const AddedFileSink& afterEach = {});

// The same over a list; returns each file's result in the order given, NotReached for those not
// reached.
std::vector<Status> AddFilesToZip(ZipArchiveHandle* handle, const std::vector<ZipSource>& sources,
    std::stop_token stop = {}, const AddedFileSink& afterEach = {});

// Writes the central directory and the end record, closes the file and frees the handle. Ok when
// every write to the archive succeeded; otherwise the first WriteFailed with the system's error.
Status CloseZipArchive(ZipArchiveHandle* handle);

} // namespace zipkit
