#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace testsupport {

// Raw deflate (no wrapper) of `data` at `level`, as ZIP entries hold it.
QByteArray RawDeflate(const QByteArray& data, int level = 6);
quint32 Crc32(const QByteArray& data);
// `size` bytes that do not compress, the same for the same seed.
QByteArray RandomBytes(qsizetype size, quint32 seed);

// One entry of a fixture archive. By default the header holds the real sizes and CRC; a data
// descriptor entry holds zeros there and a signed descriptor behind the data.
struct FixtureEntry {
    QByteArray name;
    QByteArray content;
    bool deflate = false;
    bool descriptor = false;
    QByteArray extra;
    std::optional<quint16> method; // overrides the method field
    std::optional<quint32> headerCompressedSize; // overrides the header's compressed size
    std::optional<quint32> headerUncompressedSize;
    std::optional<QByteArray> rawData; // bytes stored as the entry's data instead of the content
    enum class Descriptor { Signed, Unsigned, SignedZip64 } descriptorForm = Descriptor::Signed;
};

// Builds ZIP archives in memory: local headers, data, descriptors, central directory and end record.
class ZipFixture {
public:
    ZipFixture& Add(FixtureEntry entry);
    ZipFixture& Stored(const QByteArray& name, const QByteArray& content);
    ZipFixture& Deflated(const QByteArray& name, const QByteArray& content, bool descriptor = false);

    QByteArray Build(bool withCentralDirectory = true) const;
    // Offsets of each entry's data in the last Build() result.
    const std::vector<quint64>& DataOffsets() const { return m_dataOffsets; }
    // The bytes an entry stores as data (deflated, raw override or content).
    static QByteArray StoredBytes(const FixtureEntry& entry);

    const std::vector<FixtureEntry>& Entries() const { return m_entries; }

private:
    std::vector<FixtureEntry> m_entries;
    mutable std::vector<quint64> m_dataOffsets;
};

// Damage helpers.
QByteArray Truncated(const QByteArray& archive, qsizetype length);
QByteArray Overwritten(QByteArray archive, qsizetype offset, const QByteArray& bytes);
QByteArray WithJunkPrepended(const QByteArray& archive, const QByteArray& junk);

// Writes bytes to a file; returns false on failure.
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
// Every name in a folder, hidden ones too, sorted.
QStringList Listing(const QString& folder);

} // namespace testsupport
