#pragma once

#include <QByteArray>

#include <optional>

namespace recovery {

// Turns the readable prefix of a cut-off content.xml into a well-formed document: a cut tag,
// attribute, comment or entity at the end is dropped, an annotation that is not complete is
// dropped whole (the office suite would rebuild the formula from a cut annotation and lose more),
// and the elements still open are closed in order. Nothing when the result would hold no formula
// content (no token element with text), so the caller can fall back to the empty template.
std::optional<QByteArray> SalvageContentXml(const QByteArray& prefix);

// True when `xml` parses as a well-formed XML document.
bool IsWellFormedXml(const QByteArray& xml);

} // namespace recovery
