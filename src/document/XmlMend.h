#pragma once

#include <QtGlobal>

namespace document {

// One kind of fault in an XML part, each with its one mend.
enum class XmlFault {
    ForbiddenCharacter, // a control character or a non-character: removed (a reference to one too)
    UnescapedAmpersand, // an `&` that starts no reference: written as `&amp;`
    UnescapedLessThan, // a `<` in text or a value that starts no markup: written as `&lt;`
    DuplicateAttribute, // an attribute given twice in one tag: the second copy dropped
    LegacyEncoding, // a byte that is no UTF-8: read as Windows-1252, written as UTF-8
    MismatchedEndTag, // an end tag for an element further out: the elements inside it closed and opened again
    StrayEndTag, // an end tag for no open element: dropped
    UndefinedEntity, // a reference to an entity XML does not define: its character, or written as text
    UnquotedAttribute, // an attribute value without quotes: quoted
    ExtraContent, // content after the root element's end: left out (content lost)
    Cut, // the part ends inside the document: what was cut closed (what followed is lost)
    CutBack, // a fault with no mend: the part cut back to the last good point before it (the rest is lost)
};

// Whether the mend loses content of the document beyond the offending bytes themselves.
constexpr bool LosesContent(XmlFault fault)
{
    return fault == XmlFault::ExtraContent || fault == XmlFault::Cut || fault == XmlFault::CutBack;
}

// Where a fault was met in the part as it was found (line and column from 1, the column in
// characters), and what it was.
struct XmlMend {
    XmlFault fault = XmlFault::ForbiddenCharacter;
    qint64 line = 0;
    qint64 column = 0;
};

} // namespace document
