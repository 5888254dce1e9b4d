/*
 * Builds ZIP archives byte by byte in memory and holds the helpers that damage, write and list
 * them. Entries queue up through Add, directly or by way of Stored and Deflated; Build then walks
 * them once, filling one buffer with local records and a second with directory records that goes
 * behind the first. The size overrides and the extra bytes reach only the local header, while a
 * method override reaches both places. Each Build also refills the data offsets, so they belong to
 * the latest archive and are empty before the first.
 */
#include "ZipFixture.h"

#include <QRandomGenerator>

#include <QDir>
#include <QFile>

#include <zlib.h>

namespace testsupport {

namespace {
    void Le16(QByteArray& out, quint32 v)
    {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    }
    // Low half first, so the whole value comes out little-endian: 0x04030201 becomes 01 02 03 04.
    void Le32(QByteArray& out, quint32 v)
    {
        Le16(out, v & 0xFFFF);
        Le16(out, v >> 16);
    }
}

QByteArray RawDeflate(const QByteArray& data, int level)
{
    z_stream zs {};
    // The negative window size makes zlib leave out its own header and trailing checksum.
    deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound has to follow deflateInit2, since it reads the stream's settings. With that
    // much room a single Z_FINISH call takes all the input, and the buffer is then cut to the
    // bytes really written.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, '\0');
    QRandomGenerator rng(seed);
    // One draw per byte, 0 to 255, so a shorter array from the same seed is a prefix of a longer
    // one.
    for (char& c : data)
        c = char(rng.bounded(256));
    return data;
}

quint32 Crc32(const QByteArray& data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

ZipFixture& ZipFixture::Add(FixtureEntry entry)
{
    m_entries.push_back(std::move(entry));
    return *this;
}

ZipFixture& ZipFixture::Stored(const QByteArray& name, const QByteArray& content)
{
    FixtureEntry e;
    e.name = name;
    e.content = content;
    return Add(std::move(e));
}

ZipFixture& ZipFixture::Deflated(const QByteArray& name, const QByteArray& content, bool descriptor)
{
    FixtureEntry e;
    e.name = name;
    e.content = content;
    e.deflate = true;
    e.descriptor = descriptor;
    return Add(std::move(e));
}

QByteArray ZipFixture::StoredBytes(const FixtureEntry& e)
{
    // Raw bytes win even when they are empty. Build still takes the CRC and the uncompressed size
    // from the content, so the two can disagree.
    if (e.rawData)
        return *e.rawData;
    return e.deflate ? RawDeflate(e.content) : e.content;
}

QByteArray ZipFixture::Build(bool withCentralDirectory) const
{
    QByteArray out;
    QByteArray central;
    m_dataOffsets.clear();
    for (const FixtureEntry& e : m_entries) {
        const QByteArray data = StoredBytes(e);
        const quint32 crc = Crc32(e.content);
        // Changes the label only: an entry with deflate set and method 0 is still compressed but
        // marked as stored.
        const quint16 method = e.method.value_or(e.deflate ? 8 : 0);
        // Zero for a descriptor entry, whose sizes follow the data; an override wins in both
        // cases.
        const quint32 csize = e.headerCompressedSize.value_or(e.descriptor ? 0 : quint32(data.size()));
        const quint32 usize = e.headerUncompressedSize.value_or(e.descriptor ? 0 : quint32(e.content.size()));
        // Taken before the signature is appended, because the directory must point at the start of
        // the local header.
        const quint32 offset = quint32(out.size());
        out.append("PK\x03\x04", 4);
        Le16(out, 20);
        Le16(out, e.descriptor ? 8 : 0);
        Le16(out, method);
        Le16(out, 0);
        Le16(out, 0x21);
        Le32(out, e.descriptor ? 0 : crc);
        Le32(out, csize);
        Le32(out, usize);
        Le16(out, quint32(e.name.size()));
        Le16(out, quint32(e.extra.size()));
        out.append(e.name);
        out.append(e.extra);
        // Behind the 30 fixed bytes, the name and the extra field: a first entry named "a" without
        // extra bytes has its data at 31.
        m_dataOffsets.push_back(quint64(out.size()));
        out.append(data);
        if (e.descriptor) {
            // The three forms take 12 bytes unsigned, 16 signed and 24 signed with 64-bit sizes,
            // whose upper halves are written as 0.
            if (e.descriptorForm != FixtureEntry::Descriptor::Unsigned)
                out.append("PK\x07\x08", 4);
            Le32(out, crc);
            if (e.descriptorForm == FixtureEntry::Descriptor::SignedZip64) {
                Le32(out, quint32(data.size()));
                Le32(out, 0);
                Le32(out, quint32(e.content.size()));
                Le32(out, 0);
            } else {
                Le32(out, quint32(data.size()));
                Le32(out, quint32(e.content.size()));
            }
        }
        central.append("PK\x01\x02", 4);
        Le16(central, 20);
        Le16(central, 20);
        Le16(central, e.descriptor ? 8 : 0);
        Le16(central, method);
        Le16(central, 0);
        Le16(central, 0x21);
        // Real CRC and sizes, also where the local header holds zeros or overrides.
        Le32(central, crc);
        Le32(central, quint32(data.size()));
        Le32(central, quint32(e.content.size()));
        Le16(central, quint32(e.name.size()));
        Le16(central, 0);
        Le16(central, 0);
        Le16(central, 0);
        Le16(central, 0);
        Le32(central, 0);
        Le32(central, offset);
        central.append(e.name);
    }
    if (withCentralDirectory) {
        // Noted before the directory is appended. Without a directory the end record is left out
        // too, and the archive stops after the last entry.
        const quint32 cdOffset = quint32(out.size());
        out.append(central);
        out.append("PK\x05\x06", 4);
        Le16(out, 0);
        Le16(out, 0);
        Le16(out, quint32(m_entries.size()));
        Le16(out, quint32(m_entries.size()));
        Le32(out, quint32(central.size()));
        Le32(out, cdOffset);
        Le16(out, 0);
    }
    return out;
}

QByteArray Truncated(const QByteArray& archive, qsizetype length)
{
    return archive.left(length);
}

QByteArray Overwritten(QByteArray archive, qsizetype offset, const QByteArray& bytes)
{
    // Never grows the archive: four bytes at offset 8 of a ten-byte archive change only the last
    // two.
    for (qsizetype i = 0; i < bytes.size() && offset + i < archive.size(); ++i)
        archive[offset + i] = bytes[i];
    return archive;
}

QByteArray WithJunkPrepended(const QByteArray& archive, const QByteArray& junk)
{
    // The stored offsets are not adjusted, so each is too small by the length of the junk.
    return junk + archive;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as failure. The parent folder must exist already.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace testsupport
