#pragma once

#include "deep/DocumentType.h"
#include "document/XmlCheck.h"
#include "document/XmlMend.h"
#include "document/XmlMender.h"

#include <QString>

#include <optional>
#include <vector>

namespace recovery {
class ExtractionTarget;
}

namespace document {

// What became of one XML part that did not parse as it was found.
enum class PartOutcome {
    Mended, // it parses now; its mends say what was done (a mend that loses content says so)
    ReplacedByEmpty, // content.xml beyond mending: the empty document of the package's type stands in
    LeftOut, // another part beyond mending: taken out of the package
    DoesNotParse, // left as it is (the plain repair writes parts as found)
    TooLarge, // larger than kMaxCheckedXml: neither parsed nor mended
};

// One XML part that needed more than reading: where the parser first stopped in it (the position
// the office suites report for it), and what was done.
struct PartFindings {
    QString part; // relative to the package's root, "/" separators
    XmlCheckResult found;
    PartOutcome outcome = PartOutcome::DoesNotParse;
    std::vector<XmlMend> mends; // the first one at the parser's position
    qint64 mendCount = 0;
    bool LostContent() const;
};

// Every XML part of a package after its repair: those that parsed as they were, and the findings
// of those that did not.
struct XmlPartsReport {
    int parsed = 0; // parts that parsed as found (or were never broken)
    std::vector<PartFindings> parts; // in the order of their names
    int writeError = 0; // a mended part could not be written back (system error); nothing after it is
    bool AllParse() const;
};

constexpr qint64 kMaxCheckedXml = 64ll * 1024 * 1024;

// Parses every XML part in `target` (names ending in .xml or .rels; parts the manifest declares
// encrypted are ciphertext, and empty ones hold no document: both are skipped) and reports those that do not parse,
// unchanged. The plain repair's check. Repair job thread.
XmlPartsReport CheckXmlParts(const recovery::ExtractionTarget& target);

// The same, and every part that does not parse is mended (XmlMender), checked again and written
// back; a part beyond mending is cut back before its first fault that cannot be mended, and where
// nothing is left, content.xml gets the empty document of `kind`, a word processing text the empty
// one, and any other part is left out.
XmlPartsReport MendXmlParts(recovery::ExtractionTarget& target, recovery::DocumentKind kind);

// Mends one part (XmlMender) and checks the result; where the mended part still does not parse, it
// is cut back before the fault the parser then meets, and checked again. Nothing when no document
// is left. `formulaContent`: a formula's content.xml, whose cut annotation goes whole.
std::optional<MendedXml> MendUntilItParses(const QByteArray& found, bool formulaContent);

} // namespace document
