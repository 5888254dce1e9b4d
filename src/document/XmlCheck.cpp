#include "document/XmlCheck.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>

namespace document {

namespace {
    struct CheckState {
        xmlParserCtxtPtr context = nullptr;
        XmlCheckResult result;
        bool failed = false;
        int depth = 0;
    };

    qsizetype ByteOffset(xmlParserCtxtPtr context)
    {
        if (!context || !context->input || !context->input->cur || !context->input->base)
            return 0;
        return qsizetype(context->input->consumed) + qsizetype(context->input->cur - context->input->base);
    }

    void Fail(CheckState& state, int code, const QString& message)
    {
        if (state.failed)
            return;
        state.failed = true;
        state.result.code = code;
        state.result.error.offset = ByteOffset(state.context);
        state.result.message = message.trimmed();
    }

    // Where the declaration's encoding="UTF-8" stands, with the blank before it; length 0 when it
    // has none.
    struct DeclaredEncoding {
        qsizetype at = 0;
        qsizetype length = 0;
    };

    DeclaredEncoding FindDeclaredEncoding(QByteArrayView xml)
    {
        const qsizetype start = xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        if (!xml.sliced(start).startsWith("<?xml"))
            return {};
        const qsizetype end = xml.indexOf("?>", start);
        const qsizetype name = end < 0 ? -1 : xml.first(end).indexOf("encoding", start);
        if (name < 0)
            return {};
        qsizetype from = name;
        while (from > start
            && (xml[from - 1] == ' ' || xml[from - 1] == '\t' || xml[from - 1] == '\r' || xml[from - 1] == '\n'))
            --from;
        qsizetype at = name + 8;
        while (at < end && xml[at] != '"' && xml[at] != '\'')
            ++at;
        if (at >= end)
            return {};
        const qsizetype close = xml.indexOf(xml[at], at + 1);
        if (close < 0 || close > end)
            return {};
        // The office suites read every part as UTF-8 once it is converted; one in another encoding
        // keeps its declaration, which the parser then follows.
        const QByteArray value = xml.sliced(at + 1, close - at - 1).toByteArray().toLower();
        if (value != "utf-8" && value != "utf8")
            return {};
        return { from, close + 1 - from };
    }

    void OnError(void* user, xmlErrorPtr error)
    {
        auto& state = *static_cast<CheckState*>(user);
        if (!error || error->level < XML_ERR_ERROR)
            return;
        Fail(state, error->code, error->message ? QString::fromUtf8(error->message) : QString());
    }

    // Only the predefined entities exist: a document never gets to declare one of its own.
    xmlEntityPtr PredefinedOnly(void*, const xmlChar* name)
    {
        return xmlGetPredefinedEntity(name);
    }

    void IgnoreEntityDeclaration(void*, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
    {
    }

    void OnStart(
        void* user, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int, const xmlChar**)
    {
        auto& state = *static_cast<CheckState*>(user);
        if (++state.depth > kMaxXmlDepth) {
            Fail(state, XML_ERR_INTERNAL_ERROR, QStringLiteral("elements nested too deeply"));
            xmlStopParser(state.context);
        }
    }

    void OnEnd(void* user, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        --static_cast<CheckState*>(user)->depth;
    }
}

XmlCheckResult CheckXml(QByteArrayView xml)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    xmlSAXHandler handler {};
    handler.initialized = XML_SAX2_MAGIC;
    handler.getEntity = PredefinedOnly;
    handler.getParameterEntity = [](void*, const xmlChar*) -> xmlEntityPtr { return nullptr; };
    handler.entityDecl = IgnoreEntityDeclaration;
    handler.startElementNs = OnStart;
    handler.endElementNs = OnEnd;
    handler.serror = OnError;

    // Read as the office suites read a part, so that the position of a fault is the one they
    // report: the encoding taken out of the declaration, then the push parser fed in pieces of
    // 16 KiB, the first given with the parser; where a piece fails, the parser's line and column.
    const DeclaredEncoding declared = FindDeclaredEncoding(xml);
    QByteArray withoutEncoding;
    if (declared.length > 0)
        withoutEncoding
            = xml.first(declared.at).toByteArray() + xml.sliced(declared.at + declared.length).toByteArray();
    const QByteArrayView input = declared.length > 0 ? QByteArrayView(withoutEncoding) : xml;
    constexpr qsizetype kPiece = 16 * 1024;

    CheckState state;
    const qsizetype first = std::min(kPiece, input.size());
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &state, input.data(), int(first), nullptr);
    if (!context) {
        state.result.message = QStringLiteral("out of memory");
        return state.result;
    }
    state.context = context;
    xmlCtxtUseOptions(
        context, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    bool stopped = false;
    for (qsizetype at = first; !stopped;) {
        const qsizetype n = std::min(kPiece, input.size() - at);
        const bool last = n == 0;
        stopped = xmlParseChunk(context, last ? nullptr : input.data() + at, int(n), last ? 1 : 0) != 0 || state.failed
            || last;
        at += n;
    }
    const bool wellFormed = !state.failed && context->wellFormed != 0 && context->nsWellFormed != 0;
    if (!wellFormed) {
        if (!state.failed)
            Fail(state, XML_ERR_INTERNAL_ERROR, QStringLiteral("not well-formed"));
        state.result.error.line = xmlSAX2GetLineNumber(context);
        state.result.error.column = xmlSAX2GetColumnNumber(context);
        // The offset in the part as it was, the declaration's encoding put back.
        if (declared.length > 0 && state.result.error.offset > declared.at)
            state.result.error.offset += declared.length;
        state.result.error.offset = std::min(state.result.error.offset, xml.size());
    }
    state.result.parses = wellFormed;
    // A document type declaration makes the parser start a tree of its own for it.
    if (context->myDoc)
        xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    return state.result;
}

} // namespace document
