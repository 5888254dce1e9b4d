/*
 * Lists the places where the user guide may lie, relative to the program folder, and picks the
 * first that exists as a file.
 */
#include "shell/HelpFile.h"

#include "shell/ShellTexts.h"

#include <QDir>
#include <QFileInfo>

namespace shell {

QStringList HelpFile::Candidates(const QString& programFolder)
{
    const QDir folder(programFolder);
    // cleanPath folds the "..": /opt/app/bin leads to
    // /opt/app/share/obrenta-torvello/help/index.html.
    return {
        QDir::cleanPath(folder.absoluteFilePath(texts::kHelpFileName)),
        QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("help/index.html"))),
        QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("../share/obrenta-torvello/help/index.html"))),
    };
}

QString HelpFile::Find(const QString& programFolder)
{
    for (const QString& candidate : Candidates(programFolder))
        if (QFileInfo(candidate).isFile())
            return candidate;
    return QString();
}

} // namespace shell
