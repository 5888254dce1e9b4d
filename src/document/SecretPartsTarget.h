#pragma once

#include "workfolder/ExtractionTarget.h"
#include "workfolder/MemoryTarget.h"

#include <QSet>
#include <QString>

namespace recovery {

// Where a protected package's decrypted parts live while they are repaired: in memory, never in
// the work folder, so that no readable byte of a protected document reaches the disk, not even for
// a moment, nor stays there after a kill. Every other part passes through to `disk`. A part is
// kept in memory from Keep() until Release() (when its ciphertext is written again, to the disk)
// or until it is removed. At most `capacity` bytes are held; Room() says how many are left, and a
// write beyond them fails with ENOSPC. Repair job thread.
class SecretPartsTarget : public ExtractionTarget {
public:
    SecretPartsTarget(ExtractionTarget& disk, qint64 capacity);

    // From now on the name's bytes are held in memory; what the disk holds under it (the part's
    // ciphertext) is read no more, and goes when the name is removed or released.
    void Keep(const QString& relativePath);
    // The name's plain bytes are dropped and the name is the disk's again.
    void Release(const QString& relativePath);
    bool IsKept(const QString& relativePath) const;
    // Names still kept.
    QStringList Kept() const;
    qint64 Room() const;

    std::vector<int> MakeFolders(const QString& relativePath) override;
    std::unique_ptr<EntryOutput> Create(const QString& relativePath, int* error) override;
    qint64 FileSize(const QString& relativePath) const override;
    QByteArray ReadFile(const QString& relativePath, qint64 maxBytes) const override;
    void Remove(const QString& relativePath) override;
    QStringList Files() const override;

private:
    static QString Key(const QString& relativePath);

    ExtractionTarget& m_disk;
    MemoryTarget m_memory;
    qint64 m_capacity;
    QSet<QString> m_kept; // "/" separators
};

} // namespace recovery
