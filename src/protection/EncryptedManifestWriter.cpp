/*
 * Rewrites the encryption details of chosen entries in an OpenDocument manifest, or removes
 * entries, without building an XML tree. Replace() and Drop() collect the wishes by path, and
 * Apply() then scans the bytes tag by tag, notes each change as a byte range of the input and
 * carries the changes out together at the end. Bytes outside those ranges stay as they were,
 * including layout, comments and attribute order. A manifest that breaks off early is still
 * scanned to its end. Apply() leaves the collected wishes alone, so it can run again on another
 * manifest.
 */
#include "protection/EncryptedManifestWriter.h"

#include <algorithm>
#include <vector>

namespace protection {

namespace {

    // The offsets refer to the manifest itself, so an edit can swap a value and leave its quotes
    // in place.
    struct Attribute {
        QByteArray name;
        qsizetype valueStart = 0; // the value's bytes, without quotes
        qsizetype valueEnd = 0;
    };

    struct Tag {
        enum class Kind { Start, End, Other } kind = Kind::Other;
        qsizetype start = 0; // the '<'
        qsizetype end = 0; // one past the '>', or the end of the input for a cut tag
        QByteArray name;
        bool selfClosing = false;
        std::vector<Attribute> attributes;
        qsizetype attributesEnd = 0; // where a new attribute goes: before "/>" or ">"
    };

    // Bytes from `start` up to but not including `end` of the input become `text`. Equal offsets
    // insert, and an empty text deletes.
    struct Edit {
        qsizetype start;
        qsizetype end;
        QByteArray text;
    };

    bool IsSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // A missing terminator counts as found at the end of the input, so that a cut manifest needs
    // no separate error path.
    qsizetype Find(const QByteArray& xml, const char* what, qsizetype from)
    {
        const qsizetype at = xml.indexOf(what, from);
        return at < 0 ? xml.size() : at;
    }

    // The tag that starts at `at` (a '<'). Only what a manifest needs: comments, processing
    // instructions, CDATA and declarations are skipped whole.
    Tag ReadTag(const QByteArray& xml, qsizetype at)
    {
        Tag tag;
        tag.start = at;
        const qsizetype size = xml.size();
        // The clamp is for a cut comment: in 40 bytes without a terminator Find() gives 40, plus 3
        // is 43, and `end` must stay 40. The kind stays Other, so Apply() passes over the whole
        // stretch and takes no '<' inside it for a tag.
        if (xml.mid(at, 4) == "<!--") {
            tag.end = std::min(size, Find(xml, "-->", at + 4) + 3);
            return tag;
        }
        if (xml.mid(at, 9) == "<![CDATA[") {
            tag.end = std::min(size, Find(xml, "]]>", at + 9) + 3);
            return tag;
        }
        if (xml.mid(at, 2) == "<?") {
            tag.end = std::min(size, Find(xml, "?>", at + 2) + 2);
            return tag;
        }
        if (xml.mid(at, 2) == "<!") {
            tag.end = std::min(size, Find(xml, ">", at + 2) + 1);
            return tag;
        }
        qsizetype i = at + 1;
        tag.kind = Tag::Kind::Start;
        if (i < size && xml[i] == '/') {
            tag.kind = Tag::Kind::End;
            ++i;
        }
        const qsizetype nameStart = i;
        while (i < size && !IsSpace(xml[i]) && xml[i] != '>' && xml[i] != '/')
            ++i;
        tag.name = xml.mid(nameStart, i - nameStart);
        // Each round ends the tag or moves `i` forward, so malformed attributes cannot hold the
        // loop.
        while (i < size) {
            while (i < size && IsSpace(xml[i]))
                ++i;
            if (i >= size)
                break;
            if (xml[i] == '>') {
                tag.attributesEnd = i;
                tag.end = i + 1;
                return tag;
            }
            if (xml[i] == '/' && i + 1 < size && xml[i + 1] == '>') {
                tag.attributesEnd = i;
                tag.selfClosing = true;
                tag.end = i + 2;
                return tag;
            }
            Attribute attribute;
            const qsizetype attributeStart = i;
            while (i < size && !IsSpace(xml[i]) && xml[i] != '=' && xml[i] != '>' && xml[i] != '/')
                ++i;
            attribute.name = xml.mid(attributeStart, i - attributeStart);
            while (i < size && IsSpace(xml[i]))
                ++i;
            if (i >= size || xml[i] != '=') {
                if (i == attributeStart)
                    ++i; // a stray character; step over it
                continue;
            }
            ++i;
            while (i < size && IsSpace(xml[i]))
                ++i;
            // A value without quotes is not recorded; the next round reads its text as a name.
            if (i >= size || (xml[i] != '"' && xml[i] != '\''))
                continue;
            const char quote = xml[i++];
            attribute.valueStart = i;
            // Runs to the same kind of quote, so a '>' or the other quote inside a value does not
            // end the tag.
            while (i < size && xml[i] != quote)
                ++i;
            attribute.valueEnd = i;
            // A value cut off by the end of the input is left out, as its real end is unknown.
            if (i < size) {
                ++i;
                tag.attributes.push_back(std::move(attribute));
            }
        }
        // Cut inside the tag.
        tag.attributesEnd = size;
        tag.end = size;
        return tag;
    }

