#pragma once

#include <QString>
#include <QStringList>

namespace recovery {

// The lock a run holds on its work folder, so that a later start of either program can tell a
// folder left by a crashed run from one in use. The lock is the file "<folder>.lock" beside the
// folder, locked with flock(): the kernel lets go of it when the process ends however it ends, so
// a stale lock file never counts as held. Windows keeps the lock file open without sharing it.
// One thread per object; the folder itself is not created or deleted here.
class WorkFolderLock {
public:
    WorkFolderLock() = default;
    ~WorkFolderLock(); // Release()
    WorkFolderLock(const WorkFolderLock&) = delete;
    WorkFolderLock& operator=(const WorkFolderLock&) = delete;

    // Locks `folder` (which need not exist yet). A start-up sweep of the other program may hold
    // the lock for the moment it takes to move an abandoned folder aside, so this retries for up to
    // about a second. False when the lock file cannot be made or stays held.
    bool Acquire(const QString& folder);

    // Creates a new folder "<parent>/<prefix><random>" and locks it before it exists, so no sweep
    // can take it for abandoned. Returns the folder; empty on failure.
    QString CreateLockedFolder(const QString& parent, const QString& prefix);

    // Removes the lock file and lets go of the lock. Safe to call from a signal-free abort path.
    void Release();

    bool IsHeld() const { return m_fd >= 0; }
    const QString& Folder() const { return m_folder; }

    // A start-up sweep of `privateFolder`: every work root ("MthTemp") and command-line run folder
    // ("cli-...") whose lock is free is moved aside (MoveAside()) and its lock file removed; folders
    // already moved aside are taken as they are. Returns the moved-aside folders, to be deleted by
    // the caller off the interface thread. Folders whose lock is held are left alone.
    static QStringList ClaimAbandonedFolders(const QString& privateFolder);

private:
    bool TryLock(const QString& folder, bool create, bool exclusiveCreate);

    QString m_folder;
    QString m_lockFile;
    int m_fd = -1;
};

} // namespace recovery
