// Flipped bits in an entry's data: found and put right when the result matches both the recorded
// size and CRC-32, never "found" otherwise, and never at a cost a hostile entry chooses.
#include "deep/BitFlipCorrector.h"
#include "ZipFixture.h"
#include "deep/XmlShape.h"
#include "deep/deflate/DeflateDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

using namespace recovery;
using namespace testsupport;

namespace {

// An XML part as the office suite writes it: namespaces on the root, automatic styles, then
// paragraphs of varied words, so it deflates to roughly what such parts take (`paragraphs` 30:
// about 8 KiB of XML, 1.5 KiB deflated).
QByteArray OfficeXml(int paragraphs, quint32 seed)
{
    static const char* const words[] = { "the", "document", "repair", "table", "of", "and", "stream", "a", "header",
        "value", "in", "paragraph", "style", "which", "for", "archive", "is", "text", "with", "cell" };
    std::mt19937 random(seed);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                     "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                     "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                     "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
                     "<office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
                     "<style:text-properties officeooo:rsid=\"0012ab34\"/></style:style></office:automatic-styles>"
                     "<office:body><office:text>";
    for (int p = 0; p < paragraphs; ++p) {
        xml += "<text:p text:style-name=\"P" + QByteArray::number(int(random() % 4) + 1) + "\">";
        const int count = 20 + int(random() % 30);
        for (int w = 0; w < count; ++w)
            xml += QByteArray(words[random() % std::size(words)]) + (w + 1 < count ? " " : ".");
        xml += "</text:p>";
    }
    return xml + "</office:text></office:body></office:document-content>";
}

// Limits that only the candidate count bounds, so results do not depend on the machine's speed.
BitFlipLimits Untimed()
{
    BitFlipLimits limits;
    limits.entryTime = std::chrono::minutes(30);
    return limits;
}

QByteArray Flipped(QByteArray data, const std::vector<quint64>& bits)
{
    FlipBits(data.data(), std::size_t(data.size()), 0, bits);
    return data;
}

struct Deflated {
    QByteArray xml;
    QByteArray stream;
    quint64 bits() const { return quint64(stream.size()) * 8; }
    explicit Deflated(int paragraphs, quint32 seed = 1)
        : Deflated(OfficeXml(paragraphs, seed))
    {
    }
    explicit Deflated(const QByteArray& text, int level = 8)
        : xml(text)
        , stream(RawDeflate(xml, level))
    {
    }
};

// Prose of made-up words, so that the XML deflates only some 3 to 1 and a part of 300 KiB
// deflated stays about 1 MiB decoded.
QByteArray ProseXml(qsizetype deflatedSize, quint32 seed)
{
    std::mt19937 random(seed);
    std::vector<QByteArray> words;
    for (int w = 0; w < 4000; ++w) {
        QByteArray word;
        for (int length = 2 + int(random() % 9); length > 0; --length)
            word += char('a' + random() % 26);
        words.push_back(word);
    }
    QByteArray xml = OfficeXml(1, seed);
    xml.chop(qsizetype(std::strlen("</office:text></office:body></office:document-content>")));
    while (xml.size() < deflatedSize * 3) {
        xml += "<text:p text:style-name=\"P1\">";
        for (int count = 10 + int(random() % 60); count > 0; --count)
            xml += words[random() % words.size()] + (count > 1 ? " " : ".");
        xml += "</text:p>";
    }
    return xml + "</office:text></office:body></office:document-content>";
}

// The bits of a deflate stream whose flip changes one literal into another of the same code
// length: the data keeps its size, and mostly its shape.
std::vector<quint64> LiteralChangingBits(const QByteArray& stream)
{
    struct NoOutput : DeflateSink {
        bool Literal(quint8) override { return literal = true; }
        bool Copy(quint32, quint32) override { return true; }
        bool literal = false;
    } sink;
    const BitInput in(reinterpret_cast<const unsigned char*>(stream.constData()), quint64(stream.size()));
    std::vector<quint64> bits;
    DeflateBlockState state;
    for (quint64 bit = 0;;) {
        const quint64 start = bit;
        const DeflateBlockState before = state;
        sink.literal = false;
        if (DecodeDeflateStep(in, bit, state, sink) != DeflateStep::Symbol)
            break;
        if (!sink.literal || before.kind != DeflateBlockState::Kind::Codes)
            continue;
        int length = 0;
        const int symbol = before.codes->literals.Decode(in.Peek(start), length);
        for (int k = 0; k < length; ++k) {
            int otherLength = 0;
            const int other = before.codes->literals.Decode(in.Peek(start) ^ (1u << k), otherLength);
            if (other >= 0 && other < 256 && other != symbol && otherLength == length)
                bits.push_back(start + quint64(k));
        }
    }
    return bits;
}

// The lowest distance bits of a deflate stream's length and distance pairs whose flip moves the
// copy one byte and keeps it clear of itself and of the data's start: the data keeps its size.
std::vector<quint64> DistanceChangingBits(const QByteArray& stream)
{
    struct Counting : DeflateSink {
        bool Literal(quint8) override
        {
            ++at;
            return true;
        }
        bool Copy(quint32 l, quint32 d) override
        {
            at += l;
            length = l;
            distance = d;
            return true;
        }
        quint64 at = 0;
        quint32 length = 0;
        quint32 distance = 0;
    } sink;
    const BitInput in(reinterpret_cast<const unsigned char*>(stream.constData()), quint64(stream.size()));
    std::vector<quint64> bits;
    DeflateBlockState state;
    for (quint64 bit = 0;;) {
        const quint64 start = bit;
        const quint64 at = sink.at;
        const DeflateBlockState before = state;
        sink.length = 0;
        if (DecodeDeflateStep(in, bit, state, sink) != DeflateStep::Symbol)
            break;
        if (sink.length == 0 || before.kind != DeflateBlockState::Kind::Codes)
            continue;
        const auto fields = DecodeDistanceFields(in, start, *before.codes);
        if (fields && fields->extraBits > 0 && sink.distance > sink.length + 2 && sink.distance + 2 < at)
            bits.push_back(fields->extraBit);
    }
    return bits;
}

// A part of 300 KiB deflated: corrections there cost candidates by the damage, not by the size.
struct LargePart : Deflated {
    LargePart()
        : Deflated(ProseXml(300 * 1024, 11))
    {
    }
};

} // namespace

