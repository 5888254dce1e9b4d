/*
 * Builds small Office packages in memory, runs MakeOfficeOpenXmlConsistent over them and checks
 * what it left behind. A table of cases gives each package before the call, the parts expected to
 * differ after it, and the counts the call should return. One parameterized test plays the table:
 * it stores the parts, lays the changed ones over a copy of the originals, makes the call, then
 * compares counts and bytes. A separate test gives the target almost no spare room and expects the
 * stored part to survive a failed write. The comparisons are byte for byte, so whitespace and
 * quoting in the strings matter.
 */
#include "document/OfficeOpenXmlConsistency.h"
#include "document/XmlCheck.h"
#include "workfolder/MemoryTarget.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using recovery::OfficeOpenXmlFixes;

namespace {

// The shared beginnings are macros because only adjacent string literals are joined at compile
// time; a const char* could not be pasted into the middle of a row. This one leaves Types open, so
// a row adds its entries and the closing tag itself. The head ends without a line break, and rows
// that want indented entries bring their own "\n  ".
#define TYPES_HEAD                                                                                                     \
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"                                                  \
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
// Opens the list and leaves it to the row to close. A list that has lost its last entry is
// therefore expected as this head followed directly by the closing tag, not as a self-closed
// element. Two rows leave out the closing tag on purpose, to get relationships that do not parse.
#define RELS_HEAD                                                                                                      \
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"                                                  \
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
// Ends in a slash inside an attribute value that is still open, so the literal after it must
// supply the last word and the closing quote: REL_TYPE "image\" Target=..." gives a type ending in
// "/relationships/image". The quote has to match the one that opened the value; one entry of the
// intact package uses single quotes.
#define REL_TYPE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
// Ends in a dot, and the row adds the rest, as in OD "wordprocessingml.styles+xml". Macro-enabled
// main parts and the core properties have types that do not begin this way, so the rows spell
// those out in full.
#define OD "application/vnd.openxmlformats-officedocument."
// Serves as input and as expected output. The template row begins with an empty Types element and
// expects this very text to be added for "_rels/.rels", so its attribute order and spacing must
// match what the call writes.
#define RELS_DEFAULT                                                                                                   \
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
// Covers files ending in .xml with the general type only. That is not enough for a part whose own
// type is known: the report.docm row has this Default and still expects an Override for its core
// properties, main document and settings.
#define XML_DEFAULT "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"

// The target is relative to the package root. A row that uses this must also store
// word/document.xml, or the relationship itself would point at a lost part and add one to the
// expected count.
const char* const kWordRoot = RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                                        "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
// Its body holds no r:id or r:embed, so a relationship can go without anything in the text having
// to follow. The rows that use it with a lost picture expect one relationship removed and no links
// removed.
const char* const kWordDocument
    = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body/></w:document>";
// Declares the w, r, a, pic and c prefixes that the drawings, picture, chart and header reference
// of one row need. The row uses it before and after the call, so a difference in the comparison
// can only come from the text between this and the closing macro.
#define WORD_BODY_OPEN                                                                                                 \
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "                            \
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "                                 \
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "                                               \
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "                                          \
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><w:body>"
// Closes exactly what WORD_BODY_OPEN leaves open, the body and the document, so the two have to be
// changed together.
#define WORD_BODY_CLOSE "</w:body></w:document>"
// Stands in packages where the styles part is present, to show that its relationship and its
// Override are kept.
const char* const kWordStyles = "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";

// One row of the table: a package, the call's file name and the outcome. Parts are pairs of a name
// inside the package, without a leading slash, and the content. The content is a C string that
// becomes a QByteArray by its terminator, so the picture and macro bytes must not contain a zero
// byte; anything after one would be dropped.
struct Case {
    // Becomes the last piece of the GoogleTest name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    // Passed on to the call, where the extension settles the type of a main part that has none:
    // report.docm expects the macro-enabled main type and letter.dotx the template one.
    const char* fileName;
    // The whole package before the call. A loss is expressed by leaving a part out here while a
    // relationship, a list or an Override still names it.
    std::vector<std::pair<const char*, const char*>> files;
    // What the parts changed must hold; every other part must be byte for byte what it was.
    std::vector<std::pair<const char*, const char*>> changed;
    // Filled by position at the end of a row: relationships removed, references removed, links
    // removed, content types added, overrides removed, the flag for no sheet left, the write
    // error. { 2, 2, 0, 0, 1, false, 0 } thus means two relationships, two references and one
    // override. A change in the order of the struct's fields would shift the meaning of the rows.
    OfficeOpenXmlFixes fixes;
};

// GoogleTest finds this by the argument's type, which is why it stands in the same namespace as
// Case. Without it a failing test would print the parameter as raw bytes instead of the row's
// name.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Carries no state of its own; the test builds a new target for each row, so nothing passes from
// one package to the next.
class ConsistencyTest : public ::testing::TestWithParam<Case> { };

// Stores one part the way the code under test would have to: make folders, create, write, commit.
// It returns void because the ASSERT macros leave the function with a plain return. That return
// ends Put only, so after a failed step the calling test is marked as failed but still runs on.
void Put(recovery::MemoryTarget& target, const QString& name, const QByteArray& bytes)
{
    // Takes the full part name, file name included, and comes before Create so that a part such as
    // "word/media/image2.png" has its folders first.
    target.MakeFolders(name);
    int error = 0;
    auto out = target.Create(name, &error);
    // Has to be an ASSERT and not an EXPECT, since the next lines dereference the output. The
    // error number is not looked at; the failed assertion is enough here.
    ASSERT_TRUE(out);
    // The size is signed in Qt and is never negative, so the cast to std::size_t loses nothing.
    ASSERT_TRUE(out->Write(bytes.constData(), std::size_t(bytes.size())));
    ASSERT_TRUE(out->Commit());
}

// Runs once for each row. It works out the full expected content of the target first, then calls
// the function once and checks three things: the returned counts, the bytes of the parts, and that
// the rewritten parts are still well-formed XML.
TEST_P(ConsistencyTest, LeavesEveryReferenceToAPartThatIsThere)
{
    const Case& c = GetParam();
    // Made without a size, unlike the one in the full disk test, so that writes are expected to
    // succeed.
    recovery::MemoryTarget target;
    // Begins as a copy of the input, so a row need only list what differs and a part it does not
    // mention is still compared.
    std::map<QString, QByteArray> expected;
    for (const auto& [name, bytes] : c.files) {
        Put(target, QString::fromUtf8(name), bytes);
        expected[QString::fromUtf8(name)] = bytes;
    }
    // Replaces entries under names that are already in the map. A misspelled name would add an
    // entry instead and make the size check below fail. Two rows list nothing here, which demands
    // that the whole package stays as it was, including spellings such as "media/image%201.PNG"
    // for "Image 1.png" and "vba&#80;roject.bin", where &#80; is the letter P.
    for (const auto& [name, bytes] : c.changed)
        expected[QString::fromUtf8(name)] = bytes;

    // The call changes the target in place, so the results must be read from the same target
    // afterwards. It gets only the target and the file name; which parts were lost has to be found
    // from the package itself.
    const OfficeOpenXmlFixes fixes = recovery::MakeOfficeOpenXmlConsistent(target, QString::fromUtf8(c.fileName));

    // Counts over all relationship parts together. In the lost slide row the 2 is made of rId3 in
    // the presentation's relationships and rId2, the picture, in those of slide1. An entry with
    // TargetMode "External" is not counted, though no part called lost.docx exists.
    EXPECT_EQ(fixes.relationshipsRemoved, c.fixes.relationshipsRemoved);
    // Counts entries taken out of lists, not numbers that were adjusted. In the lost sheet row
    // sheets A, B, C and D have positions 0 to 3. Removing B takes out its sheet entry and the
    // name with localSheetId 1, which makes 2. The name for C goes from localSheetId 2 to 1 and
    // activeTab from 2 to 1, and neither adds to the count.
    EXPECT_EQ(fixes.referencesRemoved, c.fixes.referencesRemoved);
    // Counts changes in the text of a Word document, apart from the list entries above. The 3 in
    // its row are the r:embed of rId2, whose blip stays as an empty element, the whole drawing
    // around chart rId3, which leaves an empty run, and the header reference rId4 together with
    // the line break and spaces before it.
    EXPECT_EQ(fixes.linksRemoved, c.fixes.linksRemoved);
    // Default and Override entries both count. The report.docm row gets 5: core properties, main
    // document, a Default for jpeg, settings and macros. They are expected after the existing
    // entries and in the order of the part names, so the Default stands between two Overrides.
    EXPECT_EQ(fixes.contentTypesAdded, c.fixes.contentTypesAdded);
    // An Override goes only when its part is absent and the list could be parsed. The row with a
    // truncated content types part names /word/lost.xml, which is not there, and still expects 0.
    EXPECT_EQ(fixes.overridesRemoved, c.fixes.overridesRemoved);
    // True in one row, where the only sheet is lost. There the relationship is removed while
    // xl/workbook.xml keeps its sheet entry, so the count of references stays 0 and this flag is
    // the sign that the workbook still needs work.
    EXPECT_EQ(fixes.noSheetLeft, c.fixes.noSheetLeft);
    // Compared with a plain 0 and not with the row, because the failing write has a test of its
    // own.
    EXPECT_EQ(fixes.writeError, 0);
    // The loop below only looks up names it expects, so a surplus part would escape it; the equal
    // size closes that gap. It also shows that no content types part is created for the rows that
    // begin without one.
    EXPECT_EQ(target.Contents().size(), expected.size()); // no part added or taken out
    // Compares exact bytes, with a read limit of 1 << 20, or 1048576 bytes, far above the size of
    // these parts. A removed entry takes the white space in front of it along: in the first row
    // "\n  " before rId2 goes too, and rId3 follows rId1 with no blank line between them.
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(target.ReadFile(name, 1 << 20), bytes) << name.toStdString();
    // What was written still parses: the presentation as much as the relationships.
    for (const auto& [name, bytes] : c.changed)
        EXPECT_TRUE(document::CheckXml(bytes).parses) << name;
    // Put and the call under test both create outputs in this target, and none may be left pending
    // at the end.
    EXPECT_EQ(target.PendingOutputs(), 0);
}

// Each row reads as name, file name, parts before, parts changed, counts. Parts that should stay
// the same are not repeated in the second list. When a row is added, the counts must agree with
// the differences between the two lists, since both are checked. In the intact package a
// commented-out relationship to gone.xml, a "#top" after a part name and a web address without
// TargetMode must all leave the counts at 0.
const Case kCases[] = {
    { "LostPictureGoesExternalHyperlinkStays", "letter.docx",
        {
            { "[Content_Types].xml",
                TYPES_HEAD RELS_DEFAULT XML_DEFAULT
                "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                "<Override PartName=\"/word/document.xml\" ContentType=\"" OD "wordprocessingml.document.main+xml\"/>"
                "<Override PartName=\"/word/styles.xml\" ContentType=\"" OD "wordprocessingml.styles+xml\"/></Types>" },
            { "_rels/.rels", kWordRoot },
            { "word/document.xml", kWordDocument },
            { "word/styles.xml", kWordStyles },
            { "word/_rels/document.xml.rels",
                RELS_HEAD "\n  <Relationship Id=\"rId1\" Type=\"" REL_TYPE "styles\" Target=\"styles.xml\"/>"
                          "\n  <Relationship Id=\"rId2\" Type=\"" REL_TYPE "image\" Target=\"media/image1.png\"/>"
                          "\n  <Relationship Id=\"rId3\" Type=\"" REL_TYPE
                          "hyperlink\" Target=\"lost.docx\" TargetMode=\"External\"/>"
                          "\n</Relationships>\n" },
        },
        {
            { "word/_rels/document.xml.rels",
                RELS_HEAD "\n  <Relationship Id=\"rId1\" Type=\"" REL_TYPE "styles\" Target=\"styles.xml\"/>"
                          "\n  <Relationship Id=\"rId3\" Type=\"" REL_TYPE
                          "hyperlink\" Target=\"lost.docx\" TargetMode=\"External\"/>"
                          "\n</Relationships>\n" },
        },
        { 1, 0, 0, 0, 0, false, 0 } },

    // The lost picture's link goes and its frame stays; a lost header's reference and a drawing
    // whose chart was lost go whole; a picture still there keeps its link.
    { "LostPictureHeaderAndChartLeaveTheText", "letter.docx",
        {
            { "[Content_Types].xml",
                TYPES_HEAD RELS_DEFAULT XML_DEFAULT "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                                                    "<Override PartName=\"/word/document.xml\" ContentType=\"" OD
                                                    "wordprocessingml.document.main+xml\"/>"
                                                    "</Types>" },
            { "_rels/.rels", kWordRoot },
            { "word/media/image2.png", "\x89PNG" },
            { "word/document.xml",
                WORD_BODY_OPEN
                "<w:p><w:r><w:t>Before</w:t></w:r><w:r><w:drawing><a:graphic><a:graphicData><pic:pic>"
                "<pic:blipFill><a:blip r:embed=\"rId2\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
                "</w:drawing></w:r><w:r><w:drawing><a:blip r:embed=\"rId5\"/></w:drawing></w:r>"
                "<w:r><w:drawing><a:graphic><a:graphicData><c:chart r:id=\"rId3\"/></a:graphicData></a:graphic>"
                "</w:drawing></w:r><w:r><w:t>After</w:t></w:r></w:p>"
                "<w:sectPr>\n  <w:headerReference w:type=\"default\" r:id=\"rId4\"/></w:sectPr>" WORD_BODY_CLOSE },
            { "word/_rels/document.xml.rels",
                RELS_HEAD "<Relationship Id=\"rId2\" Type=\"" REL_TYPE "image\" Target=\"media/image1.png\"/>"
                          "<Relationship Id=\"rId3\" Type=\"" REL_TYPE "chart\" Target=\"charts/chart1.xml\"/>"
                          "<Relationship Id=\"rId4\" Type=\"" REL_TYPE "header\" Target=\"header1.xml\"/>"
                          "<Relationship Id=\"rId5\" Type=\"" REL_TYPE "image\" Target=\"media/image2.png\"/>"
                          "</Relationships>" },
        },
        {
            { "word/document.xml",
                WORD_BODY_OPEN "<w:p><w:r><w:t>Before</w:t></w:r><w:r><w:drawing><a:graphic><a:graphicData><pic:pic>"
                               "<pic:blipFill><a:blip/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
                               "</w:drawing></w:r><w:r><w:drawing><a:blip r:embed=\"rId5\"/></w:drawing></w:r>"
                               "<w:r></w:r><w:r><w:t>After</w:t></w:r></w:p>"
                               "<w:sectPr></w:sectPr>" WORD_BODY_CLOSE },
            { "word/_rels/document.xml.rels",
                RELS_HEAD "<Relationship Id=\"rId5\" Type=\"" REL_TYPE "image\" Target=\"media/image2.png\"/>"
                          "</Relationships>" },
        },
        { 3, 0, 3, 0, 0, false, 0 } },

    // The slide goes from the list and from its section, its picture from the other slide's
    // relationships ("../"), its Override from the content types.
    { "LostSlide", "talk.pptx",
        {
            { "[Content_Types].xml",
                TYPES_HEAD RELS_DEFAULT XML_DEFAULT
                "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"" OD
                "presentationml.presentation.main+xml\"/>"
                "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"" OD
                "presentationml.slideMaster+xml\"/>"
                "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"" OD "presentationml.slide+xml\"/>"
                "<Override PartName=\"/ppt/slides/slide2.xml\" ContentType=\"" OD "presentationml.slide+xml\"/>"
                "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"" OD
                "presentationml.slideLayout+xml\"/></Types>" },
            { "_rels/.rels",
                RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                          "officeDocument\" Target=\"ppt/presentation.xml\"/></Relationships>" },
            { "ppt/presentation.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<p:presentation xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
                "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" r:id=\"rId3\"/></p:sldIdLst>"
                "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:extLst><p:ext uri=\"{521415D9}\">"
                "<p14:sectionLst xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\">"
                "<p14:section name=\"One\" id=\"{0}\"><p14:sldIdLst><p14:sldId id=\"256\"/><p14:sldId id=\"257\"/>"
                "</p14:sldIdLst></p14:section></p14:sectionLst></p:ext></p:extLst></p:presentation>" },
            { "ppt/_rels/presentation.xml.rels",
                RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                          "slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>"
                          "<Relationship Id=\"rId2\" Type=\"" REL_TYPE "slide\" Target=\"slides/slide1.xml\"/>"
                          "<Relationship Id=\"rId3\" Type=\"" REL_TYPE "slide\" Target=\"slides/slide2.xml\"/>"
                          "</Relationships>" },
            { "ppt/slides/slide1.xml",
                "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld/></p:sld>" },
            { "ppt/slides/_rels/slide1.xml.rels",
                RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                          "slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>"
                          "<Relationship Id=\"rId2\" Type=\"" REL_TYPE "image\" Target=\"../media/image1.png\"/>"
                          "</Relationships>" },
            { "ppt/slideLayouts/slideLayout1.xml",
                "<p:sldLayout xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/>" },
            { "ppt/slideMasters/slideMaster1.xml",
                "<p:sldMaster xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/>" },
        },
        {
            { "[Content_Types].xml",
                TYPES_HEAD RELS_DEFAULT XML_DEFAULT
                "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"" OD
                "presentationml.presentation.main+xml\"/>"
                "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"" OD
                "presentationml.slideMaster+xml\"/>"
                "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"" OD "presentationml.slide+xml\"/>"
                "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"" OD
                "presentationml.slideLayout+xml\"/></Types>" },
            { "ppt/presentation.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<p:presentation xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
                "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst>"
                "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:extLst><p:ext uri=\"{521415D9}\">"
                "<p14:sectionLst xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\">"
                "<p14:section name=\"One\" id=\"{0}\"><p14:sldIdLst><p14:sldId id=\"256\"/>"
                "</p14:sldIdLst></p14:section></p14:sectionLst></p:ext></p:extLst></p:presentation>" },
            { "ppt/_rels/presentation.xml.rels",
                RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                          "slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>"
                          "<Relationship Id=\"rId2\" Type=\"" REL_TYPE "slide\" Target=\"slides/slide1.xml\"/>"
                          "</Relationships>" },
            { "ppt/slides/_rels/slide1.xml.rels",
                RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                          "slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>"
                          "</Relationships>" },
        },
        { 2, 2, 0, 0, 1, false, 0 } },

    // Absolute targets; the names defined for a sheet and the views' positions follow the sheets.
    { "LostSheet", "book.xlsx",
        {
            { "[Content_Types].xml",
                TYPES_HEAD RELS_DEFAULT XML_DEFAULT
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" OD "spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" OD "spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" OD "spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet3.xml\" ContentType=\"" OD "spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet4.xml\" ContentType=\"" OD "spreadsheetml.worksheet+xml\"/>"
                "</Types>" },
            { "_rels/.rels",
                RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                          "officeDocument\" Target=\"/xl/workbook.xml\"/></Relationships>" },
            { "xl/workbook.xml",
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<bookViews><workbookView firstSheet=\"0\" activeTab=\"2\"/></bookViews><sheets>"
                "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>"
                "<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/><sheet name=\"D\" sheetId=\"4\" "
                "r:id=\"rId4\"/></sheets>"
                "<definedNames>"
                "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">B!$A$1</definedName>"
                "<definedName name=\"x\" localSheetId=\"2\">C!$A$1</definedName>"
                "<definedName name=\"y\">A!$A$1</definedName></definedNames></workbook>" },
            { "xl/_rels/workbook.xml.rels",
                RELS_HEAD
                "<Relationship Id=\"rId1\" Type=\"" REL_TYPE "worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"" REL_TYPE "worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"" REL_TYPE "worksheet\" Target=\"/xl/worksheets/sheet3.xml\"/>"
                "<Relationship Id=\"rId4\" Type=\"" REL_TYPE "worksheet\" Target=\"/xl/worksheets/sheet4.xml\"/>"
                "</Relationships>" },
            { "xl/worksheets/sheet1.xml",
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>" },
            { "xl/worksheets/sheet3.xml",
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>" },
            { "xl/worksheets/sheet4.xml",
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>" },
        },
        {
            { "[Content_Types].xml",
                TYPES_HEAD RELS_DEFAULT XML_DEFAULT
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" OD "spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" OD "spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet3.xml\" ContentType=\"" OD "spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet4.xml\" ContentType=\"" OD "spreadsheetml.worksheet+xml\"/>"
                "</Types>" },
            { "xl/workbook.xml",
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<bookViews><workbookView firstSheet=\"0\" activeTab=\"1\"/></bookViews><sheets>"
                "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
                "<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/><sheet name=\"D\" sheetId=\"4\" "
                "r:id=\"rId4\"/></sheets>"
                "<definedNames>"
                "<definedName name=\"x\" localSheetId=\"1\">C!$A$1</definedName>"
                "<definedName name=\"y\">A!$A$1</definedName></definedNames></workbook>" },
            { "xl/_rels/workbook.xml.rels",
                RELS_HEAD
                "<Relationship Id=\"rId1\" Type=\"" REL_TYPE "worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"" REL_TYPE "worksheet\" Target=\"/xl/worksheets/sheet3.xml\"/>"
                "<Relationship Id=\"rId4\" Type=\"" REL_TYPE "worksheet\" Target=\"/xl/worksheets/sheet4.xml\"/>"
                "</Relationships>" },
        },
        { 1, 2, 0, 0, 1, false, 0 } },

    // A workbook needs a sheet: its list stays for a later step, which the fixes tell.
    { "EverySheetLost", "book.xlsx",
        {
            { "_rels/.rels",
                RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                          "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>" },
            { "xl/workbook.xml",
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>" },
            { "xl/_rels/workbook.xml.rels",
                RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                          "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>" },
        },
        { { "xl/_rels/workbook.xml.rels", RELS_HEAD "</Relationships>" } }, { 1, 0, 0, 0, 0, true, 0 } },

    // Without the presentation's relationships nothing tells a lost slide from a kept one.
    { "NoRelationshipsNoListChanged", "talk.pptx",
        {
            { "ppt/presentation.xml",
                "<p:presentation xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
                "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst></p:presentation>" },
            { "ppt/_rels/presentation.xml.rels", RELS_HEAD "<Relationship Id=\"rId2\" Type=\"" REL_TYPE "slide\"" },
            { "ppt/slides/slide1.xml",
                "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld/></p:sld>" },
        },
        {}, { 0, 0, 0, 0, 0, false, 0 } },

    // A macro-enabled document: its main part's type from the file's name; known parts get their
    // Override, a picture and the macros without a Default get theirs.
    { "PartsWithoutAContentType", "report.docm",
        {
            { "[Content_Types].xml",
                TYPES_HEAD RELS_DEFAULT XML_DEFAULT "<Override PartName=\"/word/styles.xml\" ContentType=\"" OD
                                                    "wordprocessingml.styles+xml\"/></Types>" },
            { "_rels/.rels", kWordRoot },
            { "docProps/core.xml", "<cp:coreProperties xmlns:cp=\"urn:c\"/>" },
            { "word/document.xml", kWordDocument },
            { "word/styles.xml", kWordStyles },
            { "word/settings.xml", "<w:settings xmlns:w=\"urn:w\"/>" },
            { "word/media/image1.jpeg", "\xFF\xD8\xFF" },
            { "word/vbaProject.bin", "\xD0\xCF\x11\xE0" },
        },
        {
            { "[Content_Types].xml",
                TYPES_HEAD RELS_DEFAULT XML_DEFAULT
                "<Override PartName=\"/word/styles.xml\" ContentType=\"" OD "wordprocessingml.styles+xml\"/>"
                "<Override PartName=\"/docProps/core.xml\" "
                "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                "<Override PartName=\"/word/document.xml\" "
                "ContentType=\"application/vnd.ms-word.document.macroEnabled.main+xml\"/>"
                "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
                "<Override PartName=\"/word/settings.xml\" ContentType=\"" OD "wordprocessingml.settings+xml\"/>"
                "<Override PartName=\"/word/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
                "</Types>" },
        },
        { 0, 0, 0, 5, 0, false, 0 } },

    { "TemplateWithAnEmptyTypesList", "letter.dotx",
        {
            { "[Content_Types].xml",
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\" />" },
            { "_rels/.rels", kWordRoot },
            { "word/document.xml", kWordDocument },
        },
        {
            { "[Content_Types].xml",
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\" >" RELS_DEFAULT
                "<Override PartName=\"/word/document.xml\" ContentType=\"" OD
                "wordprocessingml.template.main+xml\"/></Types>" },
        },
        { 0, 0, 0, 2, 0, false, 0 } },

    // Content types that do not parse are rebuilt elsewhere; relationships that do not parse are
    // left as they are.
    { "BrokenPartsLeftAsTheyAre", "letter.docx",
        {
            { "[Content_Types].xml", TYPES_HEAD RELS_DEFAULT "<Override PartName=\"/word/lost.xml\"" },
            { "_rels/.rels", kWordRoot },
            { "word/document.xml", kWordDocument },
            { "word/_rels/document.xml.rels",
                RELS_HEAD "<Relationship Id=\"rId2\" Type=\"" REL_TYPE
                          "image\" Target=\"media/image1.png\"/></Relationships>" },
            { "word/glossary/_rels/document.xml.rels",
                RELS_HEAD "<Relationship Id=\"rId2\" Type=\"" REL_TYPE "image\" Target=\"lost.png\"/>" },
        },
        { { "word/_rels/document.xml.rels", RELS_HEAD "</Relationships>" } }, { 1, 0, 0, 0, 0, false, 0 } },

    // Names as writers spell them: percent-encoded, in another case, "./" and "../" that climb to
    // the root, comments, a Default for the macros.
    { "IntactPackageUnchanged", "report.docm",
        {
            { "[Content_Types].xml",
                TYPES_HEAD "\n  " RELS_DEFAULT "\n  " XML_DEFAULT
                           "\n  <Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
                           "\n  <Default Extension=\"PNG\" ContentType=\"image/png\"/>"
                           "\n  <!-- a comment -->"
                           "\n  <Override PartName=\"/word/document.xml\" "
                           "ContentType=\"application/vnd.ms-word.document.macroEnabled.main+xml\"/>"
                           "\n  <Override PartName=\"/WORD/header1.xml\" ContentType=\"" OD
                           "wordprocessingml.header+xml\"/>"
                           "\n  <Override PartName=\"/docProps/core.xml\" "
                           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                           "\n</Types>\n" },
            { "_rels/.rels",
                RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE
                          "officeDocument\" Target=\"./word/document.xml\"/>"
                          "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
                          "relationships/metadata/core-properties\" Target=\"../docProps/core.xml\"/>"
                          "</Relationships>" },
            { "docProps/core.xml", "<cp:coreProperties xmlns:cp=\"urn:c\"/>" },
            { "word/document.xml", kWordDocument },
            { "word/header1.xml", "<w:hdr xmlns:w=\"urn:w\"/>" },
            { "word/media/Image 1.png", "\x89PNG" },
            { "word/vbaProject.bin", "\xD0\xCF\x11\xE0" },
            { "word/embeddings/oleObject1.bin", "\xD0\xCF\x11\xE0" },
            { "word/_rels/document.xml.rels",
                RELS_HEAD "<!-- <Relationship Id=\"rIdX\" Target=\"gone.xml\"/> -->"
                          "<Relationship Id='rId1' Type='" REL_TYPE "image' Target='media/image%201.PNG'/>"
                          "<Relationship Id=\"rId2\" Type=\"" REL_TYPE "header\" Target=\"header1.xml#top\"/>"
                          "<Relationship Id=\"rId3\" Type=\"" REL_TYPE "vbaProject\" Target=\"vba&#80;roject.bin\"/>"
                          "<Relationship Id=\"rId4\" Type=\"" REL_TYPE
                          "hyperlink\" Target=\"https://example.org/a.png\"/>"
                          "</Relationships>" },
        },
        {}, { 0, 0, 0, 0, 0, false, 0 } },
};

// The lambda names each instance after its row instead of its index, which gives
// Packages/ConsistencyTest.LeavesEveryReferenceToAPartThatIsThere/LostSlide. A single row can then
// be picked with a filter, and inserting rows does not rename the others.
INSTANTIATE_TEST_SUITE_P(Packages, ConsistencyTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A part that cannot be written back keeps what it had, and its changes are not counted.
TEST(OfficeOpenXmlConsistency, AFullDiskChangesNothing)
{
    // The picture this points at is never stored, so the call has a relationship to remove and
    // therefore a part to write back. Without such a loss there would be no write that could fail.
    const QByteArray rels = RELS_HEAD "<Relationship Id=\"rId2\" Type=\"" REL_TYPE
                                      "image\" Target=\"media/image1.png\"/></Relationships>";
    // One byte more than the part takes: enough for Put to store it, too little for a second
    // version beside it. The new list would be shorter than the old one, but it still needs far
    // more than one byte while the old one is in place.
    recovery::MemoryTarget target(rels.size() + 1);
    // Must succeed for the rest to mean anything; its own assertions report it if the size above
    // is too small.
    Put(target, QStringLiteral("word/_rels/document.xml.rels"), rels);
    // No file name is given, since no main part's type has to be settled here.
    const OfficeOpenXmlFixes fixes = recovery::MakeOfficeOpenXmlConsistent(target);
    // The cause of the failed write is handed back as an errno value, here the one for no space
    // left.
    EXPECT_EQ(fixes.writeError, ENOSPC);
    // The dead relationship was there to be found, but a removal that did not reach the target
    // must not be reported as done.
    EXPECT_EQ(fixes.relationshipsRemoved, 0);
    // The old bytes must still be readable in full, which rules out emptying or overwriting the
    // part before its replacement is complete.
    EXPECT_EQ(target.ReadFile(QStringLiteral("word/_rels/document.xml.rels"), 1 << 20), rels);
}

} // namespace
