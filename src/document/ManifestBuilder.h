#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

namespace recovery {

// Writes and completes package manifests. Paths are relative to the package root with "/"
// separators; mimetype and the manifest itself are never listed. Pure; any thread.
class ManifestBuilder {
public:
    // A manifest whose root entry carries the package's media type and ODF version (no version
    // attribute when `odfVersion` is empty) and that lists every given file with its media type, for
    // a package whose own manifest was lost or broken.
    static QByteArray Build(QStringList files, const QByteArray& packageMediaType = kFormulaMediaType,
        const QByteArray& odfVersion = kFormulaOdfVersion);
    // `manifest` listing exactly `files`: an entry added for each file it does not list (the office
    // suite refuses a package holding a file its manifest does not name) and the entries of files
    // that are not there taken out, with whatever they hold; the root entry and folder entries stay.
    // `added` and `removed` count them. The entries of `anew` (files written in place of what the
    // manifest described, such as a plain part for a lost encrypted one) are taken out and added
    // again as plain entries; they count as neither. Unchanged when the manifest cannot be read.
    static QByteArray ListExactly(
        const QByteArray& manifest, const QStringList& files, int* added, int* removed, const QSet<QString>& anew = {});
    static QString MediaTypeOf(const QString& entryName);
    // The office:version of an XML part's root element, or empty.
    static QByteArray OdfVersionOf(const QByteArray& part);

    static constexpr const char* kFormulaMediaType = "application/vnd.oasis.opendocument.formula";
    static constexpr const char* kFormulaOdfVersion = "1.2";
};

} // namespace recovery