TEST(BitFlipCorrector, ASingleFlipAnywhereInDeflatedXmlIsPutRight)
{
    const Deflated part(30);
    ASSERT_GT(part.stream.size(), 1400);
    // The block header, the first and last codes, and places spread over the data (the final
    // byte's last bits are padding that no decoder reads).
    const quint64 last = part.bits() - 9;
    for (const quint64 bit : { quint64(0), quint64(3), quint64(17), quint64(90), quint64(400), part.bits() / 3,
             part.bits() / 2 + 5, 2 * part.bits() / 3 + 1, last - 40, last }) {
        BitFlipCorrector corrector(Untimed());
        const auto fix = corrector.Correct(Flipped(part.stream, { bit }), 8, quint64(part.xml.size()), Crc32(part.xml));
        ASSERT_TRUE(fix) << "bit " << bit;
        EXPECT_EQ(fix->data, part.xml) << "bit " << bit;
        EXPECT_EQ(fix->flippedBits, std::vector<quint64> { bit });
    }
}

TEST(BitFlipCorrector, TwoFlipsWithin32BytesArePutRight)
{
    const Deflated part(30);
    // Seeded pairs at most 256 bits apart; the search is a heuristic, and this is its measured
    // share on this part (the bench driver measures it on documents the office suite wrote).
    std::mt19937_64 random(2024);
    int corrected = 0;
    const int pairs = 16;
    for (int i = 0; i < pairs; ++i) {
        const quint64 first = random() % (part.bits() - 8 - 256);
        const quint64 second = first + 1 + random() % 255;
        BitFlipCorrector corrector(Untimed());
        const auto fix
            = corrector.Correct(Flipped(part.stream, { first, second }), 8, quint64(part.xml.size()), Crc32(part.xml));
        if (fix) {
            ++corrected;
            // Other bits may give the same data (a match's distance to the same bytes): as good.
            EXPECT_EQ(fix->data, part.xml) << first << " " << second;
        }
    }
    EXPECT_EQ(corrected, pairs);
}

