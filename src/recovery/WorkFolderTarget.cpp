/*
 * Stores extracted files below one folder on disk and reads, lists and removes them there. Create
 * hands out an output that writes directly under the target name when that name is free, and
 * otherwise keeps the existing file until commit. The target and its outputs share a register of
 * names written in place, so that an output whose name has since been replaced or removed gives up
 * its claim before it is discarded. MakeFolders prepares the folders of a path and remembers the
 * ones it has dealt with.
 */
#include "recovery/WorkFolderTarget.h"

#include "recovery/AtomicFileWriter.h"
#include "recovery/NativePath.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace recovery {

namespace {
    bool IsSeparator(QChar c)
    {
        // On Windows both slashes count; elsewhere the two tests are the same and a backslash is
        // an ordinary character of a name.
        return c == QLatin1Char('/') || c == QDir::separator();
    }

    // Creates one folder; returns 0 or the error code (an existing folder is not an error).
    int MakeFolder(const QString& folder)
    {
#ifdef _WIN32
        const int r = _wmkdir(reinterpret_cast<const wchar_t*>(folder.utf16()));
#else
        const int r = ::mkdir(QFile::encodeName(folder).constData(), 0700);
#endif
        // errno is read only after a failure, as a successful call does not reset it.
        return (r == 0 || errno == EEXIST) ? 0 : errno;
    }

    class AtomicEntryOutput : public EntryOutput {
    public:
        AtomicEntryOutput(
            const QString& target, std::shared_ptr<WorkFolderTarget::InPlaceFiles> inPlaceFiles, const QString& name)
            : m_writer(target)
            , m_inPlaceFiles(std::move(inPlaceFiles))
            , m_name(name)
        {
        }
        ~AtomicEntryOutput() override { Discard(); } // before the writer's own, which knows no claim
        // In place when the name is free (a file already there is replaced only on commit).
        bool Open()
        {
            if (m_writer.OpenInPlace()) {
                m_owner = std::make_shared<bool>(true);
                // The register and this output refer to the same flag. If a second entry a.txt
                // commits over this one, Disown sets the flag to false and this output learns of
                // it in Discard.
                m_inPlaceFiles->pending[m_name] = m_owner;
                return true;
            }
            return m_writer.Open();
        }
        bool Write(const char* data, std::size_t size) override { return m_writer.Write(data, size); }
        bool Finish() override { return m_writer.Finish(); }
        bool Commit() override
        {
            // Asked before Commit, so the answer describes how the output was opened.
            const bool replacing = !m_writer.IsInPlace();
            if (!m_writer.Commit())
                return false;
            // Only after a successful commit does the name belong to this file; a failed one
            // leaves the claim of the earlier in-place output as it was.
            if (replacing)
                m_inPlaceFiles->Disown(m_name);
            return true;
        }
        void Discard() override
        {
            // Without a flag the output was not opened in place and there is no claim to give up.
            // With a false flag the writer must let go first, or discarding it would act on a file
            // that is now another's.
            if (m_owner && !*m_owner)
                m_writer.Disown();
            m_writer.Discard();
        }
        int ErrorCode() const override { return m_writer.ErrorCode(); }

    private:
        AtomicFileWriter m_writer;
        std::shared_ptr<WorkFolderTarget::InPlaceFiles> m_inPlaceFiles;
        QString m_name;
        std::shared_ptr<bool> m_owner; // an in-place file's: false once its name went to another file
    };
}

void WorkFolderTarget::InPlaceFiles::Disown(const QString& name)
{
    const auto it = pending.find(name);
    if (it == pending.end())
        return;
    // The register does not keep the flag alive: when the output is gone there is nobody to tell
    // and only the entry is dropped.
    if (const std::shared_ptr<bool> owner = it->lock())
        *owner = false;
    pending.erase(it);
}

WorkFolderTarget::WorkFolderTarget(const QString& folder)
    : m_folder(folder)
{
    if (!m_folder.isEmpty() && !IsSeparator(m_folder.back()))
        m_folder += QDir::separator();
}

std::vector<int> WorkFolderTarget::MakeFolders(const QString& relativePath)
{
    std::vector<int> errors;
    for (qsizetype i = 0; i < relativePath.size(); ++i) {
        if (!IsSeparator(relativePath[i]))
            continue;
        // Each prefix that ends in a separator is one folder, parents first: a/b/c.txt gives a/
        // and then a/b/, while c.txt is left alone.
        const QString folder = relativePath.left(i + 1);
        if (m_folders.contains(folder))
            continue;
        // A failed folder is not remembered, so the next path through it tries again and reports
        // the error again. The walk goes on to the deeper folders, which add errors of their own.
        if (const int error = MakeFolder(m_folder + folder))
            errors.push_back(error);
        else
            m_folders.insert(folder);
    }
    return errors;
}

std::unique_ptr<EntryOutput> WorkFolderTarget::Create(const QString& relativePath, int* error)
{
    auto out = std::make_unique<AtomicEntryOutput>(PathOf(relativePath), m_inPlaceFiles, relativePath);
    if (!out->Open()) {
        if (error)
            *error = out->ErrorCode();
        return nullptr;
    }
    return out;
}

qint64 WorkFolderTarget::FileSize(const QString& relativePath) const
{
    std::error_code ec;
    const auto path = ToFsPath(PathOf(relativePath));
    // The status of the name itself, not of what a link points to: links, folders and missing
    // files all give -1.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return -1;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : qint64(size);
}

QByteArray WorkFolderTarget::ReadFile(const QString& relativePath, qint64 maxBytes) const
{
    // Keeps links and folders from being opened; the caller gets the same empty result as for a
    // file that cannot be opened.
    if (FileSize(relativePath) < 0)
        return {};
    QFile f(PathOf(relativePath));
    // read(n) reserves n bytes up front: ask for no more than the file holds.
    return f.open(QIODevice::ReadOnly) ? f.read(std::min(f.size(), maxBytes)) : QByteArray();
}

void WorkFolderTarget::Remove(const QString& relativePath)
{
    // Must come before a new file can take the name, because the new claim would overwrite the
    // register entry and the old output would never hear that it lost the file.
    m_inPlaceFiles->Disown(relativePath);
    std::error_code ignored;
    const auto path = ToFsPath(PathOf(relativePath));
    // remove would also delete an empty folder, so folders are left out; a link is removed itself.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored)))
        std::filesystem::remove(path, ignored);
}

QStringList WorkFolderTarget::Files() const
{
    QStringList names;
    const QString root = m_folder.left(m_folder.size() - 1);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next().mid(root.size() + 1).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return names;
}

} // namespace recovery
