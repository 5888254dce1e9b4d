/*
 * Checks how broken XML is turned into something a parser accepts. Two tables feed prefixes to
 * SalvageContentXml and compare the result byte for byte with the part of the input that can be
 * kept plus the end tags still owed; an empty expectation means that too little was left and no
 * value may come back. The first table builds its inputs from shared fragments of one formula, the
 * second passes a document kind that decides what counts as content. The last test gives
 * DropDanglingReferences the files that are present and expects links to absent ones to go while
 * the other bytes stay.
 */
#include "deep/ContentSalvager.h"
#include "document/DanglingReferences.h"

#include <gtest/gtest.h>

using namespace recovery;

namespace {
// Leaves math:math, math:semantics and math:mrow open, so a case that stops inside the row must
// end with these three closed in reverse order.
const QByteArray kHead
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE math:math PUBLIC \"-//OpenOffice.org//DTD "
      "Modified W3C MathML 1.01//EN\" \"math.dtd\">\n<math:math "
      "xmlns:math=\"http://www.w3.org/1998/Math/MathML\"><math:semantics><math:mrow>";
// Closes the math:mrow that kHead opened. After this fragment two end tags are owed, not three,
// which is why the expectations below differ in their tails.
const QByteArray kFormula = "<math:mi>a</math:mi><math:mo>+</math:mo><math:mi>b</math:mi></math:mrow>";
const QByteArray kAnnotation = "<math:annotation encoding=\"StarMath 5.0\">a + b</math:annotation>";
const QByteArray kTail = "</math:semantics></math:math>";
// The result wherever the annotation is incomplete: it is dropped whole instead of being closed,
// because a shortened "a +" would stand for a different formula than the tree beside it.
const QByteArray kClosedTree = kHead + kFormula + "</math:semantics></math:math>";
}

TEST(ContentSalvager, CutsAreClosedInOrder)
{
    const QByteArray whole = kHead + kFormula + kAnnotation + kTail;
    // The fragments have to fit together before their cuts mean anything; a slip in one of them
    // would otherwise show up as a failure of the salvager.
    ASSERT_TRUE(IsWellFormedXml(whole));
    struct Case {
        const char* what;
        QByteArray prefix;
        QByteArray expected; // empty: no formula survives
    };
    // Half-written markup is removed before the open elements are closed. From
    // "<math:mo>+</math:m" the broken end tag goes and mo, mrow, semantics and math are closed;
    // from "<math:mo>&amp" the entity without its semicolon goes and an empty mo remains. A head
    // without one finished token gives nothing.
    const std::vector<Case> cases = {
        { "whole document", whole, whole },
        { "cut inside the annotation's text", kHead + kFormula + "<math:annotation encoding=\"StarMath 5.0\">a +",
            kClosedTree },
        { "cut inside the annotation's start tag", kHead + kFormula + "<math:annotation enco", kClosedTree },
        { "cut inside an attribute value", kHead + kFormula + "<math:annotation encoding=\"Star", kClosedTree },
        { "cut inside an end tag", kHead + kFormula + kAnnotation + "</math:sem",
            kHead + kFormula + kAnnotation + kTail },
        { "cut inside a token's text", kHead + "<math:mi>a</math:mi><math:mo>+</math:m",
            kHead + "<math:mi>a</math:mi><math:mo>+</math:mo></math:mrow></math:semantics></math:math>" },
        { "cut inside an entity", kHead + "<math:mi>a</math:mi><math:mo>&amp",
            kHead + "<math:mi>a</math:mi><math:mo></math:mo></math:mrow></math:semantics></math:math>" },
        { "cut before any formula", kHead + "<math:mi", QByteArray() },
        { "cut in the prolog", QByteArray("<?xml vers"), QByteArray() },
        { "damage, not a cut: the document ends before it", kHead + "<math:mi>a</math:mo><math:mi>b</math:mi>",
            kHead + "<math:mi>a</math:mi></math:mrow></math:semantics></math:math>" },
        { "bytes that are no UTF-8 further on", kHead + kFormula + "\xff\xfe<math:mi>b</math:mi>" + kAnnotation + kTail,
            kHead + kFormula + "</math:semantics></math:math>" },
        { "bytes that are no XML", kHead + kFormula + "<math:mi>\x01\x02<<>>&&</math:mi>" + kAnnotation + kTail,
            kHead + kFormula + "<math:mi></math:mi></math:semantics></math:math>" },
    };
    for (const Case& c : cases) {
        const auto salvaged = SalvageContentXml(c.prefix);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(salvaged.has_value()) << c.what;
        } else {
            // Stops the test before an empty optional is dereferenced in the next lines.
            ASSERT_TRUE(salvaged.has_value()) << c.what;
            EXPECT_EQ(*salvaged, c.expected) << c.what;
            // Tests the expectation as much as the result: a table row with a wrong list of end
            // tags would pass the comparison but fail here.
            EXPECT_TRUE(IsWellFormedXml(*salvaged)) << c.what;
        }
    }
}

