#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <filesystem>

namespace recovery {

// Conversions between Qt paths and std::filesystem paths that keep every byte of a POSIX name.
inline std::filesystem::path ToFsPath(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

inline QString FromFsPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// Joins a name to a folder with exactly one separator between them, by plain concatenation: the
// name never replaces the folder, whatever it starts with.
inline QString JoinPath(const QString& folder, const QString& name)
{
    const QChar sep = QDir::separator();
    if (folder.endsWith(sep) || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + sep + name;
}

// The part of a path behind its last separator ("/" or the native one).
inline QString FileNamePart(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    return path.mid(cut + 1);
}

} // namespace recovery
