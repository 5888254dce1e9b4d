/*
 * Checks how a document's type, a kind plus a template flag, is told from what is left of a file.
 * DocumentType is first taken to its media type and back, and read from file names.
 * DecideDocumentType then gets tables of evidence, whole, cut or garbled, and must name both the
 * type and the source that settled it. The last test lets all five sources speak at once and looks
 * at the clues kept beside the decision.
 */
#include "document/TypeDecision.h"
#include "OfficeParts.h"

#include <gtest/gtest.h>

using namespace recovery;
using namespace testsupport;

namespace {
// The second argument is the template flag, so kText and kTextTemplate are the same kind and still
// compare as different types.
constexpr DocumentType kText(DocumentKind::Text, false);
constexpr DocumentType kTextTemplate(DocumentKind::Text, true);
constexpr DocumentType kSheet(DocumentKind::Spreadsheet, false);
constexpr DocumentType kFormula(DocumentKind::Formula, false);

// Keeps the first `keep` bytes. The callers pass an indexOf() result: a marker that is not found
// gives -1 and so an empty array, which leaves the row without its evidence and fails it.
QByteArray Cut(const QByteArray& bytes, qsizetype keep)
{
    return bytes.left(keep);
}
}

TEST(DocumentType, MediaTypesAndFileNamesOfEveryClassAndTemplate)
{
    struct Case {
        DocumentType type;
        const char* mediaType;
        const char* fileName;
    };
    // The file names also vary in form: "a.ODS" and "a.Otp" need a match that ignores case, and
    // "a.b.odp" one that looks behind the last dot.
    const std::vector<Case> cases = {
        { { DocumentKind::Formula, false }, "application/vnd.oasis.opendocument.formula", "a.odf" },
        { { DocumentKind::Text, false }, "application/vnd.oasis.opendocument.text", "a.odt" },
        { { DocumentKind::Spreadsheet, false }, "application/vnd.oasis.opendocument.spreadsheet", "a.ODS" },
        { { DocumentKind::Presentation, false }, "application/vnd.oasis.opendocument.presentation", "a.b.odp" },
        { { DocumentKind::Drawing, false }, "application/vnd.oasis.opendocument.graphics", "a.odg" },
        { { DocumentKind::Text, true }, "application/vnd.oasis.opendocument.text-template", "a.ott" },
        { { DocumentKind::Spreadsheet, true }, "application/vnd.oasis.opendocument.spreadsheet-template", "a.ots" },
        { { DocumentKind::Presentation, true }, "application/vnd.oasis.opendocument.presentation-template", "a.Otp" },
        { { DocumentKind::Drawing, true }, "application/vnd.oasis.opendocument.graphics-template", "a.otg" },
        { { DocumentKind::Formula, true }, "application/vnd.oasis.opendocument.formula-template", "a.otf" },
        { { DocumentKind::Chart, false }, "application/vnd.oasis.opendocument.chart", "a.odc" },
        { { DocumentKind::Chart, true }, "application/vnd.oasis.opendocument.chart-template", "a.otc" },
        { { DocumentKind::Database, false }, "application/vnd.oasis.opendocument.base", "a.odb" },
        { { DocumentKind::MasterDocument, false }, "application/vnd.oasis.opendocument.text-master", "a.odm" },
        { { DocumentKind::MasterDocument, true }, "application/vnd.oasis.opendocument.text-master-template", "a.otm" },
        { { DocumentKind::Image, false }, "application/vnd.oasis.opendocument.image", "a.odi" },
        { { DocumentKind::Image, true }, "application/vnd.oasis.opendocument.image-template", "a.oti" },
        { { DocumentKind::WebPage, false }, "application/vnd.oasis.opendocument.text-web", "a.oth" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaType);
        EXPECT_EQ(c.type.MediaType(), QByteArray(c.mediaType));
        // Both lookups return an optional, and an empty one equals no type, so an unknown name
        // fails here without a separate check.
        EXPECT_EQ(DocumentType::FromMediaType(c.mediaType), c.type);
        EXPECT_EQ(DocumentType::FromFileName(QString::fromLatin1(c.fileName)), c.type);
    }
    // Near misses tell nothing.
    for (const char* other : { "application/vnd.oasis.opendocument.tex", "application/vnd.oasis.opendocument.charts",
             "application/vnd.oasis.opendocument.text ", "text/xml", "" })
        EXPECT_FALSE(DocumentType::FromMediaType(other).has_value()) << other;
    // A bare "odt" has no dot and so no extension, "a.odt.bak" ends in an unknown one, and "a." in
    // an empty one.
    for (const char* other : { "odt", "a.odt.bak", "a.zip", "a." })
        EXPECT_FALSE(DocumentType::FromFileName(QString::fromLatin1(other)).has_value()) << other;
    EXPECT_EQ(DocumentType(DocumentKind::Text, false).Name(), QStringLiteral("text document"));
    EXPECT_EQ(DocumentType(DocumentKind::Drawing, true).Name(), QStringLiteral("drawing template"));
}

