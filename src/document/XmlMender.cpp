/*
 * Walks damaged XML once from front to back, copying sound bytes to m_result.xml and rewriting or
 * dropping the faulty ones. Mend alternates between Text and Markup, and both move the shared
 * cursor m_at forward through helpers that append to a buffer given by the caller. Tags, comments
 * and declarations are built apart and appended only once complete, so a cut inside one leaves no
 * half-written piece behind. m_open mirrors the elements still open in the output, and end tags
 * are matched against it. Two flags end the walk: m_cut when the input runs out inside something,
 * m_stopped when reading on is pointless. Finish then closes what is still open.
 */
#include "document/XmlMender.h"

#include <algorithm>
#include <cstring>

namespace document {

namespace {
    // Indexed by the byte minus 0x80, for bytes 0x80 to 0x9F only; from 0xA0 on, Windows-1252 and
    // Unicode agree and Character uses the byte itself. The five bytes that Windows-1252 leaves
    // unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for themselves, and XML 1.0 permits those
    // code points.
    constexpr char32_t kWindows1252High[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

    // The entities of HTML that producers write into XML most often, by the character they mean.
    struct NamedCharacter {
        const char* name;
        char32_t character;
    };
    constexpr NamedCharacter kHtmlEntities[] = { { "nbsp", 0xA0 }, { "copy", 0xA9 }, { "reg", 0xAE },
        { "trade", 0x2122 }, { "mdash", 0x2014 }, { "ndash", 0x2013 }, { "hellip", 0x2026 }, { "laquo", 0xAB },
        { "raquo", 0xBB }, { "euro", 0x20AC }, { "lsquo", 0x2018 }, { "rsquo", 0x2019 }, { "ldquo", 0x201C },
        { "rdquo", 0x201D }, { "bull", 0x2022 }, { "middot", 0xB7 }, { "deg", 0xB0 }, { "plusmn", 0xB1 },
        { "times", 0xD7 }, { "divide", 0xF7 }, { "shy", 0xAD }, { "sect", 0xA7 }, { "para", 0xB6 }, { "pound", 0xA3 },
        { "yen", 0xA5 }, { "cent", 0xA2 }, { "auml", 0xE4 }, { "ouml", 0xF6 }, { "uuml", 0xFC }, { "Auml", 0xC4 },
        { "Ouml", 0xD6 }, { "Uuml", 0xDC }, { "szlig", 0xDF }, { "eacute", 0xE9 }, { "egrave", 0xE8 },
        { "agrave", 0xE0 }, { "ccedil", 0xE7 } };

    // Picks the shortest form by range and spreads the bits over six-bit groups: U+20AC becomes
    // 0xE2 0x82 0xAC. There is no check for surrogates; the callers pass only table entries or a
    // byte value from 0xA0 up.
    void AppendUtf8(QByteArray& out, char32_t c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    // Decides on numeric references only. Characters that stand in the text directly are judged in
    // Character, where Utf8Sequence has already refused surrogates.
    bool IsXmlChar(char32_t c)
    {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
            || (c >= 0x10000 && c <= 0x10FFFF);
    }

    bool IsSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Works on single bytes: each byte from 0x80 up counts as part of a name, so names outside
    // ASCII pass without being decoded. This is wider than XML's own rule for names.
    bool IsNameStart(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
    }

    bool IsNameChar(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return IsNameStart(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
    }

    // The length of the strict UTF-8 sequence at `p` (no overlong form, no surrogate, nothing past
    // U+10FFFF) with its character in `*c`; 0 when the bytes are no UTF-8; -1 when the sequence is
    // sound as far as it goes but the data ends inside it.
    int Utf8Sequence(const unsigned char* p, qsizetype available, char32_t* c)
    {
        const unsigned char b = p[0];
        int length = 0;
        // These bounds apply to the second byte alone, since that is where overlong forms,
        // surrogates and values past U+10FFFF show; later bytes may be anything from 0x80 to 0xBF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above
            // 0x9F would be a surrogate.
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F
            // would go past U+10FFFF.
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Continuation bytes, 0xC0, 0xC1 and everything from 0xF5 up can start no sequence.
            return 0;
        }
        // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths
        // 2, 3 and 4. For 0xE2 0x82 0xAC the value goes 0x2, 0x82, 0x20AC.
        char32_t value = b & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            if (k >= available)
                return -1;
            const unsigned char next = p[k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return 0;
            value = (value << 6) | (next & 0x3F);
        }
        *c = value;
        return length;
    }

    // Finish compares names without their prefix, so that "math:annotation" and "annotation" are
    // treated alike.
    QByteArray LocalName(const QByteArray& qualified)
    {
        const qsizetype colon = qualified.lastIndexOf(':');
        return colon >= 0 ? qualified.mid(colon + 1) : qualified;
    }

    // How far ahead a mismatched end tag looks for the end tags of the elements it closed.
    constexpr qsizetype kReopenLookahead = 64 * 1024;
}

std::optional<MendedXml> XmlMender::Mend(const QByteArray& damaged)
{
    // The cursor, the open elements and the flags start from their member initializers and are not
    // reset here, so each part needs a mender of its own.
    m_in = damaged;
    // Start tags written a second time by EndTag are paid for from this budget, which is as large
    // as the part.
    m_reopenBudget = damaged.size();
    // The first two tests are the UTF-16 byte order marks; a zero second byte is what "<" looks
    // like in little-endian UTF-16 without a mark.
    if (m_in.startsWith("\xFF\xFE") || m_in.startsWith("\xFE\xFF") || (m_in.size() > 1 && m_in[1] == '\0'))
        return std::nullopt;
    m_result.xml.reserve(m_in.size() + m_in.size() / 64);
    // Each round either consumes at least one byte or ends the loop, through a flag or a false
    // result from Markup. New kinds of markup must keep to this or the loop would not end.
    while (!AtEnd() && !m_stopped && !m_cut) {
        if (Peek() == '<') {
            if (!Markup())
                break;
        } else {
            Text();
        }
    }
    // Set once the first start tag is complete, so a part cut inside its root's start tag yields
    // nothing.
    if (!m_rootSeen)
        return std::nullopt;
    Finish();
    return std::move(m_result);
}

// The length is compared first, so memcmp stays inside the data near the part's end.
bool XmlMender::StartsWith(std::string_view text) const
{
    return m_in.size() - m_at >= qsizetype(text.size())
        && std::memcmp(m_in.constData() + m_at, text.data(), text.size()) == 0;
}

void XmlMender::Note(XmlFault fault, qsizetype offset)
{
    // Positions are asked for in increasing order: one walk over the part counts them all.
    const auto* p = reinterpret_cast<const unsigned char*>(m_in.constData());
    for (; m_positionAt < offset && m_positionAt < m_in.size(); ++m_positionAt) {
        if (p[m_positionAt] == '\n') {
            ++m_line;
            m_column = 1;
        } else if ((p[m_positionAt] & 0xC0) != 0x80) {
            ++m_column;
        }
    }
    // The count goes on after the list has reached its limit, so mendCount can exceed the size of
    // mends.
    ++m_result.mendCount;
    if (m_result.mends.size() < kMaxKeptMends)
        m_result.mends.push_back({ fault, m_line, m_column });
    if (LosesContent(fault))
        m_result.lostContent = true;
}

void XmlMender::Text()
{
    while (!AtEnd() && Peek() != '<' && !m_cut) {
        const char c = Peek();
        // Behind the root only white space may follow. Control characters are let through to
        // Character, which drops them, so trailing zero bytes do not count as extra content.
        if (m_rootClosed && !IsSpace(c) && static_cast<unsigned char>(c) >= 0x20) {
            Note(XmlFault::ExtraContent, m_at);
            m_stopped = true;
            return;
        }
        if (c == '&') {
            Reference(m_result.xml);
        } else if (c == ']' && StartsWith("]]>")) {
            // XML forbids "]]>" in plain text, even where no CDATA section is open. The rewriting
            // keeps its meaning and notes no mend.
            m_result.xml += "]]&gt;";
            m_at += 3;
        } else {
            Character(m_result.xml);
        }
    }
}

// Takes one character from the input and appends it, mends it or drops it. The cursor advances in
// each case, and the loops of the callers depend on that.
void XmlMender::Character(QByteArray& out)
{
    const auto c = static_cast<unsigned char>(Peek());
    if (c < 0x80) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            Note(XmlFault::ForbiddenCharacter, m_at);
        else
            out += char(c);
        ++m_at;
        return;
    }
    // The declaration named an encoding other than UTF-8, so the bytes pass through for the
    // eventual parser to decode.
    if (!m_decodeLegacy) {
        out += char(c);
        ++m_at;
        return;
    }
    char32_t value = 0;
    const int length
        = Utf8Sequence(reinterpret_cast<const unsigned char*>(m_in.constData()) + m_at, m_in.size() - m_at, &value);
    // Jumping to the end makes the callers' AtEnd tests stop as well, and the incomplete bytes are
    // not written.
    if (length < 0) {
        m_cut = true; // the part ends inside a character
        m_at = m_in.size();
        return;
    }
    if (length > 0) {
        if (value == 0xFFFE || value == 0xFFFF)
            Note(XmlFault::ForbiddenCharacter, m_at);
        else
            out.append(m_in.constData() + m_at, length);
        m_at += length;
        return;
    }
    // Only this one byte is reinterpreted; the next call tries UTF-8 again from the byte behind
    // it, so mixed text keeps its sound sequences. 0x93 is entry 19 of the table, U+201C, and is
    // written as 0xE2 0x80 0x9C; 0xE9 becomes U+00E9, written as 0xC3 0xA9.
    Note(XmlFault::LegacyEncoding, m_at);
    AppendUtf8(out, c < 0xA0 ? kWindows1252High[c - 0x80] : char32_t(c));
    ++m_at;
}

// Handles an "&" in text and in attribute values alike. False means that the part ends before the
// reference does, with m_cut set and the cursor at the end; any other outcome has consumed at
// least the "&".
bool XmlMender::Reference(QByteArray& out)
{
    const qsizetype start = m_at;
    qsizetype j = m_at + 1;
    const qsizetype n = m_in.size();
    // Steps over the "&" alone, so whatever was scanned behind it is read again as ordinary text:
    // "R&D" becomes "R&amp;D".
    auto bare = [&] {
        Note(XmlFault::UnescapedAmpersand, start);
        out += "&amp;";
        m_at = start + 1;
        return true;
    };
    auto cut = [&] {
        m_cut = true;
        m_at = n;
        return false;
    };
    if (j >= n)
        return cut();
    if (m_in[j] == '#') {
        ++j;
        const bool hex = j < n && m_in[j] == 'x';
        if (hex)
            ++j;
        char32_t value = 0;
        qsizetype digits = 0;
        // Stops after nine digits, and more than eight are refused below. Eight hexadecimal digits
        // just fit into 32 bits, so no value that wrapped around is ever used.
        for (; j < n && digits <= 8; ++j, ++digits) {
            const char d = m_in[j];
            int v = -1;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            if (v < 0)
                break;
            value = value * (hex ? 16 : 10) + char32_t(v);
        }
        // This must come before m_in[j] is read. Digits that run to the end of the data may have
        // gone on, so this is a cut and not a stray ampersand.
        if (j >= n)
            return cut();
        if (digits == 0 || digits > 8 || m_in[j] != ';')
            return bare();
        // A permitted reference is copied as written, not decoded, since "&#38;" or "&#60;" would
        // otherwise turn into bare markup. One to a forbidden character, such as "&#0;", is
        // dropped whole.
        if (IsXmlChar(value))
            out.append(m_in.constData() + start, j + 1 - start);
        else
            Note(XmlFault::ForbiddenCharacter, start);
        m_at = j + 1;
        return true;
    }
    if (!IsNameStart(m_in[j]))
        return bare();
    // The bound keeps a lone "&" before a long run of letters from scanning far ahead. A run that
    // reaches it without a semicolon is treated as plain text.
    while (j < n && IsNameChar(m_in[j]) && j - start <= 64)
        ++j;
    if (j >= n)
        return cut();
    if (m_in[j] != ';')
        return bare();
    const QByteArray name = m_in.mid(start + 1, j - start - 1);
    m_at = j + 1;
    // These five are the only entities XML defines by itself; they stay as written.
    if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot") {
        out.append(m_in.constData() + start, j + 1 - start);
        return true;
    }
    Note(XmlFault::UndefinedEntity, start);
    // "&nbsp;" becomes the bytes 0xC2 0xA0, while an unknown "&foo;" becomes "&amp;foo;" and so
    // shows as the text it was. Names are compared with case, as "auml" and "Auml" differ.
    for (const NamedCharacter& known : kHtmlEntities) {
        if (name == known.name) {
            AppendUtf8(out, known.character);
            return true;
        }
    }
    out += "&amp;" + name + ';';
    return true;
}

// Does not check the first character and may return an empty name. StartTag is entered only after
// Markup has seen a name's start; EndTag tests for the empty name itself.
QByteArray XmlMender::Name()
{
    const qsizetype start = m_at;
    while (!AtEnd() && IsNameChar(Peek()))
        ++m_at;
    return m_in.mid(start, m_at - start);
}

void XmlMender::SkipSpace(QByteArray& out)
{
    while (!AtEnd() && IsSpace(Peek()))
        out += m_in[m_at++];
}

// Dispatches on what follows the "<". The order matters: comments and CDATA sections also begin
// with "<!" and must be tried before the document type. False ends the walk, always with m_cut or
// m_stopped set.
bool XmlMender::Markup()
{
    if (StartsWith("<?"))
        return Declaration();
    if (StartsWith("<!--"))
        return Delimited("<!--", "-->", true);
    if (StartsWith("<![CDATA["))
        return Delimited("<![CDATA[", "]]>", true);
    if (StartsWith("<!")) {
        // A document type declaration, brackets and all.
        int depth = 0;
        // A ">" inside the brackets belongs to an inner declaration. In "<!DOCTYPE a [<!ELEMENT b
        // ANY>]>" the first ">" is met at depth 1 and passed over, the second at depth 0 ends the
        // declaration.
        for (qsizetype j = m_at + 2; j < m_in.size(); ++j) {
            if (m_in[j] == '[')
                ++depth;
            else if (m_in[j] == ']')
                --depth;
            else if (m_in[j] == '>' && depth <= 0) {
                m_result.xml.append(m_in.constData() + m_at, j + 1 - m_at);
                m_at = j + 1;
                return true;
            }
        }
        m_cut = true;
        return false;
    }
    if (StartsWith("</"))
        return EndTag();
    // A "<" as the very last byte could have begun any markup, so it counts as a cut rather than
    // as text.
    if (m_at + 1 >= m_in.size()) {
        m_cut = true;
        return false;
    }
    if (IsNameStart(Peek(1)))
        return StartTag();
    if (m_rootClosed) {
        Note(XmlFault::ExtraContent, m_at);
        m_stopped = true;
        return false;
    }
    // No markup can start here, as in "a < b", so the sign itself was meant.
    Note(XmlFault::UnescapedLessThan, m_at);
    m_result.xml += "&lt;";
    ++m_at;
    return true;
}

// Looks for the closing delimiter before writing anything; without one the piece is left out
// entirely and the part counts as cut. With filter set the content goes through Character,
// otherwise it is copied byte for byte.
bool XmlMender::Delimited(std::string_view open, std::string_view close, bool filter)
{
    const qsizetype end
        = m_in.indexOf(QByteArrayView(close.data(), qsizetype(close.size())), m_at + qsizetype(open.size()));
    if (end < 0) {
        m_cut = true;
        return false;
    }
    QByteArray piece(open.data(), qsizetype(open.size()));
    m_at += qsizetype(open.size());
    // Character cannot carry the cursor past end: the closing delimiter is ASCII, and no UTF-8
    // sequence continues over an ASCII byte.
    while (m_at < end) {
        if (filter)
            Character(piece);
        else
            piece += m_in[m_at++];
    }
    piece.append(close.data(), qsizetype(close.size()));
    m_at = end + qsizetype(close.size());
    m_result.xml += piece;
    return true;
}

bool XmlMender::Declaration()
{
    // Has to be worked out before Delimited, which appends the declaration to the output.
    const bool atStart = !m_rootSeen && m_result.xml.trimmed().isEmpty();
    const qsizetype start = m_at;
    if (!Delimited("<?", "?>", false))
        return false;
    if (atStart && m_in.mid(start, 6) == "<?xml ") {
        // Only a part in UTF-8 (declared, or by default) has its stray bytes read as Windows-1252.
        const QByteArray declaration = m_in.mid(start, m_at - start).toLower();
        // The search runs on a lower-case copy, so "UTF-8" matches too; the 8 below is the length
        // of "encoding". With encoding="ISO-8859-1" the flag goes off and Character copies high
        // bytes unchanged.
        const qsizetype encoding = declaration.indexOf("encoding");
        if (encoding >= 0) {
            const QByteArray rest = declaration.mid(encoding + 8);
            m_decodeLegacy = rest.contains("utf-8") || rest.contains("utf8");
        }
    }
    return true;
}

// Expects the cursor on the first character behind the "=" and any space, and appends the value
// with its quotes. Returns false only when the part ends inside the value.
bool XmlMender::AttributeValue(QByteArray& value)
{
    const char quote = Peek();
    if (quote == '"' || quote == '\'') {
        ++m_at;
        value += quote;
        while (!AtEnd() && Peek() != quote && !m_cut) {
            if (Peek() == '&') {
                Reference(value);
            } else if (Peek() == '<') {
                Note(XmlFault::UnescapedLessThan, m_at);
                value += "&lt;";
                ++m_at;
            } else {
                Character(value);
            }
        }
        // Reference and Character report a cut through m_cut, so both conditions are needed to
        // tell a closed value from an unfinished one.
        if (AtEnd() || m_cut) {
            m_cut = true;
            return false;
        }
        value += quote;
        ++m_at;
        return true;
    }
    // A value without quotes runs to the next space or the tag's end.
    Note(XmlFault::UnquotedAttribute, m_at);
    // The added quotes are double ones, so a double quote inside the value has to be escaped. A
    // slash ends the value only right before ">": "a/b" stays whole, while "5/>" gives "5" and an
    // empty tag.
    value += '"';
    while (!AtEnd() && !IsSpace(Peek()) && Peek() != '>' && !(Peek() == '/' && Peek(1) == '>')) {
        if (Peek() == '"') {
            value += "&quot;";
            ++m_at;
        } else if (Peek() == '<') {
            value += "&lt;";
            ++m_at;
        } else if (Peek() == '&') {
            Reference(value);
        } else {
            Character(value);
        }
    }
    if (AtEnd()) {
        m_cut = true;
        return false;
    }
    value += '"';
    return true;
}

// Collects the tag in a local buffer and writes it only at its closing ">" or "/>". On every
// failing path the output still ends with the last complete piece, which Finish can close.
bool XmlMender::StartTag()
{
    const qsizetype start = m_at;
    ++m_at;
    const QByteArray name = Name();
    if (m_rootClosed) {
        Note(XmlFault::ExtraContent, start);
        m_stopped = true;
        return false;
    }
    QByteArray tag = '<' + name;
    std::vector<QByteArray> seen;
    for (;;) {
        QByteArray space;
        SkipSpace(space);
        if (AtEnd()) {
            m_cut = true;
            return false;
        }
        bool empty = false;
        if (Peek() == '>' || (Peek() == '/' && Peek(1) == '>')) {
            empty = Peek() == '/';
            tag += space;
            tag += empty ? "/>" : ">";
            m_at += empty ? 2 : 1;
        } else if (Peek() == '/' && m_at + 1 >= m_in.size()) {
            m_cut = true;
            // An attribute needs space before it; without any, as in a="1"b="2", the tag has no
            // mend and the part is cut back.
            return false;
        } else if (IsNameStart(Peek()) && !space.isEmpty()) {
            const qsizetype attributeStart = m_at;
            const QByteArray attribute = Name();
            QByteArray around;
            SkipSpace(around);
            if (AtEnd()) {
                m_cut = true;
                return false;
            }
            if (Peek() != '=') {
                // A name with no value: no mend, the part is cut back here.
                m_at = start;
                Note(XmlFault::CutBack, start);
                m_stopped = true;
                return false;
            }
            ++m_at;
            around += '=';
            SkipSpace(around);
            if (AtEnd()) {
                m_cut = true;
                return false;
            }
            // A second copy is still read in full to move the cursor behind it, then dropped with
            // the space before it: <a x="1" x="2"> becomes <a x="1">. Names are compared as
            // written, prefix included.
            const bool duplicate = std::find(seen.begin(), seen.end(), attribute) != seen.end();
            if (duplicate)
                Note(XmlFault::DuplicateAttribute, attributeStart);
            QByteArray value;
            if (!AttributeValue(value))
                return false;
            if (!duplicate) {
                seen.push_back(attribute);
                tag += space + attribute + around + value;
            }
            continue;
        } else {
            m_at = start;
            Note(XmlFault::CutBack, start);
            m_stopped = true;
            return false;
        }
        m_rootSeen = true;
        if (empty) {
            m_result.xml += tag;
            // An empty tag with nothing open around it is the whole document; what follows it is
            // extra content.
            m_rootClosed = m_open.empty();
        } else {
            // The output size is taken before the tag is appended, so outputStart points at its
            // "<" and Finish can truncate there.
            m_open.push_back({ name, tag, m_result.xml.size() });
            m_result.xml += tag;
        }
        return true;
    }
}

// Writes the end tag from the stored name. The callers pass the index of the innermost open
// element, and only then does the output nest correctly.
void XmlMender::CloseOpenElement(std::size_t index)
{
    m_result.xml += "</" + m_open[index].name + '>';
    m_open.erase(m_open.begin() + qsizetype(index));
    m_rootClosed = m_open.empty();
}

// Tells whether the nearest end tag ahead belongs to one of the elements just closed. If it does
// not, opening them again would only add elements that hold nothing the author of the end tags had
// marked.
bool XmlMender::NextEndTagIsOneOf(const std::vector<OpenElement>& closed) const
{
    const qsizetype limit = std::min(m_in.size(), m_at + kReopenLookahead);
    const qsizetype next = m_in.indexOf("</", m_at);
    if (next < 0 || next >= limit)
        return false;
    qsizetype end = next + 2;
    while (end < m_in.size() && IsNameChar(m_in[end]))
        ++end;
    const QByteArray name = m_in.mid(next + 2, end - next - 2);
    return std::any_of(closed.begin(), closed.end(), [&](const OpenElement& e) { return e.name == name; });
}

// Matches the end tag against m_open and has four outcomes: the innermost element is closed, an
// outer one is closed with those inside it, the tag is dropped, or the part is cut back.
bool XmlMender::EndTag()
{
    const qsizetype start = m_at;
    m_at += 2;
    const QByteArray name = Name();
    QByteArray space;
    SkipSpace(space);
    if (AtEnd()) {
        m_cut = true;
        return false;
    }
    if (Peek() != '>' || name.isEmpty()) {
        m_at = start;
        Note(XmlFault::CutBack, start);
        m_stopped = true;
        return false;
    }
    ++m_at;
    if (!m_open.empty() && m_open.back().name == name) {
        CloseOpenElement(m_open.size() - 1);
        return true;
    }
    // The size serves as "not found". The search goes from the innermost element outwards, so of
    // several with the same name the nearest is closed.
    std::size_t match = m_open.size();
    for (std::size_t k = m_open.size(); k > 0; --k) {
        if (m_open[k - 1].name == name) {
            match = k - 1;
            break;
        }
    }
    if (match == m_open.size()) {
        Note(XmlFault::StrayEndTag, start);
        return true;
    }
    Note(XmlFault::MismatchedEndTag, start);
    // The elements inside the one closed here are closed with it; they are opened again behind it
    // when their own end tags follow, so what they hold keeps its formatting.
    std::vector<OpenElement> inside(m_open.begin() + qsizetype(match) + 1, m_open.end());
    // Innermost first. For "<p><b><i>x</b>y</i></p>" this writes "</i>", then "</b>" follows; the
    // next end tag is "</i>", so "<i>" is opened again and the result is
    // "<p><b><i>x</i></b><i>y</i></p>".
    while (m_open.size() > match + 1)
        CloseOpenElement(m_open.size() - 1);
    CloseOpenElement(match);
    // With match at 0 the root itself was closed, and anything opened again would stand behind the
    // document's end.
    qsizetype reopened = 0;
    for (const OpenElement& e : inside)
        reopened += e.startTag.size();
    // Opening elements again costs their start tags: never more, over the whole part, than the part
    // itself, so that crafted nesting cannot make the mended part grow without bound.
    if (match == 0 || reopened > m_reopenBudget || !NextEndTagIsOneOf(inside))
        return true;
    m_reopenBudget -= reopened;
    // From the outermost inwards, which restores the former nesting. Each element gets a new
    // outputStart because it now begins at another place in the output.
    for (OpenElement& e : inside) {
        e.outputStart = m_result.xml.size();
        m_result.xml += e.startTag;
        m_open.push_back(std::move(e));
    }
    m_rootClosed = false;
    return true;
}

// Does nothing for a document that ended by itself. A cut behind the root's end is still noted
// here, though no element is left to close.
void XmlMender::Finish()
{
    if (m_open.empty() && !m_cut)
        return;
    // When the walk was stopped, the fault that stopped it has been noted already.
    if (!m_stopped)
        Note(XmlFault::Cut, m_in.size());
    if (m_options.dropCutAnnotation) {
        // The outermost open annotation is sought, so truncating at its start takes everything
        // nested in it as well. "<semantics><mi>a</mi><annotation>a+" ends as
        // "<semantics><mi>a</mi></semantics>".
        for (std::size_t k = 0; k < m_open.size(); ++k) {
            if (LocalName(m_open[k].name) == "annotation") {
                m_result.xml.truncate(m_open[k].outputStart);
                m_open.resize(k);
                break;
            }
        }
    }
    while (!m_open.empty())
        CloseOpenElement(m_open.size() - 1);
    m_result.lostContent = true;
}

} // namespace document
