/*
 * Checks how WriteOfficeOpenXmlStandIns fills in lost main parts of a spreadsheet or presentation
 * package. A test puts the surviving parts into an in-memory target, runs the function once on it,
 * then compares the returned counts and the XML now in the target. State lives in that target and
 * its report, both made afresh for a run, so the parts must be in place before the call. Sheet
 * lists are reduced to a short string first, so that names, relationship ids and their order are
 * compared in one step.
 */
#include "document/OfficeOpenXmlStandIns.h"
#include "deep/DeepExtractor.h"
#include "document/XmlCheck.h"
#include "workfolder/MemoryTarget.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace {

// Both of these are macros because the compiler joins adjacent string literals; a constant could
// not stand in the middle of the XML literals below.
#define RELS_HEAD "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
#define REL_TYPE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

// One cell, A1, holding 7. Sheets that share these bytes differ only in their paths, so the order
// expected of them can't come from their content.
const QByteArray kSheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                          "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row></sheetData></worksheet>";

// Returns void because the ASSERT macros need it. A failed one leaves only this helper, and the
// calling test runs on with the part missing.
void Put(recovery::MemoryTarget& target, const char* name, const QByteArray& bytes)
{
    target.MakeFolders(QString::fromUtf8(name));
    int error = 0;
    auto out = target.Create(QString::fromUtf8(name), &error);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->Write(bytes.constData(), std::size_t(bytes.size())));
    ASSERT_TRUE(out->Commit());
}

QByteArray Read(const recovery::MemoryTarget& target, const char* name)
{
    return target.ReadFile(QString::fromUtf8(name), 1 << 20);
}

// The sheets a written workbook lists, as "name=relationship id" in its order.
QString SheetsOf(const QByteArray& workbook)
{
    QStringList sheets;
    // The space after "<sheet" keeps the enclosing "<sheets>" element from matching.
    for (qsizetype at = workbook.indexOf("<sheet "); at >= 0; at = workbook.indexOf("<sheet ", at + 1)) {
        // The tag ends at the first '>', so an attribute value must not hold a bare one.
        const QByteArray tag = workbook.mid(at, workbook.indexOf('>', at) - at);
        const auto value = [&tag](const char* name) {
            // Skips the space, the name, the equals sign and the opening quote: for "name" that is
            // 4 + 3 = 7 characters. The leading space makes the whole attribute name match, and
            // the attribute is expected to be present.
            const qsizetype from = tag.indexOf(QByteArray(" ") + name + "=\"") + qsizetype(qstrlen(name)) + 3;
            return QString::fromUtf8(tag.mid(from, tag.indexOf('"', from) - from));
        };
        // Values are taken as written, without decoding entities, so expected strings have to
        // contain &amp; and &quot;.
        sheets << value("name") + QLatin1Char('=') + value("r:id");
    }
    return sheets.join(QLatin1Char(' '));
}

TEST(OfficeOpenXmlStandIns, ALostWorkbookListsTheSurvivingSheetsByTheirKeptRelationshipsAndNames)
{
    recovery::MemoryTarget target;
    Put(target, "xl/worksheets/sheet1.xml", kSheet);
    Put(target, "xl/worksheets/sheet2.xml", kSheet);
    // The entries test three things: sheet2 is listed before sheet1, sheet1 has a target that
    // starts at the package root instead of the xl folder, and rId4 points to a sheet3.xml that is
    // not in the target and must not be listed.
    Put(target, "xl/_rels/workbook.xml.rels",
        RELS_HEAD "<Relationship Id=\"rId7\" Type=\"" REL_TYPE "worksheet\" Target=\"worksheets/sheet2.xml\"/>"
                  "<Relationship Id=\"rId3\" Type=\"" REL_TYPE "worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
                  "<Relationship Id=\"rId4\" Type=\"" REL_TYPE "worksheet\" Target=\"worksheets/sheet3.xml\"/>"
                  "</Relationships>");
    // The two titles match the two surviving sheets in number, so the first goes to sheet1.xml and
    // the second to sheet2.xml.
    Put(target, "docProps/app.xml",
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><HeadingPairs><vt:vector "
        "size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant>"
        "<vt:i4>2</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"2\" "
        "baseType=\"lpstr\"><vt:lpstr>Sales &amp; costs</vt:lpstr><vt:lpstr>Q\"2\"</vt:lpstr></vt:vector>"
        "</TitlesOfParts></Properties>");
    recovery::DeepReport report;

    const recovery::OfficeOpenXmlStandIns standIns = recovery::WriteOfficeOpenXmlStandIns(target, report);

    EXPECT_EQ(standIns.workbookSheets, 2);
    EXPECT_FALSE(standIns.emptySheetAdded);
    const QByteArray workbook = Read(target, "xl/workbook.xml");
    EXPECT_TRUE(document::CheckXml(workbook).parses);
    // The kept ids rId3 and rId7 are reused, since the relationships file still refers to them.
    // The bare quotes in the second title must come out as &quot;, or they would end the attribute
    // early.
    EXPECT_EQ(SheetsOf(workbook), QStringLiteral("Sales &amp; costs=rId3 Q&quot;2&quot;=rId7"));
    EXPECT_EQ(report.writeError, 0);
}

