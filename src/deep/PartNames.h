#pragma once

#include <QDir>
#include <QString>

// The names of a package's parts as deep repair's reports hold them (native separators).
namespace recovery::parts {

inline const QString kContentName = QStringLiteral("content.xml");
inline const QString kMimetypeName = QStringLiteral("mimetype");

inline bool IsXmlName(const QString& entryPath)
{
    return entryPath.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
}

inline QString ManifestName()
{
    return QStringLiteral("META-INF") + QDir::separator() + QStringLiteral("manifest.xml");
}

} // namespace recovery::parts
