/*
 * Checks the outline of XML text byte by byte and finds how far it holds: tags nest, nothing but
 * white space, comments and the like follows the root element, attribute values are quoted.
 * Continue walks the text and hands each '<' to Markup, which picks the routine for that kind of
 * markup. They share the offset m_at, which also tells why a routine returned false: short of
 * m_size means a fault, at m_size a mere cut.
 */
#include "deep/XmlShape.h"

namespace recovery {

namespace {

    bool IsNameStart(unsigned char c)
    {
        // Bytes from 0x80 up pass undecoded, so any UTF-8 sequence counts as part of a name.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    }

    bool IsNameChar(unsigned char c)
    {
        return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool IsSpace(unsigned char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

} // namespace

// `data` must start with the same bytes on each call, as m_at is an offset from its start and
// carries over. Returns where a fault was noticed, else `size`: "<a></b>" gives 6, just past the
// wrong name.
std::size_t XmlShapeReader::Continue(const char* data, std::size_t size)
{
    m_data = reinterpret_cast<const unsigned char*>(data);
    m_size = size;
    while (m_at < m_size) {
        const unsigned char c = m_data[m_at];
        if (c < 0x20 && !IsSpace(c))
            return m_at;
        if (c != '<') {
            // Only white space may stand outside the root element.
            if (m_rootDone && !IsSpace(c))
                return m_at;
            ++m_at;
            continue;
        }
        const std::size_t start = m_at;
        if (!Markup()) {
            if (m_at < m_size)
                return m_at;
            // Reading twice is harmless: m_open and m_rootDone change only once a tag is complete.
            m_at = start; // a cut at the end is no fault: read again from its start with more data
            return m_size;
        }
    }
    return m_size;
}

bool XmlShapeReader::Name(quint64& hash)
{
    if (AtEnd() || !IsNameStart(Peek()))
        return false;
    hash = 1469598103934665603ull;
    while (!AtEnd() && IsNameChar(Peek())) {
        hash = (hash ^ Peek()) * 1099511628211ull;
        ++m_at;
    }
    // A name touching the end may go on in later data, so it counts as cut.
    return !AtEnd();
}

void XmlShapeReader::SkipSpace()
{
    while (!AtEnd() && IsSpace(Peek()))
        ++m_at;
}

bool XmlShapeReader::SkipPast(const char* close, std::size_t length)
{
    for (; m_at + length <= m_size; ++m_at) {
        const unsigned char c = Peek();
        if (c < 0x20 && !IsSpace(c))
            return false;
        bool match = true;
        for (std::size_t i = 0; i < length && match; ++i)
            match = m_data[m_at + i] == static_cast<unsigned char>(close[i]);
        if (match) {
            m_at += length;
            return true;
        }
    }
    // The end mark may itself be split here; moving to the end reports a cut.
    m_at = m_size;
    return false;
}

bool XmlShapeReader::Markup()
{
    ++m_at;
    if (AtEnd())
        return false;
    if (Peek() == '?')
        return SkipPast("?>", 2);
    if (Peek() == '!') {
        // With too few bytes to tell, as in "<!-", the search for '>' below runs to the end, again
        // a cut.
        if (m_at + 2 < m_size && m_data[m_at + 1] == '-' && m_data[m_at + 2] == '-')
            return SkipPast("-->", 3);
        if (m_at + 7 < m_size && m_data[m_at + 1] == '[')
            return SkipPast("]]>", 3);
        return SkipPast(">", 1);
    }
    if (Peek() == '/')
        return EndTag();
    return StartTag();
}

bool XmlShapeReader::EndTag()
{
    ++m_at;
    quint64 hash = 0;
    if (!Name(hash) || m_open.empty() || m_open.back() != hash)
        return false;
    SkipSpace();
    if (AtEnd() || Peek() != '>')
        return false;
    ++m_at;
    m_open.pop_back();
    m_rootDone = m_open.empty();
    return true;
}

bool XmlShapeReader::StartTag()
{
    quint64 hash = 0;
    if (m_rootDone || !Name(hash))
        return false;
    for (;;) {
        const bool spaced = !AtEnd() && IsSpace(Peek());
        SkipSpace();
        if (AtEnd())
            return false;
        if (Peek() == '>') {
            ++m_at;
            m_open.push_back(hash);
            return true;
        }
        if (Peek() == '/') {
            ++m_at;
            if (AtEnd() || Peek() != '>')
                return false;
            ++m_at;
            // An empty element is never pushed, so an empty stack means it was the root.
            m_rootDone = m_open.empty();
            return true;
        }
        quint64 attribute = 0;
        if (!spaced || !Name(attribute))
            return false;
        SkipSpace();
        if (AtEnd() || Peek() != '=')
            return false;
        ++m_at;
        SkipSpace();
        if (AtEnd() || (Peek() != '"' && Peek() != '\''))
            return false;
        const unsigned char quote = Peek();
        for (++m_at; !AtEnd() && Peek() != quote; ++m_at) {
            if (Peek() == '<' || (Peek() < 0x20 && !IsSpace(Peek())))
                return false;
        }
        if (AtEnd())
            return false;
        ++m_at;
    }
}

// Elements left open are no fault: "<a><b" gives its full size, 5.
std::size_t XmlShapePrefix(const char* data, std::size_t size)
{
    return XmlShapeReader().Continue(data, size);
}

} // namespace recovery
