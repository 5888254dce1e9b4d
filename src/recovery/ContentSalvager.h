#pragma once

#include "recovery/DocumentType.h"

#include <QByteArray>

#include <optional>

namespace recovery {

// Turns the readable prefix of a cut-off content.xml into a well-formed document: a cut tag,
// attribute, comment or entity at the end is dropped, and the elements still open are closed in
// order. In a formula an annotation that is not complete is dropped whole (the office suite would
// rebuild the formula from a cut annotation and lose more). Nothing when the result would hold no
// content of its `kind` (a formula: no token element with text; another document: no text, shape
// or cell value in its body), so the caller can fall back to the empty document.
std::optional<QByteArray> SalvageContentXml(const QByteArray& prefix, DocumentKind kind = DocumentKind::Formula);

// The same cut for any other XML part (styles, settings, meta data): the readable prefix, closed;
// nothing when not even its root element is left.
std::optional<QByteArray> SalvageXml(const QByteArray& prefix);

// True when `xml` parses as a well-formed XML document.
bool IsWellFormedXml(const QByteArray& xml);

} // namespace recovery
