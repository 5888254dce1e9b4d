#include "document/DocumentRepair.h"

#include "deep/ContentSalvager.h"
#include "deep/PartNames.h"
#include "deep/XmlSplicer.h"
#include "document/CiphertextJudge.h"
#include "document/DanglingReferences.h"
#include "document/EmptyContent.h"
#include "document/ManifestBuilder.h"
#include "document/OfficeOpenXmlConsistency.h"
#include "document/OfficeOpenXmlParts.h"
#include "document/OfficeOpenXmlStandIns.h"
#include "document/SecretPartsTarget.h"
#include "recovery/ContentTemplate.h"
#include "recovery/EntryExtractor.h"
#include "workfolder/ExtractionTarget.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace recovery {

namespace {

    constexpr qint64 kMaxXmlRead = 64ll * 1024 * 1024; // larger XML parts are not parsed
    // What of a part is read for the clues it gives (its root element, the kind of its body, the
    // styles it defines). The XML reader turns what it is given into text as a whole, so a large
    // content.xml read whole would cost its size twice over in memory for a clue in its first line.
    constexpr qint64 kEvidenceRead = 4ll * 1024 * 1024;
    // What the decrypted parts of one package may hold in memory, all together.
    constexpr qint64 kMaxDecryptedInMemory = 128ll * 1024 * 1024;
    // The key derivations one file may take, in PBKDF2 iterations over all its parts: about ten
    // seconds, and more for a larger file, whose parts take longer to repair anyway. The office suite
    // derives each part's key with 100,000 iterations.
    constexpr quint64 kIterationBudgetBase = 32ull * 1000 * 1000;
    constexpr quint64 kIterationBudgetPerByte = 1;
    constexpr quint64 kMaxIterationBudget = 256ull * 1000 * 1000;

    DecryptionBudget DecryptionBudgetOf(const RecoveredParts& recovered, std::stop_token stop)
    {
        DecryptionBudget budget;
        budget.iterations
            = std::min(kMaxIterationBudget, kIterationBudgetBase + kIterationBudgetPerByte * recovered.fileLength);
        budget.resumeSymbols = recovered.resumeSymbolsLeft;
        budget.stop = std::move(stop);
        return budget;
    }

    using namespace parts;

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

    void NoteResumed(DeepReport& report, PackageReport& package, const QString& name, const ResumedStream& stream,
        const SplicedXml& spliced)
    {
        if (spliced.tailBytes == 0)
            return;
        for (DeepEntryReport& e : report.entries) {
            if (e.entryPath == name) {
                e.resumedGap = stream.gap;
                e.resumedTail = quint64(spliced.tailBytes);
                ++package.partsResumed;
            }
        }
    }