TEST(OfficeOpenXmlStandIns, ALostWorkbookWithoutRelationshipsGetsBothInTheSheetsNumberOrder)
{
    recovery::MemoryTarget target;
    // Added in the order 10, 2, 1. Sorting the paths as text would put sheet10 before sheet2, so
    // the expected 1, 2, 10 proves a numeric order.
    for (const char* sheet : { "xl/worksheets/sheet10.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet1.xml" })
        Put(target, sheet, kSheet);
    Put(target, "xl/styles.xml", "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>");
    recovery::DeepReport report;

    const recovery::OfficeOpenXmlStandIns standIns = recovery::WriteOfficeOpenXmlStandIns(target, report);

    EXPECT_EQ(standIns.workbookSheets, 3);
    // Names count positions, not file numbers: sheet10.xml is third and becomes Sheet3 with rId3.
    // The styles part then follows as rId4.
    EXPECT_EQ(SheetsOf(Read(target, "xl/workbook.xml")), QStringLiteral("Sheet1=rId1 Sheet2=rId2 Sheet3=rId3"));
    const QByteArray rels = Read(target, "xl/_rels/workbook.xml.rels");
    EXPECT_TRUE(document::CheckXml(rels).parses);
    for (const char* expected : { "Id=\"rId1\" Type=\"" REL_TYPE "worksheet\" Target=\"worksheets/sheet1.xml\"",
             "Id=\"rId3\" Type=\"" REL_TYPE "worksheet\" Target=\"worksheets/sheet10.xml\"",
             "Id=\"rId4\" Type=\"" REL_TYPE "styles\" Target=\"styles.xml\"" })
        EXPECT_TRUE(rels.contains(expected)) << expected;
}

