#pragma once

#include "deep/DocumentType.h"
#include "document/FlatDocument.h"
#include "document/PackageFamily.h"

#include <QString>
#include <QStringList>

// The office documents the program takes: OpenDocument files, formula documents first (the
// program's first kind), then text, spreadsheet, presentation and drawing documents and their
// templates, then the flat XML documents; then Office Open XML documents. The window's file dialog,
// drops, the files given at start and the desktop entry all follow this list.
namespace jobs::documents {

// Their file name suffixes (without the dot), in the order above: the one list that
// recovery::DocumentType keeps beside what each suffix is.
inline QStringList OpenDocumentSuffixes()
{
    return recovery::DocumentType::TakenSuffixes() + document::FlatDocument::Suffixes();
}

inline QStringList Suffixes()
{
    return OpenDocumentSuffixes() + recovery::OfficeOpenXmlSuffixes();
}

// True when `suffix` (without the dot) is one of ours, in any case.
inline bool IsDocumentSuffix(const QString& suffix)
{
    return Suffixes().contains(suffix, Qt::CaseInsensitive);
}

inline QString Filter(const QString& name, const QStringList& suffixes)
{
    QStringList patterns;
    for (const QString& suffix : suffixes)
        patterns << QStringLiteral("*.") + suffix;
    return name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The file dialog's filters after the formula files' own: every document the program repairs at
// once, then each family, then every file.
inline QStringList DocumentFilters()
{
    return { Filter(QStringLiteral("Office documents"), Suffixes()),
        Filter(QStringLiteral("OpenDocument files"), OpenDocumentSuffixes()),
        Filter(QStringLiteral("Office Open XML files"), recovery::OfficeOpenXmlSuffixes()),
        QStringLiteral("All files (*)") };
}

} // namespace jobs::documents
