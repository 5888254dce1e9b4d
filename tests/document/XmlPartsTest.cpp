/*
 * Runs the XML pass over a folder held in memory. Put lays down the parts, MendXmlParts or
 * CheckXmlParts goes through them, and the tests compare the report with what the target holds
 * afterwards. Parts that parsed from the start are only counted in `parsed`, while the broken ones
 * each get an entry in `parts` with their outcome. The last test damages one small document at
 * position after position and asks only that the result parses.
 */
#include "document/XmlParts.h"
#include "workfolder/MemoryTarget.h"

#include <gtest/gtest.h>

#include <QByteArray>

using document::PartOutcome;

namespace {
// Writes one part, making its folders first so that names such as "Object 1/content.xml" work. A
// failed ASSERT marks the test as failed but returns only from Put, and the calling test goes on.
void Put(recovery::MemoryTarget& target, const QString& name, const QByteArray& bytes)
{
    target.MakeFolders(name);
    int error = 0;
    auto out = target.Create(name, &error);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->Write(bytes.constData(), std::size_t(bytes.size())));
    ASSERT_TRUE(out->Commit());
}

// The encryption-data inside the entry for settings.xml is what marks that part as ciphertext. The
// root entry has none.
const QByteArray kManifest
    = "<?xml version=\"1.0\"?><manifest:manifest "
      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"x\"/>"
      "<manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\">"
      "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" manifest:checksum=\"AA==\">"
      "<manifest:algorithm manifest:algorithm-name=\"Blowfish CFB\" "
      "manifest:initialisation-vector=\"AA==\"/><manifest:key-derivation "
      "manifest:key-derivation-name=\"PBKDF2\" manifest:iteration-count=\"1024\" "
      "manifest:salt=\"AA==\"/></manifest:encryption-data></manifest:file-entry>"
      "</manifest:manifest>";
}

// Deep repair's pass: broken parts mended and written back, parts beyond mending replaced or left
// out, encrypted parts never read as XML, and only the parts that did not parse reported.
TEST(XmlParts, MendsWritesBackAndReportsOnlyTheBrokenParts)
{
    recovery::MemoryTarget target;
    Put(target, QStringLiteral("META-INF/manifest.xml"), kManifest);
    Put(target, QStringLiteral("content.xml"), "<doc>\n<p>Smith & Sons\x01</p></doc>");
    Put(target, QStringLiteral("styles.xml"), "<styles><s name=\"a\" name=\"b\"/></styles>");
    Put(target, QStringLiteral("meta.xml"), "<meta>fine</meta>");
    // Would not parse, yet must appear neither among the parsed parts nor among the broken ones.
    // The same goes for the picture below, whose bytes also look like broken markup.
    Put(target, QStringLiteral("settings.xml"), "\x93\x10 ciphertext <<");
    Put(target, QStringLiteral("Object 1/content.xml"), "nothing of XML");
    Put(target, QStringLiteral("word/_rels/document.xml.rels"), "<Relationships>cut");
    Put(target, QStringLiteral("Pictures/a.png"), "\x89PNG <&");

    const document::XmlPartsReport report = document::MendXmlParts(target, recovery::DocumentKind::Text);
    EXPECT_EQ(report.parsed, 2); // the manifest and meta.xml
    EXPECT_EQ(report.writeError, 0);
    // The entries come sorted by name with capitals first, which puts "Object 1/content.xml"
    // before "content.xml". The indexes below rely on it.
    ASSERT_EQ(report.parts.size(), 4u);
    // Holds although one part was beyond mending: it was left out, so no broken part remains in
    // the target.
    EXPECT_TRUE(report.AllParse());

    const document::PartFindings& object = report.parts[0];
    EXPECT_EQ(object.part, QStringLiteral("Object 1/content.xml"));
    EXPECT_EQ(object.outcome, PartOutcome::LeftOut);
    // A size of -1 means the file is no longer there.
    EXPECT_EQ(target.FileSize(QStringLiteral("Object 1/content.xml")), -1);

    const document::PartFindings& content = report.parts[1];
    EXPECT_EQ(content.part, QStringLiteral("content.xml"));
    EXPECT_EQ(content.outcome, PartOutcome::Mended);
    EXPECT_FALSE(content.LostContent());
    ASSERT_EQ(content.mends.size(), 2u);
    EXPECT_EQ(content.mends[0].fault, document::XmlFault::UnescapedAmpersand);
    // The first mend is where the parser stopped, as the office suite reports it.
    EXPECT_EQ(content.mends[0].line, content.found.error.line);
    // XmlMender by itself gives the column of the ampersand, 10 here, and CheckXml the one behind
    // it, 11. The two are equal only because the pass brings the first mend in line with the
    // parser.
    EXPECT_EQ(content.mends[0].column, content.found.error.column);
    EXPECT_EQ(content.found.error.line, 2);
    EXPECT_EQ(target.ReadFile(QStringLiteral("content.xml"), 1000), "<doc>\n<p>Smith &amp; Sons</p></doc>");

    EXPECT_EQ(report.parts[2].part, QStringLiteral("styles.xml"));
    EXPECT_EQ(report.parts[2].outcome, PartOutcome::Mended);
    EXPECT_EQ(target.ReadFile(QStringLiteral("styles.xml"), 1000), "<styles><s name=\"a\"/></styles>");

    const document::PartFindings& rels = report.parts[3];
    EXPECT_EQ(rels.outcome, PartOutcome::Mended);
    EXPECT_TRUE(rels.LostContent());
    EXPECT_EQ(
        target.ReadFile(QStringLiteral("word/_rels/document.xml.rels"), 1000), "<Relationships>cut</Relationships>");

    EXPECT_EQ(target.ReadFile(QStringLiteral("settings.xml"), 1000), "\x93\x10 ciphertext <<");
}

