#pragma once

#include "deep/DocumentType.h"
#include "deep/deflate/DeflateResumer.h"

#include <QByteArray>

#include <optional>

namespace recovery {

struct SplicedXml {
    QByteArray xml;
    qsizetype tailBytes = 0; // bytes of the resumed tail it holds
};

// Joins the decoded prefix of a damaged XML part and the tail decoded behind the damage into one
// well-formed document. Outside formulas, the prefix cut back to its last well-formed point and the
// tail element by element behind it, across the tail's unknown bytes: a paragraph that lost a byte
// goes whole, an end tag whose element began in what was lost is dropped, what is still open at
// the end is closed. Else (and in a formula) its extra open elements closed, then the tail from a
// tag after its last unknown byte, where the tail holds only end tags of the elements still open in
// the prefix. Unknown bytes never reach the result. In a formula an
// annotation never goes in cut; when no splice fits, a complete annotation in the tail is put into
// the prefix's `semantics`. Nothing when neither works.
std::optional<SplicedXml> SpliceXml(const ResumedStream& stream, bool formula = false);

// Whether the known bytes of a resumed tail can be XML text: valid UTF-8 between unknown bytes, no
// control character but tab, line feed and carriage return (bytes decoded with the wrong codes
// are neither).
bool IsPlausibleXmlTail(const QByteArray& tail, const QByteArray& known);

// Decodes a deflated XML part past its damage: where the decoded XML turns bad locates damage that
// decodes to valid symbols, and a tail must be plausible XML text.
ResumedStream ResumeXml(
    const QByteArray& compressed, quint64 size, const std::optional<ResumeLimits>& limits = std::nullopt);

// content.xml of a package of `kind`: the splice when it holds content of that kind (a formula's
// complete annotation counts), else the prefix alone salvaged (see SalvageContentXml).
std::optional<SplicedXml> SpliceContentXml(const ResumedStream& stream, DocumentKind kind);

} // namespace recovery
