/*
 * Makes the content.xml that stands in for a lost or unusable one. Kinds other than a formula get
 * a bare document built around one empty body element, and a formula gets the ready-made template.
 */
#include "document/EmptyContent.h"

#include "recovery/ContentTemplate.h"

namespace recovery {

namespace {
    // officeClass goes into the element's name unescaped, so it must be a plain XML name: "text"
    // gives an office:body that holds just <office:text/>.
    QByteArray EmptyOfficeDocument(const char* officeClass)
    {
        // No office:version: the office suite refuses a part whose version differs from the
        // manifest's, and a part without one is never checked against it.
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"><office:body><office:")
            + officeClass + "/></office:body></office:document-content>";
    }
}

QByteArray EmptyContentXml(DocumentKind kind)
{
    switch (kind) {
    case DocumentKind::Formula:
        break;
    case DocumentKind::Text:
        return EmptyOfficeDocument("text");
    case DocumentKind::Spreadsheet:
        return EmptyOfficeDocument("spreadsheet");
    case DocumentKind::Presentation:
        return EmptyOfficeDocument("presentation");
    case DocumentKind::Drawing:
        return EmptyOfficeDocument("drawing");
    case DocumentKind::Chart:
        return EmptyOfficeDocument("chart");
    case DocumentKind::Database:
        return EmptyOfficeDocument("database");
    case DocumentKind::Image:
        return EmptyOfficeDocument("image");
    // Both kinds keep their content in a text body, so they share the text element.
    case DocumentKind::MasterDocument:
    case DocumentKind::WebPage:
        return EmptyOfficeDocument("text");
    }
    // Reached by the formula case, which breaks out of the switch, and by a value that matches no
    // case.
    return ContentTemplate().toByteArray();
}

} // namespace recovery