TEST(XmlParts, ContentBeyondMendingGivesWayToTheEmptyDocument)
{
    recovery::MemoryTarget word;
    // There is no tag in these bytes, so the mender finds no root and has nothing to give back.
    Put(word, QStringLiteral("word/document.xml"), "\x01\x02 no document here");
    const auto text = document::MendXmlParts(word, recovery::DocumentKind::Text);
    ASSERT_EQ(text.parts.size(), 1u);
    EXPECT_EQ(text.parts[0].outcome, PartOutcome::ReplacedByEmpty);
    EXPECT_TRUE(document::CheckXml(word.ReadFile(QStringLiteral("word/document.xml"), 100000)).parses);

    for (const auto kind : { recovery::DocumentKind::Text, recovery::DocumentKind::Formula }) {
        recovery::MemoryTarget target;
        Put(target, QStringLiteral("content.xml"), "\x01\x02 no document here");
        const auto report = document::MendXmlParts(target, kind);
        ASSERT_EQ(report.parts.size(), 1u);
        EXPECT_EQ(report.parts[0].outcome, PartOutcome::ReplacedByEmpty);
        // Putting the empty document in place of a part counts as losing its content.
        EXPECT_TRUE(report.parts[0].LostContent());
        EXPECT_TRUE(document::CheckXml(target.ReadFile(QStringLiteral("content.xml"), 100000)).parses);
    }
}

// The plain repair's check: nothing is changed, and what does not parse is said.
TEST(XmlParts, TheCheckAloneChangesNothing)
{
    recovery::MemoryTarget target;
    const QByteArray broken = "<a>\n<b>x\x01</b></a>";
    Put(target, QStringLiteral("content.xml"), broken);
    Put(target, QStringLiteral("styles.xml"), "<a/>");
    const auto report = document::CheckXmlParts(target);
    EXPECT_EQ(report.parsed, 1);
    ASSERT_EQ(report.parts.size(), 1u);
    EXPECT_EQ(report.parts[0].outcome, PartOutcome::DoesNotParse);
    EXPECT_EQ(report.parts[0].found.error.line, 2);
    // <b> takes columns 1 to 3, x is 4 and \x01 is 5, and the parser stops just behind it.
    EXPECT_EQ(report.parts[0].found.error.column, 6);
    EXPECT_FALSE(report.AllParse());
    EXPECT_EQ(target.ReadFile(QStringLiteral("content.xml"), 1000), broken);
}

TEST(XmlParts, AFullDiskIsOurFailure)
{
    // The limit is in bytes. The damaged part takes 158 and fits, but its mended form of 162, with
    // & grown to &amp;, does not fit on top of that.
    recovery::MemoryTarget target(200);
    Put(target, QStringLiteral("content.xml"), "<a>" + QByteArray(150, 'x') + "&</a>");
    const auto report = document::MendXmlParts(target, recovery::DocumentKind::Text);
    EXPECT_NE(report.writeError, 0);
    EXPECT_FALSE(report.AllParse());
}

// Damaged XML of any shape gives a part that parses or the empty document: every truncation, and
// a byte replaced at every position, of a small document.
TEST(XmlParts, EveryDamageOfASmallDocumentEndsInAPartThatParses)
{
    // Small, but with a declaration, namespaces, a two-byte character, a reference, nested
    // elements, a comment and an empty element, so that the damage meets many kinds of markup.
    const QByteArray good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                            "xmlns:office=\"urn:o\" xmlns:text=\"urn:t\"><office:body><office:text>"
                            "<text:p text:style-name=\"P1\">caf\xC3\xA9 &amp; <text:span>tea</text:span></text:p>"
                            "<!-- note --><text:p/></office:text></office:body></office:document-content>";
    const char replacements[] = { '\x01', '<', '>', '&', '"', '/', '\xE9', ' ', '=' };
    // An empty part holds no document to parse, and is left as it is.
    for (qsizetype at = 1; at < good.size(); ++at) {
        QByteArray replaced = good;
        // Each position gets one of the nine bytes in turn, not all of them: position 1 gets '<',
        // position 9 starts again with \x01. The cast keeps the remainder signed like `at`.
        replaced[at] = replacements[at % qsizetype(sizeof(replacements))];
        for (const QByteArray& damaged : { good.left(at), replaced }) {
            // A new target for each damaged copy, so that no result of an earlier round can be
            // read back.
            recovery::MemoryTarget target;
            Put(target, QStringLiteral("content.xml"), damaged);
            const auto report = document::MendXmlParts(target, recovery::DocumentKind::Text);
            EXPECT_TRUE(report.AllParse());
            // Reads the stored bytes again, so that a report of success alone is not enough. On
            // failure the position and the damaged text are printed.
            EXPECT_TRUE(document::CheckXml(target.ReadFile(QStringLiteral("content.xml"), 100000)).parses)
                << at << ": " << damaged.toStdString();
        }
    }
}
