#pragma once

#include <QByteArray>
#include <QString>

namespace recovery {

// Writes a package manifest that lists every file below a work folder with its media type (the
// manifest itself and mimetype excepted), for a package whose own manifest was lost or broken.
class ManifestBuilder {
public:
    static QByteArray Build(const QString& workFolder);
    static QString MediaTypeOf(const QString& entryName);
    static constexpr const char* kFormulaMediaType = "application/vnd.oasis.opendocument.formula";
};

} // namespace recovery
