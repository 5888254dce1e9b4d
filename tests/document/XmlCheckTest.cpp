#include "document/XmlCheck.h"

#include <gtest/gtest.h>

#include <QByteArray>

using document::CheckXml;

// The positions are those the office suites report for the same bytes: line, then the column in
// characters, just behind the step their parser could not finish (behind a forbidden character or a
// bare &, behind the start tag that repeats an attribute or lacks a namespace, behind the end tag
// that does not match, at the end of the text that is no UTF-8).
TEST(XmlCheck, NamesTheFirstFaultWhereTheParserStops)
{
    struct Case {
        const char* name;
        QByteArray xml;
        bool parses;
        qint64 line;
        qint64 column;
    };
    const Case cases[] = {
        { "well-formed", "<a>\n<b x=\"1\">caf\xC3\xA9 &amp; &#233;</b></a>", true, 0, 0 },
        { "control character", "<a>\n<b>xx\x01yy</b></a>", false, 2, 7 },
        { "the column counts characters", "<a>\n<b>\xC3\xA9\xC3\xA9\x01</b></a>", false, 2, 7 },
        { "bare ampersand", "<a>\n<b>Smith & Sons</b></a>", false, 2, 11 },
        { "attribute twice", "<a>\n<b x=\"1\" x=\"2\">t</b></a>", false, 2, 16 },
        { "Latin-1 byte", "<a>\n<b>caf\xE9 ok</b></a>", false, 2, 11 },
        { "mismatched end tag", "<a>\n<b><i>t</b></i></a>", false, 2, 12 },
        // A namespace fault lets the parser go on to the end of the piece it was given.
        { "undeclared prefix", "<a>\n<p:b>t</p:b></a>", false, 2, 17 },
        { "undefined entity", "<a>\n<b>&nbsp;x</b></a>", false, 2, 10 },
        { "cut", "<a>\n<b>tt", false, 2, 6 },
        { "empty", "", false, 1, 1 },
        // The declaration's encoding is taken out before the parser reads the part, as the office
        // suites do: a fault on its line stands that many columns further left.
        { "on the declaration's line", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\x01</a>", false, 1, 26 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = CheckXml(c.xml);
        EXPECT_EQ(result.parses, c.parses) << result.message.toStdString();
        if (!c.parses) {
            EXPECT_EQ(result.error.line, c.line);
            EXPECT_EQ(result.error.column, c.column);
            EXPECT_FALSE(result.message.isEmpty());
        }
    }
}

TEST(XmlCheck, ExpandsNoEntityAndLoadsNothing)
{
    // Entities of a document's own are never defined, so none is expanded: no billion laughs, no
    // file read through an external entity.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 12; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"&l" + QByteArray::number(i - 1) + ";&l"
            + QByteArray::number(i - 1) + ";&l" + QByteArray::number(i - 1) + ";&l" + QByteArray::number(i - 1)
            + ";\">";
    laughs += "]><a>&l11;</a>";
    const auto bomb = CheckXml(laughs);
    EXPECT_FALSE(bomb.parses);
    EXPECT_TRUE(bomb.message.contains(QLatin1String("l11"))) << bomb.message.toStdString();

    const auto external = CheckXml("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><a>&x;</a>");
    EXPECT_FALSE(external.parses);
}

TEST(XmlCheck, RefusesNestingDeeperThanItsBound)
{
    auto nested = [](int depth) {
        QByteArray xml;
        for (int i = 0; i < depth; ++i)
            xml += "<e>";
        for (int i = 0; i < depth; ++i)
            xml += "</e>";
        return xml;
    };
    EXPECT_TRUE(CheckXml(nested(document::kMaxXmlDepth)).parses);
    EXPECT_FALSE(CheckXml(nested(document::kMaxXmlDepth + 1)).parses);
}

TEST(XmlCheck, GivesTheByteOffsetItStoppedAt)
{
    const QByteArray xml = QByteArray("<a>") + QByteArray(3 << 20, 'x') + "\x02</a>";
    const auto result = CheckXml(xml);
    ASSERT_FALSE(result.parses);
    EXPECT_GE(result.error.offset, 3 + (3 << 20));
    EXPECT_LE(result.error.offset, 3 + (3 << 20) + 1);
}