    // Collects UTF-8 bytes and converts them once at the end, so characters of several bytes pass
    // through whole.
    QString DecodeValue(const QByteArray& raw)
    {
        QByteArray out;
        out.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            // Without a further semicolon no entity can be complete, so the rest is taken as it
            // stands.
            const qsizetype semicolon = raw.indexOf(';', i);
            if (semicolon < 0) {
                out += raw.mid(i);
                break;
            }
            const QByteArray entity = raw.mid(i + 1, semicolon - i - 1);
            if (entity == "amp")
                out += '&';
            else if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else if (entity.startsWith('#')) {
                // "#x41" is read as hexadecimal 41, which is 65 and gives "A"; "#65" gives the
                // same. Zero, unreadable digits and numbers above the last code point add nothing,
                // while an unknown named entity is kept as written.
                bool ok = false;
                const uint code
                    = entity.startsWith("#x") ? entity.mid(2).toUInt(&ok, 16) : entity.mid(1).toUInt(&ok, 10);
                if (ok && code > 0 && code <= 0x10FFFF)
                    out += QStringView(QChar::fromUcs4(static_cast<char32_t>(code))).toUtf8();
            } else {
                out += raw.mid(i, semicolon - i + 1);
            }
            i = semicolon;
        }
        return QString::fromUtf8(out);
    }

    const Attribute* FindAttribute(const Tag& tag, const QByteArray& qualifiedName)
    {
        for (const Attribute& attribute : tag.attributes) {
            if (attribute.name == qualifiedName)
                return &attribute;
        }
        return nullptr;
    }

    // Empty for a name outside the manifest namespace, which matches none of the names Apply()
    // looks for. With "manifest" bound, "manifest:file-entry" gives "file-entry". Without a colon
    // the prefix is empty, `colon` is -1 and mid(0) returns the whole name.
    QByteArray LocalName(const QByteArray& name, const QSet<QByteArray>& prefixes)
    {
        const qsizetype colon = name.indexOf(':');
        const QByteArray prefix = colon < 0 ? QByteArray() : name.left(colon);
        if (!prefixes.contains(prefix))
            return {};
        return name.mid(colon + 1);
    }

} // namespace

// The last call for a path wins: Replace() and Drop() each take the path out of the other's
// container, so it is never in both.
void EncryptedManifestWriter::Replace(const PartEncryption& part)
{
    m_dropped.remove(part.fullPath);
    m_replaced.insert(part.fullPath, part);
}

void EncryptedManifestWriter::Drop(const QString& fullPath)
{
    m_replaced.remove(fullPath);
    m_dropped.insert(fullPath);
}

