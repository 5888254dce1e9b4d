#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace recovery {

class ByteReader;

// How well an entry's content is known after reading it.
enum class EntryStatus {
    Verified, // its CRC-32 is known and matches
    Unverifiable, // complete as far as can be told, but no CRC-32 is known for it
    Partial, // only a prefix could be decoded, or the CRC-32 does not match
    Lost, // nothing usable
};

QString EntryStatusName(EntryStatus status);

// Where an entry's data starts and what its header (or central-directory record) says about it.
struct ProbeInput {
    quint64 dataOffset = 0;
    quint16 method = 0;
    bool sizesKnown = false; // false: the data is followed by a data descriptor
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    bool crcKnown = false;
    quint32 crc = 0;
    // How far a stored entry without sizes is searched for its descriptor.
    quint64 searchLimit = 256ull * 1024 * 1024;
};

struct ProbeResult {
    EntryStatus status = EntryStatus::Lost;
    quint64 consumed = 0; // compressed bytes the data occupies (its exact end when the stream ended)
    quint64 produced = 0; // bytes written to the sink
    quint32 crc = 0; // of the bytes produced
    bool streamEnded = false; // a deflate stream reached its end marker
    bool complete = false; // every byte the entry should hold was decoded (its CRC-32 may still disagree)
    bool unreadable = false; // the data runs into an unreadable sector of the damaged file
    QString descriptor; // "signed", "unsigned", "signed ZIP64", "unsigned ZIP64" or empty
};

// Receives the decoded bytes in order; returning false abandons the entry.
using ProbeSink = std::function<bool(const char* data, std::size_t size)>;

// Decodes one entry from the damaged file into `sink`, finding its end from the deflate stream or
// from a data descriptor when the sizes are not known, and checks it against every CRC-32 it can
// find. A deflate stream that breaks yields the exactly decoded prefix (Partial). Memory use is a
// few fixed buffers whatever the sizes claim.
ProbeResult ProbeEntry(const ByteReader& file, const ProbeInput& input, const ProbeSink& sink);

} // namespace recovery
