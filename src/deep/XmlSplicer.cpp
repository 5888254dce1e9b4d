#include "deep/XmlSplicer.h"

#include "deep/ContentSalvager.h"

#include <algorithm>
#include <map>
#include <vector>

namespace recovery {

namespace {
    // Start positions in the tail tried for a splice, and tails scanned for each.
    constexpr int kMaxSplicePoints = 256;

    struct TailTags {
        std::vector<QByteArray> ends; // end tags of elements opened before it, in their order
        std::vector<QByteArray> open; // elements it leaves open, outermost first
    };

    // The tags in `tail` from `from` on that do not pair up within it; nothing when its markup is
    // cut or does not nest, or (unless `mayLeaveOpen`) it leaves an element open.
    std::optional<TailTags> UnmatchedEndTags(const QByteArray& tail, qsizetype from, bool mayLeaveOpen)
    {
        std::vector<QByteArray> open;
        std::vector<QByteArray> unmatched;
        qsizetype i = from;
        while (i < tail.size()) {
            const qsizetype lt = tail.indexOf('<', i);
            if (lt < 0)
                break;
            i = lt;
            auto skipTo = [&](const char* terminator) {
                const qsizetype close = tail.indexOf(terminator, i);
                i = close < 0 ? -1 : close + qsizetype(qstrlen(terminator));
            };
            if (tail.mid(i, 4) == "<!--") {
                skipTo("-->");
            } else if (tail.mid(i, 9) == "<![CDATA[") {
                skipTo("]]>");
            } else if (tail.mid(i, 2) == "<?") {
                skipTo("?>");
            } else {
                const qsizetype end = XmlTagEnd(tail, i);
                if (end < 0)
                    return std::nullopt;
                if (tail[i + 1] == '/') {
                    const QByteArray name = XmlTagName(tail, i + 2);
                    if (open.empty())
                        unmatched.push_back(name);
                    else if (open.back() == name)
                        open.pop_back();
                    else
                        return std::nullopt;
                } else if (tail[end - 1] != '/') {
                    open.push_back(XmlTagName(tail, i + 1));
                }
                i = end + 1;
            }
            if (i < 0)
                return std::nullopt;
        }
        if (!open.empty() && !mayLeaveOpen)
            return std::nullopt;
        return TailTags { unmatched, open };
    }

    // Whether `xml` holds a start tag or text: more than end tags, which closing the prefix writes
    // as well.
    bool HoldsContent(const QByteArray& xml)
    {
        for (qsizetype i = 0; i < xml.size(); ++i) {
            if (xml[i] == '<') {
                if (i + 1 < xml.size() && xml[i + 1] != '/')
                    return true;
                i = xml.indexOf('>', i);
                if (i < 0)
                    return false;
            } else if (!QChar::isSpace(uchar(xml[i]))) {
                return true;
            }
        }
        return false;
    }

    bool StartsElementTag(const QByteArray& tail, qsizetype at)
    {
        if (tail[at] != '<' || at + 1 >= tail.size())
            return false;
        const char c = tail[at + 1] == '/' && at + 2 < tail.size() ? tail[at + 2] : tail[at + 1];
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }

    bool IsEndTagMaterial(char c, bool known)
    {
        return !known || c == '<' || c == '/' || c == '>' || c == ':' || c == '-' || c == '_' || c == '.'
            || QChar::isSpace(uchar(c)) || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }

    // Where the run of end tags at the tail's end begins, when some of its bytes are unknown (their
    // source was lost): those end tags are written anew from the elements left open. The tail's
    // size when its end is known.
    qsizetype LostEndTags(const ResumedStream& stream)
    {
        const QByteArray& tail = stream.tail;
        qsizetype from = tail.size();
        while (from > 0 && IsEndTagMaterial(tail[from - 1], stream.tailKnown[from - 1] != 0))
            --from;
        // Not before the last start tag the tail knows: that is content.
        for (qsizetype i = tail.size() - 2; i >= from; --i) {
            if (tail[i] == '<' && stream.tailKnown[i] != 0 && stream.tailKnown[i + 1] != 0 && tail[i + 1] != '/') {
                from = i + 1;
                break;
            }
        }
        // Start at an end tag whose beginning is known.
        while (from < tail.size() && !(stream.tailKnown[from] != 0 && tail.mid(from, 2) == "</"))
            ++from;
        return stream.tailKnown.indexOf('\0', from) >= 0 ? from : tail.size();
    }

