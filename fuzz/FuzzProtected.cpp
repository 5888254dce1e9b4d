// libFuzzer target for password-protected packages: each input is a damaged protected package,
// read from memory and repaired deeply into memory. When deep repair asks for the password it gets
// the one every seed is encrypted with (MakeProtectedSeeds.cpp), so the manifest's encryption data,
// the decryption of the damaged parts, their repair and their encryption anew all run on the
// fuzzer's bytes. Checked: the scan finishes; the password is asked for at most once, and nothing
// is decrypted without it; every file written belongs to a recovered entry or to a part deep repair
// restores; each part the written manifest gives encryption data is either the bytes found, as
// they were, or encrypted anew with the same algorithms and iteration count under a fresh vector,
// opening with the password to exactly the size the manifest gives; a part that was encrypted
// loses its encryption data only where the manifest was rebuilt or a plain content.xml stands in
// for a lost one; and every XML part that is not encrypted parses once mended. A failed check
// traps, so libFuzzer keeps the input.
//
// With OBRENTA_FUZZ_TRACE set, each input's password outcome goes to standard error (the smoke
// test makes sure the seeds reach decryption and encryption anew).
#include "FuzzChecks.h"
#include "FuzzPassword.h"
#include "deep/ContentSalvager.h"
#include "deep/DeepExtractor.h"
#include "deep/DeepScanner.h"
#include "document/DocumentRepair.h"
#include "document/ProtectedParts.h"
#include "document/XmlCheck.h"
#include "document/XmlParts.h"
#include "input/MemoryReader.h"
#include "protection/ManifestEncryption.h"
#include "protection/PackageKey.h"
#include "protection/PartCipher.h"
#include "workfolder/MemoryTarget.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace {

using fuzzing::Check;
using fuzzing::CheckFilesBelongTo;
using fuzzing::TargetName;
using protection::PartEncryption;
using recovery::PasswordOutcome;

// Below the run's allocation limit, so a claimed size ends as a failed write, not an abort.
constexpr qint64 kTargetCapacity = 16ll * 1024 * 1024;
constexpr qint64 kMaxRead = recovery::ProtectedParts::kMaxDecryptedPart;
// A manifest the fuzzer gives a higher iteration count gets no password: its inputs would spend
// their time in OpenSSL's PBKDF2 and nowhere else. The engine's own bounds are parsed all the same.
constexpr int kMaxFuzzIterations = 20 * kSeedIterations;

const QString kManifest = QStringLiteral("META-INF/manifest.xml");

const QString& Password()
{
    static const QString password = QString::fromLatin1(kFuzzPassword);
    return password;
}

bool Tracing()
{
    static const bool on = qEnvironmentVariableIsSet("OBRENTA_FUZZ_TRACE");
    return on;
}

const char* OutcomeName(PasswordOutcome outcome)
{
    switch (outcome) {
    case PasswordOutcome::NotAsked:
        return "not asked";
    case PasswordOutcome::Accepted:
        return "accepted";
    case PasswordOutcome::Wrong:
        return "wrong";
    case PasswordOutcome::Unconfirmed:
        return "unconfirmed";
    }
    return "?";
}

