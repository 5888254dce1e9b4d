/*
 * Damages compressed XML at chosen places and checks how much is read behind the damage and how
 * the two ends are joined into one well-formed document. The builders make a formula or a text
 * document, which is deflated, partly overwritten and decoded into a ResumedStream: a prefix, the
 * size of the gap, a tail, and a map of which tail bytes are known. That stream is compared with
 * the original byte by byte, then handed to the splicer. The XmlSplicer tests leave the decoder
 * out and build such streams by hand, so exact output can be compared. Inputs are derived from
 * fixed seeds, and searches over random bytes are held to limits on candidates and symbols.
 */
#include "deep/deflate/DeflateResumer.h"
#include "ZipFixture.h"
#include "deep/ContentSalvager.h"
#include "deep/XmlSplicer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace recovery;
using namespace testsupport;

namespace {

// A formula's content.xml as the office suite writes it: MathML under semantics, the StarMath
// annotation at the end.
QByteArray FormulaContent(int terms = 160)
{
    static const char* const kNames[] = { "alpha", "beta", "gamma", "delta", "x", "y", "z", "t" };
    // The annotation has to stay at the end of the document: damage in the middle of the stream
    // then leaves it in the tail, where the splice tests look for it.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE math:math PUBLIC \"-//OpenOffice.org//DTD "
                     "Modified W3C MathML 1.01//EN\" \"math.dtd\">\n<math xmlns=\"http://www.w3.org/1998/Math/MathML\" "
                     "display=\"block\"><semantics><mrow>";
    for (int i = 0; i < terms; ++i) {
        // The names repeat after eight terms, so term 9 uses "beta" again. Repeated markup gives
        // deflate long matches, while the running number keeps the terms from being identical.
        const QByteArray v = kNames[i % 8];
        // Odd terms take a plain plus, even ones a character reference. The numerator is i * 37
        // mod 97, so term 3 gets 111 - 97 = 14; as 97 is prime, the values repeat only after 97
        // terms.
        xml += "<mrow><msub><mi>" + v + "</mi><mn>" + QByteArray::number(i) + "</mn></msub><mo stretchy=\"false\">"
            + (i % 2 ? "+" : "&#x2212;") + "</mo><mfrac><mrow><mn>" + QByteArray::number((i * 37) % 97)
            + "</mn></mrow><mrow><msup><mi mathvariant=\"normal\">e</mi><mi>" + v
            + "</mi></msup></mrow></mfrac></mrow>";
    }
    xml += "</mrow><annotation encoding=\"StarMath 5.0\">f(x) = sum from{k=0} to{infinity} {f^{(k)}(a)} over {k!} "
           "(x-a)^k newline int from a to b g(t) dt = lim from{n toward infinity} sum from{i=1} to n g(t_i) %DELTA "
           "t newline x = {-b +- sqrt{b^2 - 4ac}} over {2a}</annotation></semantics></math>";
    return xml;
}

// Cuts out the annotation with both its tags, by moving the end past the 13 characters of the
// closing tag. The argument must contain an annotation, since a failed search is not handled here.
QByteArray Annotation(const QByteArray& xml)
{
    const qsizetype start = xml.indexOf("<annotation");
    const qsizetype end = xml.indexOf("</annotation>") + qsizetype(qstrlen("</annotation>"));
    return xml.mid(start, end - start);
}

// A text document's content.xml of `paragraphs` paragraphs of made-up prose, some of them in a
// table and a list, with automatic styles before the body.
QByteArray TextContent(int paragraphs)
{
    // The array holds 30 words, and the literal 30 in the two lookups below has to match it: a
    // larger one would read past the end, a smaller one would leave words unused.
    static const char* const kWords[] = { "the", "licence", "software", "copies", "of", "and", "work", "you",
        "distribute", "modify", "terms", "conditions", "program", "source", "code", "any", "such", "this", "version",
        "free", "that", "rights", "to", "a", "is", "may", "under", "with", "Library", "public" };
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                     "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                     "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                     "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                     "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" office:version=\"1.2\">"
                     "<office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\"/>"
                     "<style:style style:name=\"T1\" style:family=\"text\"/></office:automatic-styles>"
                     "<office:body><office:text>";
    quint32 seed = 12345;
    // A linear congruential generator that wraps at 32 bits. The shift keeps the upper half, 0 to
    // 65535, because the low bits of such a generator repeat after very few steps. The state is
    // shared by all paragraphs, so changing one draw changes the text of everything after it.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    auto paragraph = [&](int k) {
        // The number at the start makes the paragraph's text unique in the document. The prose
        // test depends on this when it looks up a kept paragraph among the original ones.
        QByteArray p = "<text:p text:style-name=\"P1\">" + QByteArray::number(k) + ".";
        // Gives 6 to 19 words, so the word at index 3 exists in every paragraph and each one
        // carries exactly one span.
        const int words = 6 + int(next() % 14);
        for (int w = 0; w < words; ++w) {
            p += ' ';
            if (w == 3)
                p += "<text:span text:style-name=\"T1\">" + QByteArray(kWords[next() % 30]) + "</text:span>";
            else
                p += kWords[next() % 30];
        }
        return p + "</text:p>";
    };
    for (int k = 0; k < paragraphs; ++k) {
        // The argument counts numbers, not paragraphs: 20 and 40 of every fifty name a table or
        // start a list and get no paragraph of their own. TextContent(1500) therefore holds 1500 -
        // 60 = 1440 paragraphs.
        if (k % 50 == 20) {
            xml += "<table:table table:name=\"T" + QByteArray::number(k) + "\">";
            for (int row = 0; row < 3; ++row) {
                xml += "<table:table-row>";
                // The cells advance the outer loop's counter, so numbers stay unique. A table at k
                // = 20 holds paragraphs 21 to 26 and the loop goes on at 27; the list at 40 takes
                // 41 to 43 in the same way.
                for (int cell = 0; cell < 2; ++cell)
                    xml += "<table:table-cell>" + paragraph(++k) + "</table:table-cell>";
                xml += "</table:table-row>";
            }
            xml += "</table:table>";
        } else if (k % 50 == 40) {
            xml += "<text:list>";
            for (int item = 0; item < 3; ++item)
                xml += "<text:list-item>" + paragraph(++k) + "</text:list-item>";
            xml += "</text:list>";
        } else {
            xml += paragraph(k);
        }
    }
    return xml + "</office:text></office:body></office:document-content>";
}

