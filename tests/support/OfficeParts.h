/*
 * Builds the XML parts of an office document as byte strings by plain concatenation, with no XML
 * writer and no escaping. OfficeContent puts what OfficeBody returns inside a document-content
 * root, and OfficeStyles puts kind-specific styles inside a document-styles root. Both draw on the
 * shared XML head and namespace list, while OfficeManifest declares its own prefix. The functions
 * keep no state, so the same arguments give the same bytes, and packing the parts into a package
 * is left to the caller.
 */
#pragma once

#include "deep/DocumentType.h"

#include <QByteArray>

// The XML parts of small office documents of each class, shaped the way the office suite writes
// them (namespaces declared on the root, the class inside office:body), for fixtures.
namespace testsupport {

// Has to be the very first bytes of a part, since XML allows the declaration nowhere else.
inline const QByteArray kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Holds the prefixes that the office fragments below use; a fragment with a new prefix needs its
// declaration added here, or a namespace-aware parser rejects the part. There is no space at
// either end, so the text around it supplies both.
inline const QByteArray kOfficeNamespaces
    = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
      "xmlns:math=\"http://www.w3.org/1998/Math/MathML\"";

// The office class element inside office:body, and what a document of that class holds.
inline QByteArray OfficeBody(recovery::DocumentKind kind, int items = 30)
{
    // Stays empty when `items` is zero or negative; the class element is still returned around it.
    QByteArray body;
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Neither switch has a default label, so a compiler that checks switches over enums can
        // point out a kind added later.
        switch (kind) {
        case recovery::DocumentKind::Text:
        case recovery::DocumentKind::MasterDocument:
        case recovery::DocumentKind::WebPage:
        case recovery::DocumentKind::Chart:
        case recovery::DocumentKind::Image:
            body += "<text:p text:style-name=\"P1\">Paragraph " + n + " of the text.</text:p>";
            break;
        case recovery::DocumentKind::Database:
            break;
        case recovery::DocumentKind::Spreadsheet:
            // The number is written twice, as the typed value and as the shown text, and the two
            // have to agree: item 7 gives office:value="7" and a paragraph "7".
            body += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" + n + "\"><text:p>"
                + n + "</text:p></table:table-cell></table:table-row>";
            break;
        case recovery::DocumentKind::Presentation:
        case recovery::DocumentKind::Drawing:
            // Page name and shape text carry the same number, so a shape found later can be
            // matched to its page.
            body += "<draw:page draw:name=\"page" + n + "\"><draw:frame svg:x=\"1cm\"><draw:text-box><text:p>Shape " + n
                + "</text:p></draw:text-box></draw:frame></draw:page>";
            break;
        case recovery::DocumentKind::Formula:
            break;
        }
    }
    switch (kind) {
    case recovery::DocumentKind::Text:
    case recovery::DocumentKind::MasterDocument:
    case recovery::DocumentKind::WebPage:
        return "<office:text>" + body + "</office:text>";
    case recovery::DocumentKind::Chart:
        return "<office:chart>" + body + "</office:chart>";
    case recovery::DocumentKind::Image:
        return "<office:image>" + body + "</office:image>";
    case recovery::DocumentKind::Database:
        return "<office:database/>";
    case recovery::DocumentKind::Spreadsheet:
        // Rows are valid only inside a table, so all of them go into one sheet.
        return "<office:spreadsheet><table:table table:name=\"Sheet1\">" + body + "</table:table></office:spreadsheet>";
    case recovery::DocumentKind::Presentation:
        return "<office:presentation>" + body + "</office:presentation>";
    case recovery::DocumentKind::Drawing:
        return "<office:drawing>" + body + "</office:drawing>";
    case recovery::DocumentKind::Formula:
        break;
    }
    // Reached for a formula, which has no element inside office:body.
    return {};
}

// content.xml of a document of `kind` (a formula's is MathML).
inline QByteArray OfficeContent(recovery::DocumentKind kind, int items = 30)
{
    // Returns before the office root is built, so the math prefix is declared on this root and
    // `items` has no effect. The 300 blanks add length but no content.
    if (kind == recovery::DocumentKind::Formula)
        return kXmlHead + "<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\"><math:mi>x</math:mi>"
            + QByteArray(300, ' ') + "</math:math>";
    // Style P1, defined here, is the one the paragraphs in OfficeBody refer to; rename it in both
    // places.
    return kXmlHead + "<office:document-content " + kOfficeNamespaces
        + " office:version=\"1.3\"><office:automatic-styles><style:style style:name=\"P1\" "
          "style:family=\"paragraph\"/></office:automatic-styles><office:body>"
        + OfficeBody(kind, items) + "</office:body></office:document-content>";
}

// styles.xml with what only the application of `kind` writes there (a formula has none).
inline QByteArray OfficeStyles(recovery::DocumentKind kind)
{
    // Kinds that leave this empty still get a whole styles document, with just the shared graphic
    // default style in it.
    QByteArray own;
    switch (kind) {
    case recovery::DocumentKind::Text:
    case recovery::DocumentKind::MasterDocument:
    case recovery::DocumentKind::WebPage:
        own = "<text:outline-style style:name=\"Outline\"/><text:linenumbering-configuration/>";
        break;
    case recovery::DocumentKind::Chart:
    case recovery::DocumentKind::Image:
    case recovery::DocumentKind::Database:
        break;
    case recovery::DocumentKind::Spreadsheet:
        own = "<style:default-style style:family=\"table-cell\"/>";
        break;
    case recovery::DocumentKind::Presentation:
        // The page layout with its title placeholder is what sets this apart from a drawing, which
        // has a layer set too.
        own = "<style:presentation-page-layout style:name=\"AL1T0\"><presentation:placeholder "
              "presentation:object=\"title\"/></style:presentation-page-layout><draw:layer-set/>";
        break;
    case recovery::DocumentKind::Drawing:
        own = "<draw:layer-set><draw:layer draw:name=\"layout\"/></draw:layer-set>";
        break;
    case recovery::DocumentKind::Formula:
        break;
    }
    return kXmlHead + "<office:document-styles " + kOfficeNamespaces
        + " office:version=\"1.3\"><office:styles><style:default-style style:family=\"graphic\"/>" + own
        + "</office:styles></office:document-styles>";
}

// A manifest whose root entry carries `mediaType`.
inline QByteArray OfficeManifest(const QByteArray& mediaType)
{
    // `mediaType` goes into the attribute as it is, so it must already be valid attribute text.
    // The list is fixed to styles.xml and content.xml, whatever the package holds besides.
    return kXmlHead
        + "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
          "manifest:version=\"1.3\">\n <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
          "manifest:media-type=\""
        + mediaType
        + "\"/>\n <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"
          " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
          "</manifest:manifest>";
}

} // namespace testsupport
