/*
 * Holds extracted files in a map from normalised path to bytes. Create() hands out an Output that
 * gathers bytes of its own; Commit() moves them into the map, while Discard() or destruction drops
 * them. Pending and committed bytes both count in m_used, which Write() checks against the
 * capacity, so whatever drops bytes must subtract them again. An Output keeps a reference to its
 * target, which must outlive it.
 */
#include "workfolder/MemoryTarget.h"

#include <QDir>

#include <cerrno>

namespace recovery {

class MemoryTarget::Output : public EntryOutput {
public:
    Output(MemoryTarget& target, const QString& key)
        : m_target(target)
        , m_key(key)
    {
        ++m_target.m_pending;
    }
    ~Output() override { Discard(); }

    bool Write(const char* data, std::size_t size) override
    {
        if (m_done || m_error != 0)
            return false;
        // The file about to be replaced still counts: with a capacity of 64 bytes and 40 committed
        // under this name, a new version of 30 fails at 70.
        if (m_target.m_used + qint64(size) > m_target.m_capacity) {
            m_error = ENOSPC;
            return false;
        }
        m_target.m_used += qint64(size);
        m_bytes.append(data, qsizetype(size));
        return true;
    }
    bool Finish() override { return !m_done && m_error == 0; }
    bool Commit() override
    {
        if (!Finish()) {
            Discard();
            return false;
        }
        auto [it, added] = m_target.m_files.try_emplace(m_key);
        // The new bytes were counted in Write(), so only the replaced file's size comes off.
        if (!added)
            m_target.m_used -= it->second.size();
        it->second = std::move(m_bytes);
        End();
        return true;
    }
    void Discard() override
    {
        if (m_done)
            return;
        m_target.m_used -= m_bytes.size();
        m_bytes.clear();
        End();
    }
    int ErrorCode() const override { return m_error; }

private:
    void End()
    {
        m_done = true;
        --m_target.m_pending;
    }

    MemoryTarget& m_target;
    QString m_key;
    QByteArray m_bytes;
    int m_error = 0;
    bool m_done = false;
};

QString MemoryTarget::Key(const QString& relativePath)
{
    QString key = relativePath;
    key.replace(QDir::separator(), QLatin1Char('/'));
    return key;
}

// Folders exist only as part of the keys, so there is nothing to make.
std::vector<int> MemoryTarget::MakeFolders(const QString&)
{
    return {};
}

// Refuses no path and leaves the error alone; a lack of room shows in Write().
std::unique_ptr<EntryOutput> MemoryTarget::Create(const QString& relativePath, int*)
{
    return std::make_unique<Output>(*this, Key(relativePath));
}

qint64 MemoryTarget::FileSize(const QString& relativePath) const
{
    const auto it = m_files.find(Key(relativePath));
    return it == m_files.end() ? -1 : it->second.size();
}

QByteArray MemoryTarget::ReadFile(const QString& relativePath, qint64 maxBytes) const
{
    const auto it = m_files.find(Key(relativePath));
    return it == m_files.end() ? QByteArray() : it->second.left(maxBytes);
}

void MemoryTarget::Remove(const QString& relativePath)
{
    const auto it = m_files.find(Key(relativePath));
    if (it == m_files.end())
        return;
    m_used -= it->second.size();
    m_files.erase(it);
}

QStringList MemoryTarget::Files() const
{
    QStringList names;
    for (const auto& [name, bytes] : m_files)
        names.append(name);
    return names;
}

} // namespace recovery
