#pragma once

#include "document/OfficeOpenXmlConsistency.h"
#include "document/OfficeOpenXmlStandIns.h"
#include "document/PackageFamily.h"
#include "document/ProtectedParts.h"
#include "document/TypeDecision.h"

#include <QString>

namespace recovery {

// What the package's rules did for one file after deep repair recovered its entries: the type, the
// parts restored, made well-formed or left out, the manifest, the protected parts.
struct PackageReport {
    bool contentKept = false;
    bool contentSalvaged = false; // a cut content.xml made well-formed
    bool contentTemplate = false; // the empty document of the package's type was written
    bool manifestRebuilt = false;
    int manifestEntriesAdded = 0; // files a whole manifest did not name, added to it
    int manifestEntriesRemoved = 0; // files a whole manifest named that were not written, taken out
    int partsClosed = 0; // cut XML parts (other than content.xml) made well-formed
    int partsLeftOut = 0; // cut XML parts of which nothing well-formed was left
    int partsResumed = 0; // XML parts (content.xml among them) that hold data from behind damage
    int referencesDropped = 0; // links in content.xml and styles.xml to parts that are not there
    bool mimetypeRestored = false;
    // A password-protected package: its encrypted parts (the manifest gives them encryption data)
    // kept as they are, whole and stored; those cut or damaged left out with their manifest
    // entries (ciphertext cannot be cut back like XML); and a package whose parts look encrypted
    // while no manifest survived that holds their keys' salts and vectors: those parts can be
    // decrypted by nobody and are left out, counted in `protectedPartsUndecryptable`.
    int protectedPartsKept = 0;
    int protectedPartsLeftOut = 0;
    bool protectedKeysLost = false;
    int protectedPartsUndecryptable = 0;
    // With a password: whether it opened the package, and how many parts were decrypted,
    // repaired as plain parts and encrypted again with it. A package protected in a way this
    // program cannot decrypt (a newer cipher, keys for public-key recipients) says why.
    PasswordOutcome password = PasswordOutcome::NotAsked;
    int passwordsRefused = 0; // passwords the checksums refused before the last one given
    int protectedPartsDecrypted = 0;
    // Damaged parts the password would have repaired, not decrypted: the file's budget of key
    // derivations ran out, or the repair was stopped.
    int protectedPartsNotDecrypted = 0;
    DecryptionCut decryptionCut = DecryptionCut::None;
    QString protectionUnsupported;
    // Which kind of package the file is: OpenDocument parts are restored in an OpenDocument package
    // only; any other keeps exactly the entries recovered.
    PackageFamily family = PackageFamily::OpenDocument;
    // An Office Open XML package's content types and root relationships, rebuilt from its parts.
    bool contentTypesRebuilt = false;
    // What was made consistent with the parts written: relationships to lost parts and the lists that
    // name them taken out, content types given.
    OfficeOpenXmlFixes officeOpenXmlFixes;
    bool rootRelationshipsRebuilt = false;
    // A lost workbook or presentation part written anew over the sheets or slides that survived.
    OfficeOpenXmlStandIns officeOpenXmlStandIns;
    TypeDecision documentType; // what the package is, and the evidence
};

} // namespace recovery
