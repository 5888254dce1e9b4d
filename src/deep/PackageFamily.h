#pragma once

#include <QString>
#include <QStringList>

namespace recovery {

// Which kind of ZIP package a file is: only an OpenDocument package gets OpenDocument parts
// (mimetype, manifest, an empty content.xml); any other has its entries recovered and verified,
// and nothing added.
enum class PackageFamily {
    OpenDocument,
    OfficeOpenXml, // word processing, spreadsheet and presentation packages with [Content_Types].xml
    Other, // a ZIP archive of a kind this program does not know
};

// Words for the log: "OpenDocument", "Office Open XML", "ZIP archive".
QString PackageFamilyName(PackageFamily family);

// Decides the family from the entries written (paths relative to the package root, '/' between
// folders), the recovered mimetype's bytes and the damaged file's name, in that order of trust.
// A package with no telling entry and no telling name is taken for OpenDocument, the program's
// own kind. Pure; any thread.
PackageFamily DecidePackageFamily(const QStringList& files, const QByteArray& mimetype, const QString& fileName);

} // namespace recovery