    // content.xml: kept when whole, a cut one made well-formed (with what was decoded behind its
    // damage), else the empty document of the package's kind (for a formula the built-in template).
    void RestoreContent(DeepReport& report, PackageReport& package, ExtractionTarget& target, const QByteArray& start,
        DocumentKind kind, const ResumedParts& resumed, bool encrypted)
    {
        if (IsWhole(report, kContentName) && (encrypted || start.size() >= ContentTemplate().size())) {
            package.contentKept = true;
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
                package.contentSalvaged = WriteWhole(target, kContentName, spliced->xml, report);
                if (package.contentSalvaged) {
                    NoteResumed(report, package, kContentName, it->second, *spliced);
                    return;
                }
            }
        }
        if (HasEntry(report, kContentName) && !encrypted) {
            const QByteArray content = target.ReadFile(kContentName, kMaxXmlRead);
            if (const auto salvaged = SalvageContentXml(content, kind)) {
                package.contentSalvaged = WriteWhole(target, kContentName, *salvaged, report);
                if (package.contentSalvaged)
                    return;
            }
        }
        target.Remove(kContentName);
        if (kind == DocumentKind::Formula) {
            const int error = RestoreContentXml(target);
            package.contentTemplate = error == 0;
            NoteWriteFailure(report, error);
        } else {
            package.contentTemplate = WriteWhole(target, kContentName, EmptyContentXml(kind), report);
        }
    }

    // A cut XML part other than content.xml and the manifest is spliced with what was decoded
    // behind its damage, or cut back to a well-formed prefix, or left out when not even its root
    // element survived (a part the manifest names but the package lacks is no error).
    void CloseCutXmlParts(DeepReport& report, PackageReport& package, ExtractionTarget& target,
        const ResumedParts& resumed, const ProtectedParts& parts)
    {
        for (const DeepEntryReport& e : report.entries) {
            if (e.status != EntryStatus::Partial || !IsXmlName(e.entryPath) || e.entryPath == kContentName
                || e.entryPath == ManifestName() || parts.IsOpaque(e.entryPath))
                continue;
            const QString name = QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/'));
            if (const auto it = resumed.find(e.entryPath); it != resumed.end()) {
                if (const auto spliced = SpliceXml(it->second);
                    spliced && WriteWhole(target, name, spliced->xml, report)) {
                    ++package.partsClosed;
                    NoteResumed(report, package, e.entryPath, it->second, *spliced);
                    continue;
                }
            }
            if (const auto closed = SalvageXml(target.ReadFile(name, kMaxXmlRead));
                closed && WriteWhole(target, name, *closed, report)) {
                ++package.partsClosed;
            } else {
                target.Remove(name);
                ++package.partsLeftOut;
            }
        }
    }

    // Encrypted parts are opaque: one that is not whole (cut, or failing its CRC-32 with no flip
    // found) is left out, and the manifest then stops naming it. Whole ones are kept as they are.
    void KeepWholeEncryptedParts(
        const DeepReport& report, PackageReport& package, ExtractionTarget& target, const ProtectedParts& parts)
    {
        for (const DeepEntryReport& e : report.entries) {
            if (!parts.IsOpaque(e.entryPath))
                continue;
            if (e.status == EntryStatus::Verified || e.status == EntryStatus::Unverifiable) {
                ++package.protectedPartsKept;
                continue;
            }
            target.Remove(QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')));
            ++package.protectedPartsLeftOut;
        }
    }

    // The parts whose data lay stored in the package, "/" separators: an office suite stores every
    // encrypted part as it is (ciphertext does not deflate), so only these can be ciphertext.
    QSet<QString> StoredParts(const DeepReport& report)
    {
        QSet<QString> stored;
        for (const DeepEntryReport& e : report.entries)
            if (e.method == 0 && e.status != EntryStatus::Lost)
                stored.insert(QString(e.entryPath).replace(QDir::separator(), QLatin1Char('/')));
        return stored;
    }

    bool LooksLikeCiphertext(const QSet<QString>& stored, const ExtractionTarget& target, const QString& name)
    {
        return stored.contains(name)
            && CiphertextJudge::IsCiphertext(name, target.ReadFile(name, CiphertextJudge::kLook));
    }

    // Ciphertext that the manifest written will not give its encryption data (its salt, vector and
    // checksum) can be decrypted by nobody, with the password or without: it is left out, never
    // listed as a plain part, which the office suites would refuse to read. A part the manifest
    // declared encrypted goes with the manifest; one it does not name goes when it looks like
    // ciphertext. Only in a package known or judged to be protected: a plain part of any other is
    // mended, never left out for how it looks.
    void LeaveOutUndecryptableParts(const QSet<QString>& stored, PackageReport& package, ExtractionTarget& target,
        const ProtectedParts& parts, bool manifestKept)
    {
        const QString manifest = QStringLiteral("META-INF/manifest.xml");
        for (const QString& name : target.Files()) {
            if (name == kMimetypeName || name == manifest)
                continue;
            const QString entryPath = QString(name).replace(QLatin1Char('/'), QDir::separator());
            if (manifestKept && parts.IsEncrypted(entryPath))
                continue; // its keys stay listed, or it was decrypted and is encrypted again into the list
            const bool declared = parts.IsOpaque(entryPath);
            if (!declared && !LooksLikeCiphertext(stored, target, name))
                continue;
            target.Remove(name);
            if (declared && package.protectedPartsKept > 0)
                --package.protectedPartsKept;
            ++package.protectedPartsUndecryptable;
        }
        package.protectedKeysLost = package.protectedKeysLost || package.protectedPartsUndecryptable > 0;
    }

    // Whether a package whose manifest names no encrypted part holds ciphertext all the same: a
    // stored XML part as random as encrypted bytes are. Only XML parts count: a picture looks random
    // too.
    bool HoldsCiphertext(const QSet<QString>& stored, const ExtractionTarget& target)
    {
        return std::any_of(stored.begin(), stored.end(), [&](const QString& name) {
            return IsXmlName(name) && target.FileSize(name) >= 0 && LooksLikeCiphertext(stored, target, name);
        });
    }

    // The office suites refuse a document whose content or styles link to a picture that is not
    // there: the links to parts that were lost are taken out.
    void DropLinksToLostParts(
        DeepReport& report, PackageReport& package, ExtractionTarget& target, const ProtectedParts& parts)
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
                package.referencesDropped += dropped.count;
        }
    }

    // An Office Open XML package opens only with its content types and its root relationships: a
    // lost or broken one is rebuilt from the parts that survived.
    void RestoreOfficeOpenXmlParts(
        DeepReport& report, PackageReport& package, ExtractionTarget& target, const QString& fileName)
    {
        const QString types = QStringLiteral("[Content_Types].xml");
        const QString rels = QStringLiteral("_rels/.rels");
        // A word processing document whose text was lost opens empty, with everything else it kept.
        const QString text = QStringLiteral("word/document.xml");
        const bool wordPackage
            = std::any_of(report.entries.begin(), report.entries.end(), [](const DeepEntryReport& e) {
                  return e.status != EntryStatus::Lost
                      && QString(e.entryPath)
                             .replace(QDir::separator(), QLatin1Char('/'))
                             .startsWith(QLatin1String("word/"));
              });
        if (wordPackage && target.FileSize(text) < 0) {
            target.MakeFolders(text);
            package.contentTemplate = WriteWhole(target, text, OfficeOpenXmlParts::EmptyWordText(), report);
        }
        package.officeOpenXmlStandIns = WriteOfficeOpenXmlStandIns(target, report);
        const auto broken = [&](const QString& name) {
            return target.FileSize(name) < 0 || !IsWellFormedXml(target.ReadFile(name, kMaxXmlRead));
        };
        const bool typesBroken = broken(types);
        // Relationships come by their extension's default: the list need not name the new one.
        const QStringList files = target.Files();
        if (broken(rels) && !OfficeOpenXmlParts::MainPart(files).isEmpty()) {
            target.MakeFolders(rels);
            package.rootRelationshipsRebuilt
                = WriteWhole(target, rels, OfficeOpenXmlParts::RootRelationships(files), report);
        }
        if (typesBroken)
            package.contentTypesRebuilt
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

// The package's rules over what deep repair recovered.
void CompletePackage(ExtractionTarget& workFolder, ExtractionProgress& progress, DeepReport& report,
    RecoveredParts& recovered, PackageReport& package, const QString& fileName, const PasswordSource& password,
    std::stop_token stop)
{
    package = {};
    // Decrypted parts are repaired in memory: the work folder sees their ciphertext only.
    SecretPartsTarget target(workFolder, kMaxDecryptedInMemory);
    ResumedParts& resumed = recovered.resumed;
    // A password-protected package: its manifest names the encrypted parts, which are ciphertext
    // here, never markup, text or evidence of the type. With the password (asked for only now,
    // only when a part is damaged, and only when the manifest that holds the parts' salts and
    // vectors is whole) they are decrypted and then repaired like any part.
    const QByteArray recoveredManifest = target.ReadFile(ManifestName(), kMaxXmlRead);
    ProtectedParts parts(recoveredManifest);
    package.protectionUnsupported = parts.Any() && !parts.AnySupported() ? parts.UnsupportedReason() : QString();
    if (parts.AnyDamaged(report) && password && IsWhole(report, ManifestName()) && IsWellFormedXml(recoveredManifest)) {
        // A refused password changes nothing, so the next one meets the parts as they were.
        for (int refused = 0; refused < kMaxPasswordsAsked; ++refused) {
            const std::optional<QString> given = password(refused);
            if (!given)
                break;
            DecryptionBudget budget = DecryptionBudgetOf(recovered, stop);
            budget.progress = [&progress](int done, int total) { progress.Working(done, total); };
            package.password = parts.Decrypt(*given, target, report, resumed, budget);
            package.passwordsRefused = refused + (package.password == PasswordOutcome::Wrong ? 1 : 0);
            if (package.password != PasswordOutcome::Wrong)
                break;
        }
    }
    package.protectedPartsDecrypted = parts.DecryptedCount();
    package.protectedPartsNotDecrypted = parts.NotDecryptedCount();
    package.decryptionCut = parts.Cut();
    KeepWholeEncryptedParts(report, package, target, parts);
    TypeEvidence evidence = GatherTypeEvidence(report, target, recoveredManifest, fileName);
    // Ciphertext is no evidence of the type, whether the manifest says it is encrypted or it only
    // looks so.
    const bool contentEncrypted = parts.IsOpaque(kContentName);
    if (contentEncrypted || CiphertextJudge::IsCiphertext(kContentName, evidence.content))
        evidence.content.clear();
    if (parts.IsOpaque(QStringLiteral("styles.xml"))
        || CiphertextJudge::IsCiphertext(QStringLiteral("styles.xml"), evidence.styles))
        evidence.styles.clear();
    package.documentType = DecideDocumentType(evidence);
    // From the report's entries: the work folder need not be walked for it.
    const auto holds = [&report](const QString& prefix) {
        const QString native = QString(prefix).replace(QLatin1Char('/'), QDir::separator());
        return std::any_of(report.entries.begin(), report.entries.end(), [&](const DeepEntryReport& e) {
            return e.status != EntryStatus::Lost && e.entryPath.startsWith(native, Qt::CaseInsensitive);
        });
    };
    package.family = DecidePackageFamily(holds, evidence.mimetype, fileName);
    if (package.family != PackageFamily::OpenDocument) {
        // Not ours to add OpenDocument parts to: the entries recovered, cut XML parts made
        // well-formed, and for Office Open XML the two package parts it cannot open without.
        CloseCutXmlParts(report, package, target, resumed, parts);
        if (package.family == PackageFamily::OfficeOpenXml) {
            RestoreOfficeOpenXmlParts(report, package, target, fileName);
            // Relationships and lists that point at parts not written, and parts without a
            // content type, make the office suites refuse the package.
            package.officeOpenXmlFixes = MakeOfficeOpenXmlConsistent(target, fileName);
            NoteWriteFailure(report, package.officeOpenXmlFixes.writeError);
        }
        progress.End(recovered.candidates);
        return;
    }
    const DocumentType type = package.documentType.type;
    // The manifest is kept when whole, well-formed and of the package's type; else it is rebuilt,
    // and a rebuilt one holds no encryption data: the encrypted parts' salts and vectors are gone.
    const bool manifestWhole = IsWhole(report, ManifestName());
    const std::optional<DocumentType> manifestType = TypeOfManifest(evidence.manifest);
    const bool manifestKept
        = manifestWhole && IsWellFormedXml(evidence.manifest) && (!manifestType || *manifestType == type);
    const QSet<QString> stored = StoredParts(report);
    const bool protectedPackage = parts.Any() || HoldsCiphertext(stored, target);
    if (protectedPackage)
        LeaveOutUndecryptableParts(stored, package, target, parts, manifestKept);
    RestoreContent(report, package, target, evidence.content, type.Kind(), resumed, contentEncrypted && manifestKept);
    // A content.xml written in place of a lost encrypted one is plain: its manifest entry is
    // written anew, without the encryption data.
    QSet<QString> listedAnew;
    if (contentEncrypted && !package.contentKept)
        listedAnew.insert(kContentName);
    // The office applications refuse a document with a malformed part, and Math drops a formula's
    // formatting with a settings.xml that is not well-formed.
    CloseCutXmlParts(report, package, target, resumed, parts);
    DropLinksToLostParts(report, package, target, parts);

    // mimetype: the package's type, restored when it was lost, garbled or another type's.
    const QByteArray mediaType
        = package.documentType.keptMediaType.isEmpty() ? type.MediaType() : package.documentType.keptMediaType;
    if (evidence.mimetype != mediaType)
        package.mimetypeRestored = WriteWhole(target, kMimetypeName, mediaType, report);

    // The manifest: without it the package does not open, nor with a root type that contradicts
    // the mimetype.
    if (!manifestKept) {
        target.MakeFolders(ManifestName());
        const QByteArray version = type.Kind() == DocumentKind::Formula
            ? QByteArray(ManifestBuilder::kFormulaOdfVersion)
            : PackageVersion(target);
        // Decrypted parts are encrypted again all the same, as a repair never takes a protection
        // away; with no list to hold their keys they are then left out like the others.
        parts.EncryptAgain(target, {}, report, package);
        if (protectedPackage)
            LeaveOutUndecryptableParts(stored, package, target, parts, manifestKept);
        package.manifestRebuilt
            = WriteWhole(target, ManifestName(), ManifestBuilder::Build(target.Files(), mediaType, version), report);
    } else {
        // The office suite refuses a file its manifest does not name: the kept manifest is made to
        // list exactly the files written.
        int added = 0;
        int removed = 0;
        const QByteArray listed
            = ManifestBuilder::ListExactly(evidence.manifest, target.Files(), &added, &removed, listedAnew);
        const QByteArray exact = parts.EncryptAgain(target, listed, report, package);
        if (exact != evidence.manifest && WriteWhole(target, ManifestName(), exact, report)) {
            package.manifestEntriesAdded = added;
            package.manifestEntriesRemoved = removed;
        }
    }

    progress.End(recovered.candidates);
}

int RepairDocument(const DeepScanResult& scan, const ByteReader& source, ExtractionTarget& target,
    ExtractionProgress& progress, DeepReport& report, PackageReport& package, const QString& fileName,
    const PasswordSource& password, std::stop_token stop)
{
    package = {};
    RecoveredParts recovered;
    if (DeepExtractEntries(scan, source, target, progress, report, recovered) == 0)
        return 0;
    CompletePackage(target, progress, report, recovered, package, fileName, password, std::move(stop));
    return 1;
}

} // namespace recovery
