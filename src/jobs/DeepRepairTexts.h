#pragma once

#include "recovery/DeepExtractor.h"

#include <QDir>
#include <QString>
#include <QStringList>

// Our own log lines for what deep repair did to a file, written after its specified rows.
namespace jobs::texts {

inline QStringList DeepRepairRows(const QString& path, const recovery::DeepReport& report)
{
    QStringList rows;
    for (const auto& e : report.entries) {
        QString row = path + QStringLiteral(" deep repair: ")
            + QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')) + QLatin1Char(' ')
            + recovery::EntryStatusName(e.status);
        if (e.fromCentralDirectory)
            row += QStringLiteral(" (from the central directory)");
        rows.append(row + QStringLiteral("\r\n"));
    }
    QString summary = path
        + QStringLiteral(" deep repair: %1 verified, %2 unverifiable, %3 partial, %4 lost")
              .arg(report.Count(recovery::EntryStatus::Verified))
              .arg(report.Count(recovery::EntryStatus::Unverifiable))
              .arg(report.Count(recovery::EntryStatus::Partial))
              .arg(report.Count(recovery::EntryStatus::Lost));
    if (report.fromCentralDirectory > 0)
        summary += QStringLiteral("; %1 recovered through the central directory").arg(report.fromCentralDirectory);
    if (report.duplicatesResolved > 0)
        summary += QStringLiteral("; %1 duplicate name(s) resolved").arg(report.duplicatesResolved);
    if (report.contentSalvaged)
        summary += QStringLiteral("; content.xml salvaged from a cut stream");
    else if (report.contentTemplate)
        summary += QStringLiteral("; content.xml replaced by the empty formula");
    if (report.manifestRebuilt)
        summary += QStringLiteral("; manifest rebuilt");
    if (report.mimetypeRestored)
        summary += QStringLiteral("; mimetype restored");
    if (report.capped)
        summary += QStringLiteral("; the file holds more records than are examined");
    rows.append(summary + QStringLiteral(".\r\n"));
    return rows;
}

} // namespace jobs::texts
