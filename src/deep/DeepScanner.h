#pragma once

#include "recovery/RecoveryOutcome.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <stop_token>
#include <vector>

namespace recovery {

class ByteReader;

// A local file header as found in the damaged file, every field kept.
struct LocalHeaderCandidate {
    quint64 headerOffset = 0; // of the signature
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 compressedSize = 0; // from the ZIP64 extra field when the header says 0xFFFFFFFF
    quint64 uncompressedSize = 0;
    QByteArray rawName;
    quint16 extraLength = 0;
    quint64 dataOffset = 0;
    // The signature has one byte wrong (a bit flip, a bad sector); the rest looks like a header.
    // Such a header is trusted only when its data verifies.
    bool damagedSignature = false;
};

// A central-directory record, with ZIP64 sizes and offset taken from its extra field.
struct CentralRecord {
    quint64 recordOffset = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    QByteArray rawName;
    quint16 extraLength = 0;
    quint64 localHeaderOffset = 0;
};

struct DeepScanResult {
    std::vector<LocalHeaderCandidate> locals;
    std::vector<CentralRecord> centrals;
    std::vector<quint64> endRecords; // offsets of end-of-central-directory records
    bool capped = false; // more records (or longer names) than are examined: the rest were ignored
    std::size_t nameBytes = 0; // of the names kept
    static constexpr std::size_t kMaxRecords = 200000;
    // Every record keeps its name, and extraction paths follow from them: bounded in all, so a file
    // of long names cannot make memory grow with it.
    static constexpr std::size_t kMaxNameBytes = 4 * 1024 * 1024;
};

// Examines every offset of the file for local headers (also those whose signature has one byte
// wrong), central-directory records and end records, without stepping over any entry's data (a
// damaged size must not hide what follows). The outcome says whether the whole file was examined
// or a stop request ended it. Memory is bounded by kMaxRecords and kMaxNameBytes. Repair job thread.
ScanOutcome DeepScanFile(const ByteReader& file, std::stop_token stop, DeepScanResult& result);

} // namespace recovery
