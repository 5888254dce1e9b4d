#include "deep/DeepExtractor.h"

#include "deep/BitFlipCorrector.h"
#include "deep/ContentSalvager.h"
#include "deep/PartNames.h"
#include "deep/XmlSplicer.h"
#include "deep/deflate/DeflateResumer.h"
#include "input/ByteReader.h"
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
    // What the search for flipped bits may take of one file, over all its entries: an outer limit
    // above the work limits of the searches themselves (BitFlipLimits), which grow with the data.
    constexpr std::chrono::seconds kBitFlipTimePerFile { 20 };
    constexpr std::chrono::seconds kBitFlipTimePerFileMiB { 3 };
    // Larger parts are not decoded past damage (the resumer holds up to 20 bytes per byte of output).
    constexpr quint64 kMaxResumedInput = 16ull * 1024 * 1024;
    constexpr quint64 kMaxResumedOutput = 16ull * 1024 * 1024;
    // Symbols the resumer may decode for a whole file: a base and per byte of the file what one
    // part's own budget gives it (ResumeLimitsFor), so a small file never takes seconds.
    constexpr quint64 kResumeSymbolsBase = 1024ull * 1024;
    constexpr quint64 kResumeSymbolsPerByte = 16;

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

    using namespace parts;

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

    // The archive of the document at the start of the file, when the file holds more than one: the
    // first that gives a part only a document's package holds (OpenDocument's content.xml or
    // manifest, Office Open XML's content types), whatever the family of the archives behind it;
    // nothing when it holds one archive or no such part was found.
    std::optional<int> DocumentArchive(
        const std::map<QString, Candidate*>& winners, const std::vector<quint64>& endRecords)
    {
        if (endRecords.empty())
            return std::nullopt;
        std::optional<int> first;
        for (const QString& part : { kContentName, ManifestName(), QStringLiteral("[Content_Types].xml") }) {
            const auto it = winners.find(part);
            if (it != winners.end() && it->second && it->second->output) {
                const int archive = ArchiveOf(endRecords, it->second->headerOffset);
                first = first ? std::min(*first, archive) : archive;
            }
        }
        return first;
    }

    bool IsFolderName(const QByteArray& name)
    {
        return name.endsWith('/') || name.endsWith('\\');
    }

    // A package zipped again by hand, from the folder it was unpacked into, has every part one
    // folder down ("letter/word/document.xml"): that folder, when every name lies below it and a
    // part only a package's root holds is there; empty otherwise.
    QByteArray PackageFolder(const std::vector<Candidate>& candidates)
    {
        QByteArray folder;
        bool rootPart = false;
        for (const Candidate& c : candidates) {
            const qsizetype slash = c.rawName.indexOf('/');
            if (slash <= 0)
                return {};
            const QByteArray first = c.rawName.left(slash + 1);
            if (folder.isEmpty())
                folder = first;
            else if (first != folder)
                return {};
            const QByteArray rest = c.rawName.mid(slash + 1);
            rootPart = rootPart || rest == "[Content_Types].xml" || rest == "mimetype" || rest == "content.xml"
                || rest == "META-INF/manifest.xml";
        }
        return rootPart ? folder : QByteArray();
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
            searches.deadline = Deadline(kBitFlipTimePerFile + kBitFlipTimePerFileMiB * (file.Length() >> 20));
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
        ResumeLimits limits = ResumeLimitsFor(quint64(compressed.size()));
        limits.maxSymbols = std::min(limits.maxSymbols, symbolBudget);
        ResumedStream stream = ResumeXml(compressed, in.uncompressedSize, limits);
        symbolBudget -= std::min(symbolBudget, stream.symbolsDecoded);
        if (!stream.resumed)
            return std::nullopt;
        return stream;
    }

} // namespace

// Keeps the first write failure of ours (not a name the file system refuses) in the report.
void NoteWriteFailure(DeepReport& report, int error)
{
    if (report.writeError == 0 && error != 0 && IsOurFailure(FateOfWriteError(error)))
        report.writeError = error;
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
    ExtractionProgress& progress, DeepReport& report, RecoveredParts& recovered)
{
    report = {};
    recovered = {};
    report.capped = scan.capped;
    std::vector<Candidate> candidates = CollectCandidates(scan, file);
    if (candidates.empty())
        return 0;
    // Put back at the root, where the office suites look for the parts.
    const QByteArray folder = PackageFolder(candidates);
    if (!folder.isEmpty()) {
        for (Candidate& c : candidates)
            c.rawName.remove(0, folder.size());
        report.partsMovedToTheRoot = true;
    }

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
    quint64 resumeBudget = kResumeSymbolsBase + kResumeSymbolsPerByte * file.Length();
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
            entry.method = best->input.method;
            entry.correctedBits = best->correctedBits;
            entry.expectedSize = best->input.sizesKnown ? best->input.uncompressedSize : 0;
            entry.decodedSize = best->result.produced;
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

    recovered.candidates = n;
    recovered.resumed = std::move(resumed);
    recovered.fileLength = file.Length();
    recovered.resumeSymbolsLeft = resumeBudget;
    return 1;
}

} // namespace recovery
