#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace recovery {

// The office class of a package: what its content.xml holds and which application opens it.
enum class DocumentKind {
    Formula,
    Text,
    Spreadsheet,
    Presentation,
    Drawing,
    Chart,
    Database,
    MasterDocument, // a text document that gathers others ("text-master")
    Image,
    WebPage, // the template of a web page ("text-web")
};

// The type of an OpenDocument package: its class and whether it is a template. The default is a
// formula, the package this program was first written for. A plain value; any thread.
class DocumentType {
public:
    constexpr DocumentType() = default;
    constexpr DocumentType(DocumentKind kind, bool isTemplate)
        : m_kind(kind)
        , m_template(isTemplate)
    {
    }

    constexpr DocumentKind Kind() const { return m_kind; }
    constexpr bool IsTemplate() const { return m_template; }

    // The package's media type, as its mimetype entry and the manifest's root entry carry it.
    QByteArray MediaType() const;
    // Words for the log and the report: "formula", "text document", "spreadsheet template", ...
    QString Name() const;
    // The media type's exact match, or nothing for anything else (a cut or garbled one, another
    // package type).
    static std::optional<DocumentType> FromMediaType(QByteArrayView mediaType);
    // The type that the file name's extension names (any case), or nothing.
    static std::optional<DocumentType> FromFileName(const QString& fileName);
    // The file name suffixes (without the dot) of the packages the program takes: every kind's
    // document suffix, then its template suffix, in kind order. The formula template's "otf" is
    // known by FromFileName() but not taken: far more files of that name are OpenType fonts.
    static QStringList TakenSuffixes();

    constexpr bool operator==(const DocumentType&) const = default;

private:
    DocumentKind m_kind = DocumentKind::Formula;
    bool m_template = false;
};

// "formula", "text", "spreadsheet", "presentation", "drawing": the kind alone, for the report.
QString DocumentKindName(DocumentKind kind);

} // namespace recovery
