#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace recovery {

// An XML part with the links to pictures and other parts of the package that are not there taken
// out: the office suites refuse a document whose styles or content point at a missing picture (a
// fill image, a bullet, a background, a frame's image), while the same element without its link
// is an empty one they accept.
struct DroppedReferences {
    QByteArray xml; // the part, unchanged when nothing pointed at a missing part
    int count = 0;
};

// `files` are the package's files (paths relative to its root, "/" between folders). A link that
// names an outside address, a fragment, or a folder that holds files (an embedded object) stays.
// A part that is not well-formed is given back as it is.
DroppedReferences DropDanglingReferences(const QByteArray& xml, const QSet<QString>& files);

} // namespace recovery
