#pragma once

#include "recovery/ExtractionTarget.h"

#include <QSet>

namespace recovery {

// Extraction into a folder on disk. Files are written under a temporary name beside their target
// and renamed into place on commit; folders are created with mode 0700.
class WorkFolderTarget : public ExtractionTarget {
public:
    explicit WorkFolderTarget(const QString& folder);

    const QString& Folder() const { return m_folder; } // ends with a separator

    std::vector<int> MakeFolders(const QString& relativePath) override;
    std::unique_ptr<EntryOutput> Create(const QString& relativePath, int* error) override;
    qint64 FileSize(const QString& relativePath) const override;
    QByteArray ReadFile(const QString& relativePath, qint64 maxBytes) const override;
    void Remove(const QString& relativePath) override;
    QStringList Files() const override;

    // The path of a file of the target (joined by concatenation, never replacing the root).
    QString PathOf(const QString& relativePath) const { return m_folder + relativePath; }

private:
    QString m_folder;
    QSet<QString> m_folders; // made (or found) already: entries of one folder ask for it once each
};

} // namespace recovery
