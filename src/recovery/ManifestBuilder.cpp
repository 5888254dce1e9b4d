#include "recovery/ManifestBuilder.h"

#include <QDirIterator>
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

QByteArray ManifestBuilder::Build(const QString& workFolder)
{
    QStringList names;
    QDirIterator it(workFolder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Names hold the archive's own bytes widened one by one; they go back as those bytes.
        const QString name = it.next().mid(workFolder.size() + 1).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name != QLatin1String("mimetype") && name != QLatin1String("META-INF/manifest.xml"))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                     "manifest:version=\"1.2\">\n"
                     " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"";
    xml += kFormulaMediaType;
    xml += "\"/>\n";
    for (const QString& name : names) {
        xml += " <manifest:file-entry manifest:full-path=\"" + name.toHtmlEscaped().toLatin1()
            + "\" manifest:media-type=\"" + MediaTypeOf(name).toUtf8() + "\"/>\n";
    }
    xml += "</manifest:manifest>\n";
    return xml;
}

} // namespace recovery
