#pragma once

#include "packing/PackOutcome.h"
#include "zipkit/ZipWriter.h"

#include <QSet>
#include <QString>

#include <functional>
#include <stop_token>
#include <vector>

namespace recovery {

// Packs a work folder into a new archive: every file below the root, depth first in name order,
// as one entry named by its path relative to the root. Save job thread; one packing at a time.
class CFolderPacker {
public:
    // Called on the packing thread after each file has been written or left out.
    using Progress = std::function<void(int filesDone, int filesTotal)>;

    // Writes `targetFile` from `rootFolder` (given without a trailing separator), its files in the
    // order of FolderWalk, compressed on all cores. The archive is written into an unnamed file
    // beside the target (a locked temporary where the file system has no unnamed files; those a
    // killed save left are removed first) and put in place only when complete: every file added and the archive written
    // whole. A file the kit cannot store is left out and the others follow, but the archive is then incomplete and,
    // like a failed or stopped one, is discarded, leaving an earlier archive of that name intact. `stop` is looked at
    // before each file is written.
    PackOutcome PackFolder(
        const QString& rootFolder, const QString& targetFile, std::stop_token stop = {}, const Progress& progress = {});

    // A conformant package: a "mimetype" file at the root goes first and stored. Off by default.
    void SetMimetypeFirst(bool on) { m_mimetypeFirst = on; }
    // Entries written stored, byte for byte, whatever their size (a package's encrypted parts, by
    // their paths relative to the root with '/' between folders). Empty by default.
    void SetStoredEntries(QSet<QString> entryNames) { m_storedEntries = std::move(entryNames); }

private:
    bool m_mimetypeFirst = false;
    QSet<QString> m_storedEntries;
};

} // namespace recovery
