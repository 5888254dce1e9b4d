#pragma once

#include "workfolder/ExtractionTarget.h"

#include <QHash>
#include <QSet>

#include <memory>

namespace recovery {

class FileWriteQueue;

// Extraction into a folder on disk, which is ours alone. A file whose name is free is written in
// place (three system calls, where a temporary and its rename took eight) and removed again if it
// is discarded; one that would replace a file is written under a temporary name beside it and
// renamed into place on commit. Folders are created with mode 0700.
class WorkFolderTarget : public ExtractionTarget {
public:
    explicit WorkFolderTarget(const QString& folder);
    ~WorkFolderTarget() override;

    const QString& Folder() const { return m_folder; } // ends with a separator

    std::vector<int> MakeFolders(const QString& relativePath) override;
    std::unique_ptr<EntryOutput> Create(const QString& relativePath, int* error) override;
    qint64 FileSize(const QString& relativePath) const override;
    QByteArray ReadFile(const QString& relativePath, qint64 maxBytes) const override;
    void Remove(const QString& relativePath) override;
    QStringList Files() const override;

    // The path of a file of the target (joined by concatenation, never replacing the root).
    QString PathOf(const QString& relativePath) const { return m_folder + relativePath; }

    // The names written in place and not yet committed or discarded, each with its writer's claim,
    // which a commit of another file under that name (or Remove) withdraws.
    struct InPlaceFiles {
        QHash<QString, std::weak_ptr<bool>> pending;
        void Disown(const QString& name);
        // The writer with this claim is done with the name (committed or discarded).
        void Forget(const QString& name, const std::shared_ptr<bool>& owner);
    };

private:
    QString m_folder;
    std::shared_ptr<InPlaceFiles> m_inPlaceFiles = std::make_shared<InPlaceFiles>();
    // Declared last: destroyed first, so every queued file is written before the rest goes.
    std::unique_ptr<FileWriteQueue> m_writeQueue;
    QSet<QString> m_folders; // made (or found) already: entries of one folder ask for it once each
};

} // namespace recovery