    std::optional<SplicedXml> SpliceTail(const ResumedStream& stream, const XmlCut& cut, qsizetype end)
    {
        const QByteArray tail = stream.tail.left(end);
        const bool closedByUs = end < stream.tail.size();
        int tried = 0;
        for (qsizetype p = stream.tailKnown.left(end).lastIndexOf('\0') + 1;
             p < tail.size() && tried < kMaxSplicePoints; ++p) {
            if (!StartsElementTag(tail, p))
                continue;
            ++tried;
            if (!HoldsContent(tail.mid(p)))
                break; // from here on the tail holds only end tags
            const auto unmatched = UnmatchedEndTags(tail, p, closedByUs);
            if (!unmatched || unmatched->ends.empty() || unmatched->ends.size() > cut.open.size())
                continue;
            const std::size_t k = unmatched->ends.size();
            // The depth of the prefix's open elements the tail goes on at: all of them when the
            // tail's own end tags close the document, else the deepest whose names fit.
            for (std::size_t depth = closedByUs ? cut.open.size() : k; depth >= k; --depth) {
                bool fits = true;
                for (std::size_t e = 0; e < k && fits; ++e)
                    fits = cut.open[depth - 1 - e] == unmatched->ends[e];
                if (fits) {
                    XmlCut rest;
                    rest.open.assign(cut.open.begin(), cut.open.begin() + qsizetype(depth - k));
                    rest.open.insert(rest.open.end(), unmatched->open.begin(), unmatched->open.end());
                    SplicedXml spliced { CloseXml(stream.prefix, cut, depth) + tail.mid(p) + CloseXml({}, rest, 0),
                        tail.size() - p };
                    if (IsWellFormedXml(spliced.xml))
                        return spliced;
                    break;
                }
                if (depth == k)
                    break;
            }
        }
        return std::nullopt;
    }

    // Local names of the elements that hold a paragraph's text: one of them that lost bytes to
    // the damage (or holds what did) goes whole, never half.
    bool IsParagraph(const QByteArray& name)
    {
        const QByteArray local = LocalXmlName(name);
        return local == "p" || local == "h";
    }

    // Elements that never hold one of their own kind directly (a table's rows, a row's cells, a
    // list's items, a slide): one opening where such an element lost its end tag ends it.
    bool IsSiblingKind(const QByteArray& name)
    {
        const QByteArray local = LocalXmlName(name);
        return local == "table-row" || local == "table-cell" || local == "covered-table-cell" || local == "list-item"
            || local == "list-header" || local == "page" || local == "tr" || local == "tc";
    }

    // The parents an element of an office document's skeleton may have, the first the one it is
    // given when none is open; empty for any other element.
    const std::vector<QByteArray>& SkeletonParents(const QByteArray& name)
    {
        static const std::vector<QByteArray> kNone;
        static const std::vector<QByteArray> kRoot = { "office:document-content" };
        static const std::vector<QByteArray> kBody = { "office:body" };
        static const std::vector<QByteArray> kStyles = { "office:automatic-styles", "office:styles" };
        static const std::vector<QByteArray> kFonts = { "office:font-face-decls" };
        static const std::vector<QByteArray> kList = { "text:list" };
        static const std::vector<QByteArray> kTable = { "table:table", "table:table-rows", "table:table-header-rows" };
        static const std::vector<QByteArray> kRow = { "table:table-row" };
        static const std::map<QByteArray, const std::vector<QByteArray>*> kParents = {
            { "office:body", &kRoot },
            { "office:automatic-styles", &kRoot },
            { "office:font-face-decls", &kRoot },
            { "office:scripts", &kRoot },
            { "office:text", &kBody },
            { "office:spreadsheet", &kBody },
            { "office:presentation", &kBody },
            { "office:drawing", &kBody },
            { "office:chart", &kBody },
            { "style:style", &kStyles },
            { "text:list-style", &kStyles },
            { "style:font-face", &kFonts },
            { "text:list-item", &kList },
            { "text:list-header", &kList },
            { "table:table-row", &kTable },
            { "table:table-cell", &kRow },
            { "table:covered-table-cell", &kRow },
        };
        const auto it = kParents.find(name);
        return it == kParents.end() ? kNone : *it->second;
    }

