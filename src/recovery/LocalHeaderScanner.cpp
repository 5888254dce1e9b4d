#include "recovery/LocalHeaderScanner.h"

#include "input/BufferedWindowReader.h"
#include "input/ByteReader.h"
#include "zipkit/LittleEndian.h"

#include <QDir>

#include <cstring>
#include <vector>

namespace recovery {

namespace {
    constexpr quint32 kLocalHeaderSignature = 0x04034B50; // PK\3\4
    constexpr quint32 kDescriptorSignature = 0x08074B50; // PK\7\8
    constexpr std::size_t kFixedFieldsSize = 26;
    constexpr quint16 kMethodStored = 0;
    constexpr quint16 kMethodDeflate = 8;
    constexpr quint16 kFlagDescriptor = 0x08; // sizes and CRC-32 follow the data
    // Skipped headers kept with their names; beyond this only counted, so memory stays bounded.
    constexpr std::size_t kMaxSkippedKept = 1000;

    using zipkit::Le16;
    using zipkit::Le32;

    // The first window of a walk whose cursor stands at `cursor`.
    quint64 FirstWindow(quint64 cursor)
    {
        return cursor >= 4 ? cursor - 3 : cursor;
    }

    // Processes the header whose fixed fields begin at `pos` (just behind its signature) and
    // returns where the walk goes on.
    quint64 ProcessLocalHeader(BufferedWindowReader& reader, quint64 pos, const RecordSink& found, ScanOutcome& outcome)
    {
        const quint64 length = reader.Length();
        unsigned char fixed[kFixedFieldsSize] = {};
        if (reader.ReadAt(pos, fixed, kFixedFieldsSize) < kFixedFieldsSize)
            return length; // cut inside the fixed fields: no name, so no record

        const quint16 flags = Le16(fixed + 2);
        const quint16 method = Le16(fixed + 4);
        quint32 compressedSize = Le32(fixed + 14);
        quint32 uncompressedSize = Le32(fixed + 18);
        const quint16 nameLength = Le16(fixed + 22);
        const quint16 extraLength = Le16(fixed + 24);

        std::vector<char> name(nameLength);
        const std::size_t nameRead = reader.ReadAt(pos + kFixedFieldsSize, name.data(), nameLength);
        const quint64 afterName = pos + kFixedFieldsSize + nameRead;

        if (compressedSize == 0 && uncompressedSize == 0 && method == kMethodDeflate && afterName < length) {
            // Sizes follow the data in a signed data descriptor, unless the next header comes first.
            const auto window = reader.FindWindow(FirstWindow(afterName), kLocalHeaderSignature, kDescriptorSignature);
            if (window) {
                unsigned char head[4] = {};
                reader.ReadAt(*window, head, 4);
                if (Le32(head) == kDescriptorSignature) {
                    unsigned char descriptor[12] = {};
                    reader.ReadAt(*window + 4, descriptor, sizeof descriptor);
                    compressedSize = Le32(descriptor + 4);
                    uncompressedSize = Le32(descriptor + 8);
                }
            }
        }

        const QString entryPath = EntryPathFromName(name.data(), nameRead);
        const quint64 dataOffset = afterName + extraLength;
        if (compressedSize == 0 && uncompressedSize == 0 && method == kMethodStored && (flags & kFlagDescriptor)
            && nameRead > 0 && name[nameRead - 1] != '/' && name[nameRead - 1] != '\\' && dataOffset < length) {
            // Stored data followed by a descriptor: an encrypted part of a password-protected
            // package is written so. Its descriptor is the first one whose sizes are equal and
            // equal to its distance from the data, so no signature inside the data is taken for it.
            quint64 from = dataOffset;
            while (const auto window = reader.FindWindow(from, kLocalHeaderSignature, kDescriptorSignature)) {
                unsigned char found[16] = {};
                if (reader.ReadAt(*window, found, sizeof found) < sizeof found)
                    break;
                if (Le32(found) == kLocalHeaderSignature)
                    break;
                const quint64 distance = *window - dataOffset;
                if (*window >= dataOffset && Le32(found + 8) == distance && Le32(found + 12) == distance) {
                    compressedSize = uncompressedSize = quint32(distance);
                    break;
                }
                from = *window + 1;
            }
        }
        // A widened name beyond the path field's size is dropped rather than cut, so no entry is
        // ever written under a name it did not have.
        if ((compressedSize != 0 || uncompressedSize != 0) && !entryPath.isEmpty()) {
            if (entryPath.size() <= LocalEntryRecord::kMaxPathLength)
                found(LocalEntryRecord { compressedSize, uncompressedSize, entryPath, dataOffset });
            else if (++outcome.skippedTotal, outcome.skipped.size() < kMaxSkippedKept)
                outcome.skipped.push_back(
                    { entryPath.left(LocalEntryRecord::kMaxPathLength), EntryFate::NameTooLong, 0, {} });
        }
        return dataOffset + compressedSize;
    }

    // The window walk over the whole file. Returns false when a stop request ended it.
    bool WalkWindows(BufferedWindowReader& reader, const RecordSink& found, ScanOutcome& outcome)
    {
        const quint64 length = reader.Length();
        quint64 cursor = 0;
        while (cursor < length) {
            if (reader.CheckStop())
                return false;
            const quint64 start = FirstWindow(cursor);
            if (start + 4 > length)
                break;
            const auto window = reader.FindWindow(start, kLocalHeaderSignature, kLocalHeaderSignature);
            if (!window)
                break;
            cursor = ProcessLocalHeader(reader, *window + 4, found, outcome);
        }
        return !reader.StopRequested();
    }

} // namespace

QString EntryPathFromName(const char* name, std::size_t size)
{
    if (size == 0)
        return {};
    const auto* end = static_cast<const char*>(std::memchr(name, 0, size));
    const std::size_t used = end ? std::size_t(end - name) : size;
    QString path = QString::fromLatin1(name, qsizetype(used));
    const QChar separator = QDir::separator();
    path.replace(QLatin1Char('/'), separator);
    path.replace(QLatin1Char('\\'), separator);
    return path;
}

ScanOutcome ScanLocalHeaders(const ByteReader& file, std::stop_token stop, EntryList& entries)
{
    return ScanLocalHeaders(
        file, std::move(stop), [&entries](LocalEntryRecord&& record) { entries.push_back(std::move(record)); });
}

ScanOutcome ScanLocalHeaders(const ByteReader& file, std::stop_token stop, const RecordSink& found)
{
    ScanOutcome outcome;
    BufferedWindowReader reader(file, std::move(stop));
    outcome.end = WalkWindows(reader, found, outcome) ? ScanEnd::Complete : ScanEnd::Stopped;
    outcome.systemError = file.ReadError();
    outcome.errorText = file.ReadErrorText();
    outcome.unreadable = file.UnreadableRanges();
    return outcome;
}

} // namespace recovery
