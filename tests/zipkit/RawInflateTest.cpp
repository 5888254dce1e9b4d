#include "zipkit/RawInflate.h"
#include "TempDir.h"
#include "ZipFixture.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Inflates `usize` bytes from the stream stored at `offset` of a file holding `prefix + stream`.
int Inflate(const QByteArray& stream, quint64 csize, quint64 usize, QByteArray* out, const QByteArray& prefix = {})
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("s.bin"));
    WriteFile(path, prefix + stream + QByteArray("trailing bytes that belong to no stream"));
    zipkit::InflateHandle* h = nullptr;
    if (zipkit::OpenRawInflate(&h, path, quint64(prefix.size()), csize) != 0)
        return -1;
    out->clear();
    const int r = zipkit::InflateToSink(h, csize, usize, [&](const char* d, std::size_t n) {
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
        EXPECT_EQ(Inflate(stream, quint64(stream.size()), quint64(size), &out, "PK-prefix"), 0) << size;
        EXPECT_EQ(out, data) << size;
    }
}

TEST(RawInflate, FailuresProduceNothingUsable)
{
    const QByteArray data = Mixed(200 * 1024);
    const QByteArray stream = RawDeflate(data);
    QByteArray out;
    // Wanting one byte more than the stream holds.
    EXPECT_NE(Inflate(stream, quint64(stream.size()), quint64(data.size()) + 1, &out), 0);
    // The stream cut short (the compressed size limits the input even though more bytes follow).
    EXPECT_NE(Inflate(stream, quint64(stream.size() / 2), quint64(data.size()), &out), 0);
    // Not deflate at all.
    EXPECT_NE(Inflate(QByteArray(4096, '\xff'), 4096, 1000, &out), 0);
    // Empty input with a wanted size.
    EXPECT_NE(Inflate(QByteArray(), 0, 10, &out), 0);
    // A claimed size far beyond the file: fails at once without allocating it.
    EXPECT_NE(Inflate(stream, 0xFFFFFFFFull, 0xFFFFFFFFull, &out), 0);
    // A sink that refuses ends the inflate as a failure.
    TempDir dir;
    WriteFile(dir.File(QStringLiteral("s")), stream);
    zipkit::InflateHandle* h = nullptr;
    ASSERT_EQ(zipkit::OpenRawInflate(&h, dir.File(QStringLiteral("s"))), 0);
    EXPECT_NE(zipkit::InflateToSink(
                  h, quint64(stream.size()), quint64(data.size()), [](const char*, std::size_t) { return false; }),
        0);
    zipkit::CloseInflate(h);
    EXPECT_NE(zipkit::OpenRawInflate(&h, dir.File(QStringLiteral("missing"))), 0);
    EXPECT_EQ(h, nullptr);
}

TEST(RawInflate, MoreDataThanWantedOrZeroWantedSucceeds)
{
    const QByteArray data = Mixed(50000);
    const QByteArray stream = RawDeflate(data);
    QByteArray out;
    EXPECT_EQ(Inflate(stream, quint64(stream.size()), 100, &out), 0);
    EXPECT_EQ(out, data.left(100));
    EXPECT_EQ(Inflate(RawDeflate(QByteArray()), 2, 0, &out), 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST(RawInflate, BufferFormTakesExactlyTheUncompressedSize)
{
    const QByteArray data = Mixed(5000);
    const QByteArray stream = RawDeflate(data);
    TempDir dir;
    WriteFile(dir.File(QStringLiteral("s")), stream);
    zipkit::InflateHandle* h = nullptr;
    ASSERT_EQ(zipkit::OpenRawInflate(&h, dir.File(QStringLiteral("s"))), 0);
    QByteArray buffer(data.size(), '\0');
    EXPECT_EQ(
        zipkit::InflateToBuffer(h, buffer.data(), quint32(buffer.size()), quint32(stream.size()), quint32(data.size())),
        0);
    EXPECT_EQ(buffer, data);
    zipkit::CloseInflate(h);
}
