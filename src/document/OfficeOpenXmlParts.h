#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace recovery {

// The two package parts an Office Open XML package cannot open without, rebuilt from the part names
// that survived: `[Content_Types].xml` (a content type for every part, by its extension or, for the
// known parts of word processing, spreadsheet and presentation packages, by its name) and the
// root relationships `_rels/.rels` (the main part and the document properties). Pure; any thread.
class OfficeOpenXmlParts {
public:
    // `files`: the package's files, relative to its root with "/"; `fileName`: the damaged file's
    // name, which tells a macro-enabled package or a template from a plain one.
    static QByteArray ContentTypes(const QStringList& files, const QString& fileName);
    static QByteArray RootRelationships(const QStringList& files);
    // The package's main part ("word/document.xml", "xl/workbook.xml", "ppt/presentation.xml"),
    // or empty when none survived.
    static QString MainPart(const QStringList& files);
    // The smallest word processing text the office suites open, one empty paragraph: what stands
    // in for a `word/document.xml` that was lost or is beyond mending.
    static QByteArray EmptyWordText();

    // The content types, one table for the rebuilt list and for the parts a kept list lacks: the
    // main part's by its family and the file's extension (or, without one, whether it holds
    // macros); a known part's by its name, empty for any other; and the default by extension
    // (`application/octet-stream` for an unknown one).
    static QByteArray MainPartType(const QString& mainPart, const QString& fileName, bool macros);
    static QByteArray KnownPartType(const QString& path);
    static QByteArray DefaultType(const QString& extension);
};

} // namespace recovery
