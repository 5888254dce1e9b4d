#include "recovery/AtomicFileWriter.h"

#include "recovery/NativePath.h"

#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace recovery {

AtomicFileWriter::AtomicFileWriter(const QString& target)
    : m_target(target)
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    Discard();
}

bool AtomicFileWriter::Open()
{
    const qsizetype cut = std::max(m_target.lastIndexOf(QLatin1Char('/')), m_target.lastIndexOf(QDir::separator()));
    const QString folder = cut >= 0 ? m_target.left(cut + 1) : QString();
    // A short name of our own, so a target name near the length limit still gets a temporary.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = QStringLiteral(".~ot") + QString::number(QRandomGenerator::global()->generate64(), 36);
        m_file.setFileName(folder + name);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_tempPath = m_file.fileName();
            m_failed = false;
            return true;
        }
        if (m_file.error() != QFileDevice::OpenError || QFile::exists(folder + name) == false)
            break;
    }
    m_errorText = m_file.errorString();
    return false;
}

bool AtomicFileWriter::Write(const char* data, std::size_t size)
{
    if (m_tempPath.isEmpty() || m_failed)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const qint64 n = m_file.write(data + done, qint64(size - done));
        if (n <= 0) {
            m_failed = true;
            m_errorText = m_file.errorString();
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool AtomicFileWriter::Commit()
{
    if (m_tempPath.isEmpty())
        return false;
    if (!Finish()) {
        Discard();
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(ToFsPath(m_tempPath), ToFsPath(m_target), ec);
    if (ec) {
        m_errorText = QString::fromLocal8Bit(ec.message());
        Discard();
        return false;
    }
    m_tempPath.clear();
    return true;
}

bool AtomicFileWriter::Finish()
{
    if (m_tempPath.isEmpty())
        return false;
    if (m_file.isOpen()) {
        if (!m_file.flush() && !m_failed) {
            m_failed = true;
            m_errorText = m_file.errorString();
        }
        m_file.close();
    }
    return !m_failed;
}

void AtomicFileWriter::ReleaseForOtherWriter()
{
    if (m_file.isOpen())
        m_file.close();
}

void AtomicFileWriter::Discard()
{
    if (m_tempPath.isEmpty())
        return;
    m_file.close();
    QFile::remove(m_tempPath);
    m_tempPath.clear();
}

} // namespace recovery
