#pragma once

#include "zipkit/ZipWriter.h"

#include <QString>

#include <vector>

namespace recovery {

// Packs a work folder into a new archive: every file below the root, depth first in name order,
// as one entry named by its path relative to the root. Save job thread; one packing at a time.
class CFolderPacker {
public:
    // Writes `targetFile` from `rootFolder` (given without a trailing separator). The archive is
    // written under a temporary name beside the target and renamed over it only when complete, so
    // a failed packing leaves an earlier archive of that name intact. Returns true when every file
    // was added and the archive was written whole; otherwise false with the reason in ErrorText().
    bool PackFolder(const QString& rootFolder, const QString& targetFile);

    // The recursive walk: takes the files of `folder` and, at their place in the listing, its
    // sub-folders' files, in the order PackFolder then writes them (compressed on all cores).
    // Symbolic links are not followed.
    void AddFolderToZip(const QString& folder, zipkit::ZipArchiveHandle* archive);

    const QString& ErrorText() const { return m_errorText; }

    // A conformant package: a "mimetype" file at the root goes first and stored. Off by default.
    void SetMimetypeFirst(bool on) { m_mimetypeFirst = on; }

private:
    int m_rootLength = 0;
    int m_filesSkipped = 0;
    std::vector<zipkit::ZipSource> m_queued;
    bool m_mimetypeFirst = false;
    QString m_errorText;
};

} // namespace recovery
