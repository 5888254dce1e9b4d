/*
 * Tells which kind of ZIP package a damaged file is, and supplies the suffixes and log words that
 * go with it. The decision weighs three kinds of evidence in a fixed order, and the first that
 * matches ends it. Part names are looked up through the caller's callback, so nothing here reads
 * the archive itself.
 */
#include "document/PackageFamily.h"

#include "deep/DocumentType.h"

#include <QByteArray>

#include <algorithm>

namespace recovery {

namespace {
    bool HoldsAny(const HoldsPart& holds, std::initializer_list<const char*> prefixes)
    {
        return std::any_of(
            prefixes.begin(), prefixes.end(), [&](const char* prefix) { return holds(QString::fromLatin1(prefix)); });
    }

    bool IsOfficeOpenXmlName(const QString& fileName)
    {
        // The dot must exist: without that check, a -1 would make mid(0) return the whole name,
        // and a file called just "docx" would pass as having the suffix.
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        return dot >= 0 && OfficeOpenXmlSuffixes().contains(fileName.mid(dot + 1), Qt::CaseInsensitive);
    }
}

QStringList OfficeOpenXmlSuffixes()
{
    return { QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dotx"), QStringLiteral("dotm"),
        QStringLiteral("xlsx"), QStringLiteral("xlsm"), QStringLiteral("xltx"), QStringLiteral("xltm"),
        QStringLiteral("pptx"), QStringLiteral("pptm"), QStringLiteral("potx"), QStringLiteral("potm"),
        QStringLiteral("ppsx"), QStringLiteral("ppsm") };
}

QString PackageFamilyName(PackageFamily family)
{
    switch (family) {
    case PackageFamily::OpenDocument:
        return QStringLiteral("OpenDocument");
    case PackageFamily::OfficeOpenXml:
        return QStringLiteral("Office Open XML");
    case PackageFamily::Other:
        break;
    }
    return QStringLiteral("ZIP archive");
}

PackageFamily DecidePackageFamily(const HoldsPart& holds, const QByteArray& mimetype, const QString& fileName)
{
    // The package's own parts first: each family's part names appear in no package of the other.
    if (mimetype.startsWith("application/vnd.oasis.opendocument")
        || HoldsAny(holds,
            { "mimetype", "META-INF/manifest.xml", "content.xml", "styles.xml", "meta.xml", "settings.xml",
                "Thumbnails/", "Configurations2/", "Pictures/", "Object " }))
        return PackageFamily::OpenDocument;
    // Reached only when no OpenDocument evidence was found, so a package holding both
    // "content.xml" and "word/" parts is OpenDocument.
    if (HoldsAny(holds, { "[Content_Types].xml", "_rels/", "word/", "xl/", "ppt/", "docProps/" }))
        return PackageFamily::OfficeOpenXml;
    if (DocumentType::FromFileName(fileName))
        return PackageFamily::OpenDocument;
    if (IsOfficeOpenXmlName(fileName))
        return PackageFamily::OfficeOpenXml;
    // The empty prefix separates an archive with unrecognised parts, which is Other, from one
    // where no part is left, which is OpenDocument.
    return holds(QString()) ? PackageFamily::Other : PackageFamily::OpenDocument;
}

} // namespace recovery