// Unlike the formula's annotation, a comment inside a text paragraph is closed and kept, since its
// words are content of their own.
TEST(ContentSalvager, OfficeDocumentsCountTextShapesAndValuesAsContent)
{
    // The automatic styles hold a paragraph with words, yet the case cut at "<office:bo" must give
    // nothing: text outside the body does not count.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                            "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\">"
                            "<office:automatic-styles><text:p>not in the body</text:p></office:automatic-styles>";
    struct Case {
        const char* what;
        DocumentKind kind;
        QByteArray prefix;
        QByteArray expected; // empty: no content survives
    };
    // What counts depends on the kind: characters other than whitespace in a text, a cell with a
    // value in a spreadsheet, a shape in a drawing even without text. An empty cell or an empty
    // page is not enough, and an element whose start tag was cut is dropped, as with the second
    // table cell and the second draw:rect.
    const std::vector<Case> cases = {
        { "a text cut inside a paragraph", DocumentKind::Text,
            head + "<office:body><office:text><text:h>Title</text:h><text:p>First par",
            head
                + "<office:body><office:text><text:h>Title</text:h><text:p>First "
                  "par</text:p></office:text></office:body>"
                  "</office:document-content>" },
        { "a comment in a text is closed, not dropped", DocumentKind::Text,
            head + "<office:body><office:text><text:p>A<office:annotation><text:p>note",
            head
                + "<office:body><office:text><text:p>A<office:annotation><text:p>note</text:p></office:annotation>"
                  "</text:p></office:text></office:body></office:document-content>" },
        { "a text cut before its body", DocumentKind::Text, head + "<office:bo", QByteArray() },
        { "a text whose body holds only whitespace", DocumentKind::Text,
            head + "<office:body><office:text>\n  <text:p> \n", QByteArray() },
        { "a spreadsheet cut inside a row: the value cell counts", DocumentKind::Spreadsheet,
            head
                + "<office:body><office:spreadsheet><table:table table:name=\"S\"><table:table-row><table:table-cell "
                  "office:value-type=\"float\" office:value=\"4\"/><table:table-cell office:val",
            head
                + "<office:body><office:spreadsheet><table:table table:name=\"S\"><table:table-row><table:table-cell "
                  "office:value-type=\"float\" "
                  "office:value=\"4\"/></table:table-row></table:table></office:spreadsheet>"
                  "</office:body></office:document-content>" },
        { "a spreadsheet with empty cells only", DocumentKind::Spreadsheet,
            head
                + "<office:body><office:spreadsheet><table:table table:name=\"S\"><table:table-row><table:table-cell/>",
            QByteArray() },
        { "a drawing's shape without text counts", DocumentKind::Drawing,
            head + "<office:body><office:drawing><draw:page draw:name=\"p\"><draw:rect/><draw:rect",
            head
                + "<office:body><office:drawing><draw:page draw:name=\"p\"><draw:rect/></draw:page></office:drawing>"
                  "</office:body></office:document-content>" },
        { "an empty page is no content", DocumentKind::Presentation,
            head + "<office:body><office:presentation><draw:page draw:name=\"p\"></draw:page><draw:pa", QByteArray() },
    };
    for (const Case& c : cases) {
        const auto salvaged = SalvageContentXml(c.prefix, c.kind);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(salvaged.has_value()) << c.what;
        } else {
            ASSERT_TRUE(salvaged.has_value()) << c.what;
            EXPECT_EQ(*salvaged, c.expected) << c.what;
        }
    }
    // A formula's rule finds no formula in a text, and the other way round.
    const QByteArray text = head + "<office:body><office:text><text:p>words</text:p>";
    // The same input holds a paragraph with words, so the refusal comes from the kind passed and
    // not from a lack of content.
    EXPECT_FALSE(SalvageContentXml(text, DocumentKind::Formula).has_value());
    EXPECT_FALSE(SalvageContentXml(kHead + kFormula, DocumentKind::Text).has_value());
}

