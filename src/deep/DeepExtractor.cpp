#include "deep/DeepExtractor.h"

#include "deep/BitFlipCorrector.h"
#include "deep/ContentSalvager.h"
#include "deep/DanglingReferences.h"
#include "deep/EmptyContent.h"
#include "deep/ManifestBuilder.h"
#include "deep/OfficeOpenXmlParts.h"
#include "deep/TypeDecision.h"
#include "deep/XmlSplicer.h"
#include "deep/deflate/DeflateResumer.h"
#include "input/ByteReader.h"
#include "protection/ManifestEncryption.h"
#include "recovery/ContentTemplate.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "workfolder/ExtractionTarget.h"
#include "zipkit/LittleEndian.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace recovery {

namespace {

    constexpr quint64 kBudgetBase = 256ull * 1024 * 1024;
    constexpr qint64 kMaxXmlRead = 64ll * 1024 * 1024; // larger XML parts are not parsed
    // What of a part is read for the clues it gives (its root element, the kind of its body, the
    // styles it defines). The XML reader turns what it is given into text as a whole, so a large
    // content.xml read whole would cost its size twice over in memory for a clue in its first line.
    constexpr qint64 kEvidenceRead = 4ll * 1024 * 1024;
    // What the search for flipped bits may take of one file, over all its entries.
    constexpr std::chrono::seconds kBitFlipTimePerFile { 20 };
    // Larger parts are not decoded past damage (the resumer holds up to 20 bytes per byte of output).
    constexpr quint64 kMaxResumedInput = 16ull * 1024 * 1024;
    constexpr quint64 kMaxResumedOutput = 16ull * 1024 * 1024;
    constexpr quint64 kResumeSymbolsBase = 64ull * 1024 * 1024;

    struct Candidate {
        QByteArray rawName;
        quint64 headerOffset = 0;
        std::vector<ProbeInput> inputs; // alternatives, tried in order until one verifies
        bool fromCentral = false;
        bool referencedByCentral = false;
        bool damagedSignature = false; // trusted only when its data verifies
        // Results of the probe.
        ProbeResult result;
        quint64 dataOffset = 0;
        ProbeInput input; // the alternative that gave the result
        std::unique_ptr<EntryOutput> output;
        QString targetPath; // relative to the target
        int writeError = 0; // the target did not take the data
        bool unreadable = false; // an alternative ran into an unreadable sector
        int correctedBits = 0; // flipped bits put right to make the data verify
    };

    int Rank(EntryStatus s)
    {
        switch (s) {
        case EntryStatus::Verified:
            return 3;
        case EntryStatus::Unverifiable:
            return 2;
        case EntryStatus::Partial:
            return 1;
        case EntryStatus::Lost:
            break;
        }
        return 0;
    }

    // Index of the archive an offset belongs to: end records close archives.
    int ArchiveOf(const std::vector<quint64>& endRecords, quint64 offset)
    {
        return int(std::lower_bound(endRecords.begin(), endRecords.end(), offset) - endRecords.begin());
    }

    const QString kContentName = QStringLiteral("content.xml");
    const QString kMimetypeName = QStringLiteral("mimetype");

    bool IsXmlName(const QString& entryPath)
    {
        return entryPath.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
    }

    QString ManifestName()
    {
        return QStringLiteral("META-INF") + QDir::separator() + QStringLiteral("manifest.xml");
    }

    // The best-supported candidate of one name: verified before unverifiable before partial; among
    // equals the first archive in the file, then one a central-directory record vouches for, then
    // the later header.
    Candidate* BestOf(const std::vector<Candidate*>& group, const std::vector<quint64>& endRecords)
    {
        auto better = [&](const Candidate* a, const Candidate* b) {
            const int ra = a->output ? Rank(a->result.status) : -1;
            const int rb = b->output ? Rank(b->result.status) : -1;
            if (ra != rb)
                return ra > rb;
            const int aa = ArchiveOf(endRecords, a->headerOffset);
            const int ab = ArchiveOf(endRecords, b->headerOffset);
            if (aa != ab)
                return aa < ab;
            if (a->referencedByCentral != b->referencedByCentral)
                return a->referencedByCentral;
            return a->headerOffset > b->headerOffset;
        };
        Candidate* best = nullptr;
        for (Candidate* c : group)
            if (!best || better(c, best))
                best = c;
        return best;
    }

    // The archive the document's content.xml (else its manifest) comes from, when the file holds
    // more than one archive; nothing when it holds one or neither part was found.
    std::optional<int> DocumentArchive(
        const std::map<QString, Candidate*>& winners, const std::vector<quint64>& endRecords)
    {
        if (endRecords.empty())
            return std::nullopt;
        for (const QString& part : { kContentName, ManifestName() }) {
            const auto it = winners.find(part);
            if (it != winners.end() && it->second && it->second->output)
                return ArchiveOf(endRecords, it->second->headerOffset);
        }
        return std::nullopt;
    }

    bool IsFolderName(const QByteArray& name)
    {
        return name.endsWith('/') || name.endsWith('\\');
    }

