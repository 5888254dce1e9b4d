/*
 * Reads an XML part into a flat list of elements that remember their byte offsets, so that a
 * caller can cut or change pieces and leave every other byte as it was. ParseXmlElements makes the
 * list in document order, with parents given as indexes and namespaces resolved. RemovalOf turns
 * an element into an edit, and AppliedEdits carries out a set of edits on the text. The offsets
 * hold only for the text that was parsed, so after applying edits the list has to be made anew.
 */
#include "document/XmlElements.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace document {

namespace {
    const QByteArray kXmlNs = "http://www.w3.org/XML/1998/namespace";

    bool IsBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // Gives an attribute's value with its references replaced. A missing semicolon, an unknown
    // entity name or a bad character number gives no value, which makes the whole parse fail.
    std::optional<QByteArray> Unescaped(QByteArrayView raw)
    {
        QByteArray out;
        out.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const qsizetype semicolon = raw.indexOf(';', i);
            if (semicolon < 0)
                return std::nullopt;
            const QByteArrayView name = raw.sliced(i + 1, semicolon - i - 1);
            // Puts i on the semicolon, and the loop's own step then moves past it.
            i = semicolon;
            if (name == "amp")
                out += '&';
            else if (name == "lt")
                out += '<';
            else if (name == "gt")
                out += '>';
            else if (name == "quot")
                out += '"';
            else if (name == "apos")
                out += '\'';
            else if (name.startsWith('#')) {
                bool ok = false;
                // Both number forms lead to the same character: #x41 is read as hexadecimal 41 and
                // #65 as decimal 65, each giving "A".
                const uint code = name.startsWith("#x") ? name.sliced(2).toUInt(&ok, 16) : name.sliced(1).toUInt(&ok);
                if (!ok || code == 0 || code > 0x10FFFF)
                    return std::nullopt;
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1).toUtf8();
            } else {
                return std::nullopt;
            }
        }
        return out;
    }
}

