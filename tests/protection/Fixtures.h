/*
 * Loads sample files and runs bytes through raw deflate in either direction, entirely in memory.
 * Inflate gives back its status together with the bytes, so a test can still look at the output of
 * a stream that stopped early.
 */
#pragma once

#include "zipkit/EntryDeflater.h"
#include "zipkit/RawInflate.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>

namespace protection::testing {

// A file under tests/protection/data; fails the test when it cannot be read.
inline QByteArray ReadData(const char* relativePath)
{
    QFile file(QStringLiteral(PROTECTION_TEST_DATA "/") + QString::fromUtf8(relativePath));
    // EXPECT rather than ASSERT, since ASSERT leaves by a plain return, which a function with a
    // result cannot use. After a failed open the test goes on with an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relativePath;
    return file.readAll();
}

struct Inflated {
    zipkit::Status status;
    QByteArray bytes;
};

// Inflates a raw deflate stream held in memory, as far as it goes, up to `plainSize` bytes.
inline Inflated Inflate(const QByteArray& compressed, quint64 plainSize)
{
    // A read that crosses the end is shortened: offset 90 and size 64 on 100 bytes copies 10. The
    // buffer is held by reference, so it has to outlive the handle.
    zipkit::RandomRead read = [&compressed](quint64 offset, void* out, std::size_t size, int*) -> std::size_t {
        if (offset >= static_cast<quint64>(compressed.size()))
            return 0;
        const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(compressed.size()) - offset);
        std::memcpy(out, compressed.constData() + offset, n);
        return n;
    };
    Inflated result;
    zipkit::InflateHandle* handle = nullptr;
    result.status = zipkit::OpenRawInflate(&handle, read, static_cast<quint64>(compressed.size()));
    if (!result.status.IsOk())
        return result;
    result.status = zipkit::InflateToSink(
        handle, static_cast<quint64>(compressed.size()), plainSize, [&result](const char* data, std::size_t size) {
            result.bytes.append(data, static_cast<qsizetype>(size));
            return true;
        });
    zipkit::CloseInflate(handle);
    return result;
}

inline QByteArray Deflate(const QByteArray& plain)
{
    zipkit::EntryDeflater deflater;
    std::vector<char> out;
    EXPECT_TRUE(deflater.Deflate(plain.constData(), static_cast<std::size_t>(plain.size()), out));
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace protection::testing