    // Elements that lie only inside a document's body.
    bool IsBodyContent(const QByteArray& name)
    {
        static const std::vector<QByteArray> kContent = { "text:p", "text:h", "text:list", "text:list-item",
            "text:section", "text:sequence-decls", "table:table", "table:table-row", "table:table-cell", "draw:page" };
        return std::find(kContent.begin(), kContent.end(), name) != kContent.end();
    }

    // Elements of a paragraph's text.
    bool IsInline(const QByteArray& name)
    {
        static const std::vector<QByteArray> kInline = { "text:span", "text:a", "text:s", "text:tab", "text:line-break",
            "text:note", "text:bookmark", "text:bookmark-start", "text:bookmark-end", "text:bookmark-ref",
            "text:sequence", "text:page-number", "text:ruby" };
        return std::find(kInline.begin(), kInline.end(), name) != kInline.end();
    }

    // Elements that hold paragraphs of their own inside a paragraph.
    bool HoldsParagraphs(const QByteArray& name)
    {
        const QByteArray local = LocalXmlName(name);
        return local == "text-box" || local == "note-body" || local == "annotation" || local == "txbxContent";
    }

    // Where a tag (or comment, processing instruction) that starts at `at` ends, its `>`, when
    // every byte of it is known; -1 when it is cut or reaches an unknown byte (`*unknown` is then
    // where that byte is, else -1).
    qsizetype KnownTagEnd(const ResumedStream& stream, qsizetype at, qsizetype* unknown)
    {
        const QByteArray& tail = stream.tail;
        *unknown = -1;
        const bool comment = tail.mid(at, 4) == "<!--";
        char quote = 0;
        for (qsizetype i = at + 1; i < tail.size(); ++i) {
            if (stream.tailKnown[i] == 0) {
                *unknown = i;
                return -1;
            }
            const char c = tail[i];
            if (comment) {
                if (c == '>' && tail.mid(i - 2, 3) == "-->" && i - 2 > at + 3)
                    return i;
            } else if (quote != 0) {
                if (c == quote)
                    quote = 0;
                else if (c == '<')
                    return -1;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i;
            } else if (c == '<') {
                return -1;
            }
        }
        return -1;
    }

    // The tail put behind the prefix element by element, across the bytes it does not know: each
    // unknown stretch leaves the elements open around it damaged, a damaged paragraph goes whole
    // (the prefix's own excepted: it is written already), text behind an unknown stretch waits for
    // the next whole tag, an end tag closes the element of its name still open (those inside it
    // first) and is dropped when there is none, and what is still open at the end is closed.
    class HoledTailWriter {
    public:
        // `body`: the element that holds an office document's content in its body (office:text and
        // so on), when the part is a content.xml.
        HoledTailWriter(const ResumedStream& stream, const XmlCut& cut, const QByteArray& body = {})
            : m_stream(stream)
            , m_body(body)
            , m_out(stream.prefix.left(cut.kept))
            , m_fromTail(m_out.size(), kOurs)
        {
            // The gap lies between the prefix and the tail: all that is open there is damaged.
            // The prefix's last paragraph lost its end: it is closed as it is, and nothing of the
            // tail goes into it.
            const auto paragraph = std::find_if(
                cut.open.begin(), cut.open.end(), [](const QByteArray& name) { return IsParagraph(name); });
            for (auto it = cut.open.end(); it != paragraph;) {
                --it;
                Emit("</" + *it + ">", kOurs);
            }
            for (auto it = cut.open.begin(); it != paragraph; ++it)
                m_open.push_back({ *it, -1, true });
            m_holeAt = m_lostParagraphAt = m_out.size();
            m_holeDepth = m_open.size();
        }