TEST(BitFlipCorrector, FlipsInALargePartArePutRightAtACostThatDoesNotGrowWithIt)
{
    const LargePart part;
    ASSERT_GT(part.stream.size(), 290 * 1024);
    const quint64 size = quint64(part.xml.size());
    std::mt19937_64 random(77);
    // Single flips at random places: candidates are counted by the damage, not by the part's
    // 2.4 million bits (a window of 8192 bits before where decoding goes wrong, a few literals or
    // distances the CRC-32 names).
    for (int i = 0; i < 10; ++i) {
        const quint64 bit = random() % (part.bits() - 16);
        BitFlipCorrector corrector(Untimed());
        const auto fix = corrector.Correct(Flipped(part.stream, { bit }), 8, size, Crc32(part.xml));
        ASSERT_TRUE(fix) << "bit " << bit;
        EXPECT_EQ(fix->data, part.xml) << "bit " << bit;
        EXPECT_LE(corrector.CandidatesTried(), 9000u) << "bit " << bit;
    }
    // Pairs at most 32 bytes apart are found far less often in a part this large (prose decoded
    // out of step looks like prose for long, so the right first flip hardly stands out): 1 of
    // these 6. Whatever is found is exact, and the search stops at its work limit (256 MiB plus
    // 256 bytes per deflated byte decoded, some 40 000 candidates here), not after every pair.
    int corrected = 0;
    for (int i = 0; i < 6; ++i) {
        const quint64 first = random() % (part.bits() - 16 - 256);
        const std::vector<quint64> bits { first, first + 1 + random() % 255 };
        BitFlipCorrector corrector(Untimed());
        const auto fix = corrector.Correct(Flipped(part.stream, bits), 8, size, Crc32(part.xml));
        if (fix) {
            ++corrected;
            EXPECT_EQ(fix->data, part.xml) << "bits " << bits[0] << " " << bits[1];
        }
        EXPECT_LE(corrector.CandidatesTried(), 60000u) << "bits " << bits[0] << " " << bits[1];
    }
    EXPECT_GE(corrected, 1);
}

TEST(BitFlipCorrector, ALiteralOrDistanceChangedIntoAnotherIsFoundFromTheCrcAlone)
{
    // Such a flip keeps the data's size and, in prose, mostly its shape: nothing shows where it
    // lies, and only the CRC-32 names it.
    const LargePart part;
    for (const auto& [what, changing] : { std::pair { "literal", LiteralChangingBits(part.stream) },
             std::pair { "distance", DistanceChangingBits(part.stream) } }) {
        ASSERT_GT(changing.size(), 1000u) << what;
        for (const std::size_t pick :
            { std::size_t(0), changing.size() / 3, changing.size() / 2, changing.size() - 1 }) {
            const quint64 bit = changing[pick];
            BitFlipCorrector corrector(Untimed());
            const auto fix
                = corrector.Correct(Flipped(part.stream, { bit }), 8, quint64(part.xml.size()), Crc32(part.xml));
            ASSERT_TRUE(fix) << what << " bit " << bit;
            EXPECT_EQ(fix->data, part.xml) << what;
            EXPECT_EQ(fix->flippedBits, std::vector<quint64> { bit }) << what;
            // Only the few bits the CRC-32 names are decoded.
            EXPECT_LE(corrector.CandidatesTried(), 16u) << what << " bit " << bit;
        }
    }
}

TEST(BitFlipCorrector, StoredDataIsPutRightFromItsCrcAlone)
{
    struct Case {
        const char* what;
        qsizetype size;
        std::vector<quint64> bits;
    };
    for (const Case& c : { Case { "one bit in 400 KiB", 400 * 1024, { 1234567 } }, Case { "the first bit", 300, { 0 } },
             Case { "the last bit", 300, { 300 * 8 - 1 } }, Case { "two bits in one byte", 1000, { 4000, 4006 } },
             Case { "two bits 32 bytes apart", 1000, { 808, 808 + 256 } } }) {
        const QByteArray data = RandomBytes(c.size, 5);
        BitFlipCorrector corrector(Untimed());
        const auto fix = corrector.Correct(Flipped(data, c.bits), 0, quint64(data.size()), Crc32(data));
        ASSERT_TRUE(fix) << c.what;
        EXPECT_EQ(fix->flippedBits, c.bits) << c.what;
        EXPECT_EQ(fix->data, data) << c.what;
        // The CRC-32s alone name the bits: the caller flips them while copying the data.
        const auto located = BitFlipCorrector(Untimed()).LocateStoredFlips(
            quint64(data.size()), Crc32(Flipped(data, c.bits)), Crc32(data));
        EXPECT_EQ(located, c.bits) << c.what;
    }
}