QByteArray EncryptedManifestWriter::Apply(const QByteArray& xml, QStringList* notFound) const
{
    std::vector<Edit> edits;
    QSet<QString> seen;
    // The prefixes bound to the manifest namespace; documents declare one on the root element.
    QSet<QByteArray> prefixes;

    int depth = 0;
    int entryDepth = -1; // the depth inside the entry being rewritten, -1 when none
    QByteArray qualify; // the prefix of the entry being rewritten, with its colon
    const PartEncryption* replacement = nullptr;
    qsizetype dropStart = -1;

    // Looks the attribute up with the entry's prefix, also on the elements inside the entry.
    // Values go in unescaped, which works because digits and Base64 contain no quotes or markup
    // characters.
    auto replaceValue = [&](const Tag& tag, const char* localName, const QByteArray& value) {
        const Attribute* attribute = FindAttribute(tag, qualify + localName);
        if (attribute)
            edits.push_back({ attribute->valueStart, attribute->valueEnd, value });
        return attribute != nullptr;
    };

    qsizetype at = xml.indexOf('<');
    while (at >= 0 && at < xml.size()) {
        const Tag tag = ReadTag(xml, at);
        at = xml.indexOf('<', tag.end);
        if (tag.kind == Tag::Kind::Other)
            continue;
        if (tag.kind == Tag::Kind::End) {
            --depth;
            // An entry that starts at depth 1 raises the depth to 2. Elements inside it come back
            // to 2, and only its own end tag comes back to 1, which is `entryDepth`.
            if (entryDepth >= 0 && depth == entryDepth) {
                if (dropStart >= 0)
                    edits.push_back({ dropStart, tag.end, {} });
                entryDepth = -1;
                dropStart = -1;
                replacement = nullptr;
            }
            continue;
        }
        // Has to come before LocalName(), since the element that declares a prefix may use it in
        // its own name. "xmlns:" has six characters, so mid(6) is the bare prefix; a default
        // namespace is kept as the empty prefix.
        for (const Attribute& attribute : tag.attributes) {
            const QByteArray value = xml.mid(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
            if ((attribute.name == "xmlns" || attribute.name.startsWith("xmlns:"))
                && (value == "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"
                    || value == "http://openoffice.org/2001/manifest"))
                prefixes.insert(attribute.name == "xmlns" ? QByteArray() : attribute.name.mid(6));
        }
        const QByteArray local = LocalName(tag.name, prefixes);
        // The depth outside this element, taken before its start tag raises it; the matching end
        // tag returns to this value.
        const int tagDepth = depth;
        if (!tag.selfClosing)
            ++depth;

        if (entryDepth < 0 && local == "file-entry") {
            const qsizetype colon = tag.name.indexOf(':');
            qualify = colon < 0 ? QByteArray() : tag.name.left(colon + 1);
            const Attribute* pathAttribute = FindAttribute(tag, qualify + "full-path");
            if (!pathAttribute)
                continue;
            const QString path
                = DecodeValue(xml.mid(pathAttribute->valueStart, pathAttribute->valueEnd - pathAttribute->valueStart));
            if (seen.contains(path))
                continue; // only the first entry for a path counts, as for the reader
            if (m_dropped.contains(path)) {
                seen.insert(path);
                // The white space before the entry goes with it, so that no blank line stays
                // behind.
                qsizetype start = tag.start;
                while (start > 0 && IsSpace(xml[start - 1]))
                    --start;
                if (tag.selfClosing) {
                    edits.push_back({ start, tag.end, {} });
                } else {
                    // The range can be noted only when the end tag shows where the entry stops;
                    // until then its start is kept here.
                    dropStart = start;
                    entryDepth = tagDepth;
                }
            } else if (const auto found = m_replaced.constFind(path); found != m_replaced.constEnd()) {
                seen.insert(path);
                replacement = &found.value();
                // Without a size in the replacement the manifest keeps its own. With one, an
                // existing value is swapped; otherwise the attribute is inserted just before the
                // closing ">" or "/>", using the entry's prefix.
                const QByteArray size = replacement->size ? QByteArray::number(*replacement->size) : QByteArray();
                if (!size.isEmpty() && !replaceValue(tag, "size", size))
                    edits.push_back({ tag.attributesEnd, tag.attributesEnd, ' ' + qualify + "size=\"" + size + '"' });
                if (!tag.selfClosing)
                    entryDepth = tagDepth;
            }
            continue;
        }
        if (!replacement)
            continue;
        // An empty field in the replacement leaves the manifest's value alone. Unlike the size, an
        // attribute that is missing here is not added.
        if (local == "encryption-data" && !replacement->checksum.isEmpty())
            replaceValue(tag, "checksum", replacement->checksum.toBase64());
        else if (local == "algorithm" && !replacement->iv.isEmpty())
            replaceValue(tag, "initialisation-vector", replacement->iv.toBase64());
        else if (local == "key-derivation" && !replacement->salt.isEmpty())
            replaceValue(tag, "salt", replacement->salt.toBase64());
    }
    // A dropped entry whose end tag never came goes up to the end of the cut manifest.
    if (dropStart >= 0)
        edits.push_back({ dropStart, xml.size(), {} });

    // `seen` holds the requested paths that matched an entry, so what is left of both containers
    // had none. The caller's list is emptied first and may be null.
    if (notFound) {
        notFound->clear();
        for (auto it = m_replaced.constBegin(); it != m_replaced.constEnd(); ++it) {
            if (!seen.contains(it.key()))
                notFound->append(it.key());
        }
        for (const QString& path : m_dropped) {
            if (!seen.contains(path))
                notFound->append(path);
        }
        // Makes the result independent of the order in which the containers are walked.
        notFound->sort();
    }

    // Applied from the back, because the offsets refer to the unchanged input: with edits at 10
    // and 50, doing 50 first leaves offset 10 valid even when the text there changes length.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    QByteArray out = xml;
    for (const Edit& edit : edits)
        out.replace(edit.start, edit.end - edit.start, edit.text);
    return out;
}

} // namespace protection
