#include "deep/XmlSplicer.h"

#include "deep/ContentSalvager.h"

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

ResumedStream ResumeXml(const QByteArray& compressed, quint64 size, const ResumeLimits& limits)
{
    return ResumeDeflate(
        compressed, size, [](const QByteArray& decoded) { return XmlFaultOffset(decoded); }, IsPlausibleXmlTail,
        limits);
}

std::optional<SplicedXml> SpliceXml(const ResumedStream& stream, bool formula)
{
    if (!stream.resumed)
        return std::nullopt;
    const XmlCut cut = CutXml(stream.prefix, formula);
    if (cut.open.empty())
        return std::nullopt;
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

std::optional<SplicedXml> SpliceContentXml(const ResumedStream& stream, DocumentKind kind)
{
    const bool formula = kind == DocumentKind::Formula;
    if (const auto spliced = SpliceXml(stream, formula)) {
        if (SalvageContentXml(spliced->xml, kind) || (formula && spliced->xml.contains("encoding=\"StarMath")))
            return spliced;
    }
    if (const auto salvaged = SalvageContentXml(stream.prefix, kind))
        return SplicedXml { *salvaged, 0 };
    return std::nullopt;
}

} // namespace recovery
