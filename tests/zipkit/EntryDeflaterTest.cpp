/*
 * Checks both outcomes of EntryDeflater: data that cannot shrink must come back as stored blocks,
 * and the other inputs must come back byte for byte as a plain level-8 compressor writes them.
 * Inputs pass through Deflated, and the stream is then judged by LeadingBlockTypes and
 * StoredDeflateSize or by PlainLevel8. Inflated decodes it with zlib, which is independent of the
 * deflater, so a stream of the right shape but wrong content still fails. The last test calls
 * StoredDeflateBlocks directly.
 */
#include "zipkit/EntryDeflater.h"
#include "DeflateBlocks.h"
#include "ZipFixture.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <zlib.h>

#ifdef OBRENTA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

QByteArray Text(qsizetype size)
{
    // Whole lines are appended until the size is reached, then the last one is cut. Text(100)
    // builds five lines of 22 bytes, 110 in all, and drops 10.
    QByteArray data;
    for (int i = 0; data.size() < size; ++i)
        data += "<math:mi>x" + QByteArray::number(i % 97) + "</math:mi>\n";
    data.resize(size);
    return data;
}

// The reference: what the writer's level-8 compressor makes of the data on its own.
QByteArray PlainLevel8(const QByteArray& data)
{
#ifdef OBRENTA_HAVE_LIBDEFLATE
    libdeflate_compressor* c = libdeflate_alloc_compressor(8);
    // The bound is the worst case for this size; libdeflate returns 0 when the output does not
    // fit, which would pass here as an empty reference.
    QByteArray out(qsizetype(libdeflate_deflate_compress_bound(c, std::size_t(data.size()))), '\0');
    out.resize(qsizetype(libdeflate_deflate_compress(
        c, data.constData(), std::size_t(data.size()), out.data(), std::size_t(out.size()))));
    libdeflate_free_compressor(c);
    return out;
#else
    // Deflate encoders differ in the bytes they emit, so the exact comparison holds only against
    // the same library at the same level.
    return testsupport::RawDeflate(data, 8);
#endif
}

QByteArray Deflated(const QByteArray& data)
{
    // A new deflater for each call keeps one case from influencing the next.
    zipkit::EntryDeflater deflater;
    std::vector<char> out;
    EXPECT_TRUE(deflater.Deflate(data.constData(), std::size_t(data.size()), out));
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray Inflated(const QByteArray& stream, qsizetype size)
{
    QByteArray out(size, '\0');
    z_stream zs {};
    // Negative window bits select raw deflate, without the zlib header and checksum.
    inflateInit2(&zs, -MAX_WBITS);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    zs.avail_in = uInt(stream.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int r = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    // The output buffer has exactly the expected size: a longer stream never reaches Z_STREAM_END,
    // a shorter one leaves total_out too small. Either way the marker text is returned, which
    // matches none of the inputs.
    return r == Z_STREAM_END && zs.total_out == uLong(size) ? out : QByteArray("inflate failed");
}

} // namespace

TEST(EntryDeflater, DataThatCannotShrinkGoesIntoStoredBlocks)
{
    // 65535 and 65536 sit on either side of a stored block's limit: the first fits in one block,
    // the second needs two.
    for (const qsizetype size : { 100, 1000, 20 * 1024, 65535, 65536, 300 * 1024, 3 * 1024 * 1024 }) {
        const QByteArray data = testsupport::RandomBytes(size, quint32(size));
        const QByteArray stream = Deflated(data);
        bool whole = false;
        const std::vector<int> types = testsupport::LeadingBlockTypes(stream, &whole);
        EXPECT_TRUE(whole) << size;
        // The walk also records the type of a compressed block before it stops there, so the
        // counts agree only if no such block was met.
        EXPECT_EQ(std::count(types.begin(), types.end(), 0), qsizetype(types.size())) << size;
        EXPECT_EQ(std::size_t(stream.size()), zipkit::StoredDeflateSize(std::size_t(size))) << size;
        EXPECT_EQ(Inflated(stream, size), data) << size;
    }
}

TEST(EntryDeflater, DataThatShrinksIsExactlyWhatLevel8Writes)
{
    QByteArray randomThenText = testsupport::RandomBytes(2 * 1024 * 1024, 5);
    randomThenText += Text(2 * 1024 * 1024);
    // Noise with a slightly uneven byte distribution: little to gain, but level 8 gains it.
    QByteArray skewed = testsupport::RandomBytes(200 * 1024, 9);
    for (qsizetype i = 0; i < skewed.size(); i += 7)
        skewed[i] = 'a';
    // Byte counts as flat as noise's, but every byte repeats: only matches gain anything.
    const QByteArray noiseTwice = testsupport::RandomBytes(20 * 1024, 11).repeated(2);
    // Noise from half the byte values: nothing repeats, but each byte needs seven bits.
    QByteArray sevenBitNoise = testsupport::RandomBytes(40 * 1024, 13);
    for (char& c : sevenBitNoise)
        c = char(c & 0x7F);
    // A file whose one sample of text (at its end) is all that shows it can shrink.
    QByteArray noiseThenText = testsupport::RandomBytes(1024 * 1024 - 16 * 1024, 17);
    noiseThenText += Text(16 * 1024);
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        { "empty", QByteArray() },
        { "three bytes", QByteArray("abc") },
        { "small text", Text(700) },
        { "a line of text", Text(100) },
        { "a sentence, nothing repeated", QByteArray("The quick brown fox jumps over the lazy dog.") },
        { "repeated bytes, flat counts", QByteArray::fromRawData("0123456789abcdefghij", 20).repeated(6) },
        { "zeros", QByteArray(5 * 1024 * 1024, '\0') },
        { "text", Text(1024 * 1024) },
        { "random start, text after", randomThenText },
        { "skewed noise", skewed },
        { "noise twice", noiseTwice },
        { "seven-bit noise", sevenBitNoise },
        { "noise, text in the last sample", noiseThenText },
    };
    for (const auto& c : cases) {
        const QByteArray stream = Deflated(c.data);
        EXPECT_EQ(stream, PlainLevel8(c.data)) << c.name;
        EXPECT_EQ(Inflated(stream, c.data.size()), c.data) << c.name;
    }
}

TEST(EntryDeflater, StoredBlocksSplitAt65535Bytes)
{
    // Two full blocks and a third holding one byte: 131071 bytes of data plus three 5-byte headers
    // give 131086.
    const QByteArray data = testsupport::RandomBytes(65535 * 2 + 1, 3);
    const std::vector<char> stream = zipkit::StoredDeflateBlocks(data.constData(), std::size_t(data.size()));
    bool whole = false;
    const QByteArray bytes(stream.data(), qsizetype(stream.size()));
    EXPECT_EQ(testsupport::LeadingBlockTypes(bytes, &whole), std::vector<int>({ 0, 0, 0 }));
    EXPECT_TRUE(whole);
    EXPECT_EQ(Inflated(bytes, data.size()), data);
    // Nothing at all is one empty final block.
    EXPECT_EQ(zipkit::StoredDeflateBlocks(nullptr, 0), std::vector<char>({ 1, 0, 0, char(0xFF), char(0xFF) }));
}
