#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The OpenDocument packages the program takes: formula documents first (the program's first
// kind), then text, spreadsheet, presentation and drawing documents and their templates. The
// window's file dialog, drops, the files given at start and the desktop entry all follow this list.
namespace jobs::documents {

// Their file name suffixes (without the dot); recovery::DocumentType knows what each one is.
inline constexpr std::array<const char*, 9> kSuffixes { "odf", "odt", "ods", "odp", "odg", "ott", "ots", "otp", "otg" };

// The suffixes, in the order above.
inline QStringList Suffixes()
{
    QStringList suffixes;
    for (const char* suffix : kSuffixes)
        suffixes << QString::fromLatin1(suffix);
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
