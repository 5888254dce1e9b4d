/*
 * Cuts out of an XML part the references to relationships that have been removed, so that no
 * handled reference names an id that is gone. The text is parsed into elements, and each attribute
 * holding a removed id leads to at most one edit: the attribute alone for a picture link,
 * otherwise the nearest enclosing element that may go whole. Edits lying inside others are then
 * discarded and the rest applied together, because their offsets all refer to the original text.
 */
#include "document/RemovedRelationshipReferences.h"

#include "document/XmlElements.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace document {

namespace {
    bool IsOneOf(const QByteArray& ns, std::initializer_list<const char*> set)
    {
        return std::any_of(set.begin(), set.end(), [&ns](const char* s) { return ns == s; });
    }

    bool IsRelationshipNs(const QByteArray& ns)
    {
        // The first name is the transitional form of the standard, the second the strict one; a
        // document may use either.
        return IsOneOf(ns,
            { "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                "http://purl.oclc.org/ooxml/officeDocument/relationships" });
    }

    enum class Family { Word, Presentation, Spreadsheet, Drawing, SpreadsheetDrawing, Vml, Other };

    // Goes by namespace and not by prefix, since a document may bind any prefix to these names.
    Family FamilyOf(const QByteArray& ns)
    {
        if (IsOneOf(ns,
                { "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                    "http://purl.oclc.org/ooxml/wordprocessingml/main" }))
            return Family::Word;
        if (IsOneOf(ns,
                { "http://schemas.openxmlformats.org/presentationml/2006/main",
                    "http://purl.oclc.org/ooxml/presentationml/main" }))
            return Family::Presentation;
        if (IsOneOf(ns,
                { "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                    "http://purl.oclc.org/ooxml/spreadsheetml/main" }))
            return Family::Spreadsheet;
        if (IsOneOf(ns,
                { "http://schemas.openxmlformats.org/drawingml/2006/main",
                    "http://purl.oclc.org/ooxml/drawingml/main" }))
            return Family::Drawing;
        if (IsOneOf(ns,
                { "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
                    "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing" }))
            return Family::SpreadsheetDrawing;
        if (ns == "urn:schemas-microsoft-com:vml")
            return Family::Vml;
        return Family::Other;
    }

    // A picture's link, which may go while the picture's frame stays.
    bool IsPictureLink(const XmlElement& e)
    {
        return (FamilyOf(e.ns) == Family::Drawing && e.local == "blip")
            || (FamilyOf(e.ns) == Family::Vml && e.local == "imagedata");
    }

    // An element that may go whole with what it holds.
    bool IsRemovableWhole(const XmlElement& e, bool referencing)
    {
        // With `referencing` true, the element itself carries the removed id. Header references
        // and the spreadsheet entries need that; drawings, frames and anchors may also go because
        // of something inside them.
        switch (FamilyOf(e.ns)) {
        case Family::Word:
            return (referencing && (e.local == "headerReference" || e.local == "footerReference"))
                || e.local == "drawing" || e.local == "pict" || e.local == "object";
        case Family::Presentation:
            return e.local == "graphicFrame" || e.local == "pic";
        case Family::Spreadsheet:
            return referencing
                && (e.local == "drawing" || e.local == "legacyDrawing" || e.local == "legacyDrawingHF"
                    || e.local == "picture");
        case Family::SpreadsheetDrawing:
            return e.local == "twoCellAnchor" || e.local == "oneCellAnchor" || e.local == "absoluteAnchor";
        // Drawing and VML elements end here too, so the search passes through them to the frame or
        // anchor around them.
        default:
            return false;
        }
    }

    // An attribute taken out with the blanks before it.
    XmlEdit AttributeRemoval(const QByteArray& text, const XmlAttribute& a)
    {
        // In <a r:id="x"/> the value begins at 9, so the quote is at 8 and stepping over "=" gives
        // 7. Taking off the four characters of the name gives 3, and the blank before it 2. The
        // edit runs from 2 to 11, past the closing quote, and leaves <a/>.
        qsizetype nameEnd = a.valueBegin - 1; // the opening quote
        while (nameEnd > 0
            && (text[nameEnd - 1] == '=' || text[nameEnd - 1] == ' ' || text[nameEnd - 1] == '\t'
                || text[nameEnd - 1] == '\r' || text[nameEnd - 1] == '\n'))
            --nameEnd;
        qsizetype from = nameEnd - a.qname.size();
        while (from > 0
            && (text[from - 1] == ' ' || text[from - 1] == '\t' || text[from - 1] == '\r' || text[from - 1] == '\n'))
            --from;
        return { from, a.valueEnd + 1, {} };
    }
}

WithoutRemovedReferences DropRemovedReferences(const QByteArray& text, const QSet<QByteArray>& removedIds)
{
    WithoutRemovedReferences result { text, 0 };
    if (removedIds.isEmpty())
        return result;
    const std::optional<std::vector<XmlElement>> elements = ParseXmlElements(text);
    // Text that does not parse is returned as it came, with a count of 0.
    if (!elements)
        return result;
    std::vector<XmlEdit> edits;
    for (const XmlElement& e : *elements) {
        for (const XmlAttribute& a : e.attributes) {
            // The namespace test keeps an ordinary attribute whose value happens to equal a
            // removed id from being taken for a reference.
            if (!IsRelationshipNs(a.ns) || !removedIds.contains(a.value))
                continue;
            // Must come before the search outwards, which would otherwise take the whole drawing
            // or picture frame.
            if (IsPictureLink(e)) {
                edits.push_back(AttributeRemoval(text, a));
                continue;
            }
            // The nearest element around the reference that may go whole.
            for (const XmlElement* at = &e; at; at = at->parent < 0 ? nullptr : &(*elements)[std::size_t(at->parent)]) {
                // Only the first step of the walk is the referencing element; every later one is
                // an ancestor. If none qualifies up to the root, no edit is made.
                if (IsRemovableWhole(*at, at == &e)) {
                    edits.push_back(RemovalOf(text, *at));
                    break;
                }
            }
        }
    }
    // An edit inside another one (two references in one drawing, a link inside a removed frame)
    // is done by the outer one.
    std::sort(edits.begin(), edits.end(),
        [](const XmlEdit& a, const XmlEdit& b) { return a.begin != b.begin ? a.begin < b.begin : a.end > b.end; });
    std::vector<XmlEdit> outer;
    // The sort puts an outer range before those inside it, so comparing with the last one kept is
    // enough. Of 10-50, 20-30 and 50-60, the first and last stay; a second copy of 10-50 is
    // dropped as well.
    for (XmlEdit& edit : edits)
        if (outer.empty() || edit.begin >= outer.back().end)
            outer.push_back(std::move(edit));
    if (outer.empty())
        return result;
    // Counts the cuts made, not the references: two removed ids in one drawing count as 1.
    result.removed = int(outer.size());
    result.text = AppliedEdits(text, std::move(outer));
    return result;
}

} // namespace document