// Links to parts that are not in the package go; everything else, and every other byte, stays.
TEST(DanglingReferences, LinksToMissingPartsAreTakenOut)
{
    // The object is present through a file inside its folder. The link "./Object 1" therefore has
    // to match as a folder, after its leading "./" is set aside.
    const QSet<QString> files { QStringLiteral("Pictures/here.png"), QStringLiteral("Object 1/content.xml") };
    const QByteArray head = "<o:styles xmlns:o=\"urn:o\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                            "xmlns:draw=\"urn:d\">";
    // Where a link goes, the attribute goes together with the space in front of it, and the
    // element stays with its other attributes. Targets outside the package and fragments are not
    // looked up among the files.
    const struct {
        const char* what;
        QByteArray element;
        QByteArray expected;
    } cases[] = {
        { "a missing fill picture",
            "<draw:fill-image draw:name=\"F\" xlink:href=\"Pictures/gone.png\" xlink:type=\"simple\"/>",
            "<draw:fill-image draw:name=\"F\" xlink:type=\"simple\"/>" },
        { "single quotes", "<draw:image xlink:href='Pictures/gone.png'/>", "<draw:image/>" },
        { "a picture that is there", "<draw:image xlink:href=\"Pictures/here.png\"/>",
            "<draw:image xlink:href=\"Pictures/here.png\"/>" },
        { "an embedded object's folder", "<draw:object xlink:href=\"./Object 1\"/>",
            "<draw:object xlink:href=\"./Object 1\"/>" },
        { "an outside address", "<draw:a xlink:href=\"https://example.org/x.png\"/>",
            "<draw:a xlink:href=\"https://example.org/x.png\"/>" },
        { "a file beside the document", "<draw:image xlink:href=\"../linked.png\"/>",
            "<draw:image xlink:href=\"../linked.png\"/>" },
        { "a fragment", "<draw:a xlink:href=\"#Slide 2\"/>", "<draw:a xlink:href=\"#Slide 2\"/>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DroppedReferences dropped = DropDanglingReferences(head + c.element + "</o:styles>", files);
        EXPECT_EQ(dropped.xml, head + c.expected + "</o:styles>");
        // A row that expects its input back expects a count of 0, the others exactly 1.
        EXPECT_EQ(dropped.count, c.element == c.expected ? 0 : 1);
    }
    // The root is never closed. Although the picture is missing, the text must come back
    // untouched, as links are taken out of XML that parses and of nothing else.
    const QByteArray cut = head + "<draw:image xlink:href=\"Pictures/gone.png\"/>"; // not well-formed
    EXPECT_EQ(DropDanglingReferences(cut, files).xml, cut);
}
