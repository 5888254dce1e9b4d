/*
 * Sends each file call to memory or to disk according to whether its name is in m_kept, the one
 * piece of state that decides. Keep() adds a name and moves no bytes, so the part's plain bytes
 * have to be written through Create() after it. Release() and Remove() both end the memory's hold
 * on a name, but only Remove() also reaches the disk.
 */
#include "document/SecretPartsTarget.h"

#include <QDir>

namespace recovery {

SecretPartsTarget::SecretPartsTarget(ExtractionTarget& disk, qint64 capacity)
    : m_disk(disk)
    , m_memory(capacity)
    , m_capacity(capacity)
{
}

QString SecretPartsTarget::Key(const QString& relativePath)
{
    // Names are compared with "/" whatever the platform's separator, so both spellings of a path
    // find the same kept entry.
    return QString(relativePath).replace(QDir::separator(), QLatin1Char('/'));
}

void SecretPartsTarget::Keep(const QString& relativePath)
{
    m_kept.insert(Key(relativePath));
}

void SecretPartsTarget::Release(const QString& relativePath)
{
    m_memory.Remove(relativePath);
    m_kept.remove(Key(relativePath));
}

bool SecretPartsTarget::IsKept(const QString& relativePath) const
{
    return m_kept.contains(Key(relativePath));
}

QStringList SecretPartsTarget::Kept() const
{
    return QStringList(m_kept.begin(), m_kept.end());
}

qint64 SecretPartsTarget::Room() const
{
    // Summed afresh on each call, so no running total has to follow writes and removals.
    qint64 used = 0;
    for (const auto& [name, bytes] : m_memory.Contents())
        used += bytes.size();
    return m_capacity - used;
}

std::vector<int> SecretPartsTarget::MakeFolders(const QString& relativePath)
{
    return m_disk.MakeFolders(relativePath);
}

std::unique_ptr<EntryOutput> SecretPartsTarget::Create(const QString& relativePath, int* error)
{
    return IsKept(relativePath) ? m_memory.Create(relativePath, error) : m_disk.Create(relativePath, error);
}

qint64 SecretPartsTarget::FileSize(const QString& relativePath) const
{
    return IsKept(relativePath) ? m_memory.FileSize(relativePath) : m_disk.FileSize(relativePath);
}

QByteArray SecretPartsTarget::ReadFile(const QString& relativePath, qint64 maxBytes) const
{
    return IsKept(relativePath) ? m_memory.ReadFile(relativePath, maxBytes) : m_disk.ReadFile(relativePath, maxBytes);
}

void SecretPartsTarget::Remove(const QString& relativePath)
{
    if (IsKept(relativePath)) {
        m_memory.Remove(relativePath);
        m_kept.remove(Key(relativePath));
    }
    // Runs for kept names too, so the ciphertext under the name goes with the plain bytes.
    m_disk.Remove(relativePath);
}

QStringList SecretPartsTarget::Files() const
{
    QStringList files;
    // A kept name counts only once memory holds bytes for it: one just passed to Keep() is left
    // out even though the disk lists it.
    for (const QString& file : m_disk.Files())
        if (!IsKept(file) || m_memory.FileSize(file) >= 0)
            files.append(file);
    // Adds the kept names that exist in memory alone; the disk size test stops a name from being
    // listed twice.
    for (const QString& kept : m_kept)
        if (m_memory.FileSize(kept) >= 0 && m_disk.FileSize(kept) < 0)
            files.append(kept);
    return files;
}

} // namespace recovery
