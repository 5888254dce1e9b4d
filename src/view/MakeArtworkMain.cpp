// Writes the view's pictures as PNG files at 1x and 2x into a folder (res/images in the source
// tree), so the artwork can be reviewed and reused outside the program, which paints it itself.
#include "view/ViewArtwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString folder = args.size() > 1 ? args.at(1) : QStringLiteral("res/images");
    QDir().mkpath(folder);
    using view::ViewArtwork;
    const ViewArtwork::Art arts[] = { ViewArtwork::SelectFiles, ViewArtwork::RepairFiles, ViewArtwork::RemoveFiles,
        ViewArtwork::Stop, ViewArtwork::Exit, ViewArtwork::Browse, ViewArtwork::Save, ViewArtwork::ListStrip,
        ViewArtwork::ListBackground, ViewArtwork::TopBanner, ViewArtwork::TopFiller, ViewArtwork::BottomBand,
        ViewArtwork::BottomCorner };
    QTextStream out(stdout);
    int failures = 0;
    for (const ViewArtwork::Art art : arts) {
        for (const int ratio : { 1, 2 }) {
            QString name = ViewArtwork::FileName(art);
            if (ratio == 2)
                name.insert(name.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
            const QString path = QDir(folder).filePath(name);
            if (ViewArtwork::Pixmap(art, ratio).toImage().save(path, "PNG"))
                out << path << '\n';
            else
                ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
