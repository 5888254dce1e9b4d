#pragma once

#include "deep/DocumentType.h"
#include "document/FlatDocument.h"

#include <QString>
#include <QStringList>

// The OpenDocument files the program takes: formula documents first (the program's first kind),
// then text, spreadsheet, presentation and drawing documents and their templates, then the flat
// XML documents. The window's file dialog, drops, the files given at start and the desktop entry
// all follow this list.
namespace jobs::documents {

// Their file name suffixes (without the dot), in the order above: the one list that
// recovery::DocumentType keeps beside what each suffix is.
inline QStringList Suffixes()
{
    return recovery::DocumentType::TakenSuffixes() + document::FlatDocument::Suffixes();
}

// True when `suffix` (without the dot) is one of ours, in any case.
inline bool IsDocumentSuffix(const QString& suffix)
{
    return Suffixes().contains(suffix, Qt::CaseInsensitive);
}

// The file dialog's second filter: every type at once.
inline QString AllDocumentsFilter()
{
    QStringList patterns;
    for (const QString& suffix : Suffixes())
        patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("OpenDocument files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace jobs::documents
