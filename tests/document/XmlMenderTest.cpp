/*
 * Gives damaged XML to XmlMender and compares the bytes that come back, the faults in the order
 * they were met and the flag for lost content. The table's results also go through CheckXml, so a
 * mend has to satisfy a parser as well as the expected text. Smaller tests cover positions, a
 * declared legacy encoding, cut formula annotations and input for which Mend returns nothing.
 */
#include "document/XmlMender.h"
#include "document/XmlCheck.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

using document::XmlFault;
using document::XmlMender;

namespace {
// Reduces the mends to their kinds, in order and without positions, so that one vector comparison
// checks number, kind and sequence.
std::vector<XmlFault> Faults(const document::MendedXml& mended)
{
    std::vector<XmlFault> faults;
    for (const auto& m : mended.mends)
        faults.push_back(m.fault);
    return faults;
}
}

// Each fault has one mend; everything around it is kept byte for byte, and the result parses.
TEST(XmlMender, MendsEachFaultAndKeepsEverythingElse)
{
    struct Case {
        const char* name;
        QByteArray damaged;
        QByteArray mended;
        std::vector<XmlFault> faults;
        // Set only where document content is gone. Dropping a control character, a second
        // attribute of the same name or a stray end tag does not count as loss.
        bool lost = false;
    };
    // In the overlap row </b> arrives while <i> is open, so <i> is closed before it and opened
    // again behind it, and the later </i> then matches: one mend in all. The <s> that is never
    // closed ends with its parent and is not opened again. In the cut rows the unfinished piece at
    // the end goes, be it a tag, a reference or half a character, and the open elements are
    // closed, together one Cut.
    const Case cases[] = {
        { "control characters", "<a><b>x\x01y\x0Bz\x1F</b></a>", "<a><b>xyz</b></a>",
            { XmlFault::ForbiddenCharacter, XmlFault::ForbiddenCharacter, XmlFault::ForbiddenCharacter } },
        { "in an attribute value too", "<a t=\"x\x02y\"/>", "<a t=\"xy\"/>", { XmlFault::ForbiddenCharacter } },
        { "a reference to a forbidden character", "<a>x&#1;y&#x41;</a>", "<a>xy&#x41;</a>",
            { XmlFault::ForbiddenCharacter } },
        { "non-characters", "<a>x\xEF\xBF\xBEy</a>", "<a>xy</a>", { XmlFault::ForbiddenCharacter } },
        { "bare ampersands", "<a t=\"R&D\">Smith & Sons &amp; &#233; &lt;</a>",
            "<a t=\"R&amp;D\">Smith &amp; Sons &amp; &#233; &lt;</a>",
            { XmlFault::UnescapedAmpersand, XmlFault::UnescapedAmpersand } },
        { "bare less-than signs", "<a t=\"1<2\">a < 3 <= 4</a>", "<a t=\"1&lt;2\">a &lt; 3 &lt;= 4</a>",
            { XmlFault::UnescapedLessThan, XmlFault::UnescapedLessThan, XmlFault::UnescapedLessThan } },
        { "an attribute twice", "<a><p s=\"P1\" t=\"x\" s=\"P2\">text</p></a>", "<a><p s=\"P1\" t=\"x\">text</p></a>",
            { XmlFault::DuplicateAttribute } },
        { "Windows-1252 bytes amid UTF-8", "<a>caf\xE9 \x80 5 \xC3\xA9</a>",
            "<a>caf\xC3\xA9 \xE2\x82\xAC 5 \xC3\xA9</a>", { XmlFault::LegacyEncoding, XmlFault::LegacyEncoding } },
        { "overlapping elements closed and opened again", "<a><b>1<i>2</b>3</i></a>", "<a><b>1<i>2</i></b><i>3</i></a>",
            { XmlFault::MismatchedEndTag } },
        { "an element never closed is closed with its parent", "<a><p><s>1</p><p>2</p></a>",
            "<a><p><s>1</s></p><p>2</p></a>", { XmlFault::MismatchedEndTag } },
        { "an end tag that closes nothing", "<a><p>1</q></p></a>", "<a><p>1</p></a>", { XmlFault::StrayEndTag } },
        { "entities of HTML", "<a>x&nbsp;y&bogus;</a>", "<a>x\xC2\xA0y&amp;bogus;</a>",
            { XmlFault::UndefinedEntity, XmlFault::UndefinedEntity } },
        { "a value without quotes", "<a><b x=1 y=\"2\"/></a>", "<a><b x=\"1\" y=\"2\"/></a>",
            { XmlFault::UnquotedAttribute } },
        { "cut inside a tag", "<a><p>one</p><p>two</p><p x=\"", "<a><p>one</p><p>two</p></a>", { XmlFault::Cut },
            true },
        { "cut inside text and a reference", "<a><p>one &am", "<a><p>one </p></a>", { XmlFault::Cut }, true },
        { "cut inside a character", "<a><p>caf\xC3", "<a><p>caf</p></a>", { XmlFault::Cut }, true },
        { "content after the root", "<a>1</a><b>2</b>", "<a>1</a>", { XmlFault::ExtraContent }, true },
        { "a tag with no mend cuts back", "<a><p>1</p><p =>2</p></a>", "<a><p>1</p></a>", { XmlFault::CutBack }, true },
        { "nothing wrong", "<?xml version=\"1.0\"?>\n<!-- c --><a><![CDATA[<&>]]></a>",
            "<?xml version=\"1.0\"?>\n<!-- c --><a><![CDATA[<&>]]></a>", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mended = XmlMender().Mend(c.damaged);
        // Has to end the test on failure, as the lines below dereference the result.
        ASSERT_TRUE(mended);
        EXPECT_EQ(mended->xml, c.mended);
        EXPECT_EQ(Faults(*mended), c.faults);
        EXPECT_EQ(mended->mendCount, qint64(c.faults.size()));
        EXPECT_EQ(mended->lostContent, c.lost);
        EXPECT_TRUE(document::CheckXml(mended->xml).parses) << mended->xml.toStdString();
    }
}

TEST(XmlMender, PositionsCountLinesAndCharacters)
{
    const auto mended = XmlMender().Mend("<a>\n<b>\xC3\xA9\x01</b>\n  &</a>");
    ASSERT_TRUE(mended);
    ASSERT_EQ(mended->mends.size(), 2u);
    EXPECT_EQ(mended->mends[0].line, 2);
    EXPECT_EQ(mended->mends[0].column, 5);
    EXPECT_EQ(mended->mends[1].line, 3);
    EXPECT_EQ(mended->mends[1].column, 3);
}

TEST(XmlMender, LeavesTheBytesOfADeclaredLegacyEncodingAlone)
{
    // Under this declaration \xE9 is a valid character. Turning it into UTF-8, as in the table
    // above, would make it read as two wrong ones, so only \x01 may go.
    const QByteArray latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9\x01</a>";
    const auto mended = XmlMender().Mend(latin);
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->xml, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>");
    EXPECT_TRUE(document::CheckXml(mended->xml).parses);
}

TEST(XmlMender, DropsACutFormulaAnnotationWhole)
{
    const QByteArray cut = "<math><semantics><mi>x</mi><annotation encoding=\"StarMath 5.0\">x over";
    XmlMender::Options options;
    // With this set the annotation goes together with its start tag, instead of being closed
    // around the half formula "x over".
    options.dropCutAnnotation = true;
    const auto mended = XmlMender(options).Mend(cut);
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->xml, "<math><semantics><mi>x</mi></semantics></math>");
}

TEST(XmlMender, GivesNothingWithoutARootOrForUtf16)
{
    EXPECT_FALSE(XmlMender().Mend("just text"));
    EXPECT_FALSE(XmlMender().Mend(""));
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // two bytes of byte order mark and four characters of two bytes make 10.
    EXPECT_FALSE(XmlMender().Mend(QByteArray("\xFF\xFE<\0a\0/\0>\0", 10)));
}
