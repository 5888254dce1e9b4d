#include "recovery/ManifestBuilder.h"

#include <QStringList>

#include <algorithm>

namespace recovery {

QString ManifestBuilder::MediaTypeOf(const QString& entryName)
{
    const QString ext = entryName.section(QLatin1Char('.'), -1).toLower();
    if (ext == QLatin1String("xml") || ext == QLatin1String("rdf"))
        return ext == QLatin1String("rdf") ? QStringLiteral("application/rdf+xml") : QStringLiteral("text/xml");
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String("svg"))
        return QStringLiteral("image/svg+xml");
    if (ext == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    if (ext == QLatin1String("wmf"))
        return QStringLiteral("image/x-wmf");
    if (ext == QLatin1String("emf"))
        return QStringLiteral("image/x-emf");
    return QStringLiteral("application/octet-stream");
}

QByteArray ManifestBuilder::Build(QStringList names, const QByteArray& packageMediaType)
{
    names.removeAll(QStringLiteral("mimetype"));
    names.removeAll(QStringLiteral("META-INF/manifest.xml"));
    std::sort(names.begin(), names.end());
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                     "manifest:version=\"1.2\">\n"
                     " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"";
    xml += packageMediaType;
    xml += "\"/>\n";
    // Names hold the archive's own bytes widened one by one; they go back as those bytes.
    for (const QString& name : names) {
        xml += " <manifest:file-entry manifest:full-path=\"" + name.toHtmlEscaped().toLatin1()
            + "\" manifest:media-type=\"" + MediaTypeOf(name).toUtf8() + "\"/>\n";
    }
    xml += "</manifest:manifest>\n";
    return xml;
}

} // namespace recovery
