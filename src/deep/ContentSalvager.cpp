#include "deep/ContentSalvager.h"

#include <QXmlStreamReader>

#include <vector>

namespace recovery {

QByteArray XmlTagName(const QByteArray& text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && !QByteArray(" \t\r\n/>").contains(text[end]))
        ++end;
    return text.mid(from, end - from);
}

qsizetype XmlTagEnd(const QByteArray& text, qsizetype from)
{
    char quote = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return -1;
}

QByteArray LocalXmlName(const QByteArray& qualified)
{
    const qsizetype colon = qualified.lastIndexOf(':');
    return colon >= 0 ? qualified.mid(colon + 1) : qualified;
}

namespace {
    struct OpenElement {
        QByteArray name;
        qsizetype start; // where its start tag begins
    };

    bool HasFormulaContent(const QByteArray& xml)
    {
        QXmlStreamReader reader(xml);
        static const QList<QByteArray> kTokens = { "mi", "mn", "mo", "mtext", "ms" };
        bool inToken = false;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::StartElement)
                inToken = kTokens.contains(reader.name().toUtf8());
            else if (token == QXmlStreamReader::EndElement)
                inToken = false;
            else if (token == QXmlStreamReader::Characters && inToken && !reader.isWhitespace())
                return true;
        }
        return false;
    }

    // Content of an office document: inside office:body, any text, any shape or frame (a page or
    // a paragraph may hold nothing but a picture), or a cell with a value.
    bool HasOfficeContent(const QByteArray& xml)
    {
        static const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
        static const QString kDrawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
        QXmlStreamReader reader(xml);
        int bodyDepth = 0; // elements open inside office:body, counting the body itself
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (bodyDepth > 0) {
                    ++bodyDepth;
                    if (reader.namespaceUri() == kDrawNs && reader.name() != u"page")
                        return true;
                    if (reader.attributes().hasAttribute(kOfficeNs, QStringLiteral("value-type")))
                        return true;
                } else if (reader.namespaceUri() == kOfficeNs && reader.name() == u"body") {
                    bodyDepth = 1;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                if (bodyDepth > 0)
                    --bodyDepth;
            } else if (token == QXmlStreamReader::Characters && bodyDepth > 0 && !reader.isWhitespace()) {
                return true;
            }
        }
        return false;
    }
}

bool IsWellFormedXml(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    bool sawElement = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            sawElement = true;
    }
    return sawElement && !reader.hasError();
}

namespace {
    // The length of the longest prefix that is valid UTF-8 (content.xml always is); damage decodes
    // to stray bytes, and an XML reader refuses a whole buffer that holds any.
    qsizetype ValidUtf8Length(const QByteArray& bytes)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
        const qsizetype n = bytes.size();
        qsizetype i = 0;
        while (i < n) {
            const unsigned char c = p[i];
            int follow = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
            if (follow < 0 || c == 0xC0 || c == 0xC1 || c > 0xF4)
                return i;
            if (i + follow >= n)
                return i; // a character cut by the end
            for (int k = 1; k <= follow; ++k)
                if ((p[i + k] & 0xC0) != 0x80)
                    return i;
            i += follow + 1;
        }
        return n;
    }

    // How many bytes from the start an XML reader takes before it meets an error other than the
    // document's end: damage inside a stream can decode to bytes that are no XML at all.
    qsizetype ReadableLength(const QByteArray& bytes)
    {
        QXmlStreamReader reader(bytes);
        qint64 goodChars = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.hasError())
                break;
            goodChars = reader.characterOffset();
        }
        if (!reader.hasError() || reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return bytes.size();
        // The reader counts characters; the document is UTF-8 up to there.
        return QString::fromUtf8(bytes).left(qsizetype(goodChars)).toUtf8().size();
    }
}

qsizetype ReadableXmlLength(const QByteArray& bytes)
{
    const QByteArray utf8 = bytes.left(ValidUtf8Length(bytes));
    return ReadableLength(utf8);
}

qsizetype XmlFaultOffset(const QByteArray& bytes)
{
    const qsizetype utf8 = ValidUtf8Length(bytes);
    QXmlStreamReader reader(bytes.left(utf8));
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError() || reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        return utf8;
    return QString::fromUtf8(bytes.left(utf8)).left(qsizetype(reader.characterOffset())).toUtf8().size();
}

