/*
 * Turns a target text into a URL and hands it to the desktop, or hands the text itself to the
 * replacement function when one is set. Local files are checked first, so a missing or unreadable
 * one gets its own error code.
 */
#include "shell/LinkOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace shell {

namespace {

    LinkOpener::OpenFunction& Override()
    {
        static LinkOpener::OpenFunction function;
        return function;
    }

    QUrl TargetUrl(const QString& target)
    {
        if (QDir::isAbsolutePath(target))
            return QUrl::fromLocalFile(target);
        const QUrl url(target, QUrl::TolerantMode);
        // A one-letter scheme is taken for a drive letter: "c:a.txt" goes on to fromUserInput,
        // while "mailto:x" is used as it stands.
        if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
            return url;
        return QUrl::fromUserInput(target);
    }

} // namespace

int LinkOpener::Open(const QString& target)
{
    if (Override())
        return Override()(target);
    return DesktopOpen(target);
}

void LinkOpener::SetOverride(OpenFunction function)
{
    Override() = std::move(function);
}

int LinkOpener::DesktopOpen(const QString& target)
{
    const QUrl url = TargetUrl(target);
    if (!url.isValid() || target.trimmed().isEmpty())
        return 2;
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        // A missing file gives 2 if its folder exists, otherwise 3.
        if (!info.exists())
            return info.absoluteDir().exists() ? 2 : 3;
        if (!info.isReadable())
            return 5;
    }
    return QDesktopServices::openUrl(url) ? kOpened : 31;
}

} // namespace shell