TEST(OfficeOpenXmlStandIns, AWorkbookWithoutASurvivingSheetGetsAnEmptyOne)
{
    // Lost with its sheets: an empty one, listed in new relationships.
    {
        recovery::MemoryTarget target;
        Put(target, "xl/sharedStrings.xml",
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>");
        recovery::DeepReport report;
        const recovery::OfficeOpenXmlStandIns standIns = recovery::WriteOfficeOpenXmlStandIns(target, report);
        // Zero means a workbook was written without a surviving sheet; -1, as in the next block,
        // means none was written.
        EXPECT_EQ(standIns.workbookSheets, 0);
        EXPECT_TRUE(standIns.emptySheetAdded);
        EXPECT_EQ(SheetsOf(Read(target, "xl/workbook.xml")), QStringLiteral("Sheet1=rId2"));
        EXPECT_TRUE(Read(target, "xl/_rels/workbook.xml.rels")
                        .contains("Id=\"rId2\" Type=\"" REL_TYPE "worksheet\" Target=\"worksheets/sheet1.xml\""));
        EXPECT_TRUE(document::CheckXml(Read(target, "xl/worksheets/sheet1.xml")).parses);
    }
    // Kept while its sheets were lost: an empty one where its first sheet was, nothing else changed.
    {
        recovery::MemoryTarget target;
        // Costs comes first here although its sheetId is the higher one and its relationship is
        // listed second. Only following rId9 from the workbook's first sheet leads to costs.xml.
        const QByteArray workbook
            = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
              "<sheet name=\"Costs\" sheetId=\"4\" r:id=\"rId9\"/><sheet name=\"Sales\" sheetId=\"1\" r:id=\"rId1\"/>"
              "</sheets></workbook>";
        const QByteArray rels
            = RELS_HEAD "<Relationship Id=\"rId1\" Type=\"" REL_TYPE "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                        "<Relationship Id=\"rId9\" Type=\"" REL_TYPE "worksheet\" Target=\"worksheets/costs.xml\"/>"
                        "</Relationships>";
        Put(target, "xl/workbook.xml", workbook);
        Put(target, "xl/_rels/workbook.xml.rels", rels);
        recovery::DeepReport report;
        const recovery::OfficeOpenXmlStandIns standIns = recovery::WriteOfficeOpenXmlStandIns(target, report);
        EXPECT_EQ(standIns.workbookSheets, -1);
        EXPECT_TRUE(standIns.emptySheetAdded);
        EXPECT_TRUE(document::CheckXml(Read(target, "xl/worksheets/costs.xml")).parses);
        // A size of -1 stands for an absent file: the second sheet, Sales, gets no replacement.
        EXPECT_EQ(target.FileSize(QStringLiteral("xl/worksheets/sheet1.xml")), -1);
        EXPECT_EQ(Read(target, "xl/workbook.xml"), workbook);
        EXPECT_EQ(Read(target, "xl/_rels/workbook.xml.rels"), rels);
    }
}

TEST(OfficeOpenXmlStandIns, ALostPresentationListsTheSurvivingSlidesAfterTheMastersLayoutIds)
{
    recovery::MemoryTarget target;
    const QByteArray slide = "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/>";
    Put(target, "ppt/slides/slide2.xml", slide);
    Put(target, "ppt/slides/slide1.xml", slide);
    // The highest layout id is 2147483660, so the master is expected to get the next, 2147483661;
    // master and layout ids must not collide. The title box gives the slide width: 504000 on both
    // sides plus 9072000 is 10080000.
    Put(target, "ppt/slideMasters/slideMaster1.xml",
        "<p:sldMaster xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><p:cSld><p:spTree><p:sp>"
        "<p:spPr><a:xfrm><a:off x=\"504000\" y=\"301000\"/><a:ext cx=\"9072000\" cy=\"1261000\"/></a:xfrm></p:spPr>"
        "</p:sp></p:spTree></p:cSld><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
        "<p:sldLayoutId id=\"2147483660\" r:id=\"rId2\"/></p:sldLayoutIdLst></p:sldMaster>");
    recovery::DeepReport report;

    const recovery::OfficeOpenXmlStandIns standIns = recovery::WriteOfficeOpenXmlStandIns(target, report);

    EXPECT_EQ(standIns.presentationSlides, 2);
    const QByteArray presentation = Read(target, "ppt/presentation.xml");
    EXPECT_TRUE(document::CheckXml(presentation).parses);
    // The master takes rId1, so slides start at rId2, while their own ids count from 256, the
    // lowest the format allows. The expected height, 5670000, is 9/16 of the width.
    EXPECT_TRUE(presentation.contains("<p:sldMasterIdLst><p:sldMasterId id=\"2147483661\" r:id=\"rId1\"/>"
                                      "</p:sldMasterIdLst><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/>"
                                      "<p:sldId id=\"257\" r:id=\"rId3\"/></p:sldIdLst>"
                                      "<p:sldSz cx=\"10080000\" cy=\"5670000\"/>"))
        << presentation.toStdString();
    const QByteArray rels = Read(target, "ppt/_rels/presentation.xml.rels");
    EXPECT_TRUE(rels.contains("Id=\"rId2\" Type=\"" REL_TYPE "slide\" Target=\"slides/slide1.xml\""));
    EXPECT_TRUE(rels.contains("Id=\"rId3\" Type=\"" REL_TYPE "slide\" Target=\"slides/slide2.xml\""));
}

TEST(OfficeOpenXmlStandIns, AWholePackageOrAWordDocumentIsLeftAsItIs)
{
    recovery::MemoryTarget target;
    Put(target, "word/document.xml",
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
    // This path has an xl folder below word/embeddings, which must not make the package count as a
    // spreadsheet.
    Put(target, "word/embeddings/xl/book.bin", "\xD0\xCF");
    recovery::DeepReport report;
    const recovery::OfficeOpenXmlStandIns standIns = recovery::WriteOfficeOpenXmlStandIns(target, report);
    EXPECT_EQ(standIns.workbookSheets, -1);
    EXPECT_EQ(standIns.presentationSlides, -1);
    EXPECT_FALSE(standIns.emptySheetAdded);
    // Still the two parts put in above, so nothing was added.
    EXPECT_EQ(target.Contents().size(), 2u);
}

} // namespace
