#pragma once

#include "jobs/FileVerdict.h"
#include "jobs/ViewOperations.h"

#include <QFileInfo>
#include <QString>

// Our own row that ends each file's block of the log: its verdict in one plain sentence, named by
// the file's name alone (the rows above carry its path).
namespace jobs::texts {

inline QString VerdictRow(const QString& path, const QString& summary)
{
    return QFileInfo(path).fileName() + QStringLiteral(": ") + summary + QStringLiteral("\r\n");
}

inline LogColour VerdictColour(VerdictKind kind)
{
    switch (kind) {
    case VerdictKind::Repaired:
    case VerdictKind::RepairedNotVerified:
        return LogColour::Green;
    case VerdictKind::RepairedWithLosses:
        return LogColour::Amber;
    case VerdictKind::NotRepaired:
        break;
    }
    return LogColour::Red;
}

// Writes the verdict row of `path` in its colour.
inline void AppendVerdictRow(ViewOperations& view, const QString& path, const FileVerdict& verdict)
{
    view.AppendLog(VerdictRow(path, verdict.summary), VerdictColour(verdict.kind));
}

} // namespace jobs::texts
