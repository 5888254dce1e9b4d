#pragma once

#include "deep/DocumentType.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace recovery {

// Where a package's type can be read, from the most to the least trusted.
enum class TypeSource {
    Mimetype, // the mimetype entry, whole
    Manifest, // the manifest's root entry
    Content, // the root element and office class of content.xml
    Styles, // what only one application writes into styles.xml
    FileName, // the damaged file's extension
    None, // nothing told: a formula, the program's first type
};

QString TypeSourceName(TypeSource source);

// One piece of evidence. content.xml and styles.xml tell the kind only, not whether the package is
// a template.
struct TypeClue {
    TypeSource source = TypeSource::None;
    DocumentType type;
    bool tellsTemplate = false;
};

// The parts of a recovered package that the decision looks at (any of them may be missing, cut or
// garbled; a cut XML part is read up to its first error).
struct TypeEvidence {
    QByteArray mimetype;
    bool mimetypeWhole = false; // a cut mimetype could read as a shorter type
    QByteArray manifest;
    QByteArray content;
    QByteArray styles;
    QString fileName;
};

struct TypeDecision {
    DocumentType type;
    TypeSource decidedBy = TypeSource::None;
    std::vector<TypeClue> clues; // every source that told something, in the order of trust
    // A whole mimetype naming a type this program does not know: the package keeps it as it is,
    // never another type's (`type` then only says what an empty content would be).
    QByteArray keptMediaType;
};

// Decides a package's type: the most trusted clue gives the kind, but content.xml's class overrules
// clues that name another; whether it is a template comes from the most trusted clue that says so
// and agrees on the kind. Pure; any thread.
TypeDecision DecideDocumentType(const TypeEvidence& evidence);

// The single clues, for tests and for the decision.
std::optional<DocumentType> TypeOfManifest(const QByteArray& manifest);
std::optional<DocumentKind> KindOfContent(const QByteArray& content);
std::optional<DocumentKind> KindOfStyles(const QByteArray& styles);

} // namespace recovery