    ProbeInput FromLocal(const LocalHeaderCandidate& h)
    {
        ProbeInput in;
        in.dataOffset = h.dataOffset;
        in.method = h.method;
        in.compressedSize = h.compressedSize;
        in.uncompressedSize = h.uncompressedSize;
        // Streaming writers leave the compressed size 0 (some still give the uncompressed one):
        // deflated data then ends where its stream ends. Stored data is as long as either size.
        if (h.method == 0 && in.compressedSize == 0)
            in.compressedSize = in.uncompressedSize;
        in.sizesKnown = in.compressedSize != 0;
        in.crcKnown = in.sizesKnown && !((h.flags & 0x08) && h.crc == 0);
        in.crc = h.crc;
        return in;
    }

    ProbeInput FromCentral(const CentralRecord& c, quint64 dataOffset)
    {
        ProbeInput in;
        in.dataOffset = dataOffset;
        in.method = c.method;
        in.sizesKnown = true;
        in.compressedSize = c.compressedSize;
        in.uncompressedSize = c.uncompressedSize;
        in.crcKnown = true;
        in.crc = c.crc;
        return in;
    }

    // The most frequent shift between recorded and found header offsets (junk in front, or a
    // second archive appended behind a first), most frequent first; 0 is always among them.
    std::vector<qint64> OffsetShifts(const DeepScanResult& scan)
    {
        std::map<QByteArray, std::vector<quint64>> localsByName;
        for (const auto& l : scan.locals)
            localsByName[l.rawName].push_back(l.headerOffset);
        std::map<qint64, int> counts;
        for (const auto& c : scan.centrals) {
            const auto it = localsByName.find(c.rawName);
            if (it == localsByName.end())
                continue;
            for (quint64 offset : it->second)
                ++counts[qint64(offset) - qint64(c.localHeaderOffset)];
        }
        std::vector<std::pair<int, qint64>> ordered;
        for (const auto& [shift, n] : counts)
            ordered.push_back({ -n, shift });
        std::sort(ordered.begin(), ordered.end());
        std::vector<qint64> shifts;
        for (const auto& [n, shift] : ordered) {
            if (shifts.size() == 4)
                break;
            shifts.push_back(shift);
        }
        if (std::find(shifts.begin(), shifts.end(), 0) == shifts.end())
            shifts.push_back(0);
        return shifts;
    }

