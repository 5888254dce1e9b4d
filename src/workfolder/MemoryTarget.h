#pragma once

#include "workfolder/ExtractionTarget.h"

#include <map>

namespace recovery {

// Extraction into memory, for fuzzing and tests: no file system is touched. Names are kept as
// given (separators made "/"). The bytes held in all are capped, so a claim cannot make it grow
// without bound: a write past the cap fails with ENOSPC, as a full disk would.
class MemoryTarget : public ExtractionTarget {
public:
    explicit MemoryTarget(qint64 capacity = 64ll * 1024 * 1024)
        : m_capacity(capacity)
    {
    }

    std::vector<int> MakeFolders(const QString& relativePath) override;
    std::unique_ptr<EntryOutput> Create(const QString& relativePath, int* error) override;
    qint64 FileSize(const QString& relativePath) const override;
    QByteArray ReadFile(const QString& relativePath, qint64 maxBytes) const override;
    void Remove(const QString& relativePath) override;
    QStringList Files() const override;

    const std::map<QString, QByteArray>& Contents() const { return m_files; }
    // Files started and neither committed nor discarded yet.
    int PendingOutputs() const { return m_pending; }

private:
    class Output;
    static QString Key(const QString& relativePath);

    std::map<QString, QByteArray> m_files;
    qint64 m_capacity;
    qint64 m_used = 0; // committed and pending bytes
    int m_pending = 0;
};

} // namespace recovery
