#pragma once

#include "deep/DeepExtractor.h"
#include "deep/DeepScanner.h"
#include "document/PackageReport.h"
#include "recovery/ExtractionProgress.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace recovery {

class ByteReader;
class ExtractionTarget;

// The password of a protected package, asked for only when the package turns out to have parts
// this program can decrypt; nothing when there is none (or no other) to give. `refused` is how many
// passwords this package has refused so far: a source asked again may offer another.
using PasswordSource = std::function<std::optional<QString>(int refused)>;
// No package asks for more passwords than this, whatever its source would give.
inline constexpr int kMaxPasswordsAsked = 8;

// The package's rules over the entries deep repair recovered into `target`: the encrypted parts of
// a password-protected package are kept whole as they are, or left out; with `password`, which the
// manifest's checksums confirm, they are decrypted, repaired like the parts of any package and
// encrypted again; a password the checksums refuse is followed by the next one `password` gives.
// Ciphertext that the manifest written will not give its encryption data (the manifest was lost or
// is rebuilt, or does not name the part) can be decrypted by no one and is left out, never listed
// as a plain part; a package is taken to be protected when its manifest names encrypted parts or a
// stored XML part is as random as ciphertext (CiphertextJudge). Then the package's family and type
// are decided from what was recovered (see DecideDocumentType; `fileName`, the damaged file's name,
// gives the last clue); only an OpenDocument package gets OpenDocument parts: a cut XML part is
// made well-formed (spliced with what was decoded behind its damage) or left out, a lost
// content.xml is replaced by the empty document of that type, links to lost pictures are taken
// out, and mimetype and a missing or broken manifest are restored for that type. An Office Open
// XML package gets its content types and root relationships back. Decryption has a budget of key
// derivations that grows with the file, and `stop` ends it between parts and inside a derivation:
// the damaged parts not decrypted then are left out as without the password, and the report says
// why. Ends `progress`. Repair job thread.
void CompletePackage(ExtractionTarget& target, ExtractionProgress& progress, DeepReport& report,
    RecoveredParts& recovered, PackageReport& package, const QString& fileName, const PasswordSource& password = {},
    std::stop_token stop = {});

// Deep repair of one scanned file: DeepExtractEntries, then CompletePackage. Returns 0 when nothing
// was found to extract, else 1.
int RepairDocument(const DeepScanResult& scan, const ByteReader& source, ExtractionTarget& target,
    ExtractionProgress& progress, DeepReport& report, PackageReport& package, const QString& fileName = QString(),
    const PasswordSource& password = {}, std::stop_token stop = {});

} // namespace recovery