    std::vector<Candidate> CollectCandidates(const DeepScanResult& scan, const ByteReader& file)
    {
        std::vector<Candidate> candidates;
        std::map<quint64, std::size_t> localAt; // header offset -> candidate index
        for (const auto& l : scan.locals) {
            if (IsFolderName(l.rawName) || (l.flags & 0x01))
                continue; // folders carry nothing; encrypted entries cannot be read
            Candidate c;
            c.rawName = l.rawName;
            c.headerOffset = l.headerOffset;
            c.damagedSignature = l.damagedSignature;
            c.inputs.push_back(FromLocal(l));
            localAt[l.headerOffset] = candidates.size();
            candidates.push_back(std::move(c));
        }
        const std::vector<qint64> shifts = OffsetShifts(scan);
        for (const auto& record : scan.centrals) {
            if (IsFolderName(record.rawName) || (record.flags & 0x01))
                continue;
            bool linked = false;
            for (qint64 shift : shifts) {
                const auto it = localAt.find(quint64(qint64(record.localHeaderOffset) + shift));
                if (it == localAt.end() || candidates[it->second].rawName != record.rawName)
                    continue;
                // The record vouches for a header that survived: its CRC-32 checks the data.
                Candidate& local = candidates[it->second];
                local.referencedByCentral = true;
                // A header found only through its damaged signature is recovered by the record.
                local.fromCentral = local.damagedSignature;
                ProbeInput& in = local.inputs.front();
                if (!in.crcKnown) {
                    in.crcKnown = true;
                    in.crc = record.crc;
                }
                if (!in.sizesKnown) {
                    // The data's own end and descriptor first; the record's sizes when they fail.
                    ProbeInput bySizes = in;
                    bySizes.sizesKnown = true;
                    bySizes.compressedSize = record.compressedSize;
                    bySizes.uncompressedSize = record.uncompressedSize;
                    local.inputs.push_back(bySizes);
                }
                linked = true;
                break;
            }
            if (linked)
                continue;
            // The header is damaged: take the data from where the record says it is.
            Candidate c;
            c.rawName = record.rawName;
            c.fromCentral = true;
            c.referencedByCentral = true;
            const quint64 header = quint64(qint64(record.localHeaderOffset) + shifts.front());
            c.headerOffset = header;
            const quint64 nameEnd = header + 30 + quint64(record.rawName.size());
            unsigned char lengths[4] = {};
            std::vector<quint64> extras;
            if (file.ReadAt(header + 26, lengths, 4) == 4 && zipkit::Le16(lengths) == record.rawName.size())
                extras.push_back(zipkit::Le16(lengths + 2));
            extras.push_back(record.extraLength);
            extras.push_back(0);
            for (quint64 extra : extras) {
                const bool seen = std::any_of(c.inputs.begin(), c.inputs.end(),
                    [&](const ProbeInput& in) { return in.dataOffset == nameEnd + extra; });
                if (!seen)
                    c.inputs.push_back(FromCentral(record, nameEnd + extra));
            }
            candidates.push_back(std::move(c));
        }
        std::stable_sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.headerOffset < b.headerOffset; });
        return candidates;
    }

    // Decodes a candidate into a temporary file beside its target, trying its alternatives. Every
    // byte decoded is taken from `budget`, so crafted headers that point many times into the same
    // huge stream cannot make the work grow without bound.
    void Probe(Candidate& c, const ByteReader& file, ExtractionTarget& target, quint64& budget)
    {
        for (const ProbeInput& in : c.inputs) {
            int error = 0;
            std::unique_ptr<EntryOutput> out = target.Create(c.targetPath, &error);
            if (!out) {
                c.writeError = error != 0 ? error : EIO;
                return;
            }
            const ProbeResult r = ProbeEntry(file, in, [&](const char* d, std::size_t n) {
                if (n > budget)
                    return false;
                budget -= n;
                return out->Write(d, n);
            });
            c.unreadable = c.unreadable || r.unreadable;
            if (out->ErrorCode() != 0) {
                c.writeError = out->ErrorCode();
                continue;
            }
            if (!out->Finish() || r.status == EntryStatus::Lost)
                continue;
            if (!c.output || Rank(r.status) > Rank(c.result.status)) {
                c.result = r;
                c.dataOffset = in.dataOffset;
                c.input = in;
                c.output = std::move(out);
            }
            if (r.status == EntryStatus::Verified)
                return;
        }
    }

    // The compressed size, uncompressed size and CRC-32 of a streaming entry's data, from the signed
    // descriptor behind it: the first one whose compressed size is its own distance from the data.
    std::optional<ProbeInput> SizesFromDescriptor(const ByteReader& file, ProbeInput in, qsizetype searchLength)
    {
        QByteArray window(searchLength + 24, '\0');
        window.resize(qsizetype(file.ReadAt(in.dataOffset, window.data(), std::size_t(window.size()))));
        const auto* bytes = reinterpret_cast<const unsigned char*>(window.constData());
        for (qsizetype at = 0; at + 16 <= window.size(); ++at) {
            if (zipkit::Le32(bytes + at) != 0x08074B50u)
                continue;
            const bool zip64 = at + 24 <= window.size() && zipkit::Le64(bytes + at + 8) == quint64(at);
            if (!zip64 && zipkit::Le32(bytes + at + 8) != quint32(at))
                continue;
            in.crc = zipkit::Le32(bytes + at + 4);
            in.compressedSize = quint64(at);
            in.uncompressedSize = zip64 ? zipkit::Le64(bytes + at + 16) : zipkit::Le32(bytes + at + 12);
            in.crcKnown = in.sizesKnown = true;
            return in;
        }
        return std::nullopt;
    }

    // The searches for flipped bits in one file: their shared deadline, started by the first, and
    // what each gave, so candidates that point at the same data search it once.
    struct BitFlipSearches {
        std::optional<Deadline> deadline;
        std::map<std::tuple<quint64, quint64, quint32>, std::shared_ptr<const BitFlipFix>> done;
    };

    // Data that fails its CRC-32 with both sizes known: tries it with flipped bits put right, and on
    // an exact match replaces the candidate's output with the corrected data, verified.
    void CorrectBitFlips(
        Candidate& c, const ByteReader& file, ExtractionTarget& target, quint64& budget, BitFlipSearches& searches)
    {
        const BitFlipLimits limits;
        if (!searches.deadline)
            searches.deadline = Deadline(kBitFlipTimePerFile);
        for (ProbeInput in : c.inputs) {
            if (searches.deadline->Passed())
                return;
            if (!in.sizesKnown || !in.crcKnown) {
                const auto described = SizesFromDescriptor(file, in, limits.maxDeflateSize);
                if (!described)
                    continue;
                in = *described;
            }
            const bool fits = in.method == 8 ? in.compressedSize <= quint64(limits.maxDeflateSize)
                                             : in.method == 0 && in.compressedSize == in.uncompressedSize
                    && in.compressedSize <= limits.maxStoredHypotheses / 8;
            if (!fits || in.uncompressedSize == 0 || in.uncompressedSize > budget)
                continue;
            const auto key = std::make_tuple(in.dataOffset, in.compressedSize, in.crc);
            auto known = searches.done.find(key);
            if (known == searches.done.end()) {
                QByteArray compressed(qsizetype(in.compressedSize), '\0');
                if (file.ReadAt(in.dataOffset, compressed.data(), std::size_t(compressed.size())) != in.compressedSize)
                    continue;
                BitFlipCorrector corrector;
                auto found = corrector.Correct(compressed, in.method, in.uncompressedSize, in.crc, *searches.deadline);
                known = searches.done
                            .emplace(key, found ? std::make_shared<const BitFlipFix>(std::move(*found)) : nullptr)
                            .first;
            }
            if (!known->second)
                continue;
            const BitFlipFix& fix = *known->second;
            int error = 0;
            std::unique_ptr<EntryOutput> out = target.Create(c.targetPath, &error);
            if (!out || !out->Write(fix.data.constData(), std::size_t(fix.data.size())) || !out->Finish())
                return; // the probe's own output stays
            budget -= in.uncompressedSize;
            if (c.output)
                c.output->Discard();
            c.output = std::move(out);
            c.result.status = EntryStatus::Verified;
            c.result.complete = true;
            c.result.produced = in.uncompressedSize;
            c.result.consumed = in.compressedSize;
            c.result.crc = in.crc;
            c.dataOffset = in.dataOffset;
            c.correctedBits = int(fix.flippedBits.size());
            return;
        }
    }

    // Keeps the first write failure of ours (not a name the file system refuses) in the report.
    void NoteWriteFailure(DeepReport& report, int error)
    {
        if (report.writeError == 0 && error != 0 && IsOurFailure(FateOfWriteError(error)))
            report.writeError = error;
    }

    // Why a candidate's data is not whole: Written when it is (verified or unverifiable).
    EntryFate ProbeFate(const Candidate& c, const ByteReader& file)
    {
        if (c.writeError != 0)
            return FateOfWriteError(c.writeError);
        if (c.output && c.result.status != EntryStatus::Partial)
            return EntryFate::Written;
        if (c.unreadable)
            return EntryFate::Unreadable;
        if (c.output && c.result.complete)
            return EntryFate::CrcMismatch;
        const ProbeInput& in = c.inputs.front();
        if (in.sizesKnown && (in.dataOffset > file.Length() || in.compressedSize > file.Length() - in.dataOffset))
            return EntryFate::PastEnd;
        return EntryFate::DoesNotInflate;
    }

    // Whether the entry was read whole (verified, or complete without a CRC-32 to check it by).
    bool IsWhole(const DeepReport& report, const QString& entryPath)
    {
        const auto entry = std::find_if(report.entries.begin(), report.entries.end(),
            [&](const DeepEntryReport& e) { return e.entryPath == entryPath; });
        return entry != report.entries.end()
            && (entry->status == EntryStatus::Verified || entry->status == EntryStatus::Unverifiable);
    }

    bool HasEntry(const DeepReport& report, const QString& entryPath)
    {
        return std::any_of(report.entries.begin(), report.entries.end(),
            [&](const DeepEntryReport& e) { return e.entryPath == entryPath; });
    }

    // What the recovered parts say about the package's type, read before anything is restored.
    // `manifest` is the recovered manifest, read once for the encrypted parts it names as well.
    TypeEvidence GatherTypeEvidence(
        const DeepReport& report, const ExtractionTarget& target, const QByteArray& manifest, const QString& fileName)
    {
        TypeEvidence evidence;
        evidence.mimetype = target.ReadFile(kMimetypeName, kMaxXmlRead);
        evidence.mimetypeWhole = IsWhole(report, kMimetypeName);
        evidence.manifest = manifest;
        evidence.content = target.ReadFile(kContentName, kEvidenceRead);
        evidence.styles = target.ReadFile(QStringLiteral("styles.xml"), kEvidenceRead);
        evidence.fileName = fileName;
        return evidence;
    }

    // Deflated XML parts that broke off, decoded past their damage, by entry path.
    using ResumedParts = std::map<QString, ResumedStream>;

    // Decodes a part that broke off past its damage: deflated with known sizes, and what zlib
    // decoded not well-formed (a part that decoded whole but fails its CRC-32 is kept when it is).
    std::optional<ResumedStream> ResumePart(
        const Candidate& c, const ByteReader& file, const QByteArray& decoded, quint64& symbolBudget)
    {
        // The sizes come from the alternative that gave them (a central-directory record), else
        // from the descriptor behind a streaming entry's data.
        const auto sized = std::find_if(
            c.inputs.begin(), c.inputs.end(), [&](const ProbeInput& alternative) { return alternative.sizesKnown; });
        std::optional<ProbeInput> known = c.input.sizesKnown ? c.input
            : sized != c.inputs.end()                        ? *sized
                                      : SizesFromDescriptor(file, c.input, qsizetype(kMaxResumedInput));
        if (!known)
            return std::nullopt;
        const ProbeInput& in = *known;
        if (in.method != 8 || !in.sizesKnown || in.uncompressedSize == 0 || in.uncompressedSize > kMaxResumedOutput
            || in.compressedSize > kMaxResumedInput || IsWellFormedXml(decoded))
            return std::nullopt;
        QByteArray compressed(qsizetype(in.compressedSize), Qt::Uninitialized);
        if (file.ReadAt(in.dataOffset, compressed.data(), std::size_t(compressed.size())) != in.compressedSize)
            return std::nullopt;
        ResumeLimits limits;
        limits.maxSymbols = std::min(limits.maxSymbols, symbolBudget);
        ResumedStream stream = ResumeXml(compressed, in.uncompressedSize, limits);
        symbolBudget -= std::min(symbolBudget, stream.symbolsDecoded);
        if (!stream.resumed)
            return std::nullopt;
        return stream;
    }

    void NoteResumed(DeepReport& report, const QString& name, const ResumedStream& stream, const SplicedXml& spliced)
    {
        if (spliced.tailBytes == 0)
            return;
        for (DeepEntryReport& e : report.entries) {
            if (e.entryPath == name) {
                e.resumedGap = stream.gap;
                e.resumedTail = quint64(spliced.tailBytes);
                ++report.partsResumed;
            }
        }
    }

    // content.xml: kept when whole, a cut one made well-formed (with what was decoded behind its
    // damage), else the empty document of the package's kind (for a formula the built-in template).
    void RestoreContent(DeepReport& report, ExtractionTarget& target, const QByteArray& start, DocumentKind kind,
        const ResumedParts& resumed, bool encrypted)
    {
        if (IsWhole(report, kContentName) && (encrypted || start.size() >= ContentTemplate().size())) {
            report.contentKept = true;
            return;
        }
        // What was decoded behind the damage counts only when some of it is kept: the prefix the
        // resumer stops at lies a margin before the damage, which the salvage below keeps. In a
        // formula only a whole StarMath annotation is worth that margin: LibreOffice builds the
        // formula exactly from it, while pieces of the MathML tree behind the damage, joined to
        // the prefix by their end tags alone, come out as a formula of another shape.
        if (const auto it = resumed.find(kContentName); !encrypted && it != resumed.end()) {
            const auto spliced = SpliceContentXml(it->second, kind);
            if (spliced && spliced->tailBytes > 0
                && (kind != DocumentKind::Formula || spliced->xml.contains("encoding=\"StarMath"))) {
                report.contentSalvaged = WriteWhole(target, kContentName, spliced->xml, report);
                if (report.contentSalvaged) {
                    NoteResumed(report, kContentName, it->second, *spliced);
                    return;
                }
            }
        }
        if (HasEntry(report, kContentName) && !encrypted) {
            const QByteArray content = target.ReadFile(kContentName, kMaxXmlRead);
            if (const auto salvaged = SalvageContentXml(content, kind)) {
                report.contentSalvaged = WriteWhole(target, kContentName, *salvaged, report);
                if (report.contentSalvaged)
                    return;
            }
        }
        target.Remove(kContentName);
        if (kind == DocumentKind::Formula) {
            const int error = RestoreContentXml(target);
            report.contentTemplate = error == 0;
            NoteWriteFailure(report, error);
        } else {
            report.contentTemplate = WriteWhole(target, kContentName, EmptyContentXml(kind), report);
        }
    }

    // A cut XML part other than content.xml and the manifest is spliced with what was decoded
    // behind its damage, or cut back to a well-formed prefix, or left out when not even its root
    // element survived (a part the manifest names but the package lacks is no error).
    void CloseCutXmlParts(
        DeepReport& report, ExtractionTarget& target, const ResumedParts& resumed, const ProtectedParts& parts)
    {
        for (const DeepEntryReport& e : report.entries) {
            if (e.status != EntryStatus::Partial || !IsXmlName(e.entryPath) || e.entryPath == kContentName
                || e.entryPath == ManifestName() || parts.IsOpaque(e.entryPath))
                continue;
            const QString name = QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/'));
            if (const auto it = resumed.find(e.entryPath); it != resumed.end()) {
                if (const auto spliced = SpliceXml(it->second);
                    spliced && WriteWhole(target, name, spliced->xml, report)) {
                    ++report.partsClosed;
                    NoteResumed(report, e.entryPath, it->second, *spliced);
                    continue;
                }
            }
            if (const auto closed = SalvageXml(target.ReadFile(name, kMaxXmlRead));
                closed && WriteWhole(target, name, *closed, report)) {
                ++report.partsClosed;
            } else {
                target.Remove(name);
                ++report.partsLeftOut;
            }
        }
    }

    // Data that is neither markup nor text: about as many different byte values in its first
    // kilobyte as random bytes would show. Ciphertext looks like this, an XML part never does.
    bool LooksEncrypted(const QByteArray& data)
    {
        const qsizetype n = std::min<qsizetype>(data.size(), 1024);
        if (n < 64 || data.startsWith('<') || data.startsWith("\xEF\xBB\xBF"))
            return false;
        bool seen[256] = {};
        int distinct = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            distinct += seen[byte] ? 0 : 1;
            seen[byte] = true;
        }
        // Random bytes show 256 * (1 - e^(-n/256)) values on average; text shows far fewer.
        const double expected = 256.0 * (1.0 - std::exp(-double(n) / 256.0));
        return distinct > 0.8 * expected;
    }

    // Encrypted parts are opaque: one that is not whole (cut, or failing its CRC-32 with no flip
    // found) is left out, and the manifest then stops naming it. Whole ones are kept as they are.
    void KeepWholeEncryptedParts(DeepReport& report, ExtractionTarget& target, const ProtectedParts& parts)
    {
        for (const DeepEntryReport& e : report.entries) {
            if (!parts.IsOpaque(e.entryPath))
                continue;
            if (e.status == EntryStatus::Verified || e.status == EntryStatus::Unverifiable) {
                ++report.protectedPartsKept;
                continue;
            }
            target.Remove(QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')));
            ++report.protectedPartsLeftOut;
        }
    }

    // The office suites refuse a document whose content or styles link to a picture that is not
    // there: the links to parts that were lost are taken out.
    void DropLinksToLostParts(DeepReport& report, ExtractionTarget& target, const ProtectedParts& parts)
    {
        // Only where something was lost: a whole package may well link to a picture it never held
        // (office suites write replacement pictures they later leave out), and opens so.
        const bool lostSomething = std::any_of(report.entries.begin(), report.entries.end(),
            [](const DeepEntryReport& e) { return e.status == EntryStatus::Lost || e.status == EntryStatus::Partial; });
        if (!lostSomething)
            return;
        const QStringList listed = target.Files();
        const QSet<QString> files(listed.begin(), listed.end());
        for (const QString& name : { kContentName, QStringLiteral("styles.xml") }) {
            if (parts.IsOpaque(name) || target.FileSize(name) < 0)
                continue;
            const DroppedReferences dropped = DropDanglingReferences(target.ReadFile(name, kMaxXmlRead), files);
            if (dropped.count > 0 && WriteWhole(target, name, dropped.xml, report))
                report.referencesDropped += dropped.count;
        }
    }

    // An Office Open XML package opens only with its content types and its root relationships: a
    // lost or broken one is rebuilt from the parts that survived.
    void RestoreOfficeOpenXmlParts(DeepReport& report, ExtractionTarget& target, const QString& fileName)
    {
        const QString types = QStringLiteral("[Content_Types].xml");
        const QString rels = QStringLiteral("_rels/.rels");
        const auto broken = [&](const QString& name) {
            return target.FileSize(name) < 0 || !IsWellFormedXml(target.ReadFile(name, kMaxXmlRead));
        };
        const bool typesBroken = broken(types);
        // Relationships come by their extension's default: the list need not name the new one.
        const QStringList files = target.Files();
        if (broken(rels) && !OfficeOpenXmlParts::MainPart(files).isEmpty()) {
            target.MakeFolders(rels);
            report.rootRelationshipsRebuilt
                = WriteWhole(target, rels, OfficeOpenXmlParts::RootRelationships(files), report);
        }
        if (typesBroken)
            report.contentTypesRebuilt
                = WriteWhole(target, types, OfficeOpenXmlParts::ContentTypes(files, fileName), report);
    }

    // The ODF version the package's parts declare (a rebuilt manifest must carry the same one, or
    // the office suite refuses the package); empty when none declares one.
    QByteArray PackageVersion(const ExtractionTarget& target)
    {
        for (const char* part : { "content.xml", "styles.xml", "meta.xml", "settings.xml" }) {
            const QByteArray version
                = ManifestBuilder::OdfVersionOf(target.ReadFile(QLatin1String(part), kEvidenceRead));
            if (!version.isEmpty())
                return version;
        }
        return {};
    }

} // namespace

