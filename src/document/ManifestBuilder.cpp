#include "document/ManifestBuilder.h"

#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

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

namespace {
    const QString kManifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

    bool IsListable(const QString& name)
    {
        return name != QLatin1String("mimetype") && name != QLatin1String("META-INF/manifest.xml");
    }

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

QByteArray ManifestBuilder::ListExactly(
    const QByteArray& manifest, const QStringList& files, int* added, int* removed, const QSet<QString>& anew)
{
    *added = 0;
    *removed = 0;
    // Worked on as text, so everything the manifest holds besides the entries taken out stays as it
    // was; offsets are those of the reader, in this text.
    const QString text = QString::fromUtf8(manifest);
    const QSet<QString> present(files.begin(), files.end());
    QSet<QString> listed;
    std::vector<std::pair<qsizetype, qsizetype>> stale; // [begin, end) of entries of absent files
    QXmlStreamReader reader(text);
    qsizetype entryStart = -1;
    bool entryStale = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const bool fileEntry = reader.namespaceUri() == kManifestNs && reader.name() == u"file-entry";
        if (token == QXmlStreamReader::StartElement && fileEntry && entryStart < 0) {
            // Compared as the archive's bytes widened one by one, as the files are named.
            const QString path
                = QString::fromLatin1(reader.attributes().value(kManifestNs, QStringLiteral("full-path")).toUtf8());
            listed.insert(path);
            entryStale = IsListable(path) && path != QLatin1String("/") && !path.endsWith(QLatin1Char('/'))
                && (!present.contains(path) || anew.contains(path));
            // A start tag holds no "<" but its first character.
            entryStart = text.lastIndexOf(QLatin1Char('<'), qsizetype(reader.characterOffset()) - 1);
        } else if (token == QXmlStreamReader::EndElement && fileEntry && entryStart >= 0) {
            if (entryStale)
                stale.push_back({ entryStart, qsizetype(reader.characterOffset()) });
            entryStart = -1;
        }
    }
    // The root's end tag is the document's last one.
    const qsizetype end = text.lastIndexOf(QLatin1String("</"));
    if (reader.hasError() || end < 0)
        return manifest;
    QStringList missing;
    for (const QString& name : files)
        if (IsListable(name) && (!listed.contains(name) || anew.contains(name)))
            missing.append(name);
    std::sort(missing.begin(), missing.end());
    if (missing.isEmpty() && stale.empty())
        return manifest;
    QString exact = text;
    QString entries;
    for (const QString& name : missing)
        entries += QString::fromLatin1(FileEntry(name));
    exact.insert(end, entries);
    for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
        // The entry's line goes with it: the indent before it, the line break behind it.
        qsizetype stop = it->second;
        if (stop < exact.size() && exact[stop] == QLatin1Char('\n'))
            ++stop;
        qsizetype begin = it->first;
        while (begin > 0 && exact[begin - 1] == QLatin1Char(' '))
            --begin;
        exact.remove(begin, stop - begin);
    }
    // An entry listed anew is taken out and added back: neither count sees it.
    const auto renewed = std::count_if(
        missing.begin(), missing.end(), [&](const QString& n) { return anew.contains(n) && listed.contains(n); });
    *added = int(missing.size() - renewed);
    *removed = int(stale.size() - renewed);
    return exact.toUtf8();
}

QByteArray ManifestBuilder::OdfVersionOf(const QByteArray& part)
{
    static const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
    QXmlStreamReader reader(part);
    while (!reader.atEnd() && !reader.hasError())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes().value(kOfficeNs, QStringLiteral("version")).toUtf8();
    return {};
}

} // namespace recovery
