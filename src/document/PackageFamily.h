#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace recovery {

// Which kind of ZIP package a file is: only an OpenDocument package gets OpenDocument parts
// (mimetype, manifest, an empty content.xml); any other has its entries recovered and verified,
// and nothing added.
enum class PackageFamily {
    OpenDocument,
    OfficeOpenXml, // word processing, spreadsheet and presentation packages with [Content_Types].xml
    Other, // a ZIP archive of a kind this program does not know
};

// The file name suffixes of Office Open XML documents (without the dot): word processing,
// spreadsheet and presentation documents, their macro-enabled variants and templates, and shows.
QStringList OfficeOpenXmlSuffixes();

// Words for the log: "OpenDocument", "Office Open XML", "ZIP archive".
QString PackageFamilyName(PackageFamily family);

// Whether the package holds a part whose path (relative to its root, "/" between folders) starts
// with `prefix`, in any case; an empty prefix asks whether it holds any part at all.
using HoldsPart = std::function<bool(const QString& prefix)>;

// Decides the family from the parts recovered, the recovered mimetype's bytes and the damaged
// file's name, in that order of trust. A package with no telling part and no telling name is taken
// for OpenDocument, the program's own kind. Any thread.
PackageFamily DecidePackageFamily(const HoldsPart& holds, const QByteArray& mimetype, const QString& fileName);

} // namespace recovery
