#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The OpenDocument packages the program takes: formula documents first (the program's first
// kind), then text, spreadsheet, presentation and drawing documents and their templates. The
// window's file dialog, drops, the files given at start and the desktop entry all follow this list.
namespace jobs::documents {

struct DocumentType {
    const char* suffix; // without the dot
    const char* mimeType;
};

inline constexpr std::array<DocumentType, 9> kTypes { {
    { "odf", "application/vnd.oasis.opendocument.formula" },
    { "odt", "application/vnd.oasis.opendocument.text" },
    { "ods", "application/vnd.oasis.opendocument.spreadsheet" },
    { "odp", "application/vnd.oasis.opendocument.presentation" },
    { "odg", "application/vnd.oasis.opendocument.graphics" },
    { "ott", "application/vnd.oasis.opendocument.text-template" },
    { "ots", "application/vnd.oasis.opendocument.spreadsheet-template" },
    { "otp", "application/vnd.oasis.opendocument.presentation-template" },
    { "otg", "application/vnd.oasis.opendocument.graphics-template" },
} };

// The suffixes, in the order above.
inline QStringList Suffixes()
{
    QStringList suffixes;
    for (const DocumentType& type : kTypes)
        suffixes << QString::fromLatin1(type.suffix);
    return suffixes;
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