TEST(BitFlipCorrector, DamageThatIsNoFlipIsNeverCorrected)
{
    const Deflated part(2, 9);
    const quint32 crc = Crc32(part.xml);
    const quint64 size = quint64(part.xml.size());
    BitFlipCorrector corrector(Untimed());
    // Six bits over the stream, three far apart, a byte overwritten: no one or two flips explain them.
    EXPECT_FALSE(corrector.Correct(Flipped(part.stream, { 40, 700, 1300, 1900, 2500, 3100 }), 8, size, crc));
    EXPECT_FALSE(corrector.Correct(Flipped(part.stream, { 100, 1500, 3000 }), 8, size, crc));
    QByteArray overwritten = part.stream;
    overwritten[200] = char(overwritten[200] ^ 0xA7);
    EXPECT_FALSE(corrector.Correct(overwritten, 8, size, crc));
    // Intact data with a CRC-32 it does not have, or a size it does not have.
    EXPECT_FALSE(corrector.Correct(part.stream, 8, size, crc ^ 0x00010000u));
    EXPECT_FALSE(corrector.Correct(part.stream, 8, size + 1, crc));
    // Stored data with three bytes changed, and stored data whose length is not its size.
    const QByteArray stored = RandomBytes(2000, 3);
    QByteArray damaged = stored;
    damaged[10] = 'x';
    damaged[900] = 'y';
    damaged[1900] = 'z';
    EXPECT_FALSE(corrector.Correct(damaged, 0, quint64(stored.size()), Crc32(stored)));
    EXPECT_FALSE(corrector.Correct(Flipped(stored, { 9 }), 0, quint64(stored.size()) + 1, Crc32(stored)));
    EXPECT_FALSE(corrector.Correct(part.stream, 12, size, crc)); // a method it cannot decode
}

TEST(BitFlipCorrector, LimitsKeepAHostileEntryCheap)
{
    // Deflated data beyond the size limit, and a size claim beyond what is decoded in memory or
    // what the data could expand to, are not attempted at all.
    BitFlipLimits limits = Untimed();
    const Deflated part(30);
    limits.maxDeflateSize = part.stream.size() - 1;
    BitFlipCorrector small(limits);
    EXPECT_FALSE(small.Correct(Flipped(part.stream, { 77 }), 8, quint64(part.xml.size()), Crc32(part.xml)));
    EXPECT_EQ(small.CandidatesTried(), 0u);
    BitFlipCorrector claims(Untimed());
    for (const quint64 claim : { quint64(1) << 40, quint64(part.stream.size()) * 2000 }) {
        EXPECT_FALSE(claims.Correct(Flipped(part.stream, { 77 }), 8, claim, Crc32(part.xml)));
        EXPECT_EQ(claims.CandidatesTried(), 0u);
    }
    // Without a correction the search stops at the candidate limit.
    limits = Untimed();
    limits.maxCandidates = 3000;
    BitFlipCorrector capped(limits);
    EXPECT_FALSE(
        capped.Correct(Flipped(part.stream, { 40, 3000, 6000 }), 8, quint64(part.xml.size()), Crc32(part.xml)));
    EXPECT_EQ(capped.CandidatesTried(), 3000u);
    // Stored data so long that a chance match would become likely is not attempted.
    BitFlipCorrector stored(Untimed());
    EXPECT_FALSE(stored.LocateStoredFlips(Untimed().maxStoredHypotheses, 0x12345678u, 0x9ABCDEF0u));
    EXPECT_EQ(stored.CandidatesTried(), 0u);
    // A deadline that has passed ends the search at its next look.
    BitFlipCorrector late(Untimed());
    EXPECT_FALSE(late.Correct(Flipped(part.stream, { 40, 3000, 6000 }), 8, quint64(part.xml.size()), Crc32(part.xml),
        Deadline(std::chrono::seconds(0))));
    EXPECT_LE(late.CandidatesTried(), 256u);
}

TEST(XmlShape, TellsWhereDecodedXmlStopsLookingLikeXml)
{
    struct Case {
        const char* what;
        QByteArray xml;
        std::size_t prefix;
    };
    const QByteArray good
        = "<?xml version=\"1.0\"?>\n<a:doc x=\"1\" y='2'><a:p>text &amp; more<b/></a:p><!-- c --></a:doc>\n";
    for (const Case& c : { Case { "well-formed", good, std::size_t(good.size()) },
             Case { "cut anywhere", good.left(40), 40 }, Case { "cut inside a tag", good.left(28), 28 },
             Case { "an end tag of another element", "<a><b>t</a></b>", 10 },
             Case { "a tag inside an attribute", "<a x=\"<b\"/>", 6 },
             Case { "attributes run together", "<a x=\"1\"y=\"2\"/>", 8 },
             Case { "a control character", "<a>te\x01xt</a>", 5 }, Case { "text after the root", "<a/>junk", 4 } }) {
        EXPECT_EQ(XmlShapePrefix(c.xml.constData(), std::size_t(c.xml.size())), c.prefix) << c.what;
    }
}