// Goes from one "<" to the next with a stack of open elements, and gives nothing as soon as the
// text breaks a rule it checks, so a caller gets a complete list or none. Text between tags is not
// examined.
std::optional<std::vector<XmlElement>> ParseXmlElements(const QByteArray& text)
{
    std::vector<XmlElement> elements;
    std::vector<int> open;
    std::vector<std::size_t> marks; // where each open element's namespace declarations begin
    std::vector<std::pair<QByteArray, QByteArray>> bindings { { "xml", kXmlNs } };
    const auto lookup = [&](const QByteArray& prefix) -> std::optional<QByteArray> {
        // Searched from the back so that the innermost declaration of a prefix wins. An undeclared
        // empty prefix means no namespace, while any other undeclared prefix ends the parse.
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
            if (it->first == prefix)
                return it->second;
        return prefix.isEmpty() ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    };
    const auto split = [](const QByteArray& qname, QByteArray& prefix, QByteArray& local) {
        const qsizetype colon = qname.indexOf(':');
        prefix = colon < 0 ? QByteArray() : qname.left(colon);
        local = colon < 0 ? qname : qname.mid(colon + 1);
    };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while ((i = text.indexOf('<', i)) >= 0) {
        const QByteArrayView rest = QByteArrayView(text).sliced(i);
        const auto skipPast = [&](const char* close, qsizetype from) {
            const qsizetype at = text.indexOf(close, from);
            return at < 0 ? -1 : at + qsizetype(qstrlen(close));
        };
        // Comments, CDATA sections and processing instructions are jumped over whole, since a "<"
        // inside them starts no element. The first two must be tested before the general "<!"
        // case, which refuses the text, as with a document type declaration. An unclosed one
        // leaves i at -1, caught at the end of the loop.
        if (rest.startsWith("<!--")) {
            i = skipPast("-->", i + 4);
        } else if (rest.startsWith("<![CDATA[")) {
            i = skipPast("]]>", i + 9);
        } else if (rest.startsWith("<?")) {
            i = skipPast("?>", i + 2);
        } else if (rest.startsWith("<!")) {
            return std::nullopt;
        } else if (rest.startsWith("</")) {
            const qsizetype close = text.indexOf('>', i);
            if (close < 0 || open.empty())
                return std::nullopt;
            XmlElement& e = elements[std::size_t(open.back())];
            // Blanks before the closing ">" are allowed, but the name must be that of the
            // innermost open element, prefix included.
            if (text.mid(i + 2, close - i - 2).trimmed() != e.qname)
                return std::nullopt;
            e.end = close + 1;
            // Cuts the stack back to its size before this element, so its declarations no longer
            // reach the siblings that follow.
            bindings.resize(marks.back());
            marks.pop_back();
            open.pop_back();
            i = close + 1;
        } else {
            XmlElement e;
            e.begin = i;
            // An index and not a pointer, because the vector may move its elements as it grows.
            e.parent = open.empty() ? -1 : open.back();
            qsizetype p = i + 1;
            while (p < n && !IsBlank(text[p]) && text[p] != '/' && text[p] != '>')
                ++p;
            e.qname = text.mid(i + 1, p - i - 1);
            if (e.qname.isEmpty())
                return std::nullopt;
            // Attributes are read one by one instead of searching for the next ">", which may also
            // stand inside a quoted value.
            for (;;) {
                while (p < n && IsBlank(text[p]))
                    ++p;
                if (p >= n)
                    return std::nullopt;
                if (text[p] == '>') {
                    ++p;
                    break;
                }
                if (text[p] == '/') {
                    if (p + 1 >= n || text[p + 1] != '>')
                        return std::nullopt;
                    e.empty = true;
                    p += 2;
                    break;
                }
                const qsizetype nameBegin = p;
                while (p < n && !IsBlank(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != '/')
                    ++p;
                XmlAttribute a;
                a.qname = text.mid(nameBegin, p - nameBegin);
                while (p < n && IsBlank(text[p]))
                    ++p;
                if (a.qname.isEmpty() || p >= n || text[p] != '=')
                    return std::nullopt;
                ++p;
                while (p < n && IsBlank(text[p]))
                    ++p;
                if (p >= n || (text[p] != '"' && text[p] != '\''))
                    return std::nullopt;
                // The range leaves out the quotes, so an edit over it replaces the value alone. It
                // covers the raw, still escaped bytes, whereas a.value holds the unescaped ones:
                // the two can differ in length.
                a.valueBegin = p + 1;
                a.valueEnd = text.indexOf(text[p], a.valueBegin);
                if (a.valueEnd < 0)
                    return std::nullopt;
                std::optional<QByteArray> value
                    = Unescaped(QByteArrayView(text).sliced(a.valueBegin, a.valueEnd - a.valueBegin));
                if (!value)
                    return std::nullopt;
                a.value = std::move(*value);
                p = a.valueEnd + 1;
                e.attributes.push_back(std::move(a));
            }
            e.startEnd = p;
            // The mark is taken before the element's own declarations are added, and names are
            // resolved only after all of them are in: a declaration applies to the very element
            // that carries it and to attributes written before it.
            marks.push_back(bindings.size());
            for (const XmlAttribute& a : e.attributes) {
                if (a.qname == "xmlns")
                    bindings.emplace_back(QByteArray(), a.value);
                else if (a.qname.startsWith("xmlns:"))
                    bindings.emplace_back(a.qname.mid(6), a.value);
            }
            split(e.qname, e.prefix, e.local);
            const std::optional<QByteArray> ns = lookup(e.prefix);
            if (!ns)
                return std::nullopt;
            e.ns = *ns;
            for (XmlAttribute& a : e.attributes) {
                QByteArray prefix;
                split(a.qname, prefix, a.local);
                if (prefix.isEmpty() || prefix == "xmlns")
                    continue; // an unprefixed attribute is in no namespace
                const std::optional<QByteArray> attributeNs = lookup(prefix);
                if (!attributeNs)
                    return std::nullopt;
                a.ns = *attributeNs;
            }
            // No end tag will come for an empty element, so its end is set and its declarations
            // are dropped here, and it is not put on the open stack.
            if (e.empty) {
                e.end = p;
                bindings.resize(marks.back());
                marks.pop_back();
            } else {
                // The index the element gets from the push_back below; the two lines must keep
                // this order.
                open.push_back(int(elements.size()));
            }
            elements.push_back(std::move(e));
            i = p;
        }
        if (i < 0)
            return std::nullopt;
    }
    // An element left open means the text was cut, and a text without elements is no XML part;
    // both give nothing.
    if (!open.empty() || elements.empty())
        return std::nullopt;
    return elements;
}

// Edits are given in offsets of the unchanged text and must not overlap. Those with the same begin
// are applied in the order given, so of two insertions at one place the later one ends up in
// front.
QByteArray AppliedEdits(QByteArray text, std::vector<XmlEdit> edits)
{
    // From the back, so that the offsets of the edits still to come stay valid.
    std::stable_sort(edits.begin(), edits.end(), [](const XmlEdit& a, const XmlEdit& b) { return a.begin > b.begin; });
    for (const XmlEdit& edit : edits)
        text.replace(edit.begin, edit.end - edit.begin, edit.text);
    return text;
}

XmlEdit RemovalOf(const QByteArray& text, const XmlElement& e)
{
    // Takes the blanks before the element along, so that no empty line stays behind. With a tag
    // ending at offset 7, a line break and two spaces, and the element at 10, the cut starts at 7.
    // Blanks after the element stay.
    qsizetype from = e.begin;
    while (from > 0 && IsBlank(text[from - 1]))
        --from;
    if (from > 0 && text[from - 1] != '>')
        from = e.begin; // text before it, not indentation: kept
    return { from, e.end, {} };
}

} // namespace document
