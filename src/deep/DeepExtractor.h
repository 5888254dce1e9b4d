#pragma once

#include "deep/DeepScanner.h"
#include "deep/EntryProber.h"
#include "deep/PackageFamily.h"
#include "deep/ProtectedParts.h"
#include "deep/TypeDecision.h"
#include "recovery/ExtractionProgress.h"
#include "recovery/RecoveryOutcome.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace recovery {

class ByteReader;
class ExtractionTarget;

// What deep repair did for one entry name.
struct DeepEntryReport {
    QString entryPath;
    EntryStatus status = EntryStatus::Lost;
    // Written when whole; else why not (for a Partial entry, why only part of it was written).
    EntryFate fate = EntryFate::NotReached;
    int systemError = 0; // for WriteFailed
    bool fromCentralDirectory = false; // recovered through a central-directory record
    QString descriptor; // the kind of data descriptor that closed it, if any
    int candidates = 1; // headers and records found for this name
    int correctedBits = 0; // flipped bits put right in its data (it verified only then)
    // A deflated XML part decoded past damage inside its stream: the bytes lost there, and the
    // bytes decoded behind them that the written part holds (0 when none).
    quint64 resumedGap = 0;
    quint64 resumedTail = 0;
};

// What deep repair did for one file.
struct DeepReport {
    std::vector<DeepEntryReport> entries;
    std::vector<EntryOutcome> refused; // names that are never written (unsafe, too long)
    int fromCentralDirectory = 0;
    int duplicatesResolved = 0;
    int correctedBits = 0; // over all entries
    int correctedEntries = 0; // entries that verified once flipped bits were put right
    bool contentKept = false;
    bool contentSalvaged = false; // a cut content.xml made well-formed
    bool contentTemplate = false; // the empty document of the package's type was written
    bool manifestRebuilt = false;
    int manifestEntriesAdded = 0; // files a whole manifest did not name, added to it
    int manifestEntriesRemoved = 0; // files a whole manifest named that were not written, taken out
    int foreignLeftOut = 0; // parts only a second archive appended behind the document holds
    int partsClosed = 0; // cut XML parts (other than content.xml) made well-formed
    int partsLeftOut = 0; // cut XML parts of which nothing well-formed was left
    int partsResumed = 0; // XML parts (content.xml among them) that hold data from behind damage
    int referencesDropped = 0; // links in content.xml and styles.xml to parts that are not there
    bool mimetypeRestored = false;
    // A password-protected package: its encrypted parts (the manifest gives them encryption data)
    // kept as they are, whole and stored; those cut or damaged left out with their manifest
    // entries (ciphertext cannot be cut back like XML); and a package whose parts look encrypted
    // while no manifest survived that holds their keys' salts and vectors.
    int protectedPartsKept = 0;
    int protectedPartsLeftOut = 0;
    bool protectedKeysLost = false;
    // With a password: whether it opened the package, and how many parts were decrypted,
    // repaired as plain parts and encrypted again with it. A package protected in a way this
    // program cannot decrypt (a newer cipher, keys for public-key recipients) says why.
    PasswordOutcome password = PasswordOutcome::NotAsked;
    int protectedPartsDecrypted = 0;
    QString protectionUnsupported;
    // Which kind of package the file is: OpenDocument parts are restored in an OpenDocument package
    // only; any other keeps exactly the entries recovered.
    PackageFamily family = PackageFamily::OpenDocument;
    // An Office Open XML package's content types and root relationships, rebuilt from its parts.
    bool contentTypesRebuilt = false;
    bool rootRelationshipsRebuilt = false;
    TypeDecision documentType; // what the package is, and the evidence
    bool capped = false; // the file held more records than are examined
    // The system error of the first write that failed on our side (no space, I/O error), or 0;
    // candidates after it are not reached.
    int writeError = 0;
    int Count(EntryStatus status) const;
};

// Deep extraction of a scanned file into `target`: every local header and every
// central-directory record is a candidate; each is decoded and checked against every CRC-32 it can
// find; per name the best-supported candidate wins (verified before unverifiable before partial;
// among equals the first archive in the file). Data that fails its CRC-32 while both its sizes are
// known is tried with one or two of its bits flipped back (BitFlipCorrector); an exact match verifies
// it. Then the package's type is decided from what was
// recovered (see DecideDocumentType; `fileName`, the damaged file's name, gives the last clue), a
// deflated XML part whose stream broke is decoded past the damage where it can be, a cut XML part
// is made well-formed (spliced with what follows the damage) or left out, a lost content.xml is
// replaced by the empty document of that type,
// and mimetype and a missing or broken manifest are restored for that type. The encrypted parts of
// a password-protected package are kept whole as they are, or left out; with `password`, which
// the manifest's checksums confirm, they are decrypted, repaired like the parts of any package and
// encrypted again. Reports every
// candidate through `progress`. Returns 0 when nothing was found to extract, else 1. Repair job
// thread.
// Writes a part repair made (restored, salvaged, decrypted) whole under `name`; a failure on our
// side (no space, I/O error) is kept in `report`, whose later writes are then not reached.
bool WriteWhole(ExtractionTarget& target, const QString& name, const QByteArray& bytes, DeepReport& report);

// The password of a protected package, asked for only when the package turns out to have parts
// this program can decrypt; nothing when there is none to give.
using PasswordSource = std::function<std::optional<QString>()>;

int DeepExtractEntries(const DeepScanResult& scan, const ByteReader& source, ExtractionTarget& target,
    ExtractionProgress& progress, DeepReport& report, const QString& fileName = QString(),
    const PasswordSource& password = {});

} // namespace recovery