// The raw deflate stream inflated, when it ends where the data ends and gives exactly `size` bytes.
std::optional<QByteArray> InflateExactly(const QByteArray& compressed, quint64 size)
{
    if (size > quint64(kMaxRead))
        return std::nullopt;
    QByteArray plain(qsizetype(size) + 1, '\0'); // one byte more shows a stream that runs on
    z_stream z {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    z.avail_in = uInt(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(plain.data());
    z.avail_out = uInt(plain.size());
    const int result = inflate(&z, Z_FINISH);
    const bool exact = result == Z_STREAM_END && z.avail_in == 0 && z.total_out == size;
    inflateEnd(&z);
    if (!exact)
        return std::nullopt;
    plain.chop(1);
    return plain;
}

// A part the repair encrypted anew: the algorithms of the part it replaces, and the password opens
// it whole to the size its manifest entry gives.
void CheckEncryptedAnew(const QString& name, const PartEncryption& part, const PartEncryption* found,
    const QByteArray& ciphertext, const protection::PackageKey& key)
{
    Check(part.IsSupported(), "a part encrypted anew has encryption data this program reads");
    if (found) {
        Check(part.cipher == found->cipher && part.startKey == found->startKey
                && part.checksumAlgorithm == found->checksumAlgorithm && part.keySize == found->keySize
                && part.iterationCount == found->iterationCount,
            "a part is encrypted anew with its own algorithms and iteration count");
        Check(part.iv != found->iv, "a part encrypted anew has a fresh initialisation vector");
    }
    const protection::SecretBytes partKey = key.DeriveKey(part);
    const protection::PasswordCheck check = protection::PartCipher::CheckPassword(part, partKey, ciphertext);
    Check(check == protection::PasswordCheck::Correct
            || (part.checksumAlgorithm == protection::ChecksumAlgorithm::None
                && check == protection::PasswordCheck::Undecidable),
        "the checksum of a part encrypted anew confirms the password");
    const protection::DecryptedPart decrypted = protection::PartCipher::Decrypt(part, partKey, ciphertext);
    Check(decrypted.ok
            && (decrypted.padding == protection::Padding::Verified
                || decrypted.padding == protection::Padding::NotUsed),
        "a part encrypted anew decrypts whole");
    Check(part.size.has_value(), "a part encrypted anew has its size in the manifest");
    const std::optional<QByteArray> plain = InflateExactly(decrypted.compressed, *part.size);
    if (!plain)
        std::fprintf(stderr, "%s does not inflate to its %llu bytes\n", qPrintable(name),
            static_cast<unsigned long long>(*part.size));
    Check(plain.has_value(), "a part encrypted anew inflates to the size its manifest entry gives");
    // Decrypted, it was repaired like any part: an XML part is well-formed, and reads as the office
    // suites read it.
    if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
        Check(recovery::IsWellFormedXml(*plain), "an XML part encrypted anew is well-formed");
        Check(document::CheckXml(*plain).parses, "an XML part encrypted anew parses");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const recovery::MemoryReader reader(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    recovery::DeepScanResult scan;
    Check(recovery::DeepScanFile(reader, {}, scan).IsComplete(), "the deep scan finished");
    recovery::MemoryTarget target(kTargetCapacity);
    recovery::ExtractionProgress quiet;
    recovery::DeepReport report;
    recovery::RecoveredParts recovered;
    if (recovery::DeepExtractEntries(scan, reader, target, quiet, report, recovered) == 0)
        return 0;

    // The entries as recovered, before the package's rules: what they keep of them stays so.
    const std::map<QString, QByteArray> found = target.Contents();
    const protection::ManifestEncryption before
        = protection::ManifestEncryption::Parse(target.ReadFile(kManifest, kMaxRead));
    int asked = 0;
    bool declined = false;
    const recovery::PasswordSource password = [&](int refused) -> std::optional<QString> {
        if (refused > 0)
            return std::nullopt; // one password only: a refused one is not given again
        ++asked;
        for (const PartEncryption& part : before.Parts())
            if (part.IsSupported() && part.iterationCount > kMaxFuzzIterations) {
                declined = true;
                return std::nullopt;
            }
        return Password();
    };
    recovery::PackageReport package;
    recovery::CompletePackage(target, quiet, report, recovered, package, QString(), password);

    Check(asked <= 1, "the password is asked for at most once");
    const bool given = asked == 1 && !declined;
    Check(given || (package.password == PasswordOutcome::NotAsked && package.protectedPartsDecrypted == 0),
        "nothing is decrypted without the password");
    Check(package.password == PasswordOutcome::Accepted || package.protectedPartsDecrypted == 0,
        "only an accepted password decrypts");

    std::set<QString> expected { QStringLiteral("content.xml"), QStringLiteral("mimetype"), kManifest };
    for (const recovery::DeepEntryReport& entry : report.entries)
        expected.insert(TargetName(entry.entryPath));
    CheckFilesBelongTo(target, expected, "every file belongs to a recovered entry or a restored part");

    // The encrypted parts as the written manifest describes them: each is what was found, or
    // encrypted anew and opens with the password. A plain part never stays under such an entry.
    const protection::ManifestEncryption after
        = protection::ManifestEncryption::Parse(target.ReadFile(kManifest, kMaxRead));
    const protection::PackageKey key(Password());
    int anew = 0;
    for (auto it = after.Parts().cbegin(); it != after.Parts().cend(); ++it) {
        const QString& name = it.key();
        if (target.FileSize(name) < 0)
            continue;
        const QByteArray bytes = target.ReadFile(name, kMaxRead);
        if (const auto was = found.find(name); was != found.end() && was->second == bytes)
            continue;
        Check(package.password == PasswordOutcome::Accepted, "only an accepted password encrypts a part anew");
        CheckEncryptedAnew(name, it.value(), before.Find(name), bytes, key);
        ++anew;
    }
    // A repair never takes a protection away: a part that was encrypted, written changed, keeps its
    // encryption data, unless the keys went with a rebuilt manifest or a plain content.xml stands in
    // for an encrypted one that was lost.
    for (auto it = before.Parts().cbegin(); it != before.Parts().cend(); ++it) {
        const QString& name = it.key();
        if (!it.value().IsSupported() || name == kManifest || name == QLatin1String("mimetype") || after.Find(name)
            || target.FileSize(name) < 0)
            continue;
        const auto was = found.find(name);
        if (was != found.end() && was->second == target.ReadFile(name, kMaxRead))
            continue;
        if (!package.manifestRebuilt && !(name == QLatin1String("content.xml") && !package.contentKept))
            std::fprintf(stderr, "%s lost its encryption data\n", qPrintable(name));
        Check(package.manifestRebuilt || (name == QLatin1String("content.xml") && !package.contentKept),
            "a part decrypted is encrypted again");
    }

    // The document inside: every XML part that is not encrypted parses once mended, and is then
    // written so that it parses, unless the target ran out of room.
    const document::XmlPartsReport xml = document::MendXmlParts(target, package.documentType.type.Kind());
    Check(xml.AllParse() || xml.writeError != 0, "every XML part parses once mended");
    if (xml.writeError == 0)
        Check(document::CheckXmlParts(target).parts.empty(), "every XML part written parses");

    if (Tracing())
        std::fprintf(stderr, "obrenta fuzz trace: password %s, %d parts decrypted, %d encrypted anew and opened\n",
            OutcomeName(package.password), package.protectedPartsDecrypted, anew);
    return 0;
}
