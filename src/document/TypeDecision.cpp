/*
 * Works out what kind of document a recovered package is by asking each of its parts separately
 * and then weighing the answers. The readers of the manifest, content.xml and styles.xml stream
 * through their XML and give no value when the part tells nothing, so missing or garbled parts
 * simply add no clue. DecideDocumentType gathers the clues in order of trust, picks the one that
 * gives the kind, and then looks through the same list again for the template flag. That order is
 * the only ranking there is: both passes rely on it.
 */
#include "document/TypeDecision.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace recovery {

namespace {
    // Elements are matched by namespace URI, not by prefix, because a document may bind these
    // namespaces to prefixes of its own choosing.
    const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
    const QString kManifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
    const QString kMathNs = QStringLiteral("http://www.w3.org/1998/Math/MathML");
    const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    const QString kStyleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
    const QString kDrawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
    const QString kPresentationNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:presentation:1.0");

    // The office classes a content.xml body can hold, by the local name of office:body's child.
    std::optional<DocumentKind> KindOfBody(QStringView name)
    {
        if (name == u"text")
            return DocumentKind::Text;
        if (name == u"spreadsheet")
            return DocumentKind::Spreadsheet;
        if (name == u"presentation")
            return DocumentKind::Presentation;
        if (name == u"drawing")
            return DocumentKind::Drawing;
        if (name == u"chart")
            return DocumentKind::Chart;
        if (name == u"image")
            return DocumentKind::Image;
        if (name == u"database")
            return DocumentKind::Database;
        return std::nullopt;
    }

    // A master document and a web page template hold a text body: content.xml's class does not
    // tell them from a text document, so it never overrules them.
    bool BodyFits(DocumentKind body, DocumentKind kind)
    {
        if (body == DocumentKind::Text)
            return kind == DocumentKind::Text || kind == DocumentKind::MasterDocument || kind == DocumentKind::WebPage;
        return body == kind;
    }

    // The order of the calls is the order of trust, as clues are only appended; a source without
    // an answer leaves no entry.
    void Add(std::vector<TypeClue>& clues, TypeSource source, std::optional<DocumentType> type, bool tellsTemplate)
    {
        if (type)
            clues.push_back({ source, *type, tellsTemplate });
    }

    // The false is a filler for sources that know the kind only; their clues are added with
    // tellsTemplate false, so it is not read as an answer.
    std::optional<DocumentType> AsType(std::optional<DocumentKind> kind)
    {
        return kind ? std::optional<DocumentType>(DocumentType(*kind, false)) : std::nullopt;
    }
}

QString TypeSourceName(TypeSource source)
{
    switch (source) {
    case TypeSource::Mimetype:
        return QStringLiteral("mimetype");
    case TypeSource::Manifest:
        return QStringLiteral("manifest");
    case TypeSource::Content:
        return QStringLiteral("content.xml");
    case TypeSource::Styles:
        return QStringLiteral("styles.xml");
    case TypeSource::FileName:
        return QStringLiteral("file name");
    case TypeSource::None:
        break;
    }
    return QStringLiteral("none");
}

std::optional<DocumentType> TypeOfManifest(const QByteArray& manifest)
{
    // The root entry comes first in every manifest written: a cut one still has it.
    QXmlStreamReader reader(manifest);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.namespaceUri() != kManifestNs || reader.name() != u"file-entry")
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        // The root entry ends the search even when its media type is missing or unknown; the
        // result is then empty and later entries, which describe single files, are not tried.
        if (attributes.value(kManifestNs, QStringLiteral("full-path")) == u"/")
            return DocumentType::FromMediaType(attributes.value(kManifestNs, QStringLiteral("media-type")).toUtf8());
    }
    return std::nullopt;
}

// Needs only the start of the part: the root element, then the first element that starts after
// office:body. A MathML root is a formula at once, while any other root than document-content
// gives no answer.
std::optional<DocumentKind> KindOfContent(const QByteArray& content)
{
    QXmlStreamReader reader(content);
    bool root = true;
    bool inBody = false;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root) {
            root = false;
            if (reader.namespaceUri() == kMathNs && reader.name() == u"math")
                return DocumentKind::Formula;
            if (reader.namespaceUri() != kOfficeNs || reader.name() != u"document-content")
                return std::nullopt;
            continue;
        }
        // Whatever starts right after office:body settles the matter: a foreign or unknown element
        // there gives no kind, and the search does not go on.
        if (inBody)
            return reader.namespaceUri() == kOfficeNs ? KindOfBody(reader.name()) : std::nullopt;
        inBody = reader.namespaceUri() == kOfficeNs && reader.name() == u"body";
    }
    return std::nullopt;
}

