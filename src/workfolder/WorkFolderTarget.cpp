#include "workfolder/WorkFolderTarget.h"

#include "workfolder/AtomicFileWriter.h"
#include "workfolder/FileWriteQueue.h"
#include "workfolder/NativePath.h"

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
        return (r == 0 || errno == EEXIST) ? 0 : errno;
    }

    // Files written in place are held in memory up to this size and written out by the target's
    // queue while the next entry is decoded.
    constexpr std::size_t kQueuedFileLimit = 256 * 1024;

    class AtomicEntryOutput : public EntryOutput {
    public:
        AtomicEntryOutput(const QString& target, std::shared_ptr<WorkFolderTarget::InPlaceFiles> inPlaceFiles,
            const QString& name, FileWriteQueue& queue)
            : m_writer(target)
            , m_inPlaceFiles(std::move(inPlaceFiles))
            , m_name(name)
            , m_queue(queue)
        {
        }
        ~AtomicEntryOutput() override { Discard(); } // before the writer's own, which knows no claim
        // In place when the name is free (a file already there is replaced only on commit).
        bool Open()
        {
            if (m_writer.OpenInPlace()) {
                m_owner = std::make_shared<bool>(true);
                m_inPlaceFiles->pending[m_name] = m_owner;
                m_holding = true;
                return true;
            }
            return m_writer.Open();
        }
        bool Write(const char* data, std::size_t size) override
        {
            if (m_holding && m_held.size() + size <= kQueuedFileLimit) {
                m_held.insert(m_held.end(), data, data + size);
                return true;
            }
            if (m_holding && !WriteHeld())
                return false;
            return m_writer.Write(data, size);
        }
        bool Finish() override
        {
            if (m_holding && !m_ticket) {
                m_ticket = m_queue.Submit(m_writer.TakeDescriptor(), std::move(m_held));
                return true;
            }
            return m_writer.Finish();
        }
        bool Commit() override
        {
            if (m_holding && !m_ticket)
                WriteHeld(); // committed without Finish(): written here, a failure seen below
            TakeQueuedResult();
            const bool replacing = !m_writer.IsInPlace();
            if (!m_writer.Commit())
                return false;
            if (replacing)
                m_inPlaceFiles->Disown(m_name);
            else
                m_inPlaceFiles->Forget(m_name, m_owner);
            return true;
        }
        void Discard() override
        {
            TakeQueuedResult();
            if (m_owner && !*m_owner)
                m_writer.Disown();
            m_writer.Discard();
            if (m_owner)
                m_inPlaceFiles->Forget(m_name, m_owner);
        }
        int ErrorCode() const override
        {
            TakeQueuedResult();
            return m_writer.ErrorCode();
        }

    private:
        // Writes what is held directly, for a file that outgrew the limit.
        bool WriteHeld()
        {
            m_holding = false;
            const std::vector<char> held = std::move(m_held);
            return m_writer.Write(held.data(), held.size());
        }
        // Waits for the queued file, and takes a failure of its writing over.
        void TakeQueuedResult() const
        {
            if (!m_ticket)
                return;
            if (const int error = m_queue.Wait(m_ticket))
                m_writer.Fail(error);
            m_ticket.reset();
            m_holding = false;
        }

        mutable AtomicFileWriter m_writer;
        std::shared_ptr<WorkFolderTarget::InPlaceFiles> m_inPlaceFiles;
        QString m_name;
        std::shared_ptr<bool> m_owner; // an in-place file's: false once its name went to another file
        FileWriteQueue& m_queue;
        mutable bool m_holding = false; // an in-place file's bytes are held for the queue
        std::vector<char> m_held;
        mutable std::shared_ptr<const FileWriteQueue::Ticket> m_ticket;
    };
}

void WorkFolderTarget::InPlaceFiles::Disown(const QString& name)
{
    const auto it = pending.find(name);
    if (it == pending.end())
        return;
    if (const std::shared_ptr<bool> owner = it->lock())
        *owner = false;
    pending.erase(it);
}

void WorkFolderTarget::InPlaceFiles::Forget(const QString& name, const std::shared_ptr<bool>& owner)
{
    const auto it = pending.find(name);
    if (it != pending.end() && it->lock() == owner)
        pending.erase(it);
}

WorkFolderTarget::WorkFolderTarget(const QString& folder)
    : m_folder(folder)
    , m_writeQueue(std::make_unique<FileWriteQueue>())
{
    if (!m_folder.isEmpty() && !IsSeparator(m_folder.back()))
        m_folder += QDir::separator();
}

WorkFolderTarget::~WorkFolderTarget() = default;

std::vector<int> WorkFolderTarget::MakeFolders(const QString& relativePath)
{
    std::vector<int> errors;
    for (qsizetype i = 0; i < relativePath.size(); ++i) {
        if (!IsSeparator(relativePath[i]))
            continue;
        const QString folder = relativePath.left(i + 1);
        if (m_folders.contains(folder))
            continue;
        if (const int error = MakeFolder(m_folder + folder))
            errors.push_back(error);
        else
            m_folders.insert(folder);
    }
    return errors;
}

std::unique_ptr<EntryOutput> WorkFolderTarget::Create(const QString& relativePath, int* error)
{
    auto out = std::make_unique<AtomicEntryOutput>(PathOf(relativePath), m_inPlaceFiles, relativePath, *m_writeQueue);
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
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return -1;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : qint64(size);
}

QByteArray WorkFolderTarget::ReadFile(const QString& relativePath, qint64 maxBytes) const
{
    if (FileSize(relativePath) < 0)
        return {};
    QFile f(PathOf(relativePath));
    // read(n) reserves n bytes up front: ask for no more than the file holds.
    return f.open(QIODevice::ReadOnly) ? f.read(std::min(f.size(), maxBytes)) : QByteArray();
}

void WorkFolderTarget::Remove(const QString& relativePath)
{
    m_inPlaceFiles->Disown(relativePath);
    std::error_code ignored;
    const auto path = ToFsPath(PathOf(relativePath));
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