        SplicedXml Write()
        {
            const QByteArray& tail = m_stream.tail;
            const QByteArray& known = m_stream.tailKnown;
            bool afterHole = true;
            qsizetype i = 0;
            while (i < tail.size()) {
                if (known[i] == 0) {
                    for (Open& o : m_open)
                        o.damaged = true;
                    afterHole = true;
                    while (i < tail.size() && known[i] == 0)
                        ++i;
                    // What came since the last unknown stretch at this depth may still lie in
                    // elements it lost the start tags of.
                    if (m_holeAt < 0 || m_open.size() != m_holeDepth) {
                        m_holeAt = m_out.size();
                        m_holeDepth = m_open.size();
                    }
                    m_lostParagraphAt = m_out.size();
                    continue;
                }
                if (tail[i] != '<') {
                    qsizetype end = i;
                    while (end < tail.size() && known[end] != 0 && tail[end] != '<')
                        ++end;
                    // Text cut by an unknown stretch, or behind one, has no place it is sure of; the
                    // element it lies in lost some of its text.
                    const QByteArray text = tail.mid(i, end - i);
                    const bool blank = text.trimmed().isEmpty();
                    if (!afterHole && (end == tail.size() || known[end] != 0) && (blank || HoldsText()))
                        Emit(text, blank ? kMarkup : kContent);
                    // Text where no text goes belongs to a paragraph whose start tag was lost.
                    if (!blank && HoldsText())
                        m_open.back().holdsText = true;
                    i = end;
                    continue;
                }
                qsizetype unknown = -1;
                const qsizetype end = KnownTagEnd(m_stream, i, &unknown);
                if (end < 0) {
                    if (unknown < 0) {
                        ++i; // a `<` that starts no whole tag
                        continue;
                    }
                    i = unknown;
                    continue;
                }
                afterHole = false;
                Tag(tail.mid(i, end + 1 - i));
                i = end + 1;
            }
            while (!m_open.empty())
                Close(m_open.size() - 1);
            // Only end tags of the tail's: nothing of its content is in.
            if (m_fromTail.count(kContent) == 0)
                return {};
            return { m_out, qsizetype(m_fromTail.count(kContent) + m_fromTail.count(kMarkup)) };
        }

    private:
        struct Open {
            QByteArray name;
            qsizetype start; // where its start tag lies in the result; -1 for the prefix's
            bool damaged; // an unknown stretch lies inside it
            bool holdsText = false; // text of its own, not only elements
            bool holdsElements = false;
        };

        static constexpr char kOurs = 0;
        static constexpr char kMarkup = 1; // the tail's end tags, comments, processing instructions
        static constexpr char kContent = 2; // the tail's start tags and text

        void Emit(const QByteArray& bytes, char origin)
        {
            m_out += bytes;
            m_fromTail += QByteArray(bytes.size(), origin);
        }

        void Tag(const QByteArray& tag)
        {
            if (tag.startsWith("<?") || tag.startsWith("<!")) {
                Emit(tag, kMarkup);
                return;
            }
            if (tag.startsWith("</")) {
                const QByteArray name = XmlTagName(tag, 2);
                for (std::size_t k = m_open.size(); k > 0; --k) {
                    if (m_open[k - 1].name == name) {
                        Close(k - 1, &tag);
                        return;
                    }
                }
                // Its element began in what was lost: when all that came since is inside it, its
                // start tag is written anew there (a paragraph's half goes, with the pieces of its
                // text still open). Nothing came since: nothing is begun anew.
                if (IsParagraph(name))
                    CloseLostInline();
                if (m_holeAt >= 0 && m_open.size() == m_holeDepth && m_out.size() > m_holeAt) {
                    if (IsParagraph(name)) {
                        m_out.truncate(m_lostParagraphAt);
                        m_fromTail.truncate(m_lostParagraphAt);
                    } else {
                        const QByteArray start = "<" + name + ">";
                        m_out.insert(m_holeAt, start);
                        m_fromTail.insert(m_holeAt, QByteArray(start.size(), kOurs));
                        m_lostParagraphAt += start.size();
                        Emit(tag, kMarkup);
                    }
                }
                return;
            }
            const QByteArray name = XmlTagName(tag, 1);
            if (name.isEmpty())
                return;
            // A piece of a paragraph whose start tag was lost goes with it.
            const bool orphan = IsInline(name) && !HoldsText();
            if (tag.endsWith("/>")) {
                if (orphan)
                    return;
                if (!m_open.empty())
                    m_open.back().holdsElements = true;
                Emit(tag, kContent);
                return;
            }
            if (!m_body.isEmpty() && IsBodyContent(name))
                EnterBody();
            // A row, cell or list item right behind a loss may be in a table or list whose start tag
            // was lost: its end tag will tell, and the start tag is written anew then.
            if (!IsSiblingKind(name) || m_holeAt < 0 || m_open.size() != m_holeDepth)
                PlaceInSkeleton(name);
            EndLostSibling(name);
            if (!m_open.empty())
                m_open.back().holdsElements = true;
            m_open.push_back({ name, m_out.size(), orphan });
            m_open.back().holdsText = orphan;
            Emit(tag, kContent);
        }

