/*
 * Translates between a document kind, its media type and its file name suffixes, with one constant
 * table behind every direction. The two From functions search the table by media type or suffix
 * and give nothing when no row matches. MediaType() and Name() go the other way through Known(),
 * which finds the row of a kind. A new kind needs a row here, or it would pass for a formula.
 */
#include "deep/DocumentType.h"

#include <array>

namespace recovery {

namespace {
    // The order of the rows matters: TakenSuffixes() lists suffixes in it, and the first row is
    // what Known() falls back on.
    struct KnownKind {
        DocumentKind kind;
        const char* mediaSuffix; // after "application/vnd.oasis.opendocument."
        const char* extension;
        const char* templateExtension; // empty: the type has no template
        bool templateTaken; // false: the file lists leave this template suffix out
        const char* name;
    };

    // Drawings are "graphics" in their media type, databases "base".
    constexpr std::array<KnownKind, 10> kKinds = { {
        { DocumentKind::Formula, "formula", "odf", "otf", false, "formula" },
        { DocumentKind::Text, "text", "odt", "ott", true, "text" },
        { DocumentKind::Spreadsheet, "spreadsheet", "ods", "ots", true, "spreadsheet" },
        { DocumentKind::Presentation, "presentation", "odp", "otp", true, "presentation" },
        { DocumentKind::Drawing, "graphics", "odg", "otg", true, "drawing" },
        { DocumentKind::Chart, "chart", "odc", "otc", true, "chart" },
        { DocumentKind::Database, "base", "odb", "", false, "database" },
        { DocumentKind::MasterDocument, "text-master", "odm", "otm", true, "master document" },
        { DocumentKind::Image, "image", "odi", "oti", true, "image" },
        { DocumentKind::WebPage, "text-web", "oth", "", false, "web page template" },
    } };

    constexpr QByteArrayView kMediaPrefix = "application/vnd.oasis.opendocument.";
    constexpr QByteArrayView kTemplateSuffix = "-template";

    const KnownKind& Known(DocumentKind kind)
    {
        for (const KnownKind& k : kKinds)
            if (k.kind == kind)
                return k;
        return kKinds[0];
    }
}

QByteArray DocumentType::MediaType() const
{
    // A text template gives "application/vnd.oasis.opendocument.text-template".
    QByteArray type = kMediaPrefix.toByteArray() + Known(m_kind).mediaSuffix;
    if (m_template)
        type += kTemplateSuffix;
    return type;
}

QString DocumentType::Name() const
{
    QString name = DocumentKindName(m_kind);
    // Only plain text needs the extra word; the master document has it in its table name already.
    if (m_kind == DocumentKind::Text && !m_template)
        name += QStringLiteral(" document");
    if (m_template)
        name += QStringLiteral(" template");
    return name;
}

std::optional<DocumentType> DocumentType::FromMediaType(QByteArrayView mediaType)
{
    if (!mediaType.startsWith(kMediaPrefix))
        return std::nullopt;
    QByteArrayView rest = mediaType.sliced(kMediaPrefix.size());
    // The ending is taken off before the search, so the table needs no template rows:
    // "text-master-template" becomes "text-master" with the flag set. The rest must then match a
    // row in full, so "text-master" is not mistaken for "text".
    const bool isTemplate = rest.endsWith(kTemplateSuffix);
    if (isTemplate)
        rest.chop(kTemplateSuffix.size());
    for (const KnownKind& k : kKinds)
        if (rest == QByteArrayView(k.mediaSuffix))
            return DocumentType(k.kind, isTemplate);
    return std::nullopt;
}

std::optional<DocumentType> DocumentType::FromFileName(const QString& fileName)
{
    // The last dot counts, so "a.b.ODT" gives "odt".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QString extension = fileName.mid(dot + 1).toLower();
    for (const KnownKind& k : kKinds) {
        if (extension == QLatin1String(k.extension))
            return DocumentType(k.kind, false);
        // Without the first test, a name that ends in a dot would match a kind that has no
        // template suffix.
        if (*k.templateExtension && extension == QLatin1String(k.templateExtension))
            return DocumentType(k.kind, true);
    }
    return std::nullopt;
}

QStringList DocumentType::TakenSuffixes()
{
    QStringList suffixes;
    for (const KnownKind& k : kKinds)
        suffixes << QString::fromLatin1(k.extension);
    // A second loop, so that all document suffixes come before the first template suffix.
    for (const KnownKind& k : kKinds)
        if (k.templateTaken && *k.templateExtension)
            suffixes << QString::fromLatin1(k.templateExtension);
    return suffixes;
}

QString DocumentKindName(DocumentKind kind)
{
    return QString::fromLatin1(Known(kind).name);
}

} // namespace recovery