bool WriteWhole(ExtractionTarget& target, const QString& name, const QByteArray& bytes, DeepReport& report)
{
    int error = 0;
    std::unique_ptr<EntryOutput> out = target.Create(name, &error);
    if (out && out->Write(bytes.constData(), std::size_t(bytes.size())) && out->Commit())
        return true;
    if (out)
        error = out->ErrorCode();
    NoteWriteFailure(report, error != 0 ? error : EIO);
    return false;
}

int DeepReport::Count(EntryStatus status) const
{
    return int(
        std::count_if(entries.begin(), entries.end(), [&](const DeepEntryReport& e) { return e.status == status; }));
}

int DeepExtractEntries(const DeepScanResult& scan, const ByteReader& file, ExtractionTarget& target,
    ExtractionProgress& progress, DeepReport& report, const QString& fileName, const PasswordSource& password)
{
    report = {};
    report.capped = scan.capped;
    std::vector<Candidate> candidates = CollectCandidates(scan, file);
    if (candidates.empty())
        return 0;

    const int n = int(candidates.size());
    progress.Begin(n);

    std::vector<quint64> endRecords = scan.endRecords;
    std::sort(endRecords.begin(), endRecords.end());
    quint64 budget = 64 * file.Length() + kBudgetBase;
    // A stored entry without sizes ends before the next header; its search stops there.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const quint64 next = i + 1 < candidates.size() ? candidates[i + 1].headerOffset : file.Length();
        for (ProbeInput& in : candidates[i].inputs)
            if (in.method == 0 && !in.sizesKnown && next > in.dataOffset)
                in.searchLimit = std::min(in.searchLimit, next - in.dataOffset);
    }
    BitFlipSearches bitFlipSearches;
    for (int i = 0; i < n; ++i) {
        Candidate& c = candidates[std::size_t(i)];
        EntryOutcome outcome;
        outcome.entryPath = EntryPathFromName(c.rawName.constData(), std::size_t(c.rawName.size()));
        outcome.fate = report.writeError != 0 ? EntryFate::NotReached : CheckEntryPath(outcome.entryPath);
        if (outcome.fate == EntryFate::Written) {
            c.targetPath = CreateEntryDirectories(target, outcome.entryPath, &outcome.folderErrors);
            Probe(c, file, target, budget);
            if (c.writeError == 0 && (!c.output || c.result.status == EntryStatus::Partial))
                CorrectBitFlips(c, file, target, budget, bitFlipSearches);
            outcome.fate = ProbeFate(c, file);
            outcome.systemError = c.writeError;
            NoteWriteFailure(report, c.writeError);
        } else if (outcome.fate != EntryFate::NotReached) {
            report.refused.push_back(outcome);
        }
        progress.EntryDone(i, outcome);
    }

    // A header inside the data of an entry that verified belongs to that entry's content (an
    // archive stored inside the document), not to the document.
    std::vector<std::pair<quint64, quint64>> verifiedData;
    for (const Candidate& c : candidates)
        if (c.output && c.result.status == EntryStatus::Verified)
            verifiedData.push_back({ c.dataOffset, c.dataOffset + c.result.consumed });
    // Sorted by start, each range's end raised to the furthest end so far: a header lies in some
    // range when the last range starting at or before it reaches beyond it.
    std::sort(verifiedData.begin(), verifiedData.end());
    for (std::size_t i = 1; i < verifiedData.size(); ++i)
        verifiedData[i].second = std::max(verifiedData[i].second, verifiedData[i - 1].second);
    auto nested = [&](const Candidate& c) {
        const auto after = std::upper_bound(verifiedData.begin(), verifiedData.end(),
            std::make_pair(c.headerOffset, std::numeric_limits<quint64>::max()));
        return after != verifiedData.begin() && c.headerOffset < std::prev(after)->second;
    };
    // A header found through a damaged signature counts only when its data proves it.
    auto untrusted = [](const Candidate& c) {
        return c.damagedSignature && (!c.output || c.result.status != EntryStatus::Verified);
    };

    // Per target, the best-supported candidate wins.
    std::map<QString, std::vector<Candidate*>> byTarget;
    ResumedParts resumed;
    // Symbols the resumer may decode for the whole file: many damaged parts cost no more than this.
    quint64 resumeBudget = kResumeSymbolsBase + 8 * file.Length();
    for (Candidate& c : candidates)
        if (!c.targetPath.isEmpty() && !nested(c) && !untrusted(c))
            byTarget[c.targetPath].push_back(&c);
        else if (c.output)
            c.output->Discard();
    std::map<QString, Candidate*> winners;
    for (const auto& [name, group] : byTarget)
        winners[name] = BestOf(group, endRecords);

    // A second document appended behind the first brings parts of its own: only the document's
    // archive gives parts that the other archives alone hold.
    const std::optional<int> document = DocumentArchive(winners, endRecords);
    for (auto& [name, group] : byTarget) {
        Candidate* best = winners[name];
        const bool foreign = document && std::none_of(group.begin(), group.end(), [&](const Candidate* c) {
            return ArchiveOf(endRecords, c->headerOffset) == *document;
        });
        if (foreign) {
            for (Candidate* c : group)
                if (c->output)
                    c->output->Discard();
            ++report.foreignLeftOut;
            continue;
        }
        DeepEntryReport entry;
        entry.entryPath = name;
        entry.candidates = int(group.size());
        if (best && best->output && best->output->Commit()) {
            entry.fate = ProbeFate(*best, file);
            entry.status = best->result.status;
            entry.fromCentralDirectory = best->fromCentral;
            entry.descriptor = best->result.descriptor;
            entry.correctedBits = best->correctedBits;
            if (best->correctedBits > 0) {
                report.correctedBits += best->correctedBits;
                ++report.correctedEntries;
            }
            if (best->fromCentral)
                ++report.fromCentralDirectory;
            if (entry.status == EntryStatus::Partial && IsXmlName(name)) {
                const QString path = QString(name).replace(QDir::separator(), QLatin1Char('/'));
                if (auto stream = ResumePart(*best, file, target.ReadFile(path, kMaxXmlRead), resumeBudget))
                    resumed.emplace(name, std::move(*stream));
            }
        } else if (best) {
            entry.systemError = best->output ? best->output->ErrorCode() : best->writeError;
            entry.fate = entry.systemError != 0 ? FateOfWriteError(entry.systemError) : ProbeFate(*best, file);
            NoteWriteFailure(report, entry.systemError);
        }
        if (group.size() > 1)
            ++report.duplicatesResolved;
        for (Candidate* c : group)
            if (c != best && c->output)
                c->output->Discard();
        report.entries.push_back(entry);
    }

    // A password-protected package: its manifest names the encrypted parts, which are ciphertext
    // here, never markup, text or evidence of the type. With the password (asked for only now,
    // only when a part is damaged, and only when the manifest that holds the parts' salts and
    // vectors is whole) they are decrypted and then repaired like any part.
    const QByteArray recoveredManifest = target.ReadFile(ManifestName(), kMaxXmlRead);
    ProtectedParts parts(recoveredManifest);
    report.protectionUnsupported = parts.Any() && !parts.AnySupported() ? parts.UnsupportedReason() : QString();
    if (parts.AnyDamaged(report) && password && IsWhole(report, ManifestName()) && IsWellFormedXml(recoveredManifest)) {
        if (const std::optional<QString> given = password())
            report.password = parts.Decrypt(*given, target, report, resumed);
    }
    report.protectedPartsDecrypted = parts.DecryptedCount();
    KeepWholeEncryptedParts(report, target, parts);
    const bool contentEncrypted = parts.IsOpaque(kContentName);
    TypeEvidence evidence = GatherTypeEvidence(report, target, recoveredManifest, fileName);
    if (!parts.Any() && LooksEncrypted(evidence.content))
        report.protectedKeysLost = true;
    if (contentEncrypted || report.protectedKeysLost)
        evidence.content.clear();
    if (parts.IsOpaque(QStringLiteral("styles.xml")) || report.protectedKeysLost)
        evidence.styles.clear();
    report.documentType = DecideDocumentType(evidence);
    // From the report's entries: the work folder need not be walked for it.
    const auto holds = [&report](const QString& prefix) {
        const QString native = QString(prefix).replace(QLatin1Char('/'), QDir::separator());
        return std::any_of(report.entries.begin(), report.entries.end(), [&](const DeepEntryReport& e) {
            return e.status != EntryStatus::Lost && e.entryPath.startsWith(native, Qt::CaseInsensitive);
        });
    };
    report.family = DecidePackageFamily(holds, evidence.mimetype, fileName);
    if (report.family != PackageFamily::OpenDocument) {
        // Not ours to add OpenDocument parts to: the entries recovered, cut XML parts made
        // well-formed, and for Office Open XML the two package parts it cannot open without.
        CloseCutXmlParts(report, target, resumed, parts);
        if (report.family == PackageFamily::OfficeOpenXml)
            RestoreOfficeOpenXmlParts(report, target, fileName);
        progress.End(n);
        return 1;
    }
    const DocumentType type = report.documentType.type;
    RestoreContent(report, target, evidence.content, type.Kind(), resumed, contentEncrypted);
    // A content.xml written in place of a lost encrypted one is plain: its manifest entry is
    // written anew, without the encryption data.
    QSet<QString> listedAnew;
    if (contentEncrypted && !report.contentKept)
        listedAnew.insert(kContentName);
    // The office applications refuse a document with a malformed part, and Math drops a formula's
    // formatting with a settings.xml that is not well-formed.
    CloseCutXmlParts(report, target, resumed, parts);
    DropLinksToLostParts(report, target, parts);

    // mimetype: the package's type, restored when it was lost, garbled or another type's.
    const QByteArray mediaType
        = report.documentType.keptMediaType.isEmpty() ? type.MediaType() : report.documentType.keptMediaType;
    if (evidence.mimetype != mediaType)
        report.mimetypeRestored = WriteWhole(target, kMimetypeName, mediaType, report);

    // The manifest: without it the package does not open, nor with a root type that contradicts
    // the mimetype.
    const bool manifestWhole = IsWhole(report, ManifestName());
    const std::optional<DocumentType> manifestType = TypeOfManifest(evidence.manifest);
    if (!manifestWhole || !IsWellFormedXml(evidence.manifest) || (manifestType && *manifestType != type)) {
        // A rebuilt manifest has no encryption data: the encrypted parts' salts and vectors are gone.
        report.protectedKeysLost
            = report.protectedKeysLost || report.protectedPartsKept > 0 || parts.DecryptedCount() > 0;
        target.MakeFolders(ManifestName());
        const QByteArray version = type.Kind() == DocumentKind::Formula
            ? QByteArray(ManifestBuilder::kFormulaOdfVersion)
            : PackageVersion(target);
        // Decrypted parts are encrypted again all the same: a repair never takes a protection away.
        parts.EncryptAgain(target, {}, report);
        report.manifestRebuilt
            = WriteWhole(target, ManifestName(), ManifestBuilder::Build(target.Files(), mediaType, version), report);
    } else {
        // The office suite refuses a file its manifest does not name: the kept manifest is made to
        // list exactly the files written.
        int added = 0;
        int removed = 0;
        const QByteArray listed
            = ManifestBuilder::ListExactly(evidence.manifest, target.Files(), &added, &removed, listedAnew);
        const QByteArray exact = parts.EncryptAgain(target, listed, report);
        if (exact != evidence.manifest && WriteWhole(target, ManifestName(), exact, report)) {
            report.manifestEntriesAdded = added;
            report.manifestEntriesRemoved = removed;
        }
    }

    progress.End(n);
    return 1;
}

} // namespace recovery
