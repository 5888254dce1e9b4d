#pragma once

#include "document/XmlMend.h"

#include <QByteArray>

#include <optional>
#include <string_view>
#include <vector>

namespace document {

// What mending made of one XML part.
struct MendedXml {
    QByteArray xml;
    std::vector<XmlMend> mends; // in the order met, at most kMaxKeptMends of them
    qint64 mendCount = 0; // all of them
    bool lostContent = false; // a mend that loses more than the offending bytes (a cut, extra content)
};

// Mends broken XML in one pass, keeping every byte that is not itself at fault: each fault a
// parser would stop at has one defined mend at its position (see XmlFault), and a fault with no
// mend cuts the part back to the last complete piece before it. The elements still open where the
// part ends are closed. Text in a part that declares an encoding other than UTF-8 is not decoded;
// a part in UTF-16 is not mended. Memory: the part once more, and the open elements' start tags.
// Any thread.
class XmlMender {
public:
    static constexpr std::size_t kMaxKeptMends = 100000;

    struct Options {
        // A formula's annotation still open where the part ends goes whole: the office suite
        // would rebuild the formula from the cut annotation and lose more.
        bool dropCutAnnotation = false;
    };

    XmlMender() = default;
    explicit XmlMender(Options options)
        : m_options(options)
    {
    }

    // Nothing when no document is left: no root element, or a part in UTF-16.
    std::optional<MendedXml> Mend(const QByteArray& damaged);

private:
    struct OpenElement {
        QByteArray name;
        QByteArray startTag; // as written, to open it again
        qsizetype outputStart = 0;
    };

    bool AtEnd() const { return m_at >= m_in.size(); }
    char Peek(qsizetype ahead = 0) const { return m_at + ahead < m_in.size() ? m_in[m_at + ahead] : '\0'; }
    bool StartsWith(std::string_view text) const;
    void Note(XmlFault fault, qsizetype offset);

    void Text();
    bool Markup();
    bool Delimited(std::string_view open, std::string_view close, bool filter);
    bool Declaration();
    bool StartTag();
    bool EndTag();
    bool AttributeValue(QByteArray& value);
    void Character(QByteArray& out);
    bool Reference(QByteArray& out);
    QByteArray Name();
    void SkipSpace(QByteArray& out);
    void CloseOpenElement(std::size_t index);
    bool NextEndTagIsOneOf(const std::vector<OpenElement>& closed) const;
    void Finish();

    Options m_options;
    QByteArray m_in;
    qsizetype m_at = 0;
    MendedXml m_result;
    std::vector<OpenElement> m_open;
    bool m_rootSeen = false;
    bool m_rootClosed = false;
    qsizetype m_reopenBudget = 0; // bytes of start tags that may still be written again
    bool m_decodeLegacy = true; // the part is UTF-8 by declaration or by default
    bool m_cut = false; // the part ends inside markup, a reference or a character
    bool m_stopped = false; // a fault with no mend, or content after the root's end
    // Where positions were last computed: line and column of the byte at m_positionAt.
    qsizetype m_positionAt = 0;
    qint64 m_line = 1;
    qint64 m_column = 1;
};

} // namespace document