TEST(TypeDecision, EachSourceIsReadAndTheMostTrustedDecides)
{
    const QByteArray textType = kText.MediaType();
    struct Case {
        const char* what;
        // Filled by position in the rows below: mimetype, whether it is whole, manifest, content,
        // styles, file name. Reordering the fields of TypeEvidence would change what the rows
        // mean.
        TypeEvidence evidence;
        DocumentType type;
        TypeSource decidedBy;
    };
    // Kind and template flag can come from different sources. With a formula mimetype, a text
    // content.xml and the name x.ott, the content settles the kind, the name adds the flag, and
    // Content is still the decider. A name of another kind adds nothing: spreadsheet styles with
    // x.odt stay a plain spreadsheet. A manifest that says template keeps its flag even when the
    // file is called x.odt.
    const std::vector<Case> cases = {
        { "nothing at all: a formula", {}, kFormula, TypeSource::None },
        { "a whole mimetype", { textType, true, {}, {}, {}, QStringLiteral("x.ods") }, kText, TypeSource::Mimetype },
        { "a cut mimetype is no evidence: it could be a template's",
            { textType, false, {}, {}, {}, QStringLiteral("x.ott") }, kTextTemplate, TypeSource::FileName },
        { "a garbled mimetype, the manifest's root entry",
            { "application/vnd.oasis.opendocument.tekst", true, OfficeManifest(kSheet.MediaType()), {}, {}, {} },
            kSheet, TypeSource::Manifest },
        { "a manifest cut right behind its root entry",
            { {}, false, Cut(OfficeManifest(textType), OfficeManifest(textType).indexOf("styles.xml")), {}, {}, {} },
            kText, TypeSource::Manifest },
        { "content.xml's class", { {}, false, {}, OfficeContent(DocumentKind::Spreadsheet), {}, {} }, kSheet,
            TypeSource::Content },
        { "content.xml cut just behind its class",
            { {}, false, {},
                Cut(OfficeContent(DocumentKind::Text), OfficeContent(DocumentKind::Text).indexOf("<text:p")), {}, {} },
            kText, TypeSource::Content },
        { "a MathML root", { {}, false, {}, OfficeContent(DocumentKind::Formula), {}, QStringLiteral("x.odt") },
            kFormula, TypeSource::Content },
        { "content.xml overrules a mimetype of another class",
            { kFormula.MediaType(), true, {}, OfficeContent(DocumentKind::Text), {}, QStringLiteral("x.ott") },
            kTextTemplate, TypeSource::Content },
        { "styles.xml of a spreadsheet",
            { {}, false, {}, "<cut", OfficeStyles(DocumentKind::Spreadsheet), QStringLiteral("x.odt") }, kSheet,
            TypeSource::Styles },
        { "styles.xml of a presentation, which also has a layer set",
            { {}, false, {}, {}, OfficeStyles(DocumentKind::Presentation), {} }, { DocumentKind::Presentation, false },
            TypeSource::Styles },
        { "styles.xml of a drawing", { {}, false, {}, {}, OfficeStyles(DocumentKind::Drawing), {} },
            { DocumentKind::Drawing, false }, TypeSource::Styles },
        { "styles.xml of a text", { {}, false, {}, {}, OfficeStyles(DocumentKind::Text), QStringLiteral("a.ott") },
            kTextTemplate, TypeSource::Styles },
        { "the file name last", { "garbage", true, "<manifest", "<office:docu", {}, QStringLiteral("A.OTG") },
            { DocumentKind::Drawing, true }, TypeSource::FileName },
        { "a template's manifest",
            { {}, false, OfficeManifest(kTextTemplate.MediaType()), OfficeContent(DocumentKind::Text), {},
                QStringLiteral("x.odt") },
            kTextTemplate, TypeSource::Manifest },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TypeDecision d = DecideDocumentType(c.evidence);
        EXPECT_EQ(d.type, c.type) << qPrintable(d.type.Name());
        // The type alone would not do: a formula is also the answer to no evidence at all, so only
        // the source tells the MathML row from the empty one.
        EXPECT_EQ(d.decidedBy, c.decidedBy) << qPrintable(TypeSourceName(d.decidedBy));
    }
}

TEST(TypeDecision, EveryClueIsKeptInTheOrderOfTrust)
{
    TypeEvidence e;
    e.mimetype = kText.MediaType();
    // Needed for five clues, since a mimetype that is not whole counts as no evidence.
    e.mimetypeWhole = true;
    e.manifest = OfficeManifest(kText.MediaType());
    e.content = OfficeContent(DocumentKind::Text);
    e.styles = OfficeStyles(DocumentKind::Text);
    e.fileName = QStringLiteral("report.ods"); // a renamed file: named, but outvoted
    const TypeDecision d = DecideDocumentType(e);
    // Stops the test here on a wrong count, because the lines below index up to clues[4].
    ASSERT_EQ(d.clues.size(), 5u);
    const std::vector<TypeSource> order
        = { TypeSource::Mimetype, TypeSource::Manifest, TypeSource::Content, TypeSource::Styles, TypeSource::FileName };
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(d.clues[i].source, order[i]);
    // An outvoted clue keeps the type it named itself, here a spreadsheet, although the decision
    // is a text.
    EXPECT_EQ(d.clues[4].type, kSheet);
    // The root of content.xml shows the kind but not whether the file is a template, so that flag
    // has to come from another clue.
    EXPECT_FALSE(d.clues[2].tellsTemplate);
    EXPECT_EQ(d.type, kText);
}
