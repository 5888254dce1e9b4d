#pragma once

#include <QLockFile>
#include <QString>

namespace shell {

// The per-user single-instance guard: a lock file named "DELVANORIXv1.0}" in the user's runtime
// folder, taken at construction and released at destruction. A lock left by a process that no
// longer runs (a crash) is stale and taken over. Failing to take the lock for any reason other
// than a live holder counts as no other instance, so a broken runtime folder never blocks a start.
class CInstanceGuard {
public:
    // `folder` empty: the user's runtime folder, else the temporary folder.
    explicit CInstanceGuard(const QString& folder = QString());
    CInstanceGuard(const CInstanceGuard&) = delete;
    CInstanceGuard& operator=(const CInstanceGuard&) = delete;

    bool AnotherInstanceRunning() const { return m_anotherInstance; }
    bool HoldsLock() const { return m_locked; }
    QString LockPath() const { return m_path; }

    static QString DefaultFolder();

private:
    QString m_path;
    QLockFile m_lock;
    bool m_locked = false;
    bool m_anotherInstance = false;
};

} // namespace shell
