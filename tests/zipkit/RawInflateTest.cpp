/*
 * Checks raw inflation from a file: OpenRawInflate yields a handle, InflateToSink or
 * InflateToBuffer decodes through it, and CloseInflate releases it. The Inflate helper runs that
 * sequence for one stream and returns the first failing status, or the result of the inflation.
 * Tests that need a refusing sink, a null handle or a caller's buffer make the calls themselves.
 * Inputs come from Mixed, deflated with RawDeflate.
 */
#include "zipkit/RawInflate.h"
#include "TempDir.h"
#include "ZipFixture.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>

using namespace testsupport;
using Kind = zipkit::Status::Kind;

namespace {

// Inflates `usize` bytes from the stream stored at `offset` of a file holding `prefix + stream`.
zipkit::Status Inflate(
    const QByteArray& stream, quint64 csize, quint64 usize, QByteArray* out, const QByteArray& prefix = {})
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("s.bin"));
    // With bytes before and after the stream, its position must come from the offset and its end
    // from csize, not from the bounds of the file.
    WriteFile(path, prefix + stream + QByteArray("trailing bytes that belong to no stream"));
    zipkit::InflateHandle* h = nullptr;
    const zipkit::Status opened = zipkit::OpenRawInflate(&h, path, quint64(prefix.size()), csize);
    if (!opened.IsOk())
        return opened;
    // Callers reuse the same array for several runs, and the sink below appends.
    out->clear();
    // The sink may be called with the data in pieces, so each one is appended. Returning true asks
    // for more; false ends the run with SinkRefused.
    const zipkit::Status r = zipkit::InflateToSink(h, csize, usize, [&](const char* d, std::size_t n) {
        out->append(d, qsizetype(n));
        return true;
    });
    zipkit::CloseInflate(h);
    return r;
}

QByteArray Mixed(int size)
{
    // Half text, half noise: exercises both the libdeflate and the streaming paths.
    QByteArray data;
    // The fixed seed gives the same bytes on each run, so a failing size can be repeated.
    QRandomGenerator rng(7);
    while (data.size() < size)
        data += rng.bounded(2) ? QByteArray("<mi>x</mi>") : QByteArray::number(rng.generate64(), 36);
    data.resize(size);
    return data;
}

} // namespace

TEST(RawInflate, ExactSizeFromAnOffsetInsideAFile)
{
    for (int size : { 1, 1000, 300 * 1024, 9 * 1024 * 1024 }) {
        const QByteArray data = Mixed(size);
        const QByteArray stream = RawDeflate(data);
        QByteArray out;
        // The prefix is 9 bytes long, so the stream starts at offset 9.
        EXPECT_TRUE(Inflate(stream, quint64(stream.size()), quint64(size), &out, "PK-prefix").IsOk()) << size;
        EXPECT_EQ(out, data) << size;
    }
}

TEST(RawInflate, FailuresSayWhatWentWrong)
{
    const QByteArray data = Mixed(200 * 1024);
    const QByteArray stream = RawDeflate(data);
    const quint64 csize = quint64(stream.size());
    const quint64 usize = quint64(data.size());
    // csize / 2 leaves the whole stream in the file, yet the result must be Truncated. In the 0xFF
    // case both block type bits are set, giving type 3, which deflate reserves, so the data is
    // corrupt rather than too short.
    const struct {
        const char* name;
        QByteArray stream;
        quint64 csize, usize;
        Kind expected;
    } cases[] = {
        { "one byte more than the stream holds", stream, csize, usize + 1, Kind::Truncated },
        // The compressed size limits the input even though more bytes follow.
        { "stream cut short", stream, csize / 2, usize, Kind::Truncated },
        { "not deflate at all", QByteArray(4096, '\xff'), 4096, 1000, Kind::CorruptData },
        { "empty input with a wanted size", QByteArray(), 0, 10, Kind::Truncated },
        // Fails at once without allocating the claimed size.
        { "claimed sizes far beyond the file", stream, 0xFFFFFFFFull, 0xFFFFFFFFull, Kind::Truncated },
    };
    for (const auto& c : cases) {
        QByteArray out;
        // The status may come from opening or from inflating; the table does not tell the two
        // apart.
        EXPECT_EQ(Inflate(c.stream, c.csize, c.usize, &out).GetKind(), c.expected) << c.name;
    }

    TempDir dir;
    WriteFile(dir.File(QStringLiteral("s")), stream);
    zipkit::InflateHandle* h = nullptr;
    ASSERT_TRUE(zipkit::OpenRawInflate(&h, dir.File(QStringLiteral("s"))).IsOk());
    // A refusal by the sink has its own kind, so a caller can tell its own stop from damaged data.
    EXPECT_EQ(zipkit::InflateToSink(h, csize, usize, [](const char*, std::size_t) { return false; }).GetKind(),
        Kind::SinkRefused);
    zipkit::CloseInflate(h);
    EXPECT_EQ(zipkit::InflateToSink(nullptr, csize, usize, [](const char*, std::size_t) { return true; }).GetKind(),
        Kind::InvalidArgument);

    // A file that cannot be opened: the system's reason comes along.
    const zipkit::Status missing = zipkit::OpenRawInflate(&h, dir.File(QStringLiteral("missing")));
    EXPECT_EQ(missing.GetKind(), Kind::Unreadable);
    EXPECT_EQ(missing.SystemError(), ENOENT);
    EXPECT_FALSE(missing.SystemText().isEmpty());
    EXPECT_TRUE(missing.Text().endsWith(missing.SystemText()));
    // h still held the closed handle from above, so this shows that a failed open resets it to
    // null.
    EXPECT_EQ(h, nullptr);
}

TEST(RawInflate, MoreDataThanWantedOrZeroWantedSucceeds)
{
    const QByteArray data = Mixed(50000);
    const QByteArray stream = RawDeflate(data);
    QByteArray out;
    // Reaching the wanted 100 bytes is success, although the stream holds 50000.
    EXPECT_TRUE(Inflate(stream, quint64(stream.size()), 100, &out).IsOk());
    EXPECT_EQ(out, data.left(100));
    // An empty stream takes 2 bytes: 3 header bits and a 7-bit end code make 10 bits.
    EXPECT_TRUE(Inflate(RawDeflate(QByteArray()), 2, 0, &out).IsOk());
    EXPECT_TRUE(out.isEmpty());
}

TEST(RawInflate, BufferFormTakesExactlyTheUncompressedSize)
{
    const QByteArray data = Mixed(5000);
    const QByteArray stream = RawDeflate(data);
    TempDir dir;
    WriteFile(dir.File(QStringLiteral("s")), stream);
    zipkit::InflateHandle* h = nullptr;
    ASSERT_TRUE(zipkit::OpenRawInflate(&h, dir.File(QStringLiteral("s"))).IsOk());
    QByteArray buffer(data.size(), '\0');
    // A buffer size of 4999 for 5000 bytes of data is refused as a bad argument.
    EXPECT_EQ(zipkit::InflateToBuffer(
                  h, buffer.data(), quint32(buffer.size() - 1), quint32(stream.size()), quint32(data.size()))
                  .GetKind(),
        Kind::InvalidArgument);
    // The same handle must still work after the refused call, from the start of the stream.
    EXPECT_TRUE(
        zipkit::InflateToBuffer(h, buffer.data(), quint32(buffer.size()), quint32(stream.size()), quint32(data.size()))
            .IsOk());
    EXPECT_EQ(buffer, data);
    zipkit::CloseInflate(h);
}