// The texts of the document's paragraphs, in order.
std::vector<QByteArray> Paragraphs(const QByteArray& xml)
{
    std::vector<QByteArray> found;
    // The space in the search text limits this to paragraphs with attributes, as TextContent
    // writes them. A result begins with the start tag and stops before the end tag.
    for (qsizetype at = xml.indexOf("<text:p "); at >= 0; at = xml.indexOf("<text:p ", at + 1))
        found.push_back(xml.mid(at, xml.indexOf("</text:p>", at) - at));
    return found;
}

// Every byte the stream claims is where the original has it, and no unknown byte shows.
void ExpectTrueToOriginal(const ResumedStream& r, const QByteArray& original)
{
    EXPECT_TRUE(original.startsWith(r.prefix));
    // The three lengths have to add up to the original's, which proves the gap exact and not just
    // plausible. It must hold before the loop, which would otherwise compare shifted bytes or
    // index past the end. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(quint64(r.prefix.size()) + r.gap + quint64(r.tail.size()), quint64(original.size()));
    ASSERT_EQ(r.tail.size(), r.tailKnown.size());
    const qsizetype at = r.prefix.size() + qsizetype(r.gap);
    qsizetype wrong = 0;
    // With a prefix of 100 bytes and a gap of 10, tail[0] is compared with original[110]. A byte
    // marked unknown must read as zero, so a guess cannot pass as data. Mismatches are summed,
    // which gives one failure per stream instead of one per byte.
    for (qsizetype i = 0; i < r.tail.size(); ++i) {
        if (r.tailKnown[i] != 0)
            wrong += r.tail[i] != original[at + i] ? 1 : 0;
        else
            wrong += r.tail[i] != '\0' ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace

// Deflate has three block kinds. Level 0 stores the data as it is, a text of 18 bytes is too short
// to pay for its own code tables and gets the fixed ones, and the long formula is worth dynamic
// tables.
TEST(DeflateResumer, UndamagedStreamsOfEveryBlockKindDecodeExactly)
{
    const QByteArray formula = FormulaContent();
    for (const auto& [data, level] : std::vector<std::pair<QByteArray, int>> {
             { formula, 0 }, { QByteArray("<a>hello hello</a>"), 1 }, { formula, 8 } }) {
        const ResumedStream r = ResumeDeflate(RawDeflate(data, level), quint64(data.size()));
        EXPECT_FALSE(r.damaged) << level;
        EXPECT_FALSE(r.resumed) << level;
        EXPECT_EQ(r.prefix, data) << level;
    }
}

TEST(DeflateResumer, DecodesPastDamageWithTheExactGap)
{
    const QByteArray original = FormulaContent();
    const QByteArray compressed = RawDeflate(original, 8);
    // Keeps the damage inside the stream: at 1400 bytes the zeroed sector would start at 420 and
    // end at 932. A shorter stream could lose nearly everything behind the damage and leave no
    // tail to test.
    ASSERT_GT(compressed.size(), 1400);
    struct Damage {
        const char* what;
        double where; // fraction of the compressed stream
        qsizetype length;
        bool zeros;
    };
    const std::vector<Damage> damages = {
        { "16 random bytes early", 0.3, 16, false },
        { "16 random bytes in the middle", 0.4, 16, false },
        { "16 random bytes late", 0.6, 16, false },
        { "6 random bytes", 0.5, 6, false },
        { "32 random bytes", 0.3, 32, false },
        { "a zeroed sector", 0.3, 512, true },
    };
    quint32 seed = 1;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Position and length refer to compressed bytes. One of them can stand for many bytes of
        // XML, so the gap in the decoded text is not d.length.
        const qsizetype at = qsizetype(double(compressed.size()) * d.where);
        const QByteArray damaged
            = Overwritten(compressed, at, d.zeros ? QByteArray(d.length, '\0') : RandomBytes(d.length, seed++));
        const ResumedStream r = ResumeXml(damaged, quint64(original.size()));
        EXPECT_TRUE(r.damaged);
        // The checks below read the tail and the resume position, which mean something only after
        // a successful resume, so a failure ends the test here.
        ASSERT_TRUE(r.resumed);
        // Not before the damage (the symbol it breaks may start a little before it).
        EXPECT_GE(r.resumeBit + 48, quint64(at) * 8);
        // Resuming at a wrong bit can still yield text that looks like XML, so the tail is
        // compared with the original and not judged by its looks.
        ExpectTrueToOriginal(r, original);
        // The damage costs the bytes around it, not the rest of the stream.
        EXPECT_GT(r.tail.size(), original.size() / 4);

        const auto spliced = SpliceContentXml(r, DocumentKind::Formula);
        ASSERT_TRUE(spliced.has_value());
        EXPECT_TRUE(IsWellFormedXml(spliced->xml));
        // Unknown bytes read as zero and the original contains none, so a zero here would be an
        // unknown byte that slipped into the document.
        EXPECT_FALSE(spliced->xml.contains('\0'));
        // Also gives the next check its force: with zero tail bytes, right(0) is empty and
        // endsWith would hold for any original.
        EXPECT_GT(spliced->tailBytes, 0);
        EXPECT_TRUE(original.endsWith(spliced->xml.right(spliced->tailBytes)));
        // The annotation describes the whole formula in StarMath, so it has to come through
        // unbroken even where some of the MathML is lost.
        EXPECT_TRUE(spliced->xml.contains(Annotation(original)));
    }
}

TEST(DeflateResumer, NoByteClaimedKnownIsWrongWhereverTheDamageFalls)
{
    const QByteArray original = FormulaContent(60);
    const QByteArray compressed = RawDeflate(original, 8);
    int resumed = 0;
    const int trials = 48;
    for (int k = 0; k < trials; ++k) {
        // Trials 5, 11 and so on up to 47 zero a run of 512 bytes, eight of the 48. The others
        // write 6 to 32 random bytes, as (k * 5) % 27 ranges from 0 to 26.
        const bool zeros = k % 6 == 5;
        const qsizetype length = zeros ? 512 : 6 + (k * 5) % 27;
        // Spreads the positions over the stream, beginning at byte 0, and keeps the damage inside
        // it. The compressed stream has to be longer than 512 bytes, or the divisor would not be
        // positive.
        const qsizetype at = (qsizetype(k) * 7919) % (compressed.size() - length);
        SCOPED_TRACE(QStringLiteral("%1 bytes at %2").arg(length).arg(at).toStdString());
        const QByteArray damaged
            = Overwritten(compressed, at, zeros ? QByteArray(length, '\0') : RandomBytes(length, quint32(k)));
        const ResumedStream r = ResumeXml(damaged, quint64(original.size()));
        EXPECT_TRUE(original.startsWith(r.prefix));
        // Finding no place to resume is an allowed result, a wrong byte is not. The prefix is
        // checked before this, so it has to be right in both cases.
        if (!r.resumed)
            continue;
        ++resumed;
        ExpectTrueToOriginal(r, original);
    }
    // Guards against a decoder that passes by giving up: at least 25 of the 48 trials must resume.
    EXPECT_GT(resumed, trials / 2);
}

TEST(DeflateResumer, HostileInputStaysWithinItsBudget)
{
    ResumeLimits limits;
    // Both bounds are set by hand and passed in, in place of those derived from the input's size.
    // This shows that the search obeys the limits it is given.
    limits.maxCandidates = 300;
    limits.maxSymbols = 20000;
    for (quint32 seed : { 7u, 8u, 9u }) {
        const ResumedStream r = ResumeDeflate(RandomBytes(4096, seed), 100000, {}, {}, limits);
        EXPECT_LE(r.candidatesTried, limits.maxCandidates);
        EXPECT_LE(r.symbolsDecoded, limits.maxSymbols);
        EXPECT_FALSE(r.resumed);
    }
    // With the stream's own budget the search may reach its end, and still nothing is made up.
    const ResumedStream r = ResumeDeflate(RandomBytes(4096, 3), 100000);
    // The budget follows from the 4096 compressed bytes, not from the 100000 bytes of output asked
    // for.
    EXPECT_LE(r.candidatesTried, ResumeLimitsFor(4096).maxCandidates);
    EXPECT_LE(r.symbolsDecoded, ResumeLimitsFor(4096).maxSymbols);
    EXPECT_FALSE(r.resumed);
}

namespace {
// Leaves math, semantics and mrow open, so a splice has to end all three exactly once, with end
// tags from the tail or with new ones.
const QByteArray kHead
    = "<?xml version=\"1.0\"?>\n<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><semantics><mrow>";
const QByteArray kAnnotation = "<annotation encoding=\"StarMath 5.0\">a + b</annotation>";

// A resumed stream of `prefix` and a tail of known and unknown pieces (unknown ones read as zeros).
ResumedStream Stream(const QByteArray& prefix, const std::vector<std::pair<QByteArray, bool>>& tail)
{
    ResumedStream r;
    r.damaged = r.resumed = true;
    r.prefix = prefix;
    r.gap = 10;
    for (const auto& [bytes, known] : tail) {
        // Only the length of an unknown piece counts: "mo><mi" becomes six zeros. Its text in the
        // cases below just shows the reader what was lost. The next line adds as many marks as
        // bytes, which keeps the two arrays parallel.
        r.tail += known ? bytes : QByteArray(bytes.size(), '\0');
        r.tailKnown += QByteArray(bytes.size(), known ? '\1' : '\0');
    }
    return r;
}
} // namespace

TEST(XmlSplicer, SplicesWhereTheTailClosesWhatThePrefixLeftOpen)
{
    struct Case {
        const char* what;
        ResumedStream stream;
        bool formula;
        QByteArray expected; // empty: no splice
    };
    // In the first case math, semantics, mrow and mo are open at the cut, and the known tail
    // closes all but mo, so the end tag of mo is written at the joint. In the second, the stray
    // bytes after the last mo go, and because the tail closes just one of the two open mrow
    // elements, mo and the inner mrow are closed before it.
    const std::vector<Case> cases = {
        { "the tail closes the prefix's open elements",
            Stream(kHead + "<mi>a</mi><mo>+",
                { { "mo><mi", false }, { "<mi>b</mi></mrow>" + kAnnotation + "</semantics></math>", true } }),
            true, kHead + "<mi>a</mi><mo>+</mo><mi>b</mi></mrow>" + kAnnotation + "</semantics></math>" },
        { "garbage at the prefix's end is cut, extra open elements closed",
            Stream(kHead + "<mi>a</mi><mrow><mi>c</mi><mo>\x01<<",
                { { "xx", false }, { "<mo>-</mo></mrow>" + kAnnotation + "</semantics></math>", true } }),
            true,
            kHead + "<mi>a</mi><mrow><mi>c</mi><mo></mo></mrow><mo>-</mo></mrow>" + kAnnotation
                + "</semantics></math>" },
        { "the end tags at the tail's end were lost: they are written anew",
            Stream(kHead + "<mi>a</mi><mo>+",
                { { "..", false }, { "<mi>b</mi></mrow>" + kAnnotation, true }, { "</semantics></math>", false } }),
            true, kHead + "<mi>a</mi><mo>+</mo><mi>b</mi></mrow>" + kAnnotation + "</semantics></math>" },
        { "nothing fits but a whole annotation: it goes into semantics",
            Stream(kHead + "<mi>a</mi><mo>+",
                { { "..", false }, { "<mi>b</mi></mr", true }, { "ow", false },
                    { ">" + kAnnotation.left(kAnnotation.size() - 3), true }, { "n></semantics></math>", false } }),
            true, kHead + "<mi>a</mi><mo>+</mo></mrow>" + kAnnotation + "</semantics></math>" },
        { "an annotation whose start was lost is not spliced in, and no more than end tags follow it",
            Stream(kHead + "<mi>a</mi>",
                { { "<annotation encoding=\"StarMath 5.0\">a", false },
                    { " + b</annotation></semantics></math>", true } }),
            true, {} },
        { "a part that is no formula, its last end tag lost",
            Stream("<?xml version=\"1.0\"?>\n<config><item>1</item><item>",
                { { "..", false }, { "</item><item>2</item>", true }, { "</config>", false } }),
            false, "<?xml version=\"1.0\"?>\n<config><item>1</item><item></item><item>2</item></config>" },
        { "a tail that closes other elements does not fit",
            Stream("<?xml version=\"1.0\"?>\n<config><item>", { { "..", false }, { "x</item></settings>", true } }),
            false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto spliced = SpliceXml(c.stream, c.formula);
        // An empty expectation means that the splicer must decline. There is no document to look
        // at then, so the case ends here, before the optional is read.
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(spliced.has_value());
            continue;
        }
        ASSERT_TRUE(spliced.has_value());
        EXPECT_EQ(spliced->xml, c.expected);
        EXPECT_TRUE(IsWellFormedXml(spliced->xml));
    }
}

TEST(XmlSplicer, KeepsEveryWholeElementOfATailWithUnknownBytes)
{
    // The prefixes are declared, with short made-up names, so that the results also count as
    // well-formed for a parser that resolves namespaces.
    const QByteArray head = "<?xml version=\"1.0\"?>\n<office:document-content xmlns:office=\"o\" xmlns:text=\"t\" "
                            "xmlns:table=\"ta\"><office:body><office:text>";
    const QByteArray foot = "</office:text></office:body></office:document-content>";
    struct Case {
        const char* what;
        ResumedStream stream;
        QByteArray expected;
    };
    // In the first case "three" has lost its start and "four" a byte in the middle, so of the tail
    // only "five" remains, while "tw" from the prefix is kept and closed. In the third, the
    // damaged cell stays although its paragraph goes, so the row still has two cells and the
    // columns do not shift.
    const std::vector<Case> cases = {
        { "a paragraph that lost a byte goes whole; the prefix's last one is closed",
            Stream(head + "<text:p>one</text:p><text:p>tw",
                { { "o</text:p><text:p>thr", false }, { "ee</text:p><text:p>fo", true }, { "u", false },
                    { "r</text:p><text:p>five</text:p>" + foot, true } }),
            head + "<text:p>one</text:p><text:p>tw</text:p><text:p>five</text:p>" + foot },
        { "elements whose start tags were lost are begun anew around what they hold",
            Stream(head + "<text:p>a</text:p>",
                { { "<table:table table:name=\"T\"><table:table-row><table:table-cell>", false },
                    { "<text:p>b</text:p></table:table-cell><table:table-cell><text:p>c</text:p></table:table-cell>"
                      "</table:table-row></table:table><text:p>d</text:p>"
                            + foot,
                        true } }),
            head
                + "<text:p>a</text:p><table:table><table:table-row><table:table-cell><text:p>b</text:p>"
                  "</table:table-cell><table:table-cell><text:p>c</text:p></table:table-cell></table:table-row>"
                  "</table:table><text:p>d</text:p>"
                + foot },
        { "a cell that lost a byte keeps its place, its paragraph goes; a half paragraph behind a loss goes",
            Stream(head + "<table:table><table:table-row>",
                { { "<table:table-cell><text:p>x</text:p></table:table-cell><table:table-cell><text:p>y", true },
                    { "?", false },
                    { "y</text:p></table:table-cell></table:table-row><table:table-row><table:table-cell>"
                      "<text:p>z</text:p></table:table-cell></table:table-row></table:table><text:p>w",
                        true },
                    { "??", false }, { "<text:span>v</text:span></text:p>" + foot, true } }),
            head
                + "<table:table><table:table-row><table:table-cell><text:p>x</text:p></table:table-cell>"
                  "<table:table-cell></table:table-cell></table:table-row><table:table-row><table:table-cell>"
                  "<text:p>z</text:p></table:table-cell></table:table-row></table:table>"
                + foot },
        { "unknown end tags at the very end are written anew",
            Stream(head + "<text:p>a</text:p>",
                { { "?", false }, { "<text:p>b</text:p></office:te", true },
                    { "xt></office:body></office:document-content>", false } }),
            head + "<text:p>a</text:p><text:p>b</text:p>" + foot },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto spliced = SpliceXml(c.stream);
        ASSERT_TRUE(spliced.has_value());
        EXPECT_EQ(spliced->xml, c.expected);
        EXPECT_TRUE(IsWellFormedXml(spliced->xml));
        EXPECT_GT(spliced->tailBytes, 0);
    }
}

TEST(DeflateResumer, AProseDocumentKeepsItsParagraphsBehindTheDamage)
{
    const QByteArray original = TextContent(1500);
    const QByteArray compressed = RawDeflate(original, 6);
    const std::vector<QByteArray> paragraphs = Paragraphs(original);
    // Leaves room for the largest damage: at 30000 bytes the zeroed run at 0.6 would cover 18000
    // to 22096, with compressed data still behind it.
    ASSERT_GT(compressed.size(), 30000);
    struct Damage {
        double where;
        qsizetype length;
        bool zeros;
    };
    const std::vector<Damage> damages
        = { { 0.3, 12, false }, { 0.5, 12, false }, { 0.7, 8, false }, { 0.4, 4096, true }, { 0.6, 4096, true } };
    quint32 seed = 40;
    for (const Damage& d : damages) {
        SCOPED_TRACE(QStringLiteral("%1 bytes at %2").arg(d.length).arg(d.where).toStdString());
        const qsizetype at = qsizetype(double(compressed.size()) * d.where);
        const QByteArray damaged
            = Overwritten(compressed, at, d.zeros ? QByteArray(d.length, '\0') : RandomBytes(d.length, seed++));
        const ResumedStream r = ResumeXml(damaged, quint64(original.size()));
        ASSERT_TRUE(r.resumed);
        ExpectTrueToOriginal(r, original);
        // Bytes copied from the lost stretch are there, and unknown.
        EXPECT_GT(r.tailKnown.count('\0'), 0);

        const auto spliced = SpliceContentXml(r, DocumentKind::Text);
        ASSERT_TRUE(spliced.has_value());
        EXPECT_TRUE(IsWellFormedXml(spliced->xml));
        EXPECT_FALSE(spliced->xml.contains('\0'));
        // Every paragraph is the original's, in order (the prefix's cut one excepted), and those
        // of the tail that lost nothing are all there.
        const std::vector<QByteArray> kept = Paragraphs(spliced->xml);
        // Index of the first original paragraph not yet passed. Searching from here on proves the
        // order and keeps an original from being matched twice.
        std::size_t next = 0;
        int fromTail = 0;
        for (const QByteArray& p : kept) {
            const auto found = std::find(paragraphs.begin() + qsizetype(next), paragraphs.end(), p);
            if (found == paragraphs.end()) {
                // A paragraph that matches no original can only be the one cut by the damage, so
                // it has to begin inside the prefix. Skipping it leaves the search position where
                // it was.
                EXPECT_LT(spliced->xml.indexOf(p), r.prefix.size()) << p.constData();
                continue;
            }
            // A match at index 7 moves the search on to 8. Paragraphs lost in the gap are simply
            // stepped over.
            next = std::size_t(found - paragraphs.begin()) + 1;
            fromTail += spliced->xml.indexOf(p) >= r.prefix.size() ? 1 : 0;
        }
        int whole = 0; // the tail's paragraphs without an unknown byte
        // Where the tail begins in the original. It equals prefix plus gap, because
        // ExpectTrueToOriginal has shown that the three lengths add up.
        const qsizetype tailAt = original.size() - r.tail.size();
        for (qsizetype i = r.tail.indexOf("<text:p "); i >= 0; i = r.tail.indexOf("<text:p ", i + 1)) {
            const qsizetype end = r.tail.indexOf("</text:p>", i);
            if (end > 0 && !r.tailKnown.mid(i, end - i).contains('\0') && r.tailKnown[i - 1] != 0
                && original.mid(tailAt + i, end - i) == r.tail.mid(i, end - i))
                ++whole;
        }
        // Asks for nine tenths of the undamaged paragraphs, rounded down: with 25 of them, 225 /
        // 10 gives 22. If there are none, this holds with nothing kept from the tail, so the short
        // damages get a stricter check below.
        EXPECT_GE(fromTail, whole * 9 / 10);
        if (!d.zeros) {
            EXPECT_GT(fromTail, 0);
        }
    }
}

TEST(DeflateResumer, EverySearchStaysWithinABudgetInProportionToItsInput)
{
    // Hostile input (no deflate stream at all) of every size costs no more than its own budget,
    // and the budget grows with the input, not with a fixed floor.
    for (qsizetype size : { 1024, 12 * 1024, 64 * 1024 }) {
        SCOPED_TRACE(size);
        const ResumeLimits limits = ResumeLimitsFor(quint64(size));
        const ResumedStream r = ResumeDeflate(RandomBytes(size, quint32(size)), quint64(size) * 4);
        EXPECT_LE(r.symbolsDecoded, limits.maxSymbols);
        EXPECT_LE(r.candidatesTried, limits.maxCandidates);
        // Shows that a search took place; one that gave up at once would meet both upper bounds
        // without testing them.
        EXPECT_GT(r.symbolsDecoded, 0u);
        EXPECT_FALSE(r.resumed);
    }
    EXPECT_LT(ResumeLimitsFor(12 * 1024).maxSymbols, 1024u * 1024);
    // Equal steps from 0 to 1 MiB and from 1 to 2 MiB mean that the budget grows in a straight
    // line. A minimum that lifts small inputs, or a cap reached before 2 MiB, would make the two
    // differences unequal.
    EXPECT_EQ(ResumeLimitsFor(2 << 20).maxSymbols - ResumeLimitsFor(1 << 20).maxSymbols,
        ResumeLimitsFor(1 << 20).maxSymbols - ResumeLimitsFor(0).maxSymbols);
    // A large part, damaged, resumes within its own budget.
    const QByteArray original = TextContent(6000);
    const QByteArray compressed = RawDeflate(original, 6);
    // The middle of the stream leaves about half of the part to decode again, so the budget is
    // tested on a long successful resume and not only on searches that fail.
    const QByteArray damaged = Overwritten(compressed, compressed.size() / 2, RandomBytes(12, 5));
    const ResumedStream r = ResumeXml(damaged, quint64(original.size()));
    EXPECT_TRUE(r.resumed);
    EXPECT_LE(r.symbolsDecoded, ResumeLimitsFor(quint64(compressed.size())).maxSymbols);
}
