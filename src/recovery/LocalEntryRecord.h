#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace recovery {

// One local entry found by the scan of a damaged archive.
struct LocalEntryRecord {
    quint32 compressedSize = 0; // data bytes in the damaged file
    quint32 uncompressedSize = 0; // size after inflating
    QString entryPath; // the name widened byte for byte, separators made native; relative
    quint64 dataOffset = 0; // first data byte, just behind the name and the extra field

    static constexpr int kMaxPathLength = 1023;
};

// The entries of the file being repaired, in the order their headers lie in the file.
using EntryList = std::vector<LocalEntryRecord>;

} // namespace recovery