        // Whether text may go into the innermost open element: one the tail began, not one of
        // the skeleton, a table or a list written anew, nor a container of paragraphs.
        bool HoldsText() const
        {
            if (m_open.empty())
                return false;
            const Open& o = m_open.back();
            if (IsBodyContent(o.name) && !IsParagraph(o.name))
                return false;
            return o.start >= 0 && SkeletonParents(o.name).empty() && !o.name.startsWith("office:");
        }

        bool IsOpenIn(const std::vector<QByteArray>& names, std::size_t index) const
        {
            return std::find(names.begin(), names.end(), m_open[index].name) != names.end();
        }

        // When nothing was opened since the last unknown stretch, an element of the document's
        // skeleton goes where it belongs: the elements open inside its parent end, and a parent
        // whose start tag was lost is begun anew. False when it cannot be placed.
        bool PlaceInSkeleton(const QByteArray& name)
        {
            const std::vector<QByteArray>& parents = SkeletonParents(name);
            if (parents.empty() || m_open.empty() || !m_open.back().damaged)
                return false;
            for (std::size_t k = m_open.size(); k > 0; --k) {
                if (IsOpenIn(parents, k - 1)) {
                    Close(k);
                    return true;
                }
            }
            const QByteArray& parent = parents.front();
            const std::vector<QByteArray>& grandparents = SkeletonParents(parent);
            if (!grandparents.empty() && (!PlaceInSkeleton(parent) || !IsOpenIn(grandparents, m_open.size() - 1)))
                return false;
            m_open.push_back({ parent, m_out.size(), true });
            Emit("<" + parent + ">", kOurs);
            return true;
        }

        // Content of the body whose body's start tag was lost (it seems to lie in what went before,
        // the styles): the body and its content element are begun anew.
        void EnterBody()
        {
            for (const Open& o : m_open)
                if (o.name == "office:body")
                    return;
            if (!PlaceInSkeleton(m_body))
                return;
            m_open.push_back({ m_body, m_out.size(), true });
            Emit("<" + m_body + ">", kOurs);
            // What follows may lie in elements whose start tags were lost with the body's.
            m_holeAt = m_lostParagraphAt = m_out.size();
            m_holeDepth = m_open.size();
        }

        // When nothing was opened since the last unknown stretch, a paragraph (or row, cell, list
        // item) that begins means that the one still open of its kind ended in that stretch.
        // Closes the pieces of a paragraph's text open at the top that lie outside any paragraph
        // (their paragraph's start tag was lost): they go.
        void CloseLostInline()
        {
            std::size_t k = m_open.size();
            while (k > 0 && IsInline(m_open[k - 1].name) && m_open[k - 1].start >= 0)
                --k;
            if (k < m_open.size() && (k == 0 || (!IsParagraph(m_open[k - 1].name) && !IsInline(m_open[k - 1].name))))
                Close(k);
        }

