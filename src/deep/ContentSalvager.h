#pragma once

#include "deep/DocumentType.h"

#include <QByteArray>

#include <optional>
#include <vector>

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

// How many bytes from the start of damaged XML an XML reader takes before its first fault (bad
// UTF-8, a control character, a `<` that starts no valid markup, a mismatched end tag); the whole
// length when it only ends too early.
qsizetype ReadableXmlLength(const QByteArray& bytes);

// Where an XML reader meets the first fault in damaged XML (as above), at or just behind the
// first byte that is wrong; the whole length when there is none.
qsizetype XmlFaultOffset(const QByteArray& bytes);

// Where a damaged XML prefix is cut back to: its last complete piece of markup or text, and the
// elements still open there, outermost first (with `dropAnnotation` an annotation open there is
// cut away whole, with what it holds).
struct XmlCut {
    qsizetype kept = 0;
    std::vector<QByteArray> open;
};
XmlCut CutXml(const QByteArray& damaged, bool dropAnnotation = false);

// `prefix` up to the cut, with its open elements closed innermost first down to the first
// `keepOpen` of them.
QByteArray CloseXml(const QByteArray& prefix, const XmlCut& cut, std::size_t keepOpen = 0);

// Where the tag that starts at `from` ends (its `>`, quoted attribute values skipped); -1 when
// it is cut.
qsizetype XmlTagEnd(const QByteArray& text, qsizetype from);
// The name that starts at `from` (behind `<` or `</`).
QByteArray XmlTagName(const QByteArray& text, qsizetype from);

// The name without its namespace prefix.
QByteArray LocalXmlName(const QByteArray& qualified);

// True when `xml` parses as a well-formed XML document.
bool IsWellFormedXml(const QByteArray& xml);

} // namespace recovery
