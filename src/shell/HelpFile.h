#pragma once

#include <QString>
#include <QStringList>

namespace shell {

// Where Software Help finds the user guide, looked for beside the program in this order:
// "Obrenta for Torvello.chm" (when one is placed there), the HTML guide built beside the program
// (help/index.html in the build tree) and the installed one (../share/obrenta-torvello/help/
// index.html). Any thread; reads the file system only.
class HelpFile {
public:
    // The places looked at, first choice first, as absolute clean paths.
    static QStringList Candidates(const QString& programFolder);
    // The first candidate that is a file, or an empty string.
    static QString Find(const QString& programFolder);
};

} // namespace shell