        void EndLostSibling(const QByteArray& name)
        {
            if (m_open.empty() || !m_open.back().damaged)
                return;
            const bool paragraph = IsParagraph(name);
            if (!paragraph && !IsSiblingKind(name))
                return;
            if (paragraph)
                CloseLostInline(); // a paragraph never lies in a piece of text
            for (std::size_t k = m_open.size(); k > 0; --k) {
                const Open& o = m_open[k - 1];
                if (paragraph ? IsParagraph(o.name) : o.name == name) {
                    Close(k - 1);
                    return;
                }
                // A row's cells end at the row, a list's items at the list.
                if (HoldsParagraphs(o.name) || (!paragraph && IsOpenIn(SkeletonParents(name), k - 1)))
                    return;
            }
        }

        // Closes the open element at `index` and those inside it, with `endTag` for the element
        // itself when it comes from the tail.
        void Close(std::size_t index, const QByteArray* endTag = nullptr)
        {
            while (m_open.size() > index) {
                const Open o = m_open.back();
                m_open.pop_back();
                // A paragraph, or an element of text such as a setting's value, that lost bytes.
                if (o.damaged && o.start >= 0 && (IsParagraph(o.name) || o.holdsText || !o.holdsElements)) {
                    m_out.truncate(o.start);
                    m_fromTail.truncate(o.start);
                } else if (endTag && m_open.size() == index) {
                    Emit(*endTag, kMarkup);
                } else {
                    Emit("</" + o.name + ">", kOurs);
                }
            }
            if (m_open.size() < m_holeDepth)
                m_holeAt = -1; // what follows is outside the lost stretch's elements
            else if (m_open.size() == m_holeDepth)
                m_lostParagraphAt = m_out.size(); // a paragraph never holds the one that ended here
        }

        const ResumedStream& m_stream;
        QByteArray m_body;
        QByteArray m_out;
        QByteArray m_fromTail; // per result byte where it comes from
        std::vector<Open> m_open;
        qsizetype m_holeAt = -1; // where the last unknown stretch lies in the result, while the
                                 // elements open there are still open
        std::size_t m_holeDepth = 0;
        qsizetype m_lostParagraphAt = -1; // where a paragraph whose start tag was lost began at the earliest
    };

    // How many known bytes of the tail at `at` agree with `expected`; -1 when one disagrees.
    int Agreeing(const ResumedStream& stream, qsizetype at, const QByteArray& expected)
    {
        if (at + expected.size() > stream.tail.size())
            return -1;
        int agreeing = 0;
        for (qsizetype k = 0; k < expected.size(); ++k) {
            if (stream.tailKnown[at + k] == 0)
                continue;
            if (stream.tail[at + k] != expected[k])
                return -1;
            ++agreeing;
        }
        return agreeing;
    }

    // The text of a StarMath annotation that the tail knows whole. Its tags are written anew:
    // their bytes are mostly copied from earlier in the document, and may have been copied from
    // the lost region, but an annotation's start tag is always the same.
    std::optional<QByteArray> AnnotationText(const ResumedStream& stream)
    {
        static const QByteArray kStartTagEnd = "encoding=\"StarMath 5.0\">";
        constexpr int kAnchor = 8; // known bytes that must agree with it
        const QByteArray& tail = stream.tail;
        for (qsizetype at = tail.size() - kStartTagEnd.size(); at >= 0; --at) {
            if (Agreeing(stream, at, kStartTagEnd) < kAnchor)
                continue;
            // The text holds no markup: it ends at its end tag, whose first bytes may be unknown.
            const qsizetype text = at + kStartTagEnd.size();
            qsizetype end = text;
            while (end < tail.size() && stream.tailKnown[end] != 0 && tail[end] != '<')
                ++end;
            for (const char* endTag : { "</annotation>", "</math:annotation>" })
                if (Agreeing(stream, end, endTag) >= kAnchor)
                    return tail.mid(text, end - text);
            return std::nullopt;
        }
        return std::nullopt;
    }

