/*
 * Recognizes an OpenDocument document kept in a single XML file and brings it to a form that
 * parses. Repair settles the type from the bytes as found, then checks them: a document that
 * parses is returned unchanged with empty findings, and one that does not is mended and its
 * findings filled in. Is and the type fallback in Repair rest on the same suffix table, so a row
 * added there reaches both.
 */
#include "document/FlatDocument.h"

#include "document/XmlCheck.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace document {

namespace {
    // The flat document's suffix for each kind the office suite writes flat.
    struct FlatSuffix {
        const char* suffix;
        recovery::DocumentKind kind;
    };
    constexpr FlatSuffix kFlatSuffixes[] = { { "fodt", recovery::DocumentKind::Text },
        { "fods", recovery::DocumentKind::Spreadsheet }, { "fodp", recovery::DocumentKind::Presentation },
        { "fodg", recovery::DocumentKind::Drawing }, { "fodf", recovery::DocumentKind::Formula } };

    // The root's office:mimetype, read from the start of the document as bytes: the document may
    // well not parse.
    QByteArray DeclaredMediaType(QByteArrayView head)
    {
        static const QRegularExpression kMimetype(
            QStringLiteral("office:mimetype\\s*=\\s*[\"']([^\"'<>]{1,100})[\"']"));
        // Latin-1 gives one character for each byte, so damaged UTF-8 can't make the decoding
        // fail. Only the first 8192 bytes are searched.
        const QRegularExpressionMatch m
            = kMimetype.match(QString::fromLatin1(head.first(std::min<qsizetype>(head.size(), 8192))));
        return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
    }
}

QStringList FlatDocument::Suffixes()
{
    QStringList suffixes;
    for (const FlatSuffix& s : kFlatSuffixes)
        suffixes << QString::fromLatin1(s.suffix);
    return suffixes;
}

bool FlatDocument::Is(const QString& fileName, QByteArrayView head)
{
    // A matching suffix is enough by itself, whatever the content, so a file with a damaged start
    // is still accepted.
    if (Suffixes().contains(QFileInfo(fileName).suffix(), Qt::CaseInsensitive))
        return true;
    const QByteArrayView start = head.first(std::min<qsizetype>(head.size(), 4096));
    // A byte order mark is three bytes long and may stand before the white space skipped next.
    qsizetype at = start.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < start.size() && (start[at] == ' ' || start[at] == '\t' || start[at] == '\r' || start[at] == '\n'))
        ++at;
    // The space behind the name keeps out longer root names such as office:document-content, which
    // belongs to a part of a package. An empty head ends here as false.
    return start.sliced(at).startsWith("<") && start.indexOf("<office:document ") >= 0;
}

std::optional<FlatDocument> FlatDocument::Repair(const QByteArray& found, const QString& fileName)
{
    FlatDocument document;
    // The declaration wins over the suffix: a .fods file that declares a text document becomes a
    // text. When neither tells, m_type keeps its default.
    if (const auto declared = recovery::DocumentType::FromMediaType(DeclaredMediaType(found)))
        document.m_type = *declared;
    else
        for (const FlatSuffix& s : kFlatSuffixes)
            if (QFileInfo(fileName).suffix().compare(QLatin1String(s.suffix), Qt::CaseInsensitive) == 0)
                document.m_type = recovery::DocumentType(s.kind, false);
    const XmlCheckResult check = CheckXml(found);
    if (check.parses) {
        document.m_xml = found;
        return document;
    }
    std::optional<MendedXml> mended = MendUntilItParses(found, false);
    if (!mended)
        return std::nullopt;
    document.m_xml = std::move(mended->xml);
    PartFindings& findings = document.m_findings;
    // Mended() reads this name, so it is set only here, after the return for a document that
    // parsed.
    findings.part = fileName;
    findings.found = check;
    findings.outcome = PartOutcome::Mended;
    findings.mends = std::move(mended->mends);
    findings.mendCount = mended->mendCount;
    if (!findings.mends.empty()) {
        // The first mend is given the place where the parser stopped in the document as found. The
        // list may be empty, and front() needs an element.
        findings.mends.front().line = check.error.line;
        findings.mends.front().column = check.error.column;
    }
    return document;
}

} // namespace document