XmlCut CutXml(const QByteArray& damaged, bool dropAnnotation)
{
    const QByteArray prefix = damaged.left(ReadableXmlLength(damaged));
    XmlCut cut;
    std::vector<OpenElement> open;
    qsizetype& kept = cut.kept; // everything before this is complete markup or text
    qsizetype i = 0;
    bool broken = false;
    while (i < prefix.size() && !broken) {
        if (prefix[i] != '<') {
            // Text up to the next tag; a cut entity reference at the very end is dropped.
            const qsizetype next = prefix.indexOf('<', i);
            const qsizetype end = next < 0 ? prefix.size() : next;
            kept = end;
            if (next < 0) {
                // Only the last run of text can end in a cut reference; the search for its `&` stays
                // inside that run (searching back to the start from every run took quadratic time).
                const qsizetype amp = QByteArrayView(prefix).sliced(i).lastIndexOf('&');
                if (amp >= 0 && prefix.indexOf(';', i + amp) < 0)
                    kept = i + amp;
            }
            i = end;
            continue;
        }
        auto skipTo = [&](const char* terminator) {
            const qsizetype close = prefix.indexOf(terminator, i);
            if (close < 0) {
                broken = true;
                return;
            }
            i = close + qsizetype(qstrlen(terminator));
            kept = i;
        };
        if (prefix.mid(i, 2) == "<?") {
            skipTo("?>");
        } else if (prefix.mid(i, 4) == "<!--") {
            skipTo("-->");
        } else if (prefix.mid(i, 9) == "<![CDATA[") {
            skipTo("]]>");
        } else if (prefix.mid(i, 2) == "<!") {
            const qsizetype end = XmlTagEnd(prefix, i);
            if (end < 0)
                broken = true;
            else
                i = kept = end + 1;
        } else if (prefix.mid(i, 2) == "</") {
            const qsizetype end = XmlTagEnd(prefix, i);
            if (end < 0) {
                broken = true;
                break;
            }
            const QByteArray name = XmlTagName(prefix, i + 2);
            if (open.empty() || open.back().name != name) {
                broken = true; // damage, not a cut: the document ends before it
                break;
            }
            open.pop_back();
            i = kept = end + 1;
        } else {
            const qsizetype end = XmlTagEnd(prefix, i);
            if (end < 0) {
                broken = true;
                break;
            }
            const QByteArray name = XmlTagName(prefix, i + 1);
            if (name.isEmpty()) {
                broken = true;
                break;
            }
            if (prefix[end - 1] != '/')
                open.push_back({ name, i });
            i = kept = end + 1;
        }
    }

    for (std::size_t k = 0; dropAnnotation && k < open.size(); ++k) {
        if (LocalXmlName(open[k].name) == "annotation") {
            kept = open[k].start;
            open.resize(k);
            break;
        }
    }
    for (const OpenElement& e : open)
        cut.open.push_back(e.name);
    return cut;
}

QByteArray CloseXml(const QByteArray& prefix, const XmlCut& cut, std::size_t keepOpen)
{
    QByteArray result = prefix.left(cut.kept);
    for (std::size_t k = cut.open.size(); k > keepOpen; --k)
        result += "</" + cut.open[k - 1] + ">";
    return result;
}

// The readable prefix cut back to its last complete piece of markup or text, with the elements
// still open closed in order; with `dropAnnotation` an annotation open at the cut goes whole.
static QByteArray CloseAtCut(const QByteArray& damaged, bool dropAnnotation)
{
    return CloseXml(damaged, CutXml(damaged, dropAnnotation), 0);
}

std::optional<QByteArray> SalvageContentXml(const QByteArray& damaged, DocumentKind kind)
{
    // A formula's annotation still open at the cut goes whole, with everything inside it.
    const QByteArray result = CloseAtCut(damaged, kind == DocumentKind::Formula);
    if (!IsWellFormedXml(result))
        return std::nullopt;
    if (!(kind == DocumentKind::Formula ? HasFormulaContent(result) : HasOfficeContent(result)))
        return std::nullopt;
    return result;
}

std::optional<QByteArray> SalvageXml(const QByteArray& damaged)
{
    QByteArray result = CloseAtCut(damaged, false);
    if (!IsWellFormedXml(result))
        return std::nullopt;
    return result;
}

} // namespace recovery