    // The prefix closed down to its open `semantics`, the annotation there, the rest closed.
    std::optional<SplicedXml> PlaceAnnotation(const ResumedStream& stream, const XmlCut& cut)
    {
        const auto text = AnnotationText(stream);
        if (!text)
            return std::nullopt;
        for (std::size_t s = cut.open.size(); s > 0; --s) {
            if (LocalXmlName(cut.open[s - 1]) != "semantics")
                continue;
            const QByteArray& semantics = cut.open[s - 1];
            const QByteArray name = semantics.left(semantics.size() - qsizetype(qstrlen("semantics"))) + "annotation";
            const QByteArray annotation = "<" + name + " encoding=\"StarMath 5.0\">" + *text + "</" + name + ">";
            XmlCut rest = cut;
            rest.kept = 0;
            rest.open.resize(s);
            SplicedXml spliced { CloseXml(stream.prefix, cut, s) + annotation + CloseXml({}, rest, 0), text->size() };
            if (IsWellFormedXml(spliced.xml))
                return spliced;
            break;
        }
        return std::nullopt;
    }
}

bool IsPlausibleXmlTail(const QByteArray& tail, const QByteArray& known)
{
    // A character may be cut by unknown bytes on either side; only a whole one that is wrong counts.
    const auto* p = reinterpret_cast<const uchar*>(tail.constData());
    qsizetype i = 0;
    while (i < tail.size()) {
        const uchar c = p[i];
        if (known[i] == 0 || (c & 0xC0) == 0x80) {
            ++i;
            continue;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        const int follow = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (follow < 0 || c == 0xC0 || c == 0xC1 || c > 0xF4)
            return false;
        for (int k = 1; k <= follow && i + k < tail.size() && known[i + k] != 0; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += follow + 1;
    }
    return true;
}

ResumedStream ResumeXml(const QByteArray& compressed, quint64 size, const std::optional<ResumeLimits>& limits)
{
    return ResumeDeflate(
        compressed, size, [](const QByteArray& decoded) { return XmlFaultOffset(decoded); }, IsPlausibleXmlTail,
        limits);
}

namespace {
    // The element of a content.xml's body that holds a document of `kind`; empty when none.
    QByteArray BodyElement(DocumentKind kind)
    {
        switch (kind) {
        case DocumentKind::Text:
        case DocumentKind::MasterDocument:
        case DocumentKind::WebPage:
            return "office:text";
        case DocumentKind::Spreadsheet:
            return "office:spreadsheet";
        case DocumentKind::Presentation:
            return "office:presentation";
        case DocumentKind::Drawing:
            return "office:drawing";
        case DocumentKind::Chart:
            return "office:chart";
        default:
            return {};
        }
    }

    std::optional<SplicedXml> Splice(const ResumedStream& stream, bool formula, const QByteArray& body);
}

std::optional<SplicedXml> SpliceXml(const ResumedStream& stream, bool formula)
{
    return Splice(stream, formula, {});
}

namespace {
    std::optional<SplicedXml> Splice(const ResumedStream& stream, bool formula, const QByteArray& body)
    {
        if (!stream.resumed)
            return std::nullopt;
        const XmlCut cut = CutXml(stream.prefix, formula);
        if (cut.open.empty())
            return std::nullopt;
        if (!formula) {
            SplicedXml spliced = HoledTailWriter(stream, cut, body).Write();
            if (spliced.tailBytes > 0 && IsWellFormedXml(spliced.xml))
                return spliced;
        }
        for (qsizetype end : { stream.tail.size(), LostEndTags(stream) }) {
            if (auto spliced = SpliceTail(stream, cut, end)) {
                // A formula's whole annotation outweighs the rest of the tail.
                if (formula && !spliced->xml.contains("encoding=\"StarMath"))
                    if (auto placed = PlaceAnnotation(stream, cut))
                        return placed;
                return spliced;
            }
        }
        if (formula)
            return PlaceAnnotation(stream, cut);
        return std::nullopt;
    }
} // namespace

std::optional<SplicedXml> SpliceContentXml(const ResumedStream& stream, DocumentKind kind)
{
    const bool formula = kind == DocumentKind::Formula;
    if (const auto spliced = Splice(stream, formula, BodyElement(kind))) {
        if (SalvageContentXml(spliced->xml, kind) || (formula && spliced->xml.contains("encoding=\"StarMath")))
            return spliced;
    }
    if (const auto salvaged = SalvageContentXml(stream.prefix, kind))
        return SplicedXml { *salvaged, 0 };
    return std::nullopt;
}

} // namespace recovery