// Only sets flags while reading, as signs of several applications can stand in one part and their
// order must not matter. What was seen before an XML error still counts.
std::optional<DocumentKind> KindOfStyles(const QByteArray& styles)
{
    // Each application writes styles of its own: Impress its presentation layouts, Writer its
    // outline and note settings, Calc a default cell style, Draw (and Impress) a layer set.
    bool presentation = false, text = false, spreadsheet = false, drawing = false;
    QXmlStreamReader reader(styles);
    bool root = true;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView ns = reader.namespaceUri();
        const QStringView name = reader.name();
        if (root) {
            root = false;
            if (ns != kOfficeNs || name != u"document-styles")
                return std::nullopt;
        } else if (ns == kPresentationNs || (ns == kStyleNs && name == u"presentation-page-layout")) {
            presentation = true;
        } else if (ns == kTextNs
            && (name == u"outline-style" || name == u"linenumbering-configuration" || name == u"notes-configuration")) {
            text = true;
        } else if (ns == kStyleNs && name == u"default-style"
            && reader.attributes().value(kStyleNs, QStringLiteral("family")) == u"table-cell") {
            spreadsheet = true;
        } else if (ns == kDrawNs && name == u"layer-set") {
            drawing = true;
        }
    }
    // Presentation is tested before drawing because a layer set alone does not tell the two apart:
    // with both flags set the answer is Presentation, and Drawing is left for a layer set without
    // any other sign.
    if (presentation)
        return DocumentKind::Presentation;
    if (text)
        return DocumentKind::Text;
    if (spreadsheet)
        return DocumentKind::Spreadsheet;
    if (drawing)
        return DocumentKind::Drawing;
    return std::nullopt;
}

namespace {
    // "type/subtype" of printable ASCII, as a mimetype entry holds it.
    bool LooksLikeMediaType(const QByteArray& text)
    {
        // Garbage must not be taken for an unknown type and kept in the package: "a/b" passes,
        // while "a/", "/b" and "a/b/c" do not.
        if (text.isEmpty() || text.size() > 127 || text.count('/') != 1 || text.startsWith('/') || text.endsWith('/'))
            return false;
        // Blanks, line ends and control characters fail here, and so do bytes from 0x80 up,
        // whether char is signed or not: as negative values they fail the first test, as positive
        // ones the second.
        return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
    }
}

// Collects the clues, chooses the decisive one, then settles the template flag. The calls to Add
// must stay in the order of TypeSource, since the front clue is taken as the most trusted.
TypeDecision DecideDocumentType(const TypeEvidence& evidence)
{
    TypeDecision decision;
    // Set apart from the clues, so an unknown but well-shaped media type is handed back even when
    // nothing else tells a type and the function returns early.
    if (evidence.mimetypeWhole && !DocumentType::FromMediaType(evidence.mimetype)
        && LooksLikeMediaType(evidence.mimetype))
        decision.keptMediaType = evidence.mimetype;
    if (evidence.mimetypeWhole)
        Add(decision.clues, TypeSource::Mimetype, DocumentType::FromMediaType(evidence.mimetype), true);
    Add(decision.clues, TypeSource::Manifest, TypeOfManifest(evidence.manifest), true);
    Add(decision.clues, TypeSource::Content, AsType(KindOfContent(evidence.content)), false);
    Add(decision.clues, TypeSource::Styles, AsType(KindOfStyles(evidence.styles)), false);
    Add(decision.clues, TypeSource::FileName, DocumentType::FromFileName(evidence.fileName), true);
    if (decision.clues.empty())
        return decision;
    // The most trusted clue decides, unless content.xml holds another class: a package opens only
    // as what its content is (a mimetype copied from elsewhere, an earlier wrong repair).
    const TypeClue* decisive = &decision.clues.front();
    // With a spreadsheet mimetype and a text body, the content clue takes over and the type is
    // Text; with a master document mimetype and a text body, BodyFits holds and the mimetype stays
    // decisive. The pointer refers into decision.clues, so no clue may be added from here on.
    for (const TypeClue& clue : decision.clues)
        if (clue.source == TypeSource::Content && !BodyFits(clue.type.Kind(), decisive->type.Kind()))
            decisive = &clue;
    decision.decidedBy = decisive->source;
    bool isTemplate = false;
    // Clues of another kind say nothing about this one. If the mimetype tells a text template, the
    // content a spreadsheet and the file name a spreadsheet template, the first two are passed
    // over and the file name makes it a template. Without a clue that agrees, it is none.
    for (const TypeClue& clue : decision.clues) {
        if (clue.tellsTemplate && clue.type.Kind() == decisive->type.Kind()) {
            isTemplate = clue.type.IsTemplate();
            break;
        }
    }
    decision.type = DocumentType(decisive->type.Kind(), isTemplate);
    return decision;
}

} // namespace recovery
