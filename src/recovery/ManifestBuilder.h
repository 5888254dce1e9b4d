#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace recovery {

// Writes a package manifest whose root entry carries the package's media type and that lists
// every given file (paths relative to the package root with "/" separators) with its media type
// (the manifest itself and mimetype excepted), for a package whose own manifest was lost or broken.
class ManifestBuilder {
public:
    static QByteArray Build(QStringList files, const QByteArray& packageMediaType = kFormulaMediaType);
    static QString MediaTypeOf(const QString& entryName);
    static constexpr const char* kFormulaMediaType = "application/vnd.oasis.opendocument.formula";
};

} // namespace recovery
