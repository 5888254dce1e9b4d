/*
 * Produces and mends the XML manifest of an OpenDocument package. Build writes a whole new one
 * from a list of file names, while ListMissing keeps an existing one and adds entries only for
 * files it does not list. Both leave out the names IsListable rejects and write their file entries
 * through FileEntry, which takes the type from MediaTypeOf. OdfVersionOf reads the version from a
 * part's root element, in the form Build takes as odfVersion.
 */
#include "recovery/ManifestBuilder.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace recovery {

QString ManifestBuilder::MediaTypeOf(const QString& entryName)
{
    // The text behind the last dot, so "Pictures/A.PNG" gives "png"; a name without a dot is
    // compared whole.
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

namespace {
    const QString kManifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

    bool IsListable(const QString& name)
    {
        return name != QLatin1String("mimetype") && name != QLatin1String("META-INF/manifest.xml");
    }

    // Escaping keeps a quote or ampersand in a name from breaking the attribute. A name stored as
    // the UTF-8 bytes C3 A9 arrives as two characters and leaves as those two bytes, which a UTF-8
    // document reads as one letter again.
    QByteArray FileEntry(const QString& name)
    {
        // Names hold the archive's own bytes widened one by one; they go back as those bytes.
        return " <manifest:file-entry manifest:full-path=\"" + name.toHtmlEscaped().toLatin1()
            + "\" manifest:media-type=\"" + ManifestBuilder::MediaTypeOf(name).toUtf8() + "\"/>\n";
    }
}

QByteArray ManifestBuilder::Build(QStringList names, const QByteArray& packageMediaType, const QByteArray& odfVersion)
{
    names.removeIf([](const QString& name) { return !IsListable(name); });
    std::sort(names.begin(), names.end());
    // An empty version drops the attribute from both the root element and the "/" entry instead of
    // writing it empty.
    const QByteArray version = odfVersion.isEmpty() ? QByteArray() : " manifest:version=\"" + odfVersion + "\"";
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
        + version + ">\n <manifest:file-entry manifest:full-path=\"/\"" + version + " manifest:media-type=\""
        + packageMediaType + "\"/>\n";
    for (const QString& name : names)
        xml += FileEntry(name);
    xml += "</manifest:manifest>\n";
    return xml;
}

QByteArray ManifestBuilder::ListMissing(const QByteArray& manifest, const QStringList& files, int* added)
{
    *added = 0;
    QStringList listed;
    QXmlStreamReader reader(manifest);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.namespaceUri() == kManifestNs
            && reader.name() == u"file-entry")
            // Compared as the archive's bytes widened one by one, as the files are named.
            listed.append(
                QString::fromLatin1(reader.attributes().value(kManifestNs, QStringLiteral("full-path")).toUtf8()));
    }
    // The root's end tag is the document's last one.
    const qsizetype end = manifest.lastIndexOf("</");
    // A manifest that does not parse to its end, or has no end tag, comes back unchanged with
    // *added at 0.
    if (reader.hasError() || end < 0)
        return manifest;
    QStringList missing;
    for (const QString& name : files)
        if (IsListable(name) && !listed.contains(name))
            missing.append(name);
    // Sorted so that the result does not depend on the order of files.
    std::sort(missing.begin(), missing.end());
    QByteArray entries;
    for (const QString& name : missing)
        entries += FileEntry(name);
    *added = int(missing.size());
    return missing.isEmpty() ? manifest : QByteArray(manifest).insert(end, entries);
}

QByteArray ManifestBuilder::OdfVersionOf(const QByteArray& part)
{
    static const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
    QXmlStreamReader reader(part);
    // Returns at the first start element, the root, so the rest of the part is not parsed; the
    // result is empty when the root has no version or is never reached.
    while (!reader.atEnd() && !reader.hasError())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes().value(kOfficeNs, QStringLiteral("version")).toUtf8();
    return {};
}

} // namespace recovery
